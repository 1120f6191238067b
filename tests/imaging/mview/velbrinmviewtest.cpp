// The multi-image view: its layout and scroll arithmetic, the image list with its notifications,
// the picture store, captions, and the painted cells against the library's own resampling.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlgeometry.h"
#include "imaging/core/vlresample.h"
#include "imaging/mview/velbrinmview.h"
#include "imaging/proc/velbrinproc.h"
#include "platform/gdi/colors.h"
#include "platform/ui/forms.h"
#include "platform/ui/messages.h"

using namespace velbrin;

namespace {

// A multi-image view of Width x Height on a shown form.
struct MViewScene {
    plat::TForm Form{nullptr};
    TVelbrinMView* View;  // owned by Form
    // Bars defaults to none, which makes the client area exactly Width x Height; the scroll bar
    // test asks for a vertical bar instead.
    MViewScene(int32_t Width, int32_t Height, plat::TScrollStyle Bars = plat::ssNone) {
        Form.SetBounds(0, 0, 900, 700);
        View = new TVelbrinMView(&Form);
        View->SetParent(&Form);
        View->SetScrollBars(Bars);
        View->SetBounds(0, 0, Width, Height);
        Form.Show();
    }
};

// A W x H picture whose colours vary with position and with Seed.
void PaintPattern(TVLBitmap& B, int32_t W, int32_t H, int32_t Seed) {
    B.Allocate(W, H, vl24RGB);
    // Blue rises from left to right, green from top to bottom, and red mixes both through x ^ y,
    // so a shifted, mirrored or swapped picture would differ. The mask wraps values past 255. At x
    // = 100 of 200 with Seed 1, blue is 127 + 40 = 167.
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x)
            B.SetPixels_vl24RGB(x, y,
                                TRGB{uint8_t((x * 255 / W + Seed * 40) & 255), uint8_t(y * 255 / H),
                                     uint8_t((Seed * 70 + (x ^ y)) & 255)});
}

// Gives the pixel's three bytes in the order blue, green, red, which is why callers pass them to
// RGB as [2], [1], [0]. It expects 24 bits a pixel and does not check X or Y.
const uint8_t* At(plat::TBitmap& B, int32_t X, int32_t Y) { return B.ScanLine(Y) + 3 * size_t(X); }

}  // namespace

// ---------------------------------------------------------------- layout and scroll arithmetic

TEST(MViewLayout, CellsRowsColumnsExtentsAndScrollRangesMatchHandComputedValues) {
    // Scroll ranges: the maximum origin per axis and the page of its bar in 0..65535 units,
    // trunc(client x 65536 / (client + maximum - 1)); no bar (0) when the plane fits.
    struct Case {
        // GridWidth 0 asks for one row, -1 for as many columns as the client holds, and a positive
        // value fixes the number. A resolved column count of 0 again stands for one row.
        int32_t Count, GridWidth, ClientWidth, ClientHeight;
        TVLMDisplayMode Mode;
        // The values are cell width, cell height, horizontal gap and vertical gap; {} means 100 x
        // 100 with gaps of 4. With {60, 40, 10, 6} and 2 columns, image 4 is in row 2, column 0,
        // at x = 10 and y = 6 + 2 x 46 = 98.
        TVLMGeometry G;
        int32_t Columns;
        // A Probe of -1 skips the cell check, as the empty list has no cell to look at.
        int32_t Probe, X, Y, Row, Col;  // one cell checked
        // The extent in grid mode includes the gap after the last cell: 10 cells in a row take 10
        // x 104 + 4 = 1044.
        int32_t TotalW, TotalH;
        // The maximum origin is the extent less the client, but not below 0: 1044 - 500 = 544. The
        // page for it is 500 x 65536 / 1043, truncated to 31417.
        int32_t MaxX, MaxY, PageX, PageY;
    } cases[] = {
        // One row: X = 4, 108, ... 940.
        {10, 0, 500, 100, mdGrid, {}, 0, 9, 940, 4, 0, 9, 1044, 108, 544, 8, 31417, 61248},
        // As many columns as fit: (330 - 4) div 104 = 3.
        {10, -1, 330, 300, mdGrid, {}, 3, 7, 108, 212, 2, 1, 316, 420, 0, 120, 0, 46923},
        // A client narrower than one cell gives one row.
        {4, -1, 100, 108, mdGrid, {}, 0, 3, 316, 4, 0, 3, 420, 108, 320, 0, 15641, 0},
        {5, 2, 150, 50, mdGrid, {60, 40, 10, 6}, 2, 4, 10, 98, 2, 0, 150, 144, 0, 94, 0, 22914},
        // Every cell at the origin; the extent of one cell.
        {6, 3, 500, 90, mdSingle, {}, 3, 5, 0, 0, 0, 0, 104, 104, 0, 14, 0, 57264},
        // An empty view keeps the extent of one cell and its gaps.
        {0, 3, 500, 300, mdGrid, {}, 3, -1, 0, 0, 0, 0, 104, 104, 0, 0, 0, 0},
        {7, 4, 400, 160, mdGrid, {120, 80, 0, 0}, 4, 6, 240, 80, 1, 2, 480, 160, 80, 0, 54727, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Count << " images, grid " << c.GridWidth << ", client " << c.ClientWidth
                                        << " x " << c.ClientHeight);
        const int32_t cols = VLMResolveColumns(c.GridWidth, c.ClientWidth, c.G);
        EXPECT_EQ(cols, c.Columns);
        std::vector<TVLMCellPos> cells;
        int32_t tw = 0, th = 0;
        VLMLayoutCells(c.Count, cols, c.Mode, c.G, cells, tw, th);
        EXPECT_EQ(tw, c.TotalW);
        EXPECT_EQ(th, c.TotalH);
        if (c.Probe >= 0) {
            const TVLMCellPos& p = cells.at(size_t(c.Probe));
            EXPECT_EQ(p.X, c.X);
            EXPECT_EQ(p.Y, c.Y);
            EXPECT_EQ(p.Row, c.Row);
            EXPECT_EQ(p.Col, c.Col);
        }
        const int32_t mx = VLMMaxOrigin(tw, c.ClientWidth), my = VLMMaxOrigin(th, c.ClientHeight);
        EXPECT_EQ(mx, c.MaxX);
        EXPECT_EQ(my, c.MaxY);
        // When the plane fits, no scroll factor is computed and the page counts as 0, the table's
        // sign for no bar.
        auto page = [](int32_t Client, int32_t Max) {
            return Max > 0 ? VLMScrollUnits(Client, VLMScrollFactor(Client, Max)) : 0;
        };
        EXPECT_EQ(page(c.ClientWidth, mx), c.PageX);
        EXPECT_EQ(page(c.ClientHeight, my), c.PageY);
    }
}

