// The second yardstick of firstpaint_bench: the program's first screen made of Qt 6's own widgets,
// with nothing of ours: a window of the main form's size with a menu bar of three menus, an empty
// preview area, the folder tree showing the root folder selected, the file list of the root folder
// with the desktop theme's icon of each file's type (as the program's list looks them up), the
// filter box, four tabs of which the first holds a two-column grid of nine property names, and an
// Exit button with the style's close icon. It stamps its first paint (firstpaintstamp.h). What the
// program takes beyond this is its own; what this takes beyond firstpaint_minimal is the toolkit's
// for that screen (fonts, icon themes, widgets).
//   firstpaint_samescreen
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileIconProvider>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QMimeDatabase>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "platform/bench/firstpaintstamp.h"

namespace {

class TMainWindow : public QWidget {
protected:
    void paintEvent(QPaintEvent* E) override {
        QWidget::paintEvent(E);
        StampFirstPaint();
    }
};

QWidget* FilesSide() {
    auto* side = new QWidget;
    auto* column = new QVBoxLayout(side);
    auto* preview = new QLabel;
    preview->setMinimumSize(353, 200);
    column->addWidget(preview);
    column->addWidget(new QLabel(QStringLiteral("Files")));
    QFileIconProvider icons;
    auto* tree = new QTreeWidget;
    tree->setHeaderHidden(true);
    auto* root = new QTreeWidgetItem(tree, QStringList(QStringLiteral("/")));
    root->setIcon(0, icons.icon(QFileInfo(QStringLiteral("/"))));
    root->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    tree->setCurrentItem(root);
    column->addWidget(tree);
    auto* files = new QTreeWidget;
    files->setHeaderLabels({QStringLiteral("File"), QStringLiteral("Size")});
    files->setRootIsDecorated(false);
    const QMimeDatabase types;
    for (const QFileInfo& f : QDir(QStringLiteral("/")).entryInfoList(QDir::Files)) {
        auto* item = new QTreeWidgetItem(files, QStringList{f.fileName(), QString::number(f.size())});
        const QMimeType type = types.mimeTypeForFile(f);
        item->setIcon(0, QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName(), icons.icon(f))));
    }
    column->addWidget(files);
    auto* filter = new QComboBox;
    filter->addItem(QStringLiteral("All Files"));
    column->addWidget(filter);
    return side;
}

QWidget* InfoSide(const QStyle& Style) {
    auto* side = new QWidget;
    auto* column = new QVBoxLayout(side);
    auto* tabs = new QTabWidget;
    auto* grid = new QTableWidget(9, 2);
    grid->setHorizontalHeaderLabels({QStringLiteral("Property name"), QStringLiteral("Value")});
    grid->verticalHeader()->hide();
    int row = 0;
    for (const char* name : {"FileName", "FileType", "Width", "Height", "BitsPerSample", "SamplesPerPixel",
                             "ColorMapCount", "DpiX", "DpiY"})
        grid->setItem(row++, 0, new QTableWidgetItem(QString::fromLatin1(name)));
    tabs->addTab(grid, QStringLiteral("Common Info"));
    for (const char* title : {"Special Info", "Exif Info", "IPTC Info"})
        tabs->addTab(new QTableWidget(0, 2), QString::fromLatin1(title));
    column->addWidget(tabs);
    column->addWidget(new QPushButton(Style.standardIcon(QStyle::SP_DialogCloseButton), QStringLiteral("&Exit")), 0,
                      Qt::AlignRight);
    return side;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TMainWindow window;
    window.setWindowTitle(QStringLiteral("Same screen"));
    window.resize(792, 742);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* menus = new QMenuBar(&window);
    for (const char* title : {"&Info", "&Tools", "&Help"}) {
        QMenu* menu = menus->addMenu(QString::fromLatin1(title));
        for (int i = 1; i <= 6; ++i) menu->addAction(QStringLiteral("Item %1").arg(i));
    }
    layout->setMenuBar(menus);
    auto* split = new QSplitter(&window);
    split->addWidget(FilesSide());
    split->addWidget(InfoSide(*window.style()));
    layout->addWidget(split);
    window.show();
    return app.exec();
}
