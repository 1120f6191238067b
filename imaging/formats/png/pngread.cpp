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

namespace {

// What the header says and what libpng hands out once the transformations are set.
struct TPngHeader {
    png_uint_32 Width = 0, Height = 0;
    int Depth = 0, ColorType = 0, Interlace = 0;
    bool Palette = false;  // palette indexes
    bool Grey = false;     // grey, with or without alpha
    bool Native = false;   // rows as the file has them: grey of 8 or 16 bits, palette indexes
    int Passes = 1;
    png_colorp Plte = nullptr;
    int PlteCount = 0;
    png_uint_32 PpmX = 0, PpmY = 0;
    int Channels = 0;
    size_t RowBytes = 0;
    png_color_16p FileBackground = nullptr;
};

// Reads the header and sets the transformations that give rows in the bitmap's layout. False
// when libpng refuses the header.
bool ReadHeader(png_structp Png, png_infop Info, TIOParamsVals& Params, TPngHeader& H) {
    if (!VLPngGuard(Png, [&] {
            png_read_info(Png, Info);
            png_get_IHDR(Png, Info, &H.Width, &H.Height, &H.Depth, &H.ColorType, &H.Interlace, nullptr, nullptr);
        }))
        return false;
    TakeTexts(Png, Info, Params);

    H.Palette = H.ColorType == PNG_COLOR_TYPE_PALETTE;
    H.Grey = H.ColorType == PNG_COLOR_TYPE_GRAY || H.ColorType == PNG_COLOR_TYPE_GRAY_ALPHA;
    H.Native = Params.IsNativePixelFormat && (H.Depth == 8 || H.Depth == 16) &&
               (H.ColorType == PNG_COLOR_TYPE_GRAY || H.Palette);
    return VLPngGuard(Png, [&] {
        if (H.Native) {
            if (H.Depth == 16) png_set_swap(Png);
        } else if (H.Depth > 1) {
            if (H.Palette || (H.ColorType == PNG_COLOR_TYPE_GRAY && H.Depth < 8)) png_set_expand(Png);
            if (H.Depth == 16) png_set_strip_16(Png);
            if (H.Depth < 8) png_set_packing(Png);
            if (H.Grey) png_set_gray_to_rgb(Png);
            png_set_bgr(Png);
        }
        H.Passes = png_set_interlace_handling(Png);
        png_read_update_info(Png, Info);
        H.PpmX = png_get_x_pixels_per_meter(Png, Info);
        H.PpmY = png_get_y_pixels_per_meter(Png, Info);
        if (H.Palette) png_get_PLTE(Png, Info, &H.Plte, &H.PlteCount);
        if (!png_get_bKGD(Png, Info, &H.FileBackground)) H.FileBackground = nullptr;
        H.Channels = png_get_channels(Png, Info);
        H.RowBytes = png_get_rowbytes(Png, Info);
    });
}

void HeaderToParams(const TPngHeader& H, TIOParamsVals& Params) {
    Params.Width = static_cast<int32_t>(H.Width);
    Params.Height = static_cast<int32_t>(H.Height);
    Params.BitsPerSample = H.Depth;
    switch (H.ColorType) {
        case PNG_COLOR_TYPE_RGB: Params.SamplesPerPixel = 3; break;
        case PNG_COLOR_TYPE_GRAY_ALPHA: Params.SamplesPerPixel = 2; break;
        case PNG_COLOR_TYPE_RGB_ALPHA: Params.SamplesPerPixel = 4; break;
        default: Params.SamplesPerPixel = 1; break;
    }
    Params.SetDpiX(DpiOf(H.PpmX, gDefaultDPIX));
    Params.SetDpiY(DpiOf(H.PpmY, gDefaultDPIY));
    Params.ColorMap.clear();
    Params.ColorMapCount = 0;
    if (H.Palette && H.Plte) {
        for (int i = 0; i < H.PlteCount; ++i)
            Params.ColorMap.push_back(TRGB{H.Plte[i].blue, H.Plte[i].green, H.Plte[i].red});
        Params.ColorMapCount = H.PlteCount;
    }
    Params.PNG_Interlaced = H.Interlace != PNG_INTERLACE_NONE;
    // The background chunk holds samples of the file's depth, or a palette index.
    if (H.FileBackground) {
        const png_color_16& B = *H.FileBackground;
        const int Depth = H.Depth;
        auto Scale = [&](png_uint_16 v) -> uint8_t {
            if (Depth == 16) return static_cast<uint8_t>(v >> 8);
            if (Depth < 8) return static_cast<uint8_t>(std::min<int>(v, (1 << Depth) - 1) * 255 / ((1 << Depth) - 1));
            return static_cast<uint8_t>(std::min<int>(v, 255));
        };
        if (H.Palette) {
            if (B.index < Params.ColorMapCount) Params.PNG_Background = Params.ColorMap[B.index];
        } else if (H.Grey) {
            const uint8_t g = Scale(B.gray);
            Params.PNG_Background = TRGB{g, g, g};
        } else {
            Params.PNG_Background = TRGB{Scale(B.blue), Scale(B.green), Scale(B.red)};
        }
    }
}

// Where libpng's rows go. Rows in the bitmap's layout are read into the bitmap; four-channel rows
// and one-bit palette rows into a buffer first: one row, or for interlaced one-bit palette rows
// the whole image (an eighth of a byte a pixel) while the passes build it up. Interlaced
// four-channel rows are rebuilt from the bitmap and its alpha channel before each pass adds to
// them.
class TPngRowTarget {
public:
    TPngRowTarget(TVLBitmap& Bitmap, const TPngHeader& H, const TIOParamsVals& Params)
        : FBitmap(Bitmap),
          FWidth(H.Width),
          FHeight(H.Height),
          FRowBytes(H.RowBytes),
          FInterlaced(H.Passes > 1),
          FFourChannels(H.Channels == 4),
          FBitPalette(H.Palette && H.Depth == 1),
          FWholeBuffer(FInterlaced && FBitPalette),
          FColour0(Params.ColorMapCount > 0 ? Params.ColorMap[0] : TRGB{0, 0, 0}),
          FColour1(Params.ColorMapCount > 1 ? Params.ColorMap[1] : TRGB{0, 0, 0}) {}