// Positions pass between pixels and bar units with truncation in both directions, so a round trip
// can lose a pixel; the values here pin that down.
TEST(MViewLayout, ScrollFactorsPagesAndHitTests) {
    // A plane 1000 high in a client 300 high.
    const double f = VLMScrollFactor(300, 700);
    // The factor is pixels per bar unit: (300 + 700 - 1) / 65536.
    EXPECT_DOUBLE_EQ(f, 999.0 / 65536.0);
    EXPECT_EQ(VLMScrollUnits(300, f), 19680);
    // The last bar position gives 998, beyond the greatest origin of 700, so the conversion itself
    // does no clamping.
    EXPECT_EQ(VLMScrollOrigin(65535, f), 998);
    // 350 pixels become 22960.56 units, cut to 22960, and those come back as 349.99, cut to 349.
    EXPECT_EQ(VLMScrollOrigin(VLMScrollUnits(350, f), f), 349);

    const TVLMGeometry g;
    std::vector<TVLMCellPos> cells;
    int32_t tw, th;
    VLMLayoutCells(10, 3, mdGrid, g, cells, tw, th);
    // Cell 0 covers 4 to 103 on both axes and the gap runs from 104 to 107. At (215, 215) both
    // column and row are 2, so the index is 2 x 3 + 2 = 8. A point at x 320 would lie in a fourth
    // column, and at y 420 the index would be past the 10 images; both give -1.
    struct Hit {
        int32_t X, Y, Index;
    } hits[] = {
        {4, 4, 0},    {103, 103, 0}, {104, 50, -1}, {105, 50, -1}, {108, 50, 1}, {50, 104, -1},
        {50, 108, 3}, {215, 215, 8}, {320, 50, -1}, {4, 420, -1},  {4, 316, 9},  {3, 50, -1},
    };
    for (const Hit& h : hits) EXPECT_EQ(VLMImageAtPlanePoint(h.X, h.Y, 3, 10, g, cells), h.Index) << h.X << "," << h.Y;
    // Unlike a hit test this gives a usable index for points outside the cells: inside cell 4 it
    // is 4, right of the first row it is 3, where the next row begins, and below the last row it
    // is the count, which means appending.
    EXPECT_EQ(VLMInsertingPoint(110, 110, 3, 10, g), 4);
    EXPECT_EQ(VLMInsertingPoint(900, 0, 3, 10, g), 3);
    EXPECT_EQ(VLMInsertingPoint(50, 900, 3, 10, g), 10);
}

TEST(MViewLayout, CaptionsAreShortenedFromTheChosenSide) {
    // Ten pixels a character, three a dot; characters are counted as code points.
    auto width = [](const std::string& s) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character and add no width, so an accented
        // letter of two bytes still measures 10.
        int32_t w = 0;
        for (char ch : s)
            if ((uint8_t(ch) & 0xC0) != 0x80) w += ch == '.' ? 3 : 10;
        return w;
    };
    // vlmtsRight keeps the end of the text and puts the dots in front, vlmtsLeft keeps the
    // beginning. The 14 letters measure 140; at a width of 139, three dots (9) and 13 letters
    // (130) fit exactly, while 130 leaves room for 12 letters.
    struct Case {
        std::string Text;
        int32_t Width;
        TVLMTruncSide Side;
        std::string Expected;
    } cases[] = {
        {"abcdefghijklmn", 139, vlmtsRight, "...bcdefghijklmn"},  // "..." and the last 13
        {"abcdefghijklmn", 130, vlmtsRight, "...cdefghijklmn"},   // then the last 12
        {"abcdefghijklmn", 130, vlmtsLeft, "abcdefghijkl..."},    // the first 12 and "..."
        {"abcdefghijklmn", 120, vlmtsLeft, "abcdefghijk..."},     // then the first 11
        {"abc", 30, vlmtsRight, "abc"},
        {"W", 5, vlmtsLeft, "W"},           // one character is never shortened
        {"abcdef", 10, vlmtsLeft, "a..."},  // nothing kept would be empty: the last try stays
        {"abcdef", 10, vlmtsRight, "...f"},
        {"\xC3\xA9t\xC3\xA9s", 30, vlmtsLeft, "\xC3\xA9t..."},  // "étés": "é" stays whole
    };
    for (const Case& c : cases) EXPECT_EQ(VLMTruncateCaption(c.Text, c.Width, c.Side, width), c.Expected) << c.Text;
}

// ---------------------------------------------------------------- the control: list and store

