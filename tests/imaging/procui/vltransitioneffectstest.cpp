// The transition engine on a headless view whose "window" is a bitmap, with the fake timer driving
// time: every built-in effect at 0 %, 50 % and 100 %, the timing curves, and the run protocol.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlheadlessview.h"
#include "imaging/procui/vltransitioneffects.h"
#include "platform/ui/faketimer.h"

using namespace velbrin;

namespace {

constexpr int W = 20, H = 10;

struct Px {
    int b, g, r;
    bool operator==(const Px&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Px& p) { return os << "(" << p.b << "," << p.g << "," << p.r << ")"; }

// Start: blue 10x, green 20y, red 0. End: the same with red 200. Each pixel tells which picture it
// came from and where.
Px StartPx(int x, int y) { return {10 * x, 20 * y, 0}; }
Px EndPx(int x, int y) { return {10 * x, 20 * y, 200}; }
const Px Bg{120, 90, 60};  // the view's background RGB(60, 90, 120)
const Px Red{0, 0, 255};

void Fill(plat::TBitmap& B, Px (*F)(int, int)) {
    B.SetPixelFormat(plat::pf24bit);
    B.SetSize(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const Px p = F(x, y);
            uint8_t* q = B.ScanLine(y) + ptrdiff_t(3) * x;
            q[0] = uint8_t(p.b), q[1] = uint8_t(p.g), q[2] = uint8_t(p.r);
        }
}

Px At(const plat::TBitmap& B, int x, int y) {
    const uint8_t* q = B.ScanLine(y) + ptrdiff_t(3) * x;
    return {q[0], q[1], q[2]};
}

Px Blend(Px a, Px b, int s) {
    auto c = [s](int u, int v) { return (u * (1024 - s) + v * s) >> 10; };
    return {c(a.b, b.b), c(a.g, b.g), c(a.r, b.r)};
}

int Rnd(double v) { return int(std::nearbyint(v)); }

bool Inside(int x, int y, int l, int t, int w, int h) { return x >= l && x < l + w && y >= t && y < t + h; }

// The pixel the effect's formula gives at step s; nullopt where only "start or end pixel" is
// known (the random effects) or where the picture is stretched (checked apart).
std::optional<Px> Expected(int type, int s, int x, int y) {
    const Px st = StartPx(x, y), en = EndPx(x, y);
    const int hw = W / 2, hh = H / 2;
    switch (type) {
        case vlttCrossDissolve: return Blend(st, en, s);
        case vlttFadeOut: return Blend(st, Bg, s);
        case vlttFadeIn: return Blend(Bg, en, s);
        case vlttFadeOutIn: return s < 512 ? Blend(st, Bg, 2 * s) : Blend(Bg, en, 2 * s - 1024);
        case vlttLeftRight1: return x < (s * W >> 10) ? en : st;
        case vlttLeftRight2: return x == (s * W >> 10) ? Red : (x < (s * W >> 10) ? en : st);
        case vlttRightLeft1:
        case vlttRightLeft2: {
            const int l = Rnd(W * (1024 - s) / 1024.0), w = Rnd(s * W / 1024.0);
            if (type == vlttRightLeft2 && x == l) return Red;
            return x >= l && x < l + w ? en : st;
        }
        case vlttUpDown1:
        case vlttUpDown2: {
            const int h = Rnd(s * H / 1024.0);
            if (type == vlttUpDown2 && y == h) return Red;
            return y < h ? en : st;
        }
        case vlttDownUp1:
        case vlttDownUp2: {
            const int t = Rnd(H * (1024 - s) / 1024.0), h = Rnd(s * H / 1024.0);
            if (type == vlttDownUp2 && y == t) return Red;
            return y >= t && y < t + h ? en : st;
        }
        case vlttFromUpLeft:
        case vlttFromUpRight:
        case vlttFromBottomLeft:
        case vlttFromBottomRight: {
            const int sx = type == vlttFromUpLeft || type == vlttFromBottomLeft ? -1 : 1;
            const int sy = type == vlttFromUpLeft || type == vlttFromUpRight ? -1 : 1;
            const int dx = sx * ((1024 - s) * W >> 10), dy = sy * ((1024 - s) * H >> 10);
            return Inside(x - dx, y - dy, 0, 0, W, H) ? EndPx(x - dx, y - dy) : st;
        }
        case vlttMoveLeftRight1: {
            const int c = s * W >> 10;
            return x < c ? EndPx(W - c + x, y) : StartPx(x - c, y);
        }
        case vlttMoveLeftRight2: {
            const int c = s * W >> 10;
            return x < c ? en : StartPx(x - c, y);
        }
        case vlttMoveRightLeft1: {
            const int c = (1024 - s) * W >> 10;
            return x < c ? StartPx(W - c + x, y) : EndPx(x - c, y);
        }
        case vlttMoveRightLeft2: {
            const int c = (1024 - s) * W >> 10;
            return x < c ? st : EndPx(x - c, y);
        }
        case vlttMoveUpDown1: {
            const int c = s * H >> 10;
            return y < c ? EndPx(x, H - c + y) : StartPx(x, y - c);
        }
        case vlttMoveUpDown2: {
            const int c = s * H >> 10;
            return y < c ? en : StartPx(x, y - c);
        }
        case vlttMoveDownUp1: {
            const int c = (1024 - s) * H >> 10;
            return y < c ? StartPx(x, H - c + y) : EndPx(x, y - c);
        }
        case vlttMoveDownUp2: {
            const int c = (1024 - s) * H >> 10;
            return y < c ? StartPx(x, H - c + y) : en;
        }
        case vlttRandomPoints:
        case vlttRandomBoxes: return s == 0 ? std::optional<Px>(st) : std::nullopt;
        case vlttCenter1:
        case vlttCenterZoom1: {
            const int l = hw - (s * hw >> 10), t = hh - (s * hh >> 10);
            if (!Inside(x, y, l, t, s * W >> 10, s * H >> 10)) return st;
            return type == vlttCenter1 || s == 1024 ? std::optional<Px>(en) : std::nullopt;
        }
        case vlttCenter2:
        case vlttCenterZoom2: {
            const int d = 1024 - s, l = hw - (d * hw >> 10), t = hh - (d * hh >> 10);
            if (!Inside(x, y, l, t, d * W >> 10, d * H >> 10)) return en;
            return type == vlttCenter2 || s == 0 ? std::optional<Px>(st) : std::nullopt;
        }
    }
    return std::nullopt;
}

// The view's window: the engine's frames are copied into it.
class TBitmapHost : public TVLTransitionHost {
public:
    TBitmapHost() {
        Screen.SetPixelFormat(plat::pf24bit);
        Screen.SetSize(W, H);
    }
    plat::TCanvas* TransitionCanvas() override { return Screen.Canvas(); }
    bool DrawTransitionBackground(plat::TBitmap&) override { return false; }
    plat::TBitmap Screen;
};

struct Rig {
    plat::TFakeTimerDriver Clock;
    TVLHeadlessView View{nullptr};
    TBitmapHost Host;
    TVLTransitionEffects Engine{&View, &Host};
    plat::TBitmap Start, End;
    int Stops = 0;
    Rig() {
        View.SetBackGround(plat::RGB(60, 90, 120));
        Fill(Start, StartPx);
        Fill(End, EndPx);
        Engine.OnStopEvent = [this](plat::TObject* Sender) {
            EXPECT_EQ(Sender, static_cast<plat::TObject*>(&View));
            ++Stops;
        };
    }
    // As the view does: sizes, the start picture, later the end picture, then Run.
    void Prepare(TVLTransitionType Type, int32_t Duration) {
        Engine.SetSizes(W, H);
        Engine.StartImage->Assign(Start);
        Engine.EndImage->Assign(End);
        Engine.EffectKind = Type;
        Engine.DurationMs = Duration;
    }
};

// Compares every pixel with the formula; the random and stretched effects where it is open: a
// pixel of the start or the end picture at that place, or an end-picture pixel (red 200).
void CheckFrame(const plat::TBitmap& B, int type, int s, const std::string& what) {
    int mismatches = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const Px got = At(B, x, y);
            const std::optional<Px> want = Expected(type, s, x, y);
            bool ok;
            if (want)
                ok = got == *want;
            else if (type == vlttRandomPoints || type == vlttRandomBoxes)
                ok = got == StartPx(x, y) || got == EndPx(x, y);
            else if (type == vlttCenterZoom1)
                ok = got.r == 200;  // the reduced end picture
            else
                ok = got.r == 0;  // vlttCenterZoom2: the reduced start picture
            if (!ok && mismatches++ < 3)
                ADD_FAILURE() << what << " type " << type << " step " << s << " at (" << x << "," << y << "): got "
                              << got << (want ? " want " : "") << (want ? ::testing::PrintToString(*want) : "");
        }
}

}  // namespace

