// The shared drawing routines (3D frame, hint box) on a platform bitmap's canvas, and placing a
// window on the screen.
#include <gtest/gtest.h>

#include <vector>

#include "imaging/view/vldrawing.h"
#include "imaging/view/vlhint.h"
#include "platform/gdi/bitmap.h"
#include "platform/ui/forms.h"
#include "platform/ui/screen.h"

using namespace velbrin;

namespace {

constexpr plat::TColor kLight = plat::RGB(250, 250, 250), kDark = plat::RGB(60, 60, 60), kGround = plat::RGB(0, 128, 0),
                       kBox = plat::RGB(255, 255, 224);

// A 24-bit bitmap of W x H filled with a pattern of distinct pixels.
struct Sheet {
    plat::TBitmap Bitmap;
    plat::TPaintCanvas* Canvas;
    // Blue holds x and green holds y, so up to 256 x 256 no two pixels are alike. A pixel that was
    // lost, shifted or restored in the wrong place therefore changes the bytes.
    Sheet(int32_t W, int32_t H) {
        Bitmap.SetPixelFormat(plat::pf24bit);
        Bitmap.SetSize(W, H);
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x) {
                uint8_t* p = Bitmap.ScanLine(y) + ptrdiff_t(3) * x;
                p[0] = uint8_t(x);
                p[1] = uint8_t(y);
                p[2] = uint8_t(x ^ y);
            }
        // The canvas belongs to Bitmap and the pointer is usable only as long as the sheet lives.
        // It is null if the cast fails.
        Canvas = dynamic_cast<plat::TPaintCanvas*>(Bitmap.Canvas());
    }
    // Copies the pixel bytes of each row from the top down. Any padding at the end of a row is
    // left out, as it carries no picture.
    std::vector<uint8_t> Bytes() {
        std::vector<uint8_t> b;
        for (int32_t y = 0; y < Bitmap.Height(); ++y)
            b.insert(b.end(), Bitmap.ScanLine(y), Bitmap.ScanLine(y) + ptrdiff_t(3) * Bitmap.Width());
        return b;
    }
};

}  // namespace

TEST(ViewDrawing, ThreeDRectDrawsLightTopLeftAndDarkBottomRight) {
    Sheet s(20, 20);
    ASSERT_NE(s.Canvas, nullptr);
    // A plain ground replaces the pattern, so a pixel the frame did not touch has one known
    // colour.
    s.Canvas->Brush.Color = kGround;
    s.Canvas->FillRect(plat::TRect{0, 0, 20, 20});
    VLDraw3DRect(*s.Canvas, 2, 3, 12, 10, kLight, kDark);
    plat::TPaintCanvas& c = *s.Canvas;
    EXPECT_EQ(c.Pixels(2, 3), kLight);   // top-left corner
    EXPECT_EQ(c.Pixels(2, 9), kLight);   // left edge
    EXPECT_EQ(c.Pixels(11, 3), kLight);  // top edge
    EXPECT_EQ(c.Pixels(2, 10), kDark);   // the bottom edge starts where the left one began
    EXPECT_EQ(c.Pixels(11, 10), kDark);
    EXPECT_EQ(c.Pixels(12, 10), kDark);  // bottom-right corner
    EXPECT_EQ(c.Pixels(12, 4), kDark);   // right edge
    EXPECT_EQ(c.Pixels(12, 3), kGround) << "both lines leave out the top-right corner";
    EXPECT_EQ(c.Pixels(6, 6), kGround) << "the inside is not filled";
}

