// The HSV picker: its geometry and pixels, the colours the mouse picks in the square and the hue
// bar (against colours worked out by hand from the HSV formula), dragging, the quiet setters.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "imaging/controls/hsvbox.h"
#include "imaging/core/vlcolorhelpers.h"
#include "platform/gdi/colors.h"
#include "platform/ui/forms.h"

using namespace velbrin;
using namespace plat;

namespace {

// Channels are int so that the widget's Red, Green and Blue and the bytes of a bitmap compare in
// one type. Rgb{...} needs its extra parentheses inside EXPECT_EQ, or the macro would split its
// arguments at the commas.
struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Rgb& c) { return os << "(" << c.r << "," << c.g << "," << c.b << ")"; }

// Rows hold three bytes a pixel in the order blue, green, red, so the bytes are read backwards.
Rgb PixelOf(const TBitmap& B, int x, int y) {
    const uint8_t* p = B.ScanLine(y) + ptrdiff_t(x) * 3;
    return {p[2], p[1], p[0]};
}

// Changes counts OnChange calls. The handler captures this, so a scene must stay where it was
// built and not be copied.
struct HsvScene {
    TForm Form{nullptr};
    THSVBox* Box;
    int Changes = 0;
    HsvScene() {
        Form.SetBounds(0, 0, 200, 160);
        Box = new THSVBox(&Form);
        Box->SetParent(&Form);
        Box->OnChange = [this](TObject*) { ++Changes; };
        Form.Show();
    }
};

}  // namespace

// At column 79 a saturation of 98 on the 0..99 scale leaves green and blue at 255 x 1/99, about
// 2.6, hence 3.
TEST(HSVBox, DefaultGeometryAndPixels) {
    HsvScene s;
    ASSERT_EQ(s.Box->Width(), 105);
    ASSERT_EQ(s.Box->Height(), 105);
    const TBitmap& b = s.Box->BackBitmap();
    // Square columns 0..79 (top right: hue 0, saturation 98, value 99), gap 80..84, bar 85..104
    // (top row hue 356).
    EXPECT_EQ(PixelOf(b, 79, 0), (Rgb{255, 3, 3}));
    EXPECT_EQ(PixelOf(b, 0, 0), (Rgb{255, 255, 255}));
    const Rgb face = [] {
        const TRGB c = TColor2TRGB(clBtnFace);
        return Rgb{c.r, c.g, c.b};
    }();
    EXPECT_EQ(PixelOf(b, 80, 50), face);
    EXPECT_EQ(PixelOf(b, 84, 50), face);
    EXPECT_EQ(PixelOf(b, 95, 0), (Rgb{255, 0, 18}));
}

TEST(HSVBox, PressesPickHandComputedColours) {
    HsvScene s;
    struct Case {
        int x, y;
        int hue, sat, val;
        Rgb colour;
        // What GripDrag reports while the button is down: 1 for the square, 2 for the hue bar.
        int drag;
    };
    // The order of the cases matters: all share one box. The bar presses set only the hue and keep
    // saturation 50 and value 49 from the third case.
    const std::vector<Case> cases = {
        {79, 0, 0, 99, 99, {255, 0, 0}, 1},        // square top right
        {0, 104, 0, 0, 0, {0, 0, 0}, 1},           // square bottom left
        {40, 52, 0, 50, 49, {126, 64, 64}, 1},     // Round(40/79 x 99), 99 - Round(52/104 x 99)
        {90, 52, 179, 50, 49, {64, 126, 126}, 2},  // hue 359 - Round(179.5)
        {100, 0, 359, 50, 49, {126, 64, 64}, 2},   // top of the bar
        {90, 104, 0, 50, 49, {126, 64, 64}, 2},    // bottom of the bar
    };
    int expectedChanges = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "press at " << c.x << "," << c.y);
        SendMouseDown(s.Form, mbLeft, s.Box->Left() + c.x, s.Box->Top() + c.y);
        EXPECT_EQ(s.Box->GripDrag(), c.drag);
        SendMouseUp(s.Form, mbLeft, s.Box->Left() + c.x, s.Box->Top() + c.y);
        EXPECT_EQ(s.Box->GripDrag(), 0);
        // One change per press, none for the release. Hues 359 and 0 give the same 126,64,64, yet
        // the last press still counts.
        EXPECT_EQ(s.Changes, ++expectedChanges);
        EXPECT_EQ(s.Box->Hue(), c.hue);
        EXPECT_EQ(s.Box->Sat(), c.sat);
        EXPECT_EQ(s.Box->Val(), c.val);
        EXPECT_EQ((Rgb{s.Box->Red(), s.Box->Green(), s.Box->Blue()}), c.colour);
        EXPECT_EQ(s.Box->Color(), RGB2TColor(c.colour.r, c.colour.g, c.colour.b));
    }
    // A press in the gap starts nothing.
    SendMouseDown(s.Form, mbLeft, 82, 10);
    SendMouseUp(s.Form, mbLeft, 82, 10);
    EXPECT_EQ(s.Changes, expectedChanges);
    // The square's colours depend on the current hue, 0 after the last case. Over the bar the
    // answer is the current colour, not that of the hue at that height.
    EXPECT_EQ(s.Box->GetColorAt(40, 52), RGB2TColor(126, 64, 64));
    EXPECT_EQ(s.Box->GetColorAt(90, 52), s.Box->Color());
}

