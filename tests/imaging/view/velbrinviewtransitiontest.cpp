// The view's transitions on the offscreen platform, with the fake timer driving time: the window
// shows the frames while the view's painting is locked, and every way a run ends unlocks it.
#include <gtest/gtest.h>

#include "imaging/view/velbrinview.h"
#include "platform/gdi/bitmap.h"
#include "platform/ui/faketimer.h"
#include "tests/imaging/view/viewtestscene.h"

using namespace velbrin;
using namespace velbrin::testing;

namespace {

TRGB WindowPixel(TVelbrinView& V, int32_t X, int32_t Y) {
    plat::TBitmap b;
    V.GetWindowPixels(b);
    const uint8_t* p = b.ScanLine(Y) + ptrdiff_t(3) * X;
    return TRGB{p[0], p[1], p[2]};
}

// The fake timer comes first so that it outlives the view's timers.
struct FakeClock {
    plat::TFakeTimerDriver Clock;
};

struct TransitionScene : FakeClock, ViewScene {
    int Stops = 0;
    std::vector<int32_t> Steps;
    TransitionScene() : ViewScene(200, 150, plat::ssNone) {
        FillRGB(*View->GetVLBitmap(), 200, 150, TRGB{0, 0, 200});  // red
        View->Update();
        View->Paint();
        View->SetOnTransitionStop([this](plat::TObject* Sender) {
            EXPECT_EQ(Sender, static_cast<plat::TObject*>(static_cast<TVLView*>(View)));
            ++Stops;
        });
        View->SetOnTransitionStep([this](plat::TObject*, int32_t S) { Steps.push_back(S); });
    }
    // Red to green, as an application does it: prepare, change the picture, run.
    void Start(TVLTransitionType Effect, int32_t Duration) {
        View->PrepareTransition();
        FillRGB(*View->GetVLBitmap(), 200, 150, TRGB{0, 200, 0});
        View->Update();
        View->RunTransition(Effect, Duration);
    }
};

}  // namespace

TEST(ViewTransition, ACrossDissolveShowsItsFramesThenTheNewPicture) {
    TransitionScene s;
    s.Start(vlttCrossDissolve, 100);
    ASSERT_TRUE(s.View->GetTransitionRunning());
    EXPECT_EQ(s.View->PaintLockCount(), 1);
    EXPECT_EQ(s.View->TransitionDuration(), 100);
    s.Clock.Advance(1);
    EXPECT_EQ(Hex(WindowPixel(*s.View, 100, 75)), "c80000");  // step 0: the old picture
    s.View->Paint();                                          // the view's own painting does not cover the frame
    EXPECT_EQ(Hex(WindowPixel(*s.View, 100, 75)), "c80000");
    s.Clock.Advance(50);  // the frame of step Trunc(1024 x 50 / 100) = 512
    EXPECT_EQ(s.Steps.back(), 512);
    EXPECT_EQ(Hex(WindowPixel(*s.View, 10, 140)), "646400");
    s.Clock.Advance(49);
    EXPECT_FALSE(s.View->GetTransitionRunning());
    EXPECT_EQ(s.Stops, 1);
    EXPECT_EQ(s.View->PaintLockCount(), 0);
    EXPECT_EQ(Hex(WindowPixel(*s.View, 100, 75)), "00c800");
}

