// Every call into libpng runs inside VLPngGuard; the strings, buffers and working bitmaps live in
// WritePNGStream's frame (in the records it holds), outside the guarded steps.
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
    // Both pointers start null because creation can fail part way. The destructor frees what
    // exists, and passes a null info argument when only Png was made.
    png_structp Png = nullptr;
    png_infop Info = nullptr;
    ~TWriteStructs() {
        if (Png) png_destroy_write_struct(&Png, Info ? &Info : nullptr);
    }
};

// What is written, after the working bitmap was chosen.
enum class TOutput { Grey1, Grey8, Grey16, Palette, RGB8, RGBA8, RGB16, RGBA16 };

// Called after VLPngGuard has returned, so the exception unwinds WritePNGStream normally and its
// strings, buffers and libpng structures are released. The flag is set first, so a caller that
// catches the exception still finds the reason in Progress.
[[noreturn]] void Fail(TProgressRec& Progress, const std::string& Why) {
    Progress.Abort(Why);
    throw plat::EInvalidGraphic("Error on creating PNG");
}

// The product is formed in double because a large Dpi times 100 would overflow int32. 72 dpi gives
// 2834.6, written as 2835. Zero or a negative Dpi gives 0, and the upper limit is 2^31 - 1, the
// largest value a PNG four-byte integer may hold.
uint32_t PixelsPerMetre(int32_t Dpi) {
    const double V = std::nearbyint(double(Dpi) * 100.0 / 2.54);
    return V <= 0 ? 0 : (V >= 2147483647.0 ? 2147483647u : static_cast<uint32_t>(V));
}

// A keyword libpng accepts: 1 to 79 Latin-1 characters, at least one of them visible.
bool KeywordOK(const std::string& Key) {
    if (Key.empty() || Key.size() > 79) return false;
    // The cast to uint8_t matters where char is signed: accented Latin-1 letters would otherwise
    // compare as negative and not count as visible.
    for (char c : Key)
        if (static_cast<uint8_t>(c) > 32 && static_cast<uint8_t>(c) != 127) return true;
    return false;
}

// What is written and from which rows: the caller's bitmap or a converted copy, the palette and
// the quantizer of a palette output (it points into Pal: the record stays put), and the PNG depth
// and colour type of the output.
struct TPngLayout {
    // Set only when a conversion was needed. W then points at it, otherwise at the caller's
    // bitmap, which is not owned here.
    std::unique_ptr<TVLBitmap> Own;
    TVLBitmap* W = nullptr;
    std::array<TRGB, 256> Pal{};
    int32_t PalCount = 0;
    std::unique_ptr<TVLQuantizer> Quantizer;
    TOutput Out = TOutput::RGB8;
    bool WithMask = false;
    int Depth = 8;
    int ColorType = PNG_COLOR_TYPE_RGB;

    // Replaces the working bitmap by a converted copy, so the conversion does not touch the
    // caller's bitmap. The copy is finished before Own is replaced, because W may point at the
    // bitmap Own holds and replacing Own frees it.
    void CopyAs(TVLPixelFormat Format) {
        auto Copy = std::make_unique<TVLBitmap>();
        Copy->Assign(W);
        Copy->ConvertToPixelFormat(Format);
        Own = std::move(Copy);
        W = Own.get();
    }
};

// One-sample output without a mask: grey rows, or a palette (the bitmap's own or quantised).
void ChooseGreyOrPalette(TPngLayout& L, TIOParamsVals& Params) {
    const TVLPixelFormat F = L.W->PixelFormat();
    // Only these four formats can be read by GreyRow and PaletteRow; vl48RGB, for one, is reduced
    // to vl24RGB here.
    if (F != vl8g && F != vl16g && F != vl8p && F != vl24RGB) L.CopyAs(vl24RGB);
    // A vl8p or vl24RGB bitmap whose colours are all grey also takes the grey path, which needs no
    // palette and can keep the 16-bit depth asked for.
    const bool Grey = L.W->PixelFormat() == vl8g || L.W->PixelFormat() == vl16g || L.W->IsGrayScale();
    if (Grey) {
        L.Out = Params.BitsPerSample == 16 ? TOutput::Grey16 : TOutput::Grey8;
        return;
    }
    // A palette cannot have 16-bit entries: colour images are written at 8 bits.
    Params.BitsPerSample = 8;
    L.Out = TOutput::Palette;
    if (L.W->PixelFormat() == vl8p) {
        L.PalCount = std::min(L.W->GetPaletteLen(), 256);
        for (int32_t i = 0; i < L.PalCount; ++i) L.Pal[i] = L.W->GetPalette(i);
    } else {
        // The quantizer works on L.W and L.Pal, so both have to stay in place until the last row
        // has been mapped through GetRGBIndex.
        L.Quantizer = std::make_unique<TVLQuantizer>(*L.W, std::span<TRGB>(L.Pal), 256);
        L.PalCount = 256;
    }
}