TEST(ViewDrawing, HintBoxStaysInItsAreaAndItsSavedPixelsRestoreTheCanvas) {
    struct Case {
        const char* name;
        int32_t x, y;
        bool clampedLeft, clampedRight;
    };
    const Case cases[] = {
        {"left of the canvas", -20, -5, true, false},
        {"at the right edge", 190, 30, false, true},
        {"inside", 40, 30, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sheet s(200, 100);
        const std::vector<uint8_t> before = s.Bytes();
        plat::TBrush brush;
        brush.Color = kBox;
        plat::TBitmap saved;
        // The hint routine writes the position it settled on back into x and y, so it gets copies
        // and the requested position stays in the case.
        int32_t x = c.x, y = c.y;
        VLDrawHint(*s.Canvas, x, y, "12 x 34", plat::TFont{}, brush, saved, 200, 100, kLight, kDark);
        const int32_t w = saved.Width(), h = saved.Height();
        // The frame starts 6 pixels inside the saved area, so the box must be larger than that for
        // the pixel checks below to make sense.
        ASSERT_GT(w, 12);
        ASSERT_GT(h, 12);
        if (c.clampedLeft) {
            EXPECT_EQ(x, 0);
            EXPECT_EQ(y, 0);
        }
        if (c.clampedRight) {
            // The box ends one column before the canvas does: with w = 70, x would be 129 and the
            // last column used 198, leaving 199 free.
            EXPECT_EQ(x, 200 - w - 1);
        }
        if (!c.clampedLeft && !c.clampedRight) {
            EXPECT_EQ(x, c.x);
            EXPECT_EQ(y, c.y);
        }
        plat::TPaintCanvas& k = *s.Canvas;
        const int32_t mid = y + h / 2;
        EXPECT_EQ(k.Pixels(x + 6, mid), kLight) << "the frame's left edge, 6 pixels in";
        EXPECT_EQ(k.Pixels(x + w - 1, mid), kDark) << "the frame's right edge ends the saved area";
        EXPECT_EQ(k.Pixels(x + 7, y + 7), kBox);
        // Without this check the comparison after restoring would also pass if nothing had been
        // drawn.
        EXPECT_NE(s.Bytes(), before);
        if (c.clampedRight) {
            // The expected value is the sheet's own pattern at column 199: red is x ^ y, green is
            // y and blue is x.
            EXPECT_EQ(k.Pixels(199, mid), plat::RGB(199 ^ mid, mid, 199)) << "the last column stays free";
        }
        // Drawing the saved pixels back leaves the canvas as it was.
        k.Draw(x, y, saved);
        EXPECT_EQ(s.Bytes(), before);
    }
}

TEST(ViewDrawing, HintSizesItselfToItsTextAndPaintsItsBox) {
    plat::TForm form(nullptr);
    form.SetBounds(0, 0, 300, 200);
    auto* hint = new TVLHint(&form);
    hint->SetParent(&form);
    EXPECT_FALSE(hint->Visible());
    EXPECT_EQ(hint->Color(), plat::RGB(255, 255, 224));
    // The position is set before the text to show that fitting the size to the text leaves the
    // left side where it is.
    hint->SetLeft(20);
    hint->SetText("Zoom 150%");
    // The text is measured on the hint's own canvas, so the expected size uses the same font as
    // the hint; 4 pixels are added in each direction.
    const plat::TSize text = hint->Canvas()->TextExtent("Zoom 150%");
    EXPECT_EQ(hint->Width(), text.cx + 4);
    EXPECT_EQ(hint->Height(), text.cy + 4);
    EXPECT_EQ(hint->Left(), 20);

    plat::TFont big;
    big.SetSize(20);
    hint->SetFont(&big);
    hint->SetFont(nullptr);  // ignored
    EXPECT_EQ(hint->Font().Size(), 20);
    // The same string is set again on purpose: the size has to follow the new font even though the
    // text did not change.
    hint->SetText("Zoom 150%");
    EXPECT_GT(hint->Height(), text.cy + 4) << "measured with the new font";

    // The hint starts hidden, so it and its form are shown before the repaint whose pixels are
    // read back.
    hint->Show();
    form.Show();
    hint->Repaint();
    plat::TPaintCanvas& c = *hint->Canvas();
    // The size is read again here because the larger font has changed it since the first
    // measurement.
    const int32_t w = hint->Width(), h = hint->Height();
    EXPECT_EQ(c.Pixels(0, 0), plat::ColorToRGB(plat::clBtnHighlight));
    EXPECT_EQ(c.Pixels(w - 1, h - 1), plat::ColorToRGB(plat::clBtnShadow));
    // The left edge is light down to the row above the bottom, where the dark bottom line takes
    // over; the right edge is dark from row 1 on.
    EXPECT_EQ(c.Pixels(0, h - 2), plat::ColorToRGB(plat::clBtnHighlight));
    EXPECT_EQ(c.Pixels(w - 1, 1), plat::ColorToRGB(plat::clBtnShadow));
    EXPECT_EQ(c.Pixels(w - 2, h - 2), plat::RGB(255, 255, 224)) << "below and right of the text";

    // The mouse goes on to the control below, in its coordinates.
    hint->SetTop(30);
    std::vector<plat::TPoint> downs;
    form.OnMouseDown = [&](plat::TObject*, plat::TMouseButton, plat::TShiftState, int32_t X, int32_t Y) {
        downs.push_back({X, Y});
    };
    // The hint is at (20, 30), so its point (3, 4) reaches the form as (20 + 3, 30 + 4) = (23,
    // 34).
    hint->MouseDown(plat::mbLeft, plat::TShiftState{}, 3, 4);
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_EQ(downs[0].X, 23);
    EXPECT_EQ(downs[0].Y, 34);
}
