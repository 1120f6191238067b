// Targa reading through the shared bounded source; run-length packets may cross
// row ends, so the packet state lives across rows.
#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <vector>

#include "imaging/core/vlbytes.h"
#include "imaging/core/vlimagesize.h"
#include "imaging/core/vlsource.h"
#include "imaging/core/vlview.h"
#include "imaging/formats/tga/targa.h"
#include "platform/rtl/datetime.h"

namespace velbrin {

namespace {

constexpr int64_t kHeaderSize = 18;
// Two 4-byte offsets, then the 18 signature bytes: 8 + 18 = 26.
constexpr int64_t kFooterSize = 26;
constexpr int64_t kExtensionSize = 495;
constexpr char kSignature[] = "TRUEVISION-XFILE.";  // and its zero byte: 18 bytes

// The run-length types are the plain ones plus 8, which is why the header parser can test for Type
// >= 9.
bool TypeOK(uint8_t Type) { return Type == 1 || Type == 2 || Type == 3 || Type == 9 || Type == 10 || Type == 11; }

// Month must be 1 to 12, as it indexes the table. The century rule makes 2000 a leap year but not
// 1900.
int DaysInMonth(int Year, int Month) {
    static const int Days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool Leap = (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0;
    return Month == 2 && Leap ? 29 : Days[Month - 1];
}

// A field without a zero byte is taken whole, up to Max characters.
std::string ZeroTerminated(const uint8_t* p, size_t Max) {
    size_t n = 0;
    while (n < Max && p[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(p), n);
}

// The extension area that the footer at the end of the file points to, when there is one.
void ReadExtension(TVLSource& In, TIOParamsVals& Params) {
    const int64_t Size = int64_t(In.Size());
    if (Size < kHeaderSize + kFooterSize) return;
    uint8_t Footer[kFooterSize];
    if (!In.ReadAt(uint64_t(Size - kFooterSize), Footer, kFooterSize)) return;
    if (std::memcmp(Footer + 8, kSignature, sizeof(kSignature)) != 0) return;
    const int64_t Offset = VLGetLE32(Footer);
    // An offset of 0, meaning no extension area, fails the first test. The second wants the whole
    // area to end before the footer: in a file of 1000 bytes the highest offset accepted is 1000 -
    // 26 - 495 = 479.
    if (Offset < kHeaderSize || Offset + kExtensionSize > Size - kFooterSize) return;
    uint8_t E[kExtensionSize];
    if (!In.ReadAt(uint64_t(Offset), E, kExtensionSize)) return;
    Params.TGA_Author = ZeroTerminated(E + 2, 41);
    const int Month = VLGetLE16(E + 367), Day = VLGetLE16(E + 369), Year = VLGetLE16(E + 371);
    const int Hour = VLGetLE16(E + 373), Minute = VLGetLE16(E + 375), Second = VLGetLE16(E + 377);
    // The month range is tested before DaysInMonth is called, which relies on it. A date that
    // fails leaves TGA_Date as the caller set it.
    if (Month > 0 && Day > 0 && Year > 0 && Year < 2500 && Month < 13 && Day < 32 && Hour < 24 && Minute < 60 &&
        Second < 60 && Day <= DaysInMonth(Year, Month))
        Params.TGA_Date = plat::EncodeDateTime(Year, Month, Day, Hour, Minute, Second, 0);
    Params.TGA_ImageName = ZeroTerminated(E + 379, 41);
    // The key colour is stored red first, while TRGB starts with blue, hence the descending
    // indices.
    Params.TGA_Background = TRGB{E[473], E[472], E[471]};
    // Both ratios are stored as numerator and denominator. A zero in either one keeps the default,
    // and 22 over 10 gives a gamma of 2.2.
    if (VLGetLE16(E + 474) != 0 && VLGetLE16(E + 476) != 0)
        Params.TGA_AspectRatio = double(VLGetLE16(E + 474)) / VLGetLE16(E + 476);
    if (VLGetLE16(E + 478) != 0 && VLGetLE16(E + 480) != 0)
        Params.TGA_Gamma = double(VLGetLE16(E + 478)) / VLGetLE16(E + 480);
}

// Each 5-bit channel is moved to the top of its byte, so 31 becomes 248; 0x7C00 is red 248 with
// green and blue 0. Bit 15 is ignored.
TRGB From16(uint16_t v) {
    return TRGB{static_cast<uint8_t>((v & 31) << 3), static_cast<uint8_t>(((v >> 5) & 31) << 3),
                static_cast<uint8_t>(((v >> 10) & 31) << 3)};
}

}  // namespace

bool TryTGA(plat::TStream& Stream) {
    const int64_t Pos = Stream.Position();
    uint8_t H[kHeaderSize];
    const int64_t Got = Stream.Read(H, kHeaderSize);
    // Restored before the length check, so a short stream is put back too.
    Stream.SetPosition(Pos);
    if (Got != kHeaderSize) return false;
    const uint8_t Depth = H[16];
    // Depth 4 is accepted here but turned down by TTargaHeader::Refusal, so a true answer does not
    // promise that the image can be decoded.
    const bool DepthOK =
        Depth == 1 || Depth == 4 || Depth == 8 || Depth == 15 || Depth == 16 || Depth == 24 || Depth == 32;
    return TypeOK(H[2]) && DepthOK && H[1] <= 1 && VLGetLE16(H + 12) != 0 && VLGetLE16(H + 14) != 0;
}

namespace {

// The fields of the 18-byte header.
struct TTargaHeader {
    uint8_t IDLength = 0, MapType = 0, Type = 0, Depth = 0, Descriptor = 0;
    int32_t Width = 0, Height = 0;
    int32_t FirstEntry = 0, MapLength = 0, EntryBits = 0;
    // Initialised from the member Type, so Type has to stay declared above it.
    bool RLE = false;

    explicit TTargaHeader(const uint8_t* H)
        : IDLength(H[0]),
          MapType(H[1]),
          Type(H[2]),
          Depth(H[16]),
          Descriptor(H[17]),
          Width(VLGetLE16(H + 12)),
          Height(VLGetLE16(H + 14)),
          FirstEntry(VLGetLE16(H + 3)),
          MapLength(VLGetLE16(H + 5)),
          EntryBits(H[7]),
          RLE(Type >= 9) {}

    // Why the layout is refused; empty for one this reader decodes. 4-bit pixels are no Targa
    // depth, and run-length coded 1-bit pixels have no defined layout.
    std::string Refusal() const {
        // The depths let through here keep a pixel value at 4 bytes or less, the size of
        // ReadValue's buffer. The entry sizes below do the same for ReadMap, and are looked at
        // only when a map is present.
        const bool DepthOK = Depth == 1 || Depth == 8 || Depth == 15 || Depth == 16 || Depth == 24 || Depth == 32;
        const bool MapOK = MapType == 0 || EntryBits == 15 || EntryBits == 16 || EntryBits == 24 || EntryBits == 32;
        if (!TypeOK(Type)) return "unknown image type " + std::to_string(Type);
        if (!DepthOK) return std::to_string(Depth) + "-bit pixels are not supported";
        if (MapType > 1 || !MapOK || (Depth == 1 && RLE))
            return "unsupported colour map or run-length coding of 1-bit pixels";
        return {};
    }
};

// The working palette: a colour cube, then the file's map or a grey ramp; the map's alpha when
// its entries have 32 bits.
struct TTargaPalette {
    std::array<TRGB, 256> Colours;
    std::array<uint8_t, 256> Alpha;
    bool AlphaUsed = false;

    // The cube gives every index a colour, even one the file's map does not cover. Index 77 is 2 *
    // 32 + 3 * 4 + 1, so j = 2, k = 3 and l = 1, which gives red 92, green 124 and blue 124.
    TTargaPalette() {
        Alpha.fill(255);
        for (int j = 0; j < 8; ++j)
            for (int k = 0; k < 8; ++k)
                for (int l = 0; l < 4; ++l)
                    Colours[j * 32 + k * 4 + l] =
                        TRGB{static_cast<uint8_t>(l * 64 + 60), static_cast<uint8_t>(k * 32 + 28),
                             static_cast<uint8_t>(j * 32 + 28)};
    }

    // Reads the file's colour map into Params.ColorMap and the working palette; false when the map
    // runs past the end of the file.
    bool ReadMap(TVLSource& In, const TTargaHeader& Hd, TIOParamsVals& Params) {
        // Rounded up, so 15-bit entries take 2 bytes like 16-bit ones.
        const int64_t EntryBytes = (Hd.EntryBits + 7) / 8;
        Params.ColorMap.assign(Hd.MapLength, TRGB{0, 0, 0});
        for (int32_t i = 0; i < Hd.MapLength; ++i) {
            uint8_t E[4] = {0, 0, 0, 255};
            if (!In.Read(E, uint64_t(EntryBytes))) return false;
            const TRGB C = EntryBytes == 2 ? From16(VLGetLE16(E)) : TRGB{E[0], E[1], E[2]};
            Params.ColorMap[i] = C;
            // Params.ColorMap counts from the first stored entry, the working palette from index
            // 0: with FirstEntry 16, stored entry 0 lands in Colours[16]. Entries past slot 255
            // are still read, because the pixel data start behind the last one.
            const int32_t Slot = Hd.FirstEntry + i;
            if (Slot < 256) {
                Colours[Slot] = C;
                if (Hd.EntryBits == 32) Alpha[Slot] = E[3];
            }
        }
        AlphaUsed = Hd.EntryBits == 32;
        Params.ColorMapCount = Hd.MapLength;
        Params.TGA_GrayLevel = false;
        return true;
    }
};

void HeaderToParams(const TTargaHeader& Hd, TIOParamsVals& Params) {
    Params.TGA_Compressed = Hd.RLE;
    Params.Width = Hd.Width;
    Params.Height = Hd.Height;
    // Set directly: a stream load leaves an attached view's resolution alone.
    Params.DpiX = gDefaultDPIX;
    Params.DpiY = gDefaultDPIY;
    // 15- and 16-bit pixels are described as three samples of 5 bits, although they decode to 8
    // bits a sample. The default case is 32 bits, the one depth left after Refusal.
    switch (Hd.Depth) {
        case 1:
            Params.BitsPerSample = 1;
            Params.SamplesPerPixel = 1;
            break;
        case 8:
            Params.BitsPerSample = 8;
            Params.SamplesPerPixel = 1;
            break;
        case 15:
        case 16:
            Params.BitsPerSample = 5;
            Params.SamplesPerPixel = 3;
            break;
        case 24:
            Params.BitsPerSample = 8;
            Params.SamplesPerPixel = 3;
            break;
        default:
            Params.BitsPerSample = 8;
            Params.SamplesPerPixel = 4;
            break;
    }
}

// Decodes the rows one after the other into Row (bitmap layout) and AlphaRow; run-length packets
// may cross row ends, so the packet state lives across rows.
class TTargaRows {
public:
    // Source, header and palette are held by reference and must outlive this object. At depth 1
    // the pixel size comes out as 0, which does no harm because Decode then reads whole rows.
    TTargaRows(TVLSource& In, const TTargaHeader& Hd, const TTargaPalette& Palette)
        : FIn(In), FHd(Hd), FPalette(Palette), FPixelBytes(Hd.Depth == 15 ? 2 : Hd.Depth / 8) {}

    std::vector<uint8_t> Row, AlphaRow;

    // Kept apart from the constructor so that the caller can allocate the buffers and the bitmap
    // under one handler. A 1-bit row of 10 pixels takes 17 / 8 = 2 bytes.
    void Allocate() {
        Row.assign(FHd.Depth == 1 ? size_t(FHd.Width + 7) / 8 : size_t(FHd.Width) * 3, 0);
        AlphaRow.assign(size_t(FHd.Width), 255);
    }

    // The next row; false when the data end inside it.
    bool Decode() {
        // The packed bits already have the layout of a vl1g row and bypass the palette; AlphaRow
        // stays at 255.
        if (FHd.Depth == 1) return FIn.Read(Row.data(), Row.size());
        auto* Out = reinterpret_cast<TRGB*>(Row.data());
        for (int32_t x = 0; x < FHd.Width; ++x) {
            TRGB C;
            uint8_t A;
            if (FHd.RLE) {
                // A new packet header is read only when the last packet is used up. With a width
                // of 3, a run of 5 fills one row and leaves 2 pixels for the next.
                if (FPacketLeft == 0) {
                    uint8_t h;
                    if (!FIn.U8(h)) return false;
                    FPacketRun = (h & 0x80) != 0;
                    // The low seven bits hold the count less one: 0x83 is a run of 4 equal pixels,
                    // 0x03 is 4 separate values.
                    FPacketLeft = (h & 0x7F) + 1;
                    if (FPacketRun && !ReadValue(FRunColour, FRunAlpha)) return false;
                }
                if (FPacketRun) {
                    C = FRunColour;
                    A = FRunAlpha;
                } else if (!ReadValue(C, A)) {
                    return false;
                }
                --FPacketLeft;
            } else if (!ReadValue(C, A)) {
                return false;
            }
            Out[x] = C;
            AlphaRow[x] = A;
        }
        return true;
    }

    // Mirrors the row (and its alpha) left to right.
    void Mirror() {
        const int32_t Width = FHd.Width;
        // Bits are moved one by one, as the padding at the row's end rules out reversing bytes.
        // With a width of 10, pixel 0 goes to position 9, which is mask 0x40 of byte 1.
        if (FHd.Depth == 1) {
            std::vector<uint8_t> Flipped(Row.size(), 0);
            for (int32_t x = 0; x < Width; ++x)
                if (Row[x >> 3] & (0x80 >> (x & 7)))
                    Flipped[(Width - 1 - x) >> 3] |= uint8_t(0x80 >> ((Width - 1 - x) & 7));
            Row.swap(Flipped);
        } else {
            auto* P = reinterpret_cast<TRGB*>(Row.data());
            // Reverses whole pixels, not bytes, so the channel order survives; the alpha has to
            // follow its pixels.
            std::reverse(P, P + Width);
            std::reverse(AlphaRow.begin(), AlphaRow.end());
        }
    }

private:
    // One pixel value: its colour and alpha.
    bool ReadValue(TRGB& C, uint8_t& A) {
        uint8_t V[4];
        if (!FIn.Read(V, uint64_t(FPixelBytes))) return false;
        A = 255;
        // The pixel size alone decides how a value is read; the image type plays no part. One-byte
        // values always go through the palette, which is a grey ramp when the file has no map.
        switch (FPixelBytes) {
            case 1:
                C = FPalette.Colours[V[0]];
                if (FPalette.AlphaUsed) A = FPalette.Alpha[V[0]];
                break;
            case 2: C = From16(VLGetLE16(V)); break;
            case 3: C = TRGB{V[0], V[1], V[2]}; break;
            default:
                C = TRGB{V[0], V[1], V[2]};
                A = V[3];
                break;
        }
        return true;
    }

    TVLSource& FIn;
    const TTargaHeader& FHd;
    const TTargaPalette& FPalette;
    const int32_t FPixelBytes;
    // Zero means that the next pixel starts with a packet header.
    int32_t FPacketLeft = 0;
    bool FPacketRun = false;
    TRGB FRunColour{};
    uint8_t FRunAlpha = 255;
};

}  // namespace

// Works in file order: header, identification, colour map, then pixels, each read continuing where
// the last one ended. Fields of Params are filled along the way, so a file that fails late still
// leaves the earlier ones set.
void ReadTGAStream(plat::TStream& Stream, TVLBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress,
                   bool Preview, std::unique_ptr<TVLMask>& Mask, bool NoMask) {
    TVLSource In(Stream, /*LittleEndian=*/true);
    // Defaults come first because ReadExtension overwrites only what it finds valid and may return
    // without setting anything.
    Params.TGA_Author.clear();
    Params.TGA_ImageName.clear();
    Params.TGA_Date = plat::Date();
    Params.TGA_Background = TRGB{0, 0, 0};
    Params.TGA_AspectRatio = 1.0;
    Params.TGA_Gamma = 2.2;
    ReadExtension(In, Params);

    uint8_t H[kHeaderSize];
    // The reads of the identification and map that follow depend on the source standing right
    // behind the header after this.
    if (!In.ReadAt(0, H, kHeaderSize)) {
        Progress.Abort("header cut short");
        return;
    }
    Params.TGA_XPos = VLGetLE16(H + 8);
    Params.TGA_YPos = VLGetLE16(H + 10);
    const TTargaHeader Hd(H);
    const int32_t Width = Hd.Width, Height = Hd.Height;
    if (const std::string Why = Hd.Refusal(); !Why.empty()) {
        Progress.Abort(Why);
        return;
    }

    std::string ID(Hd.IDLength, '\0');
    if (!In.Read(ID.data(), Hd.IDLength)) {
        Progress.Abort("image identification beyond the file");
        return;
    }
    Params.TGA_Descriptor = ID;

    TTargaPalette Palette;
    // The map is read for true-colour images as well, since their pixels start behind it.
    if (Hd.MapType == 1) {
        if (!Palette.ReadMap(In, Hd, Params)) {
            Progress.Abort("colour map beyond the file");
            return;
        }
    } else if (Hd.Depth == 8) {
        for (int i = 0; i < 256; ++i) Palette.Colours[i] = TRGB{uint8_t(i), uint8_t(i), uint8_t(i)};
        Params.TGA_GrayLevel = true;
    } else if (Hd.Depth == 1) {
        Palette.Colours[0] = TRGB{0, 0, 0};
        Palette.Colours[1] = TRGB{255, 255, 255};
    }
    HeaderToParams(Hd, Params);
    // The map has been read by now, so a preview also reports a map that is cut short.
    if (Preview) return;

    // A run packet of two bytes covers 128 pixels.
    if (!VLImageSizeAllowed(Width, Height, int64_t(In.Size()), 64)) {
        Progress.Abort(VLImageSizeRefusal(Width, Height, int64_t(In.Size()), 64));
        return;
    }
    // A 32-bit map counts only when the pixels are indices into it.
    const bool WithAlpha = !NoMask && (Hd.Depth == 32 || (Hd.MapType == 1 && Hd.EntryBits == 32 && Hd.Depth == 8));
    TTargaRows Rows(In, Hd, Palette);
    try {
        Bitmap.Allocate(Width, Height, Hd.Depth == 1 ? vl1g : vl24RGB);
        Rows.Allocate();
        if (WithAlpha) {
            if (!Mask) Mask = std::make_unique<TVLMask>();
            Mask->AllocateBits(Width, Height, 8);
            // Opaque from the start, so that rows never reached stay opaque.
            Mask->Fill(255);
            Mask->Full = false;
        }
    } catch (const std::bad_alloc&) {
        Progress.Abort(std::string("no memory for a picture of ") + std::to_string(Width) + " x " +
                       std::to_string(Height));
        return;
    }
    const bool TopFirst = (Hd.Descriptor & 0x20) != 0;
    const bool RightToLeft = (Hd.Descriptor & 0x10) != 0;

    Progress.StepsDone = 0;
    // Declared outside the loop because the blackening below starts from the row where decoding
    // stopped.
    int32_t i = 0;
    for (; i < Height; ++i) {
        if (!Rows.Decode()) {
            Progress.Abort(std::string("pixel data end in row ") + std::to_string(i));
            break;
        }
        if (RightToLeft) Rows.Mirror();
        const int32_t y = TopFirst ? i : Height - 1 - i;
        std::memcpy(Bitmap.GetScanLine(y), Rows.Row.data(), Rows.Row.size());
        if (WithAlpha) std::memcpy(Mask->GetScanLine(y), Rows.AlphaRow.data(), size_t(Width));
        ++Progress.StepsDone;
        if (Progress.ProgressEvent)
            Progress.ProgressEvent(Progress.Sender, int(int64_t(Progress.StepsDone) * 100 / Height));
        if (Progress.Aborted()) {
            // This row is complete and stored, so it is counted to keep it from being blackened. A
            // row that failed to decode is not counted and is cleared.
            ++i;
            break;
        }
    }
    // Rows never decoded read black (and opaque).
    for (int32_t k = i; k < Height; ++k) {
        const int32_t y = TopFirst ? k : Height - 1 - k;
        std::memset(Bitmap.GetScanLine(y), 0, size_t(Bitmap.GetRowLen()));
    }
    // An all-zero mask would hide the whole picture, so it is dropped. Without alpha in the file,
    // a mask the caller passed in is left as it was.
    if (WithAlpha && Mask) {
        Mask->SyncRect();
        if (Mask->IsEmpty()) Mask.reset();
    }
}

}  // namespace velbrin