// The working bitmap and the output kind from the record's samples and bits and the mask.
void ChooseOutput(TPngLayout& L, TIOParamsVals& Params) {
    // One bit per sample wins over SamplesPerPixel and over the mask: the result is Grey1, which
    // has no alpha, even when three samples were asked for.
    if (Params.BitsPerSample == 1) {
        if (L.W->PixelFormat() != vl1g) {
            TRGB C0{}, C1{};
            // The two-colour conversion is tried first, and an empty result falls back to the
            // general conversion. C0 and C1 are needed only for the call, as the output stores
            // plain 0 and 1 levels.
            if (auto Two = _ConvertTo1bitEx(*L.W, C0, C1)) {
                L.Own = std::move(Two);
                L.W = L.Own.get();
            } else {
                L.CopyAs(vl1g);
            }
        }
        L.Out = TOutput::Grey1;
    } else {
        if (L.W->PixelFormat() == vl1g) L.CopyAs(vl24RGB);
        // For colour output the depth follows the bitmap and not BitsPerSample: vl48RGB is written
        // with 16 bits per sample, every other format goes through vl24RGB and is written with 8.
        if (Params.SamplesPerPixel != 1) {
            if (L.W->PixelFormat() == vl48RGB) {
                L.Out = L.WithMask ? TOutput::RGBA16 : TOutput::RGB16;
            } else {
                if (L.W->PixelFormat() != vl24RGB) L.CopyAs(vl24RGB);
                L.Out = L.WithMask ? TOutput::RGBA8 : TOutput::RGB8;
            }
        } else if (L.WithMask) {
            // Entry 0 is the background and transparent; opaque pixels take the quantiser's
            // colours one entry up.
            if (L.W->PixelFormat() != vl24RGB) L.CopyAs(vl24RGB);
            // Entry 0 is taken, so at most 255 colours are left. Both depths that get here reach
            // that limit: 8 bits give 256, cut to 255, and 16 bits give 65536, also cut to 255.
            // PalCount is then 256, the most a PNG palette can hold.
            const int32_t NCol = std::min<int32_t>(1 << std::min(Params.BitsPerSample, 16), 255);
            L.Quantizer = std::make_unique<TVLQuantizer>(*L.W, std::span<TRGB>(L.Pal.data() + 1, 255), NCol);
            L.Pal[0] = Params.PNG_Background;
            L.PalCount = NCol + 1;
            L.Out = TOutput::Palette;
        } else {
            ChooseGreyOrPalette(L, Params);
        }
    }
    // A bitmap can report an empty palette, but a palette PNG must have at least one PLTE entry.
    if (L.Out == TOutput::Palette && L.PalCount < 1) L.PalCount = 1;

    // Only departures from the record's defaults, depth 8 and RGB, are set here; that is why RGB8
    // does nothing.
    switch (L.Out) {
        case TOutput::Grey1:
            L.Depth = 1;
            L.ColorType = PNG_COLOR_TYPE_GRAY;
            break;
        case TOutput::Grey8: L.ColorType = PNG_COLOR_TYPE_GRAY; break;
        case TOutput::Grey16:
            L.Depth = 16;
            L.ColorType = PNG_COLOR_TYPE_GRAY;
            break;
        case TOutput::Palette: L.ColorType = PNG_COLOR_TYPE_PALETTE; break;
        case TOutput::RGB8: break;
        case TOutput::RGBA8: L.ColorType = PNG_COLOR_TYPE_RGB_ALPHA; break;
        case TOutput::RGB16: L.Depth = 16; break;
        case TOutput::RGBA16:
            L.Depth = 16;
            L.ColorType = PNG_COLOR_TYPE_RGB_ALPHA;
            break;
    }
}

