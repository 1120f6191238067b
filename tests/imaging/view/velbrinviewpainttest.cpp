// The view's back buffer: composition of background and image at several zooms and filters, the
// grid, the alpha channel, the delayed filter and the layers' part in it.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlresample.h"
#include "imaging/view/velbrinview.h"
#include "platform/gdi/colors.h"
#include "platform/rtl/debugoutput.h"
#include "tests/imaging/view/viewtestscene.h"

using namespace velbrin;
using velbrin::testing::ViewScene;

namespace {

// Composes small images in a view and compares the back buffer, pixel by pixel, with colours
// worked out in the test. PaintScene supplies a centred image of known colours on the background
// kBack; Compose forces a new frame, and BufferAt or Mismatches reads it. Tests about reuse of the
// buffer call PaintRect or the control's Update without Compose, and watch CompositionCount where
// the number of frames matters. Pixels written straight into a bitmap need a following Update or
// Compose before the buffer is read.
constexpr plat::TColor kBack = plat::RGB(10, 20, 30);

// The back buffer's pixel (X, Y) as 0x00BBGGRR.
plat::TColor BufferAt(TVelbrinView& V, int32_t X, int32_t Y) {
    // This reads the frame as last composed, which need not be what the window shows: the version
    // caption, for one, is found only in the window.
    const uint8_t* p = V.GetBackBuffer()->ScanLine(Y) + ptrdiff_t(3) * X;
    return plat::RGB(p[2], p[1], p[0]);
}

// Pixel (X, Y) of a 24-bit library bitmap as 0x00BBGGRR.
plat::TColor PixelAt(TVLBitmap& B, int32_t X, int32_t Y) {
    const uint8_t* p = B.GetScanLine(Y) + ptrdiff_t(3) * X;
    return plat::RGB(p[2], p[1], p[0]);
}

// Writes the bytes in the order in which PixelAt reads them. The view is not told of the change.
void SetPixel(TVLBitmap& B, int32_t X, int32_t Y, plat::TColor C) {
    uint8_t* p = B.GetScanLine(Y) + ptrdiff_t(3) * X;
    p[0] = plat::GetBValue(C);
    p[1] = plat::GetGValue(C);
    p[2] = plat::GetRValue(C);
}

// Colours differ between neighbours both across and down, so a shift by one pixel shows up. From X
// or Y = 9 on the product with 30 passes 255, and the larger scenes therefore compare with this
// function, not with literal colours.
plat::TColor PatternColour(int32_t X, int32_t Y) { return plat::RGB(X * 30, Y * 30, 100 + X + 8 * Y); }

// A view whose client area is Size x Size, showing a W x H image of PatternColour on kBack.
struct PaintScene : ViewScene {
    // Image has to run before the loop, which writes into the bitmap the view holds by then. An
    // image smaller than the client area ends up centred: 4 pixels in 20 start at (20 - 4) / 2 =
    // 8.
    PaintScene(int32_t Size, int32_t W, int32_t H) : ViewScene(Size, Size, plat::ssNone) {
        View->SetBackGround(kBack);
        Image(W, H);
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x) SetPixel(*View->GetVLBitmap(), x, y, PatternColour(x, y));
        View->Update();
    }
    void Compose() {
        // Without this step PaintRect may copy an unchanged buffer and compose nothing, and pixels
        // written directly into the bitmap would not appear.
        View->Invalidate();
        View->PaintRect(plat::TRect{0, 0, View->GetClientWidth(), View->GetClientHeight()});
    }
    // Counts the buffer pixels that differ from Expected; reports the first few.
    int Mismatches(const std::function<plat::TColor(int32_t, int32_t)>& Expected) {
        int wrong = 0;
        for (int32_t y = 0; y < View->GetClientHeight(); ++y)
            for (int32_t x = 0; x < View->GetClientWidth(); ++x)
                if (BufferAt(*View, x, y) != Expected(x, y) && ++wrong < 4)
                    ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << BufferAt(*View, x, y) << " not "
                                  << Expected(x, y);
        return wrong;
    }
};

// Expected buffer: image pixel F(x - Off, y - Off) inside [Off, Off + Side), the background elsewhere.
std::function<plat::TColor(int32_t, int32_t)> Placed(int32_t Off, int32_t Side,
                                                     const std::function<plat::TColor(int32_t, int32_t)>& F) {
    // Captures by value: the returned function is called after Placed has returned, so it needs
    // its own copy of F.
    return [=](int32_t x, int32_t y) {
        if (x < Off || y < Off || x >= Off + Side || y >= Off + Side) return kBack;
        return F(x - Off, y - Off);
    };
}

}  // namespace

