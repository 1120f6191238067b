// The view's layer list: insert, remove, clear, move and merge as tables of layer stacks; merging
// two layers and drawing all layers into one bitmap against hand-computed pixels; hit tests of
// layers and grips.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vllayer.h"
#include "imaging/view/velbrinview.h"
#include "tests/imaging/view/viewtestscene.h"

using namespace velbrin;
using velbrin::testing::FillRGB;
using velbrin::testing::Hex;
using velbrin::testing::ViewScene;

namespace {

// Checks the view's layers on a TVelbrinView held by a ViewScene, and the free function
// VLLayersMerge on layers that stand alone. The list tests name the layers, run one operation and
// read the stack back as a string, so a wrong order or a lost mask shows up as text. The pixel
// tests fill small bitmaps with flat colours and compare single pixels whose values follow from
// position, size, alpha and transparency. The hit tests and coordinate tests turn client positions
// into layer indexes, grip numbers and bitmap columns.
constexpr TRGB Red{0, 0, 255}, Blue{255, 0, 0}, Green{0, 255, 0};
// The views' background in these tests: red 0x10, green 0x20, blue 0x30.
constexpr plat::TColor Back = 0x00302010;
// The same colour as Back in another byte order: TRGB lists blue, green, red, while the TColor
// keeps red in its lowest byte. A change to one of the two constants has to be made in the other
// as well.
constexpr TRGB BackRGB{0x30, 0x20, 0x10};

// Makes L a W x H layer of colour C at (X, Y).
void MakeSolid(TVLLayer& L, int32_t W, int32_t H, TRGB C, int32_t X, int32_t Y) {
    FillRGB(*L.Bitmap, W, H, C);
    L.PosX = X;
    L.PosY = Y;
}

// A new W x H layer of colour C at (X, Y) on top of V's layers.
TVLLayer* AddSolid(TVelbrinView& V, int32_t W, int32_t H, TRGB C, int32_t X, int32_t Y) {
    // LayersAdd returns the index of the layer it added, which GetLayer turns into the pointer
    // that the caller can go on changing.
    TVLLayer* L = V.GetLayer(V.LayersAdd());
    MakeSolid(*L, W, H, C, X, Y);
    return L;
}

// A stack given as names ("0 A Am B": names ending in m are mask layers of the layer below).
void BuildStack(TVelbrinView& V, const std::string& Stack, const std::string& Current) {
    // The first name goes to layer 0, which the view already has, and each further name adds one
    // layer on top. Indexes in the tables therefore count the names from 0: in "0 A Am B" the mask
    // Am is 2 and B is 3.
    std::istringstream in(Stack);
    std::string name;
    in >> name;
    FillRGB(*V.GetVLBitmap(), 8, 6, Red);
    V.GetLayer(0)->Name = name;
    while (in >> name) {
        TVLLayer* L = V.GetLayer(V.LayersAdd());
        L->Name = name;
        // The length test lets a one-letter name stay an ordinary layer even if that letter is m.
        L->IsMask = name.size() > 1 && name.back() == 'm';
    }
    // The current layer is chosen after the whole stack exists, because adding layers may change
    // which one is current. A Current that matches no name leaves the choice as LayersAdd left it.
    for (int32_t i = 0; i < V.GetLayersCount(); ++i)
        if (V.GetLayer(i)->Name == Current) V.SetLayersCurrent(i);
}

// Joins the names from the bottom up in the format BuildStack reads. A layer without a name is
// written as "new", which is how the expected strings refer to a layer made by an insert or a
// merge.
std::string StackOf(TVelbrinView& V) {
    std::string s;
    for (int32_t i = 0; i < V.GetLayersCount(); ++i)
        s += (i ? " " : "") + (V.GetLayer(i)->Name.empty() ? "new" : V.GetLayer(i)->Name);
    return s;
}

// One row of the list table: Op runs once on the stack built from Stack and Current, then the
// whole stack and the name of the current layer are compared.
struct ListCase {
    const char* What;
    const char* Stack;
    const char* Current;
    std::function<void(TVelbrinView&)> Op;
    const char* Expected;
    const char* ExpectedCurrent;
};

}  // namespace