// The background chunk in the output's own terms.
png_color_16 BackgroundChunk(const TPngLayout& L, const TRGB& Bg) {
    png_color_16 Background{};
    const int32_t BgGrey = _RGBToGray(Bg);
    if (L.Out == TOutput::Palette) {
        // With a mask, entry 0 is the background colour itself. Otherwise the palette entry
        // nearest to it is used, so the stored background can differ from the colour asked for.
        Background.index = static_cast<png_byte>(
            L.WithMask
                ? 0
                : std::clamp(_GetSimilColor(std::span<const TRGB>(L.Pal.data(), L.PalCount), L.PalCount, Bg), 0, 255));
    } else if (L.ColorType == PNG_COLOR_TYPE_GRAY) {
        // Multiplying by 257 stretches 0..255 exactly over 0..65535: 255 becomes 65535 and 200
        // becomes 51400. At 1 bit, grey 128 and above counts as white.
        Background.gray =
            static_cast<png_uint_16>(L.Depth == 1 ? (BgGrey >= 128 ? 1 : 0) : (L.Depth == 16 ? BgGrey * 257 : BgGrey));
    } else {
        const int Scale = L.Depth == 16 ? 257 : 1;
        Background.red = static_cast<png_uint_16>(Bg.r * Scale);
        Background.green = static_cast<png_uint_16>(Bg.g * Scale);
        Background.blue = static_cast<png_uint_16>(Bg.b * Scale);
    }
    return Background;
}

// Text chunks: tEXt where Latin-1 holds the text, iTXt (UTF-8) otherwise. Texts points into Keys
// and Values: the record stays put once filled.
struct TPngTexts {
    std::vector<std::string> Keys, Values;
    std::vector<bool> Utf8;
    std::vector<png_text> Texts;

    void Fill(const TIOParamsVals& Params) {
        // A key without a value, or a value without a key, is left out.
        const int32_t Pairs = std::min(Params.PNG_TextKeys.Count(), Params.PNG_TextValues.Count());
        for (int32_t i = 0; i < Pairs; ++i) {
            std::string Key, Value;
            // A pair whose key is not Latin-1 or breaks the keyword rule is skipped without an
            // error, since tEXt and iTXt both need a Latin-1 keyword.
            if (!VLUtf8ToLatin1(Params.PNG_TextKeys[i], Key) || !KeywordOK(Key)) continue;
            const bool Latin1 = VLUtf8ToLatin1(Params.PNG_TextValues[i], Value);
            Keys.push_back(Key);
            Values.push_back(Latin1 ? Value : Params.PNG_TextValues[i]);
            Utf8.push_back(!Latin1);
        }
        // The pointers are taken in a second loop, after Keys and Values have stopped growing. A
        // push_back may move the strings, and pointers taken earlier would then dangle.
        Texts.resize(Keys.size());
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
    }
};

// Builds the output rows from the working bitmap (and the mask for the outputs with alpha).
class TPngRowBuilder {
public:
    // Keeps a reference to the layout, which must outlive the builder. One row buffer serves the
    // whole image, sized for the output format: 100 pixels of RGBA16 need 100 x 4 x 2 = 800 bytes,
    // plus 8 spare.
    TPngRowBuilder(const TPngLayout& L, TVLMask* Mask, int32_t Width) : FL(L), FMask(Mask), FWidth(Width) {
        const int Channels = L.ColorType == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : (L.ColorType == PNG_COLOR_TYPE_RGB ? 3 : 1);
        FRow.assign(static_cast<size_t>(Width) * Channels * (L.Depth == 16 ? 2 : 1) + 8, 0);
    }

