// The picture devices' dialogs: choosing a device, and choosing pictures by their thumbnails.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <map>

#include "platform/ui/picturedevicedialogs.h"
#include "platform/ui/tests/whenshown.h"

using namespace plat;

namespace {

// A device tree held in memory: items with a type, a name, an optional thumbnail and children.
class TFakeItem : public wia::TWiaItem {
public:
    // The name goes into Props under WIA_IPA_ITEM_NAME, so it is read back through ReadProperty
    // like the other properties and not through a member of its own.
    TFakeItem(uint32_t Type, std::string Name) : FType(Type) { Props[wia::WIA_IPA_ITEM_NAME] = std::move(Name); }
    uint32_t ItemType() override { return FType; }
    std::vector<std::shared_ptr<wia::TWiaItem>> Children() override { return Kids; }
    // An absent property gives false and leaves Value as it was. A picture without a thumbnail is
    // made simply by not setting the thumbnail properties.
    bool ReadProperty(uint32_t Id, wia::TPropValue& Value) override {
        const auto it = Props.find(Id);
        if (it == Props.end()) return false;
        Value = it->second;
        return true;
    }
    // Writes and attribute queries are refused; the tests set Props directly instead.
    bool WriteProperty(uint32_t, const wia::TPropValue&) override { return false; }
    bool PropertyAttributes(uint32_t, wia::TPropAttributes&) override { return false; }
    // Gives back the concrete type, so that a test can set Props on the child or add children
    // below it. The child is owned jointly by Kids and the caller's pointer.
    std::shared_ptr<TFakeItem> Add(uint32_t Type, const std::string& Name) {
        auto c = std::make_shared<TFakeItem>(Type, Name);
        Kids.push_back(c);
        return c;
    }
    std::map<uint32_t, wia::TPropValue> Props;
    // The order of adding is the order in which Children reports the items, and the expected list
    // rows below depend on it.
    std::vector<std::shared_ptr<wia::TWiaItem>> Kids;

private:
    uint32_t FType;
};

using plattest::WhenShown;

}  // namespace

TEST(PictureDeviceDialogs, TheChosenDeviceComesBack) {
    std::vector<wia::TDeviceInfo> devices(2);
    devices[0].Id = "sane:test:0";
    devices[0].Name = "Flatbed";
    // The kind of device sits in the upper 16 bits of DevType, hence the shift.
    devices[0].DevType = wia::DeviceKindScanner << 16;
    devices[1].Id = "gphoto2:disk";
    devices[1].Name = "Folder camera";
    devices[1].DevType = wia::DeviceKindCamera << 16;
    // Arranged before the Execute call, because that call returns only after the dialog has been
    // answered. A failing ASSERT in here leaves only the lambda, not the test.
    WhenShown([](QDialog& D) {
        auto* list = D.findChild<QListWidget*>("Devices");
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->count(), 2);
        EXPECT_TRUE(list->item(1)->text().contains("Camera"));
        // The second row is picked, so an answer that merely took the first device would not pass.
        list->setCurrentRow(1);
        D.findChild<QPushButton*>("OK")->click();
    });
    std::string chosen;
    ASSERT_TRUE(ExecuteDeviceSelectDialog(devices, chosen));
    EXPECT_EQ(chosen, "gphoto2:disk");
    WhenShown([](QDialog& D) { D.reject(); });
    // Emptied so that the check after the cancelled dialog proves that cancelling writes no Id;
    // otherwise the earlier choice would still be in it.
    chosen.clear();
    EXPECT_FALSE(ExecuteDeviceSelectDialog(devices, chosen));
    EXPECT_TRUE(chosen.empty());
    EXPECT_FALSE(ExecuteDeviceSelectDialog({}, chosen));  // nothing to choose: no dialog
}