// Duration 1024 ms, one tick a millisecond: the tick at t draws the step computed at t - 1, so the
// screen shows step 0 after 1 ms and step 512 after 513 ms; at 1024 ms the run ends with the end
// picture copied over the last frame. Off-line frames give the formula at step 1024 too.
TEST(TransitionEffects, EveryBuiltInEffectAtTheStartTheMiddleAndTheEnd) {
    for (int type = vlttCrossDissolve; type <= vlttLastBuiltIn; ++type) {
        SCOPED_TRACE(type);
        Rig rig;
        rig.Prepare(TVLTransitionType(type), 1024);
        rig.Engine.Run(true);
        ASSERT_TRUE(rig.Engine.IsRunning);
        EXPECT_EQ(rig.View.PaintLockCount(), 1);
        rig.Clock.Advance(1);
        CheckFrame(rig.Host.Screen, type, 0, "timed");
        rig.Clock.Advance(512);
        CheckFrame(rig.Host.Screen, type, 512, "timed");
        rig.Clock.Advance(510);
        EXPECT_TRUE(rig.Engine.IsRunning);
        rig.Clock.Advance(1);
        EXPECT_FALSE(rig.Engine.IsRunning);
        EXPECT_EQ(rig.Engine.FrameCount, 1024);
        EXPECT_EQ(rig.Stops, 1);
        EXPECT_EQ(rig.View.PaintLockCount(), 0);
        EXPECT_EQ(rig.View.UpdateCount(), 1);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) ASSERT_EQ(At(rig.Host.Screen, x, y), EndPx(x, y));

        // Off-line: 0, 500 and 1000 thousandths are steps 0, 512 and 1024.
        rig.Engine.PrepareBitmap(rig.Start, rig.End);
        plat::TBitmap frame;
        rig.Engine.CreateBitmapFrame(0, frame);
        ASSERT_EQ(frame.Width(), W);
        CheckFrame(frame, type, 0, "off-line");
        rig.Engine.CreateBitmapFrame(500, frame);
        EXPECT_EQ(rig.Engine.Step, 512);
        CheckFrame(frame, type, 512, "off-line");
        rig.Engine.CreateBitmapFrame(1000, frame);
        EXPECT_EQ(rig.Engine.Step, 1024);
        if (type != vlttRandomPoints && type != vlttRandomBoxes) CheckFrame(frame, type, 1024, "off-line");
    }
}