    // Row y of the output: the bitmap's own row where it is written as it is.
    const uint8_t* Build(int32_t y) {
        const uint8_t* Src = FL.W->GetScanLine(y);
        const int32_t Width = FWidth;
        uint8_t* Row = FRow.data();
        switch (FL.Out) {
            case TOutput::Grey1:
            case TOutput::RGB8: return Src;
            case TOutput::RGB16: std::memcpy(Row, Src, static_cast<size_t>(Width) * 6); return Row;
            case TOutput::RGBA8: {
                const uint8_t* M = FMask->GetScanLine(y);
                for (int32_t x = 0; x < Width; ++x) {
                    // The colour bytes keep the bitmap's blue, green, red order; png_set_bgr swaps
                    // them later and leaves the fourth byte, alpha, where it is.
                    std::memcpy(&Row[static_cast<ptrdiff_t>(x) * 4], Src + static_cast<ptrdiff_t>(x) * 3, 3);
                    Row[x * 4 + 3] = M[x];
                }
                return Row;
            }
            case TOutput::RGBA16: {
                const uint8_t* M = FMask->GetScanLine(y);
                auto* O = reinterpret_cast<uint16_t*>(Row);
                for (int32_t x = 0; x < Width; ++x) {
                    std::memcpy(O + static_cast<ptrdiff_t>(x) * 4, Src + static_cast<ptrdiff_t>(x) * 6, 6);
                    // The 8-bit mask level is widened to the full 16-bit range: 255 becomes 65535,
                    // fully opaque, and 128 becomes 32896.
                    O[x * 4 + 3] = static_cast<uint16_t>(M[x] * 257);
                }
                return Row;
            }
            case TOutput::Palette: return PaletteRow(y, Src);
            case TOutput::Grey8:
            case TOutput::Grey16: return GreyRow(Src);
        }
        return Src;
    }

private:
    const uint8_t* PaletteRow(int32_t y, const uint8_t* Src) {
        // The row already holds indexes into the palette copied by ChooseGreyOrPalette. This
        // happens only without a mask, as the mask branch converts to vl24RGB.
        if (FL.W->PixelFormat() == vl8p) return Src;
        const auto* P = reinterpret_cast<const TRGB*>(Src);
        const uint8_t* M = FL.WithMask ? FMask->GetScanLine(y) : nullptr;
        for (int32_t x = 0; x < FWidth; ++x) {
            // With a mask the index is moved up by one below, so it may be at most 254 to fit a
            // byte.
            const int32_t Index = std::clamp(FL.Quantizer->GetRGBIndex(P[x]), 0, FL.WithMask ? 254 : 255);
            // Palette transparency is all or nothing here: only mask level 255 keeps the pixel's
            // colour. A level of 200, for example, gives entry 0, which is fully transparent.
            FRow[x] = static_cast<uint8_t>(M ? (M[x] == 255 ? Index + 1 : 0) : Index);
        }
        return FRow.data();
    }

    const uint8_t* GreyRow(const uint8_t* Src) {
        const TVLPixelFormat F = FL.W->PixelFormat();
        // Brings each source format to a 16-bit level so that both grey outputs share one reader.
        // An 8-bit level sits in the high byte, so Grey8 gets it back unchanged: 200 becomes
        // 51200, and shifted down it is 200 again.
        auto Level16 = [&](int32_t x) -> uint16_t {
            switch (F) {
                case vl16g: return reinterpret_cast<const uint16_t*>(Src)[x];
                case vl8g: return static_cast<uint16_t>(Src[x] << 8);
                // The palette is known to be grey on this path, so red stands for all three
                // components.
                case vl8p: return static_cast<uint16_t>(FL.W->GetPalette(Src[x]).r << 8);
                default: return static_cast<uint16_t>(Src[x * 3 + 2] << 8);  // grey: red = green = blue
            }
        };
        if (FL.Out == TOutput::Grey8) {
            // A vl16g sample loses its low byte here: 0xABCD becomes 0xAB.
            for (int32_t x = 0; x < FWidth; ++x) FRow[x] = static_cast<uint8_t>(Level16(x) >> 8);
        } else {
            auto* O = reinterpret_cast<uint16_t*>(FRow.data());
            for (int32_t x = 0; x < FWidth; ++x) O[x] = Level16(x);
        }
        return FRow.data();
    }

    const TPngLayout& FL;
    TVLMask* FMask;
    const int32_t FWidth;
    std::vector<uint8_t> FRow;
};

}  // namespace

