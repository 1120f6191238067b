// The palette dialog: which cell a point falls in, the highlight following the pointer, and the
// choice made by a click or the keys (the cell last highlighted, none before any highlight).
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "imaging/core/vlcolorhelpers.h"
#include "imaging/dialogs/vlpalettedialog.h"

using namespace velbrin;
using namespace plat;

namespace {

// Builds N colours whose first component is the index, so up to 256 entries all differ and a
// chosen colour identifies its cell. The third component wraps at 256: entry 100 holds 300 - 256 =
// 44.
std::vector<TRGB> Ramp(int N) {
    std::vector<TRGB> p;
    p.reserve(size_t(N));
    for (int i = 0; i < N; ++i) p.push_back(TRGB{uint8_t(i), uint8_t(255 - i), uint8_t(i * 3)});
    return p;
}

}  // namespace

// Cells lie 32 to a row, 16 pixels apart, starting at pixel 1. The point (512, 128) is column 511
// / 16 = 31 and row 127 / 16 = 7, hence cell 7 * 32 + 31 = 255. A point past the palette's count
// gives -1, as at x = 260 with 16 colours.
TEST(PaletteDialog, PointsToCells) {
    TVelbrinPaletteDialog dialog(nullptr);
    const std::vector<TRGB> many = Ramp(256), few = Ramp(16);
    struct Case {
        int count, x, y, cell;
    };
    for (const Case& c : std::vector<Case>{{256, 20, 5, 1},
                                           {256, 1, 17, 32},
                                           {256, 16, 16, 0},
                                           {256, 512, 128, 255},
                                           {256, 513, 1, -1},  // right of the last column
                                           {256, 1, 129, -1},  // below the last row
                                           {256, 0, 5, -1},
                                           {16, 1, 17, -1},
                                           {16, 250, 5, 15},
                                           {16, 260, 5, -1}}) {
        dialog.SetPalette((c.count == 256 ? many : few).data(), c.count);
        EXPECT_EQ(dialog.CellAt(c.x, c.y), c.cell) << c.count << " colours at " << c.x << "," << c.y;
    }
    // Cell 33 is column 1 of row 1, so it starts at 16 + 1 = 17 both ways. Its sides are 15
    // pixels, one less than the spacing.
    const TRect r = TVelbrinPaletteDialog::CellRect(33);
    EXPECT_EQ((std::vector<int>{r.Left, r.Top, r.Right, r.Bottom}), (std::vector<int>{17, 17, 32, 32}));
}

TEST(PaletteDialog, ClicksPickTheHighlightedCell) {
    // Forty colours fill the first row and only cells 32 to 39 of the second, so the point (300,
    // 100) used below lies off the cells.
    const std::vector<TRGB> palette = Ramp(40);
    struct Case {
        const char* name;
        std::function<void(TForm&)> gestures;
        bool chosen;
        int cell;
    };
    auto click = [](TForm& F, int X, int Y) {
        SendMouseDown(F, mbLeft, X, Y);
        SendMouseUp(F, mbLeft, X, Y);
    };
    const std::vector<Case> cases = {
        {"move then click on cell 1",
         [&](TForm& F) {
             SendMouseMove(F, 20, 5);
             click(F, 20, 5);
         },
         true, 1},
        {"click on the second row", [&](TForm& F) { click(F, 1, 17); }, true, 32},
        {"click before any highlight, off the cells", [&](TForm& F) { click(F, 300, 100); }, false, -1},
        {"highlight kept, then a click off the cells takes it",
         [&](TForm& F) {
             // Column 39 / 16 = 2 is highlighted, and leaving the cells does not clear it.
             SendMouseMove(F, 40, 5);
             SendMouseMove(F, 300, 100);
             click(F, 300, 100);
         },
         true, 2},
        // The keyboard: the first arrow shows the first cell, the arrows move, Enter picks.
        {"arrows then Enter",
         [&](TForm& F) {
             // The first Right only shows cell 0, the second moves to 1, and Down adds a row of 32
             // to reach 33.
             SendKey(F, VK_RIGHT);
             SendKey(F, VK_RIGHT);
             SendKey(F, VK_DOWN);
             SendKey(F, VK_RETURN);
         },
         true, 33},
        {"End, Up past the first row stays, space picks",
         [&](TForm& F) {
             SendKey(F, VK_END);
             SendKey(F, VK_UP);  // 39 - 32
             SendKey(F, VK_UP);  // no row above
             SendKey(F, VK_SPACE);
         },
         true, 7},
        {"Enter before any highlight picks nothing", [&](TForm& F) { SendKey(F, VK_RETURN); }, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new dialog for each case, so no highlight carries over from the one before.
        TVelbrinPaletteDialog dialog(nullptr);
        dialog.SetPalette(palette.data(), 40);
        dialog.CancelButton()->SetCaption("&Abbrechen");
        SetShowModalHandler([&](TForm& F) {
            c.gestures(F);
            // Gestures that choose nothing leave the form open, so the handler cancels it as a
            // user would.
            if (F.ModalResult() == mrNone) F.SetModalResult(mrCancel);
        });
        const bool chosen = dialog.Execute();
        SetShowModalHandler(nullptr);
        EXPECT_EQ(chosen, c.chosen);
        EXPECT_EQ(dialog.Highlighted(), c.cell);
        // Without a choice the cell is -1, which must not index the palette.
        if (c.chosen) {
            EXPECT_EQ(dialog.SelectedColor, TRGB2TColor(palette[c.cell]));
        }
    }
}

TEST(PaletteDialog, LayoutOfTheForm) {
    TVelbrinPaletteDialog dialog(nullptr);
    EXPECT_EQ(dialog.Caption(), "Palette");
    EXPECT_EQ(dialog.Width(), 520);
    EXPECT_EQ(dialog.Height(), 199);
    EXPECT_EQ(dialog.CancelButton()->Caption(), "&Cancel");
    EXPECT_EQ(dialog.CancelButton()->ModalResult(), mrCancel);
    EXPECT_EQ(dialog.CancelButton()->Left(), 4);
    // Below the eight rows of a full palette, whose last cell ends at 128.
    EXPECT_EQ(dialog.CancelButton()->Top(), 136);
}