    bool Buffered() const { return FFourChannels || FBitPalette; }

    // Allocates the bitmap in Format and the buffer; false (refused) when there is no memory.
    bool Allocate(TVLPixelFormat Format, TProgressRec& Progress) {
        try {
            FBitmap.Allocate(static_cast<int32_t>(FWidth), static_cast<int32_t>(FHeight), Format);
            if (Buffered()) FBuffer.assign(FWholeBuffer ? FRowBytes * FHeight : FRowBytes, 0);
        } catch (const std::bad_alloc&) {
            Progress.Abort(std::string("no memory for a picture of ") + std::to_string(FWidth) + " x " +
                           std::to_string(FHeight));
            return false;
        }
        return true;
    }

    // Prepares the bitmap (and its alpha channel) for the passes.
    void Prepare() {
        if (FFourChannels) {
            FAlpha = FBitmap.GetAlphaChannel();
            FAlpha->Full = false;
            FBitmap.Full = false;
        }
        if (FInterlaced && !FBitPalette) FBitmap.Fill(0);
        if (FInterlaced && FAlpha) FAlpha->Fill(0);
    }

    // The row libpng fills for row y, holding what earlier passes left there.
    png_bytep RowFor(png_uint_32 y) {
        png_bytep Dest = Buffered() ? FBuffer.data() + (FWholeBuffer ? FRowBytes * y : 0)
                                    : FBitmap.GetScanLine(static_cast<int32_t>(y));
        if (FInterlaced && FFourChannels) LoadRow(static_cast<int32_t>(y), Dest);
        return Dest;
    }
    // Row y as libpng filled it, moved into the bitmap when it was read into the buffer.
    void RowDone(png_uint_32 y, const uint8_t* Row) {
        if (FFourChannels || (FBitPalette && !FWholeBuffer)) StoreRow(static_cast<int32_t>(y), Row);
    }
    // After the passes: the whole one-bit image into the bitmap.
    void Finish() {
        if (FWholeBuffer)
            for (png_uint_32 y = 0; y < FHeight; ++y) StoreRow(static_cast<int32_t>(y), FBuffer.data() + FRowBytes * y);
    }

private:
    void LoadRow(int32_t y, uint8_t* Row) {
        const uint8_t* In = FBitmap.GetScanLine(y);
        const uint8_t* A = FAlpha->GetScanLine(y);
        for (png_uint_32 x = 0; x < FWidth; ++x, Row += 4, In += 3) {
            Row[0] = In[0];
            Row[1] = In[1];
            Row[2] = In[2];
            Row[3] = A[x];
        }
    }
    void StoreRow(int32_t y, const uint8_t* Row) {
        if (FFourChannels) {
            uint8_t* Out = FBitmap.GetScanLine(y);
            uint8_t* A = FAlpha->GetScanLine(y);
            for (png_uint_32 x = 0; x < FWidth; ++x, Row += 4, Out += 3) {
                Out[0] = Row[0];
                Out[1] = Row[1];
                Out[2] = Row[2];
                A[x] = Row[3];
            }
        } else {
            auto* Out = reinterpret_cast<TRGB*>(FBitmap.GetScanLine(y));
            for (png_uint_32 x = 0; x < FWidth; ++x) Out[x] = (Row[x >> 3] & (0x80 >> (x & 7))) ? FColour1 : FColour0;
        }
    }

