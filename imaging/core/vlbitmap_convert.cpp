// Conversion of a TVLBitmap's image from one pixel format to another.
#include <algorithm>
#include <array>
#include <cstring>

#include "imaging/core/colorspace.h"
#include "imaging/core/vlbitdepth.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlcolorhelpers.h"
#include "imaging/core/vldither.h"
#include "imaging/core/vlgraypalette.h"
#include "imaging/core/vlquantizer.h"
#include "platform/rtl/finally.h"

namespace velbrin {

namespace {

// Trunc(v * Scale) limited to 0..Scale. Samples outside 0..1 (and NaN) cannot wrap around.
int32_t FloatSample(float v, int32_t Scale) {
    // The product is taken in long double, so the scaling to 65535 loses no bits of the float
    // before the cut: 0.5 at Scale 255 gives 127.5 and returns 127.
    const long double t = static_cast<long double>(v) * Scale;
    // Written as a negation because every comparison with NaN is false: NaN returns 0 here, where
    // a plain t <= 0 would let it through to the integer cast.
    if (!(t > 0)) return 0;
    if (t >= Scale) return Scale;
    return static_cast<int32_t>(t);
}

// Grey of a 16-bit colour from the high bytes and the library's grey weights.
int32_t Grey48(const TRGB48& p) {
    // Each channel is cut to its high byte first (65535 / 256 = 255). The weights act as
    // percentages, so the result fits a byte as long as they do not sum to more than 100.
    return ((p.r / 256) * gRedToGrayCoef + (p.g / 256) * gGreenToGrayCoef + (p.b / 256) * gBlueToGrayCoef) / 100;
}

// The fixed weights of the 16-bit grey (they sum to 257,000) and of the float grey.
uint16_t Grey16Of(const TRGB& c) { return static_cast<uint16_t>((c.r * 54484 + c.g * 183241 + c.b * 19275) / 1000); }
// These weights sum to 1, so white (255, 255, 255) gives 1.0.
float FloatGreyOf(const TRGB& c) { return static_cast<float>((c.r * 0.2126L + c.g * 0.7152L + c.b * 0.0722L) / 255); }

// One source row and the way to read each of its pixels.
struct SourceRow {
    TVLPixelFormat Format;
    // Borrowed from GetScanLine; the struct neither owns nor frees it.
    const uint8_t* Row;
    const std::array<TRGB, 256>* Palette;  // vl8p only

    // The leftmost pixel sits in the top bit of its byte: x = 10 reads Row[1] with the mask 0x80
    // >> 2 = 0x20.
    bool Bit(int32_t x) const { return (Row[x >> 3] & (0x80 >> (x & 7))) != 0; }
    uint8_t Byte(int32_t x) const { return Row[x]; }
    TRGB Entry(int32_t x) const { return (*Palette)[Row[x]]; }
    // Built from two bytes, low byte first, so the result depends neither on the byte order of the
    // machine nor on the alignment of the row. ConvertRows stores vl16g samples in the same order.
    uint16_t Word(int32_t x) const { return static_cast<uint16_t>(Row[ptrdiff_t{2} * x] | (Row[2 * x + 1] << 8)); }
    // Copied with memcpy because a row is a plain byte buffer; reading it through a float pointer
    // would break the aliasing rules. The readers below do the same with their structs.
    float Single(int32_t x) const {
        float v;
        std::memcpy(&v, Row + ptrdiff_t{4} * x, sizeof v);
        return v;
    }
    // The step is 3 bytes while sizeof v bytes are copied, so TRGB has to stay packed to 3 bytes.
    // The same tie holds between step and struct size in Rgb48 (6), Cmyk (4) and Lab (3).
    TRGB Rgb(int32_t x) const {
        TRGB v;
        std::memcpy(&v, Row + ptrdiff_t{3} * x, sizeof v);
        return v;
    }
    TRGB48 Rgb48(int32_t x) const {
        TRGB48 v;
        std::memcpy(&v, Row + ptrdiff_t{6} * x, sizeof v);
        return v;
    }
    TCMYK Cmyk(int32_t x) const {
        TCMYK v;
        std::memcpy(&v, Row + ptrdiff_t{4} * x, sizeof v);
        return v;
    }
    TCIELab Lab(int32_t x) const {
        TCIELab v;
        std::memcpy(&v, Row + ptrdiff_t{3} * x, sizeof v);
        return v;
    }