// The rows fix how indexes act on a layer and its mask. A move carries both: LayersMove(1, 3)
// turns "0 A Am B" into "0 B A Am". An insert aimed at a mask lands below the layer that owns it,
// so the pair is not split. When the current layer is removed, the one that takes its index
// becomes current, or the new top layer if there is none.
TEST(ViewLayers, ListOperationsKeepPairsAndTheCurrentLayer) {
    const std::vector<ListCase> cases = {
        {"remove below the current layer", "0 A B C", "C", [](TVelbrinView& v) { v.LayersRemove(1); }, "0 B C", "C"},
        {"remove a layer with its mask below the current one", "0 A Am B", "B",
         [](TVelbrinView& v) { v.LayersRemove(1); }, "0 B", "B"},
        {"remove the current top layer", "0 A B", "B", [](TVelbrinView& v) { v.LayersRemove(2); }, "0 A", "A"},
        {"remove the current middle layer", "0 A B C", "A", [](TVelbrinView& v) { v.LayersRemove(1); }, "0 B C", "B"},
        {"remove above the current layer", "0 A B C", "A", [](TVelbrinView& v) { v.LayersRemove(3); }, "0 A B", "A"},
        {"remove the only layer", "0", "0", [](TVelbrinView& v) { v.LayersRemove(0); }, "0", "0"},
        {"remove outside the list", "0 A", "A", [](TVelbrinView& v) { v.LayersRemove(5); }, "0 A", "A"},
        {"insert at a mask goes below its layer", "0 A Am", "0", [](TVelbrinView& v) { v.LayersInsert(2); },
         "0 new A Am", "new"},
        {"insert", "0 A", "A", [](TVelbrinView& v) { v.LayersInsert(1); }, "0 new A", "new"},
        {"move a pair up", "0 A Am B", "B", [](TVelbrinView& v) { v.LayersMove(1, 3); }, "0 B A Am", "B"},
        {"move a pair onto its own mask", "0 A Am B", "A", [](TVelbrinView& v) { v.LayersMove(1, 2); }, "0 B A Am",
         "A"},
        {"move a pair down", "0 B A Am", "A", [](TVelbrinView& v) { v.LayersMove(2, 1); }, "0 A Am B", "A"},
        {"move a pair already at the top", "0 A Am", "A", [](TVelbrinView& v) { v.LayersMove(1, 2); }, "0 A Am", "A"},
        {"move a layer down", "0 A B C", "B", [](TVelbrinView& v) { v.LayersMove(3, 1); }, "0 C A B", "B"},
        {"move outside the list", "0 A B", "B", [](TVelbrinView& v) { v.LayersMove(1, 3); }, "0 A B", "B"},
        {"make a layer that is not selectable current", "0 A B", "0",
         [](TVelbrinView& v) {
             // B at index 2 refuses selection, so the request ends at A, the selectable layer
             // below it, although layer 0 was current before.
             v.GetLayer(2)->Selectable = false;
             v.SetLayersCurrent(2);
         },
         "0 A B", "A"},
        {"clear", "0 A Am B", "B", [](TVelbrinView& v) { v.LayersClear(); }, "0", "0"},
        {"merge keeping the upper layer", "0 A B C", "C", [](TVelbrinView& v) { v.LayersMerge(1, 2, false); },
         "0 new B C", "new"},
        {"merge removing the upper layer and its mask", "0 A B Bm C", "C",
         [](TVelbrinView& v) { v.LayersMerge(2, 1, true); }, "0 new C", "new"},
        {"merge a layer with itself", "0 A", "A", [](TVelbrinView& v) { v.LayersMerge(1, 1, true); }, "0 A", "A"},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.What);
        // A new scene for each row keeps a failed operation from disturbing the rows after it.
        ViewScene s(200, 150, plat::ssNone);
        TVelbrinView& v = *s.View;
        BuildStack(v, c.Stack, c.Current);
        c.Op(v);
        EXPECT_EQ(StackOf(v), c.Expected);
        // An ASSERT, because the lines below dereference the current layer.
        ASSERT_NE(v.GetCurrentLayer(), nullptr);
        EXPECT_EQ(v.GetCurrentLayer()->Name.empty() ? "new" : v.GetCurrentLayer()->Name, c.ExpectedCurrent);
        // The view shows the current layer's own bitmap, never one that was freed.
        EXPECT_EQ(v.GetVLBitmap(), v.GetCurrentLayer()->Bitmap);
        for (int32_t i = 0; i < v.GetLayersCount(); ++i) EXPECT_EQ(v.GetLayer(i)->Owner, v.AsView());
    }
}