TEST(MView, ListOperationsReportWhatTheyDidAndMoveTheSelection) {
    MViewScene s(400, 300);
    TVelbrinMView& v = *s.View;
    std::vector<std::vector<int32_t>> seen;  // LastOp, LastOpIdx, LastOpP1 at each event
    // The last operation and its indexes are valid while the event runs, so they are copied here.
    // The Destroying call is skipped because seen is declared after the scene and no longer exists
    // then.
    v.RegisterBitmapChangeEvent([&](plat::TObject*, bool Destroying) {
        if (!Destroying) seen.push_back({v.GetLastOp(), v.GetLastOpIdx(), v.GetLastOpP1()});
    });
    for (int i = 0; i < 3; ++i) v.AppendImage();
    seen.clear();
    // An index past the end is clamped: with 3 images, 50 becomes 3.
    v.InsertImage(50);
    ASSERT_FALSE(seen.empty());
    // Operation 1 is an insertion at index 3. The third value has no meaning for it, so it is
    // compared with itself.
    EXPECT_EQ(seen.front(), (std::vector<int32_t>{1, 3, seen.front()[2]}));
    EXPECT_EQ(v.SelectedImage(), 3);
    v.SetSelectedItemNU(1);
    // InsertImageEx leaves the selection alone, whereas InsertImage selects the new image.
    v.InsertImageEx(50);
    EXPECT_EQ(v.GetImageCount(), 5);
    EXPECT_EQ(v.SelectedImage(), 1);
    EXPECT_EQ(v.GetLastOp(), 0) << "reset once the events ran";

    // Deletes: last selected -> new last; before the selection -> selection moves down.
    v.SetSelectedItemNU(4);
    seen.clear();
    // Operation 2 is a deletion. Of 5 images the last was selected, so the selection falls back to
    // the new last one, index 3.
    EXPECT_TRUE(v.DeleteImageNU(4));
    EXPECT_EQ(seen.front()[0], 2);
    EXPECT_EQ(seen.front()[1], 4);
    EXPECT_EQ(v.SelectedImage(), 3);
    // The selected picture stays the same here; its index drops from 3 to 2 because an image
    // before it has gone.
    v.DeleteImage(0);
    EXPECT_EQ(v.SelectedImage(), 2);
    v.DeselectNU();
    // With nothing selected, a deletion must not select a neighbour.
    v.DeleteImage(0);
    EXPECT_EQ(v.SelectedImage(), -1);
    EXPECT_FALSE(v.DeleteImageNU(9));

    // Moves.
    while (v.GetImageCount() < 5) v.AppendImage();
    // The key identifies the picture whatever its index, so it proves that the picture itself
    // moved and not just the numbers.
    const uint64_t k2 = v.GetImageKey(2);
    v.SetSelectedItemNU(2);
    seen.clear();
    v.MoveImage(2, 0);
    // Operation 3 is a move, reported as from 2 to 0; the selection travels with the moved
    // picture.
    EXPECT_EQ(seen.front(), (std::vector<int32_t>{3, 2, 0}));
    EXPECT_EQ(v.SelectedImage(), 0);
    EXPECT_EQ(v.GetImageKey(0), k2);
    v.SetMultiSelectedImages({0, 3});
    // Moving 2 to 0 pushes the pictures at 0 and 1 up by one. The selected 0 becomes 1, and 3 lies
    // beyond the affected range and stays.
    v.MoveImage(2, 0);
    EXPECT_EQ(v.MultiSelectedImages(), (std::vector<int32_t>{1, 3}));
    EXPECT_EQ(v.SelectedImage(), 1);

    seen.clear();
    const uint64_t k1 = v.GetImageKey(1), k3 = v.GetImageKey(3);
    v.SwapImages(1, 3);
    // Operation 4 is a swap, reported with both indexes.
    EXPECT_EQ(seen.front(), (std::vector<int32_t>{4, 1, 3}));
    EXPECT_EQ(v.GetImageKey(1), k3);
    EXPECT_EQ(v.GetImageKey(3), k1);
}

// The reduction takes place when a picture is stored, so the settings have to be made first. The
// original size is recorded apart from the stored one.
TEST(MView, StoringReducesToTheThumbnailSizeAndKeepsTheOriginalSize) {
    MViewScene s(400, 300);
    TVelbrinMView& v = *s.View;
    // Pictures are stored reduced to the cell, 100 x 100 by default, instead of at full size.
    v.StoreType = vltThumb;
    struct Case {
        int32_t W, H;
        TVLPixelFormat Format;
        // OnMinor decides whether a picture smaller than the cell is enlarged: 40 x 20 grows by
        // 2.5 to 100 x 50 with it and stays 40 x 20 without. Larger ones shrink either way, 800 x
        // 600 to 100 x 75. The 1-bit picture comes out with 24 bits, the 8-bit grey one keeps its
        // 8.
        bool OnMinor;
        int32_t StoredW, StoredH, Bits;
    } cases[] = {
        {40, 20, vl24RGB, true, 100, 50, 24},  {40, 20, vl24RGB, false, 40, 20, 24},
        {800, 600, vl1g, true, 100, 75, 24},   {300, 900, vl8g, true, 33, 100, 8},
        {100, 50, vl24RGB, true, 100, 50, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.W << "x" << c.H);
        v.SetEnableResamplingOnMinor(c.OnMinor);
        const int32_t idx = v.AppendImage();
        TVLBitmap b;
        // The pixels are left unset, since the checks read sizes and bit depth only.
        b.Allocate(c.W, c.H, c.Format);
        v.SetVLBitmap(idx, &b);
        EXPECT_EQ(v.GetImageWidth(idx), c.StoredW);
        EXPECT_EQ(v.GetImageHeight(idx), c.StoredH);
        EXPECT_EQ(v.GetImageBitCount(idx), c.Bits);
        EXPECT_EQ(v.GetImageOriginalWidth(idx), c.W);
        EXPECT_EQ(v.GetImageOriginalHeight(idx), c.H);
    }
    // Nothing for a missing bitmap or index.
    v.SetVLBitmap(0, nullptr);
    TVLBitmap b(10, 10, vl24RGB);
    // Index 99 does not exist: the call is ignored, and the getters answer with 0, -1 or a null
    // pointer.
    v.SetVLBitmap(99, &b);
    EXPECT_EQ(v.GetImageWidth(99), 0);
    EXPECT_EQ(v.GetImageID(99), -1);
    EXPECT_EQ(v.GetImageTopText(99), nullptr);
}

// Whoever loads a picture in the background must hold its key, because an index taken at the start
// may name another picture by the time the load ends.
TEST(MView, ACompletionFindsItsPictureByKeyAfterTheListChanged) {
    MViewScene s(400, 300);
    TVelbrinMView& v = *s.View;
    for (int i = 0; i < 4; ++i) v.AppendImage();
    const uint64_t started = v.GetImageKey(2);  // a load started for image 2
    v.InsertImageEx(0);                         // ... and meanwhile one is inserted before it
    TVLBitmap b(30, 20, vl24RGB);
    EXPECT_TRUE(v.SetVLBitmapByKey(started, &b));
    // Index 2 now belongs to the picture that was at 1; the one the load was meant for has moved
    // to 3.
    EXPECT_FALSE(v.HasStoredPicture(2));
    EXPECT_EQ(v.GetImageWidth(3), 30);
    v.DeleteImage(3);  // a load whose picture went away stores nothing
    // The key's picture no longer exists, so the bitmap is refused rather than stored under a
    // neighbour that took over the index.
    EXPECT_FALSE(v.SetVLBitmapByKey(started, &b));
    EXPECT_EQ(v.IndexOfKey(started), -1);
    for (int i = 0; i < v.GetImageCount(); ++i) EXPECT_FALSE(v.HasStoredPicture(i));
}