    // The 6-bit level of the ordered dither.
    int32_t Level(int32_t x) const {
        // The cases scale to 0..63: an 8-bit grey is divided by 4 (255 gives 63) and a 16-bit one
        // is shifted by 10 (65535 gives 63). vl1g needs no case, as ConvertRows copies equal
        // formats before it dithers.
        switch (Format) {
            case vl8p: return _RGBToGray(Entry(x)) / 4;
            case vl8g: return Byte(x) / 4;
            case vl16g: return Word(x) >> 10;
            case vl24RGB: return _RGBToGray(Rgb(x)) / 4;
            case vl32f: return FloatSample(Single(x), 255) / 4;
            case vl48RGB: return Grey48(Rgb48(x)) / 4;
            default: return 0;
        }
    }
    // The default reads the byte as it stands, which is right for vl8g. vlCMYK and vlCIELab do not
    // arrive here from ConvertRows, because GoesVia24 has them turned into vl24RGB first.
    uint8_t Grey8(int32_t x) const {
        switch (Format) {
            case vl1g: return Bit(x) ? 255 : 0;
            case vl8p: return static_cast<uint8_t>(_RGBToGray(Entry(x)));
            case vl16g: return static_cast<uint8_t>(Word(x) >> 8);
            case vl24RGB: return static_cast<uint8_t>(_RGBToGray(Rgb(x)));
            case vl32f: return static_cast<uint8_t>(FloatSample(Single(x), 255));
            case vl48RGB: return static_cast<uint8_t>(Grey48(Rgb48(x)));
            default: return Byte(x);
        }
    }
    uint16_t Grey16(int32_t x) const {
        switch (Format) {
            case vl1g: return Bit(x) ? 65535 : 0;
            case vl8p: return Grey16Of(Entry(x));
            // Multiplying by 257 repeats the byte in both halves, so the full range is reached:
            // 0x80 becomes 0x8080 and 255 becomes 65535. A shift by 8 would stop at 65280.
            case vl8g: return static_cast<uint16_t>(Byte(x) * 257);
            case vl24RGB: return Grey16Of(Rgb(x));
            case vl32f: return static_cast<uint16_t>(FloatSample(Single(x), 65535));
            case vl48RGB: {
                const TRGB48 p = Rgb48(x);
                // The weights sum to 1000, so white stays 65535. The largest sum, 65,535,000, fits
                // a 32-bit int.
                return static_cast<uint16_t>((p.r * 212 + p.g * 713 + p.b * 75) / 1000);
            }
            default: return Word(x);
        }
    }
    TRGB Color(int32_t x) const {
        switch (Format) {
            case vl8p: return Entry(x);
            case vl24RGB: return Rgb(x);
            case vlCMYK: return VLCMYK2RGB(Cmyk(x));
            case vlCIELab: return VLCIELAB2RGB(Lab(x));
            case vl48RGB: {
                const TRGB48 p = Rgb48(x);
                // Keeps the high byte of each channel. The initializer is positional and passes
                // blue first, while the TRGB48 one in Color48 passes red first, so the two orders
                // must not be swapped.
                return TRGB{static_cast<uint8_t>(p.b >> 8), static_cast<uint8_t>(p.g >> 8),
                            static_cast<uint8_t>(p.r >> 8)};
            }
            default: {  // the grey formats
                const uint8_t v = Grey8(x);
                return TRGB{v, v, v};
            }
        }
    }
    // The integer formats are divided by their own maximum, so white is 1.0 from each of them. The
    // default is vl32f, which passes through without being limited to 0..1.
    float Float(int32_t x) const {
        switch (Format) {
            case vl1g: return Bit(x) ? 1.0f : 0.0f;
            case vl8p: return FloatGreyOf(Entry(x));
            case vl8g: return static_cast<float>(Byte(x) / 255.0L);
            case vl16g: return static_cast<float>(Word(x) / 65535.0L);
            case vl24RGB: return FloatGreyOf(Rgb(x));
            case vl48RGB: {
                // Divided by 65535 so that white is 1.0 (65280 would give 1.0039 for white).
                const TRGB48 p = Rgb48(x);
                return static_cast<float>((p.r * 0.2126L + p.g * 0.7152L + p.b * 0.0722L) / 65535);
            }
            default: return Single(x);
        }
    }
    // vl16g, vl32f and vl48RGB have cases of their own so that they keep their 16-bit precision.
    // What falls to the default goes through the 8-bit Color and is widened by 257.
    TRGB48 Color48(int32_t x) const {
        switch (Format) {
            case vl1g: {
                const uint16_t v = Bit(x) ? 65535 : 0;
                return TRGB48{v, v, v};
            }
            case vl16g: {
                const uint16_t v = Word(x);
                return TRGB48{v, v, v};
            }
            case vl32f: {
                const auto v = static_cast<uint16_t>(FloatSample(Single(x), 65535));
                return TRGB48{v, v, v};
            }
            case vl48RGB: return Rgb48(x);
            default: {
                const TRGB c = Color(x);
                return TRGB48{static_cast<uint16_t>(c.r * 257), static_cast<uint16_t>(c.g * 257),
                              static_cast<uint16_t>(c.b * 257)};
            }
        }
    }
};

// Whether a pair converts through an intermediate vl24RGB image of the source.
bool GoesVia24(TVLPixelFormat Source, TVLPixelFormat Target, TVLDitherMethod Dither) {
    if (Source == Target) return false;
    // vlCMYK to vl16g, for example, takes two steps, while vlCMYK to vl24RGB is direct. A
    // conversion to vl24RGB therefore never asks for another intermediate, which ends the
    // recursion started in CopyAndConvertFormat.
    if (Source == vlCMYK || Source == vlCIELab) return Target != vl24RGB;
    if (Target == vlCMYK || Target == vlCIELab) return Source != vl24RGB;
    // The quantizer for vl8p is built from a vl24RGB source. The ordered dither needs no
    // intermediate, since SourceRow::Level reads vl48RGB itself.
    if (Source == vl48RGB) return Target == vl8p || (Target == vl1g && Dither == vlThreshold);
    return false;
}

// The format under which the library bitmap reads a platform bitmap.
TVLPixelFormat FormatOfTBitmap(const plat::TBitmap& Bitmap, bool IsAlpha) {
    switch (Bitmap.PixelFormat()) {
        case plat::pf1bit: return vl1g;
        // An 8-bit platform bitmap does not say whether it is grey or indexed; the alpha flag or a
        // grey palette decides. Platform formats without a case are read as vl24RGB.
        case plat::pf8bit: return (IsAlpha || VLIsGrayPalette(Bitmap)) ? vl8g : vl8p;
        default: return vl24RGB;
    }
}

}  // namespace

void TVLBitmap::SetPixelFormat(TVLPixelFormat Format) {
    // Skips the work for an unchanged format. ConvertToPixelFormat called directly with the
    // current format does reallocate and copy an image held outside a platform bitmap.
    if (Format != GetPixelFormat()) ConvertToPixelFormat(Format);
}

void TVLBitmap::ConvertToPixelFormat(TVLPixelFormat Format) {
    // Checked before anything is changed, so a bad value leaves the image as it was.
    if (Format >= kPixelFormatCount) throw EVLBitmapError("Invalid pixel format");
    if (FLocation == vlTBitmap) {
        ConvertInTBitmap(Format);
        return;
    }
    // Saved before SwitchTo hands the image over to old; the new image is set up from these
    // copies.
    const int32_t w = FWidth, h = FHeight;
    const TVLPixelFormat oldFormat = FPixelFormat;
    TVLBitmap old;
    SwitchTo(old);
    // On failure the old image comes back (a source already taken to vl24RGB stays so).
    plat::TFinally restoreOld([&] { old.SwitchTo(*this); });
    FWidth = w;
    FHeight = h;
    FPixelFormat = Format;
    AllocateImage();  // decides memory or file anew by size
    // An image without a format has no pixels to convert, so it just receives the newly allocated
    // storage.
    if (oldFormat != vlnull) CopyAndConvertFormat(old);
    // Comes last, so that an exception from the allocation or the conversion still brings the old
    // image back.
    restoreOld.Dismiss();
}

// Converts an image held in a platform bitmap. The format afterwards is the one the platform
// bitmap can hold, which may differ from the one asked for, so callers should read it back.
void TVLBitmap::ConvertInTBitmap(TVLPixelFormat Format) {
    if (!FVclBitmap) {
        FOwnedVclBitmap = std::make_unique<plat::TBitmap>();
        FVclBitmap = FOwnedVclBitmap.get();
    }
    // Must precede the read of FPixelFormat, which selects the conversion below.
    UpdateFromTBitmap();
    const TVLPixelFormat current = FPixelFormat;
    TProgressRec progress;  // no event, no abort flag
    if (FVclBitmap->Empty()) {
        switch (Format) {
            case vl1g: FVclBitmap->SetPixelFormat(plat::pf1bit); break;
            case vl24RGB: FVclBitmap->SetPixelFormat(plat::pf24bit); break;
            case vl8p: FVclBitmap->SetPixelFormat(plat::pf8bit); break;
            case vl8g:
            // vl16g shares the 8-bit grey setting, as FormatOfTBitmap has no 16-bit grey to
            // report.
            case vl16g:
                FVclBitmap->SetPixelFormat(plat::pf8bit);
                VLSetGrayPalette(*FVclBitmap);
                break;
            default: break;  // cannot be held; nothing to convert either
        }
    } else if (Format != current) {
        CheckTBitmapFormat(Format);
        if (current == vl1g && Format == vl24RGB) {
            _Conv1to24(*FVclBitmap, *FVclBitmap, progress);
        } else if (current == vl24RGB && Format == vl1g) {
            // The two black-and-white routines take a TVLBitmap, so the platform bitmap is wrapped
            // in one and converted through it.
            TVLBitmap wrapped;
            wrapped.EncapsulateTBitmap(FVclBitmap, false);
            if (DitherMethod == vlOrdered)
                _ConvertToBWOrdered(wrapped, progress);
            else
                _ConvertToBWThreshold(wrapped, -1, progress);
        } else {
            // Converted in a temporary bitmap and copied back; AssignImage reshapes the platform
            // bitmap (to 8 bits with a grey palette for vl8g).
            TVLBitmap work;
            // The conversion reads these two settings from the object it runs on, so work needs
            // the values of this bitmap to give the same colours and dithering.
            work.QuantizeColorCount = QuantizeColorCount;
            work.DitherMethod = DitherMethod;
            work.AssignImage(*this);
            work.ConvertToPixelFormat(Format);
            AssignImage(work);
        }
    }
    // The fields follow what the platform bitmap now holds; setting them directly keeps the alpha
    // channel, which a mismatch found by the getters would reallocate.
    const TVLPixelFormat actual = FormatOfTBitmap(*FVclBitmap, FIsAlpha);
    FWidth = FVclBitmap->Width();
    FHeight = FVclBitmap->Height();
    FPixelFormat = actual;
    FBitCount = VLPixelFormatBitCount[actual];
    FChannelCount = VLPixelFormatChannelCount[actual];
    FRowLen = static_cast<int32_t>(VLBitmapRowLen(FWidth, FBitCount, 32));
    SetupPalette();
    BuildScanlines();
    UpdateFromTBitmap();  // the colour table of a vl8p image
}

// Fills this already allocated image from Source, which must have the same size. Source is used
// up: it may be left as vl24RGB and without its alpha channel, so pass an image that can be given
// up, as ConvertToPixelFormat does with old.
void TVLBitmap::CopyAndConvertFormat(TVLBitmap& Source) {
    if (&Source == this || FLocation == vlTBitmap) return;
    const int32_t w = Source.GetWidth(), h = Source.GetHeight();
    TVLPixelFormat sourceFormat = Source.GetPixelFormat();
    // No scaling is done: a missing image or a different size returns without an error and leaves
    // the pixels here untouched.
    if (sourceFormat == vlnull || Source.IsEmpty() || IsEmpty() || w != FWidth || h != FHeight) return;
    if (GoesVia24(sourceFormat, FPixelFormat, DitherMethod)) {
        Source.ConvertToPixelFormat(vl24RGB);
        sourceFormat = Source.GetPixelFormat();
        if (sourceFormat != vl24RGB || Source.GetWidth() != w || Source.GetHeight() != h) return;
    }
    // Thresholding bypasses ConvertRows, whose vl1g branch does the ordered dither. A vl1g source
    // is left out because it is simply copied.
    if (FPixelFormat == vl1g && DitherMethod == vlThreshold && sourceFormat != vl1g) {
        TProgressRec progress;                                 // no event, no abort flag
        _ConvertToBWThresholdEx(Source, *this, -1, progress);  // -1: the grey of the mean colour
    } else {
        ConvertRows(Source);
    }
    // Moved rather than copied, and only after the pixels are done: if the conversion throws, the
    // channel is still in Source and returns with it.
    if (!FIsAlpha && Source.FAlphaChannel) FAlphaChannel = std::move(Source.FAlphaChannel);
    UpdateTBitmapPalette();
}

// Row y of Source into row y of this bitmap by the rule of the format pair. Equal formats are
// copied byte for byte with the palette.
void TVLBitmap::ConvertRows(TVLBitmap& Source) {
    const TVLPixelFormat sf = Source.FPixelFormat, tf = FPixelFormat;
    // Zero-filled to 256 entries, so any index byte in a row is valid even when the source palette
    // is shorter; the missing entries read as black.
    std::array<TRGB, 256> sourcePalette{};
    for (int32_t i = 0; i < std::min(Source.FPaletteLength, 256); ++i)
        sourcePalette[static_cast<size_t>(i)] = Source.FPalette[static_cast<size_t>(i)];

    // The palette of a vl8p target.
    std::unique_ptr<TVLQuantizer> quantizer;
    if (tf == vl8p) {
        TRGB* pal = FPalette.get();
        if (sf == vl8p) {
            std::copy(sourcePalette.begin(), sourcePalette.end(), pal);
        } else if (sf == vl1g) {
            // Matches the row loop, which stores a clear bit as index 0 and a set bit as index 1.
            pal[0] = TRGB{0, 0, 0};
            pal[1] = TRGB{255, 255, 255};
        } else if (sf == vl24RGB) {
            std::array<TRGB, 256> colorMap{};
            const int32_t n = std::min(QuantizeColorCount, 256);  // the palette has 256 entries
            // Building the quantizer also fills colorMap, which is why the copy follows it. It has
            // to live through the row loop, where GetRGBIndex finds the entry for each pixel.
            quantizer = std::make_unique<TVLQuantizer>(Source, std::span<TRGB>(colorMap), n, -1, 0);
            std::copy(colorMap.begin(), colorMap.end(), pal);
        } else {  // the grey formats: a grey ramp
            // With this ramp the index equals the grey value: a sample of 200 is stored as 200 and
            // shows (200, 200, 200).
            for (int i = 0; i < 256; ++i) pal[i] = TRGB{uint8_t(i), uint8_t(i), uint8_t(i)};
        }
    }

    TVLAccessScope readSource(Source, {vldRead});
    TVLAccessScope writeThis(*this, {vldWrite});
    // The two rows may differ in length, so the copy of equal formats takes the shorter one.
    const int32_t w = FWidth, copyLen = std::min(FRowLen, Source.FRowLen);
    for (int32_t y = 0; y < FHeight; ++y) {
        const SourceRow s{sf, Source.GetScanLine(y), &sourcePalette};
        uint8_t* d = GetScanLine(y);
        // The vl1g branch only sets bits, so the row has to start at zero. This also clears the
        // bytes past the last pixel.
        std::memset(d, 0, static_cast<size_t>(FRowLen));
        if (sf == tf) {
            std::memcpy(d, s.Row, static_cast<size_t>(copyLen));
            continue;
        }
        switch (tf) {
            case vl1g:
                // The 8 x 8 matrix repeats across the image: x = 10, y = 3 uses entry 2 * 8 + 3 =
                // 19. A grey of 128 has level 32, so its pixel turns white where the entry is
                // below 32.
                for (int32_t x = 0; x < w; ++x)
                    if (VLDitherMatrix[size_t(x & 7) * 8 + (y & 7)] < s.Level(x))
                        d[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
                break;
            case vl8p:
                for (int32_t x = 0; x < w; ++x) {
                    switch (sf) {
                        case vl1g: d[x] = s.Bit(x) ? 1 : 0; break;
                        case vl8g: d[x] = s.Byte(x); break;
                        case vl16g: d[x] = static_cast<uint8_t>(s.Word(x) >> 8); break;
                        case vl32f: d[x] = static_cast<uint8_t>(FloatSample(s.Single(x), 255)); break;
                        case vl24RGB: {
                            const int32_t i = quantizer->GetRGBIndex(s.Rgb(x));
                            // An index outside the palette becomes entry 0; a bare cast would turn
                            // -1 into 255.
                            d[x] = static_cast<uint8_t>(i >= 0 && i < 256 ? i : 0);
                            break;
                        }
                        default: break;
                    }
                }
                break;
            case vl8g:
                for (int32_t x = 0; x < w; ++x) d[x] = s.Grey8(x);
                break;
            case vl16g:
                for (int32_t x = 0; x < w; ++x) {
                    const uint16_t v = s.Grey16(x);
                    // Low byte first, as Word reads it: 0x1234 is stored as 0x34, 0x12.
                    d[ptrdiff_t{2} * x] = static_cast<uint8_t>(v);
                    d[2 * x + 1] = static_cast<uint8_t>(v >> 8);
                }
                break;
            case vl24RGB:
                for (int32_t x = 0; x < w; ++x) {
                    const TRGB c = s.Color(x);
                    std::memcpy(d + ptrdiff_t{3} * x, &c, 3);
                }
                break;
            case vl32f:
                for (int32_t x = 0; x < w; ++x) {
                    const float f = s.Float(x);
                    std::memcpy(d + ptrdiff_t{4} * x, &f, 4);
                }
                break;
            case vl48RGB:
                for (int32_t x = 0; x < w; ++x) {
                    const TRGB48 c = s.Color48(x);
                    std::memcpy(d + ptrdiff_t{6} * x, &c, 6);
                }
                break;
            case vlCMYK:  // from vl24RGB only
                for (int32_t x = 0; x < w; ++x) {
                    const TCMYK c = VLRGB2CMYK(s.Rgb(x));
                    std::memcpy(d + ptrdiff_t{4} * x, &c, 4);
                }
                break;
            case vlCIELab:  // from vl24RGB only
                for (int32_t x = 0; x < w; ++x) {
                    const TCIELab c = VLRGB2CIELAB(s.Rgb(x));
                    std::memcpy(d + ptrdiff_t{3} * x, &c, 3);
                }
                break;
            case vlnull: break;
        }
    }
    // Follows the loop because the row pointers from GetScanLine are in use until its end.
    FreeAllMaps();
    Source.FreeAllMaps();
}

}  // namespace velbrin
