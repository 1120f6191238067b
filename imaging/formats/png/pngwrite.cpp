// Every call into libpng runs inside VLPngGuard; the strings, buffers and working bitmaps live in
// WritePNGStream's frame, outside the guarded steps.
#include "imaging/formats/png/pngwrite.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/vlbitdepth.h"
#include "imaging/core/vlcolorhelpers.h"
#include "imaging/core/vldither.h"
#include "imaging/core/vlquantizer.h"
#include "imaging/formats/png/pngbridge.h"
#include "platform/gdi/bitmap.h"

namespace velbrin {

namespace {

// Owns the libpng structures of one write.
struct TWriteStructs {
    png_structp Png = nullptr;
    png_infop Info = nullptr;
    ~TWriteStructs() {
        if (Png) png_destroy_write_struct(&Png, Info ? &Info : nullptr);
    }
};

// What is written, after the working bitmap was chosen.
enum class TOutput { Grey1, Grey8, Grey16, Palette, RGB8, RGBA8, RGB16, RGBA16 };

[[noreturn]] void Fail(TProgressRec& Progress, const std::string& Why) {
    Progress.Abort(Why);
    throw plat::EInvalidGraphic("Error on creating PNG");
}

uint32_t PixelsPerMetre(int32_t Dpi) {
    const double V = std::nearbyint(double(Dpi) * 100.0 / 2.54);
    return V <= 0 ? 0 : (V >= 2147483647.0 ? 2147483647u : static_cast<uint32_t>(V));
}

// A keyword libpng accepts: 1 to 79 Latin-1 characters, at least one of them visible.
bool KeywordOK(const std::string& Key) {
    if (Key.empty() || Key.size() > 79) return false;
    for (char c : Key)
        if (static_cast<uint8_t>(c) > 32 && static_cast<uint8_t>(c) != 127) return true;
    return false;
}

}  // namespace

void WritePNGStream(plat::TStream& Stream, TVLBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress,
                    TVLMask* Mask) {
    const int32_t Width = Bitmap.GetWidth();
    const int32_t Height = Bitmap.GetHeight();
    if (Bitmap.IsEmpty() || Bitmap.PixelFormat() == vlnull) {
        Progress.Abort("no picture to save");
        return;
    }
    if (Params.SamplesPerPixel == 1 && Params.BitsPerSample != 1 && Params.BitsPerSample != 8 &&
        Params.BitsPerSample != 16)
        Params.BitsPerSample = 8;
    const bool WithMask = Mask && !Mask->Full && Mask->BitsPerPixel() == 8 && Mask->Width() == Width &&
                          Mask->Height() == Height;

    // The working bitmap: the caller's, or a converted copy.
    std::unique_ptr<TVLBitmap> Own;
    TVLBitmap* W = &Bitmap;
    auto CopyAs = [&](TVLPixelFormat Format) {
        auto Copy = std::make_unique<TVLBitmap>();
        Copy->Assign(W);
        Copy->ConvertToPixelFormat(Format);
        Own = std::move(Copy);
        W = Own.get();
    };
    std::array<TRGB, 256> Pal{};
    int32_t PalCount = 0;
    std::unique_ptr<TVLQuantizer> Quantizer;
    TOutput Out;
    if (Params.BitsPerSample == 1) {
        if (W->PixelFormat() != vl1g) {
            TRGB C0{}, C1{};
            if (auto Two = _ConvertTo1bitEx(*W, C0, C1)) {
                Own = std::move(Two);
                W = Own.get();
            } else {
                CopyAs(vl1g);
            }
        }
        Out = TOutput::Grey1;
    } else {
        if (W->PixelFormat() == vl1g) CopyAs(vl24RGB);
        if (Params.SamplesPerPixel != 1) {
            if (W->PixelFormat() == vl48RGB) {
                Out = WithMask ? TOutput::RGBA16 : TOutput::RGB16;
            } else {
                if (W->PixelFormat() != vl24RGB) CopyAs(vl24RGB);
                Out = WithMask ? TOutput::RGBA8 : TOutput::RGB8;
            }
        } else if (WithMask) {
            // Entry 0 is the background and transparent; opaque pixels take the quantiser's
            // colours one entry up.
            if (W->PixelFormat() != vl24RGB) CopyAs(vl24RGB);
            const int32_t NCol = std::min<int32_t>(1 << std::min(Params.BitsPerSample, 16), 255);
            Quantizer = std::make_unique<TVLQuantizer>(*W, std::span<TRGB>(Pal.data() + 1, 255), NCol);
            Pal[0] = Params.PNG_Background;
            PalCount = NCol + 1;
            Out = TOutput::Palette;
        } else {
            const TVLPixelFormat F = W->PixelFormat();
            if (F != vl8g && F != vl16g && F != vl8p && F != vl24RGB) CopyAs(vl24RGB);
            const bool Grey = W->PixelFormat() == vl8g || W->PixelFormat() == vl16g || W->IsGrayScale();
            if (Grey) {
                Out = Params.BitsPerSample == 16 ? TOutput::Grey16 : TOutput::Grey8;
            } else {
                // A palette cannot have 16-bit entries: colour images are written at 8 bits.
                Params.BitsPerSample = 8;
                Out = TOutput::Palette;
                if (W->PixelFormat() == vl8p) {
                    PalCount = std::min(W->GetPaletteLen(), 256);
                    for (int32_t i = 0; i < PalCount; ++i) Pal[i] = W->GetPalette(i);
                } else {
                    Quantizer = std::make_unique<TVLQuantizer>(*W, std::span<TRGB>(Pal), 256);
                    PalCount = 256;
                }
            }
        }
    }
    if (Out == TOutput::Palette && PalCount < 1) PalCount = 1;

    int Depth = 8, ColorType = PNG_COLOR_TYPE_RGB;
    switch (Out) {
        case TOutput::Grey1: Depth = 1; ColorType = PNG_COLOR_TYPE_GRAY; break;
        case TOutput::Grey8: ColorType = PNG_COLOR_TYPE_GRAY; break;
        case TOutput::Grey16: Depth = 16; ColorType = PNG_COLOR_TYPE_GRAY; break;
        case TOutput::Palette: ColorType = PNG_COLOR_TYPE_PALETTE; break;
        case TOutput::RGB8: break;
        case TOutput::RGBA8: ColorType = PNG_COLOR_TYPE_RGB_ALPHA; break;
        case TOutput::RGB16: Depth = 16; break;
        case TOutput::RGBA16: Depth = 16; ColorType = PNG_COLOR_TYPE_RGB_ALPHA; break;
    }

    // The background chunk in the output's own terms.
    png_color_16 Background{};
    const TRGB Bg = Params.PNG_Background;
    const int32_t BgGrey = _RGBToGray(Bg);
    if (Out == TOutput::Palette) {
        Background.index = static_cast<png_byte>(
            WithMask ? 0 : std::clamp(_GetSimilColor(std::span<const TRGB>(Pal.data(), PalCount), PalCount, Bg), 0, 255));
    } else if (ColorType == PNG_COLOR_TYPE_GRAY) {
        Background.gray = static_cast<png_uint_16>(Depth == 1 ? (BgGrey >= 128 ? 1 : 0) : (Depth == 16 ? BgGrey * 257 : BgGrey));
    } else {
        const int Scale = Depth == 16 ? 257 : 1;
        Background.red = static_cast<png_uint_16>(Bg.r * Scale);
        Background.green = static_cast<png_uint_16>(Bg.g * Scale);
        Background.blue = static_cast<png_uint_16>(Bg.b * Scale);
    }
    std::array<png_color, 256> Plte{};
    for (int32_t i = 0; i < PalCount; ++i) Plte[i] = png_color{Pal[i].r, Pal[i].g, Pal[i].b};

    // Text chunks: tEXt where Latin-1 holds the text, iTXt (UTF-8) otherwise.
    const int32_t Pairs = std::min(Params.PNG_TextKeys.Count(), Params.PNG_TextValues.Count());
    std::vector<std::string> Keys, Values;
    std::vector<bool> Utf8;
    for (int32_t i = 0; i < Pairs; ++i) {
        std::string Key, Value;
        if (!VLUtf8ToLatin1(Params.PNG_TextKeys[i], Key) || !KeywordOK(Key)) continue;
        const bool Latin1 = VLUtf8ToLatin1(Params.PNG_TextValues[i], Value);
        Keys.push_back(Key);
        Values.push_back(Latin1 ? Value : Params.PNG_TextValues[i]);
        Utf8.push_back(!Latin1);
    }
    std::vector<png_text> Texts(Keys.size());
    static char EmptyText[1] = {0};
    for (size_t i = 0; i < Keys.size(); ++i) {
        png_text& T = Texts[i];
        T.key = Keys[i].data();
        T.text = Values[i].empty() ? EmptyText : Values[i].data();
        if (Utf8[i]) {
            T.compression = PNG_ITXT_COMPRESSION_NONE;
            T.lang = EmptyText;
            T.lang_key = EmptyText;
        } else {
            T.compression = PNG_TEXT_COMPRESSION_NONE;
            T.text_length = Values[i].size();
        }
    }

    const png_byte Transparent = 0;
    int FilterMask = PNG_FILTER_NONE;
    if (Params.PNG_Filter == ioPNG_FILTER_SUB) FilterMask = PNG_FILTER_SUB;
    if (Params.PNG_Filter == ioPNG_FILTER_PAETH) FilterMask = PNG_FILTER_PAETH;
    const int Level = std::clamp(Params.PNG_Compression, 0, 9);
    const uint32_t PpmX = PixelsPerMetre(Params.DpiX), PpmY = PixelsPerMetre(Params.DpiY);
    const bool Interlace = Params.PNG_Interlaced;

    TVLPngIO IO;
    IO.Stream = &Stream;
    IO.AbortFlag = Progress.AbortFlag;
    TWriteStructs S;
    S.Png = VLPngCreateWrite(IO, S.Info);
    if (!S.Png) Fail(Progress, "the PNG writer could not be set up");
    png_structp Png = S.Png;
    png_infop Info = S.Info;
    int Passes = 1;
    if (!VLPngGuard(Png, [&] {
            png_set_IHDR(Png, Info, static_cast<png_uint_32>(Width), static_cast<png_uint_32>(Height), Depth, ColorType,
                         Interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                         PNG_FILTER_TYPE_DEFAULT);
            if (ColorType == PNG_COLOR_TYPE_PALETTE) {
                png_set_PLTE(Png, Info, Plte.data(), PalCount);
                if (WithMask) png_set_tRNS(Png, Info, &Transparent, 1, nullptr);
            }
            png_set_pHYs(Png, Info, PpmX, PpmY, PNG_RESOLUTION_METER);
            png_set_filter(Png, PNG_FILTER_TYPE_BASE, FilterMask);
            png_set_bKGD(Png, Info, &Background);
            png_set_compression_level(Png, Level);
            if (!Texts.empty()) png_set_text(Png, Info, Texts.data(), static_cast<int>(Texts.size()));
            png_write_info(Png, Info);
            // The input transformations look at the depth png_write_info has stored.
            if (Depth == 8) png_set_bgr(Png);
            if (Depth == 16) png_set_swap(Png);   // the rows hold 16-bit samples in machine order
            Passes = png_set_interlace_handling(Png);
        }))
        Fail(Progress, IO.Error.empty() ? "PNG header could not be written" : IO.Error);

    // Builds row y of the output; nullptr when the bitmap's own row is written as it is.
    std::vector<uint8_t> Row;
    const int Channels = ColorType == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : (ColorType == PNG_COLOR_TYPE_RGB ? 3 : 1);
    Row.assign(static_cast<size_t>(Width) * Channels * (Depth == 16 ? 2 : 1) + 8, 0);
    auto BuildRow = [&](int32_t y) -> const uint8_t* {
        const uint8_t* Src = W->GetScanLine(y);
        const TVLPixelFormat F = W->PixelFormat();
        switch (Out) {
            case TOutput::Grey1:
            case TOutput::RGB8:
                return Src;
            case TOutput::RGB16:
                std::memcpy(Row.data(), Src, static_cast<size_t>(Width) * 6);
                return Row.data();
            case TOutput::RGBA8: {
                const uint8_t* M = Mask->GetScanLine(y);
                for (int32_t x = 0; x < Width; ++x) {
                    std::memcpy(&Row[static_cast<ptrdiff_t>(x) * 4], Src + static_cast<ptrdiff_t>(x) * 3, 3);
                    Row[x * 4 + 3] = M[x];
                }
                return Row.data();
            }
            case TOutput::RGBA16: {
                const uint8_t* M = Mask->GetScanLine(y);
                auto* O = reinterpret_cast<uint16_t*>(Row.data());
                for (int32_t x = 0; x < Width; ++x) {
                    std::memcpy(O + static_cast<ptrdiff_t>(x) * 4, Src + static_cast<ptrdiff_t>(x) * 6, 6);
                    O[x * 4 + 3] = static_cast<uint16_t>(M[x] * 257);
                }
                return Row.data();
            }
            case TOutput::Palette:
                if (F == vl8p) return Src;
                {
                    const auto* P = reinterpret_cast<const TRGB*>(Src);
                    const uint8_t* M = WithMask ? Mask->GetScanLine(y) : nullptr;
                    for (int32_t x = 0; x < Width; ++x) {
                        const int32_t Index = std::clamp(Quantizer->GetRGBIndex(P[x]), 0, WithMask ? 254 : 255);
                        Row[x] = static_cast<uint8_t>(M ? (M[x] == 255 ? Index + 1 : 0) : Index);
                    }
                }
                return Row.data();
            case TOutput::Grey8:
            case TOutput::Grey16: {
                auto Level16 = [&](int32_t x) -> uint16_t {
                    switch (F) {
                        case vl16g: return reinterpret_cast<const uint16_t*>(Src)[x];
                        case vl8g: return static_cast<uint16_t>(Src[x] << 8);
                        case vl8p: return static_cast<uint16_t>(W->GetPalette(Src[x]).r << 8);
                        default: return static_cast<uint16_t>(Src[x * 3 + 2] << 8);   // grey: red = green = blue
                    }
                };
                if (Out == TOutput::Grey8) {
                    for (int32_t x = 0; x < Width; ++x) Row[x] = static_cast<uint8_t>(Level16(x) >> 8);
                } else {
                    auto* O = reinterpret_cast<uint16_t*>(Row.data());
                    for (int32_t x = 0; x < Width; ++x) O[x] = Level16(x);
                }
                return Row.data();
            }
        }
        return Src;
    };

    Progress.PercentPerStep = 100.0 / (double(Height) * Passes);
    Progress.StepsDone = 0;
    for (int Pass = 0; Pass < Passes && !Progress.Aborted(); ++Pass) {
        for (int32_t y = 0; y < Height; ++y) {
            png_const_bytep Data = BuildRow(y);
            if (!VLPngGuard(Png, [&] { png_write_row(Png, Data); }))
                Fail(Progress, IO.Error.empty() ? "PNG row could not be written" : IO.Error);
            ++Progress.StepsDone;
            if (Progress.ProgressEvent)
                Progress.ProgressEvent(Progress.Sender, static_cast<int>(Progress.StepsDone * Progress.PercentPerStep));
            if (Progress.Aborted()) break;
        }
    }
    if (!Progress.Aborted())
        if (!VLPngGuard(Png, [&] { png_write_end(Png, Info); }))
            Fail(Progress, IO.Error.empty() ? "PNG end could not be written" : IO.Error);
    if (!IO.Error.empty()) Progress.Abort(IO.Error);  // a short write: libpng went on
}

}  // namespace velbrin
