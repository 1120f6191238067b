// What the processing preview dialog edits, apart from its controls: the working values of its
// fourteen effect pages, loaded from and written back into the processing component's dialog
// settings, the operation each page runs on a bitmap (the same routine for the preview of the
// visible part and for the final run on the whole region), and the small rules of the pages'
// controls (lens refraction, automatic placement, typed angles, equalisation grips, gamma curve,
// preview scaling).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/core/vldefs.h"
#include "imaging/proc/vlconvolve.h"
#include "imaging/proc/vldialogparams.h"
#include "imaging/proc/vlpointops.h"
#include "platform/rtl/types.h"

namespace velbrin {

class TVLBitmap;
class TVLFtImage;
class TVelbrinProc;

// The pages by tag (the tag indexes the effect names).
enum TProcPreviewsPage : uint8_t {
    pgNone,
    pgContrast,
    pgHSL,
    pgRGB,
    pgUserFilter,
    pgHSV,
    pgEqualize,
    pgBumpMap,
    pgLens,
    pgWave,
    pgMorph,
    pgRotate,
    pgFFT,
    pgGamma,
    pgSharpen
};
constexpr int32_t ProcPreviewsPageCount = 14;
// The pages in the order of their tabs.
extern const std::array<TProcPreviewsPage, ProcPreviewsPageCount> ProcPreviewsTabOrder;
// The set member that shows a page.
TPreviewEffectsItem PageEffect(TProcPreviewsPage Page);
// The English name of a page's operation, as the undo caption uses it ("" for pgNone).
std::string EffectName(TProcPreviewsPage Page);
// False on the pages whose preview depends on the source view's position (bump map, lens, wave,
// rotate, FFT): the source view is then fitted and cannot be zoomed.
bool PageZooms(TProcPreviewsPage Page);
// True when a page is offered for Shown.
bool PageShown(TProcPreviewsPage Page, TPreviewEffects Shown);

// The working values of every page: the settings' fields (their defaults and the rows that copy
// them come from the settings' table), and what the pages hold besides.
struct TProcPreviewsWorking : TIPDialogParams {
    int32_t MeanRed = 0, MeanGreen = 0, MeanBlue = 0;  // of the source, taken at initialisation
    bool Equalize = false;
    bool FlipHorizontal = false, FlipVertical = false;
    int32_t GammaPosition = 10;  // gamma x 10, 1..100
    TVLChannels GammaChannels{vlcRed, vlcGreen, vlcBlue};

    // The rectangle of the frequency-domain image to clear (FftLeft, FftTop, FftRight,
    // FftBottom); none when a corner is below 0.
    bool HasFftRect() const { return FftLeft >= 0 && FftTop >= 0 && FftRight >= 0 && FftBottom >= 0; }
    double Gamma() const { return GammaPosition / 10.0; }
};

// A page's values from the settings (Source gives the contrast page its means and the bump-map
// and lens pages their automatic placement).
void InitPage(TProcPreviewsPage Page, const TIPDialogParams& Params, TVLBitmap& Source, TProcPreviewsWorking& W);
// A page's values into the settings (the automatic placement flags and the flips are not written).
void WritePage(TProcPreviewsPage Page, const TProcPreviewsWorking& W, TIPDialogParams& Params);

// How a page's operation runs: the progress report (none for a preview), and for a preview of
// the visible part of the source the source view's zoom (percent) and origin, by which the
// positions and sizes of bump map, lens and wave are scaled.
struct TProcApplyContext {
    TVLProgressEvent OnProgress;
    plat::TObject* Sender = nullptr;
    bool Preview = false;
    double ZoomPercent = 100;
    int32_t ViewX = 0, ViewY = 0;
};

// Runs the page's operation on the whole of Bitmap. Proc must be attached to Bitmap (the rotate
// and gamma pages go through it; it should not save undo entries). The FFT page is not run here
// (ApplyFFTPreview, ApplyFFTFinal).
void ApplyPage(TProcPreviewsPage Page, const TProcPreviewsWorking& W, TVLBitmap& Bitmap, TVelbrinProc& Proc,
               const TProcApplyContext& Context);

// The FFT page's preview: a copy of FT with the working rectangle cleared becomes Proc's picture
// by the inverse transform; FT itself is left as it was.
void ApplyFFTPreview(const TProcPreviewsWorking& W, const TVLFtImage& FT, TVelbrinProc& Proc);
// The FFT page's final run on Proc's picture: the transform is rebuilt from the picture (grey or
// RGB), the working rectangle (taken on a transform of side PreviewSide) is scaled to the new
// side and cleared, and the picture becomes the inverse transform.
void ApplyFFTFinal(const TProcPreviewsWorking& W, int32_t PreviewSide, TVLFtImage& FT, TVelbrinProc& Proc);
// The size of the copy the frequency-domain preview transforms: the longer side 128.
plat::TPoint FFTPreviewSize(int32_t Width, int32_t Height);

// --- the rules of the pages' controls --------------------------------------------------------

// An edit's integer, Default when it is not one.
int32_t ParseEditInt(const std::string& Text, int32_t Default);
// The lens refraction as the edit shows it (Trunc(r x 10 - 10)) and back (v / 10 + 1).
int32_t LensRefractionToEdit(double Refraction);
double LensRefractionFromEdit(int32_t Value);
// Automatic placement of the light or the lens on a Width x Height picture: the centre, and half
// the longer side as width and height.
struct TPlacement {
    int32_t Left, Top, Width, Height;
};
TPlacement AutoPlacement(int32_t Width, int32_t Height);
// A typed angle kept to two decimals (Trunc(angle x 100) / 100); 0 when not a number.
double TypedAngle(const std::string& Text);
// The rotate track bar's position for an angle.
int32_t AngleToPosition(double Angle);
// Grip Index (0 or 1) of an equalisation ruler moved to Position: a grip 1 left of grip 0 drags
// the other one onto the moved one.
void MoveGrip(int32_t Index, double Position, double& Grip0, double& Grip1);
// The down and up levels of a ruler after its grips moved: the channels checked (Gray checks all)
// take Trunc of the grips.
struct TEqChannels {
    bool Red = false, Green = false, Blue = false, Gray = true;
};
void GripsToLevels(double Grip0, double Grip1, TEqChannels Channels, TRGB& Down, TRGB& Up);
// The points of the gamma curve in a graph of Width x Height, from (0, Height) then one per level
// 0..255.
std::vector<plat::TPoint> GammaCurve(double Gamma, int32_t Width, int32_t Height);
// The preview's parameters of the bump map and lens (left, top, width, height) and of the wave
// (amplitude, wave length) on the visible part at the source view's zoom.
TPlacement ScalePlacement(const TPlacement& P, const TProcApplyContext& Context);

}  // namespace velbrin