// GetVLBitmap lends out a bitmap for the selected image, and edits made to it reach the store
// later. Replacing the picture or changing the selection ends the loan.
TEST(MView, TheSelectionBitmapIsGivenBackWhenThePictureIsReplaced) {
    MViewScene s(400, 300);
    TVelbrinMView& v = *s.View;
    const int32_t idx = v.AppendImage();
    TVLBitmap a(30, 20, vl24RGB);
    v.SetVLBitmap(idx, &a);
    int changes = 0;
    v.RegisterBitmapChangeEvent([&](plat::TObject*, bool Destroying) {
        if (!Destroying) ++changes;
    });
    // This works without an explicit selection because AppendImage selected the new image.
    TVLBitmap* lent = v.GetVLBitmap();
    ASSERT_NE(lent, nullptr);
    EXPECT_EQ(lent->GetWidth(), 30);
    // Edits of the lent bitmap reach the store when the selection changes.
    lent->SetPixels_vl24RGB(0, 0, TRGB{1, 2, 3});
    TVLBitmap b(50, 40, vl24RGB);
    v.SetVLBitmap(idx, &b);
    EXPECT_GE(changes, 1);
    // The bitmap is asked for again after the replacement; the earlier pointer should not be used
    // past that call.
    TVLBitmap* again = v.GetVLBitmap();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetWidth(), 50) << "the selection bitmap follows the new picture";
    again->SetPixels_vl24RGB(0, 0, TRGB{9, 8, 7});
    // The copy below reads the store, so the deselection has to come first to bring the edit
    // there. The 7 checked is the third value written, which is red.
    v.DeselectNU();
    TVLBitmap copy;
    v.CopyToVLBitmap(idx, copy);
    EXPECT_EQ(copy.GetPixels_vl24RGB(0, 0).r, 7) << "given back with its edits";
}

// An image's picture is named either by a file or by an ID, and setting one clears the other.
// Caption bands take their height from the text, and the view widens them by itself.
TEST(MView, IdsAndFileNamesExcludeEachOtherAndCaptionsWidenTheGaps) {
    MViewScene s(400, 300);
    TVelbrinMView& v = *s.View;
    const int32_t idx = v.AppendImage();
    v.SetImageID(idx, 5);
    v.SetImageFileName(idx, "a.jpg");
    EXPECT_EQ(v.GetImageID(idx), -1);
    // A file name alone makes the picture loadable on demand, while an ID needs a handler.
    EXPECT_TRUE(v.IsOnDemand(idx));
    v.SetImageID(idx, 5);
    EXPECT_EQ(v.GetImageFileName(idx), "");
    EXPECT_FALSE(v.IsOnDemand(idx)) << "no handler supplies pictures by ID";

    EXPECT_EQ(v.BottomGap(), 0);
    v.GetImageBottomText(idx)->SetCaption("Caption");
    // The height is measured on the view's own back buffer, so the expected gap uses the font the
    // view has set there instead of a fixed number.
    const int32_t h = dynamic_cast<plat::TPaintCanvas*>(v.GetBackBuffer()->Canvas())->TextHeight("Caption");
    ASSERT_GT(h, 0);
    EXPECT_EQ(v.BottomGap(), h + 4) << "3D style";
    v.GetImageBottomText(idx)->SetCaption(".");
    EXPECT_EQ(v.BottomGap(), h + 4) << "never narrowed";
    v.GetImageTopText(idx)->SetCaption("Top");
    // The top band adds 2 pixels to the text height, where the bottom one adds 4.
    EXPECT_EQ(v.UpperGap(), h + 2);
    v.GetImageInfoText(idx)->SetCaption("Info");
    // The info text does not widen the top band; the painting test for captions shows that it
    // takes its height from the picture area.
    EXPECT_EQ(v.UpperGap(), h + 2);
}

// The bar's range is fixed at 0 to 65535 whatever the plane's height; the page and the thumb
// position are scaled to it.
TEST(MView, TheBarsSpanTheFixedRangeAndFollowTheOrigin) {
    MViewScene s(320, 300, plat::ssVertical);
    TVelbrinMView& v = *s.View;
    v.SetGridWidth(3);
    // Without gaps a row is exactly 100 pixels, which gives round numbers for the plane and the
    // scroll steps.
    v.SetHorizBorder(0);
    v.SetVertBorder(0);
    for (int i = 0; i < 30; ++i) v.AppendImage();  // 10 rows of 100: a plane 1000 high
    EXPECT_EQ(v.TotalHeight(), 1000);
    EXPECT_EQ(v.ClientHeight(), 300);
    EXPECT_EQ(v.GetMaximumViewY(), 700);
    EXPECT_TRUE(v.ScrollBarVisible(plat::SB_VERT));
    const plat::TScrollInfo si = v.GetScrollInfo(plat::SB_VERT);
    EXPECT_EQ(si.Max, 65535);
    // The page is 300 x 65536 / 999, truncated, the same value the arithmetic test computes.
    EXPECT_EQ(si.Page, 19680);
    // Thumb track with tracking off changes nothing; on, it moves to trunc(position x factor).
    v.VScrollBarParams().Tracking = false;
    // WM_VSCROLL carries the scroll code in the low word and the thumb position in the high word.
    v.Perform(plat::WM_VSCROLL, plat::SB_THUMBTRACK | (30000u << 16), 0);
    EXPECT_EQ(v.ViewY(), 0);
    v.VScrollBarParams().Tracking = true;
    v.Perform(plat::WM_VSCROLL, plat::SB_THUMBTRACK | (30000u << 16), 0);
    // With 999 / 65536 pixels per unit, position 30000 gives 457.
    EXPECT_EQ(v.ViewY(), int32_t(30000 * v.ScrollFactorY()));
    v.Perform(plat::WM_VSCROLL, plat::SB_BOTTOM, 0);
    EXPECT_EQ(v.ViewY(), 700);
    // One line is one row, 100 pixels here, and a wheel notch of 120 scrolls just as far.
    v.Perform(plat::WM_VSCROLL, plat::SB_LINEUP, 0);
    EXPECT_EQ(v.ViewY(), 600);
    v.DoMouseWheel({}, 120, {0, 0});
    EXPECT_EQ(v.ViewY(), 500);
    v.Perform(plat::WM_VSCROLL, plat::SB_TOP, 0);
    // Already at the top, a notch upwards must leave the origin at 0 and not make it negative.
    v.DoMouseWheel({}, 120, {0, 0});
    EXPECT_EQ(v.ViewY(), 0);
    // Removing rows hides the bar; the update settles within its passes.
    while (v.GetImageCount() > 6) v.DeleteImage(v.GetImageCount() - 1);
    // Six images make two rows, 200 pixels in a client of 300, so nothing is left to scroll.
    EXPECT_FALSE(v.ScrollBarVisible(plat::SB_VERT));
    EXPECT_LE(v.LastUpdatePasses(), 9);
    // This setting shows the bar even though the plane fits.
    v.SetScrollBarsAlwaysVisible(true);
    EXPECT_TRUE(v.ScrollBarVisible(plat::SB_VERT));
}

