// The transition engine: animates the change from one picture to another inside a view. It holds
// a start, an end and a frame image of the view's size (24-bit, rows top-down in blue, green,
// red), and a 1 ms timer on the main thread whose every tick draws one frame onto the view's
// canvas. The progress of a frame is a step from 0 (start image) to 1024 (end image), computed
// from the time elapsed since the start, never from the number of ticks: a slow machine shows
// fewer frames of the same transition, not a longer one.
//
// Types 1..30 and vlttPanZoom are drawn by the engine itself; types 31..163 by the procedures of
// the effect table (vltransitiontable.h). A frame can also be rendered at a given step into a
// bitmap without any timer (PrepareBitmap, then CreateBitmapFrame).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlview.h"
#include "imaging/proc/vltransitiontypes.h"
#include "platform/gdi/bitmap.h"
#include "platform/gdi/canvas.h"
#include "platform/rtl/classes.h"
#include "platform/rtl/types.h"
#include "platform/ui/timers.h"

namespace velbrin {

// Raised at every tick before the frame of Step is drawn.
using TVLTransitionStepEvent = std::function<void(plat::TObject* Sender, int32_t step)>;

// The curve that turns elapsed time into the step.
enum TVLTransitionTiming : uint8_t { vlttLinear, vlttExponential, vlttLogarithmic };

// What the engine needs of its view beyond the abstract view: the window canvas frames are drawn
// on, and, for a clipped pan and zoom, the view's background drawn into the frame.
class TVLTransitionHost {
public:
    virtual ~TVLTransitionHost() = default;
    // The canvas frames are copied to at (0, 0); nullptr while there is none.
    virtual plat::TCanvas* TransitionCanvas() = 0;
    // Draws the view's background over Frame; false when the view has no background of its own
    // (the engine then fills the frame with the view's Background colour).
    virtual bool DrawTransitionBackground(plat::TBitmap& Frame) = 0;
};

class TVLTransitionEffects {
public:
    // View (may be nullptr for off-line rendering) is locked, unlocked and updated around a run;
    // Host (may be nullptr) gives the canvas the frames go to. Neither is owned; both must
    // outlive the engine.
    TVLTransitionEffects(TVLView* AView, TVLTransitionHost* AHost);
    // A running transition is ended first (its stop event fires, the view is not updated).
    ~TVLTransitionEffects();
    TVLTransitionEffects(const TVLTransitionEffects&) = delete;
    TVLTransitionEffects& operator=(const TVLTransitionEffects&) = delete;

    // The three work images, 24 bits per pixel, FrameWidth x FrameHeight while prepared, 1 x 1
    // after a run ended.
    std::unique_ptr<plat::TBitmap> StartImage, EndImage, FrameImage;
    // The picture vlttPanZoom cuts its rectangles from (not owned).
    TVLBitmap* PanZoomSource = nullptr;
    // Row i of each work image (valid while a run or an off-line rendering is prepared).
    std::vector<uint8_t*> StartRows, EndRows, FrameRows;
    int32_t FrameWidth = 0, FrameHeight = 0;
    bool IsRunning = false;
    TVLView* View;
    // The progress drawn at the next tick, 0..1024.
    int32_t Step = 0;
    // Points or boxes drawn so far by vlttRandomPoints and vlttRandomBoxes.
    int32_t RandomDone = 0;
    TVLTransitionType EffectKind = vlttNone;
    // Length of a timed transition; 0 or less ends a run at its first tick.
    int32_t DurationMs = 1000;
    uint32_t StartTick = 0;
    bool UpdateOnStop = false;
    // The source rectangles vlttPanZoom shows at step 0 and step 1024.
    plat::TRect PanZoomStartRect{0, 0, 0, 0}, PanZoomEndRect{0, 0, 0, 0};
    // Sender of both events: View.
    plat::TNotifyEvent OnStopEvent;
    TVLTransitionStepEvent OnStepEvent;
    TVLTransitionTiming StepTiming = vlttLinear;
    // Frames drawn since the last Run or PrepareBitmap.
    int32_t FrameCount = 0;

    plat::TTimer& Timer() { return *FTimer; }