// The reduced pictures of the zooming centre effects: 2:1 into the middle rectangle at 50 %.
TEST(TransitionEffects, TheCentreZoomsShowTheWholePictureReduced) {
    for (int type : {vlttCenterZoom1, vlttCenterZoom2}) {
        Rig rig;
        rig.Engine.EffectKind = TVLTransitionType(type);
        rig.Engine.PrepareBitmap(rig.Start, rig.End);
        plat::TBitmap frame;
        rig.Engine.CreateBitmapFrame(500, frame);
        // Rectangle (5, 3) of 10 x 5: its pixel (i, j) averages the 2 x 2 block at (2i, 2j), whose
        // blue is 20i + 5 and green 40j + 10; the columns either side of it are of the other
        // picture.
        const int red = type == vlttCenterZoom1 ? 200 : 0;
        for (int j = 0; j < 5; ++j)
            for (int i = 0; i < 10; ++i) {
                const Px p = At(frame, 5 + i, 3 + j);
                EXPECT_EQ(p.r, red);
                EXPECT_NEAR(p.b, 20 * i + 5, 5) << i << "," << j;
                EXPECT_NEAR(p.g, 40 * j + 10, 10) << i << "," << j;
            }
        EXPECT_EQ(At(frame, 4, 3).r, 200 - red);
        EXPECT_EQ(At(frame, 15, 7).r, 200 - red);
    }
}