// ---------------------------------------------------------------- painting

TEST(MViewPaint, AThreeByTwoGridMatchesTheLibrarysResamplingOfEachPicture) {
    // 3 columns of 100 x 100 cells with 4-pixel gaps fill 316 x 216 exactly.
    MViewScene s(316, 216);
    TVelbrinMView& v = *s.View;
    const plat::TColor back = plat::RGB(10, 20, 30), cell = plat::RGB(200, 190, 180);
    // Gap and cell get different colours, so the pixel checks below can tell which of the two was
    // drawn.
    v.SetBackGround(back);
    v.ThumbnailsBackground = cell;
    v.SetStyle(vlmsFlat);
    // The filter has to be the one passed to _ResampleEx further down, or the comparison would
    // measure the difference between filters.
    v.ThumbDrawFilter = rfFastLinear;
    v.SetGridWidth(3);
    std::vector<TVLBitmap> pictures(6);
    // The sizes cover wide, tall, exactly fitting, very flat, smaller than the cell and larger
    // square pictures.
    const int32_t sizes[6][2] = {{200, 150}, {150, 200}, {100, 100}, {640, 120}, {30, 90}, {250, 250}};
    for (int i = 0; i < 6; ++i) {
        PaintPattern(pictures[size_t(i)], sizes[i][0], sizes[i][1], i);
        v.SetVLBitmap(v.AppendImage(), &pictures[size_t(i)]);
    }
    // A selection frame is drawn just outside its cell and would colour the gap, so nothing may be
    // selected.
    v.DeselectNU();
    plat::TBitmap buffer;
    v.PaintTo(buffer);
    ASSERT_EQ(buffer.Width(), 316);
    ASSERT_EQ(buffer.Height(), 216);
    EXPECT_TRUE(v.AllDisplayed());
    // The gap between cells is the background, the margin of a cell its colour.
    const uint8_t* g = At(buffer, 104, 50);
    EXPECT_EQ(plat::RGB(g[2], g[1], g[0]), back);
    // 200 x 150 is drawn as 100 x 75, leaving 12 rows free above it, so row 2 of the cell shows
    // its background.
    const uint8_t* m = At(buffer, 4 + 50, 4 + 2);  // above the 100 x 75 picture of cell 0
    EXPECT_EQ(plat::RGB(m[2], m[1], m[0]), cell);

    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        TVLBitmap& p = pictures[size_t(i)];
        int32_t fw = 0, fh = 0;
        VLFitResample(p.GetWidth(), p.GetHeight(), 100, 100, fw, fh);
        TVLBitmap expected(fw, fh, vl24RGB);
        _ResampleEx(p, expected, rfFastLinear);
        // The expected picture is centred in its cell, with the odd pixel going to the right or
        // bottom: 150 x 200 becomes 75 x 100 and starts (100 - 75) / 2 = 12 pixels in.
        const int32_t x0 = v.GetImageX(i) + (100 - fw) / 2, y0 = v.GetImageY(i) + (100 - fh) / 2;
        // The rectangle is relative to the drawn picture, not to the cell, so it starts at 0, 0.
        EXPECT_EQ(v.GetImageInnerRect(i), (plat::TRect{0, 0, fw, fh}));
        int64_t far = 0;
        for (int32_t y = 0; y < fh; ++y)
            for (int32_t x = 0; x < fw; ++x) {
                const uint8_t* a = At(buffer, x0 + x, y0 + y);
                const uint8_t* e = expected.GetScanLine(y) + 3 * size_t(x);
                // Each channel may be off by up to 2. Counting the outliers gives one check for a
                // picture instead of one for each pixel.
                for (int c = 0; c < 3; ++c) far += std::abs(int(a[c]) - int(e[c])) > 2;
            }
        EXPECT_EQ(far, 0);
        EXPECT_TRUE(v.HasCachedThumbnail(i));
    }
    // The second paint copies the cached thumbnails and gives the same pixels.
    plat::TBitmap again;
    v.PaintTo(again);
    // Here no tolerance applies: a paint from the cache has to repeat the first one byte for byte.
    for (int32_t y = 0; y < 216; ++y)
        ASSERT_EQ(0, std::memcmp(again.ScanLine(y), buffer.ScanLine(y), size_t(316) * 3)) << "row " << y;
}

TEST(MViewPaint, CaptionBandsChangeWithTheirText) {
    MViewScene s(316, 216);
    TVelbrinMView& v = *s.View;
    v.SetGridWidth(3);
    TVLBitmap p;
    PaintPattern(p, 120, 90, 1);
    for (int i = 0; i < 6; ++i) v.SetVLBitmap(v.AppendImage(), &p);
    v.DeselectNU();
    // Sets the caption of image 4, repaints and returns the bytes of the bottom band of its cell.
    // Update comes before the paint because a new caption can widen the band, and the rows to read
    // depend on BottomGap.
    auto band = [&](const std::string& Text) {
        v.GetImageBottomText(4)->SetCaption(Text);
        v.Update();
        plat::TBitmap b;
        v.PaintTo(b);
        std::vector<uint8_t> px;
        const int32_t x = v.GetImageX(4), y = v.GetImageY(4);
        for (int32_t r = y + 100 - v.BottomGap(); r < y + 100; ++r)
            px.insert(px.end(), b.ScanLine(r) + 3 * size_t(x), b.ScanLine(r) + 3 * size_t(x + 100));
        return px;
    };
    const auto none = band(""), one = band("Pic 1"), other = band("Wide 22");
    EXPECT_NE(none, one);
    EXPECT_NE(one, other);
    // Going back to an earlier caption must give the same pixels, so nothing of the caption shown
    // in between may remain in the cell.
    EXPECT_EQ(one, band("Pic 1"));
}