TEST(ViewPaint, ZoomFiltersComposeTheExpectedPixels) {
    // The fast linear filter doubling 2 x 2 pixels: interpolated halfway, the last column and row
    // repeated. Per channel of the corners 0, 200 (top) and 100, 40 (bottom).
    const int32_t lin[4][4] = {{0, 100, 200, 200}, {50, 85, 120, 120}, {100, 70, 40, 40}, {100, 70, 40, 40}};
    struct Case {
        const char* name;
        int32_t imageSide;
        double zoom;
        TResampleFilter filter;
        int32_t off, side;  // where the image lands in the 20 x 20 client area
        std::function<plat::TColor(int32_t, int32_t)> image;
    };
    // The offset follows from side and zoom: 4 pixels at 200 % are 8 wide and start at (20 - 8) /
    // 2 = 6. In the linear table the entry 85 is halfway between 100, the middle of 0 and 200, and
    // 70, the middle of 100 and 40.
    const Case cases[] = {
        {"nearest at 100 %", 4, 100, rfNone, 8, 4, PatternColour},
        {"nearest at 200 %", 4, 200, rfNone, 6, 8, [](int32_t x, int32_t y) { return PatternColour(x / 2, y / 2); }},
        {"nearest at 50 %", 8, 50, rfNone, 8, 4, [](int32_t x, int32_t y) { return PatternColour(2 * x, 2 * y); }},
        {"fast linear at 200 %", 2, 200, rfFastLinear, 8, 4,
         [&](int32_t x, int32_t y) { return plat::RGB(lin[y][x], lin[y][x], lin[y][x]); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PaintScene s(20, c.imageSide, c.imageSide);
        // The pattern is replaced by greys for the filtered case, so that one table of numbers
        // serves all three channels.
        if (c.filter != rfNone) {
            // Corners 0, 200 / 100, 40 in every channel.
            const int32_t v[2][2] = {{0, 200}, {100, 40}};
            for (int32_t y = 0; y < 2; ++y)
                for (int32_t x = 0; x < 2; ++x)
                    SetPixel(*s.View->GetVLBitmap(), x, y, plat::RGB(v[y][x], v[y][x], v[y][x]));
        }
        s.View->SetZoomFilter(c.filter);
        s.View->SetZoom(c.zoom);
        s.Compose();
        EXPECT_EQ(s.Mismatches(Placed(c.off, c.side, c.image)), 0);
    }
}

TEST(ViewPaint, ScrollingAShrunkFilteredPictureCopiesWhatWasResampled) {
    // 80 x 80 at 50 % with a filter in a 20 x 20 view: the picture is resampled to 40 x 40 once;
    // a scroll shows a shifted part of that same picture.
    PaintScene s(20, 80, 80);
    s.View->SetZoomFilter(rfFastLinear);
    s.View->SetZoom(50);
    s.Compose();
    TVLBitmap expected(40, 40, vl24RGB);
    // The reference is made with the library's own resampler at the full zoomed size, 80 x 50 % =
    // 40. The test therefore checks which part of the picture is shown and not the filter's
    // arithmetic.
    _ResampleEx(*s.View->GetVLBitmap(), expected, rfFastLinear);
    const int32_t vx0 = s.View->ViewX(), vy0 = s.View->ViewY();
    EXPECT_EQ(s.Mismatches([&](int32_t x, int32_t y) { return PixelAt(expected, vx0 + x, vy0 + y); }), 0);
    s.View->DoHorizScroll(vlscLineDown, 0);
    s.View->DoVertScroll(vlscLineDown, 0);
    // If the scroll had not moved the view, the comparison below would pass without showing
    // anything, so the test stops here in that case.
    ASSERT_NE(s.View->ViewX(), vx0);
    // PaintRect is called without Invalidate: the scroll itself has to make the view bring its
    // buffer up to date.
    s.View->PaintRect(plat::TRect{0, 0, 20, 20});
    const int32_t vx = s.View->ViewX(), vy = s.View->ViewY();
    EXPECT_EQ(s.Mismatches([&](int32_t x, int32_t y) { return PixelAt(expected, vx + x, vy + y); }), 0);
}

TEST(ViewPaint, GridInvertsItsLinesFromFourHundredPercent) {
    // 2 x 2 at 400 % in 20 x 20: the image covers 6..13; lines at 6, 10 and 14 both ways, 8 long.
    PaintScene s(20, 2, 2);
    s.View->SetDisplayGrid(true);
    s.View->SetZoom(400);
    s.Compose();
    auto plainAt = Placed(6, 8, [](int32_t x, int32_t y) { return PatternColour(x / 4, y / 4); });
    auto onLine = [](int32_t v) { return v == 6 || v == 10 || v == 14; };
    auto inRun = [](int32_t v) { return v >= 6 && v < 14; };
    EXPECT_EQ(s.Mismatches([&](int32_t x, int32_t y) {
        // Each line over a pixel inverts it once; where two cross they cancel.
        const int passes = (onLine(x) && inRun(y)) + (onLine(y) && inRun(x));
        const plat::TColor c = plainAt(x, y);
        return passes == 1 ? (~c & 0xFFFFFF) : c;
    }),
              0);

    struct Zooms {
        double x, y;
        bool grid;
    };
    for (const Zooms z : {Zooms{400, 100, true}, Zooms{399, 399, false}}) {
        SCOPED_TRACE(z.x);
        PaintScene t(20, 2, 2);
        t.View->SetDisplayGrid(true);
        t.View->SetZoomX(z.x);
        t.View->SetZoomY(z.y);
        t.Compose();
        const int32_t x0 = t.View->ImageOffsetX(), y0 = t.View->ImageOffsetY();
        EXPECT_EQ(BufferAt(*t.View, x0, y0 + 1) != PatternColour(0, 0), z.grid);
    }
}

TEST(ViewPaint, AlphaBlendsOverTheSolidBackground) {
    PaintScene s(20, 2, 2);
    TVLBitmap& b = *s.View->GetVLBitmap();
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 2; ++x) SetPixel(b, x, y, plat::RGB(210, 120, 230));
    TVLBitmap& a = *b.GetAlphaChannel();
    // The alpha bytes are addressed one per pixel, unlike the three per pixel of the image. With
    // the 2 x 2 image at (9, 9), row 0, column 1 governs buffer pixel (10, 9).
    a.GetScanLine(0)[0] = 0;
    a.GetScanLine(0)[1] = 255;
    a.GetScanLine(1)[0] = 128;
    a.GetScanLine(1)[1] = 64;
    a.Full = false;
    s.View->SetEnableAlphaChannel(true);
    s.Compose();
    // d + floor(a * (v - d) / 256) per channel, background (10, 20, 30), image (210, 120, 230).
    EXPECT_EQ(BufferAt(*s.View, 9, 9), kBack);
    // Even alpha 255 stays one short of the image: 255 x 200 / 256 is 199.2, floored to 199, and
    // 10 + 199 gives 209 instead of 210.
    EXPECT_EQ(BufferAt(*s.View, 10, 9), plat::RGB(209, 119, 229));
    EXPECT_EQ(BufferAt(*s.View, 9, 10), plat::RGB(110, 70, 130));
    // Alpha 64 takes a quarter of each difference: 10 + 50, 20 + 25 and 30 + 50.
    EXPECT_EQ(BufferAt(*s.View, 10, 10), plat::RGB(60, 45, 80));
    EXPECT_EQ(BufferAt(*s.View, 8, 8), kBack);

    // With the alpha channel off the image is drawn opaque.
    s.View->SetEnableAlphaChannel(false);
    s.Compose();
    EXPECT_EQ(BufferAt(*s.View, 9, 9), plat::RGB(210, 120, 230));
}

TEST(ViewPaint, BackgroundShowsOnlyWhereTheImageLeavesRoom) {
    struct Case {
        const char* name;
        int32_t w, h;
        TVLBackgroundStyle style;
        bool drawn;
    };
    // The last case relies on a 1 x 1 image counting as no picture at all: the background is drawn
    // and the pixel is not.
    const Case cases[] = {
        {"an opaque image covering the client area", 40, 40, vlbsChessboard, false},
        {"a smaller image", 8, 8, vlbsChessboard, true},
        {"the empty view: only the background", 1, 1, vlbsSolid, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PaintScene s(20, c.w, c.h);
        s.View->SetBackgroundStyle(c.style);
        s.View->SetChessboardStyle(4, plat::bsSolid);
        int backgrounds = 0;
        s.View->OnDrawBackground = [&](plat::TObject*, plat::TPaintCanvas&, const plat::TRect&, bool&) {
            ++backgrounds;
        };
        s.Compose();
        // Only whether the event was raised matters, since one composition may draw the background
        // in more than one piece.
        EXPECT_EQ(backgrounds > 0, c.drawn);
        if (c.style == vlbsChessboard && c.drawn) {
            // The squares are 4 wide, so x = 0 and x = 4 fall into neighbouring ones. Both probes
            // lie clear of the 8 x 8 image, which starts at 6.
            EXPECT_EQ(BufferAt(*s.View, 0, 0), kBack);
            EXPECT_EQ(BufferAt(*s.View, 4, 0), VLInvertedColor(kBack));
        }
        if (c.w == 1) {
            EXPECT_EQ(BufferAt(*s.View, 10, 10), kBack) << "a 1 x 1 image is not drawn";
        }
    }
}

TEST(ViewPaint, EveryStyleOnTheEmptyViewIsTheRoutinesBackground) {
    // Stepping through the styles as integers needs their values to be consecutive. A style added
    // after vlbsSoftShadow is not covered until the upper limit is changed.
    for (int style = vlbsSolid; style <= vlbsSoftShadow; ++style) {
        SCOPED_TRACE(style);
        PaintScene s(24, 1, 1);
        s.View->SetBackgroundStyle(static_cast<TVLBackgroundStyle>(style));
        s.View->SetChessboardStyle(5, plat::bsSolid);
        s.Compose();
        plat::TBitmap expected;
        // The rows are read back below with three bytes per pixel, which holds only for this
        // format.
        expected.SetPixelFormat(plat::pf24bit);
        expected.SetSize(24, 24);
        auto& canvas = *dynamic_cast<plat::TPaintCanvas*>(expected.Canvas());
        const int32_t ox = s.View->ImageOffsetX(), oy = s.View->ImageOffsetY();
        // The reference comes from the drawing routine itself, given the view's own image offsets
        // and drawn size. What is checked is that the view hands over matching arguments, not how
        // a style looks.
        VLDrawBackground(false, canvas, &expected, static_cast<TVLBackgroundStyle>(style), kBack, 0, 0, 24, 24, ox, oy,
                         ox + s.View->DrawnWidth(), oy + s.View->DrawnHeight(), 5, plat::bsSolid, plat::clBlue, nullptr,
                         vlwoNormal);
        int wrong = 0;
        for (int32_t y = 0; y < 24; ++y)
            for (int32_t x = 0; x < 24; ++x) {
                const uint8_t* p = expected.ScanLine(y) + ptrdiff_t(3) * x;
                wrong += BufferAt(*s.View, x, y) != plat::RGB(p[2], p[1], p[0]);
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(ViewPaint, DelayedFilterDrawsUnfilteredUntilFourTicksAfterTheLastMove) {
    PaintScene s(20, 80, 80);
    s.View->SetDelayZoomFilter(true);
    s.View->SetZoomFilter(rfFastLinear);
    s.View->SetZoom(50);
    s.View->SetZoom(25);
    // Two zooms in a row leave the countdown at its full 4: the later one does not add to what the
    // earlier one started.
    ASSERT_EQ(s.View->FilterDelayCountdown(), 4);
    EXPECT_TRUE(s.View->Timer().Enabled());
    s.Compose();
    // Unfiltered: nearest pixels of the pattern.
    const int32_t ox = s.View->ImageOffsetX();
    // At 25 % one buffer pixel stands for four image pixels, so pixel 1 shows image pixel 4. The
    // offset ox serves for both axes because image and client area are square.
    EXPECT_EQ(BufferAt(*s.View, ox + 1, ox + 1), PatternColour(4, 4));
    int compositions = s.View->CompositionCount();
    // Three ticks take the countdown from 4 to 1, one short of the change to the filtered picture.
    for (int tick = 1; tick <= 3; ++tick) s.View->TimerTick();
    EXPECT_EQ(s.View->FilterDelayCountdown(), 1);
    s.View->PaintRect(plat::TRect{0, 0, 20, 20});
    EXPECT_EQ(s.View->CompositionCount(), compositions) << "nothing changed: only copied";
    s.View->TimerTick();
    EXPECT_EQ(s.View->FilterDelayCountdown(), 0);
    // No Invalidate is called here, so the extra composition can only come from the countdown
    // reaching 0.
    s.View->PaintRect(plat::TRect{0, 0, 20, 20});
    EXPECT_EQ(s.View->CompositionCount(), compositions + 1) << "the filtered frame follows";
    TVLBitmap filtered(20, 20, vl24RGB);
    _ResampleEx(*s.View->GetVLBitmap(), filtered, rfFastLinear);
    EXPECT_EQ(BufferAt(*s.View, ox + 1, ox + 1), PixelAt(filtered, 1, 1));
    EXPECT_FALSE(s.View->Timer().Enabled()) << "the timer stops once both countdowns ran out";

    // A scroll away from 100 % starts the countdown again.
    PaintScene t(20, 80, 80);
    t.View->SetDelayZoomFilter(true);
    t.View->SetZoomFilter(rfFastLinear);
    t.View->SetZoom(50);
    // The countdown that the zoom started has to run out first; otherwise the 4 expected after the
    // scroll could be a leftover.
    for (int tick = 0; tick < 4; ++tick) t.View->TimerTick();
    ASSERT_EQ(t.View->FilterDelayCountdown(), 0);
    t.View->SetViewX(3);
    EXPECT_EQ(t.View->FilterDelayCountdown(), 4);
    EXPECT_TRUE(t.View->Timer().Enabled());
}

TEST(ViewPaint, LayerZeroHoldsTheCurrentBitmapAndLayersDrawAtTheirPlace) {
    int told = 0;  // outlives the view, which tells its listeners when it is destroyed
    PaintScene s(20, 4, 4);
    TVelbrinView& v = *s.View;
    ASSERT_EQ(v.GetLayersCount(), 1);
    EXPECT_EQ(v.GetLayer(0)->Bitmap, v.GetVLBitmap());
    EXPECT_FALSE(v.GetLayer(0)->ShowBox);
    EXPECT_TRUE(v.GetLayer(0)->Locked);
    EXPECT_THROW(v.GetLayer(1), std::out_of_range);

    v.RegisterBitmapChangeEvent([&](plat::TObject*, bool) { ++told; });
    const int32_t top = v.LayersAdd();
    EXPECT_EQ(top, 1);
    EXPECT_EQ(v.LayersCurrent(), 1);
    // The new layer has become the current one, so GetVLBitmap now means layer 1's bitmap, and the
    // pixels set below go there and not into the image.
    EXPECT_EQ(v.GetVLBitmap(), v.GetLayer(1)->Bitmap);
    EXPECT_EQ(told, 1);
    EXPECT_EQ(v.GetVLBitmap()->GetWidth(), 4) << "made like the current bitmap";
    // A 2 x 2 red layer at (1, 1) over the 4 x 4 image centred at (8, 8).
    v.GetVLBitmap()->Allocate(2, 2, vl24RGB);
    v.GetVLBitmap()->Fill(static_cast<double>(plat::RGB(255, 0, 0)));
    // Positions count from the image's corner: 8 + 1 = 9, and with a width of 2 the client
    // rectangle runs from 9 to 11, right and bottom exclusive.
    v.GetLayer(1)->PosX = 1;
    v.GetLayer(1)->PosY = 1;
    v.Update();
    EXPECT_EQ(v.ScaledWidth(), 4) << "the view's size is layer 0's";
    s.Compose();
    EXPECT_EQ(BufferAt(v, 8, 8), PatternColour(0, 0));
    EXPECT_EQ(BufferAt(v, 9, 9), plat::RGB(255, 0, 0));
    EXPECT_EQ(BufferAt(v, 10, 10), plat::RGB(255, 0, 0));
    EXPECT_EQ(BufferAt(v, 11, 11), PatternColour(3, 3));
    EXPECT_EQ(v.GetLayer(1)->ClientRect, (plat::TRect{9, 9, 11, 11}));

    // A layer that cannot be selected hands the choice down to the nearest one below.
    v.GetLayer(1)->Selectable = false;
    // Layer 1 is still current from LayersAdd. Going to layer 0 first makes the next call a real
    // request for a layer that cannot be selected.
    v.SetLayersCurrent(0);
    v.SetLayersCurrent(1);
    EXPECT_EQ(v.LayersCurrent(), 0);
    EXPECT_EQ(v.GetVLBitmap(), v.GetLayer(0)->Bitmap);

    // Synchronised layers all take the largest size, the new area transparent.
    v.SetLayersSync(true);
    EXPECT_EQ(v.GetLayer(1)->Bitmap->GetWidth(), 4);
    // Layer 1 has grown from 2 x 2 to 4 x 4. Column 3 of row 3 lies in the added area and has
    // alpha 0, while (0, 0) belongs to the old pixels and keeps 255.
    EXPECT_EQ(v.GetLayer(1)->Bitmap->GetAlphaChannel()->GetScanLine(3)[3], 0);
    EXPECT_EQ(v.GetLayer(1)->Bitmap->GetAlphaChannel()->GetScanLine(0)[0], 255);
}

TEST(ViewPaint, ChangesMadeThroughThePlatformBitmapAreTakenOver) {
    PaintScene s(20, 4, 4);
    plat::TBitmap* legacy = s.View->GetFBitmap();
    ASSERT_NE(legacy, nullptr);
    legacy->SetSize(6, 3);
    // The new size is read from the view only after Update, the call that makes it take over what
    // was done to the platform bitmap.
    s.View->Update();
    EXPECT_EQ(s.View->GetVLBitmap()->GetWidth(), 6);
    EXPECT_EQ(s.View->ScaledWidth(), 6);
    EXPECT_EQ(s.View->ScaledHeight(), 3);
}

TEST(ViewPaint, PaintRecomposesOnlyAfterAChange) {
    PaintScene s(20, 40, 40);
    TVelbrinView& v = *s.View;
    int painted = 0;
    v.OnPaint = [&](plat::TObject*) { ++painted; };
    v.Repaint();
    const int32_t first = v.CompositionCount();
    EXPECT_GE(painted, 1);
    // A window uncovered: copied, not composed.
    v.AsControl()->plat::TWinControl::InvalidateRect(plat::TRect{0, 0, 5, 5});
    // Naming the base class calls its version of the method directly, past any override in the
    // control. Only the window area is marked for painting in this way, and the buffer stays
    // valid.
    v.AsControl()->plat::TWinControl::Update();
    EXPECT_EQ(v.CompositionCount(), first);
    // A scroll recomposes.
    v.SetViewX(5);
    v.AsControl()->plat::TWinControl::Update();
    // The scroll must have marked the window itself, since nothing else here asks for a paint
    // before Update.
    EXPECT_EQ(v.CompositionCount(), first + 1);
    EXPECT_EQ(BufferAt(v, 0, 0), PatternColour(5, 0));
    // While painting is locked nothing is composed.
    v.LockPaint();
    v.SetViewX(6);
    v.AsControl()->plat::TWinControl::Update();
    EXPECT_EQ(v.CompositionCount(), first + 1);
    v.UnLockPaint();
    v.AsControl()->plat::TWinControl::Update();
    // The scroll made under the lock is not lost: it costs one composition, made after the
    // unlocking.
    EXPECT_EQ(v.CompositionCount(), first + 2);
}

TEST(ViewPaint, MouseWheelZoomsOrScrollsByItsParameters) {
    PaintScene s(20, 80, 40);
    TVelbrinView& v = *s.View;
    double asked = 0;
    v.OnZoomOut = [&](plat::TObject*, double& z) { asked = z; };
    // A notch forward: out by 8 % of the zoom, about the centre.
    v.DoMouseWheelScroll(120, 0, 0, false);
    // The handler receives the zoom about to be set, by reference, and only records it. 8 % of 100
    // is 8, hence 92.
    EXPECT_DOUBLE_EQ(asked, 92);
    EXPECT_DOUBLE_EQ(v.ZoomX(), 92);
    v.MouseWheelParams().InvertDirection = true;
    v.DoMouseWheelScroll(120, 0, 0, false);
    EXPECT_DOUBLE_EQ(v.ZoomX(), 99);  // 92 + Round(7.36)

    v.SetZoom(100);
    v.MouseWheelParams().InvertDirection = false;
    v.MouseWheelParams().Action = vlmwVScroll;
    // Wide and low (80 x 40 at 100 % in 20 x 20 scrolls both ways); Ctrl scrolls horizontally.
    v.DoMouseWheelScroll(-120, 0, 0, false);
    EXPECT_EQ(v.ViewY(), 2);  // Round(20 * 8 / 100) = 2
    EXPECT_EQ(v.ViewX(), 0);
    v.DoMouseWheelScroll(-120, 0, 0, true);
    EXPECT_EQ(v.ViewX(), 2);
    v.MouseWheelParams().Variation = vlmwAbsolute;
    v.MouseWheelParams().Value = 3;
    v.DoMouseWheelScroll(120, 0, 0, true);
    // The notch goes the other way this time, from 2 by the absolute value 3 to -1, which is
    // outside the range.
    EXPECT_EQ(v.ViewX(), 0) << "back by 3, clamped at 0";

    // Through the control's wheel handler, zooming about the pointer: the bitmap point under it stays
    // there, within the one zoomed pixel that ZoomAt adds.
    v.SetZoom(100);
    v.SetViewXY(0, 0);
    v.MouseWheelParams().Action = vlmwZoom;
    v.MouseWheelParams().Variation = vlmwAbsolute;
    v.MouseWheelParams().Value = 100;
    v.MouseWheelParams().ZoomPosition = vlmwMouse;
    const int32_t under = v.XScr2Bmp(6);
    // The handler expects the pointer in screen coordinates, so the client point (6, 6) is
    // converted first. An absolute value of 100 adds 100 to the zoom, giving 200.
    EXPECT_TRUE(v.DoMouseWheel(plat::TShiftState{}, -120, v.AsControl()->ClientToScreen(plat::TPoint{6, 6})));
    EXPECT_DOUBLE_EQ(v.ZoomX(), 200);
    EXPECT_NEAR(v.XScr2Bmp(6), under, 1);
    // Client x = 6 now shows zoomed pixel 8 + 6 = 14, which is bitmap column 7 at 200 %. Before
    // the zoom it was column 6, and that is why the check above allows a difference of 1.
    EXPECT_EQ(v.ViewX(), 8);  // 6 x 2 - 6 + 2

    v.SetAutoFit(true);
    // Read after AutoFit has chosen its own zoom, because that value, and not the 200 % from
    // before, has to survive the wheel.
    const double fitted = v.ZoomX();
    v.MouseWheelParams().Action = vlmwZoom;
    v.DoMouseWheelScroll(120, 0, 0, false);
    EXPECT_DOUBLE_EQ(v.ZoomX(), fitted) << "AutoFit keeps the wheel from zooming";
}

TEST(ViewPaint, AMaskLayerLimitsTheOpacityOfTheLayerBelow) {
    const plat::TColor red = plat::RGB(200, 0, 0);
    // d + floor(a * (v - d) / 256) per channel.
    auto blend = [](plat::TColor Below, plat::TColor Above, int A) {
        // The shift rounds down for negative differences too, where a division would round towards
        // zero. Green 30 against 0 with alpha 64 gives -1920 / 256 = -7.5, taken as -8, so 22
        // results and not 23.
        auto ch = [A](int d, int v) { return d + ((A * (v - d)) >> 8); };
        return plat::RGB(ch(plat::GetRValue(Below), plat::GetRValue(Above)),
                         ch(plat::GetGValue(Below), plat::GetGValue(Above)),
                         ch(plat::GetBValue(Below), plat::GetBValue(Above)));
    };
    struct Case {
        const char* name;
        int32_t maskSide;  // 0: a mask shown at size 0
        bool maskVisible;
    };
    for (const Case c :
         {Case{"a 2 x 2 grey mask", 2, false}, Case{"a mask of size 0", 0, false}, Case{"a visible mask", 2, true}}) {
        SCOPED_TRACE(c.name);
        PaintScene s(20, 4, 4);
        TVelbrinView& v = *s.View;
        v.SetEnableAlphaChannel(true);
        // Each LayersAdd makes its layer current, so the first Allocate and Fill act on the red
        // layer 1, and the calls after the second LayersAdd act on the mask.
        v.LayersAdd();
        v.GetVLBitmap()->Allocate(2, 2, vl24RGB);
        v.GetVLBitmap()->Fill(static_cast<double>(red));
        v.LayersAdd();
        TVLLayer& mask = *v.GetLayer(2);
        mask.IsMask = true;
        // An invisible mask still works on the layer below. Made visible, it is drawn as an
        // ordinary image instead, as the last case shows.
        mask.Visible = c.maskVisible;
        if (c.maskSide == 0) {
            v.GetVLBitmap()->FreeImage(true);
        } else {
            const int32_t grey[2][2] = {{255, 0}, {128, 64}};
            v.GetVLBitmap()->Allocate(2, 2, vl24RGB);
            for (int32_t y = 0; y < 2; ++y)
                for (int32_t x = 0; x < 2; ++x)
                    SetPixel(*v.GetVLBitmap(), x, y, plat::RGB(grey[y][x], grey[y][x], grey[y][x]));
        }
        v.SetLayersCurrent(0);
        s.Compose();
        // The image lies at (8, 8); layer 1 covers its top-left 2 x 2 pixels.
        if (c.maskSide == 0) {
            EXPECT_EQ(BufferAt(v, 8, 8), PatternColour(0, 0)) << "no mask value: fully transparent";
            EXPECT_EQ(BufferAt(v, 9, 9), PatternColour(1, 1));
        } else if (!c.maskVisible) {
            // The mask's grey takes the part of alpha: 255 at (8, 8), 0 at (9, 8), 128 at (8, 9)
            // and 64 at (9, 9).
            EXPECT_EQ(BufferAt(v, 8, 8), blend(PatternColour(0, 0), red, 255));
            EXPECT_EQ(BufferAt(v, 9, 8), PatternColour(1, 0));
            EXPECT_EQ(BufferAt(v, 8, 9), blend(PatternColour(0, 1), red, 128));
            EXPECT_EQ(BufferAt(v, 9, 9), blend(PatternColour(1, 1), red, 64));
        } else {
            EXPECT_EQ(BufferAt(v, 8, 8), plat::RGB(255, 255, 255)) << "the mask drawn as a grey image";
            EXPECT_EQ(BufferAt(v, 9, 9), plat::RGB(64, 64, 64));
        }
        EXPECT_FALSE(v.GetLayer(1)->Bitmap->GetHasAlphaChannel()) << "the layer's own alpha comes back";
        EXPECT_EQ(BufferAt(v, 10, 10), PatternColour(2, 2));
    }
}

TEST(ViewPaint, LayerBoxesAndTheOuterMarkAreDrawnOnTheBuffer) {
    PaintScene s(20, 4, 4);
    TVelbrinView& v = *s.View;
    v.LayersAdd();
    v.GetVLBitmap()->Allocate(2, 2, vl24RGB);
    v.GetVLBitmap()->Fill(static_cast<double>(plat::RGB(200, 0, 0)));
    v.GetLayer(1)->PosX = 1;
    v.GetLayer(1)->PosY = 1;
    // With layer 0 current, layer 1 counts as another layer, and its box is the one that
    // SetLayersDrawBox controls.
    v.SetLayersCurrent(0);
    s.Compose();
    const plat::TColor plainCorner = BufferAt(v, 9, 9);

    // Another layer's box: drawn by the event when one is set, else a dotted inverting frame.
    int boxes = -1;
    v.OnDrawLayerBox = [&](plat::TObject*, plat::TBitmap&, int32_t Layer) { boxes = Layer; };
    v.SetLayersDrawBox(true);
    s.Compose();
    EXPECT_EQ(boxes, 1);
    // The handler draws nothing, so an unchanged corner proves that the default frame is left out
    // when an event is set.
    EXPECT_EQ(BufferAt(v, 9, 9), plainCorner);
    v.OnDrawLayerBox = nullptr;
    s.Compose();
    EXPECT_EQ(BufferAt(v, 9, 9), ~plainCorner & 0xFFFFFF) << "the frame's first dot inverts the corner";

    // The current layer's outer area: a grey checker outside its client rectangle (9, 9)-(11, 11).
    v.SetLayersDrawBox(false);
    v.GetLayer(1)->DrawOuter = true;
    v.SetLayersCurrent(1);
    s.Compose();
    EXPECT_EQ(BufferAt(v, 0, 0), plat::RGB(97, 97, 97));
    EXPECT_EQ(BufferAt(v, 1, 0), kBack);
    EXPECT_EQ(BufferAt(v, 10, 10), plat::RGB(200, 0, 0)) << "inside the layer nothing is marked";
    // This pixel is part of the image but outside layer 1, so the marking covers the picture as
    // well as the background.
    EXPECT_EQ(BufferAt(v, 8, 8), plat::RGB(97, 97, 97));

    plat::TRect grips[8];
    v.CalcLayerGripCoords(1, grips);
    // Each grip reaches 4 pixels to either side of its point. Grip 0 sits on the corner (9, 9),
    // grip 5 on the middle of the right side, (11, 10), and grip 7 on the middle of the bottom
    // side, (10, 11).
    EXPECT_EQ(grips[0], (plat::TRect{5, 5, 13, 13}));
    EXPECT_EQ(grips[5], (plat::TRect{7, 6, 15, 14}));
    EXPECT_EQ(grips[7], (plat::TRect{6, 7, 14, 15}));
}

TEST(ViewPaint, TheCurrentLayersBoxAndGripsFollowTheLayerModesOtherBoxesLayersDrawBox) {
    // An 80 x 80 image centred in 100 x 100; the current layer 1 (32 x 32 at 10, 10) is drawn at
    // (20, 20)-(52, 52), layer 2 (16 x 16 at 54, 54) at (64, 64)-(80, 80), apart from layer 1's grips.
    struct Case {
        const char* name;
        TVLMouseInteract modes;
        bool locked, drawBox, showBox;
        bool currentBox, grips, otherBox;
    };
    // Read together, the rows give the rules: a layer mode brings the current layer's box,
    // resizing adds the grips unless the layer is locked, and ShowBox set to false removes boxes
    // and grips alike. LayersDrawBox concerns the other layers only.
    const Case cases[] = {
        {"no mode", {}, false, false, true, false, false, false},
        {"a selection mode", {miZoom, miSelect}, false, false, true, false, false, false},
        {"moving layers", {miMoveLayers}, false, false, true, true, false, false},
        {"resizing layers", {miResizeLayers}, false, false, true, true, true, false},
        {"moving and resizing", {miMoveLayers, miResizeLayers}, false, false, true, true, true, false},
        {"resizing a locked layer", {miResizeLayers}, true, false, true, true, false, false},
        {"moving a locked layer", {miMoveLayers}, true, false, true, true, false, false},
        {"boxes of the other layers", {}, false, true, true, false, false, true},
        {"all of it", {miResizeLayers}, false, true, true, true, true, true},
        {"layers without boxes", {miResizeLayers}, false, true, false, false, false, false},
    };
    const plat::TColor ground = plat::RGB(0, 100, 0), red = plat::RGB(200, 0, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PaintScene s(100, 80, 80);
        TVelbrinView& v = *s.View;
        v.GetVLBitmap()->Fill(static_cast<double>(ground));
        // Two layers are added in this order, so the 32 pixel one becomes layer 1 and the 16 pixel
        // one layer 2.
        for (const int32_t side : {32, 16}) {
            const int32_t pos = side == 32 ? 10 : 54;
            v.LayersAdd();
            v.GetVLBitmap()->Allocate(side, side, vl24RGB);
            v.GetVLBitmap()->Fill(static_cast<double>(red));
            v.GetCurrentLayer()->PosX = v.GetCurrentLayer()->PosY = pos;
        }
        v.SetLayersCurrent(1);
        s.Compose();
        // A copy of the frame before modes and box settings are applied. Later differences from it
        // can then be put down to boxes and grips alone.
        std::vector<plat::TColor> plain;
        for (int32_t y = 0; y < 100; ++y)
            for (int32_t x = 0; x < 100; ++x) plain.push_back(BufferAt(v, x, y));
        const auto plainAt = [&](int32_t x, int32_t y) { return plain[size_t(y) * 100 + x]; };

        v.SetMouseInteract(c.modes);
        v.GetLayer(1)->Locked = c.locked;
        v.GetLayer(1)->ShowBox = v.GetLayer(2)->ShowBox = c.showBox;
        v.SetLayersDrawBox(c.drawBox);
        s.Compose();
        // The areas examined below are built on these two rectangles, so the case stops if either
        // is elsewhere.
        ASSERT_EQ(v.GetLayer(1)->ClientRect, (plat::TRect{20, 20, 52, 52}));
        ASSERT_EQ(v.GetLayer(2)->ClientRect, (plat::TRect{64, 64, 80, 80}));

        plat::TRect grips[8];
        v.CalcLayerGripCoords(1, grips);
        const auto inGrip = [&](int32_t x, int32_t y) {
            for (const plat::TRect& g : grips)
                if (x >= g.Left && x < g.Right && y >= g.Top && y < g.Bottom) return true;
            return false;
        };
        // A box is a dotted frame inverting the pixels of the layer's outline; nothing else changes.
        const auto boxDots = [&](const plat::TRect& r) {
            int dots = 0;
            for (int32_t y = r.Top; y < r.Bottom; ++y)
                for (int32_t x = r.Left; x < r.Right; ++x) {
                    const bool outline = x == r.Left || x == r.Right - 1 || y == r.Top || y == r.Bottom - 1;
                    // Grips cover parts of the frame with black and white, so their pixels are
                    // left out, but only in cases that expect grips. In the others a stray grip
                    // would fail the check below.
                    if (inGrip(x, y) && c.grips) continue;
                    const plat::TColor now = BufferAt(v, x, y);
                    if (now == plainAt(x, y)) continue;
                    // A changed pixel is accepted only on the outline and only as the exact
                    // inverse. Unchanged outline pixels are the gaps between the dots and were
                    // skipped above.
                    EXPECT_TRUE(outline && now == (~plainAt(x, y) & 0xFFFFFF)) << x << "," << y;
                    ++dots;
                }
            return dots;
        };
        EXPECT_EQ(boxDots(v.GetLayer(1)->ClientRect) > 0, c.currentBox);
        EXPECT_EQ(boxDots(v.GetLayer(2)->ClientRect) > 0, c.otherBox);
        // Grips: white squares framed black, 8 x 8 around the corners and the sides' middles.
        int gripsDrawn = 0;
        // A grip counts only if two opposite frame corners are black and the pixels diagonally
        // inside them are white, which also confirms its size.
        for (const plat::TRect& g : grips) {
            if (BufferAt(v, g.Left, g.Top) == plat::clBlack &&
                BufferAt(v, g.Right - 1, g.Bottom - 1) == plat::clBlack &&
                BufferAt(v, g.Left + 1, g.Top + 1) == plat::clWhite &&
                BufferAt(v, g.Right - 2, g.Bottom - 2) == plat::clWhite)
                ++gripsDrawn;
        }
        EXPECT_EQ(gripsDrawn, c.grips ? 8 : 0);
        // Outside the boxes and grips the buffer is as before.
        for (int32_t y = 0; y < 100; ++y)
            for (int32_t x = 0; x < 100; ++x) {
                // Layer 1 covers 20 to 52 and its grips reach 4 pixels further, hence 16 to 56.
                // Layer 2 starts at 64 and is not touched by them.
                const bool nearLayer1 = x >= 16 && x < 56 && y >= 16 && y < 56;
                const bool onLayer2 = x >= 64 && x < 80 && y >= 64 && y < 80;
                if (!nearLayer1 && !onLayer2) {
                    ASSERT_EQ(BufferAt(v, x, y), plainAt(x, y)) << x << "," << y;
                }
            }
    }
}

TEST(ViewPaint, AMagnifyingLayerShowsThePartAroundItsCentreEnlarged) {
    struct Case {
        const char* name;
        TVLMagnifySource source;
        TVLMagnifyStyle style;
    };
    for (const Case c :
         {Case{"from layer 0", vlmBackgroundLayer, vlmRectangle}, Case{"from the canvas", vlmCanvas, vlmRectangle},
          Case{"an ellipse", vlmBackgroundLayer, vlmEllipse}}) {
        SCOPED_TRACE(c.name);
        // An 8 x 8 image at (6, 6); a 4 x 4 magnifier at (2, 2) shows the 2 x 2 pixels (3, 3)-(4, 4) doubled.
        PaintScene s(20, 8, 8);
        TVelbrinView& v = *s.View;
        v.SetEnableAlphaChannel(true);
        v.LayersAdd();
        TVLLayer& m = *v.GetLayer(1);
        m.PosX = m.PosY = 2;
        m.Width = m.Height = 4;
        m.Magnification.Enabled = true;
        m.Magnification.Rate = 2;
        m.Magnification.Source = c.source;
        m.Magnification.Style = c.style;
        v.SetLayersCurrent(0);
        s.Compose();
        // The source is 4 / 2 = 2 pixels wide around the layer's centre at 4, thus image pixels 3
        // and 4. Drawn from buffer pixel 8, each fills two columns: 8 and 9 show pixel 3, 10 and
        // 11 show pixel 4.
        EXPECT_EQ(BufferAt(v, 9, 9), PatternColour(3, 3));
        EXPECT_EQ(BufferAt(v, 10, 10), PatternColour(4, 4));
        EXPECT_EQ(BufferAt(v, 11, 9), PatternColour(4, 3));
        if (c.style == vlmRectangle) {
            EXPECT_EQ(BufferAt(v, 8, 8), PatternColour(3, 3));
        } else {
            EXPECT_EQ(BufferAt(v, 8, 8), PatternColour(2, 2)) << "outside the ellipse layer 0 shows";
        }
        EXPECT_EQ(m.Bitmap->GetWidth(), 4);
    }
}

TEST(ViewPaint, AnErrorWhilePaintingIsLoggedOnceAndLeavesTheWindowAsItWas) {
    PaintScene s(20, 4, 4);
    TVelbrinView& v = *s.View;
    v.AsControl()->Repaint();
    plat::TBitmap before;
    v.AsControl()->GetWindowPixels(before);
    std::vector<std::string> log;
    plat::TDebugOutputProc old = plat::SetDebugOutputProc([&](const std::string& Text) { log.push_back(Text); });
    int paints = 0;
    v.OnPaint = [&](plat::TObject*) { ++paints; };
    v.OnDrawBackground = [](plat::TObject*, plat::TPaintCanvas&, const plat::TRect&, bool&) {
        throw std::runtime_error("broken handler");
    };
    // The new colour makes the comparison meaningful: a paint that got through to the window in
    // spite of the error would alter its pixels.
    v.SetBackGround(plat::RGB(200, 200, 0));
    EXPECT_NO_THROW(v.AsControl()->Repaint());
    EXPECT_NO_THROW(v.AsControl()->Repaint());
    // The old output procedure is put back before the assertions. A failing ASSERT leaves the test
    // at once, and the procedure set above refers to the local log.
    plat::SetDebugOutputProc(old);
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(paints, 0) << "the failed paints stopped before their end";
    plat::TBitmap after;
    v.AsControl()->GetWindowPixels(after);
    // Equal widths are required first, because memcmp reads the same number of bytes from both
    // rows.
    ASSERT_EQ(after.Width(), before.Width());
    for (int32_t y = 0; y < after.Height(); ++y)
        ASSERT_EQ(0, std::memcmp(after.ScanLine(y), before.ScanLine(y), 3 * size_t(after.Width()))) << "row " << y;
    // Once the handler is fixed, the view paints again.
    v.OnDrawBackground = nullptr;
    v.AsControl()->Repaint();
    EXPECT_EQ(paints, 1);
    EXPECT_EQ(BufferAt(v, 0, 0), plat::RGB(200, 200, 0));
}

TEST(ViewPaint, ExtremeZoomsAndSizesComposeWithoutHarm) {
    struct Case {
        const char* name;
        int32_t w, h;
        double zoomX, zoomY;
        TResampleFilter filter;
    };
    const Case cases[] = {
        {"largest zoom of a tiny image", 2, 2, 1e6, 1e6, rfNone},
        {"largest zoom filtered", 2, 2, 1e6, 1e6, rfFastLinear},
        {"a zoom that shows nothing", 3, 3, 0.001, 0.001, rfFastLinear},
        {"a thin line very wide", 4000, 1, 300, 50, rfNone},
        {"unequal zooms filtered", 50, 30, 37, 260, rfFastLinear},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PaintScene s(20, c.w, c.h);
        s.View->SetZoomFilter(c.filter);
        s.View->SetZoomX(c.zoomX);
        s.View->SetZoomY(c.zoomY);
        // The largest and smallest positions try the view's limits on both sides, and each is
        // composed, since the arithmetic on positions takes place in setting and in drawing.
        s.View->SetViewXY(INT32_MAX, INT32_MAX);
        s.Compose();
        s.View->SetViewXY(INT32_MIN, INT32_MIN);
        s.Compose();
        EXPECT_LE(s.View->ImageOffsetX() + s.View->DrawnWidth(), 20);
        // At 0.001 % an image 3 pixels wide shrinks to 0.00003 pixels, so nothing is drawn and the
        // background has to show at the centre.
        if (s.View->DrawnWidth() == 0) {
            EXPECT_EQ(BufferAt(*s.View, 10, 10), kBack);
        }
    }
}

TEST(ViewPaint, DrawToCopiesTheImageRectangleOfTheBuffer) {
    PaintScene s(20, 4, 4);
    s.View->SetZoom(200);
    s.Compose();
    plat::TBitmap out;
    out.SetPixelFormat(plat::pf24bit);
    out.SetSize(10, 10);
    s.View->DrawTo(*dynamic_cast<plat::TPaintCanvas*>(out.Canvas()));
    // Byte 15 is column 5, and at 200 % column 5 and row 7 show image pixel (2, 3). The copy
    // starts at the image's corner, although the image lies at (6, 6) in the buffer.
    const uint8_t* p = out.ScanLine(7) + 15;
    EXPECT_EQ(plat::RGB(p[2], p[1], p[0]), PatternColour(2, 3));
    // Byte 24 is column 8, the first one past the 8 x 8 image in both directions.
    p = out.ScanLine(8) + 24;
    EXPECT_EQ(plat::RGB(p[2], p[1], p[0]), plat::RGB(0, 0, 0)) << "beyond the 8 x 8 image nothing is copied";
}

TEST(ViewPaint, TheVersionCaptionIsDrawnOnTheWindowNotIntoTheBuffer) {
    ViewScene s(300, 60, plat::ssNone);
    TVelbrinView& v = *s.View;
    v.SetBackGround(plat::RGB(0, 0, 200));
    // The expected text is a literal and has to be changed together with the version.
    EXPECT_EQ(v.GetVelbrinVersion(), "2.2.5");
    v.SetDrawVersion(true);
    v.AsControl()->Repaint();
    plat::TBitmap window;
    v.AsControl()->GetWindowPixels(window);
    int white = 0, black = 0;
    // The background is neither white nor black, so pixels of these two colours in the corner have
    // to come from the caption.
    for (int32_t y = 40; y < 60; ++y)
        for (int32_t x = 150; x < 300; ++x) {
            const uint8_t* p = window.ScanLine(y) + ptrdiff_t(3) * x;
            white += p[0] == 255 && p[1] == 255 && p[2] == 255;
            black += p[0] == 0 && p[1] == 0 && p[2] == 0;
        }
    EXPECT_GT(white, 100) << "the caption's white box in the bottom-right corner";
    EXPECT_GT(black, 20) << "its text";
    EXPECT_EQ(BufferAt(v, 299, 59), plat::RGB(0, 0, 200)) << "an empty view shows its background";
}

TEST(ViewPaint, AViewLeftWithoutAPictureShowsOnlyItsBackground) {
    PaintScene s(20, 4, 4);
    s.Compose();
    // Confirms that the picture was in the buffer, so that finding only background later means it
    // was removed.
    ASSERT_EQ(BufferAt(*s.View, 8, 8), PatternColour(0, 0));
    s.View->SetExternalBitmap(nullptr);
    s.View->Update();
    s.Compose();
    EXPECT_EQ(s.Mismatches([](int32_t, int32_t) { return kBack; }), 0);
}

TEST(ViewPaint, APartialRepaintOfAnInvalidBufferComposesAllOfIt) {
    PaintScene s(20, 40, 40);
    s.Compose();
    s.View->SetViewX(5);  // the buffer is now invalid
    s.View->PaintRect(plat::TRect{0, 0, 4, 4});
    // Later copies of other parts use the buffer as it is: it must hold the new origin everywhere.
    EXPECT_EQ(BufferAt(*s.View, 15, 15), PatternColour(20, 15));
    EXPECT_EQ(BufferAt(*s.View, 0, 0), PatternColour(5, 0));
}