TEST(TransitionEffects, TimingCurves) {
    Rig rig;
    struct Case {
        TVLTransitionTiming Timing;
        int32_t Duration;
        uint32_t Elapsed;
        int32_t Step;
    } cases[] = {
        {vlttLinear, 1000, 250, 256},       {vlttLinear, 1000, 1000, 1024},      {vlttLinear, 1000, 5000, 1024},
        {vlttExponential, 1000, 0, 6},      {vlttExponential, 1000, 1000, 1003}, {vlttLogarithmic, 1000, 100, 556},
        {vlttLogarithmic, 1000, 980, 1024}, {vlttLogarithmic, 1000, 0, 0},       {vlttLogarithmic, 1000, 1, 0},
        {vlttLinear, 0, 0, 1024},           {vlttLinear, -5, 3, 1024},
    };
    for (const Case& c : cases) {
        rig.Engine.StepTiming = c.Timing;
        rig.Engine.DurationMs = c.Duration;
        EXPECT_EQ(rig.Engine.StepForElapsed(c.Elapsed), c.Step) << int(c.Timing) << " " << c.Elapsed;
    }
}

// A slower timer draws fewer frames, and the run still ends on time; so does one whose tick counter
// wraps meanwhile.
TEST(TransitionEffects, FramesFollowTheClockNotTheTicks) {
    for (uint32_t interval : {1u, 100u}) {
        Rig rig;
        rig.Clock.SetTickBase(0xFFFFFE00u);  // wraps after 512 ms
        rig.Prepare(vlttCrossDissolve, 1000);
        rig.Engine.Timer().SetInterval(interval);
        std::vector<int32_t> steps;
        rig.Engine.OnStepEvent = [&](plat::TObject*, int32_t s) { steps.push_back(s); };
        rig.Engine.Run(false);
        rig.Clock.Advance(999);
        EXPECT_TRUE(rig.Engine.IsRunning);
        rig.Clock.Advance(interval);
        EXPECT_FALSE(rig.Engine.IsRunning);
        EXPECT_EQ(int(steps.size()), 1000 / int(interval));
        if (interval == 100) {
            EXPECT_EQ(steps[5], 512);  // drawn at 600 ms, computed at 500 ms
        }
        EXPECT_EQ(rig.View.UpdateCount(), 0);  // Run(false)
    }
}

TEST(TransitionEffects, RunProtocol) {
    {
        // Images that were never sized: nothing starts, nothing is locked.
        Rig rig;
        rig.Engine.EffectKind = vlttCrossDissolve;
        rig.Engine.Run(true);
        EXPECT_FALSE(rig.Engine.IsRunning);
        EXPECT_EQ(rig.View.PaintLockCount(), 0);
        // An end image of another size is refused as well.
        rig.Prepare(vlttCrossDissolve, 100);
        rig.Engine.EndImage->SetSize(W + 1, H);
        rig.Engine.Run(true);
        EXPECT_FALSE(rig.Engine.IsRunning);
        // vlttNone never starts.
        rig.Prepare(vlttNone, 100);
        rig.Engine.Run(true);
        EXPECT_FALSE(rig.Engine.IsRunning);
    }
    {
        // A second run ends the first one: its stop event fires, the lock count stays 1.
        Rig rig;
        rig.Prepare(vlttCrossDissolve, 1000);
        rig.Engine.Run(true);
        rig.Clock.Advance(100);
        rig.Engine.Run(true);
        EXPECT_EQ(rig.Stops, 1);
        EXPECT_TRUE(rig.Engine.IsRunning);
        EXPECT_EQ(rig.View.PaintLockCount(), 1);
        EXPECT_EQ(rig.Engine.Step, 0);
        rig.Clock.Advance(1000);
        EXPECT_FALSE(rig.Engine.IsRunning);
        EXPECT_EQ(rig.Stops, 2);
        EXPECT_EQ(rig.View.PaintLockCount(), 0);
        EXPECT_EQ(rig.Engine.FrameImage->Width(), 1);
    }
    {
        // Changing the type while running does not leave the view locked.
        Rig rig;
        rig.Prepare(vlttCrossDissolve, 1000);
        rig.Engine.Run(true);
        rig.Engine.EffectKind = vlttNone;
        rig.Engine.Stop();
        EXPECT_FALSE(rig.Engine.IsRunning);
        EXPECT_EQ(rig.View.PaintLockCount(), 0);
    }
    {
        // A duration of 0 ends at the first tick, which draws step 0.
        Rig rig;
        rig.Prepare(vlttCrossDissolve, 0);
        rig.Engine.Run(false);
        rig.Clock.Advance(1);
        EXPECT_FALSE(rig.Engine.IsRunning);
        EXPECT_EQ(rig.Engine.FrameCount, 1);
        EXPECT_EQ(At(rig.Host.Screen, 3, 3), StartPx(3, 3));
    }
    {
        // PrepareBitmap fires the stop event once even without a run, and releases no paint lock it
        // did not take.
        Rig rig;
        rig.View.LockPaint();
        rig.Engine.EffectKind = vlttFadeOut;
        rig.Engine.PrepareBitmap(rig.Start, rig.End);
        EXPECT_EQ(rig.Stops, 1);
        EXPECT_EQ(rig.View.PaintLockCount(), 1);
        EXPECT_FALSE(rig.Engine.IsRunning);
        EXPECT_FALSE(rig.Engine.Timer().Running());
    }
    {
        // A step handler that stops the run: nothing more is drawn.
        Rig rig;
        rig.Prepare(vlttCrossDissolve, 1000);
        rig.Engine.OnStepEvent = [&](plat::TObject*, int32_t s) {
            if (s > 100) rig.Engine.Stop();
        };
        rig.Engine.Run(false);
        rig.Clock.Advance(500);
        EXPECT_FALSE(rig.Engine.IsRunning);
        EXPECT_EQ(rig.Stops, 1);
    }
    {
        // Freeing the engine during a run ends it: the stop event fires, the view is unlocked.
        plat::TFakeTimerDriver clock;
        TVLHeadlessView view(nullptr);
        int stops = 0;
        {
            TVLTransitionEffects engine(&view, nullptr);
            engine.SetSizes(W, H);
            engine.EffectKind = vlttCrossDissolve;
            engine.OnStopEvent = [&](plat::TObject*) { ++stops; };
            engine.Run(true);
            clock.Advance(10);
            ASSERT_TRUE(engine.IsRunning);
        }
        EXPECT_EQ(stops, 1);
        EXPECT_EQ(view.PaintLockCount(), 0);
        EXPECT_EQ(view.UpdateCount(), 0);
        clock.Advance(10);
    }
}