// A picture loaded with a warning (a video frame decoded from a damaged reference frame) is
// marked in its cell: a small yellow triangle in the top right corner, over the picture where it
// fills the cell, the rest of the cell as a plain cell draws it; on every paint (from the store,
// then from the cached thumbnail), and gone with the warning.
TEST(MViewPaint, AWarnedPictureIsMarkedInTheCornerOfItsCellAndOnlyThere) {
    MViewScene s(316, 216);
    TVelbrinMView& v = *s.View;
    v.SetStyle(vlmsFlat);
    v.SetGridWidth(3);
    TVLBitmap p;
    // At 100 x 100 the picture fills its cell, so the mark has to be drawn over the picture and
    // not in a margin.
    PaintPattern(p, 100, 100, 3);
    // Both cells show the same picture, which makes cell 0 the reference: what differs in cell 1
    // is the mark.
    for (int i = 0; i < 2; ++i) v.SetVLBitmap(v.AppendImage(), &p);
    v.DeselectNU();
    v.SetImageWarning(1, "decoded from a damaged reference frame");
    // The pixels where cell 1 differs from cell 0, and how many of them are yellow.
    struct TDiffer {
        int Count = 0, Yellow = 0;
        // The box starts inside out, so the first differing pixel sets all four sides. Without a
        // difference Count is 0 and the box means nothing.
        int32_t Left = 100, Top = 100, Right = -1, Bottom = -1;
    };
    const auto differ = [&] {
        plat::TBitmap b;
        v.PaintTo(b);
        TDiffer d;
        for (int32_t y = 0; y < 100; ++y)
            for (int32_t x = 0; x < 100; ++x) {
                const uint8_t* plain = At(b, v.GetImageX(0) + x, v.GetImageY(0) + y);
                const uint8_t* warned = At(b, v.GetImageX(1) + x, v.GetImageY(1) + y);
                if (std::memcmp(plain, warned, 3) == 0) continue;
                ++d.Count;
                d.Yellow += plat::RGB(warned[2], warned[1], warned[0]) == plat::clYellow;
                d.Left = std::min(d.Left, x);
                d.Top = std::min(d.Top, y);
                d.Right = std::max(d.Right, x);
                d.Bottom = std::max(d.Bottom, y);
            }
        return d;
    };
    // Two paints in a row take different routes: the first builds the thumbnail and caches it, the
    // second copies the cached one.
    for (const char* paint : {"from the store", "from the cache"}) {
        SCOPED_TRACE(paint);
        const TDiffer d = differ();
        EXPECT_GT(d.Yellow, 20);
        EXPECT_GT(d.Count, d.Yellow) << "a black outline and mark";
        // Within a 15-pixel square 2 pixels in from the cell's top right corner.
        EXPECT_GE(d.Left, 100 - 2 - 15);
        EXPECT_LE(d.Right, 100 - 2);
        EXPECT_GE(d.Top, 2);
        EXPECT_LE(d.Bottom, 2 + 15);
        EXPECT_TRUE(v.HasCachedThumbnail(1));
    }
    v.SetImageWarning(1, "");
    // Removing the warning must also remove the mark from a cell whose thumbnail is already
    // cached.
    EXPECT_EQ(differ().Count, 0);
}

TEST(MViewPaint, SmallPicturesAreCentredOrEnlargedAndTheSelectionIsFramed) {
    MViewScene s(316, 216);
    TVelbrinMView& v = *s.View;
    v.SetStyle(vlmsFlat);
    TVLBitmap p;
    PaintPattern(p, 50, 30, 2);
    const int32_t idx = v.AppendImage();
    v.SetVLBitmap(idx, &p);
    v.SetEnableResamplingOnMinor(false);
    plat::TBitmap b;
    v.PaintTo(b);
    // Without enlarging, the picture keeps its 50 x 30; with it, it doubles to 100 x 60, where the
    // width reaches the cell's limit.
    EXPECT_EQ(v.GetImageInnerRect(idx), (plat::TRect{0, 0, 50, 30}));
    // The setting is changed after the picture was stored and cached, and the next paint must
    // already follow it.
    v.SetEnableResamplingOnMinor(true);
    v.PaintTo(b);
    EXPECT_EQ(v.GetImageInnerRect(idx), (plat::TRect{0, 0, 100, 60}));
    // Selected: a red frame of SelectionWidthNoFocus (1) just outside the cell.
    v.SetSelectedItemNU(idx);
    v.PaintTo(b);
    // The cell starts at x = 4, so column 3 is where a frame one pixel wide runs.
    const uint8_t* f = At(b, 3, 50);
    EXPECT_EQ(plat::RGB(f[2], f[1], f[0]), plat::RGB(255, 0, 0));
    v.SetSelectionStyle(vlssACD);
    v.PaintTo(b);
    // The pixel pointer is fetched again after the repaint instead of being reused.
    f = At(b, 3, 50);
    EXPECT_NE(plat::RGB(f[2], f[1], f[0]), plat::RGB(255, 0, 0)) << "no frame in the highlight style";
}

namespace {

// A view whose loading hooks record what the paint asks for.
class RecordingMView : public TVelbrinMView {
public:
    using TVelbrinMView::TVelbrinMView;
    std::vector<int32_t> Threaded, Now;
    bool NowSucceeds = false;
    // Answering true without storing anything lets the paint treat the request as taken while the
    // picture stays missing.
    bool ObtainImageThreaded(int32_t idx) override {
        Threaded.push_back(idx);
        return true;
    }
    // With NowSucceeds false this acts as a load that failed.
    bool ObtainImageNow(int32_t idx) override {
        Now.push_back(idx);
        return NowSucceeds;
    }
};

// The bounding box (right and bottom exclusive) of the pixels of colour C inside R.
plat::TRect BoxOf(plat::TBitmap& B, const plat::TRect& R, plat::TColor C) {
    // The start values are reversed, so any hit replaces them; one pixel at (5, 7) gives {5, 7, 6,
    // 8}. When the colour is absent, Right and Bottom stay -1.
    plat::TRect box{INT32_MAX, INT32_MAX, -1, -1};
    for (int32_t y = R.Top; y < R.Bottom; ++y)
        for (int32_t x = R.Left; x < R.Right; ++x) {
            const uint8_t* p = At(B, x, y);
            if (plat::RGB(p[2], p[1], p[0]) != C) continue;
            box = {std::min(box.Left, x), std::min(box.Top, y), std::max(box.Right, x + 1),
                   std::max(box.Bottom, y + 1)};
        }
    return box;
}

}  // namespace

