// PCX reading: the whole coded image is read into memory and decoded line by line; a run may
// continue across the end of a line or a row, so the run state lives across lines.
#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <vector>

#include "imaging/core/vlbytes.h"
#include "imaging/core/vlimagesize.h"
#include "imaging/core/vlview.h"
#include "imaging/formats/pcx/pcx.h"

namespace velbrin {

namespace {

constexpr int64_t kHeaderSize = 128;
constexpr int64_t kPaletteSize = 768;

// How a row's bytes map to pixels: Packed holds several pixels in each byte of one plane, Planar
// takes one bit of a pixel from each plane.
enum class TLayout { Bits1, Packed, Indexed8, RGB, Planar, Unsupported };

TLayout LayoutOf(int32_t Planes, int32_t Bits) {
    if (Planes == 1 && Bits == 1) return TLayout::Bits1;
    if (Planes == 1 && (Bits == 2 || Bits == 4)) return TLayout::Packed;
    if (Planes == 1 && Bits == 8) return TLayout::Indexed8;
    if (Planes == 3 && Bits == 8) return TLayout::RGB;
    if (Planes >= 2 && Planes <= 4 && Bits == 1) return TLayout::Planar;
    return TLayout::Unsupported;
}

// Expands the coded data into lines, carrying a run's remainder into the next line.
class TDecoder {
public:
    // Data is not copied, so the buffer must outlive the decoder.
    TDecoder(const uint8_t* Data, size_t Size, bool RLE) : FData(Data), FSize(Size), FRLE(RLE) {}
    // Fills Count bytes; false (the rest zeroed) when the data end first.
    bool Line(uint8_t* Out, size_t Count) {
        size_t n = 0;
        while (n < Count) {
            // A pending run is used up before more data are read, so a run of 6 bytes fills a line
            // of 4 and leaves 2 for the next call. It also lets a run that ends the data be
            // delivered in full before the end is reported.
            if (FRunLeft > 0) {
                const size_t k = std::min<size_t>(FRunLeft, Count - n);
                std::memset(Out + n, FRunByte, k);
                n += k;
                FRunLeft -= static_cast<int32_t>(k);
                continue;
            }
            if (FPos >= FSize) {
                std::memset(Out + n, 0, Count - n);
                return false;
            }
            const uint8_t b = FData[FPos++];
            // The low six bits are the run's length: 0xC5 0x07 gives five bytes of 7. A single
            // byte of 0xC0 or above has to be coded as a run of one, such as 0xC1 0xC8. A length
            // of zero yields nothing and the loop goes on.
            if (FRLE && b >= 0xC0) {
                if (FPos >= FSize) {
                    std::memset(Out + n, 0, Count - n);
                    return false;
                }
                FRunByte = FData[FPos++];
                FRunLeft = b & 0x3F;
            } else {
                Out[n++] = b;
            }
        }
        return true;
    }

private:
    const uint8_t* FData;
    size_t FSize;
    bool FRLE;
    size_t FPos = 0;
    int32_t FRunLeft = 0;
    uint8_t FRunByte = 0;
};

}  // namespace

void ReadPcxStream(plat::TStream& Stream, TVLBitmap& Bitmap, TIOParamsVals& Params, int64_t Size,
                   TProgressRec& Progress, bool Preview) {
    // The image may start in the middle of a stream, as a container's page does, so later
    // positions are counted from Start.
    const int64_t Start = Stream.Position();
    Size = std::min(Size, Stream.Size() - Start);
    uint8_t H[kHeaderSize];
    if (Size < kHeaderSize || Stream.Read(H, kHeaderSize) != kHeaderSize) {
        Progress.Abort("header cut short");
        return;
    }
    const int32_t Bits = H[3], Planes = H[65], BytesPerLine = VLGetLE16(H + 66);
    // The header's bounds are inclusive: 0 to 639 gives 640. A maximum below the minimum gives
    // zero or less, which is refused below.
    const int32_t Width = int32_t(VLGetLE16(H + 8)) - VLGetLE16(H + 4) + 1;
    const int32_t Height = int32_t(VLGetLE16(H + 10)) - VLGetLE16(H + 6) + 1;
    const TLayout Layout = LayoutOf(Planes, Bits);
    // These checks come before the first change to Params. An indexed image needs at least 128 +
    // 768 = 896 bytes for its header and palette.
    if (H[0] != 10 || Bits > 8 || H[2] > 1 || Layout == TLayout::Unsupported || Width < 1 || Height < 1 ||
        BytesPerLine < 1 || (Layout == TLayout::Indexed8 && Size < kHeaderSize + kPaletteSize)) {
        Progress.Abort(H[0] != 10                                               ? std::string("no PCX signature")
                       : Layout == TLayout::Unsupported || Bits > 8 || H[2] > 1 ? std::string("unsupported PCX layout")
                       : Width < 1 || Height < 1 ? "declared size " + std::to_string(Width) + " x " +
                                                       std::to_string(Height) + " is not a picture size"
                       : BytesPerLine < 1 ? std::string("no bytes per line")
                                          : std::string("no room for the palette"));
        return;
    }
    const bool RLE = H[2] == 1;

    int32_t DpiX = VLGetLE16(H + 12), DpiY = VLGetLE16(H + 14);
    // If either value is zero both are replaced, so the pair comes from one source.
    if (DpiX == 0 || DpiY == 0) {
        DpiX = gDefaultDPIX;
        DpiY = gDefaultDPIY;
    }
    std::array<TRGB, 256> Palette{};
    // The 256-colour palette is the last 768 bytes of Size, so a wrong Size would yield wrong
    // colours. File triples go into TRGB in reverse order.
    if (Layout == TLayout::Indexed8) {
        uint8_t P[kPaletteSize];
        Stream.SetPosition(Start + Size - kPaletteSize);
        if (Stream.Read(P, kPaletteSize) != kPaletteSize) {
            Progress.Abort("palette beyond the file");
            return;
        }
        for (int i = 0; i < 256; ++i) Palette[i] = TRGB{P[i * 3 + 2], P[i * 3 + 1], P[static_cast<ptrdiff_t>(i) * 3]};
        // The pixel data are read from the current position, so it must go back to just after the
        // header.
        Stream.SetPosition(Start + kHeaderSize);
    } else {
        // The other layouts use at most 16 colours, kept in the header from byte 16; the rest of
        // Palette stays zero.
        for (int i = 0; i < 16; ++i) Palette[i] = TRGB{H[16 + i * 3 + 2], H[16 + i * 3 + 1], H[16 + i * 3]};
    }

    // From here on Params is changed, and stays so even if the pixel data are refused later.
    Params.SetDpiX(DpiX);
    Params.SetDpiY(DpiY);
    Params.BitsPerSample = Bits;
    Params.SamplesPerPixel = Planes;
    Params.Width = Width;
    Params.Height = Height;
    Params.PCX_Version = H[1];
    int32_t MapCount = 0;
    switch (Layout) {
        case TLayout::Indexed8: MapCount = 256; break;
        case TLayout::Bits1:
        case TLayout::Packed: MapCount = 1 << Bits; break;
        // Planes act as the bits of one sample: three planes are reported as 3 bits, 1 sample and
        // 8 colours.
        case TLayout::Planar:
            MapCount = 1 << Planes;
            Params.BitsPerSample = Planes;
            Params.SamplesPerPixel = 1;
            break;
        default: break;
    }
    Params.ColorMap.assign(Palette.begin(), Palette.begin() + MapCount);
    Params.ColorMapCount = MapCount;
    if (Preview) return;

    // A run of 63 bytes in two coded bytes holds at most 63 x 8 pixels of one bit.
    const int64_t DataSize = Size - kHeaderSize;
    // 504 pixels from two coded bytes make 252 per byte; with one added, the limit passed is 253.
    if (!VLImageSizeAllowed(Width, Height, DataSize, 63 * 8 / 2 + 1)) {
        Progress.Abort(VLImageSizeRefusal(Width, Height, DataSize, 63 * 8 / 2 + 1));
        return;
    }
    std::vector<uint8_t> Data, Line;
    try {
        // For an indexed image this takes in the trailing palette as well; the decoder stops
        // asking once the rows are filled.
        Data.resize(static_cast<size_t>(DataSize));
        if (Stream.Read(Data.data(), DataSize) != DataSize) {
            Progress.Abort("pixel data beyond the file");
            return;
        }
        // Only one-bit images keep their depth; the other layouts are expanded to 24-bit colour
        // through the palette or the colour planes.
        Bitmap.Allocate(Width, Height, Layout == TLayout::Bits1 ? vl1g : vl24RGB);
        Line.assign(size_t(BytesPerLine) * Planes * 2 + 32, 0);
    } catch (const std::bad_alloc&) {
        Progress.Abort(std::string("no memory for a picture of ") + std::to_string(Width) + " x " +
                       std::to_string(Height));
        return;
    }

    // One decoder serves the whole image, because a run may cross from one plane or row into the
    // next.
    TDecoder Decoder(Data.data(), Data.size(), RLE);
    const int32_t Bpl = BytesPerLine;
    bool Ended = false;
    int32_t y = 0;
    // The row in which the data end is still converted, with its missing bytes as zero, before the
    // loop stops.
    for (; y < Height && !Ended; ++y) {
        if (Progress.ProgressEvent) Progress.ProgressEvent(Progress.Sender, int(y * (100.0 / Height)));
        // Checked after the event, so a handler that sets the abort flag stops the work before
        // this row is decoded.
        if (Progress.Aborted()) break;
        // Every plane is filled even after the data end, so no bytes of the previous row remain in
        // Line.
        for (int32_t p = 0; p < Planes; ++p)
            if (!Decoder.Line(Line.data() + size_t(p) * Bpl, size_t(Bpl))) Ended = true;
        uint8_t* Row = Bitmap.GetScanLine(y);
        auto* Rgb = reinterpret_cast<TRGB*>(Row);
        switch (Layout) {
            case TLayout::Bits1: {
                // A width of 10 needs 2 bytes. If the file's lines are shorter than that, the rest
                // of the row keeps the zeros set first.
                const size_t n = std::min<size_t>(size_t(Width + 7) / 8, size_t(Bpl));
                std::memset(Row, 0, size_t(Bitmap.GetRowLen()));
                std::memcpy(Row, Line.data(), n);
                break;
            }
            case TLayout::Packed: {
                const int32_t PerByte = 8 / Bits, Mask = (1 << Bits) - 1;
                for (int32_t x = 0; x < Width; ++x) {
                    if (x / PerByte >= Bpl) {
                        Rgb[x] = TRGB{0, 0, 0};
                        continue;
                    }
                    // The leftmost pixel sits in the highest bits. With 2 bits, pixel 5 is in byte
                    // 1 at shift 8 - 2 x 2 = 4.
                    const int32_t Shift = 8 - Bits * (x % PerByte + 1);
                    Rgb[x] = Palette[(Line[x / PerByte] >> Shift) & Mask];
                }
                break;
            }
            case TLayout::Indexed8:
                for (int32_t x = 0; x < Width; ++x) Rgb[x] = x < Bpl ? Palette[Line[x]] : TRGB{0, 0, 0};
                break;
            case TLayout::RGB:
                // A line holds the red, green and blue planes one after another, Bpl bytes each;
                // pixels past Bpl turn black.
                for (int32_t x = 0; x < Width; ++x)
                    Rgb[x] = x < Bpl ? TRGB{Line[2 * Bpl + x], Line[Bpl + x], Line[x]} : TRGB{0, 0, 0};
                break;
            case TLayout::Planar:
                // Plane p supplies bit p of the index. Pixel 10 is mask 0x20 of byte 1; set in
                // planes 0 and 2, it gives colour 5. Pixels past the line's bytes take colour 0 of
                // the palette, which need not be black.
                for (int32_t x = 0; x < Width; ++x) {
                    int32_t Index = 0;
                    if (x / 8 < Bpl)
                        for (int32_t p = 0; p < Planes; ++p)
                            if (Line[size_t(p) * Bpl + x / 8] & (0x80 >> (x & 7))) Index |= 1 << p;
                    Rgb[x] = Palette[Index];
                }
                break;
            default: break;
        }
    }
    // Rows the data did not reach read black.
    for (int32_t k = y; k < Height; ++k) std::memset(Bitmap.GetScanLine(k), 0, size_t(Bitmap.GetRowLen()));
    // The loop has already stepped past the row that ran short, so y counts rows from 1 here: data
    // ending in the first row report row 1.
    if (Ended) Progress.Abort(std::string("pixel data end in row ") + std::to_string(y));
}

void ReadPcx(const std::string& FileName, TVLBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress) {
    plat::TFileStream File(FileName, plat::fmOpenRead | plat::fmShareDenyWrite);
    // The file's size is passed as the image's size, so an indexed image's palette is sought at
    // the very end of the file.
    ReadPcxStream(File, Bitmap, Params, File.Size(), Progress, false);
}

}  // namespace velbrin