// Pan and zoom: a 40 x 20 source; from the whole of it to its middle 20 x 10, and a start rectangle
// half outside the source on the left or right.
TEST(TransitionEffects, PanAndZoom) {
    Rig rig;
    TVLBitmap source(40, 20, vl24RGB);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) {
            uint8_t* p = source.GetScanLine(y) + ptrdiff_t(3) * x;
            p[0] = uint8_t(5 * x), p[1] = uint8_t(10 * y), p[2] = 7;
        }
    rig.Engine.EffectKind = vlttPanZoom;
    rig.Engine.PanZoomSource = &source;
    rig.Engine.PanZoomStartRect = {0, 0, 40, 20};
    rig.Engine.PanZoomEndRect = {10, 5, 30, 15};
    rig.Engine.PrepareBitmap(rig.Start, rig.End);
    plat::TBitmap frame;
    rig.Engine.CreateBitmapFrame(1000, frame);  // the end rectangle, 1:1
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) ASSERT_EQ(At(frame, x, y), (Px{5 * (10 + x), 10 * (5 + y), 7})) << x << "," << y;
    rig.Engine.CreateBitmapFrame(0, frame);  // the whole source 2:1
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const Px p = At(frame, x, y);
            EXPECT_EQ(p.r, 7);
            EXPECT_NEAR(p.b, 10 * x, 5);
            EXPECT_NEAR(p.g, 20 * y, 10);
        }

    // (-20, 0, 20, 20): 20 x 20 of the source remain, fitted 10 x 10 and centred over the
    // background.
    rig.Engine.PanZoomStartRect = {-20, 0, 20, 20};
    rig.Engine.CreateBitmapFrame(0, frame);
    for (int y = 0; y < H; ++y) {
        EXPECT_EQ(At(frame, 4, y), Bg);
        EXPECT_EQ(At(frame, 15, y), Bg);
        EXPECT_EQ(At(frame, 5, y).r, 7);
        EXPECT_EQ(At(frame, 14, y).r, 7);
        EXPECT_LT(At(frame, 14, y).b, 5 * 20);  // only the source's left half
    }
    // (30, 0, 70, 20) reaches past the source's right edge: only its last 10 columns are read.
    rig.Engine.PanZoomStartRect = {30, 0, 70, 20};
    rig.Engine.CreateBitmapFrame(0, frame);
    EXPECT_EQ(At(frame, 0, 0), Bg);
    EXPECT_EQ(At(frame, W / 2, H / 2).r, 7);
    EXPECT_GE(At(frame, W / 2, H / 2).b, 5 * 30);
}