// A paint draws the visible cells, asks for the next LookAhead pictures and drops stored ones that
// are far off but can be loaded again by their file names.
TEST(MViewPaint, PicturesAreAskedForAheadAndFarOnesLeaveTheStore) {
    plat::TForm form(nullptr);
    form.SetBounds(0, 0, 1000, 400);
    auto* v = new RecordingMView(&form);
    v->SetParent(&form);
    v->SetScrollBars(plat::ssNone);
    v->SetBounds(0, 0, 8 * 104 + 4, 108);  // one row: cells 0..7 visible
    form.Show();
    // The lock keeps the view from painting, and so from asking for pictures, until the list is
    // complete.
    v->LockPaint();
    TVLBitmap p(20, 20, vl24RGB);
    for (int i = 0; i < 100; ++i) {
        const int32_t idx = v->AppendImage();
        v->SetImageFileName(idx, "picture" + std::to_string(i) + ".jpg");
        // The visible cells 0 to 7 get pictures, so the requests recorded come from looking ahead
        // alone. 20 to 30 get them to show which ones are dropped.
        if (i < 8 || (i >= 20 && i <= 30)) v->SetVLBitmapEx(idx, &p);
    }
    v->DeselectNU();
    v->UnLockPaint();
    v->LookAhead = 5;
    plat::TBitmap b;
    v->PaintTo(b);
    EXPECT_EQ(v->FirstVisible(), 0);
    EXPECT_EQ(v->LastVisible(), 7);
    EXPECT_EQ(v->LookAheadList(), (std::vector<int32_t>{8, 9, 10, 11, 12}));
    EXPECT_EQ(v->Threaded, (std::vector<int32_t>{8, 9, 10, 11, 12}));
    EXPECT_TRUE(v->Now.empty());
    // The last visible image is 7 and the furthest picture kept is 22, 15 images on; 23 to 30 lose
    // theirs.
    for (int i = 20; i <= 30; ++i) EXPECT_EQ(v->HasStoredPicture(i), i <= 22) << i;
    EXPECT_TRUE(v->HasStoredPicture(0));

    // Without a pool every visible picture is loaded at once; one that fails, with RemoveCorrupted,
    // leaves the list and the pass starts again.
    v->Threaded.clear();
    v->ThreadPoolSize = 0;
    v->SetRemoveCorrupted(true);
    // The origin 40 x 104 brings image 40 to the left edge, among images that have no stored
    // picture.
    v->SetViewX(40 * 104);
    const int32_t before = v->GetImageCount();
    v->PaintTo(b);
    EXPECT_TRUE(v->Threaded.empty());
    EXPECT_FALSE(v->Now.empty());
    // Each failed load removes its image before the pass starts over, so the list gets shorter
    // each time and the paint comes to an end.
    EXPECT_LT(v->GetImageCount(), before);
}

TEST(MViewPaint, OnAllDisplayedIsRaisedWhenTheLastMissingPictureArrived) {
    MViewScene s(316, 216);
    TVelbrinMView& v = *s.View;
    int raised = 0;
    v.OnAllDisplayed = [&](plat::TObject*) { ++raised; };
    // Two images but one picture: the first paint finds the second still missing and must not
    // raise the event.
    const int32_t a = v.AppendImage(), b = v.AppendImage();
    TVLBitmap p(20, 20, vl24RGB);
    v.SetVLBitmap(a, &p);
    plat::TBitmap out;
    v.PaintTo(out);
    EXPECT_FALSE(v.AllDisplayed());
    v.SetVLBitmap(b, &p);
    v.PaintTo(out);
    // The extra paint shows that the event is not raised again while nothing new has arrived.
    v.PaintTo(out);
    EXPECT_TRUE(v.AllDisplayed());
    EXPECT_EQ(raised, 1);
}

TEST(MViewPaint, ThePictureLiesInTheAreaTheCaptionsLeave) {
    MViewScene s(316, 216);
    TVelbrinMView& v = *s.View;
    const plat::TColor green = plat::RGB(0, 255, 0);
    v.SetStyle(vlmsFlat);
    v.SetUpperGap(15);
    v.SetBottomGap(15);
    TVLBitmap p(400, 300, vl24RGB);
    // A picture of one colour lets BoxOf find its exact place in the cell.
    for (int32_t y = 0; y < 300; ++y)
        for (int32_t x = 0; x < 400; ++x) p.SetPixels_vl24RGB(x, y, TRGB{0, 255, 0});
    const int32_t idx = v.AppendImage();
    v.SetVLBitmap(idx, &p);
    v.GetImageInfoText(idx)->SetCaption("Info 400 x 300");
    v.DeselectNU();
    v.Update();
    plat::TBitmap b;
    v.PaintTo(b);
    const int32_t ih = dynamic_cast<plat::TPaintCanvas*>(b.Canvas())->TextHeight("Info 400 x 300");
    // The bands above and below take 15 pixels each and the info line its text height; the rest is
    // left for the picture. For a text 14 pixels high that would be 56, and the height would limit
    // the 4:3 picture.
    const int32_t area = 100 - 15 - 15 - ih;
    int32_t fw = 0, fh = 0;
    VLFitResample(400, 300, 100, area, fw, fh);
    const int32_t x = v.GetImageX(idx), y = v.GetImageY(idx);
    const plat::TRect box = BoxOf(b, plat::TRect{x, y, x + 100, y + 100}, green);
    // The picture is centred in an area starting right under the upper gap, so the info line takes
    // its space below the picture.
    const int32_t px = x + (100 - fw) / 2, py = y + 15 + (area - fh) / 2;
    EXPECT_EQ(box, (plat::TRect{px, py, px + fw, py + fh}));
    EXPECT_EQ(v.GetImageInnerRect(idx), (plat::TRect{0, 0, fw, fh}));

    // With a soft shadow the inner rectangle marks the picture without it, and the internal border
    // frames exactly that part.
    v.SoftShadow.Enabled = true;
    v.SetThumbnailsInternalBorder(true);
    v.SetThumbnailsInternalBorderColor(plat::RGB(255, 0, 255));
    v.PaintTo(b);
    // The shadow takes up part of the fitted size, so the rectangle now starts inside it and ends
    // before fw.
    const plat::TRect inner = v.GetImageInnerRect(idx);
    EXPECT_GT(inner.Left, 0);
    EXPECT_LT(inner.Right, fw);
    const uint8_t* c = At(b, px + inner.Left, py + inner.Top);
    EXPECT_EQ(plat::RGB(c[2], c[1], c[0]), plat::RGB(255, 0, 255));
}

