/*
 * Runs two modal Qt dialogs for picture devices and hooks them into the wia layer. One turns a
 * device list into text rows and maps the chosen row back to a device id. The other flattens a
 * device's item tree into a vector of pictures, gives each a name and an icon, and maps selected
 * rows back to that vector. Both add rows in vector order without sorting, so a row number serves
 * as an index. A thumbnail goes from item property through the decoder to an icon, with a drawn
 * placeholder when that yields none.
 */
#include "platform/ui/picturedevicedialogs.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <variant>

namespace plat {

namespace {

// The kind sits in the upper 16 bits of DevType; values that differ only in the lower 16 get the
// same text.
std::string DeviceKindText(uint32_t DevType) {
    switch (DevType >> 16) {
        case wia::DeviceKindScanner: return "Scanner";
        case wia::DeviceKindCamera: return "Camera";
        case wia::DeviceKindVideo: return "Video device";
        default: return "Device";
    }
}

// Gives 0 when the property cannot be read or is not a 32-bit integer. As a thumbnail size, 0 is
// refused by DecodeDeviceThumbnail, and so is an unsigned value above 2147483647, which turns
// negative here.
int32_t IntProperty(wia::TWiaItem& Item, uint32_t Id) {
    wia::TPropValue v;
    if (!Item.ReadProperty(Id, v)) return 0;
    if (const auto* i = std::get_if<int32_t>(&v)) return *i;
    if (const auto* u = std::get_if<uint32_t>(&v)) return static_cast<int32_t>(*u);
    return 0;
}

std::string TextProperty(wia::TWiaItem& Item, uint32_t Id) {
    wia::TPropValue v;
    if (!Item.ReadProperty(Id, v)) return {};
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    return {};
}

// The pictures under Item, folders walked depth first in the device's order.
void CollectPictures(wia::TWiaItem& Item, std::vector<std::shared_ptr<wia::TWiaItem>>& Pictures, int Depth) {
    if (Depth > 32) return;  // a device's tree is shallow; a deeper one is not walked further
    for (const std::shared_ptr<wia::TWiaItem>& child : Item.Children()) {
        if (!child) continue;
        const uint32_t type = child->ItemType();
        // The folder bit is tested first, so an item that also carries an image or file bit is
        // walked and not listed itself.
        if (type & wia::WiaItemTypeFolder)
            CollectPictures(*child, Pictures, Depth + 1);
        else if (type & (wia::WiaItemTypeImage | wia::WiaItemTypeFile))
            Pictures.push_back(child);
    }
}

// An empty icon means no usable thumbnail: the property is missing, is not a byte vector, or does
// not fit the width and height read beside it.
QIcon ThumbnailIcon(wia::TWiaItem& Item) {
    wia::TPropValue v;
    if (!Item.ReadProperty(wia::WIA_IPC_THUMBNAIL, v)) return {};
    const auto* data = std::get_if<std::vector<uint8_t>>(&v);
    if (!data) return {};
    const int32_t w = IntProperty(Item, wia::WIA_IPC_THUMB_WIDTH);
    const int32_t h = IntProperty(Item, wia::WIA_IPC_THUMB_HEIGHT);
    std::vector<uint8_t> rgb;
    if (!DecodeDeviceThumbnail(*data, w, h, rgb)) return {};
    // The row length is passed because decoded rows are packed: width 5 gives 15 bytes, where
    // QImage would otherwise assume 16. The image borrows rgb's memory, so copy() makes pixels
    // that outlive it.
    const QImage image(rgb.data(), w, h, static_cast<qsizetype>(w) * 3, QImage::Format_RGB888);
    return QIcon(QPixmap::fromImage(image.copy()));
}

constexpr int kThumbWidth = 160, kThumbHeight = 120;

// A thumbnail-sized picture of the desktop's "picture" icon, centred on a blank card.
QIcon PlaceholderIcon() {
    QPixmap card(kThumbWidth, kThumbHeight);
    card.fill(QApplication::palette().color(QPalette::Base));
    QPainter painter(&card);
    painter.setPen(QApplication::palette().color(QPalette::Mid));
    // A one-pixel outline reaches one pixel past the given size, so 159 x 119 keeps the right and
    // bottom edges on the card.
    painter.drawRect(0, 0, kThumbWidth - 1, kThumbHeight - 1);
    QIcon generic = QIcon::fromTheme(QStringLiteral("image-x-generic"));
    if (generic.isNull()) generic = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    const int side = 64;
    painter.drawPixmap((kThumbWidth - side) / 2, (kThumbHeight - side) / 2, generic.pixmap(side, side));
    painter.end();
    return QIcon(card);
}

// The accept button is named OK whatever its caption, and the dialog owns the box as its parent.
QDialogButtonBox* Buttons(QDialog& Dialog, const char* AcceptText) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, &Dialog);
    QPushButton* ok = buttons->addButton(AcceptText, QDialogButtonBox::AcceptRole);
    ok->setObjectName("OK");
    ok->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &Dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &Dialog, &QDialog::reject);
    return buttons;
}

}  // namespace

