/*
 * Moves one page's values at a time between the dialog settings and a working copy, and runs that
 * page's operation on a bitmap. InitPage fills the working values and WritePage puts them back;
 * both leave the table-described fields to VLCopyDialogPage and handle only the exceptions
 * themselves. ApplyPage serves preview and final run alike, the context deciding whether lengths
 * are scaled, while the frequency-domain page has its own two routines because it needs a
 * transform. InitPage has to run before ApplyPage on the contrast page, whose means it measures.
 * The remaining functions are stateless conversions between control positions, typed text and
 * working values.
 */
#include "imaging/dialogs/procpreviewsmodel.h"

#include <algorithm>
#include <cmath>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vldither.h"
#include "imaging/core/vlmath.h"
#include "imaging/core/vltext.h"
#include "imaging/proc/velbrinproc.h"
#include "imaging/proc/vlautoenhance.h"
#include "imaging/proc/vlbumpmap.h"
#include "imaging/proc/vldistort.h"
#include "imaging/proc/vlfftimage.h"
#include "imaging/proc/vllens.h"
#include "imaging/proc/vlmorphology.h"
#include "imaging/proc/vlsharpen.h"
#include "platform/rtl/sysutils.h"

namespace velbrin {

// Tab order differs from tag order: pgHSV stands second here although its tag is 5. A tab index
// therefore has to go through this array and cannot be cast to a page.
const std::array<TProcPreviewsPage, ProcPreviewsPageCount> ProcPreviewsTabOrder{
    pgContrast, pgHSV,  pgHSL,   pgRGB,    pgUserFilter, pgEqualize, pgBumpMap,
    pgLens,     pgWave, pgMorph, pgRotate, pgFFT,        pgGamma,    pgSharpen};

TPreviewEffectsItem PageEffect(TProcPreviewsPage Page) {
    // Indexed by page tag, so the entries must follow the enum and not the tab order. Slot 0 gives
    // pgNone the value peAll, which is why callers here rule out pgNone first; a tag past the end
    // makes at() throw.
    static constexpr std::array<TPreviewEffectsItem, ProcPreviewsPageCount + 1> effects{
        peAll,  peContrast, peHSL,   peRGB,    peUserFilt, peHSV,   peEqualize, peBumpMap,
        peLens, peWave,     peMorph, peRotate, peFFT,      peGamma, peSharpen};
    return effects.at(Page);
}

std::string EffectName(TProcPreviewsPage Page) {
    static const std::array<const char*, ProcPreviewsPageCount + 1> names{"",
                                                                          "Contrast/Brightness",
                                                                          "HSL adjust",
                                                                          "RGB adjust",
                                                                          "Convolution Filter",
                                                                          "HSV adjust",
                                                                          "Histogram adjust",
                                                                          "Bump Map",
                                                                          "Lens effect",
                                                                          "Wave effect",
                                                                          "Morph",
                                                                          "Rotate",
                                                                          "FFT",
                                                                          "Gamma Correction",
                                                                          "Sharpen"};
    return names.at(Page);
}

bool PageZooms(TProcPreviewsPage Page) {
    return Page != pgBumpMap && Page != pgLens && Page != pgWave && Page != pgRotate && Page != pgFFT;
}

bool PageShown(TProcPreviewsPage Page, TPreviewEffects Shown) {
    return Page != pgNone && (Shown.Contains(peAll) || Shown.Contains(PageEffect(Page)));
}

void InitPage(TProcPreviewsPage Page, const TIPDialogParams& P, TVLBitmap& Source, TProcPreviewsWorking& W) {
    if (Page == pgNone) return;
    VLCopyDialogPage(PageEffect(Page), P, W, false);
    switch (Page) {
        // The means come from the source picture and are kept, so a preview of only a part works
        // with the same means as the final run.
        case pgContrast: _GetMediaContrastRGB(Source, W.MeanRed, W.MeanGreen, W.MeanBlue); break;
        case pgUserFilter: W.UserFilter = P.UserFilter; break;  // its values have no rows
        case pgEqualize: W.Equalize = false; break;
        case pgBumpMap:
            if (P.BumpMapAuto) {
                // Replaces the position and size just copied from the settings, so this must come
                // after VLCopyDialogPage.
                const TPlacement p = AutoPlacement(Source.GetWidth(), Source.GetHeight());
                W.BumpMapLeft = p.Left;
                W.BumpMapTop = p.Top;
                W.BumpMapWidth = p.Width;
                W.BumpMapHeight = p.Height;
            }
            break;
        case pgLens:
            if (P.LensAuto) {
                const TPlacement p = AutoPlacement(Source.GetWidth(), Source.GetHeight());
                W.LensLeft = p.Left;
                W.LensTop = p.Top;
                W.LensWidth = p.Width;
                W.LensHeight = p.Height;
            }
            break;
        case pgRotate:
            W.FlipHorizontal = false;
            W.FlipVertical = false;
            break;
        case pgGamma: {
            const TIPDialogField& row = *VLFindDialogParamField(&TIPDialogParams::GammaCorrectionValue);
            // The track bar holds tenths, so a setting of 2.25 becomes position 22, and Gamma()
            // then returns 2.2. The limits come from the settings table's row for this field,
            // which must exist because the lookup is dereferenced unchecked.
            W.GammaPosition = std::clamp(VLTruncInt32(P.GammaCorrectionValue * 10), row.Min, row.Max);
            W.GammaChannels = {vlcRed, vlcGreen, vlcBlue};
            break;
        }
        default: break;
    }
}

void WritePage(TProcPreviewsPage Page, const TProcPreviewsWorking& W, TIPDialogParams& P) {
    if (Page == pgNone) return;
    VLCopyDialogPage(PageEffect(Page), W, P, true);
    if (Page == pgUserFilter) P.UserFilter = W.UserFilter;
    // One negative corner is enough to mean no rectangle, so a mixed set such as 10, 5, -1, 20 is
    // stored as four times -1 and no half-valid rectangle stays in the settings.
    if (Page == pgFFT && !W.HasFftRect()) P.FftLeft = P.FftTop = P.FftRight = P.FftBottom = -1;
    if (Page == pgGamma) P.GammaCorrectionValue = W.Gamma();
}

TPlacement ScalePlacement(const TPlacement& P, const TProcApplyContext& C) {
    if (!C.Preview) return P;
    const double z = C.ZoomPercent / 100;
    // The origin is subtracted after zooming, so ViewX and ViewY count zoomed pixels. At 50
    // percent with ViewX 20, a Left of 100 becomes 30 and a Width of 80 becomes 40. Left and Top
    // may turn negative when the place lies before the visible part.
    return {VLTruncInt32(P.Left * z - C.ViewX), VLTruncInt32(P.Top * z - C.ViewY), VLTruncInt32(P.Width * z),
            VLTruncInt32(P.Height * z)};
}

void ApplyPage(TProcPreviewsPage Page, const TProcPreviewsWorking& W, TVLBitmap& Bitmap, TVelbrinProc& Proc,
               const TProcApplyContext& C) {
    const int32_t w = Bitmap.GetWidth(), h = Bitmap.GetHeight();
    if (w <= 0 || h <= 0) return;
    const TVLProgressEvent& ev = C.OnProgress;
    TProgressRec rec;
    rec.ProgressEvent = C.OnProgress;
    rec.Sender = C.Sender;
    switch (Page) {
        case pgContrast:
            _ContrastRGB(Bitmap, W.ContrastContrast, W.MeanRed, W.MeanGreen, W.MeanBlue, 0, 0, w, h, ev, C.Sender);
            _IntensityRGBall(Bitmap, W.ContrastBrightness, W.ContrastBrightness, W.ContrastBrightness, 0, 0, w, h, ev,
                             C.Sender);
            break;
        case pgHSL: _HSLvar(Bitmap, W.HslH, W.HslS, W.HslL, 0, 0, w, h, ev, C.Sender); break;
        case pgRGB: _IntensityRGBall(Bitmap, W.RgbR, W.RgbG, W.RgbB, 0, 0, w, h, ev, C.Sender); break;
        case pgUserFilter: _ApplyFilter(Bitmap, W.UserFilter, 0, 0, w, h, rec); break;
        case pgHSV: _HSVvar(Bitmap, W.HsvH, W.HsvS, W.HsvV, 0, 0, w, h, ev, C.Sender); break;
        case pgEqualize:
            // The steps run in sequence on the same pixels: threshold first, then the equalisation
            // levels on its result, and the automatic equalisation last and only when switched on.
            // Changing the order changes the picture.
            _Threshold(Bitmap, W.EqualizationThresholdDown, W.EqualizationThresholdUp, TRGB{0, 0, 0},
                       TRGB{255, 255, 255}, 0, 0, w, h, ev, C.Sender);
            _HistEqualize(Bitmap, W.EqualizationEqDown, W.EqualizationEqUp, 0, 0, w, h, ev, C.Sender);
            if (W.Equalize) _HistAutoEqualize(Bitmap, 0, 0, w, h, ev, C.Sender);
            break;
        case pgBumpMap: {
            const TPlacement p = ScalePlacement({W.BumpMapLeft, W.BumpMapTop, W.BumpMapWidth, W.BumpMapHeight}, C);
            _BumpMapping(Bitmap, p.Left, p.Top, p.Width, p.Height, W.BumpMapSrc, W.BumpMapCol, 0, 0, w, h, rec);
            break;
        }
        case pgLens: {
            const TPlacement p = ScalePlacement({W.LensLeft, W.LensTop, W.LensWidth, W.LensHeight}, C);
            _lens(Bitmap, p.Left, p.Top, p.Width, p.Height, W.LensRef, rec);
            break;
        }
        case pgWave: {
            // Amplitude and wave length are lengths in pixels and shrink with the preview: at 50
            // percent an amplitude of 15 becomes 7. The phase is passed on unscaled.
            const double z = C.Preview ? C.ZoomPercent / 100 : 1.0;
            _wave(Bitmap, VLTruncInt32(W.WaveAmplitude * z), VLTruncInt32(W.WaveWavelength * z), W.WavePhase,
                  W.WaveReflect, rec);
            break;
        }
        case pgMorph: _MorphFilter(Bitmap, W.MorphWinSize, W.MorphFilter, 0, 0, w, h, ev, C.Sender); break;
        case pgRotate:
            // Flips come before the rotation; mirroring a picture already turned would reverse the
            // direction of the turn. An angle of 0 skips the rotation altogether.
            if (W.FlipHorizontal) Proc.Flip(fdHorizontal);
            if (W.FlipVertical) Proc.Flip(fdVertical);
            if (W.RotateAngle != 0) Proc.Rotate(W.RotateAngle, true, vlrFast, -1);
            break;
        case pgGamma: Proc.GammaCorrect(W.Gamma(), W.GammaChannels); break;
        case pgSharpen: _Sharpen(Bitmap, 0, 0, w, h, W.SharpenSharpen, W.SharpenSize, ev, C.Sender); break;
        case pgFFT:
        case pgNone: break;
    }
}

void ApplyFFTPreview(const TProcPreviewsWorking& W, const TVLFtImage& FT, TVelbrinProc& Proc) {
    // Clearing works on a copy because the same transform serves the next preview: a moved or
    // removed rectangle must find the earlier coefficients intact.
    TVLFtImage copy;
    copy.Assign(FT);
    if (W.HasFftRect()) copy.ClearZone(W.FftLeft, W.FftTop, W.FftRight, W.FftBottom);
    Proc.FTConvertFrom(copy);
}

void ApplyFFTFinal(const TProcPreviewsWorking& W, int32_t PreviewSide, TVLFtImage& FT, TVelbrinProc& Proc) {
    TVLBitmap* picture = Proc.VLBitmap();
    if (!picture || picture->GetWidth() <= 0 || picture->GetHeight() <= 0) return;
    FT.BuildFT(*picture, W.FftGrayscale ? vlitGrayscale : vlitRGB);
    if (W.HasFftRect() && PreviewSide > 0) {
        // Read after BuildFT, since the ratio needs the side of the new transform. With a
        // PreviewSide of 128 and a new side of 1024, r is 8 and a left edge of 10 becomes 80.
        // Without a rectangle or a positive PreviewSide nothing is cleared, yet the picture still
        // goes through the transform and back.
        const double r = static_cast<double>(FT.ComplexSize()) / PreviewSide;
        FT.ClearZone(VLTruncInt32(W.FftLeft * r), VLTruncInt32(W.FftTop * r), VLTruncInt32(W.FftRight * r),
                     VLTruncInt32(W.FftBottom * r));
    }
    Proc.FTConvertFrom(FT);
}

plat::TPoint FFTPreviewSize(int32_t Width, int32_t Height) {
    if (Width <= 0 || Height <= 0) return {0, 0};
    // The product is taken in 64 bits so that large sides cannot overflow. 1000 x 500 gives 128 x
    // 64; 5000 x 10 would truncate to a height of 0 and is raised to 1. Smaller pictures are
    // enlarged to 128 as well.
    if (Width > Height) return {128, std::max<int32_t>(1, static_cast<int32_t>(int64_t(Height) * 128 / Width))};
    return {std::max<int32_t>(1, static_cast<int32_t>(int64_t(Width) * 128 / Height)), 128};
}

int32_t ParseEditInt(const std::string& Text, int32_t Default) { return plat::StrToIntDef(Text, Default); }

int32_t LensRefractionToEdit(double Refraction) { return VLTruncInt32(Refraction * 10 - 10); }

double LensRefractionFromEdit(int32_t Value) { return Value / 10.0 + 1; }

TPlacement AutoPlacement(int32_t Width, int32_t Height) {
    // A 640 x 480 picture gives Left 320, Top 240 and a side of 320.
    const int32_t side = std::max(Width, Height) / 2;
    return {Width / 2, Height / 2, side, side};
}

int32_t AngleToPosition(double Angle) { return VLTruncInt32(Angle * 100); }

double TypedAngle(const std::string& Text) {
    const double a = VLStrToFloatDef(Text, 0);
    // Infinity and NaN have to be caught before the conversion to an integer position.
    if (!std::isfinite(a)) return 0;
    // Limits the angle to -180..180 in hundredths of a degree: 200 becomes 180, and 12.345 becomes
    // 12.34.
    return std::clamp(AngleToPosition(a), -18000, 18000) / 100.0;
}

// Keeps Grip0 <= Grip1 by pushing the other grip along: with grips at 50 and 200, moving grip 0 to
// 220 puts both at 220. An Index other than 0 counts as grip 1.
void MoveGrip(int32_t Index, double Position, double& Grip0, double& Grip1) {
    if (Index == 0) {
        Grip0 = Position;
        if (Grip1 < Grip0) Grip1 = Grip0;
    } else {
        Grip1 = Position;
        if (Grip1 < Grip0) Grip0 = Grip1;
    }
}

void GripsToLevels(double Grip0, double Grip1, TEqChannels Ch, TRGB& Down, TRGB& Up) {
    const uint8_t d = VLTruncByte(Grip0), u = VLTruncByte(Grip1);
    // Gray overrides the single channels. A channel not selected keeps its previous levels, so the
    // ruler can give each colour its own range in turn.
    if (Ch.Red || Ch.Gray) {
        Down.r = d;
        Up.r = u;
    }
    if (Ch.Green || Ch.Gray) {
        Down.g = d;
        Up.g = u;
    }
    if (Ch.Blue || Ch.Gray) {
        Down.b = d;
        Up.b = u;
    }
}

std::vector<plat::TPoint> GammaCurve(double Gamma, int32_t Width, int32_t Height) {
    std::vector<plat::TPoint> points;
    // Written as !(Gamma > 0) so that NaN is refused along with zero and negative values, before 1
    // / Gamma is taken.
    if (Width <= 0 || Height <= 0 || !(Gamma > 0)) return points;
    points.reserve(257);
    points.push_back({0, Height});
    for (int32_t i = 0; i <= 255; ++i) {
        // For gamma 2, level 64 gives v = 128; in a 100 x 100 graph that is x 25, y 49. Heights
        // are inverted because y grows downwards, and the clamps keep level 0 on the last row and
        // level 255 in the last column.
        const int32_t v = std::clamp(VLRoundInt32(VLPower(i / 255.0, 1 / Gamma) * 255), 0, 255);
        const int32_t y = std::clamp(VLTruncInt32((255 - v) / 255.0 * Height), 0, Height - 1);
        const int32_t x = std::clamp(VLTruncInt32(i / 255.0 * Width), 0, Width - 1);
        points.push_back({x, y});
    }
    return points;
}

}  // namespace velbrin
