/*
 * Reads a Photoshop file into a bitmap, a list of layers, or both. After the header and size
 * checks, a reader object walks the sections in file order: palette, resources, layers, merged
 * picture. Palette, transparent index and resolution are picked up on the way, and the first two
 * steer the decoding of later rows. Layers and the merged picture share one routine that decodes a
 * channel according to its plan. Damaged data are thrown as EVLBadData and become an abort with a
 * reason at the outermost function.
 */
#include "imaging/formats/psd/psdread.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/vlbytes.h"
#include "imaging/core/vlimagesize.h"
#include "imaging/core/vlmemstream.h"
#include "imaging/core/vlsource.h"
#include "imaging/core/vlview.h"
#include "imaging/formats/psd/psdformat.h"
#include "imaging/formats/psd/psdpackbits.h"
#include "imaging/metadata/jpeg/jpegfilt.h"
#include "imaging/metadata/vlicc.h"
#include "imaging/metadata/vliptcinfolist.h"
#include "platform/rtl/sysutils.h"

namespace velbrin {

namespace {

constexpr int64_t kPSDHeaderSize = 26;

struct TPSDHeader {
    uint8_t Signature[4];
    uint16_t Version, Channels;
    uint32_t Rows, Columns;
    uint16_t Depth, Mode;
};

// The 26-byte file header: signature, version, 6 reserved bytes, channels, rows, columns, depth, mode.
bool ParseHeader(const uint8_t* b, TPSDHeader& h) {
    // The fields add up to 4 + 2 + 6 + 2 + 4 + 4 + 2 + 2 = 26 bytes, so b must hold that many; the
    // results of the single reads are not looked at.
    TVLByteReader r(b, kPSDHeaderSize, /*LittleEndian=*/false);
    const uint8_t* Signature;
    r.Bytes(4, Signature);
    std::memcpy(h.Signature, Signature, 4);
    r.U16(h.Version);
    r.Skip(6);
    r.U16(h.Channels);
    r.U32(h.Rows);
    r.U32(h.Columns);
    r.U16(h.Depth);
    r.U16(h.Mode);
    return std::memcmp(h.Signature, "8BPS", 4) == 0 && h.Version == 1 && h.Channels >= 1 && h.Channels <= 24 &&
           h.Depth >= 1 && h.Depth <= 16 && h.Mode < 10;
}

// Length includes the two bytes of the compression code that precede the channel's data.
struct TPSDChannelInfo {
    int16_t Id;
    uint32_t Length;
};

// One layer as described in the file. The two pointers do not own anything: ReadLayers keeps the
// objects in its own lists while the records are in use. A mask rectangle left at zeros has no
// area, so nothing is decoded for it.
struct TPSDLayerRecord {
    int32_t Top = 0, Left = 0, Bottom = 0, Right = 0;
    std::vector<TPSDChannelInfo> Channels;
    int32_t MaskTop = 0, MaskLeft = 0, MaskBottom = 0, MaskRight = 0;
    TVLLayer* Layer = nullptr;
    TVLLayer* Mask = nullptr;
};

// The subtraction is done in 64 bits because the edges may be any 32-bit values; from -2147483648
// to 2147483647 gives 4294967295. Reversed or equal edges give 0.
int64_t Span(int32_t From, int32_t To) { return To > From ? int64_t(To) - From : 0; }

// Serves one file per object: the palette, the transparent index and the thumbnail mark are not
// reset by Run.
class TPSDReader {
public:
    TPSDReader(TVLSource& In, TIOParamsVals& Params, TProgressRec& Progress)
        : In(In), Params(Params), Progress(Progress) {}

    void Run(const TPSDHeader& Header, TVLBitmap* Target, bool LoadLayers, TVLLayerList* Layers);

private:
    void ReadResources(TVLBitmap* Target, bool& LoadLayers);
    void ReadLayers(bool LoadLayers, TVLLayerList* Layers);
    void ReadLayerRecord(TPSDLayerRecord& Rec, TVLLayer& Layer);
    void ReadMerged(TVLBitmap& Target);
    // Decodes Height rows of one channel into Target (allocated as Format when it is not yet).
    void DecodeChannel(TVLBitmap& Target, TVLPixelFormat Format, int64_t Width, int64_t Height, int32_t Depth,
                       const TPSDChannelPlan& Plan, bool Packed, const uint16_t* Counts);
    void Report(int32_t Percent) {
        if (Progress.ProgressEvent) Progress.ProgressEvent(Progress.Sender, Percent);
    }