bool DecodeDeviceThumbnail(const std::vector<uint8_t>& Data, int32_t Width, int32_t Height, std::vector<uint8_t>& Rgb) {
    Rgb.clear();
    if (Width <= 0 || Height <= 0 || Width > 65535 || Height > 65535) return false;
    // Stored rows are rounded up to 4 bytes: width 5 needs 15 and takes 16. Dividing the data size
    // avoids a product that could overflow; for height 2, 31 bytes give 31 / 16 = 1 and are
    // refused, while 32 pass.
    const size_t row = (static_cast<size_t>(Width) * 3 + 3) / 4 * 4;
    if (Data.size() / row < static_cast<size_t>(Height)) return false;
    Rgb.resize(static_cast<size_t>(Width) * 3 * static_cast<size_t>(Height));
    for (int32_t y = 0; y < Height; ++y) {
        // The last stored row is the top one. With width 5 and height 2, y = 0 reads from byte 16
        // and writes at 0, y = 1 reads from byte 0 and writes at 15.
        const uint8_t* src = Data.data() + static_cast<size_t>(Height - 1 - y) * row;
        uint8_t* dst = Rgb.data() + static_cast<size_t>(y) * static_cast<size_t>(Width) * 3;
        for (size_t x = 0; x < static_cast<size_t>(Width); ++x) {
            dst[3 * x] = src[3 * x + 2];
            dst[3 * x + 1] = src[3 * x + 1];
            dst[3 * x + 2] = src[3 * x];
        }
    }
    return true;
}

bool ExecuteDeviceSelectDialog(const std::vector<wia::TDeviceInfo>& Devices, std::string& ChosenId) {
    if (!QApplication::instance() || Devices.empty()) return false;
    QDialog dialog(QApplication::activeWindow());
    dialog.setObjectName("SelectDeviceDialog");
    dialog.setWindowTitle("Select Device");
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel("Choose the device to use:", &dialog));
    auto* list = new QListWidget(&dialog);
    list->setObjectName("Devices");
    for (const wia::TDeviceInfo& d : Devices) {
        std::string text = d.Name.empty() ? d.Id : d.Name;
        text += "  (" + DeviceKindText(d.DevType);
        if (!d.VendorDescription.empty()) text += ", " + d.VendorDescription;
        text += ")";
        list->addItem(QString::fromStdString(text));
    }
    list->setCurrentRow(0);
    layout->addWidget(list);
    layout->addWidget(Buttons(dialog, "OK"));
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    if (dialog.exec() != QDialog::Accepted) return false;
    // The row is -1 when none is current. ChosenId keeps its old value on this and the other
    // failing paths.
    const int row = list->currentRow();
    if (row < 0 || row >= static_cast<int>(Devices.size())) return false;
    ChosenId = Devices[static_cast<size_t>(row)].Id;
    return true;
}

bool ExecuteAcquireDialog(wia::TWiaItem& Root, uint32_t Flags, std::vector<std::shared_ptr<wia::TWiaItem>>& Items) {
    if (!QApplication::instance()) return false;
    std::vector<std::shared_ptr<wia::TWiaItem>> pictures;
    CollectPictures(Root, pictures, 0);
    if (pictures.empty()) return false;
    QDialog dialog(QApplication::activeWindow());
    dialog.setObjectName("AcquireDialog");
    const std::string device = TextProperty(Root, wia::WIA_DIP_DEV_NAME);
    dialog.setWindowTitle(QString::fromStdString(device.empty() ? "Get Pictures" : "Get Pictures - " + device));
    auto* layout = new QVBoxLayout(&dialog);
    auto* list = new QListWidget(&dialog);
    list->setObjectName("Pictures");
    list->setViewMode(QListView::IconMode);
    list->setIconSize(QSize(kThumbWidth, kThumbHeight));
    list->setResizeMode(QListView::Adjust);
    list->setMovement(QListView::Static);
    // Every picture gets the same cell, with or without a thumbnail: room for the thumbnail and
    // two lines of name beneath it, long names wrapped and then cut at the end, so that no name runs into
    // its neighbours.
    list->setUniformItemSizes(true);
    list->setWordWrap(true);
    list->setTextElideMode(Qt::ElideRight);
    list->setSpacing(6);
    list->setGridSize(QSize(kThumbWidth + 24, kThumbHeight + 2 * list->fontMetrics().height() + 16));
    list->setSelectionMode((Flags & WIA_DEVICE_DIALOG_SINGLE_IMAGE) ? QAbstractItemView::SingleSelection
                                                                    : QAbstractItemView::ExtendedSelection);
    for (size_t i = 0; i < pictures.size(); ++i) {
        std::string name = TextProperty(*pictures[i], wia::WIA_IPA_ITEM_NAME);
        // The number is the position in the whole list, so an unnamed third picture is "Picture 3"
        // even when the first two have names.
        if (name.empty()) name = "Picture " + std::to_string(i + 1);
        QIcon icon = ThumbnailIcon(*pictures[i]);
        // Without a thumbnail the picture shows the desktop's generic picture icon, full cell size.
        if (icon.isNull()) icon = PlaceholderIcon();
        auto* item = new QListWidgetItem(icon, QString::fromStdString(name), list);
        item->setToolTip(QString::fromStdString(name));
        item->setData(Qt::UserRole, static_cast<int>(i));
    }
    // Making the first row current also selects it, so accepting at once returns the first
    // picture.
    list->setCurrentRow(0);
    dialog.resize(620, 420);
    layout->addWidget(list);
    layout->addWidget(Buttons(dialog, "Get Pictures"));
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    if (dialog.exec() != QDialog::Accepted) return false;
    // Cancelling leaves Items as it was; accepting with nothing selected empties it and returns
    // false.
    Items.clear();
    for (int row = 0; row < list->count(); ++row)
        if (list->item(row)->isSelected()) Items.push_back(pictures[static_cast<size_t>(row)]);
    return !Items.empty();
}

void InstallPictureDeviceDialogs() {
    wia::DeviceSelectDialog = ExecuteDeviceSelectDialog;
    wia::AcquireDialog = ExecuteAcquireDialog;
}

}  // namespace plat
