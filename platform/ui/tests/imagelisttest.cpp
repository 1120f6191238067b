// Image lists: images split from a strip, transparency from a mask colour or a mask bitmap,
// drawing on a canvas and icons of menu items.
#include <gtest/gtest.h>

#include <QAction>
#include <QImage>

#include "platform/ui/imagelist.h"
#include "platform/ui/imagelistqt.h"
#include "platform/ui/menus.h"
#include "platform/ui/menusqt.h"
#include "platform/ui/paintcanvas.h"

using namespace plat;

namespace {

TPaintCanvas& CanvasOf(TBitmap& B) { return *dynamic_cast<TPaintCanvas*>(B.Canvas()); }

// A strip of Count 16 x 16 images in the colours given, with a fuchsia top-left 4 x 4 corner each.
void MakeStrip(TBitmap& B, const std::vector<TColor>& Colors) {
    B.SetPixelFormat(pf24bit);
    B.SetSize(16 * static_cast<int32_t>(Colors.size()), 16);
    TPaintCanvas& c = CanvasOf(B);
    for (size_t i = 0; i < Colors.size(); ++i) {
        const int32_t x = 16 * static_cast<int32_t>(i);
        c.Brush.Color = Colors[i];
        c.FillRect(TRect{x, 0, x + 16, 16});
        c.Brush.Color = clFuchsia;
        c.FillRect(TRect{x, 0, x + 4, 4});
    }
}

}  // namespace

TEST(ImageList, StripsMasksAndSizes) {
    TImageList list(nullptr);
    TBitmap strip;
    MakeStrip(strip, {clRed, clBlue, clLime});
    EXPECT_EQ(list.AddMasked(strip, clFuchsia), 0);
    EXPECT_EQ(list.Count(), 3);
    EXPECT_TRUE(list.Transparent(1, 0, 0));
    EXPECT_TRUE(list.Transparent(1, 3, 3));
    EXPECT_FALSE(list.Transparent(1, 4, 3));
    EXPECT_FALSE(list.Transparent(1, 16, 0));  // outside

    // A mask bitmap: its white pixels are the transparent ones.
    TBitmap one, mask;
    MakeStrip(one, {clBlue});
    mask.SetPixelFormat(pf24bit);
    mask.SetSize(16, 16);
    CanvasOf(mask).Brush.Color = clBlack;
    CanvasOf(mask).FillRect(TRect{0, 0, 16, 16});
    CanvasOf(mask).SetPixels(8, 8, clWhite);
    EXPECT_EQ(list.Add(one, &mask), 3);
    EXPECT_TRUE(list.Transparent(3, 8, 8));
    EXPECT_FALSE(list.Transparent(3, 0, 0));  // the fuchsia corner is opaque here
    EXPECT_EQ(list.Add(one, nullptr), 4);
    EXPECT_FALSE(list.Transparent(4, 8, 8));

    // Sizes that do not fit are refused and add nothing.
    TBitmap wrong;
    wrong.SetPixelFormat(pf24bit);
    for (const auto& [w, h] : {std::pair{16, 15}, std::pair{20, 16}, std::pair{0, 16}}) {
        wrong.SetSize(w, h);
        try {
            list.Add(wrong, nullptr);
            ADD_FAILURE() << w << "x" << h;
        } catch (const EInvalidOperation& e) {
            EXPECT_STREQ(e.what(), "Invalid image size");
        }
    }
    EXPECT_EQ(list.Count(), 5);
    list.Delete(0);
    EXPECT_EQ(list.Count(), 4);
    EXPECT_FALSE(list.Transparent(0, 8, 8));
    EXPECT_THROW(list.Delete(4), EListError);
    list.SetSize(32, 32);  // a new size empties the list
    EXPECT_EQ(list.Count(), 0);
}

TEST(ImageList, DrawsOpaquePixelsOnlyAndGreysWhenDisabled) {
    TImageList list(nullptr);
    TBitmap strip;
    MakeStrip(strip, {clRed});
    list.AddMasked(strip, clFuchsia);
    TBitmap target;
    target.SetPixelFormat(pf24bit);
    target.SetSize(40, 20);
    TPaintCanvas& c = CanvasOf(target);
    c.Brush.Color = clWhite;
    c.FillRect(TRect{0, 0, 40, 20});
    list.Draw(c, 2, 2, 0);
    list.Draw(c, 20, 2, 0, false);
    list.Draw(c, 0, 0, 5);               // no such image: nothing
    EXPECT_EQ(c.Pixels(2, 2), clWhite);  // transparent corner
    EXPECT_EQ(c.Pixels(10, 10), clRed);
    EXPECT_EQ(c.Pixels(0, 0), clWhite);
    const TColor grey = c.Pixels(28, 10);
    EXPECT_NE(grey, clRed);
    EXPECT_NE(grey, clWhite);
    EXPECT_EQ(c.Pixels(20, 2), clWhite);
}

TEST(ImageList, MenuItemsAndActionsShowTheirImages) {
    TImageList list(nullptr);
    TBitmap strip;
    MakeStrip(strip, {clRed, clBlue});
    list.AddMasked(strip, clFuchsia);
    auto* images = new TImageList(nullptr);
    images->AddMasked(strip, clFuchsia);

    TPopupMenu popup(nullptr);
    auto* save = new TMenuItem(nullptr);
    save->SetImageIndex(1);
    popup.Items()->Add(save);
    EXPECT_TRUE(QActionOf(*save)->icon().isNull());  // no list yet
    popup.SetImages(images);
    const QImage shown = QActionOf(*save)->icon().pixmap(16, 16).toImage();
    EXPECT_EQ(QColor(shown.pixel(10, 10)), QColor(Qt::blue));
    EXPECT_EQ(qAlpha(shown.pixel(1, 1)), 0);

    // An item added later and an item driven by an action take the menu's list.
    TAction action(nullptr);
    action.SetImageIndex(0);
    auto* exportItem = new TMenuItem(nullptr);
    exportItem->SetAction(&action);
    popup.Items()->Add(exportItem);
    EXPECT_EQ(QColor(QActionOf(*exportItem)->icon().pixmap(16, 16).toImage().pixel(10, 10)), QColor(Qt::red));
    EXPECT_EQ(exportItem->ImageIndex(), 0);
    action.SetImageIndex(-1);
    EXPECT_TRUE(QActionOf(*exportItem)->icon().isNull());

    TMainMenu menu(nullptr);
    auto* help = new TMenuItem(nullptr);
    auto* about = new TMenuItem(nullptr);
    about->SetImageIndex(0);
    help->Add(about);
    menu.Items()->Add(help);
    menu.SetImages(&list);
    EXPECT_FALSE(QActionOf(*about)->icon().isNull());

    // A freed list is let go.
    delete images;
    EXPECT_EQ(popup.Images(), nullptr);
    EXPECT_TRUE(QActionOf(*save)->icon().isNull());
    EXPECT_TRUE(ImageListIcon(&list, 2).isNull());
}
