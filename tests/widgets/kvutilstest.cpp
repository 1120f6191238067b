// Drawing and text utilities: shortening captions, text helpers, embossing, point conversion and
// the widgets' screen cursors.
#include "widgets/kvutils.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/ui/forms.h"
#include "platform/ui/screen.h"

using namespace velbrin;
using namespace plat;

namespace {

// Gives each character 10 pixels, so the cuts can be worked out by hand and do not depend on a
// font.
int32_t TenPerChar(const std::string& S) { return static_cast<int32_t>(S.size()) * 10; }

TEST(KvUtils, ShortenTextCutsToTheWidthWithDots) {
    struct Case {
        const char* Text;
        int32_t Width;
        const char* Out;
    };
    // The full text is 140 wide and passes uncut at exactly 140. At 139 there is room for 13
    // characters, 10 of the text and 3 dots. At 10 not even the dots fit, yet they are returned.
    for (const Case& c : {Case{"Previous Month", 50, "Pr..."},
                          {"Previous Month", 140, "Previous Month"},
                          {"Previous Month", 139, "Previous M..."},
                          {"Previous Month", 10, "..."},
                          {"", 0, ""}}) {
        const std::string out = ShortenText(c.Text, TenPerChar, c.Width);
        EXPECT_EQ(out, c.Out) << c.Text << " " << c.Width;
        // The dots alone are 30 wide and may exceed the width, so they are left out of this check.
        if (out != "...") {
            EXPECT_LE(TenPerChar(out), c.Width);
        }
    }
}

TEST(KvUtils, ShortenTextOnACanvasNeverExceedsTheWidth) {
    TBitmap b;
    b.SetPixelFormat(pf24bit);
    b.SetSize(10, 10);
    auto* canvas = static_cast<TPaintCanvas*>(b.Canvas());
    const int32_t five = canvas->TextWidth("Previ");
    const std::string out = ShortenText("Previous Month", *canvas, five);
    // Stops here if the result is too short, as size() - 3 would wrap round and substr would
    // throw.
    ASSERT_GE(out.size(), 3u);
    EXPECT_EQ(out.substr(out.size() - 3), "...");
    EXPECT_LE(canvas->TextWidth(out), five);
}

TEST(KvUtils, TextHelpers) {
    EXPECT_EQ(ReplaceAll("a.b.c", ".", ""), "abc");
    EXPECT_EQ(ReplaceAll("aa", "a", "aa"), "aaaa");  // replacements are not searched again
    // An empty search text would match everywhere, so the text comes back as it is.
    EXPECT_EQ(ReplaceAll("abc", "", "x"), "abc");
    EXPECT_TRUE(OnlyCharsOf("", "x"));
    EXPECT_TRUE(OnlyCharsOf("  /./ ", " /."));
    EXPECT_FALSE(OnlyCharsOf("1a", "0123456789"));
    EXPECT_EQ(RepeatChar('x', 0), "");
    EXPECT_EQ(RepeatChar('x', -1), "");
    EXPECT_EQ(RepeatChar('x', 3), "xxx");
    EXPECT_EQ(Max(3, -4), 3);
    EXPECT_EQ(Min(3, -4), -4);
    EXPECT_EQ(RectWidth(TRect{2, 3, 12, 9}), 10);
    EXPECT_EQ(RectHeight(TRect{2, 3, 12, 9}), 6);
}

TEST(KvUtils, DisabledBitmapEmbossesTheInk) {
    TBitmap src;
    src.SetPixelFormat(pf24bit);
    src.SetSize(4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) SetBitmapPixel(src, x, y, ColorToRGB(clFuchsia));
    // One black pixel on the transparent colour: its shadow stays at (1, 1) and the light edge
    // falls one pixel right and down, at (2, 2). The background takes the face colour; without the
    // highlight (2, 2) does too.
    SetBitmapPixel(src, 1, 1, 0);
    const TColor face = RGB(200, 200, 200), shadow = RGB(100, 100, 100), light = RGB(255, 255, 255);
    auto out = DisabledBitmap(src, clFuchsia, face, true, shadow, light);
    ASSERT_EQ(out->Width(), 4);
    EXPECT_EQ(BitmapPixel(*out, 1, 1), uint32_t(shadow));
    EXPECT_EQ(BitmapPixel(*out, 2, 2), uint32_t(light));
    EXPECT_EQ(BitmapPixel(*out, 0, 0), uint32_t(face));
    auto plain = DisabledBitmap(src, clFuchsia, face, false, shadow, light);
    EXPECT_EQ(BitmapPixel(*plain, 2, 2), uint32_t(face));

    velbrin::TImageList list(4, 4);
    list.AddMasked(src, clFuchsia);
    TBitmap target;
    target.SetPixelFormat(pf24bit);
    target.SetSize(8, 8);
    auto* canvas = static_cast<TPaintCanvas*>(target.Canvas());
    canvas->Brush.Color = clWhite;
    canvas->FillRect(TRect{0, 0, 8, 8});
    ImageListDisabledDraw(list, *canvas, 2, 2, 0, true, shadow, light);
    // Drawn at (2, 2), the ink of (1, 1) lands on (3, 3) and its light edge on (4, 4). Pixels of
    // the mask colour leave the white target as it was.
    EXPECT_EQ(BitmapPixel(target, 3, 3), uint32_t(shadow));
    EXPECT_EQ(BitmapPixel(target, 4, 4), uint32_t(light));
    EXPECT_EQ(BitmapPixel(target, 2, 2), ColorToRGB(clWhite));
    // The caller's brush must come back unchanged.
    EXPECT_EQ(canvas->Brush.Color, clWhite);
}

TEST(KvUtils, ClientToClientGoesThroughTheScreen) {
    TForm form(nullptr);
    form.SetBounds(0, 0, 200, 100);
    TWinControl a(&form), b(&form);
    a.SetParent(&form);
    b.SetParent(&form);
    a.SetBounds(10, 20, 30, 30);
    b.SetBounds(50, 5, 30, 30);
    form.Show();
    // The point is given in the second control and the result is in the first: the corner of a
    // seen from b is 10 - 50 = -40 across and 20 - 5 = 15 down.
    EXPECT_EQ(ClientToClient(b, a, TPoint{0, 0}), (TPoint{-40, 15}));
    EXPECT_EQ(ClientToClient(a, a, TPoint{3, 4}), (TPoint{3, 4}));
}

TEST(KvUtils, StartupRegistersTheScreenCursors) {
    WidgetsStartup();
    EXPECT_TRUE(Screen().HasCursor(crHandCursor));
    EXPECT_TRUE(Screen().HasCursor(crDragCursor));
}

}  // namespace