    TVLSource& In;  // big-endian, positions those of the stream
    TIOParamsVals& Params;
    TProgressRec& Progress;
    int32_t Mode = 0, Depth = 0, Channels = 0;
    int64_t Width = 0, Height = 0;
    std::vector<uint8_t> Palette;  // 768 bytes, or empty
    // Stays at -1 when the file names no transparent colour.
    int32_t TransparentIndex = -1;
    // Set once the thumbnail has been put into the target, which keeps the merged picture and the
    // final conversion from touching it.
    bool ThumbnailTaken = false;
    // Members so that the rows and channels of a file reuse the same memory.
    std::vector<uint8_t> RowBuffer, PackedBuffer;
};

void TPSDReader::Run(const TPSDHeader& Header, TVLBitmap* Target, bool LoadLayers, TVLLayerList* Layers) {
    Mode = Header.Mode;
    Depth = Header.Depth;
    Channels = Header.Channels;
    Width = Header.Columns;
    Height = Header.Rows;
    Params.Width = static_cast<int32_t>(Width);
    Params.Height = static_cast<int32_t>(Height);
    Params.BitsPerSample = Depth;
    Params.SamplesPerPixel = Channels;
    // Defaults come first; a resolution resource read later replaces them.
    Params.SetDpiX(gDefaultDPIX);
    Params.SetDpiY(gDefaultDPIY);

    // Colour mode data: the palette of an indexed image.
    const uint32_t ModeDataLength = In.MustU32();
    // Only a block of 768 bytes is a palette, 256 entries for each of three colours. Other lengths
    // are stepped over, and Palette stays empty.
    if (ModeDataLength == 768)
        Palette = In.MustBytes(768);
    else
        In.MustSkip(ModeDataLength);

    ReadResources(Target, LoadLayers);
    // The caller's list may already hold layers, so only those behind this mark count as read here
    // and are converted below.
    const size_t Before = Layers ? Layers->size() : 0;
    ReadLayers(LoadLayers, Layers);
    const bool NoLayers = Layers == nullptr || Layers->size() == Before;
    // The merged picture is read when layers were not wanted or none came out, so a flat file
    // still gives a picture when layers were asked for.
    if ((!LoadLayers || NoLayers) && Target != nullptr && !ThumbnailTaken) ReadMerged(*Target);

    if (!Params.IsNativePixelFormat) {
        auto To24 = [](TVLBitmap& B) {
            // 1-bit pictures keep their format even here, and masks are left out by the loop
            // below.
            if (!B.IsEmpty() && B.PixelFormat() != vl24RGB && B.PixelFormat() != vl1g) B.ConvertToPixelFormat(vl24RGB);
        };
        if (Layers)
            for (size_t i = Before; i < Layers->size(); ++i)
                if (!(*Layers)[i]->IsMask) To24(*(*Layers)[i]->Bitmap);
        if (Target && !ThumbnailTaken) To24(*Target);
    }
}

void TPSDReader::ReadResources(TVLBitmap* Target, bool& LoadLayers) {
    const uint32_t SectionLength = In.MustU32();
    const int64_t SectionStart = int64_t(In.Position());
    if (int64_t(SectionLength) > int64_t(In.Remaining())) throw EVLBadData{"resource section length beyond the file"};
    // Fixed before the walk, so that the section's end can be reached however far the walk gets.
    const int64_t SectionEnd = SectionStart + SectionLength;
    std::vector<uint8_t> Thumbnail;
    try {
        while (int64_t(In.Position()) < SectionEnd) {
            // Resources start at even positions, so the fill byte after data of odd length is
            // passed first.
            if (int64_t(In.Position()) & 1) In.MustSkip(1);
            // The smallest resource header has 12 bytes: signature 4, number 2, empty name with
            // its fill byte 2, data size 4.
            if (SectionEnd - int64_t(In.Position()) < 12) break;
            uint8_t Signature[4];
            In.MustRead(Signature, 4);
            if (std::memcmp(Signature, "8BIM", 4) != 0) break;
            const uint16_t Id = In.MustU16();
            const uint8_t NameLength = In.MustU8();
            // Length byte and name together take an even number of bytes. A name of 4 skips 4 + 1,
            // making 6 with the length byte; a name of 3 skips just 3, making 4.
            In.MustSkip(NameLength + ((NameLength + 1) & 1));
            const int32_t DataSize = In.MustI32();
            if (DataSize <= 0 || DataSize > int64_t(In.Remaining())) break;
            std::vector<uint8_t> Data = In.MustBytes(DataSize);
            switch (Id) {
                case 1005:
                    // The vertical value lies at bytes 8 to 11, hence the minimum of 12. The shift
                    // keeps the whole part: 0x00480000 becomes 72.
                    if (Data.size() >= 12) {
                        // horizontal and vertical resolution as 16.16 fixed-point numbers
                        Params.SetDpiX(static_cast<int32_t>(VLGetBE32(Data.data()) >> 16));
                        Params.SetDpiY(static_cast<int32_t>(VLGetBE32(Data.data() + 8) >> 16));
                    }
                    break;
                case 1028: Params.IPTC_Info->LoadFromStandardBuffer(Data.data(), int32_t(Data.size())); break;
                // Only kept here; decoding waits until the source has been moved to the end of the
                // section.
                case 1036: Thumbnail = std::move(Data); break;
                case 1039: Params.GetInputICC().LoadFromBuffer(Data.data(), int32_t(Data.size())); break;
                case 1047:
                    if (Data.size() >= 2) TransparentIndex = VLGetBE16(Data.data());
                    break;
                case 1060: Params.XMP_Info.assign(Data.begin(), Data.end()); break;
                default: break;
            }
        }
    } catch (const EVLBadData&) {
        // A damaged resource ends the walk; the section's length still leads to what follows.
    }
    // Also reached after a damaged resource, since the next section must be read from exactly this
    // position.
    In.MustSeek(SectionEnd);

    // The JPEG data begin 28 bytes into the resource, so a block of that size or less contains no
    // picture.
    if (Thumbnail.size() > 28) {
        TVLMemStream Jpeg(Thumbnail.data() + 28, int64_t(Thumbnail.size()) - 28);
        if (!Params.EXIF_Thumbnail) Params.EXIF_Thumbnail = std::make_unique<TVLBitmap>();
        // The thumbnail gets parameters and an abort flag of its own: its values must not replace
        // those of the picture, and a damaged thumbnail must not stop the whole read.
        TIOParamsVals Scratch(nullptr);
        std::atomic<bool> ThumbAbort{false};
        TProgressRec ThumbProgress;
        ThumbProgress.AbortFlag = &ThumbAbort;
        try {
            ReadJPegStream(Jpeg, nullptr, *Params.EXIF_Thumbnail, Scratch, ThumbProgress, false, false, false, false,
                           true, false, -1);
        } catch (...) {
            ThumbAbort = true;
        }
        if (ThumbAbort) {
            Params.EXIF_Thumbnail.reset();
        } else if (Params.GetThumbnail && Target != nullptr) {
            // The thumbnail takes the place of the picture. Clearing LoadLayers, which is the
            // variable of Run, makes ReadLayers step over a section with several layers, and the
            // mark keeps the merged picture from being read.
            Target->Assign(Params.EXIF_Thumbnail.get());
            LoadLayers = false;
            ThumbnailTaken = true;
        }
    }
}

// Reads the description of one layer; its pixels come later, after the descriptions of all layers.
// The nested lengths are checked and followed by seeks, so data that are not understood do not
// shift the next record.
void TPSDReader::ReadLayerRecord(TPSDLayerRecord& Rec, TVLLayer& Layer) {
    Rec.Top = In.MustI32();
    Rec.Left = In.MustI32();
    Rec.Bottom = In.MustI32();
    Rec.Right = In.MustI32();
    const uint16_t Count = In.MustU16();
    if (Count > 56) throw EVLBadData{"layer with more than 56 channels"};
    for (uint16_t c = 0; c < Count; ++c) {
        TPSDChannelInfo Info;
        Info.Id = In.MustI16();
        Info.Length = In.MustU32();
        Rec.Channels.push_back(Info);
    }
    uint8_t Signature[4];
    In.MustRead(Signature, 4);
    if (std::memcmp(Signature, "8BIM", 4) != 0) throw EVLBadData{"layer record without its signature"};
    In.MustSkip(4);  // blend mode key
    Layer.Transparency = In.MustU8();
    Layer.Cropped = In.MustU8() == 0;
    // Bit 1 of the flags hides the layer: flags of 2 give an invisible layer, 0 a visible one.
    Layer.Visible = (In.MustU8() & 2) == 0;
    In.MustSkip(1);
    const uint32_t ExtraLength = In.MustU32();
    const int64_t ExtraStart = int64_t(In.Position());
    if (int64_t(ExtraLength) > int64_t(In.Remaining())) throw EVLBadData{"layer extra data beyond the file"};
    const uint32_t MaskLength = In.MustU32();
    if (MaskLength > ExtraLength) throw EVLBadData{"layer mask data longer than the layer's extra data"};
    const int64_t MaskStart = int64_t(In.Position());
    // The rectangle needs 16 bytes. Shorter mask data leave it at zeros, and the seek below passes
    // whatever follows it.
    if (MaskLength >= 16) {
        Rec.MaskTop = In.MustI32();
        Rec.MaskLeft = In.MustI32();
        Rec.MaskBottom = In.MustI32();
        Rec.MaskRight = In.MustI32();
    }
    In.MustSeek(MaskStart + MaskLength);
    const uint32_t BlendLength = In.MustU32();
    In.MustSkip(BlendLength);
    // A name is read only if the extra data reach beyond the mask and blending parts.
    if (int64_t(In.Position()) < ExtraStart + int64_t(ExtraLength)) {
        const uint8_t NameLength = In.MustU8();
        std::string Name(NameLength, '\0');
        In.MustRead(Name.data(), NameLength);
        Layer.Name = std::move(Name);
    }
    // Skips the padding of the name and any further blocks of the layer.
    In.MustSeek(ExtraStart + ExtraLength);
    // Edges are signed, so a layer may begin left of or above the picture.
    Layer.PosX = Rec.Left;
    Layer.PosY = Rec.Top;
}

// True when Data bytes of a channel coded with Compression can hold W x H samples of Depth bits:
// raw rows exactly; PackBits after a row count each, at 128 bytes for every 2 bytes at the most;
// any other coding (not decoded) at deflate's densest, 1032 bytes for one.
bool ChannelHolds(int64_t W, int64_t H, int32_t Depth, uint16_t Compression, int64_t Data) {
    // The size test comes first, so the product is formed only for dimensions within the limit. At
    // 1 bit, 10 samples take (10 + 7) / 8 = 2 bytes a row.
    if (Compression == 0) return VLImageSizeAllowed(W, H) && (W * Depth + 7) / 8 * H <= Data;
    // The row counts, 2 bytes each, come off the data before the comparison. One packed byte then
    // stands for at most 64 samples at 8 bits and 32 at 16 bits.
    if (Compression == 1)
        return VLImageSizeAllowed(W, H) && H * 2 <= Data && VLImageSizeAllowed(W, H, Data - H * 2, 64 * 8 / Depth);
    return VLImageSizeAllowed(W, H, Data, 1032 * 8 / Depth);
}

// Works in two passes, because the file stores the records of all layers before the pixel data of
// the first. Finished layers are collected locally and handed to the caller's list only at the
// end, so an exception or a cancelled read leaves that list unchanged.
void TPSDReader::ReadLayers(bool LoadLayers, TVLLayerList* Layers) {
    const uint32_t SectionLength = In.MustU32();
    const int64_t SectionStart = int64_t(In.Position());
    if (SectionLength == 0 || int32_t(SectionLength) < 0) return;
    if (int64_t(SectionLength) > int64_t(In.Remaining())) throw EVLBadData{"layer section length beyond the file"};
    const int64_t SectionEnd = SectionStart + SectionLength;
    const uint32_t InfoLength = In.MustU32();
    if (InfoLength == 0) {
        In.MustSeek(SectionEnd);
        return;
    }
    // The stored count may be negative and only its magnitude is used: -3 means three layers. It
    // is widened before abs, so that -32768 has a positive counterpart.
    const int32_t Count = std::abs(int32_t(In.MustI16()));
    // A single layer is read even without LoadLayers, provided the caller gave a list.
    if (Layers == nullptr || (Count > 1 && !LoadLayers)) {
        In.MustSeek(SectionEnd);
        return;
    }
    // Tested before the records are allocated, so a false count cannot claim much memory: 100
    // layers need at least 3800 bytes in the source.
    if (int64_t(Count) * 38 > int64_t(In.Remaining())) throw EVLBadData{"layer count beyond the data"};

    const TVLPixelFormat Format = PSDPixelFormat(Mode, Depth);
    std::vector<TPSDLayerRecord> Records(static_cast<size_t>(Count));
    TVLLayerList Read;
    for (TPSDLayerRecord& Rec : Records) {
        auto Layer = std::make_unique<TVLLayer>(nullptr, false, nullptr);
        ReadLayerRecord(Rec, *Layer);
        // The record keeps a plain pointer; moving the owning pointer into the list does not move
        // the layer itself.
        Rec.Layer = Layer.get();
        Read.push_back(std::move(Layer));
    }

    // Runs parallel to Records, with null for a layer that has no mask channel.
    std::vector<std::unique_ptr<TVLLayer>> Masks(Records.size());
    for (size_t i = 0; i < Records.size(); ++i) {
        TPSDLayerRecord& Rec = Records[i];
        const int64_t LayerWidth = Span(Rec.Left, Rec.Right), LayerHeight = Span(Rec.Top, Rec.Bottom);
        // Layers without an area still pass through the channel loop, since their channel data
        // have to be stepped over.
        const bool HasPixels = LayerWidth > 0 && LayerHeight > 0;
        if (HasPixels && !VLImageSizeAllowed(LayerWidth, LayerHeight))
            throw EVLBadData{"declared layer size exceeds the limit"};
        if (HasPixels && Format != vlnull) {
            // The layer is allocated only when one of its colour channels can hold it: each
            // channel's data start with their compression.
            const int64_t First = int64_t(In.Position());
            int64_t At = First;
            bool Holds = false;
            for (const TPSDChannelInfo& Channel : Rec.Channels) {
                // A mask, channel -2, has a rectangle of its own, so its data prove nothing about
                // the size of the layer.
                if (Channel.Length >= 2 && At - First + 2 <= int64_t(In.Remaining()) && Channel.Id != -2 &&
                    PSDChannelPlan(Mode, Depth, Channel.Id).Copy != TPSDCopy::None) {
                    In.MustSeek(At);
                    const uint16_t Compression = In.MustU16();
                    // One channel that can fill the rectangle is enough; the others are checked
                    // individually before they are decoded.
                    Holds = Holds || ChannelHolds(LayerWidth, LayerHeight, Depth, Compression,
                                                  std::min<int64_t>(Channel.Length - 2, int64_t(In.Remaining())));
                }
                At += Channel.Length;
            }
            // The probe moved the source, and the loop below expects it at the first channel.
            In.MustSeek(First);
            if (!Holds) throw EVLBadData{"layer without channel data for its pixels"};
            // Channels the file lacks stay black (and opaque).
            TVLBitmap& B = *Rec.Layer->Bitmap;
            B.Allocate(int32_t(LayerWidth), int32_t(LayerHeight), Format);
            for (int32_t y = 0; y < B.GetHeight(); ++y) std::memset(B.GetScanLine(y), 0, size_t(B.GetRowLen()));
        }
        for (const TPSDChannelInfo& Channel : Rec.Channels) {
            const int64_t Start = int64_t(In.Position());
            if (int64_t(Channel.Length) > int64_t(In.Remaining()))
                throw EVLBadData{"channel data length beyond the file"};
            const bool IsMask = Channel.Id == -2;
            const int64_t W = IsMask ? Span(Rec.MaskLeft, Rec.MaskRight) : LayerWidth;
            const int64_t H = IsMask ? Span(Rec.MaskTop, Rec.MaskBottom) : LayerHeight;
            const TPSDChannelPlan Plan = IsMask ? PSDMaskPlan(Depth) : PSDChannelPlan(Mode, Depth, Channel.Id);
            // The mask becomes a layer of its own, invisible and placed by its own rectangle. It
            // is created even if no pixels follow; an empty one is dropped at the end.
            if (IsMask && !Masks[i]) {
                Masks[i] = std::make_unique<TVLLayer>(nullptr, false, nullptr);
                Masks[i]->IsMask = true;
                Masks[i]->Visible = false;
                Masks[i]->PosX = Rec.MaskLeft;
                Masks[i]->PosY = Rec.MaskTop;
                Rec.Mask = Masks[i].get();
            }
            // Without two bytes there is no compression code, and without an area or a plan there
            // is nothing to decode. The seek after this block then passes the channel.
            if (Channel.Length >= 2 && W > 0 && H > 0 && Plan.Copy != TPSDCopy::None && (IsMask || Format != vlnull)) {
                const uint16_t Compression = In.MustU16();
                // Other codings are passed over: a layer channel keeps its cleared values, and a
                // mask stays without pixels.
                if (Compression == 0 || Compression == 1) {
                    // Comes before the row counts are allocated and before a mask gets its bitmap,
                    // so both are bounded by the data really present.
                    if (!ChannelHolds(W, H, Depth, Compression, int64_t(Channel.Length) - 2))
                        throw EVLBadData{"channel data too short for the layer"};
                    std::vector<uint16_t> Counts;
                    if (Compression == 1) {
                        // Packed rows are preceded by a table with the byte length of each row of
                        // this channel.
                        Counts.resize(size_t(H));
                        for (uint16_t& c : Counts) c = In.MustU16();
                    }
                    TVLBitmap& Dest = IsMask ? *Rec.Mask->Bitmap : *Rec.Layer->Bitmap;
                    DecodeChannel(Dest, IsMask ? vl8g : Format, W, H, Depth, Plan, Compression == 1, Counts.data());
                }
            }
            // Whatever was decoded, the next channel starts where the record says.
            In.MustSeek(Start + Channel.Length);
            // The layers are still in the local list at this point, so the caller receives none of
            // them.
            if (Progress.Aborted()) return;
        }
        Report(static_cast<int32_t>(int64_t(i) * 100 / int64_t(Records.size())));
    }
    In.MustSeek(SectionStart + 4 + int64_t(InfoLength) <= SectionEnd ? SectionStart + 4 + int64_t(InfoLength)
                                                                     : SectionEnd);
    In.MustSeek(SectionEnd);

    // Layers without pixels (group markers) go, and their masks with them.
    for (size_t i = 0; i < Records.size(); ++i) {
        // Order matters to whoever reads the list: a mask directly follows the layer it belongs
        // to.
        if (Read[i]->Bitmap->IsEmpty()) continue;
        Layers->push_back(std::move(Read[i]));
        if (Masks[i] && !Masks[i]->Bitmap->IsEmpty()) Layers->push_back(std::move(Masks[i]));
    }
}

// Decodes the flattened picture at the end of the file. Unlike the layers, it has a single
// compression code for all channels, and the channels are numbered by position, so in RGB the
// fourth, number 3, is taken as transparency.
void TPSDReader::ReadMerged(TVLBitmap& Target) {
    const TVLPixelFormat Format = PSDPixelFormat(Mode, Depth);
    if (Format == vlnull || Width == 0 || Height == 0) {
        // A mode the codec cannot decode: nothing can stand for the picture.
        Progress.Abort(Format == vlnull ? "colour mode " + std::to_string(Mode) + " at " + std::to_string(Depth) +
                                              " bits cannot be decoded"
                                        : std::string("picture without a width or height"));
        return;
    }
    const uint16_t Compression = In.MustU16();
    if (Compression > 1) {
        Progress.Abort("unsupported compression " + std::to_string(Compression));
        return;
    }
    std::vector<uint16_t> Counts;
    const int64_t RawLength = (Width * Depth + 7) / 8;
    if (Compression == 1) {
        // The row lengths of all channels stand together in front of the data. With 100 rows,
        // those of channel 2 begin at entry 200. The table is checked against the remaining bytes
        // before it is allocated.
        if (int64_t(Channels) * Height * 2 > int64_t(In.Remaining()))
            throw EVLBadData{"row byte counts beyond the file"};
        Counts.resize(size_t(int64_t(Channels) * Height));
        for (uint16_t& c : Counts) c = In.MustU16();
    }
    for (int32_t c = 0; c < Channels; ++c) {
        const uint16_t* ChannelCounts = Compression == 1 ? Counts.data() + size_t(c) * size_t(Height) : nullptr;
        const TPSDChannelPlan Plan = PSDChannelPlan(Mode, Depth, c);
        if (Plan.Copy == TPSDCopy::None) {
            // An extra channel: step over its rows.
            int64_t Bytes = 0;
            // Packed rows differ in length, so the distance is the sum of their counts; raw rows
            // all have RawLength bytes.
            for (int64_t y = 0; y < Height; ++y) Bytes += ChannelCounts ? ChannelCounts[y] : RawLength;
            // Limited to what is left, so a file that ends within an extra channel does not fail
            // for data nobody needs.
            In.MustSkip(std::min(Bytes, int64_t(In.Remaining())));
            continue;
        }
        DecodeChannel(Target, Format, Width, Height, Depth, Plan, Compression == 1, ChannelCounts);
        if (Progress.Aborted()) return;
    }
}

// Shared by layers, masks and the merged picture: each row is brought into RowBuffer in the file's
// layout and then spread over the target as the plan says. Counts must hold H entries when Packed
// is set and is not looked at otherwise.
void TPSDReader::DecodeChannel(TVLBitmap& Target, TVLPixelFormat Format, int64_t W, int64_t H, int32_t ChannelDepth,
                               const TPSDChannelPlan& Plan, bool Packed, const uint16_t* Counts) {
    const int64_t RawLength = (W * ChannelDepth + 7) / 8;
    // Raw data have a known size and are checked before the bitmap is allocated. Packed data are
    // checked row by row as they are read.
    if (!Packed && RawLength * H > int64_t(In.Remaining())) throw EVLBadData{"pixel data beyond the file"};
    Target.Allocate(int32_t(W), int32_t(H), Format);
    // The palette is stored as 256 reds, then 256 greens, then 256 blues, while TRGB takes blue
    // first. Entry 5 thus comes from bytes 517, 261 and 5.
    if (Format == vl8p && !Palette.empty())
        for (int32_t i = 0; i < 256; ++i)
            Target.SetPalette(i, TRGB{Palette[512 + size_t(i)], Palette[256 + size_t(i)], Palette[size_t(i)]});
    TVLBitmap* Dest = Plan.Alpha ? Target.GetAlphaChannel() : &Target;
    // Indexed pictures have no transparency channel of their own here; the alpha values are
    // derived from the one transparent index while the rows are decoded.
    TVLBitmap* IndexAlpha =
        (Format == vl8p && TransparentIndex >= 0 && !Plan.Alpha) ? Target.GetAlphaChannel() : nullptr;
    RowBuffer.assign(size_t(RawLength), 0);
    for (int64_t y = 0; y < H; ++y) {
        uint8_t* Row = RowBuffer.data();
        if (Packed) {
            PackedBuffer.resize(Counts[y]);
            In.MustRead(PackedBuffer.data(), Counts[y]);
            // A row that unpacks short (or has no bytes) is damage, not a row to fill up.
            if (PSDUnpackBits(PackedBuffer.data(), PackedBuffer.size(), Row, RowBuffer.size()) != RowBuffer.size())
                throw EVLBadData{"PackBits row that does not fill its row"};
        } else {
            In.MustRead(Row, RawLength);
        }
        uint8_t* Out = Dest->GetScanLine(int32_t(y));
        // Flipping the top bit turns a value centred on 128 into a signed byte: 128 becomes 0, 127
        // becomes -1 and 255 becomes 127. For channels without the shift the XOR with 0 changes
        // nothing.
        const uint8_t Flip = Plan.LabShift ? 0x80 : 0;
        switch (Plan.Copy) {
            case TPSDCopy::Bits:
                for (int64_t i = 0; i < (W + 7) / 8; ++i) Out[i] = static_cast<uint8_t>(~Row[i]);
                break;
            case TPSDCopy::Bytes:
                // Only every Stride-th byte is written, so the channels of a pixel are filled by
                // successive calls. With stride 3 and offset 2, pixel 2 goes to byte 8.
                for (int64_t x = 0; x < W; ++x) Out[x * Plan.Stride + Plan.Offset] = Row[x] ^ Flip;
                break;
            case TPSDCopy::HighBytes:
                for (int64_t x = 0; x < W; ++x) Out[x * Plan.Stride + Plan.Offset] = Row[2 * x] ^ Flip;
                break;
            case TPSDCopy::Words:
                for (int64_t x = 0; x < W; ++x) {
                    const uint16_t v = VLGetBE16(Row + 2 * x);
                    // Stride and Offset count words here, hence the factor 2 for the byte address.
                    // Copying avoids any demand on the alignment of the row.
                    std::memcpy(Out + (x * Plan.Stride + Plan.Offset) * 2, &v, 2);
                }
                break;
            case TPSDCopy::None: break;
        }
        if (IndexAlpha) {
            uint8_t* A = IndexAlpha->GetScanLine(int32_t(y));
            // Pixels with the transparent index get 0 and all others 255. An index above 255
            // matches no byte, which leaves the picture opaque.
            for (int64_t x = 0; x < W; ++x) A[x] = Row[x] == TransparentIndex ? 0 : 255;
        }
        if (Progress.Aborted()) return;
    }
}

}  // namespace

// Tests the header at the current position and puts the stream back there, also when reading
// throws, so other formats can be tried next.
bool VLTryPSD(plat::TStream& Stream) {
    const int64_t Start = Stream.Position();
    uint8_t Bytes[kPSDHeaderSize];
    bool Ok = false;
    try {
        TPSDHeader Header;
        Ok = Stream.Read(Bytes, kPSDHeaderSize) == kPSDHeaderSize && ParseHeader(Bytes, Header);
    } catch (...) {
        Ok = false;
    }
    Stream.SetPosition(Start);
    return Ok;
}

void VLReadPSD(plat::TStream& Stream, TVLBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress, bool LoadLayers,
               TVLLayerList* Layers) {
    if (Progress.ProgressEvent) Progress.ProgressEvent(Progress.Sender, 0);
    TVLSource In(Stream, 0, /*LittleEndian=*/false);
    uint8_t Bytes[kPSDHeaderSize];
    TPSDHeader Header;
    // The file may begin anywhere in the stream: reading starts at the stream's current position.
    if (Stream.Position() < 0 || !In.Seek(uint64_t(Stream.Position())) || !In.Read(Bytes, kPSDHeaderSize) ||
        !ParseHeader(Bytes, Header)) {
        Progress.Abort("no valid Photoshop header");
        return;
    }
    // Every row of every channel of the merged image takes at least one packed byte pair.
    const int64_t Left = int64_t(In.Remaining());
    // Compares the declared size with the bytes left before any bitmap is allocated.
    if (!VLImageSizeAllowed(Header.Columns, Header.Rows, Left, 1024)) {
        Progress.Abort(VLImageSizeRefusal(Header.Columns, Header.Rows, Left, 1024));
        return;
    }
    // A bitmap that wraps a platform bitmap takes the result at the end.
    std::unique_ptr<TVLBitmap> Temporary;
    TVLBitmap* Target = Bitmap;
    if (Bitmap != nullptr && Bitmap->Location() == vlTBitmap) {
        Temporary = std::make_unique<TVLBitmap>();
        Target = Temporary.get();
    }
    TPSDReader Reader(In, Params, Progress);
    // Exceptions for damaged data and failed reads end here and become an abort with their reason.
    // Rows decoded before that stay in the target.
    try {
        Reader.Run(Header, Target, LoadLayers, Layers);
    } catch (const EVLBadData& Bad) {
        Progress.Abort(Bad.Why);
    } catch (const plat::EReadError& e) {
        Progress.Abort(e.what());
    }
    In.Sync();  // the stream stands just past what was read
    // Also done after an abort, so whatever was decoded reaches the caller's bitmap; an empty
    // result leaves that bitmap as it was.
    if (Temporary && !Temporary->IsEmpty()) Bitmap->Assign(Temporary.get());
}

}  // namespace velbrin