// With two layers, index 2 equals the count and is the first bad one. LayersMove throws here for a
// bad source index, whereas the list table shows that a bad target, as in LayersMove(1, 3) on
// three layers, is ignored. The last check shows that the failed calls left the stack alone.
TEST(ViewLayers, BadIndexesRaiseTheListsIndexError) {
    ViewScene s(200, 150, plat::ssNone);
    TVelbrinView& v = *s.View;
    BuildStack(v, "0 A", "A");
    EXPECT_THROW(v.GetLayer(2), std::out_of_range);
    EXPECT_THROW(v.LayersInsert(2), std::out_of_range);
    EXPECT_THROW(v.LayersMove(4, 0), std::out_of_range);
    EXPECT_THROW(v.LayersMerge(0, 3, false), std::out_of_range);
    EXPECT_EQ(StackOf(v), "0 A");
}

// LayersClear behaves differently for one layer and for several. With more than one it also resets
// layer 0's settings, here transparency to 255 and position to 0, but keeps its name.
TEST(ViewLayers, ClearResetsLayerZeroAndFillsItWithTheBackground) {
    ViewScene s(200, 150, plat::ssNone);
    TVelbrinView& v = *s.View;
    v.SetBackGround(Back);
    BuildStack(v, "0 A", "A");
    v.GetLayer(0)->Transparency = 40;
    v.GetLayer(0)->PosX = 7;
    v.LayersClear();
    ASSERT_EQ(v.GetLayersCount(), 1);
    EXPECT_EQ(v.GetLayer(0)->Transparency, 255);
    EXPECT_EQ(v.GetLayer(0)->PosX, 0);
    EXPECT_EQ(v.GetLayer(0)->Name, "0");
    EXPECT_EQ(Hex(v.GetVLBitmap()->GetPixels_vl24RGB(3, 3)), Hex(BackRGB));

    // A single layer keeps its settings; only its image is cleared.
    FillRGB(*v.GetVLBitmap(), 4, 4, Red);
    // Set to a value other than 255 so that a reset would show: the list now holds one layer, and
    // the second clear must leave the 40 in place.
    v.GetLayer(0)->Transparency = 40;
    v.LayersClear();
    EXPECT_EQ(v.GetLayer(0)->Transparency, 40);
    EXPECT_EQ(Hex(v.GetVLBitmap()->GetPixels_vl24RGB(1, 1)), Hex(BackRGB));
}

// ---------------------------------------------------------------- merging two layers

namespace {

// Makes a layer without a view for calling VLLayersMerge directly. The returned pointer owns it,
// so it is freed at the end of the caller's loop pass.
std::unique_ptr<TVLLayer> Solid(int32_t W, int32_t H, TRGB C, int32_t X, int32_t Y) {
    auto L = std::make_unique<TVLLayer>(nullptr, false, nullptr);
    MakeSolid(*L, W, H, C, X, Y);
    return L;
}

// The expected colour of one result pixel, with its alpha where there is a channel to read.
struct PixelCheck {
    int32_t X, Y;
    TRGB Colour;
    int32_t Alpha;  // -1: Dest has no alpha channel
};

}  // namespace