// The press decides which part is dragged. At x 100 the mouse is over the bar, but the square
// keeps the drag and x counts as 79. The three changes are the press and two moves.
TEST(HSVBox, DragFromTheSquareIntoTheBarHoldsXAtTheSquaresEdge) {
    HsvScene s;
    SendMouseDown(s.Form, mbLeft, 10, 10);
    SendMouseMove(s.Form, 100, 50, TShiftState{ssLeft});
    EXPECT_EQ(s.Box->Sat(), 99);
    EXPECT_EQ(s.Box->Val(), 51);  // 99 - Round(50/104 x 99)
    EXPECT_EQ(s.Box->Hue(), 0);
    SendMouseMove(s.Form, -20, 300, TShiftState{ssLeft});
    EXPECT_EQ(s.Box->Sat(), 0);
    EXPECT_EQ(s.Box->Val(), 0);
    SendMouseUp(s.Form, mbLeft, -20, 300);
    EXPECT_EQ(s.Changes, 3);
}

TEST(HSVBox, SettersClampQuietlyAndGripsEraseCleanly) {
    HsvScene s;
    TBitmap before;
    before.Assign(s.Box->BackBitmap());
    s.Box->SetSat(50);
    s.Box->SetVal(200);
    EXPECT_EQ(s.Box->Val(), 99);
    s.Box->SetSat(-5);
    s.Box->SetVal(0);
    EXPECT_EQ(s.Box->Sat(), 0);
    // Saturation and value are back at 0, so a leftover of any grip drawn in between would show
    // against the first copy. Only the 315 visible bytes of a row are compared, not padding.
    for (int y = 0; y < 105; ++y)
        ASSERT_EQ(0, memcmp(before.ScanLine(y), s.Box->BackBitmap().ScanLine(y), size_t{3} * 105)) << "row " << y;
    // A hue past the end is clamped, not wrapped round to 40.
    s.Box->SetHue(400);
    EXPECT_EQ(s.Box->Hue(), 359);
    // A system colour is kept as given, while the three channels hold the values it resolves to.
    s.Box->SetColor(clBtnFace);
    EXPECT_EQ(s.Box->Color(), clBtnFace);
    const TRGB face = TColor2TRGB(clBtnFace);
    EXPECT_EQ((Rgb{s.Box->Red(), s.Box->Green(), s.Box->Blue()}), (Rgb{face.r, face.g, face.b}));
    s.Box->SetRGB(0, 0, 255);
    EXPECT_EQ(s.Box->Hue(), 240);
    EXPECT_EQ(s.Changes, 0);
}

TEST(HSVBox, TooNarrowDrawsNoGripsAndIgnoresSquarePresses) {
    HsvScene s;
    // Gap and bar take 5 + 20 of the 26 columns. Picking divides by the square's width less 1,
    // which would be 0 here.
    s.Box->SetBounds(0, 0, 26, 40);  // square 1 pixel wide
    SendMouseDown(s.Form, mbLeft, 0, 5);
    SendMouseUp(s.Form, mbLeft, 0, 5);
    EXPECT_EQ(s.Changes, 0);
    TBitmap before;
    before.Assign(s.Box->BackBitmap());
    s.Box->SetSat(99);  // no grip drawn, so no pixel changes
    for (int y = 0; y < 40; ++y)
        ASSERT_EQ(0, memcmp(before.ScanLine(y), s.Box->BackBitmap().ScanLine(y), size_t{3} * 26)) << "row " << y;
}