// Works in three stages: settle the layout and all chunk data, hand them to libpng as the header,
// then feed rows pass by pass. Everything libpng reads through pointers is built before the first
// guarded step.
void WritePNGStream(plat::TStream& Stream, TVLBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress,
                    TVLMask* Mask) {
    const int32_t Width = Bitmap.GetWidth();
    const int32_t Height = Bitmap.GetHeight();
    if (Bitmap.IsEmpty() || Bitmap.PixelFormat() == vlnull) {
        Progress.Abort("no picture to save");
        return;
    }
    // ChooseOutput counts on this for one-sample images. The change stays in the caller's record,
    // so a request for 4 bits reads 8 afterwards.
    if (Params.SamplesPerPixel == 1 && Params.BitsPerSample != 1 && Params.BitsPerSample != 8 &&
        Params.BitsPerSample != 16)
        Params.BitsPerSample = 8;

    TPngLayout L;
    L.W = &Bitmap;
    // A mask that fails any of these tests is ignored and the image is written opaque. The row
    // builder relies on them, as it reads Width mask bytes for each of Height rows.
    L.WithMask = Mask && !Mask->Full && Mask->BitsPerPixel() == 8 && Mask->Width() == Width && Mask->Height() == Height;
    ChooseOutput(L, Params);
    const int Depth = L.Depth, ColorType = L.ColorType;
    const int32_t PalCount = L.PalCount;
    const bool WithMask = L.WithMask;
    const png_color_16 Background = BackgroundChunk(L, Params.PNG_Background);
    std::array<png_color, 256> Plte{};
    for (int32_t i = 0; i < PalCount; ++i) Plte[i] = png_color{L.Pal[i].r, L.Pal[i].g, L.Pal[i].b};
    TPngTexts Texts;
    Texts.Fill(Params);

    // A tRNS chunk with one entry covers palette entry 0 only; entries beyond the chunk's end are
    // opaque by the PNG standard.
    const png_byte Transparent = 0;
    // Any filter setting other than SUB or PAETH leaves the rows unfiltered.
    int FilterMask = PNG_FILTER_NONE;
    if (Params.PNG_Filter == ioPNG_FILTER_SUB) FilterMask = PNG_FILTER_SUB;
    if (Params.PNG_Filter == ioPNG_FILTER_PAETH) FilterMask = PNG_FILTER_PAETH;
    const int Level = std::clamp(Params.PNG_Compression, 0, 9);
    const uint32_t PpmX = PixelsPerMetre(Params.DpiX), PpmY = PixelsPerMetre(Params.DpiY);
    const bool Interlace = Params.PNG_Interlaced;

    // IO is declared before S, so it is destroyed after the libpng structures that were created
    // with it.
    TVLPngIO IO;
    IO.Stream = &Stream;
    IO.AbortFlag = Progress.AbortFlag;
    TWriteStructs S;
    S.Png = VLPngCreateWrite(IO, S.Info);
    if (!S.Png) Fail(Progress, "the PNG writer could not be set up");
    png_structp Png = S.Png;
    png_infop Info = S.Info;
    int Passes = 1;
    // png_write_info sends out the header chunks, so size, palette, transparency, resolution,
    // background and texts must all be set before it.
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
            if (!Texts.Texts.empty()) png_set_text(Png, Info, Texts.Texts.data(), static_cast<int>(Texts.Texts.size()));
            png_write_info(Png, Info);
            // The input transformations look at the depth png_write_info has stored.
            if (Depth == 8) png_set_bgr(Png);
            if (Depth == 16) png_set_swap(Png);  // the rows hold 16-bit samples in machine order
            // Returns 7 for Adam7 and 1 otherwise. In every pass libpng expects all rows of the
            // image and picks the pixels it needs itself.
            Passes = png_set_interlace_handling(Png);
        }))
        Fail(Progress, IO.Error.empty() ? "PNG header could not be written" : IO.Error);

    TPngRowBuilder Rows(L, Mask, Width);
    // Counts each row once per pass: 200 interlaced rows make 1400 steps.
    Progress.PercentPerStep = 100.0 / (double(Height) * Passes);
    Progress.StepsDone = 0;
    for (int Pass = 0; Pass < Passes && !Progress.Aborted(); ++Pass) {
        for (int32_t y = 0; y < Height; ++y) {
            png_const_bytep Data = Rows.Build(y);
            if (!VLPngGuard(Png, [&] { png_write_row(Png, Data); }))
                Fail(Progress, IO.Error.empty() ? "PNG row could not be written" : IO.Error);
            ++Progress.StepsDone;
            if (Progress.ProgressEvent)
                Progress.ProgressEvent(Progress.Sender, static_cast<int>(Progress.StepsDone * Progress.PercentPerStep));
            // The event handler or a failed write may have set the flag during this row. The outer
            // loop tests it too, so no further pass starts.
            if (Progress.Aborted()) break;
        }
    }
    // After an abort the closing chunk is not written, so the stream is left with an incomplete
    // PNG.
    if (!Progress.Aborted())
        if (!VLPngGuard(Png, [&] { png_write_end(Png, Info); }))
            Fail(Progress, IO.Error.empty() ? "PNG end could not be written" : IO.Error);
    if (!IO.Error.empty()) Progress.Abort(IO.Error);  // a short write: libpng went on
}

}  // namespace velbrin