    TVLBitmap& FBitmap;
    TVLBitmap* FAlpha = nullptr;
    const png_uint_32 FWidth, FHeight;
    const size_t FRowBytes;
    const bool FInterlaced, FFourChannels, FBitPalette, FWholeBuffer;
    const TRGB FColour0, FColour1;
    std::vector<uint8_t> FBuffer;
};

// Reads every pass's rows; the row where libpng failed, or -1.
int32_t ReadPasses(png_structp Png, const TPngHeader& H, TPngRowTarget& Target, TProgressRec& Progress) {
    Progress.PercentPerStep = 100.0 / (double(H.Height) * H.Passes);
    Progress.StepsDone = 0;
    for (int Pass = 0; Pass < H.Passes && !Progress.Aborted(); ++Pass) {
        for (png_uint_32 y = 0; y < H.Height; ++y) {
            png_bytep Dest = Target.RowFor(y);
            if (!VLPngGuard(Png, [&] { png_read_row(Png, Dest, nullptr); })) return static_cast<int32_t>(y);
            Target.RowDone(y, Dest);
            Report(Progress);
            if (Progress.Aborted()) break;
        }
    }
    return -1;
}

}  // namespace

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

    TPngHeader H;
    if (!ReadHeader(Png, Info, Params, H)) {
        Progress.Abort(IO.Error.empty() ? std::string("unreadable PNG header") : IO.Error);
        return;
    }
    HeaderToParams(H, Params);
    if (Preview) return;

    // The compressed rows must hold every pixel at deflate's densest: a pixel of the file takes
    // Depth bits per sample (1032 x 8 divides by every PNG pixel size).
    const png_uint_32 Width = H.Width, Height = H.Height;
    const int64_t FileBitsPerPixel = int64_t(H.Depth) * Params.SamplesPerPixel;
    const int64_t Available = Stream.Size() - Stream.Position();
    if (FileBitsPerPixel < 1 ||
        !VLImageSizeAllowed(Width, Height, Available, kMaxDeflateRatio * 8 / FileBitsPerPixel)) {
        Progress.Abort(FileBitsPerPixel < 1
                           ? std::string("no pixel size")
                           : VLImageSizeRefusal(Width, Height, Available, kMaxDeflateRatio * 8 / FileBitsPerPixel));
        return;
    }
    TVLPixelFormat Format = vl24RGB;
    if (H.Depth == 1 && !H.Palette)
        Format = vl1g;
    else if (H.Native)
        Format = H.Palette ? vl8p : (H.Depth == 8 ? vl8g : vl16g);

    TPngRowTarget Target(Bitmap, H, Params);
    if (!Target.Allocate(Format, Progress)) return;
    if (!Target.Buffered() && H.RowBytes > static_cast<size_t>(Bitmap.GetRowLen())) {
        Progress.Abort("rows larger than the picture's");  // libpng's rows would not fit the bitmap's
        return;
    }
    if (Format == vl8p)
        for (int i = 0; i < 256; ++i)
            Bitmap.SetPalette(i, i < Params.ColorMapCount ? Params.ColorMap[i] : TRGB{0, 0, 0});
    Target.Prepare();

    const int32_t FailedRow = ReadPasses(Png, H, Target, Progress);
    Target.Finish();
    if (FailedRow >= 0) {
        Progress.Abort((IO.Error.empty() ? std::string("PNG data error") : IO.Error) + " in row " +
                       std::to_string(FailedRow));
        if (H.Passes <= 1)
            for (int32_t y = FailedRow; y < static_cast<int32_t>(Height); ++y)
                std::memset(Bitmap.GetScanLine(y), 0, static_cast<size_t>(Bitmap.GetRowLen()));
        return;
    }
    if (Progress.Aborted()) return;
    // The chunks after the pixel data, up to IEND: every row is read by now, so a file that ends
    // before IEND (a copy cut after its pixel data) shows its whole picture with a warning; damage
    // there refuses the file with libpng's reason.
    IO.AbortFlag = nullptr;
    if (VLPngGuard(Png, [&] { png_read_end(Png, Info); })) {
        TakeTexts(Png, Info, Params);
    } else if (IO.StreamEnded) {
        Progress.Warn("the file ends after its pixel data without its IEND chunk");
    } else {
        Progress.Abort((IO.Error.empty() ? std::string("PNG data error") : IO.Error) + " after the pixel data");
    }
}

}  // namespace velbrin
