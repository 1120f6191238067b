#include "imaging/metadata/tiff/tiffinject.h"

#include <cstring>
#include <exception>
#include <stdexcept>
#include <vector>

#include "imaging/core/vlbytes.h"
#include "imaging/core/vlmd5.h"

#include "imaging/metadata/tiff/tiffhandler.h"
#include "imaging/metadata/tiff/tiffpicturecheck.h"
#include "imaging/metadata/tifftagcodes.h"
#include "imaging/metadata/vlexiffields.h"
#include "imaging/metadata/vlioparams.h"
#include "imaging/metadata/vliptccharset.h"
#include "imaging/metadata/vliptcinfolist.h"
#include "imaging/metadata/vlxmpcounterparts.h"
#include "platform/rtl/files.h"
#include "platform/rtl/safefile.h"

namespace velbrin {

namespace {

constexpr uint16_t kTypeByte = 1, kTypeLong = 4, kTypeUndefined = 7;
// A second IPTC tag some writers keep beside the first (and exiftool reads): it holds the same
// datasets.
constexpr uint16_t kSecondIPTC = 34152;

// The IPTC datasets of List as an IIM block, in list order, their texts written in the character
// set the list declares (VLEncodeIPTCTexts, Held: the page's datasets as the file holds them). An
// empty dataset is written when Held holds one so (the file's own), left out otherwise (emptied).
// False with Why the reason when a text cannot be written in that set.
bool IptcBlock(const TVLIPTCInfoList& Edited, const TVLIPTCInfoList& Held, std::vector<uint8_t>& Block,
               std::string& Why) {
    TVLIPTCInfoList List;
    List.Assign(&Edited);
    if (!VLEncodeIPTCTexts(List, &Held, Why)) return false;
    const auto HeldEmpty = [&Held](int32_t Record, int32_t DataSet) {
        for (int32_t k = 0; k < Held.GetCount(); ++k)
            if (Held.GetRecordNumber(k) == Record && Held.GetDataSet(k) == DataSet && Held.GetStrings(k).empty())
                return true;
        return false;
    };
    Block.clear();
    for (int32_t i = 0; i < List.GetCount(); ++i) {
        const std::string Data = List.GetStrings(i);
        if (Data.empty() && !HeldEmpty(List.GetRecordNumber(i), List.GetDataSet(i))) continue;
        VLAppendIPTCDataset(Block, List.GetRecordNumber(i), List.GetDataSet(i),
                            reinterpret_cast<const uint8_t*>(Data.data()), Data.size());
    }
    return true;
}

// Keeps the IPTC resource (0x0404) of the page's Photoshop resources (tag 34377, as Photoshop
// writes them beside the IPTC tag, and reads them first) in step with the IPTC tag's Block: its
// data replaced by Block (the resource removed when Block is empty), the IPTC digest (0x0425)
// refreshed or removed with it, every other resource kept as it is. A page whose resources hold no
// IPTC resource before any damage gets none, but its digest follows the IPTC tag all the same;
// resources of another type are kept as they are.
bool UpdatePhotoshopIPTC(TVLTIFFHandler& H, int32_t Page, const std::vector<uint8_t>& Block, TProgressRec& Progress) {
    const int32_t Index = H.FindTag(Page, tiftag::PhotoshopResources);
    if (Index < 0) return true;
    const uint16_t Type = H.GetTagType(Page, Index);
    const uint32_t Length = H.GetTagLengthInBytes(Page, Index);
    const uint8_t* Raw = Length > 0 ? H.GetValueRAW(Page, Index, 0) : nullptr;
    if ((Type != kTypeByte && Type != kTypeUndefined) || Raw == nullptr) return true;
    constexpr uint16_t kIPTCResource = 0x0404, kDigestResource = 0x0425;
    struct TRecord {
        size_t Begin, DataBegin, End;  // the record, its data (after the size field), its end (pad included)
        uint16_t Id;
        bool Is8BIM;
    };
    std::vector<TRecord> Records;
    TVLByteReader In(Raw, Length, /*LittleEndian=*/false);
    // A damaged record ends the walk: it and what follows are kept as they are, as the trail. The
    // records before it are sound, and the reader takes the IPTC resource among them.
    size_t Trail = 0;
    while (In.Remaining() >= 12) {
        TRecord R{};
        R.Begin = size_t(In.Position());
        const uint8_t* Kind;
        uint8_t NameLength = 0;
        uint32_t Size = 0;
        if (!In.Bytes(4, Kind) || !In.U16(R.Id) || !In.U8(NameLength) ||
            !In.Skip(NameLength + 1u - (NameLength & 1u)) || !In.U32(Size)) {
            Trail = R.Begin;
            break;
        }
        R.Is8BIM = std::memcmp(Kind, "8BIM", 4) == 0;
        R.DataBegin = size_t(In.Position());
        if (!In.Skip(Size)) {
            Trail = R.Begin;
            break;
        }
        if (Size & 1) In.Skip(1);
        R.End = size_t(In.Position());
        Records.push_back(R);
        Trail = R.End;
    }
    bool HasIPTC = false, HasDigest = false;
    for (const TRecord& R : Records) {
        HasIPTC = HasIPTC || (R.Is8BIM && R.Id == kIPTCResource);
        HasDigest = HasDigest || (R.Is8BIM && R.Id == kDigestResource);
    }
    // Resources without IPTC keep their bytes, but for a digest, which is that of the IPTC tag.
    if (!HasIPTC && !HasDigest) return true;

    const TVLMD5Digest Digest = VLMD5(Block.data(), Block.size());
    auto SizeField = [](std::vector<uint8_t>& Out, size_t Size) {
        uint8_t Field[4];
        VLPutBE32(Field, uint32_t(Size));
        Out.insert(Out.end(), Field, Field + 4);
    };
    std::vector<uint8_t> Out;
    bool Placed = false;
    for (const TRecord& R : Records) {
        const bool IsIPTC = R.Is8BIM && R.Id == kIPTCResource, IsDigest = R.Is8BIM && R.Id == kDigestResource;
        if (IsIPTC) {
            if (Placed || Block.empty()) continue;  // one IPTC resource, none for an empty list
            Placed = true;
            Out.insert(Out.end(), Raw + R.Begin, Raw + R.DataBegin - 4);  // its type, number and name
            SizeField(Out, Block.size());
            Out.insert(Out.end(), Block.begin(), Block.end());
            if (Block.size() & 1) Out.push_back(0);
        } else if (IsDigest) {
            if (Block.empty()) continue;
            Out.insert(Out.end(), Raw + R.Begin, Raw + R.DataBegin - 4);
            SizeField(Out, Digest.size());
            Out.insert(Out.end(), Digest.begin(), Digest.end());
        } else {
            Out.insert(Out.end(), Raw + R.Begin, Raw + R.End);
        }
    }
    Out.insert(Out.end(), Raw + Trail, Raw + Length);
    if (Out.empty()) {
        H.DeleteTag(Page, Index);
        return true;
    }
    if (!H.SetValueRAW(Page, tiftag::PhotoshopResources, Type, uint32_t(Out.size()), Out.data())) {
        Progress.Abort("the Photoshop resources cannot be stored");
        return false;
    }
    return true;
}

std::string ReadFailure(const TVLTIFFHandler& H) {
    return "the TIFF structure could not be read" + (H.ReadError().empty() ? std::string() : ": " + H.ReadError());
}

std::string TagText(uint16_t Tag) { return "tag " + std::to_string(Tag); }

// Refuses an edit of a tag entered more than once in its directory (its other entries are kept as
// read, so the edit would leave two values): true when Code is no such tag.
bool NotRepeated(const TVLTIFFHandler& Dir, int32_t DirPage, uint16_t Code, int32_t Page, TProgressRec& Progress) {
    if (!Dir.TagRepeated(DirPage, Code)) return true;
    Progress.Abort("the TIFF structure cannot be written keeping every entry: in page " +
                   std::to_string(int64_t(Page) + 1) + ", " + TagText(Code) +
                   " is entered more than once, and the edit would change only its first entry");
    return false;
}

// The edit itself, on a structure read whole. False with the reason in Progress; Changed tells
// whether any tag was set or removed.
bool EditPage(TVLTIFFHandler& H, int32_t Page, const TIOParamsVals& Baseline, TIOParamsVals& Params, bool IptcChanged,
              TProgressRec& Progress, bool& Changed) {
    Changed = false;
    // Every page is written back: one without picture data is damage the loader refuses.
    for (int32_t p = 0; p < H.GetPagesCount(); ++p)
        if (!H.HasPictureData(p)) {
            Progress.Abort("the TIFF structure is damaged: page " + std::to_string(p + 1) +
                           " holds no picture data (no strips, tiles or JPEG stream)");
            return false;
        }
    if (Page < 0 || Page >= H.GetPagesCount()) {
        Progress.Abort("the TIFF structure has no page " + std::to_string(int64_t(Page) + 1));
        return false;
    }
    const bool Intel = !H.BigEndian();
    const double UnitsPerInch = Params.EXIF_ResolutionUnit == 3 ? 2.54 : 1.0;
    TVLTIFFHandler Exif, Gps;
    H.GetSubIFD(Page, tiftag::ExifIFD, Exif);
    H.GetSubIFD(Page, tiftag::GPSIFD, Gps);
    bool ExifTouched = false, GpsTouched = false;
    for (const TExifField& F : VLExifFields()) {
        const TExifValue New = F.Get(Params);
        if (New == F.Get(Baseline)) continue;
        Changed = true;
        TVLTIFFHandler& Dest = F.Dir == TExifDir::Main ? H : F.Dir == TExifDir::Exif ? Exif : Gps;
        const int32_t DestPage = F.Dir == TExifDir::Main ? Page : 0;
        if (!NotRepeated(Dest, DestPage, F.Tag, Page, Progress)) return false;
        const int32_t Index = Dest.FindTag(DestPage, F.Tag);
        if (!VLExifFieldToWrite(F, Params)) {
            Dest.DeleteTag(DestPage, Index);
        } else {
            TExifEntryValue E;
            const uint16_t OldType = Index >= 0 ? Dest.GetTagType(DestPage, Index) : 0;
            if (const std::string Why = VLExifValueUnstorable(F, New, OldType, UnitsPerInch); !Why.empty()) {
                Progress.Abort("the value of EXIF " + TagText(F.Tag) + " cannot be stored: " + Why);
                return false;
            }
            if (!VLEncodeExifField(F, New, Intel, OldType, UnitsPerInch, E)) {
                Progress.Abort("the value of EXIF " + TagText(F.Tag) + " cannot be encoded");
                return false;
            }
            if (!Dest.SetValueRAW(DestPage, F.Tag, E.Type, E.Count, E.Bytes.data())) {
                Progress.Abort("the value of EXIF " + TagText(F.Tag) + " cannot be stored (type " +
                               std::to_string(E.Type) + ")");
                return false;
            }
        }
        if (F.Dir == TExifDir::Exif) ExifTouched = true;
        if (F.Dir == TExifDir::GPS) GpsTouched = true;
    }
    // A GPS directory made now says which version of the standard it follows.
    if (GpsTouched && Gps.GetTagsCount(0) > 0 && Gps.FindTag(0, tiftag::GPSVersionID) < 0) {
        const uint8_t Version[4] = {2, 3, 0, 0};
        if (!Gps.SetValueRAW(0, tiftag::GPSVersionID, kTypeByte, 4, Version)) {
            Progress.Abort("the GPS version cannot be stored");
            return false;
        }
    }
    if (ExifTouched && !H.SetSubIFD(Page, tiftag::ExifIFD, Exif)) {
        Progress.Abort("the EXIF directory cannot be replaced");
        return false;
    }
    if (GpsTouched && !H.SetSubIFD(Page, tiftag::GPSIFD, Gps)) {
        Progress.Abort("the GPS directory cannot be replaced");
        return false;
    }

    if (IptcChanged) {
        Changed = true;
        std::vector<uint8_t> Datasets;
        if (std::string Why; !IptcBlock(*Params.IPTC_Info, *Baseline.IPTC_Info, Datasets, Why)) {
            Progress.Abort(Why);
            return false;
        }
        // Each IPTC tag keeps a BYTE or UNDEFINED type, LONG otherwise (its datasets padded to 4
        // bytes); answers the bytes stored.
        const auto Store = [&](uint16_t Code, std::vector<uint8_t>& Block) {
            const int32_t Old = H.FindTag(Page, Code);
            uint16_t Type = Old >= 0 ? H.GetTagType(Page, Old) : kTypeLong;
            if (Type != kTypeByte && Type != kTypeUndefined) Type = kTypeLong;
            Block = Datasets;
            if (Type == kTypeLong) Block.resize((Block.size() + 3) / 4 * 4, 0);
            if (Block.empty()) {
                H.DeleteTag(Page, Old);
                return true;
            }
            const uint32_t Count = uint32_t(Type == kTypeLong ? Block.size() / 4 : Block.size());
            return H.SetValueRAW(Page, Code, Type, Count, Block.data());
        };
        for (const uint16_t Code : {tiftag::IPTC, kSecondIPTC, tiftag::PhotoshopResources})
            if (!NotRepeated(H, Page, Code, Page, Progress)) return false;
        std::vector<uint8_t> Block, Second;
        if (!Store(tiftag::IPTC, Block) || (H.FindTag(Page, kSecondIPTC) >= 0 && !Store(kSecondIPTC, Second))) {
            Progress.Abort("the IPTC data cannot be stored");
            return false;
        }
        // The resources get the bytes of the IPTC tag, so that their digest is that of the tag too.
        if (!UpdatePhotoshopIPTC(H, Page, Block, Progress)) return false;
    }

    // Only a packet of bytes is XMP; a tag of another type is left as it is.
    if (const int32_t Index = H.FindTag(Page, tiftag::XMP); Index >= 0) {
        const uint16_t Type = H.GetTagType(Page, Index);
        const uint32_t Length = H.GetTagLengthInBytes(Page, Index);
        const uint8_t* Raw = Length > 0 ? H.GetValueRAW(Page, Index, 0) : nullptr;
        std::string Updated;
        if ((Type == kTypeByte || Type == kTypeUndefined) && Raw != nullptr &&
            VLUpdateXMPCounterparts(std::string(reinterpret_cast<const char*>(Raw), Length), Baseline, Params,
                                    Updated)) {
            Changed = true;
            if (!NotRepeated(H, Page, tiftag::XMP, Page, Progress)) return false;
            if (!H.SetValueRAW(Page, tiftag::XMP, Type, uint32_t(Updated.size()), Updated.data())) {
                Progress.Abort("the XMP packet cannot be stored");
                return false;
            }
            if (!Params.XMP_Info.empty()) Params.XMP_Info = std::move(Updated);  // the packet the reader gave
        }
    }
    return true;
}

// A refusal raised from inside the replacement of a file, which then keeps its content.
class TRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The refusal of an edit whose pictures would not read the same.
std::string PicturesChanged(const std::string& Why) {
    return "the edit is refused, since " + Why + " (the file holds damage the editor cannot carry)";
}

// Writes the edited structure to Out and checks that every page of it reads the picture Source
// holds; raises TRefused with the reason when either fails.
void WriteChecked(TVLTIFFHandler& H, plat::TStream& Source, plat::TStream& Out) {
    try {
        H.WriteStream(Out);
    } catch (const std::exception& E) {
        throw TRefused(std::string("the TIFF structure could not be written: ") + E.what());
    }
    std::string Why;
    if (!VLTiffPicturesKept(Source, Out, Why)) throw TRefused(PicturesChanged(Why));
}

// Reads the structure held by Source, its strips and tiles left there, and edits Page. False,
// with the reason given, when either fails; Changed tells whether a tag was set or removed.
bool ReadAndEdit(TVLTIFFHandler& H, plat::TStream& Source, int32_t Page, const TIOParamsVals& Baseline,
                 TIOParamsVals& Params, bool IptcChanged, TProgressRec& Progress, bool& Changed) {
    Changed = false;
    Source.SetPosition(0);
    if (!H.ReadStreamInPlace(Source)) {
        Progress.Abort(ReadFailure(H));
        return false;
    }
    if (!EditPage(H, Page, Baseline, Params, IptcChanged, Progress, Changed)) return false;
    // A tag entered twice in a directory is held once: laid out anew, the structure would lose
    // its other entries (and a reader that takes the last one would read another value).
    if (Changed && !H.RepeatedTag().empty()) {
        Progress.Abort("the TIFF structure cannot be written keeping every entry: " + H.RepeatedTag() +
                       ", and only its first entry would be written");
        return false;
    }
    if (Changed && !H.Unkept().empty()) {
        Progress.Abort("the TIFF structure cannot be written keeping every entry: " + H.Unkept() +
                       ", and it would not be written");
        return false;
    }
    return true;
}

}  // namespace

bool VLTiffInjectMetadata(plat::TStream& Source, plat::TStream& Dest, int32_t Page, const TIOParamsVals& Baseline,
                          TIOParamsVals& Params, bool IptcChanged, TProgressRec& Progress) {
    const std::string Packet = Params.XMP_Info;
    TVLTIFFHandler H;
    bool Changed = false;
    if (!ReadAndEdit(H, Source, Page, Baseline, Params, IptcChanged, Progress, Changed)) {
        Params.XMP_Info = Packet;
        return false;
    }
    if (!Changed) {
        // Nothing to write: the structure goes through as it is, not laid out anew.
        Source.SetPosition(0);
        const int64_t Size = Source.Size();
        if (Size > 0) Dest.CopyFrom(Source, Size);
        return true;
    }
    // The new structure is checked before anything reaches Dest, which may not be read back.
    plat::TMemoryStream Out;
    try {
        WriteChecked(H, Source, Out);
    } catch (const TRefused& E) {
        Params.XMP_Info = Packet;
        Progress.Abort(E.what());
        return false;
    }
    Dest.WriteBuffer(Out.Memory(), Out.Size());
    return true;
}

bool VLTiffInjectMetadataFile(const std::string& FileName, int32_t Page, const TIOParamsVals& Baseline,
                              TIOParamsVals& Params, bool IptcChanged, TProgressRec& Progress) {
    if (!plat::FileExists(FileName)) {
        Progress.Abort("the TIFF structure could not be read: the file does not exist");
        return false;
    }
    const std::string Packet = Params.XMP_Info;
    // The strips and tiles stay in the file: they are copied through to the new one, which the
    // check then reads back, one page at a time, beside the old one.
    plat::TFileStream Source(FileName, plat::fmOpenRead | plat::fmShareDenyWrite);
    TVLTIFFHandler H;
    bool Changed = false;
    if (!ReadAndEdit(H, Source, Page, Baseline, Params, IptcChanged, Progress, Changed)) {
        Params.XMP_Info = Packet;
        return false;
    }
    if (!Changed) return true;  // the file stays as it is
    try {
        plat::SafeReplaceFile(FileName, [&](plat::TStream& Out) { WriteChecked(H, Source, Out); });
    } catch (const TRefused& E) {
        Params.XMP_Info = Packet;
        Progress.Abort(E.what());
        return false;
    } catch (...) {
        Params.XMP_Info = Packet;
        throw;
    }
    return true;
}

}  // namespace velbrin