TEST(PictureDeviceDialogs, PicturesOfFoldersAreChosenByThumbnail) {
    // The tree is a.jpg and the folder DCIM below the root, with b.jpg and c.jpg inside DCIM. The
    // root has both an item name and a device name, and the dialog's title is expected to show the
    // device name.
    TFakeItem root(wia::WiaItemTypeRoot | wia::WiaItemTypeFolder, "camera");
    root.Props[wia::WIA_DIP_DEV_NAME] = std::string("Folder camera");
    auto first = root.Add(wia::WiaItemTypeImage | wia::WiaItemTypeFile, "a.jpg");
    // A 2 x 2 thumbnail: bottom-up BGR rows padded to 8 bytes.
    first->Props[wia::WIA_IPC_THUMB_WIDTH] = int32_t(2);
    first->Props[wia::WIA_IPC_THUMB_HEIGHT] = int32_t(2);
    // Each row is 2 * 3 = 6 bytes of pixels and 2 of padding, 16 bytes in all. The first 8 bytes
    // are the bottom row, red then green; the next 8 are the top row, blue then a dark grey.
    first->Props[wia::WIA_IPC_THUMBNAIL] = std::vector<uint8_t>{0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 9, 9, 9, 0, 0};
    auto folder = root.Add(wia::WiaItemTypeFolder, "DCIM");
    auto second = folder->Add(wia::WiaItemTypeImage | wia::WiaItemTypeFile, "b.jpg");
    // A thumbnail shorter than its rows: listed without a picture, never read past its end.
    second->Props[wia::WIA_IPC_THUMB_WIDTH] = int32_t(100);
    second->Props[wia::WIA_IPC_THUMB_HEIGHT] = int32_t(100);
    // 100 pixels need 300 bytes a row, so 30000 bytes for the stated size, against the 64 given
    // here.
    second->Props[wia::WIA_IPC_THUMBNAIL] = std::vector<uint8_t>(64, 7);
    // This one has no thumbnail properties at all, which is the other way to end up without a
    // picture.
    auto third = folder->Add(wia::WiaItemTypeImage | wia::WiaItemTypeFile, "c.jpg");

    WhenShown([](QDialog& D) {
        EXPECT_EQ(D.windowTitle().toStdString(), "Get Pictures - Folder camera");
        auto* list = D.findChild<QListWidget*>("Pictures");
        ASSERT_NE(list, nullptr);
        // Three rows for four items below the root: the folder is descended into but gets no row
        // itself.
        ASSERT_EQ(list->count(), 3);
        EXPECT_EQ(list->item(1)->text().toStdString(), "b.jpg");
        EXPECT_FALSE(list->item(0)->icon().isNull());
        // Without a thumbnail a picture shows a stand-in of the thumbnail's size.
        EXPECT_EQ(list->item(1)->icon().actualSize(list->iconSize()), list->iconSize());
        // Rows 0 and 2 are selected with a gap between them, so the result shows that rows are
        // matched to their own items, across the folder boundary.
        list->item(0)->setSelected(true);
        list->item(2)->setSelected(true);
        D.findChild<QPushButton*>("OK")->click();
    });
    std::vector<std::shared_ptr<wia::TWiaItem>> items;
    ASSERT_TRUE(ExecuteAcquireDialog(root, 0, items));
    ASSERT_EQ(items.size(), 2u);
    // Compares pointers: the dialog must hand back the very items of the tree, in list order.
    EXPECT_EQ(items[0], first);
    EXPECT_EQ(items[1], third);

    // One picture at most with the single-image flag.
    WhenShown([](QDialog& D) {
        auto* list = D.findChild<QListWidget*>("Pictures");
        EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
        D.reject();
    });
    // The items of the first run are still in the vector here, so only the return value tells that
    // nothing was chosen.
    EXPECT_FALSE(ExecuteAcquireDialog(root, WIA_DEVICE_DIALOG_SINGLE_IMAGE, items));
    TFakeItem empty(wia::WiaItemTypeRoot | wia::WiaItemTypeFolder, "empty");
    // No answer is arranged for this call: a tree without pictures must return false by itself.
    EXPECT_FALSE(ExecuteAcquireDialog(empty, 0, items));
}

TEST(PictureDeviceDialogs, NamesOfPicturesWithoutThumbnailsNeverRunIntoEachOther) {
    TFakeItem root(wia::WiaItemTypeRoot | wia::WiaItemTypeFolder, "camera");
    for (int i = 0; i < 9; ++i)
        root.Add(wia::WiaItemTypeImage | wia::WiaItemTypeFile,
                 "IMG_2026121" + std::to_string(i) + "_101500_holiday_by_the_sea_with_the_family.jpg");
    // One short name among nine long ones, so that the equal-cell check below would notice a cell
    // sized by its text.
    root.Add(wia::WiaItemTypeImage | wia::WiaItemTypeFile, "a.jpg");
    WhenShown([](QDialog& D) {
        auto* list = D.findChild<QListWidget*>("Pictures");
        ASSERT_NE(list, nullptr);
        // Handles the pending events first, so that the list has been laid out before its
        // rectangles are measured.
        QApplication::processEvents();
        // One grid of equal cells, each about as wide as a thumbnail, however long the name.
        const QSize cell = list->visualItemRect(list->item(0)).size();
        // Half as much again as the icon is allowed for margins: with an icon 96 wide the cell may
        // be at most 144.
        EXPECT_LE(cell.width(), list->iconSize().width() * 3 / 2);
        for (int a = 0; a < list->count(); ++a) {
            const QRect ra = list->visualItemRect(list->item(a));
            EXPECT_EQ(ra.size(), cell) << a;
            // Starting at a + 1 compares each pair once and never a cell with itself; the ten
            // pictures give 45 pairs.
            for (int b = a + 1; b < list->count(); ++b)
                EXPECT_FALSE(ra.intersects(list->visualItemRect(list->item(b)))) << a << " and " << b;
        }
        D.reject();
    });
    std::vector<std::shared_ptr<wia::TWiaItem>> items;
    EXPECT_FALSE(ExecuteAcquireDialog(root, 0, items));
}

TEST(PictureDeviceDialogs, ThumbnailDecoding) {
    std::vector<uint8_t> rgb;
    // 1 x 2: rows of 3 bytes padded to 4; the last row stored first.
    ASSERT_TRUE(DecodeDeviceThumbnail({1, 2, 3, 0, 4, 5, 6, 0}, 1, 2, rgb));
    // The second stored row, 4 5 6, is the top one, so it comes out first and turned from BGR to
    // RGB as 6 5 4; then 1 2 3 becomes 3 2 1. The padding bytes are dropped.
    EXPECT_EQ(rgb, (std::vector<uint8_t>{6, 5, 4, 3, 2, 1}));
    // Two rows of 4 bytes need 8 and only 7 are given. The data is refused although just a padding
    // byte is missing, and the result of the earlier success is cleared.
    EXPECT_FALSE(DecodeDeviceThumbnail({1, 2, 3, 0, 4, 5, 6}, 1, 2, rgb));
    EXPECT_TRUE(rgb.empty());
    EXPECT_FALSE(DecodeDeviceThumbnail({}, 0, 0, rgb));
    EXPECT_FALSE(DecodeDeviceThumbnail(std::vector<uint8_t>(16), -1, 4, rgb));
    // A width of 70000 would need 210000 bytes for its single row, far more than the 16 supplied.
    EXPECT_FALSE(DecodeDeviceThumbnail(std::vector<uint8_t>(16), 70000, 1, rgb));
}
