#include "imaging/metadata/vlicc.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlbytes.h"
#include "imaging/core/vlutf.h"
#include "platform/devices/colormanagement.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"

namespace velbrin {
namespace {

using plat::TColorRecord;
using plat::TColorType;

// Every opened profile gets a new number, so a cached transform can tell profiles apart even
// when one is closed and another opened at the same address.
std::atomic<uint64_t> gProfileSerial{0};

// The increment comes first, so the first serial is 1 and 0 stays free to mean that no profile is
// open.
uint64_t NextSerial() { return ++gProfileSerial; }

constexpr size_t kHeaderSize = 128;
constexpr uint32_t kMaxTagCount = 1000;
// Tags of this size or more are not read as text. ExtractInfo applies the limit to the UTF-8
// result as well, which can outgrow its tag: 600 bytes above 127 become 1200.
constexpr uint32_t kMaxTextTagSize = 1000;

// The 8-bit text from Begin up to its zero byte or End, as UTF-8 (bytes above 127 as Latin-1).
std::string ByteText(const uint8_t* Begin, const uint8_t* End) {
    std::string s;
    for (const uint8_t* p = Begin; p < End && *p; ++p) VLAppendUtf8(s, *p);
    return s;
}

// The first string of a multi-localised Unicode tag (UTF-16, big-endian), bounded by the tag;
// Tag's positions count from the tag's start, as the string's offset does.
std::string MlucText(TVLByteReader Tag) {
    // signature, reserved, record count, record size, then the first record: language, country,
    // length and offset of its string
    uint32_t Records, Length, Offset;
    const uint8_t* Text;
    // Position 20 is the first record's length: 16 bytes of tag header, then two each for language
    // and country. The record size is not needed because later records are not visited.
    if (!Tag.Seek(8) || !Tag.U32(Records) || Records == 0 || !Tag.Seek(20) || !Tag.U32(Length) || !Tag.U32(Offset) ||
        !Tag.Seek(Offset) || !Tag.Bytes(Length, Text))
        return {};
    // An odd length loses its last byte, so 7 bytes are read as three UTF-16 units.
    return VLUtf16BytesToUtf8(Text, Length & ~1u, /*LittleEndian=*/false, /*StopAtZero=*/true);
}

// The text of a description or copyright tag: a multi-localised tag by its first string, any
// other type at the fixed offset of its text (12 for descriptions, 8 for copyright texts).
std::string TagText(TVLByteReader Tag, size_t TextOffset) {
    const uint8_t* Type;
    // The type in the tag's own bytes decides, since the same signature in the tag table can lead
    // to either form.
    if (Tag.Peek(4, Type) && std::memcmp(Type, "mluc", 4) == 0) return MlucText(Tag);
    const uint8_t* Text;
    if (!Tag.Seek(TextOffset) || Tag.Remaining() == 0 || !Tag.Peek(Tag.Remaining(), Text)) return {};
    return ByteText(Text, Text + Tag.Remaining());
}

// Gives the engine the kind of colour alone. Channel order and depth are settled by ReadRecords
// and WriteRecords, so BGR and both 48-bit layouts count as RGB.
TColorType ColorTypeOf(TVLColorSpace Space) {
    switch (Space) {
        case vlcmsCMYK:
        case vlcmsCMYK6: return TColorType::ctCMYK;
        case vlcmsCIELab: return TColorType::ctLab;
        case vlcmsGray8: return TColorType::ctGray;
        case vlcmsYCBCR: return TColorType::ctThreeChannel;
        default: return TColorType::ctRGB;
    }
}

// Multiplying by 257 repeats the byte in both halves: 0x80 becomes 0x8080 and 255 becomes 65535,
// so High gives the same byte back.
uint16_t Wide(uint8_t b) { return static_cast<uint16_t>(b * 257); }
uint8_t High(uint16_t w) { return static_cast<uint8_t>(w >> 8); }

// Records of Count pixels read from the layout. Lab a and b are the signed TCIELab values,
// moved to the unsigned 16-bit encoding (zero at 0x8080).
void ReadRecords(const uint8_t* In, TVLColorSpace Format, TColorRecord* Rec, int32_t Count) {
    const int32_t Step = VLColorSpaceBytes(Format);
    for (int32_t i = 0; i < Count; ++i, In += Step) {
        uint16_t* c = Rec[i].Channel;
        switch (Format) {
            case vlcmsRGB:
            case vlcmsYCBCR:
                c[0] = Wide(In[0]);
                c[1] = Wide(In[1]);
                c[2] = Wide(In[2]);
                break;
            case vlcmsBGR:
                c[0] = Wide(In[2]);
                c[1] = Wide(In[1]);
                c[2] = Wide(In[0]);
                break;
            case vlcmsCMYK:
                // This layout holds its channels inverted: a byte of 255 becomes 0 in the record,
                // while vlcmsCMYK6 is taken as it is.
                for (int k = 0; k < 4; ++k) c[k] = Wide(static_cast<uint8_t>(255 - In[k]));
                break;
            case vlcmsCMYK6:
                for (int k = 0; k < 4; ++k) c[k] = Wide(In[k]);
                break;
            case vlcmsCIELab:
                c[0] = Wide(In[0]);
                // Flipping the top bit adds 128 to the signed value: -128 becomes 0, 0 becomes
                // 0x80 and 127 becomes 255.
                c[1] = Wide(static_cast<uint8_t>(In[1] ^ 0x80));
                c[2] = Wide(static_cast<uint8_t>(In[2] ^ 0x80));
                break;
            case vlcmsGray8: c[0] = Wide(In[0]); break;
            case vlcmsRGB48:
                for (int k = 0; k < 3; ++k) c[k] = VLGetLE16(In + ptrdiff_t{2} * k);
                break;
            case vlcmsRGB48_SE:
                for (int k = 0; k < 3; ++k) c[k] = VLGetBE16(In + ptrdiff_t{2} * k);
                break;
        }
    }
}

// The reverse of ReadRecords; 8-bit layouts take the high byte of each channel. The two
// skipped bytes of vlcmsCMYK6 are left as they are.
void WriteRecords(const TColorRecord* Rec, uint8_t* Out, TVLColorSpace Format, int32_t Count) {
    const int32_t Step = VLColorSpaceBytes(Format);
    for (int32_t i = 0; i < Count; ++i, Out += Step) {
        const uint16_t* c = Rec[i].Channel;
        switch (Format) {
            case vlcmsRGB:
            case vlcmsYCBCR:
                Out[0] = High(c[0]);
                Out[1] = High(c[1]);
                Out[2] = High(c[2]);
                break;
            case vlcmsBGR:
                Out[0] = High(c[2]);
                Out[1] = High(c[1]);
                Out[2] = High(c[0]);
                break;
            case vlcmsCMYK:
                for (int k = 0; k < 4; ++k) Out[k] = static_cast<uint8_t>(255 - High(c[k]));
                break;
            case vlcmsCMYK6:
                for (int k = 0; k < 4; ++k) Out[k] = High(c[k]);
                break;
            case vlcmsCIELab:
                Out[0] = High(c[0]);
                Out[1] = static_cast<uint8_t>(High(c[1]) ^ 0x80);
                Out[2] = static_cast<uint8_t>(High(c[2]) ^ 0x80);
                break;
            case vlcmsGray8: Out[0] = High(c[0]); break;
            case vlcmsRGB48:
                for (int k = 0; k < 3; ++k) {
                    Out[ptrdiff_t{2} * k] = static_cast<uint8_t>(c[k]);
                    Out[2 * k + 1] = High(c[k]);
                }
                break;
            case vlcmsRGB48_SE:
                for (int k = 0; k < 3; ++k) {
                    Out[ptrdiff_t{2} * k] = High(c[k]);
                    Out[2 * k + 1] = static_cast<uint8_t>(c[k]);
                }
                break;
        }
    }
}

// Whether a row of the bitmap holds Count pixels of the layout.
bool RowFits(TVLBitmap& Bitmap, TVLColorSpace Format, int32_t Count) {
    // The product is formed in 64 bits because a large width times the pixel size can pass the
    // 32-bit range.
    return static_cast<int64_t>(Bitmap.GetRowLen()) >= static_cast<int64_t>(Count) * VLColorSpaceBytes(Format);
}

}  // namespace

TVLICC::TVLICC() = default;

TVLICC::~TVLICC() { Clear(); }

// The bytes are copied, so the caller keeps its buffer. Buffer must not point into Raw(), because
// Clear drops those bytes before the copy is made.
void TVLICC::LoadFromBuffer(const void* Buffer, int32_t Length) {
    Clear();
    if (Buffer && Length > 0) {
        const auto* p = static_cast<const uint8_t*>(Buffer);
        FRaw.assign(p, p + Length);
    }
    OpenProfileFromRaw();
}

void TVLICC::Clear() {
    // Closing must come before the flag is reset: it frees a live transform, which sets
    // TransformApplied, and the flag would otherwise stay true after Clear.
    CloseProfileFromRaw();
    FRaw.clear();
    FRaw.shrink_to_fit();
    TransformApplied = false;
    ProfileDescription.clear();
    ProfileCopyright.clear();
}

bool TVLICC::IsValid() const { return FProfile != nullptr; }

void TVLICC::SaveToStream(plat::TStream& Stream, bool Raw) const {
    const auto Length = static_cast<uint32_t>(FRaw.size());
    if (!Raw) {
        uint8_t le[4];
        VLPutLE32(le, Length);
        Stream.WriteBuffer(le, 4);
    }
    if (Length > 0) Stream.WriteBuffer(FRaw.data(), Length);
}

void TVLICC::LoadFromStream(plat::TStream& Stream, bool Raw) {
    Clear();
    int64_t Length;
    if (Raw) {
        Length = Stream.Size() - Stream.Position();
    } else {
        uint8_t le[4];
        Stream.ReadBuffer(le, 4);
        // Read as signed, so a stored 0x80000000 or above turns negative and is refused below.
        Length = static_cast<int32_t>(VLGetLE32(le));
        const int64_t Remaining = Stream.Size() - Stream.Position();
        if (Length < 0 || Length > Remaining)
            throw plat::EReadError("ICC profile length " + std::to_string(Length) + " exceeds the stream");
    }
    if (Length > 0x7FFFFFFF) throw plat::EReadError("ICC profile too large");
    if (Length > 0) {
        // The read goes to a local vector first, so a read that throws leaves FRaw empty, as Clear
        // left it.
        std::vector<uint8_t> Bytes(static_cast<size_t>(Length));
        Stream.ReadBuffer(Bytes.data(), Length);
        FRaw = std::move(Bytes);
    }
    OpenProfileFromRaw();
}

void TVLICC::Assign(const TVLICC& Source) {
    // Without this test, Clear would destroy the very bytes that are to be copied.
    if (&Source == this) return;
    if (Source.FSystemSRGB) {
        Assign_sRGBProfile();
        return;
    }
    Clear();
    FRaw = Source.FRaw;
    // The copy is opened anew under its own serial, so a transform cached for Source as
    // destination is not reused for it. Source's transform and its TransformApplied are not
    // carried over.
    OpenProfileFromRaw();
}

void TVLICC::OpenProfileFromRaw() {
    // The old transform was made from the profile that is being replaced, so it goes too.
    // DropTransform is used because opening a profile must not mark it as applied.
    DropTransform();
    FProfile.reset();
    FSystemSRGB = false;
    if (!FRaw.empty()) FProfile = plat::TColorProfile::OpenFromMemory(FRaw.data(), FRaw.size());
    FProfileSerial = FProfile ? NextSerial() : 0;
    ExtractInfo();
}

// Goes through FreeTransform, so closing with a live transform sets TransformApplied. Clear resets
// the flag afterwards; a direct caller finds it set.
void TVLICC::CloseProfileFromRaw() {
    FreeTransform();
    FProfile.reset();
    FSystemSRGB = false;
    FProfileSerial = 0;
}

// Forgets the transform and everything it was matched by, but leaves TransformApplied alone,
// unlike FreeTransform.
void TVLICC::DropTransform() {
    FTransform.reset();
    FDestSerial = 0;
    FInFormat = FOutFormat = vlcmsRGB;
    FOption3 = FOption4 = 0;
}

void TVLICC::FreeTransform() {
    // Without a transform the flag keeps its value, so closing a profile that was not used does
    // not count as applying it.
    if (!FTransform) return;
    DropTransform();
    TransformApplied = true;
}

// All input pixels are read into records before any output is written, so InBuffer and OutBuffer
// may be the same memory, which Apply2 relies on.
bool TVLICC::Transform(TVLICC& Dest, TVLColorSpace InFormat, TVLColorSpace OutFormat, int32_t Option3, int32_t Option4,
                       const void* InBuffer, void* OutBuffer, int32_t PixelCount) {
    // The serial stands for the destination, as reopening it gives a new number. This profile's
    // own serial needs no test, because opening or closing it drops the transform. The options
    // serve only in this comparison and are not passed to the engine.
    const bool Fits = FTransform && FDestSerial == Dest.FProfileSerial && FInFormat == InFormat &&
                      FOutFormat == OutFormat && FOption3 == Option3 && FOption4 == Option4;
    if (!Fits) {
        // Re-made for other formats or another destination; the profile is not applied by this.
        DropTransform();
        if (FProfile && Dest.FProfile) {
            FTransform =
                plat::TColorTransform::Create(*FProfile, *Dest.FProfile, ColorTypeOf(InFormat), ColorTypeOf(OutFormat));
        }
        // The key is stored only on success; after a failure there is no transform, so the next
        // call tries again.
        if (FTransform) {
            FDestSerial = Dest.FProfileSerial;
            FInFormat = InFormat;
            FOutFormat = OutFormat;
            FOption3 = Option3;
            FOption4 = Option4;
        }
    }
    if (!FTransform) return false;
    // Tested before the buffers, so a call for zero pixels may pass null pointers and still
    // reports whether a transform could be made.
    if (PixelCount <= 0) return true;
    if (!InBuffer || !OutBuffer) return false;

    std::vector<TColorRecord> Records(static_cast<size_t>(PixelCount));
    ReadRecords(static_cast<const uint8_t*>(InBuffer), InFormat, Records.data(), PixelCount);
    if (!FTransform->TranslateColors(Records.data(), Records.data(), PixelCount)) return false;
    WriteRecords(Records.data(), static_cast<uint8_t*>(OutBuffer), OutFormat, PixelCount);
    return true;
}

bool TVLICC::Apply(TVLBitmap& Source, TVLColorSpace InFormat, TVLBitmap& Target, TVLColorSpace OutFormat, TVLICC& Dest,
                   int32_t Option3, int32_t Option4) {
    const int32_t W = Source.GetWidth(), H = Source.GetHeight();
    Target.SetWidth(W);
    Target.SetHeight(H);
    // The size is read back to catch a target that did not take it.
    if (W <= 0 || H <= 0 || Target.GetWidth() != W || Target.GetHeight() != H) return false;
    // Checked once before the loop, since Transform gets bare pointers and cannot see how long a
    // row is. Target's pixel format is not set here, so the caller must have chosen one wide
    // enough for OutFormat.
    if (!RowFits(Source, InFormat, W) || !RowFits(Target, OutFormat, W)) return false;
    bool Result = false;
    for (int32_t y = 0; y < H; ++y) {
        const uint8_t* In = Source.GetScanLine(y);
        uint8_t* Out = Target.GetScanLine(y);
        Result = Transform(Dest, InFormat, OutFormat, Option3, Option4, In, Out, W);
        if (!Result) break;
    }
    return Result;
}

bool TVLICC::Apply2(TVLBitmap& Bitmap, TVLColorSpace InFormat, TVLColorSpace OutFormat, TVLICC& Dest, int32_t Option3,
                    int32_t Option4) {
    const int32_t W = Bitmap.GetWidth(), H = Bitmap.GetHeight();
    if (W <= 0 || H <= 0) return false;
    // A row must hold the larger of the two layouts, as it is read in one and rewritten in the
    // other. If a later row fails, the earlier ones stay converted.
    if (!RowFits(Bitmap, InFormat, W) || !RowFits(Bitmap, OutFormat, W)) return false;
    bool Result = false;
    for (int32_t y = 0; y < H; ++y) {
        uint8_t* Row = Bitmap.GetScanLine(y);
        Result = Transform(Dest, InFormat, OutFormat, Option3, Option4, Row, Row, W);
        if (!Result) break;
    }
    return Result;
}

bool TVLICC::Assign_sRGBProfile() {
    Clear();
    FProfile = plat::TColorProfile::OpenFromFile(plat::kSystemSRGBProfileName);
    // With FRaw empty there is nothing to copy or to read texts from; this flag is what tells
    // Assign to open the system profile again.
    FSystemSRGB = FProfile != nullptr;
    FProfileSerial = FProfile ? NextSerial() : 0;
    return FSystemSRGB;
}

bool TVLICC::Assign_LabProfile(double, double, double) {
    Clear();
    return false;
}

bool TVLICC::Assign_LabProfileFromTemp(int32_t) {
    Clear();
    return false;
}

bool TVLICC::Assign_LabProfileD50() {
    Clear();
    return false;
}

bool TVLICC::Assign_XYZProfile() {
    Clear();
    return false;
}

// A bad entry ends the walk but keeps the texts found so far. When a signature occurs twice, the
// last accepted text wins.
void TVLICC::ExtractInfo() {
    ProfileDescription.clear();
    ProfileCopyright.clear();
    // The tag table after the header: a count, then signature, offset and size of each tag.
    TVLByteReader Table(FRaw.data(), FRaw.size(), /*LittleEndian=*/false);
    uint32_t Count;
    if (!Table.Seek(kHeaderSize) || !Table.U32(Count) || Count > kMaxTagCount) return;
    for (uint32_t i = 0; i < Count; ++i) {
        const uint8_t* Signature;
        uint32_t Offset, Size;
        if (!Table.Bytes(4, Signature) || !Table.U32(Offset) || !Table.U32(Size)) break;
        // Negative (as 32-bit signed) or past the end stops the walk.
        TVLByteReader Profile(FRaw.data(), FRaw.size(), /*LittleEndian=*/false), Tag(nullptr, 0, false);
        // Sub confines Tag to the entry's own bytes, while Table keeps its place for the next
        // entry.
        if (Offset > 0x7FFFFFFFu || Size > 0x7FFFFFFFu || !Profile.Seek(Offset) || !Profile.Sub(Size, Tag)) break;
        if (Size >= kMaxTextTagSize) continue;
        std::string* Target = nullptr;
        size_t TextOffset = 0;
        if (std::memcmp(Signature, "cprt", 4) == 0) {
            Target = &ProfileCopyright;
            TextOffset = 8;
        } else if (std::memcmp(Signature, "desc", 4) == 0) {
            Target = &ProfileDescription;
            TextOffset = 12;
        }
        if (!Target) continue;
        std::string Text = TagText(Tag, TextOffset);
        if (Text.size() < kMaxTextTagSize) *Target = std::move(Text);
    }
}

// Stricter than ExtractInfo: a table entry that cannot be read, or that points outside the bytes,
// makes the answer false instead of just ending the walk.
bool VLICCProfileIsSRGB(const uint8_t* Profile, size_t Size) {
    // The colorants of sRGB adapted to D50, X Y Z of red, green and blue.
    static constexpr double kSRGB[3][3] = {
        {0.4361, 0.2225, 0.0139}, {0.3851, 0.7169, 0.0971}, {0.1431, 0.0606, 0.7141}};
    // Leaves room for rounding and slightly different adaptation: a red X from about 0.4331 to
    // 0.4391 passes.
    static constexpr double kTolerance = 0.003;
    static const char* const kColorants[3] = {"rXYZ", "gXYZ", "bXYZ"};
    TVLByteReader Table(Profile, Size, /*LittleEndian=*/false);
    const uint8_t* Space;
    uint32_t Count;
    // Position 16 of the header holds the signature of the profile's colour space, padded with a
    // space to four characters.
    if (!Table.Seek(16) || !Table.Bytes(4, Space) || std::memcmp(Space, "RGB ", 4) != 0 || !Table.Seek(kHeaderSize) ||
        !Table.U32(Count) || Count > kMaxTagCount)
        return false;
    int Found = 0;
    bool Matches = true;
    std::string Description;
    for (uint32_t i = 0; i < Count; ++i) {
        const uint8_t* Signature;
        uint32_t Offset, TagSize;
        if (!Table.Bytes(4, Signature) || !Table.U32(Offset) || !Table.U32(TagSize)) return false;
        TVLByteReader Whole(Profile, Size, /*LittleEndian=*/false), Tag(nullptr, 0, false);
        if (!Whole.Seek(Offset) || !Whole.Sub(TagSize, Tag)) return false;
        if (std::memcmp(Signature, "desc", 4) == 0 && TagSize < kMaxTextTagSize) Description = TagText(Tag, 12);
        for (int c = 0; c < 3; ++c) {
            if (std::memcmp(Signature, kColorants[c], 4) != 0) continue;
            // 'XYZ ', reserved, then three s15Fixed16 numbers
            const uint8_t* Type;
            uint32_t Raw[3];
            if (!Tag.Bytes(4, Type) || std::memcmp(Type, "XYZ ", 4) != 0 || !Tag.Skip(4) || !Tag.U32(Raw[0]) ||
                !Tag.U32(Raw[1]) || !Tag.U32(Raw[2]))
                return false;
            ++Found;
            // The raw number is signed with 16 fraction bits: 0x6FA2 is 28578, and 28578 / 65536
            // is about 0.43607, which matches red's X of 0.4361.
            for (int k = 0; k < 3; ++k)
                Matches = Matches && std::fabs(double(int32_t(Raw[k])) / 65536.0 - kSRGB[c][k]) <= kTolerance;
        }
    }
    // Colorants outweigh the name: a profile called sRGB with other primaries is refused. The
    // description counts only when no colorant was found, so an incomplete set of one or two gives
    // false.
    if (Found == 3) return Matches;
    return Found == 0 && Description.find("sRGB") != std::string::npos;
}

}  // namespace velbrin