TEST(MViewPaint, HooksAndPresetFramesChangeTheCell) {
    MViewScene s(700, 400);
    TVelbrinMView& v = *s.View;
    TVLBitmap p(80, 60, vl24RGB);
    for (int i = 0; i < 3; ++i) v.SetVLBitmap(v.AppendImage(), &p);
    v.SetSelectedItemNU(0);
    std::vector<int32_t> before, after;
    // The plain hooks run around each cell's drawing, in index order and once for each cell of a
    // paint.
    v.OnBeforeImageDraw = [&](plat::TObject*, int32_t idx, int32_t, int32_t, plat::TPaintCanvas*) {
        before.push_back(idx);
    };
    v.OnImageDraw = [&](plat::TObject*, int32_t idx, int32_t, int32_t, plat::TPaintCanvas*) { after.push_back(idx); };
    // This variant may shrink the rectangle that the view goes on to draw in; with it set, the
    // view leaves out the selection frame.
    v.OnBeforeImageDrawEx = [](plat::TObject*, int32_t, int32_t, int32_t, plat::TBitmap*, plat::TRect& R) {
        R.Left += 10;  // the cell's left 10 pixels are the handler's
    };
    plat::TBitmap b;
    v.PaintTo(b);
    EXPECT_EQ(before, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(after, (std::vector<int32_t>{0, 1, 2}));
    const uint8_t* f = At(b, 3, 50);
    EXPECT_NE(plat::RGB(f[2], f[1], f[0]), plat::RGB(255, 0, 0)) << "no selection frame with the Ex hook";
    v.OnBeforeImageDrawEx = nullptr;

    // The preset brings its own cell size and turns the captions off. The first colour is for
    // unselected cells, the second for the selected one.
    v.SetPresetThumbnailFrame(0, plat::clBlue, plat::clRed);
    ASSERT_TRUE(v.HasPresetFrame());
    EXPECT_EQ(v.ThumbWidth(), 162);
    EXPECT_EQ(v.ThumbHeight(), 159);
    EXPECT_FALSE(v.ShowText());
    v.PaintTo(b);
    // Mean colour of a cell's frame ring: the selected one reddish, the others bluish.
    auto mean = [&](int32_t idx) {
        int64_t r = 0, bl = 0;
        const int32_t x = v.GetImageX(idx), y = v.GetImageY(idx);
        for (int32_t j = 0; j < v.ThumbHeight(); ++j)
            for (int32_t i = 0; i < v.ThumbWidth(); ++i) {
                // The picture's area is left out, so that its colours do not count towards the
                // frame's.
                if (i >= v.PresetFrameRect.Left && i < v.PresetFrameRect.Right && j >= v.PresetFrameRect.Top &&
                    j < v.PresetFrameRect.Bottom)
                    continue;
                const uint8_t* q = At(b, x + i, y + j);
                r += q[2];
                bl += q[0];
            }
        return r - bl;
    };
    EXPECT_GT(mean(0), 0);
    EXPECT_LT(mean(1), 0);
}

TEST(MView, PaintLocksNestAndNeverGoBelowZero) {
    MViewScene s(316, 216);
    TVelbrinMView& v = *s.View;
    v.LockPaint();
    v.LockPaint();
    // Each unlock returns the locks still held: 2 becomes 1, then 0.
    EXPECT_EQ(v.NPUnLockPaint(), 1);
    EXPECT_EQ(v.UnLockPaint(), 0);
    // One unlock too many stays at 0. Were the count to reach -1, the single lock that follows
    // would bring it to 0 and not hold.
    EXPECT_EQ(v.UnLockPaint(), 0);
    v.LockPaint();
    v.AppendImage();
    EXPECT_EQ(v.GetImageX(0), 0) << "no layout under the lock";
    v.UnLockPaint();
    // The layout put off by the lock is made up at the last unlock, and image 0 moves to its place
    // after the 4-pixel gap.
    EXPECT_EQ(v.GetImageX(0), 4);
}

// The processing component edits the bitmap lent for the selection, so its results reach the store
// by the same route as edits made by hand.
TEST(MView, TheProcessingComponentWorksOnTheSelectedPicture) {
    MViewScene s(316, 216);
    TVelbrinMView& v = *s.View;
    TVLBitmap p(4, 3, vl24RGB);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 4; ++x) p.SetPixels_vl24RGB(x, y, TRGB{10, 20, 30});
    v.SetVLBitmap(v.AppendImage(), &p);
    v.SetVLBitmap(v.AppendImage(), &p);
    v.SetSelectedItemNU(1);
    TVelbrinProc* proc = v.GetVelbrinProc();
    // Asking twice must give the same component, or settings such as the one below would be lost.
    ASSERT_EQ(proc, v.GetVelbrinProc());
    proc->SetAutoUndo(false);
    proc->Negative();
    v.DeselectNU();  // the edited bitmap goes back to the store
    TVLBitmap first, second;
    v.CopyToVLBitmap(0, first);
    v.CopyToVLBitmap(1, second);
    // Both images were stored from the same bitmap, yet the negative of image 1 leaves image 0 at
    // its red of 30.
    EXPECT_EQ(first.GetPixels_vl24RGB(2, 1).r, 30);
    EXPECT_EQ(second.GetPixels_vl24RGB(2, 1).r, 255 - 30);
}

TEST(MView, VisibilityHitTestsAndCentringFollowTheOrigin) {
    MViewScene s(250, 160);  // 2 columns; cells at x 4 and 108, rows at y 4, 108, 212 ...
    TVelbrinMView& v = *s.View;
    v.SetGridWidth(-1);
    for (int i = 0; i < 10; ++i) v.AppendImage();
    // (250 - 4) div 104 = 2 columns.
    ASSERT_EQ(v.Columns(), 2);
    EXPECT_EQ(v.GetImageVisibility(0), 2);  // inside
    // Image 3 lies in row 1, from y 108 to 207, and the client ends at 160. Image 4 starts at 212,
    // below it.
    EXPECT_EQ(v.GetImageVisibility(3), 1);  // crosses the bottom edge
    EXPECT_EQ(v.GetImageVisibility(4), 0);  // below
    EXPECT_EQ(v.GetImageVisibility(99), 0);
    EXPECT_TRUE(v.IsVisible(3));
    EXPECT_FALSE(v.IsVisible(4));
    // At the origin 0, the point (120, 120) is in column 1 and row 1, so the index is 1 x 2 + 1 =
    // 3.
    EXPECT_EQ(v.ImageAtPos(120, 120), 3);
    EXPECT_EQ(v.InsertingPoint(120, 120), 3);
    v.SetSelectedItemNU(7);
    v.CenterSelected();  // cell 7 at (108, 316): origin (108 - 75, 316 - 30)
    EXPECT_EQ(v.ViewX(), 0) << "the plane is no wider than the client";
    // This gives 286, within the greatest origin of 524 - 160 = 364 for five rows, so it is not
    // clamped.
    EXPECT_EQ(v.ViewY(), 316 - (160 - 100) / 2);
    // Client y 40 is plane y 326 now, which is in row 3; column 1 makes it image 7.
    EXPECT_EQ(v.ImageAtPos(120, 40), 7);
    EXPECT_EQ(v.GetImageVisibility(7), 2);
    EXPECT_EQ(v.GetImageVisibility(0), 0);
}
