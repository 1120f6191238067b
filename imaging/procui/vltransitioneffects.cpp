/*
 * Runs a timed transition from a start image to an end image. The images are sized and filled
 * first; Run then builds row tables into them, locks the view's painting and starts the timer.
 * Each tick draws the current step, 0 to 1024, into the frame image, blits it to the host's canvas
 * and derives the next step from the elapsed time, until the duration is over and Stop ends the
 * run. Many effects only add to what the frame already shows, so they rely on step 0 having laid
 * down the start picture. PrepareBitmap and CreateBitmapFrame use the same drawing without the
 * timer.
 */
#include "imaging/procui/vltransitioneffects.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/core/vlblend.h"
#include "imaging/core/vlcolorhelpers.h"
#include "imaging/core/vlresample.h"
#include "imaging/proc/vltransitiontable.h"
#include "platform/gdi/dib.h"

namespace velbrin {

namespace {

// Run and PrepareBitmap seed the generator with this same value, so the random effects repeat the
// same pattern from run to run.
constexpr uint32_t vlRandomSeed = 5489u;

// In the default rounding mode halves go to the even neighbour: 512 / 1024 gives 0, while 1536 /
// 1024 gives 2.
int32_t RoundDiv1024(int64_t Product) {
    return static_cast<int32_t>(std::nearbyint(static_cast<double>(Product) / 1024.0));
}

bool Is24Bit(const plat::TBitmap& B) { return B.BitsPerPixel() == 24; }

// F[i] = (A[i] (1024 - S) + B[i] S) >> 10, which equals A + floor((B - A) S / 1024) and, for S
// in 1..1023, A + floor(2 (B - A) x 32 S / 65536): a product of two 16-bit numbers of which only
// the upper half is needed, which the processor does on many bytes at once.
// The AVX2 clone is left out under the sanitizers, whose run-times are not ready when the clone is
// chosen at start-up.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__) && \
    !defined(__SANITIZE_THREAD__)
__attribute__((target_clones("avx2", "default")))
#endif
void BlendRow(uint8_t* __restrict F, const uint8_t* __restrict A, const uint8_t* __restrict B, int32_t N,
              int32_t S) {
    // Both ends are plain copies: at S = 1024 the factor 32 * S would be 32768, one more than a
    // signed 16-bit number holds.
    if (S <= 0 || S >= 1024) {
        std::memcpy(F, S <= 0 ? A : B, static_cast<size_t>(N));
        return;
    }
    const int16_t w = static_cast<int16_t>(32 * S);
    for (int32_t i = 0; i < N; ++i) {
        // The doubled difference stays within -510..510. For A = 200, B = 100, S = 512: d = -200,
        // w = 16384, the product shifted right by 16 is -50, and the result is 150.
        const auto d = static_cast<int16_t>(2 * (B[i] - A[i]));
        F[i] = static_cast<uint8_t>(A[i] + static_cast<int16_t>((static_cast<int32_t>(d) * w) >> 16));
    }
}

}  // namespace

TVLTransitionEffects::TVLTransitionEffects(TVLView* AView, TVLTransitionHost* AHost)
    : StartImage(std::make_unique<plat::TBitmap>()),
      EndImage(std::make_unique<plat::TBitmap>()),
      FrameImage(std::make_unique<plat::TBitmap>()),
      View(AView),
      FHost(AHost),
      FTimer(std::make_unique<plat::TTimer>(nullptr)),
      FRandom(vlRandomSeed) {
    for (plat::TBitmap* b : {StartImage.get(), EndImage.get(), FrameImage.get()}) {
        b->SetPixelFormat(plat::pf24bit);
        b->SetSize(1, 1);
    }
    FTimer->SetEnabled(false);
    // The interval only sets how often frames are drawn; the pace of the effect comes from the
    // elapsed time, so late ticks skip steps instead of lengthening the run.
    FTimer->SetInterval(1);
    FTimer->SetOnTimer([this](plat::TObject* Sender) { TimerEvent(Sender); });
}

TVLTransitionEffects::~TVLTransitionEffects() {
    if (IsRunning) {
        // The view is not asked to update while this object is being destroyed, but Stop still
        // releases the paint lock and fires the stop event.
        UpdateOnStop = false;
        Stop();
    }
}

// ---------------------------------------------------------------- run protocol

void TVLTransitionEffects::SetSizes(int32_t Width, int32_t Height) {
    // Ends a current run before the buffers change under it. The row tables are not rebuilt here,
    // so Run or PrepareBitmap has to do that before anything can be drawn.
    Stop();
    FrameWidth = std::max(Width, 0);
    FrameHeight = std::max(Height, 0);
    for (plat::TBitmap* b : {FrameImage.get(), StartImage.get(), EndImage.get()}) {
        if (!Is24Bit(*b)) b->SetPixelFormat(plat::pf24bit);
        b->SetSize(FrameWidth, FrameHeight);
    }
}

// The tables hold raw pointers into the images' pixels, so they must be built again after an image
// is resized or reassigned. The callers first check that the three images have FrameHeight rows.
void TVLTransitionEffects::BuildRowTables() {
    auto rows = [this](plat::TBitmap& B, std::vector<uint8_t*>& R) {
        R.assign(static_cast<size_t>(FrameHeight), nullptr);
        for (int32_t y = 0; y < FrameHeight; ++y) R[static_cast<size_t>(y)] = B.ScanLine(y);
    };
    rows(*StartImage, StartRows);
    rows(*EndImage, EndRows);
    rows(*FrameImage, FrameRows);
}

// The three images hold the frame's size in 24 bits and the row tables point into them.
bool TVLTransitionEffects::ImagesReady() const {
    const int32_t w = FrameWidth, h = FrameHeight;
    if (w <= 0 || h <= 0) return false;
    const plat::TBitmap* images[] = {StartImage.get(), EndImage.get(), FrameImage.get()};
    const std::vector<uint8_t*>* tables[] = {&StartRows, &EndRows, &FrameRows};
    for (int i = 0; i < 3; ++i) {
        const plat::TBitmap& b = *images[i];
        if (b.Width() != w || b.Height() != h || !Is24Bit(b)) return false;
        // The size test comes first, so that element 0 exists. Comparing just the first row
        // detects a pixel buffer that has moved, at the same cost for any height.
        if (tables[i]->size() != static_cast<size_t>(h) || (*tables[i])[0] != b.ScanLine(0)) return false;
    }
    return true;
}

void TVLTransitionEffects::Run(bool UpdateAtEnd) {
    if (EffectKind == vlttNone) return;
    if (IsRunning) {
        // EndRun and not Stop: Stop would shrink the images to 1 x 1, and the new run still needs
        // their contents.
        EndRun();
        if (IsRunning) return;  // the stop event started a run of its own
    }
    UpdateOnStop = UpdateAtEnd;
    IsRunning = true;
    Step = 0;
    RandomDone = 0;
    FrameCount = 0;
    FRandom.seed(vlRandomSeed);
    const auto fits = [this](const plat::TBitmap& B) {
        return B.Width() == FrameWidth && B.Height() == FrameHeight && Is24Bit(B);
    };
    // Stop leaves the images at 1 x 1 but keeps FrameWidth and FrameHeight, so a further Run fails
    // this test until the images have been set up again. A 1 x 1 frame is refused because it could
    // not be told from that idle state.
    if ((FrameWidth > 1 || FrameHeight > 1) && FrameWidth > 0 && FrameHeight > 0 && fits(*StartImage) &&
        fits(*EndImage) && fits(*FrameImage)) {
        if (View) {
            View->LockPaint();
            // Remembers that this run took the lock, so that FinishRun releases it once and not
            // for a run that never locked.
            FHoldsPaintLock = true;
        }
        BuildRowTables();
        StartTick = plat::GetTickCount();
        FTimer->SetEnabled(true);
    } else {
        // A run that cannot start ends quietly: no timer, no lock and no stop event.
        IsRunning = false;
    }
}

// The order matters. The flag is cleared before unlocking, so a nested call cannot unlock twice;
// the lock is gone before the view updates; and the event comes last, because its handler may
// start another run whose state must not be touched afterwards.
void TVLTransitionEffects::FinishRun() {
    if (FHoldsPaintLock) {
        FHoldsPaintLock = false;
        if (View) View->NPUnLockPaint();
    }
    if (UpdateOnStop && View) View->Update();
    if (OnStopEvent) OnStopEvent(View);
}

// Ends the run but leaves the images intact for the run that follows. IsRunning is cleared before
// FinishRun, so a stop handler that calls Run starts afresh instead of ending this run again.
void TVLTransitionEffects::EndRun() {
    FTimer->SetEnabled(false);
    IsRunning = false;
    FinishRun();
}

void TVLTransitionEffects::Stop() {
    // Whatever EffectKind now says: a run left running would keep the view locked.
    if (!IsRunning) return;
    FTimer->SetEnabled(false);
    IsRunning = false;
    // Shrinking gives back the pixel memory and leaves the row tables stale; DrawFrame asks
    // ImagesReady before it uses them.
    for (plat::TBitmap* b : {StartImage.get(), EndImage.get(), FrameImage.get()}) b->SetSize(1, 1);
    FinishRun();
}

void TVLTransitionEffects::PrepareBitmap(const plat::TBitmap& StartBitmap, const plat::TBitmap& EndBitmap) {
    if (EffectKind == vlttNone) return;
    // Set so that the Stop inside SetSizes does not return early; Stop clears it again.
    IsRunning = true;
    Step = 0;
    RandomDone = 0;
    FrameCount = 0;
    FRandom.seed(vlRandomSeed);
    // As at the end of a run: the stop event fires (once), the view is updated if the last run
    // asked for it.
    SetSizes(StartBitmap.Width(), StartBitmap.Height());
    // Assigned after SetSizes, whose Stop shrinks the images. The frame also begins as the start
    // picture, so effects that only add end pixels have the right ground even if the first step
    // asked for is not 0.
    StartImage->Assign(StartBitmap);
    FrameImage->Assign(StartBitmap);
    EndImage->Assign(EndBitmap);
    // Bitmaps of another size or depth than the start one are taken but never drawn from.
    if ((FrameWidth > 1 || FrameHeight > 1) && Is24Bit(*StartImage) && Is24Bit(*EndImage) &&
        EndImage->Width() == FrameWidth && EndImage->Height() == FrameHeight)
        BuildRowTables();
}

// Maps elapsed milliseconds to a step in 0..1024; a duration of zero or less counts as already
// finished.
int32_t TVLTransitionEffects::StepForElapsed(uint32_t Elapsed) const {
    const double t = DurationMs > 0 ? static_cast<double>(Elapsed) / DurationMs : 1.0;
    double v = 0;
    switch (StepTiming) {
        case vlttLinear: v = 1024 * t; break;
        // Starts slowly: t = 0 gives step 6, t = 0.5 step 82 and t = 1 step 1003. The curve stays
        // short of 1024 within the duration, and the closing blit in TimerEvent covers the rest
        // when UpdateOnStop is set.
        case vlttExponential: v = 1024 * std::exp(5 * t - 2.718) / 10; break;
        case vlttLogarithmic:
            // Below t = exp(-2.718) / 10 the curve is negative (and has no value at 0): step 0.
            v = t > 0 ? 1024 * (std::log(10 * t) + 2.718) / 5 : 0;
            break;
    }
    // Written as a negated test so that a value that is not a number also ends as step 0.
    if (!(v >= 0)) return 0;
    if (v >= 1024) return 1024;
    return static_cast<int32_t>(v);
}

// Draws the step worked out at the previous tick, so the first tick of a run shows step 0. The
// step handler is called before drawing and may stop the run, which would leave nothing to draw.
void TVLTransitionEffects::TimerEvent(plat::TObject*) {
    if (!IsRunning) return;
    if (OnStepEvent) {
        OnStepEvent(View, Step);
        if (!IsRunning) return;  // the handler ended the run
    }
    ++FrameCount;
    DrawFrame(Step);
    BlitFrame(*FrameImage);
    // Unsigned subtraction survives a wrap of the tick counter: 5 - 4294967290 gives 11.
    const uint32_t elapsed = plat::GetTickCount() - StartTick;
    if (DurationMs <= 0 || elapsed >= static_cast<uint32_t>(DurationMs)) {
        // The last drawn step is usually below 1024, so the end image is shown once in full. Pan
        // and zoom draws from PanZoomSource and not from EndImage, so its last frame has to stay.
        if (UpdateOnStop && EffectKind != vlttPanZoom) BlitFrame(*EndImage);
        Stop();
        return;
    }
    Step = StepForElapsed(elapsed);
}

void TVLTransitionEffects::BlitFrame(const plat::TBitmap& Image) {
    plat::TCanvas* canvas = FHost ? FHost->TransitionCanvas() : nullptr;
    if (!canvas || Image.Width() != FrameWidth || Image.Height() != FrameHeight || !Is24Bit(Image)) return;
    plat::TBitmapInfo info;
    info.bmiHeader.biWidth = FrameWidth;
    // A negative height marks the pixel rows as running from top to bottom.
    info.bmiHeader.biHeight = -FrameHeight;
    info.bmiHeader.biBitCount = 24;
    canvas->StretchDIBits(0, 0, FrameWidth, FrameHeight, 0, 0, FrameWidth, FrameHeight,
                          const_cast<plat::TBitmap&>(Image).Bits(), info, plat::DIB_RGB_COLORS, plat::SRCCOPY);
}

void TVLTransitionEffects::CreateBitmapFrame(int32_t StepThousandths, plat::TBitmap& Bitmap) {
    Bitmap.SetPixelFormat(plat::pf24bit);
    Bitmap.SetSize(FrameWidth, FrameHeight);
    // Widened to 64 bits before multiplying, then rounded down: 500 becomes 512 and 333 becomes
    // 340.
    Step = std::clamp(static_cast<int32_t>(static_cast<int64_t>(StepThousandths) * 1024 / 1000), 0, 1024);
    ++FrameCount;
    // Effects that only add end pixels do not take back what a higher step drew, so steps should
    // be asked for in rising order, or begun again with PrepareBitmap.
    DrawFrame(Step);
    if (FrameImage->Width() != FrameWidth || FrameImage->Height() != FrameHeight || !Is24Bit(*FrameImage)) return;
    const size_t len = static_cast<size_t>(FrameWidth) * 3;
    for (int32_t y = 0; y < FrameHeight; ++y) std::memcpy(Bitmap.ScanLine(y), FrameImage->ScanLine(y), len);
}

void TVLTransitionEffects::DrawFrame(int32_t S) {
    if (!ImagesReady()) return;
    S = std::clamp(S, 0, 1024);
    switch (EffectKind) {
        case vlttCrossDissolve: return CrossDissolve(S);
        case vlttFadeOut: return FadeOut(S);
        case vlttFadeIn: return FadeIn(S);
        case vlttFadeOutIn: return FadeOutIn(S);
        case vlttLeftRight1: return LeftRight1(S);
        case vlttLeftRight2: return LeftRight2(S);
        case vlttRightLeft1: return RightLeft1(S);
        case vlttRightLeft2: return RightLeft2(S);
        case vlttUpDown1: return UpDown1(S);
        case vlttUpDown2: return UpDown2(S);
        case vlttDownUp1: return DownUp1(S);
        case vlttDownUp2: return DownUp2(S);
        case vlttFromUpLeft: return FromUpLeft(S);
        case vlttFromUpRight: return FromUpRight(S);
        case vlttFromBottomLeft: return FromBottomLeft(S);
        case vlttFromBottomRight: return FromBottomRight(S);
        case vlttMoveLeftRight1: return MoveLeftRight1(S);
        case vlttMoveLeftRight2: return MoveLeftRight2(S);
        case vlttMoveRightLeft1: return MoveRightLeft1(S);
        case vlttMoveRightLeft2: return MoveRightLeft2(S);
        case vlttMoveUpDown1: return MoveUpDown1(S);
        case vlttMoveUpDown2: return MoveUpDown2(S);
        case vlttMoveDownUp1: return MoveDownUp1(S);
        case vlttMoveDownUp2: return MoveDownUp2(S);
        case vlttRandomPoints: return RandomPoints(S);
        case vlttRandomBoxes: return RandomBoxes(S);
        case vlttCenter1: return Center1(S);
        case vlttCenter2: return Center2(S);
        case vlttCenterZoom1: return CenterZoom1(S);
        case vlttCenterZoom2: return CenterZoom2(S);
        case vlttPanZoom: return PanZoom(S);
        // Kinds without a method of their own are looked up in the effect table.
        default: return TableEffect(S);
    }
}

// ---------------------------------------------------------------- drawing helpers

void TVLTransitionEffects::CopyBlock(const std::vector<uint8_t*>& Rows, int32_t SrcX, int32_t SrcY, int32_t DstX,
                                     int32_t DstY, int32_t W, int32_t H) {
    // Cut to both images (all are the frame's size).
    if (SrcX < 0) {
        // A negative start on one side moves the other side by the same amount: SrcX = -2, DstX =
        // 0, W = 10 becomes SrcX = 0, DstX = 2, W = 8. The slide effects rely on the same cut for
        // a negative DstX.
        W += SrcX;
        DstX -= SrcX;
        SrcX = 0;
    }
    if (SrcY < 0) {
        H += SrcY;
        DstY -= SrcY;
        SrcY = 0;
    }
    if (DstX < 0) {
        W += DstX;
        SrcX -= DstX;
        DstX = 0;
    }
    if (DstY < 0) {
        H += DstY;
        SrcY -= DstY;
        DstY = 0;
    }
    // Source rows narrower than the frame, as StretchInto passes, are still not overrun: the cuts
    // above raise SrcX only by what they take from W.
    W = std::min({W, FrameWidth - SrcX, FrameWidth - DstX});
    H = std::min({H, FrameHeight - SrcY, FrameHeight - DstY});
    // Must precede the conversion to size_t, where a negative width would become a huge length.
    if (W <= 0 || H <= 0) return;
    const size_t len = static_cast<size_t>(W) * 3;
    for (int32_t y = 0; y < H; ++y)
        std::memcpy(FrameRows[size_t(DstY) + y] + ptrdiff_t{3} * DstX, Rows[size_t(SrcY) + y] + ptrdiff_t{3} * SrcX,
                    len);
}

void TVLTransitionEffects::StartFirst(int32_t S) {
    // Later steps rely on the frame still holding the start picture from step 0 and paint only the
    // end image's part over it.
    if (S == 0) CopyBlock(StartRows, 0, 0, 0, 0, FrameWidth, FrameHeight);
}

// Every byte = (a (1024 - S) + b S) >> 10, a and b from the rows of an image or from a colour
// (blue, green, red) when the rows are empty. Written as a + ((b - a) S >> 10), the same value.
void TVLTransitionEffects::Blend(const std::vector<uint8_t*>& A, const uint8_t* AColor, const std::vector<uint8_t*>& B,
                                 const uint8_t* BColor, int32_t S) {
    const int32_t n = FrameWidth * 3;
    std::vector<uint8_t> ca, cb;
    if (AColor) {
        ca.resize(static_cast<size_t>(n));
        // One row of the colour is enough, since the loop below reuses it for each frame row.
        for (int32_t i = 0; i < n; ++i) ca[static_cast<size_t>(i)] = AColor[i % 3];
    }
    if (BColor) {
        cb.resize(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) cb[static_cast<size_t>(i)] = BColor[i % 3];
    }
    for (int32_t y = 0; y < FrameHeight; ++y) {
        // The colour is tested first because the matching row table is empty when a colour is
        // given.
        const uint8_t* a = AColor ? ca.data() : A[static_cast<size_t>(y)];
        const uint8_t* b = BColor ? cb.data() : B[static_cast<size_t>(y)];
        BlendRow(FrameRows[static_cast<size_t>(y)], a, b, n, S);
    }
}

// A line in clRed (blue 0, green 0, red 255) across the frame at column or row Pos.
void TVLTransitionEffects::RedLine(bool Vertical, int32_t Pos) {
    if (Vertical) {
        // A position at the far edge is dropped: LeftRight2 at step 1024 asks for column
        // FrameWidth, so its finished frame carries no line.
        if (Pos < 0 || Pos >= FrameWidth) return;
        for (int32_t y = 0; y < FrameHeight; ++y) {
            uint8_t* p = FrameRows[static_cast<size_t>(y)] + ptrdiff_t{3} * Pos;
            p[0] = 0, p[1] = 0, p[2] = 255;
        }
    } else {
        if (Pos < 0 || Pos >= FrameHeight) return;
        uint8_t* p = FrameRows[static_cast<size_t>(Pos)];
        for (int32_t x = 0; x < FrameWidth; ++x, p += 3) p[0] = 0, p[1] = 0, p[2] = 255;
    }
}

// The whole image stretched with an area average into the frame rectangle (X, Y, W, H).
void TVLTransitionEffects::StretchInto(plat::TBitmap& Image, int32_t X, int32_t Y, int32_t W, int32_t H) {
    if (W <= 0 || H <= 0) return;
    // Any image other than StartImage is taken to be EndImage, so callers may pass just these two.
    const std::vector<uint8_t*>& rows = &Image == StartImage.get() ? StartRows : EndRows;
    if (W == FrameWidth && H == FrameHeight) return CopyBlock(rows, 0, 0, X, Y, W, H);
    TVLBitmap source;
    source.EncapsulateTBitmap(&Image, false);
    // The scratch bitmap is kept between frames and allocated again only when the size changes.
    if (FStretchTmp.GetWidth() != W || FStretchTmp.GetHeight() != H || FStretchTmp.GetPixelFormat() != vl24RGB)
        FStretchTmp.Allocate(W, H, vl24RGB);
    _ResampleLinearEx(source, FStretchTmp);
    std::vector<uint8_t*> tmpRows(static_cast<size_t>(H));
    for (int32_t y = 0; y < H; ++y) tmpRows[static_cast<size_t>(y)] = FStretchTmp.GetScanLine(y);
    CopyBlock(tmpRows, 0, 0, X, Y, W, H);
}

// ---------------------------------------------------------------- the engine's own effects

void TVLTransitionEffects::CrossDissolve(int32_t S) { Blend(StartRows, nullptr, EndRows, nullptr, S); }

void TVLTransitionEffects::FadeOut(int32_t S) {
    const TRGB bg = TColor2TRGB(View ? View->Background() : plat::clBlack);
    const uint8_t c[3] = {bg.b, bg.g, bg.r};
    Blend(StartRows, nullptr, {}, c, S);
}

void TVLTransitionEffects::FadeIn(int32_t S) {
    const TRGB bg = TColor2TRGB(View ? View->Background() : plat::clBlack);
    const uint8_t c[3] = {bg.b, bg.g, bg.r};
    Blend({}, c, EndRows, nullptr, S);
}

void TVLTransitionEffects::FadeOutIn(int32_t S) {
    // The first half fades to the background and the second half away from it: S = 256 is
    // FadeOut(512), S = 512 is FadeIn(0), the plain background, and S = 1024 is FadeIn(1024).
    if (S < 512)
        FadeOut(2 * S);
    else
        FadeIn(2 * S - 1024);
}

void TVLTransitionEffects::LeftRight1(int32_t S) {
    StartFirst(S);
    CopyBlock(EndRows, 0, 0, 0, 0, (S * FrameWidth) >> 10, FrameHeight);
}

void TVLTransitionEffects::LeftRight2(int32_t S) {
    // The copied area grows over the line of the previous step, so no trail of red lines stays
    // behind.
    LeftRight1(S);
    RedLine(true, (S * FrameWidth) >> 10);
}

void TVLTransitionEffects::RightLeft1(int32_t S) {
    StartFirst(S);
    // Position and width are rounded separately: for a width of 100 and S = 256 the end image's
    // columns 75..99 are shown, x = 75 and 25 wide.
    const int32_t x = RoundDiv1024(int64_t(FrameWidth) * (1024 - S));
    CopyBlock(EndRows, x, 0, x, 0, RoundDiv1024(int64_t(S) * FrameWidth), FrameHeight);
}

void TVLTransitionEffects::RightLeft2(int32_t S) {
    RightLeft1(S);
    RedLine(true, RoundDiv1024(int64_t(FrameWidth) * (1024 - S)));
}

void TVLTransitionEffects::UpDown1(int32_t S) {
    StartFirst(S);
    CopyBlock(EndRows, 0, 0, 0, 0, FrameWidth, RoundDiv1024(int64_t(S) * FrameHeight));
}

void TVLTransitionEffects::UpDown2(int32_t S) {
    UpDown1(S);
    RedLine(false, RoundDiv1024(int64_t(S) * FrameHeight));
}

void TVLTransitionEffects::DownUp1(int32_t S) {
    StartFirst(S);
    const int32_t y = RoundDiv1024(int64_t(FrameHeight) * (1024 - S));
    CopyBlock(EndRows, 0, y, 0, y, FrameWidth, RoundDiv1024(int64_t(S) * FrameHeight));
}

void TVLTransitionEffects::DownUp2(int32_t S) {
    DownUp1(S);
    RedLine(false, RoundDiv1024(int64_t(FrameHeight) * (1024 - S)));
}

// The whole end image drawn at ((1024 - S) W >> 10, (1024 - S) H >> 10) with the given signs.
void TVLTransitionEffects::SlideFrom(int32_t S, int32_t SignX, int32_t SignY) {
    StartFirst(S);
    // The sign is applied after the shift, so both directions round alike. With width 100, S = 256
    // and SignX = -1, dx is -75, and CopyBlock puts the end image's columns 75..99 at 0..24.
    const int32_t dx = SignX * (((1024 - S) * FrameWidth) >> 10), dy = SignY * (((1024 - S) * FrameHeight) >> 10);
    CopyBlock(EndRows, 0, 0, dx, dy, FrameWidth, FrameHeight);
}

void TVLTransitionEffects::FromUpLeft(int32_t S) { SlideFrom(S, -1, -1); }
void TVLTransitionEffects::FromUpRight(int32_t S) { SlideFrom(S, 1, -1); }
void TVLTransitionEffects::FromBottomLeft(int32_t S) { SlideFrom(S, -1, 1); }
void TVLTransitionEffects::FromBottomRight(int32_t S) { SlideFrom(S, 1, 1); }

void TVLTransitionEffects::MoveLeftRight1(int32_t S) {
    // The end image pushes the start image out to the right. With width 100 and S = 256, c is 25:
    // end columns 75..99 land at 0..24 and start columns 0..74 at 25..99. The two copies fill the
    // frame, so nothing depends on the previous step.
    const int32_t c = (S * FrameWidth) >> 10, w = FrameWidth;
    CopyBlock(EndRows, w - c, 0, 0, 0, c, FrameHeight);
    CopyBlock(StartRows, 0, 0, c, 0, w - c, FrameHeight);
}

void TVLTransitionEffects::MoveLeftRight2(int32_t S) {
    // Here the end image lies still and is uncovered while the start image slides off to the
    // right.
    const int32_t c = (S * FrameWidth) >> 10, w = FrameWidth;
    CopyBlock(EndRows, 0, 0, 0, 0, c, FrameHeight);
    CopyBlock(StartRows, 0, 0, c, 0, w - c, FrameHeight);
}

void TVLTransitionEffects::MoveRightLeft1(int32_t S) {
    // c is the width still showing the start image, so it shrinks as S grows; the start image
    // leaves to the left and the end image follows it in.
    const int32_t c = ((1024 - S) * FrameWidth) >> 10, w = FrameWidth;
    CopyBlock(StartRows, w - c, 0, 0, 0, c, FrameHeight);
    CopyBlock(EndRows, 0, 0, c, 0, w - c, FrameHeight);
}

void TVLTransitionEffects::MoveRightLeft2(int32_t S) {
    // The start image lies still while the end image slides in over it from the right.
    const int32_t c = ((1024 - S) * FrameWidth) >> 10, w = FrameWidth;
    CopyBlock(StartRows, 0, 0, 0, 0, c, FrameHeight);
    CopyBlock(EndRows, 0, 0, c, 0, w - c, FrameHeight);
}

void TVLTransitionEffects::MoveUpDown1(int32_t S) {
    const int32_t c = (S * FrameHeight) >> 10, h = FrameHeight;
    CopyBlock(EndRows, 0, h - c, 0, 0, FrameWidth, c);
    CopyBlock(StartRows, 0, 0, 0, c, FrameWidth, h - c);
}

void TVLTransitionEffects::MoveUpDown2(int32_t S) {
    const int32_t c = (S * FrameHeight) >> 10, h = FrameHeight;
    CopyBlock(EndRows, 0, 0, 0, 0, FrameWidth, c);
    CopyBlock(StartRows, 0, 0, 0, c, FrameWidth, h - c);
}

void TVLTransitionEffects::MoveDownUp1(int32_t S) {
    const int32_t c = ((1024 - S) * FrameHeight) >> 10, h = FrameHeight;
    CopyBlock(StartRows, 0, h - c, 0, 0, FrameWidth, c);
    CopyBlock(EndRows, 0, 0, 0, c, FrameWidth, h - c);
}

void TVLTransitionEffects::MoveDownUp2(int32_t S) {
    // The start image slides up and away, uncovering an end image that stays in place, because its
    // rows are read and written at the same offset c.
    const int32_t c = ((1024 - S) * FrameHeight) >> 10, h = FrameHeight;
    CopyBlock(StartRows, 0, h - c, 0, 0, FrameWidth, c);
    CopyBlock(EndRows, 0, c, 0, c, FrameWidth, h - c);
}

void TVLTransitionEffects::RandomPoints(int32_t S) {
    if (S == 0) {
        CopyBlock(StartRows, 0, 0, 0, 0, FrameWidth, FrameHeight);
        return;
    }
    // The draws per row grow with the square of S: at width 100 they are 142 at S = 512 and 569 at
    // S = 1024. The count goes well beyond the width because columns are drawn at random and may
    // repeat.
    const int32_t n = static_cast<int32_t>(std::nearbyint(double(S) * FrameWidth * (S / 180.0) / 1024));
    std::uniform_int_distribution<int32_t> column(0, FrameWidth - 1);
    for (int32_t y = 0; y < FrameHeight; ++y) {
        uint8_t* f = FrameRows[static_cast<size_t>(y)];
        const uint8_t* e = EndRows[static_cast<size_t>(y)];
        // Only the draws added since the last step are made; earlier points are already in the
        // frame.
        for (int32_t i = RandomDone; i < n; ++i) {
            const int32_t x = 3 * column(FRandom);
            f[x] = e[x], f[x + 1] = e[x + 1], f[x + 2] = e[x + 2];
        }
    }
    RandomDone = std::max(RandomDone, n);
}

void TVLTransitionEffects::RandomBoxes(int32_t S) {
    StartFirst(S);
    if (S == 0) return;
    const int64_t Cells = int64_t(FrameWidth) * FrameHeight / 64;  // whole 8 x 8 cells
    // The same square law as RandomPoints, over the whole frame: 640 x 480 has 4800 cells and
    // reaches 27307 boxes at S = 1024.
    const int32_t n = static_cast<int32_t>(std::nearbyint(double(Cells) * S * (S / 180.0) / 1024));
    std::uniform_int_distribution<int32_t> column(0, FrameWidth - 1), row(0, FrameHeight - 1);
    for (int32_t i = RandomDone; i < n; ++i) {
        // Clearing the low three bits snaps to the 8-pixel grid, so 21 becomes 16; CopyBlock cuts
        // boxes that reach past the right or bottom edge.
        const int32_t x = column(FRandom) & ~7, y = row(FRandom) & ~7;
        CopyBlock(EndRows, x, y, x, y, 8, 8);
    }
    RandomDone = std::max(RandomDone, n);
}

namespace {

// The centred rectangle of Center1 and CenterZoom1 at step S (halves in unsigned division).
plat::TRect CenterRect(int32_t S, int32_t W, int32_t H) {
    const int32_t hw = static_cast<int32_t>(static_cast<uint32_t>(W) / 2u),
                  hh = static_cast<int32_t>(static_cast<uint32_t>(H) / 2u);
    // The corner uses the halves and the extent the full size, so an odd frame is still filled at
    // the end: W = 101 gives 25..75 at S = 512 and 0..101 at S = 1024.
    const int32_t x = hw - ((S * hw) >> 10), y = hh - ((S * hh) >> 10);
    return plat::TRect{x, y, x + ((S * W) >> 10), y + ((S * H) >> 10)};
}

}  // namespace

void TVLTransitionEffects::Center1(int32_t S) {
    StartFirst(S);
    const plat::TRect r = CenterRect(S, FrameWidth, FrameHeight);
    CopyBlock(EndRows, r.Left, r.Top, r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
}

void TVLTransitionEffects::Center2(int32_t S) {
    // The whole end image is redrawn first, since the shrinking start rectangle would otherwise
    // leave its earlier border behind.
    CopyBlock(EndRows, 0, 0, 0, 0, FrameWidth, FrameHeight);
    const plat::TRect r = CenterRect(1024 - S, FrameWidth, FrameHeight);
    CopyBlock(StartRows, r.Left, r.Top, r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
}

void TVLTransitionEffects::CenterZoom1(int32_t S) {
    StartFirst(S);
    const plat::TRect r = CenterRect(S, FrameWidth, FrameHeight);
    StretchInto(*EndImage, r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
}

void TVLTransitionEffects::CenterZoom2(int32_t S) {
    CopyBlock(EndRows, 0, 0, 0, 0, FrameWidth, FrameHeight);
    const plat::TRect r = CenterRect(1024 - S, FrameWidth, FrameHeight);
    StretchInto(*StartImage, r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
}

void TVLTransitionEffects::PanZoom(int32_t S) {
    if (!PanZoomSource || PanZoomSource->GetWidth() < 1 || PanZoomSource->GetHeight() < 1) return;
    const plat::TRect& a = PanZoomStartRect;
    const plat::TRect& b = PanZoomEndRect;
    const auto edge = [S](int32_t From, int32_t To) {
        // Moves an edge linearly and cuts the fraction: from 100 to 300 at S = 256 gives 150.
        return static_cast<int32_t>(std::trunc(From - S * ((From - static_cast<double>(To)) / 1024)));
    };
    int32_t left = edge(a.Left, b.Left), top = edge(a.Top, b.Top);
    int32_t w = edge(a.Right, b.Right) - left, h = edge(a.Bottom, b.Bottom) - top;
    const int32_t sw = PanZoomSource->GetWidth(), sh = PanZoomSource->GetHeight();
    // Set as soon as the window reaches outside the source; the part that is left is then drawn
    // with its proportions kept, on a background. An unclipped window is stretched over the whole
    // frame.
    bool clipped = false;
    if (left < 0) {
        w += left;
        left = 0;
        clipped = true;
    }
    if (w > sw) {
        w = sw;
        clipped = true;
    }
    if (top < 0) {
        h += top;
        top = 0;
        clipped = true;
    }
    if (h > sh) {
        h = sh;
        clipped = true;
    }
    // Never read beyond the source's right or bottom edge either.
    if (left + w > sw) {
        w = sw - left;
        clipped = true;
    }
    if (top + h > sh) {
        h = sh - top;
        clipped = true;
    }
    if (w <= 0 || h <= 0) return;
    int32_t dx = 0, dy = 0, dw = FrameWidth, dh = FrameHeight;
    if (clipped) {
        // The host may paint its own background; without a host, or if it declines, the frame is
        // filled with the view's colour, or black without a view.
        if (!FHost || !FHost->DrawTransitionBackground(*FrameImage)) {
            const TRGB bg = TColor2TRGB(View ? View->Background() : plat::clBlack);
            for (int32_t y = 0; y < FrameHeight; ++y) {
                uint8_t* p = FrameRows[static_cast<size_t>(y)];
                for (int32_t x = 0; x < FrameWidth; ++x, p += 3) p[0] = bg.b, p[1] = bg.g, p[2] = bg.r;
            }
        }
        // Takes the smaller of the two scales so that the part fits: 200 x 100 in a 400 x 400
        // frame gets scale 2 and becomes 400 x 200, centred at dy = 100.
        const double scale =
            double(w) / FrameWidth > double(h) / FrameHeight ? double(FrameWidth) / w : double(FrameHeight) / h;
        dw = static_cast<int32_t>(std::nearbyint(w * scale));
        dh = static_cast<int32_t>(std::nearbyint(h * scale));
        dx = static_cast<int32_t>(std::trunc(FrameWidth / 2.0 - dw / 2.0));
        dy = static_cast<int32_t>(std::trunc(FrameHeight / 2.0 - dh / 2.0));
    }
    if (dw <= 0 || dh <= 0) return;
    PanZoomSource->RenderToTBitmapEx(FrameImage.get(), dx, dy, dw, dh, left, top, w, h, 255, rfNone, vllNormal);
}

void TVLTransitionEffects::TableEffect(int32_t S) {
    if (S == 0) {
        CopyBlock(StartRows, 0, 0, 0, 0, FrameWidth, FrameHeight);
        return;
    }
    const TEffect* effect = VLTransitionProcOf(EffectKind);
    if (!effect) return;
    // The table effects work in whole percent, so neighbouring steps can give the same picture:
    // steps 6 to 15 are all 1 percent, and 512 is 50.
    const int32_t percent = static_cast<int32_t>(std::nearbyint(S / 1024.0 * 100));
    effect->Draw(*FrameImage, *StartImage, *EndImage, plat::TRect{0, 0, FrameWidth, FrameHeight}, 1, percent);
}

}  // namespace velbrin