TEST(ViewTransition, EveryWayARunEndsUnlocksTheViewAndFiresTheStopEvent) {
    {
        // A new transition ends the running one first.
        TransitionScene s;
        s.Start(vlttLeftRight1, 1000);
        s.Clock.Advance(100);
        s.Start(vlttUpDown1, 1000);
        EXPECT_EQ(s.Stops, 1);
        EXPECT_TRUE(s.View->GetTransitionRunning());
        EXPECT_EQ(s.View->PaintLockCount(), 1);
        s.Clock.Advance(1000);
        EXPECT_EQ(s.Stops, 2);
        EXPECT_EQ(s.View->PaintLockCount(), 0);
    }
    {
        // AbortTransition, a resize, Blank.
        for (int how = 0; how < 3; ++how) {
            TransitionScene s;
            s.Start(vlttCrossDissolve, 1000);
            s.Clock.Advance(10);
            if (how == 0) s.View->AbortTransition();
            if (how == 1) s.View->SetBounds(0, 0, 180, 150);
            if (how == 2) s.View->Blank();
            EXPECT_FALSE(s.View->GetTransitionRunning()) << how;
            EXPECT_EQ(s.Stops, 1) << how;
            EXPECT_EQ(s.View->PaintLockCount(), 0) << how;
        }
    }
    {
        // Freeing the view during a run.
        plat::TFakeTimerDriver clock;
        int stops = 0;
        {
            ViewScene s(120, 90, plat::ssNone);
            FillRGB(*s.View->GetVLBitmap(), 120, 90, TRGB{0, 0, 200});
            s.View->Update();
            s.View->SetOnTransitionStop([&](plat::TObject*) { ++stops; });
            s.View->PrepareTransition();
            s.View->RunTransition(vlttFadeOut, 1000);
            clock.Advance(5);
            ASSERT_TRUE(s.View->GetTransitionRunning());
        }
        EXPECT_EQ(stops, 1);
        clock.Advance(5);
    }
}

TEST(ViewTransition, RunConditions) {
    TransitionScene s;
    // Without PrepareTransition there is no start picture: nothing runs.
    s.View->RunTransition(vlttCrossDissolve, 100);
    EXPECT_FALSE(s.View->GetTransitionRunning());
    EXPECT_EQ(s.View->PaintLockCount(), 0);
    // A duration of 0 becomes 1 ms.
    s.Start(vlttCrossDissolve, 0);
    EXPECT_EQ(s.View->TransitionDuration(), 1);
    EXPECT_EQ(s.View->TransitionEffects().DurationMs, 1);
    s.Clock.Advance(1);
    EXPECT_FALSE(s.View->GetTransitionRunning());
    // A client height of 0: neither call does anything.
    s.View->SetBounds(0, 0, 200, 0);
    s.View->PrepareTransition();
    s.View->RunTransition(vlttCrossDissolve, 100);
    EXPECT_FALSE(s.View->GetTransitionRunning());
    EXPECT_EQ(s.View->PaintLockCount(), 0);
}

TEST(ViewTransition, PanZoomRectanglesKeepTheClientsAspectRatio) {
    plat::TFakeTimerDriver clock;  // outlives the view's timers
    ViewScene s(400, 300, plat::ssNone);
    s.Image(1000, 800);
    s.View->SetTransitionEndRect(plat::TRect{0, 0, 100, 100});
    EXPECT_EQ(s.View->TransitionEndRect(), (plat::TRect{-16, 0, 117, 100}));
    s.View->SetTransitionStartRect(plat::TRect{0, 0, 100, 10});  // the height grows to 75
    EXPECT_EQ(s.View->TransitionStartRect(), (plat::TRect{0, -32, 100, 43}));
    s.View->SetTransitionRectMaintainAspectRatio(false);
    s.View->SetTransitionEndRect(plat::TRect{0, 0, 100, 100});
    EXPECT_EQ(s.View->TransitionEndRect(), (plat::TRect{0, 0, 100, 100}));
    s.View->SetTransitionRectMaintainAspectRatio(true);  // adjusts the stored ones at once
    EXPECT_EQ(s.View->TransitionEndRect(), (plat::TRect{-16, 0, 117, 100}));
    s.View->SetTransitionRectMaintainAspectRatio(true);  // no change: not again
    EXPECT_EQ(s.View->TransitionEndRect(), (plat::TRect{-16, 0, 117, 100}));
    EXPECT_EQ(s.View->TransitionTiming(), vlttLinear);
    s.View->SetTransitionTiming(vlttLogarithmic);
    EXPECT_EQ(s.View->TransitionEffects().StepTiming, vlttLogarithmic);

    // A pan-and-zoom run ends with the view showing the end rectangle.
    s.View->PrepareTransition();
    s.View->RunTransition(vlttPanZoom, 100);
    EXPECT_TRUE(s.View->GetTransitionRunning());
    clock.Advance(100);
    EXPECT_FALSE(s.View->GetTransitionRunning());
    EXPECT_EQ(s.View->XScr2Bmp(s.View->ImageOffsetX()), 0);
    EXPECT_NEAR(s.View->Zoom(), 300.0, 1.0);  // 133 bitmap pixels over 400 client pixels
}