TEST(ViewLayers, MergeComposesTheUpperLayerOverTheLowerOne) {
    // The members run blue, green, red: a is red 100, green 50, blue 200, and b is red 10, green
    // 250, blue 30. The sums noted in the cases start from these values.
    const TRGB a{200, 50, 100}, b{30, 250, 10};
    struct Case {
        const char* What;
        // Gets Mask by reference so that a case can create one. Cases that leave it empty make the
        // merge run with a null mask.
        std::function<void(TVLLayer& A, TVLLayer& B, std::unique_ptr<TVLLayer>& Mask)> Setup;
        // When true, the result starts at the smaller X and the smaller Y of the two layers. The
        // cases with false keep A at 0, 0.
        bool UseMinOrigin;
        int32_t W, H;
        // The result has an alpha channel when some of its pixels are not fully covered, be it by
        // a gap between the layers or by the layers' own alpha.
        bool HasAlpha;
        std::vector<PixelCheck> Pixels;
    };
    const std::vector<Case> cases = {
        {"opaque layers, B beyond A",
         [&](TVLLayer& A, TVLLayer& B, auto&) {
             FillRGB(*A.Bitmap, 4, 2, a);
             FillRGB(*B.Bitmap, 2, 2, b);
             // B now covers columns 3 to 4 and rows 1 to 2, so the result is 3 + 2 = 5 wide and 1
             // + 2 = 3 high. The corners that neither layer reaches get the background colour with
             // alpha 0.
             B.PosX = 3;
             B.PosY = 1;
         },
         false,
         5,
         3,
         true,
         {{0, 0, a, 255}, {3, 0, a, 255}, {3, 1, b, 255}, {4, 2, b, 255}, {4, 0, BackRGB, 0}, {0, 2, BackRGB, 0}}},
        {"opaque layers covering the extent",
         [&](TVLLayer& A, TVLLayer& B, auto&) {
             FillRGB(*A.Bitmap, 4, 4, a);
             FillRGB(*B.Bitmap, 2, 2, b);
             // B lies wholly inside A, so no pixel is left uncovered and the result needs no alpha
             // channel.
             B.PosX = B.PosY = 1;
         },
         false,
         4,
         4,
         false,
         {{0, 0, a, -1}, {1, 1, b, -1}, {2, 2, b, -1}, {3, 3, a, -1}}},
        {"B with transparency 128",
         [&](TVLLayer& A, TVLLayer& B, auto&) {
             FillRGB(*A.Bitmap, 2, 2, a);
             FillRGB(*B.Bitmap, 2, 2, b);
             B.Transparency = 128;
         },
         // Round(B * 128 / 255 + A * 127 / 255): r 10*.502+100*.498 = 54.8, g 150.4, b 114.7.
         false,
         2,
         2,
         false,
         {{1, 1, TRGB{115, 150, 55}, -1}}},
        {"B with alpha 0 and 51 over A with alpha 102",
         [&](TVLLayer& A, TVLLayer& B, auto&) {
             FillRGB(*A.Bitmap, 2, 1, a);
             FillRGB(*B.Bitmap, 2, 1, b);
             A.Bitmap->SetAlpha(0, 0, 102);
             A.Bitmap->SetAlpha(1, 0, 102);
             // With alpha 0 B adds nothing at this pixel, and the result keeps A's colour and its
             // alpha 102. The other pixel mixes both layers: blue is (30 * .2 + 200 * .32) / .52 =
             // 134.6, rounded to 135.
             B.Bitmap->SetAlpha(0, 0, 0);
             B.Bitmap->SetAlpha(1, 0, 51);
         },
         // pA .4, pB .2: p1 .32, pOut .52; colour (B * .2 + A * .32) / .52, alpha 132.6 -> 133.
         false,
         2,
         1,
         true,
         {{0, 0, a, 102}, {1, 0, TRGB{135, 127, 65}, 133}}},
        {"B through its mask",
         [&](TVLLayer& A, TVLLayer& B, std::unique_ptr<TVLLayer>& Mask) {
             FillRGB(*A.Bitmap, 3, 1, a);
             FillRGB(*B.Bitmap, 3, 1, b);
             Mask = std::make_unique<TVLLayer>(nullptr, false, nullptr);
             Mask->Bitmap->Allocate(2, 1, vl8g);
             // A mask value of 255 shows B in full and 0 leaves A as it is, so the three pixels
             // come out as b, a, a.
             Mask->Bitmap->GetScanLine(0)[0] = 255;
             Mask->Bitmap->GetScanLine(0)[1] = 0;
             Mask->IsMask = true;
         },
         // The third pixel lies outside the mask: mask value 0.
         false,
         3,
         1,
         false,
         {{0, 0, b, -1}, {1, 0, a, -1}, {2, 0, a, -1}}},
        {"B at a negative position moves A",
         [&](TVLLayer& A, TVLLayer& B, auto&) {
             FillRGB(*A.Bitmap, 2, 1, a);
             FillRGB(*B.Bitmap, 2, 1, b);
             // B covers columns -2 to -1 and A columns 0 to 1. The result begins at -2, which puts
             // B at 0 and A at 2 and makes it 4 wide.
             B.PosX = -2;
         },
         false,
         4,
         1,
         false,
         {{0, 0, b, -1}, {1, 0, b, -1}, {2, 0, a, -1}, {3, 0, a, -1}}},
        {"from the smaller position",
         [&](TVLLayer& A, TVLLayer& B, auto&) {
             FillRGB(*A.Bitmap, 2, 2, a);
             FillRGB(*B.Bitmap, 2, 2, b);
             // The origin becomes (10, 5), which is B's Y with A's X. The width is 30 + 2 - 10 =
             // 22 and the height 12 - 5 = 7. A lands at (0, 5), B at (20, 0), and (0, 0) belongs
             // to neither.
             A.PosX = A.PosY = 10;
             B.PosX = 30;
             B.PosY = 5;
         },
         true,
         22,
         7,
         true,
         {{0, 5, a, 255}, {20, 0, b, 255}, {0, 0, BackRGB, 0}}},
        {"a display size twice the bitmap",
         [&](TVLLayer& A, TVLLayer& B, auto&) {
             FillRGB(*A.Bitmap, 4, 2, a);
             FillRGB(*B.Bitmap, 1, 1, b);
             // The single pixel of B is drawn as 2 x 2, covering columns 2 to 3 and both rows. The
             // size check after the merge confirms that B's own bitmap is still 1 x 1.
             B.Width = B.Height = 2;
             B.PosX = 2;
         },
         false,
         4,
         2,
         false,
         {{1, 1, a, -1}, {2, 0, b, -1}, {3, 1, b, -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        auto A = Solid(1, 1, a, 0, 0), B = Solid(1, 1, b, 0, 0);
        std::unique_ptr<TVLLayer> mask;
        c.Setup(*A, *B, mask);
        // Taken after Setup, which may have given B's bitmap another size.
        const int32_t bw = B->Bitmap->GetWidth(), bh = B->Bitmap->GetHeight();
        TVLBitmap dest;
        VLLayersMerge(*A, *B, mask.get(), dest, rfNone, Back, c.UseMinOrigin);
        // The sizes are asserted because the pixel checks below would otherwise read outside a
        // result that came out too small.
        ASSERT_EQ(dest.GetWidth(), c.W);
        ASSERT_EQ(dest.GetHeight(), c.H);
        EXPECT_EQ(dest.PixelFormat(), vl24RGB);
        EXPECT_EQ(dest.GetHasAlphaChannel(), c.HasAlpha);
        for (const PixelCheck& p : c.Pixels) {
            SCOPED_TRACE(std::to_string(p.X) + "," + std::to_string(p.Y));
            EXPECT_EQ(Hex(dest.GetPixels_vl24RGB(p.X, p.Y)), Hex(p.Colour));
            // A wrong HasAlpha only records a failure and the loop goes on, so the channel is
            // tested again before GetAlpha reads from it.
            if (p.Alpha >= 0 && dest.GetHasAlphaChannel()) {
                EXPECT_EQ(dest.GetAlpha(p.X, p.Y), p.Alpha);
            }
        }
        // The layers are left as they were.
        EXPECT_EQ(B->Bitmap->GetWidth(), bw);
        EXPECT_EQ(B->Bitmap->GetHeight(), bh);
    }
}

TEST(ViewLayers, MergedLayerTakesTheSmallerPositionAndTheLowerLayersFlags) {
    ViewScene s(200, 150, plat::ssNone);
    TVelbrinView& v = *s.View;
    v.SetBackGround(Back);
    BuildStack(v, "0 A B", "B");
    TVLLayer* a = v.GetLayer(1);
    MakeSolid(*a, 4, 4, Red, 10, 10);
    a->Locked = true;
    a->ShowBox = false;
    // B reaches up to row 5 and right to column 33, so the merged layer spans 34 - 10 = 24 columns
    // and 14 - 5 = 9 rows. Inside it A starts at (0, 5) and B at (20, 0).
    MakeSolid(*v.GetLayer(2), 4, 4, Blue, 30, 5);
    v.LayersMerge(1, 2, true);
    ASSERT_EQ(v.GetLayersCount(), 2);
    TVLLayer& m = *v.GetLayer(1);
    EXPECT_EQ(m.PosX, 10);
    EXPECT_EQ(m.PosY, 5);
    EXPECT_TRUE(m.Locked);
    EXPECT_FALSE(m.ShowBox);
    EXPECT_EQ(m.Bitmap->GetWidth(), 24);
    EXPECT_EQ(m.Bitmap->GetHeight(), 9);
    EXPECT_EQ(Hex(m.Bitmap->GetPixels_vl24RGB(0, 5)), Hex(Red));
    EXPECT_EQ(Hex(m.Bitmap->GetPixels_vl24RGB(20, 0)), Hex(Blue));
    // This corner is above A and left of B, so it stays transparent.
    EXPECT_EQ(m.Bitmap->GetAlpha(0, 0), 0);
    EXPECT_EQ(v.GetCurrentLayer(), &m);
}

// ---------------------------------------------------------------- all layers into one bitmap

TEST(ViewLayers, DrawToComposesEveryLayerAtFullSize) {
    // Layer 0 sets the smallest size, and a layer reaching past its right or bottom edge enlarges
    // the result unless it is cropped. At (3, 2) the blue layer needs 3 + 2 = 5 columns and 2 + 2
    // = 4 rows. At -1 it neither grows nor shifts the result, unlike in VLLayersMerge: just its
    // second column shows, in column 0.
    struct Case {
        const char* What;
        int32_t X, Y;
        bool Cropped;
        int32_t W, H;
        std::vector<PixelCheck> Pixels;
    };
    // Layer 0: 4 x 3 red; layer 1: 2 x 2 blue at (X, Y); layer 2: 1 x 1 green at (0, 0), hidden.
    const std::vector<Case> cases = {
        {"a layer beyond layer 0 grows the extent",
         3,
         2,
         false,
         5,
         4,
         {{0, 0, Red, -1},
          {2, 1, Red, -1},
          {3, 2, Blue, -1},
          {4, 3, Blue, -1},
          {4, 0, BackRGB, -1},
          {0, 3, BackRGB, -1}}},
        {"a cropped layer does not", 3, 2, true, 4, 3, {{2, 1, Red, -1}, {3, 2, Blue, -1}}},
        {"a layer to the left does not",
         -1,
         0,
         false,
         4,
         3,
         {{0, 0, Blue, -1}, {0, 1, Blue, -1}, {1, 0, Red, -1}, {0, 2, Red, -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        ViewScene s(120, 90, plat::ssNone);
        TVelbrinView& v = *s.View;
        v.SetBackGround(Back);
        FillRGB(*v.GetVLBitmap(), 4, 3, Red);
        AddSolid(v, 2, 2, Blue, c.X, c.Y)->Cropped = c.Cropped;
        TVLLayer* hidden = v.GetLayer(v.LayersAdd());
        FillRGB(*hidden->Bitmap, 2, 2, Green);
        // The hidden layer is the topmost one, so pixel (0, 0) would come out green if it were
        // drawn.
        hidden->Visible = false;
        // A zoom other than 100 % shows that the result's size does not depend on how the view
        // displays the layers.
        v.SetZoom(300);
        v.SetViewXY(2, 2);
        // Read back from the view, since it may not accept the requested 2, 2. What counts is that
        // drawing leaves the position as it was.
        const int32_t viewX = v.ViewX(), viewY = v.ViewY();

        TVLBitmap dest;
        v.LayersDrawTo(dest);
        ASSERT_EQ(dest.GetWidth(), c.W);
        ASSERT_EQ(dest.GetHeight(), c.H);
        for (const PixelCheck& p : c.Pixels) {
            SCOPED_TRACE(std::to_string(p.X) + "," + std::to_string(p.Y));
            EXPECT_EQ(Hex(dest.GetPixels_vl24RGB(p.X, p.Y)), Hex(p.Colour));
        }
        // The view shows what it showed before.
        EXPECT_EQ(v.Zoom(), 300);
        EXPECT_EQ(v.ViewX(), viewX);
        EXPECT_EQ(v.ViewY(), viewY);
        // Checks the coordinate mapping as well as the zoom property: at 300 % neighbouring pixels
        // are 3 client pixels apart.
        EXPECT_EQ(v.XBmp2Scr(1) - v.XBmp2Scr(0), 3);
    }
}

TEST(ViewLayers, MergeAllLeavesOneLayerWithTheComposition) {
    ViewScene s(120, 90, plat::ssNone);
    TVelbrinView& v = *s.View;
    v.SetBackGround(Back);
    FillRGB(*v.GetVLBitmap(), 4, 3, Red);
    // Blue covers columns and rows 1 to 2 of the 4 x 3 image, so (2, 2) is its last pixel and (3,
    // 2) is red again.
    AddSolid(v, 2, 2, Blue, 1, 1);
    v.LayersMergeAll();
    ASSERT_EQ(v.GetLayersCount(), 1);
    TVLBitmap& b = *v.GetVLBitmap();
    ASSERT_EQ(b.GetWidth(), 4);
    ASSERT_EQ(b.GetHeight(), 3);
    EXPECT_EQ(Hex(b.GetPixels_vl24RGB(0, 0)), Hex(Red));
    EXPECT_EQ(Hex(b.GetPixels_vl24RGB(1, 1)), Hex(Blue));
    EXPECT_EQ(Hex(b.GetPixels_vl24RGB(2, 2)), Hex(Blue));
    EXPECT_EQ(Hex(b.GetPixels_vl24RGB(3, 2)), Hex(Red));
}

// ---------------------------------------------------------------- hit tests

TEST(ViewLayers, FindLayerAtTakesTheTopmostOpaqueLayer) {
    ViewScene s(200, 150, plat::ssNone);
    TVelbrinView& v = *s.View;
    // Without centring and at 100 %, client coordinates equal the pixels of layer 0, which lets
    // the cases use the layers' own positions.
    v.SetCenter(false);
    FillRGB(*v.GetVLBitmap(), 40, 30, Red);
    AddSolid(v, 10, 10, Blue, 5, 5);
    TVLLayer* b = AddSolid(v, 10, 10, Green, 10, 10);
    b->Bitmap->GetAlphaChannel();
    b->Bitmap->SetAlpha(0, 0, 0);  // client (10, 10) at 100 %
    v.SetZoom(100);
    TVLBitmap buffer;
    buffer.Allocate(v.GetClientWidth(), v.GetClientHeight(), vl24RGB);
    v.PaintToEx(buffer, nullptr, nullptr, false, false);

    struct Case {
        const char* What;
        int32_t X, Y;
        std::function<void()> Setup;
        int32_t Expected;
    };
    // Layer 1 covers 5 to 14 in both directions and layer 2 covers 10 to 19, so (12, 12) lies in
    // both and must fall through to 1 when layer 2 does not count.
    const std::vector<Case> cases = {
        {"the top layer", 12, 12, [] {}, 2},
        {"its transparent pixel shows the layer below", 10, 10, [] {}, 1},
        {"unless transparent layers are selected", 10, 10, [&] { v.SelectTransparentLayers = true; }, 2},
        {"a layer that is not selectable", 12, 12, [&] { b->Selectable = false; }, 1},
        {"a hidden layer", 12, 12, [&] { b->Visible = false; }, 1},
        {"layer 0", 2, 2, [] {}, 0},
        {"outside every layer", 60, 60, [] {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        // All cases share one view, so what an earlier Setup changed is undone before the next one
        // runs.
        v.SelectTransparentLayers = false;
        b->Selectable = b->Visible = true;
        c.Setup();
        EXPECT_EQ(v.FindLayerAt(c.X, c.Y), c.Expected);
    }

    // The grips of the current layer (b, drawn at 10, 10 .. 20, 20).
    v.SetLayersCurrent(2);
    // A grip is hit up to 4 pixels from its centre in both directions: (14, 14) still belongs to
    // the corner at (10, 10), while (15, 15) is 5 away and hits none. The rows place 1, 2 and 3 at
    // the upper left, upper right and lower right corners, 5 at the middle of the left side and 8
    // at the middle of the bottom.
    const struct {
        int32_t X, Y, Grip;
    } grips[] = {{6, 6, 1},   {14, 14, 1}, {15, 15, 0}, {24, 6, 2}, {20, 20, 3},
                 {10, 15, 5}, {15, 24, 8}, {5, 10, 0},  {30, 30, 0}};
    for (const auto& g : grips) EXPECT_EQ(v.FindLayerGrip(g.X, g.Y), g.Grip) << g.X << "," << g.Y;
}

TEST(ViewLayers, LayerCoordinatesFollowZoomPositionAndDisplaySize) {
    ViewScene s(200, 150, plat::ssNone);
    TVelbrinView& v = *s.View;
    v.SetCenter(false);
    FillRGB(*v.GetVLBitmap(), 40, 30, Red);
    TVLLayer* L = AddSolid(v, 10, 10, Blue, 6, 4);
    L->Width = 20;  // shown twice as wide
    v.SetZoom(200);
    v.SetViewXY(0, 0);
    // Client x 12 is layer-0 pixel 6, the layer's left edge; client x 32 is pixel 16, layer
    // column 10 of 20 shown, bitmap column 5.
    EXPECT_EQ(v.ConvXScr2Bmp(*L, 12), 0);
    EXPECT_EQ(v.ConvXScr2Bmp(*L, 32), 5);
    // Client y 14 is layer-0 row 7, less the layer's top at 4 gives 3. The height is not
    // stretched, so that is also the bitmap row.
    EXPECT_EQ(v.ConvYScr2Bmp(*L, 8 + 6), 3);
    // The way back: column 5 is shown at 10, plus the left edge at 6 gives 16, times 2 for the
    // zoom gives 32.
    EXPECT_EQ(v.ConvXBmp2Scr(*L, 5), 32);
    EXPECT_EQ(v.ConvYBmp2Scr(*L, 3), 14);
}