    // Ends a run, then makes the three images Width x Height.
    void SetSizes(int32_t Width, int32_t Height);
    // Takes copies of two platform bitmaps of the same size for rendering frames off-line.
    // Nothing for vlttNone. A run in progress ends (its stop event fires).
    void PrepareBitmap(const plat::TBitmap& StartBitmap, const plat::TBitmap& EndBitmap);
    // Starts a timed transition of EffectKind over StartImage and EndImage, which must be
    // FrameWidth x FrameHeight (else nothing starts and the view is not locked). The view's
    // painting is locked while it runs. A run in progress is ended first, its stop event fired.
    // Nothing for vlttNone.
    void Run(bool UpdateAtEnd);
    // Ends a run: the timer stops, the images become 1 x 1, the view's paint lock taken by Run is
    // released, the view is updated when Run asked for it, and OnStopEvent fires.
    void Stop();
    // The tick: draws the frame of Step onto the host's canvas, ends the run when the duration is
    // over and computes the next step from the elapsed time.
    void TimerEvent(plat::TObject* Sender);
    // The frame at StepThousandths (0..1000) drawn into Bitmap (made 24-bit, frame size).
    void CreateBitmapFrame(int32_t StepThousandths, plat::TBitmap& Bitmap);
    // The step the timing curve gives for Elapsed ms of a DurationMs run, 0..1024.
    int32_t StepForElapsed(uint32_t Elapsed) const;
    // Draws the frame of step S of EffectKind into FrameImage.
    void DrawFrame(int32_t S);

    // The engine's own effects, each drawing the frame of step S (0..1024) into FrameImage.
    void CrossDissolve(int32_t S);
    void FadeOut(int32_t S);
    void FadeIn(int32_t S);
    void FadeOutIn(int32_t S);
    void LeftRight1(int32_t S);
    void LeftRight2(int32_t S);
    void RightLeft1(int32_t S);
    void RightLeft2(int32_t S);
    void UpDown1(int32_t S);
    void UpDown2(int32_t S);
    void DownUp1(int32_t S);
    void DownUp2(int32_t S);
    void FromUpLeft(int32_t S);
    void FromUpRight(int32_t S);
    void FromBottomLeft(int32_t S);
    void FromBottomRight(int32_t S);
    void MoveLeftRight1(int32_t S);
    void MoveLeftRight2(int32_t S);
    void MoveRightLeft1(int32_t S);
    void MoveRightLeft2(int32_t S);
    void MoveUpDown1(int32_t S);
    void MoveUpDown2(int32_t S);
    void MoveDownUp1(int32_t S);
    void MoveDownUp2(int32_t S);
    void RandomPoints(int32_t S);
    void RandomBoxes(int32_t S);
    void Center1(int32_t S);
    void Center2(int32_t S);
    void CenterZoom1(int32_t S);
    void CenterZoom2(int32_t S);
    void PanZoom(int32_t S);

    // The generator of the random effects' positions (seeded alike at every run).
    std::mt19937& Random() { return FRandom; }

private:
    void BuildRowTables();
    bool ImagesReady() const;
    // The run stops without shrinking the images; the stop event fires.
    void EndRun();
    // The paint lock goes, the view is updated when asked for, the stop event fires.
    void FinishRun();
    void StartFirst(int32_t S);
    // Rows and columns of one image into the frame, rectangles cut to the frame.
    void CopyBlock(const std::vector<uint8_t*>& Rows, int32_t SrcX, int32_t SrcY, int32_t DstX, int32_t DstY, int32_t W,
                   int32_t H);
    void Blend(const std::vector<uint8_t*>& A, const uint8_t* AColor, const std::vector<uint8_t*>& B,
               const uint8_t* BColor, int32_t S);
    void RedLine(bool Vertical, int32_t Pos);
    void SlideFrom(int32_t S, int32_t SignX, int32_t SignY);
    // Image (start or end) stretched into the frame rectangle with an area average.
    void StretchInto(plat::TBitmap& Image, int32_t X, int32_t Y, int32_t W, int32_t H);
    void TableEffect(int32_t S);
    void BlitFrame(const plat::TBitmap& Image);

    TVLTransitionHost* FHost;
    std::unique_ptr<plat::TTimer> FTimer;
    bool FHoldsPaintLock = false;
    std::mt19937 FRandom;
    TVLBitmap FStretchTmp;
};

}  // namespace velbrin
