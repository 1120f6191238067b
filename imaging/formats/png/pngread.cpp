// libpng is asked for rows that are already in the bitmap's layout (blue, green, red for vl24RGB);
// every call into libpng runs inside VLPngGuard, and the frames between a guard and libpng hold
// no C++ objects.
#include "imaging/formats/png/pngread.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "imaging/core/vlimagesize.h"
#include "imaging/core/vlview.h"
#include "imaging/formats/png/pngbridge.h"

namespace velbrin {

namespace {

// Owns the libpng structures of one read.
struct TReadStructs {
    png_structp Png = nullptr;
    png_infop Info = nullptr;
    ~TReadStructs() {
        if (Png) png_destroy_read_struct(&Png, Info ? &Info : nullptr, nullptr);
    }
};

// Replaces the text lists with the text chunks libpng has met so far, in file order.
void TakeTexts(png_structp Png, png_infop Info, TIOParamsVals& Params) {
    png_textp Texts = nullptr;
    int Count = 0;
    if (!VLPngGuard(Png, [&] { Count = png_get_text(Png, Info, &Texts, nullptr); })) return;
    Params.PNG_TextKeys.Clear();
    Params.PNG_TextValues.Clear();
    for (int i = 0; i < Count && Texts; ++i) {
        const png_text& T = Texts[i];
        const char* Key = T.key ? T.key : "";
        const char* Value = T.text ? T.text : "";
        Params.PNG_TextKeys.Add(VLLatin1ToUtf8(Key, std::strlen(Key)));
        if (T.compression >= PNG_ITXT_COMPRESSION_NONE)
            Params.PNG_TextValues.Add(std::string(Value));
        else
            Params.PNG_TextValues.Add(VLLatin1ToUtf8(Value, std::strlen(Value)));
    }
}

int32_t DpiOf(png_uint_32 PixelsPerMetre, int32_t Default) {
    if (PixelsPerMetre == 0) return Default;
    const double Dpi = std::nearbyint(double(PixelsPerMetre) / 100.0 * 2.54);
    if (Dpi < 1 || Dpi > 2147483647.0) return Default;
    return static_cast<int32_t>(Dpi);
}

void Report(TProgressRec& Progress) {
    ++Progress.StepsDone;
    if (Progress.ProgressEvent)
        Progress.ProgressEvent(Progress.Sender, static_cast<int>(Progress.StepsDone * Progress.PercentPerStep));
}

}  // namespace

bool IsPNGStream(plat::TStream& Stream) {
    uint8_t Head[8] = {};
    const int64_t Got = Stream.Read(Head, 8);
    if (Got > 0) Stream.Seek(-Got, plat::soCurrent);
    return Got >= 4 && Head[0] == 0x89 && Head[1] == 'P' && Head[2] == 'N' && Head[3] == 'G';
}

void ReadPNGStream(plat::TStream& Stream, TVLBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress,
                   bool Preview) {
    if (!VLPngChunksInsideStream(Stream)) {
        Progress.Abort("a chunk's length runs past the end of the file");
        return;
    }
    TVLPngIO IO;
    IO.Stream = &Stream;
    IO.AbortFlag = Progress.AbortFlag;
    TReadStructs S;
    S.Png = VLPngCreateRead(IO, S.Info);
    if (!S.Png) {
        Progress.Abort("the PNG reader could not be set up");
        return;
    }
    png_structp Png = S.Png;
    png_infop Info = S.Info;

    png_uint_32 Width = 0, Height = 0;
    int Depth = 0, ColorType = 0, Interlace = 0;
    if (!VLPngGuard(Png, [&] {
            png_read_info(Png, Info);
            png_get_IHDR(Png, Info, &Width, &Height, &Depth, &ColorType, &Interlace, nullptr, nullptr);
        })) {
        Progress.Abort(IO.Error.empty() ? std::string("unreadable PNG header") : IO.Error);
        return;
    }
    TakeTexts(Png, Info, Params);

    const bool Palette = ColorType == PNG_COLOR_TYPE_PALETTE;
    const bool Grey = ColorType == PNG_COLOR_TYPE_GRAY || ColorType == PNG_COLOR_TYPE_GRAY_ALPHA;
    const bool Native = Params.IsNativePixelFormat && (Depth == 8 || Depth == 16) &&
                        (ColorType == PNG_COLOR_TYPE_GRAY || Palette);
    int Passes = 1;
    png_colorp Plte = nullptr;
    int PlteCount = 0;
    png_uint_32 PpmX = 0, PpmY = 0;
    int Channels = 0;
    size_t RowBytes = 0;
    png_color_16p FileBackground = nullptr;
    if (!VLPngGuard(Png, [&] {
            if (Native) {
                if (Depth == 16) png_set_swap(Png);
            } else if (Depth > 1) {
                if (Palette || (ColorType == PNG_COLOR_TYPE_GRAY && Depth < 8)) png_set_expand(Png);
                if (Depth == 16) png_set_strip_16(Png);
                if (Depth < 8) png_set_packing(Png);
                if (Grey) png_set_gray_to_rgb(Png);
                png_set_bgr(Png);
            }
            Passes = png_set_interlace_handling(Png);
            png_read_update_info(Png, Info);
            PpmX = png_get_x_pixels_per_meter(Png, Info);
            PpmY = png_get_y_pixels_per_meter(Png, Info);
            if (Palette) png_get_PLTE(Png, Info, &Plte, &PlteCount);
            if (!png_get_bKGD(Png, Info, &FileBackground)) FileBackground = nullptr;
            Channels = png_get_channels(Png, Info);
            RowBytes = png_get_rowbytes(Png, Info);
        })) {
        Progress.Abort(IO.Error.empty() ? std::string("unreadable PNG header") : IO.Error);
        return;
    }

    Params.Width = static_cast<int32_t>(Width);
    Params.Height = static_cast<int32_t>(Height);
    Params.BitsPerSample = Depth;
    switch (ColorType) {
        case PNG_COLOR_TYPE_RGB: Params.SamplesPerPixel = 3; break;
        case PNG_COLOR_TYPE_GRAY_ALPHA: Params.SamplesPerPixel = 2; break;
        case PNG_COLOR_TYPE_RGB_ALPHA: Params.SamplesPerPixel = 4; break;
        default: Params.SamplesPerPixel = 1; break;
    }
    Params.SetDpiX(DpiOf(PpmX, gDefaultDPIX));
    Params.SetDpiY(DpiOf(PpmY, gDefaultDPIY));
    Params.ColorMap.clear();
    Params.ColorMapCount = 0;
    if (Palette && Plte) {
        for (int i = 0; i < PlteCount; ++i) Params.ColorMap.push_back(TRGB{Plte[i].blue, Plte[i].green, Plte[i].red});
        Params.ColorMapCount = PlteCount;
    }
    Params.PNG_Interlaced = Interlace != PNG_INTERLACE_NONE;
    // The background chunk holds samples of the file's depth, or a palette index.
    if (FileBackground) {
        const png_color_16& B = *FileBackground;
        auto Scale = [&](png_uint_16 v) -> uint8_t {
            if (Depth == 16) return static_cast<uint8_t>(v >> 8);
            if (Depth < 8) return static_cast<uint8_t>(std::min<int>(v, (1 << Depth) - 1) * 255 / ((1 << Depth) - 1));
            return static_cast<uint8_t>(std::min<int>(v, 255));
        };
        if (Palette) {
            if (B.index < Params.ColorMapCount) Params.PNG_Background = Params.ColorMap[B.index];
        } else if (Grey) {
            const uint8_t g = Scale(B.gray);
            Params.PNG_Background = TRGB{g, g, g};
        } else {
            Params.PNG_Background = TRGB{Scale(B.blue), Scale(B.green), Scale(B.red)};
        }
    }
    if (Preview) return;

    // The compressed rows must hold every pixel at deflate's densest: a pixel of the file takes
    // Depth bits per sample (1032 x 8 divides by every PNG pixel size).
    const int64_t FileBitsPerPixel = int64_t(Depth) * Params.SamplesPerPixel;
    const int64_t Available = Stream.Size() - Stream.Position();
    if (FileBitsPerPixel < 1 ||
        !VLImageSizeAllowed(Width, Height, Available, kMaxDeflateRatio * 8 / FileBitsPerPixel)) {
        Progress.Abort(FileBitsPerPixel < 1
                           ? std::string("no pixel size")
                           : VLImageSizeRefusal(Width, Height, Available, kMaxDeflateRatio * 8 / FileBitsPerPixel));
        return;
    }
    const bool Interlaced = Passes > 1;
    const bool FourChannels = Channels == 4;
    const bool BitPalette = Palette && Depth == 1;
    TVLPixelFormat Format = vl24RGB;
    if (Depth == 1 && !Palette)
        Format = vl1g;
    else if (Native)
        Format = Palette ? vl8p : (Depth == 8 ? vl8g : vl16g);

    // One row; for interlaced one-bit palette rows the whole image (an eighth of a byte a pixel)
    // while the passes build it up. Interlaced four-channel rows are rebuilt from the bitmap and
    // its alpha channel before each pass adds to them.
    const bool WholeBuffer = Interlaced && BitPalette;
    std::vector<uint8_t> Buffer;
    try {
        Bitmap.Allocate(static_cast<int32_t>(Width), static_cast<int32_t>(Height), Format);
        if (FourChannels || BitPalette) Buffer.assign(WholeBuffer ? RowBytes * Height : RowBytes, 0);
    } catch (const std::bad_alloc&) {
        Progress.Abort(std::string("no memory for a picture of ") + std::to_string(Width) + " x " +
                       std::to_string(Height));
        return;
    }
    if (!FourChannels && !BitPalette && RowBytes > static_cast<size_t>(Bitmap.GetRowLen())) {
        Progress.Abort("rows larger than the picture's");  // libpng's rows would not fit the bitmap's
        return;
    }
    if (Format == vl8p)
        for (int i = 0; i < 256; ++i)
            Bitmap.SetPalette(i, i < Params.ColorMapCount ? Params.ColorMap[i] : TRGB{0, 0, 0});
    TVLBitmap* Alpha = nullptr;
    if (FourChannels) {
        Alpha = Bitmap.GetAlphaChannel();
        Alpha->Full = false;
        Bitmap.Full = false;
    }
    if (Interlaced && !BitPalette) Bitmap.Fill(0);
    if (Interlaced && Alpha) Alpha->Fill(0);

    // Moves a finished row of the buffer into the bitmap (and the alpha channel).
    const TRGB Colour0 = Params.ColorMapCount > 0 ? Params.ColorMap[0] : TRGB{0, 0, 0};
    const TRGB Colour1 = Params.ColorMapCount > 1 ? Params.ColorMap[1] : TRGB{0, 0, 0};
    auto LoadRow = [&](int32_t y, uint8_t* Row) {
        const uint8_t* In = Bitmap.GetScanLine(y);
        const uint8_t* A = Alpha->GetScanLine(y);
        for (png_uint_32 x = 0; x < Width; ++x, Row += 4, In += 3) {
            Row[0] = In[0];
            Row[1] = In[1];
            Row[2] = In[2];
            Row[3] = A[x];
        }
    };
    auto StoreRow = [&](int32_t y, const uint8_t* Row) {
        if (FourChannels) {
            uint8_t* Out = Bitmap.GetScanLine(y);
            uint8_t* A = Alpha->GetScanLine(y);
            for (png_uint_32 x = 0; x < Width; ++x, Row += 4, Out += 3) {
                Out[0] = Row[0];
                Out[1] = Row[1];
                Out[2] = Row[2];
                A[x] = Row[3];
            }
        } else {
            auto* Out = reinterpret_cast<TRGB*>(Bitmap.GetScanLine(y));
            for (png_uint_32 x = 0; x < Width; ++x) Out[x] = (Row[x >> 3] & (0x80 >> (x & 7))) ? Colour1 : Colour0;
        }
    };

    Progress.PercentPerStep = 100.0 / (double(Height) * Passes);
    Progress.StepsDone = 0;
    bool Failed = false;
    int32_t FailedRow = 0;
    for (int Pass = 0; Pass < Passes && !Failed && !Progress.Aborted(); ++Pass) {
        for (png_uint_32 y = 0; y < Height; ++y) {
            png_bytep Dest;
            if (FourChannels || BitPalette)
                Dest = Buffer.data() + (WholeBuffer ? RowBytes * y : 0);
            else
                Dest = Bitmap.GetScanLine(static_cast<int32_t>(y));
            if (Interlaced && FourChannels) LoadRow(static_cast<int32_t>(y), Dest);
            if (!VLPngGuard(Png, [&] { png_read_row(Png, Dest, nullptr); })) {
                Failed = true;
                FailedRow = static_cast<int32_t>(y);
                break;
            }
            if (FourChannels || (BitPalette && !WholeBuffer)) StoreRow(static_cast<int32_t>(y), Dest);
            Report(Progress);
            if (Progress.Aborted()) break;
        }
    }
    if (WholeBuffer)
        for (png_uint_32 y = 0; y < Height; ++y) StoreRow(static_cast<int32_t>(y), Buffer.data() + RowBytes * y);
    if (Failed) {
        Progress.Abort((IO.Error.empty() ? std::string("PNG data error") : IO.Error) + " in row " +
                       std::to_string(FailedRow));
        if (!Interlaced)
            for (int32_t y = FailedRow; y < static_cast<int32_t>(Height); ++y)
                std::memset(Bitmap.GetScanLine(y), 0, static_cast<size_t>(Bitmap.GetRowLen()));
        return;
    }
    if (Progress.Aborted()) return;
    if (VLPngGuard(Png, [&] { png_read_end(Png, Info); })) TakeTexts(Png, Info, Params);
}

}  // namespace velbrin
