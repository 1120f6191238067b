// The file browser's detail view: the Size and Type columns fit what they show.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QTreeView>
#include <chrono>
#include <fstream>

#include "platform/ui/application.h"
#include "platform/ui/filebrowser.h"
#include "platform/ui/forms.h"
#include "platform/ui/qtinternal.h"
#include "tests/support/testsupport.h"

using namespace plat;

TEST(FileBrowser, SizeAndTypeColumnsFitTheirTextsAndCaptions) {
    qmtest::TempDir dir;
    // A long type name ("... document" texts of the system's file types) and a size of several digits.
    for (const char* name : {"report.docx", "big.tiff", "sheet.xlsx", "a.jpg"}) {
        // The stream is destroyed at the end of each pass, which writes out and closes the file
        // before the browser lists the folder.
        std::ofstream f(dir.File(name), std::ios::binary);
        f << std::string(123456, 'x');
    }
    TForm form(nullptr);
    form.SetBounds(0, 0, 700, 450);
    auto* browser = new TFileBrowser(&form);
    browser->SetParent(&form);
    browser->SetBounds(0, 0, 700, 450);
    TFileBrowserSetup setup;
    setup.Folder = dir.Path();
    browser->Setup(setup);
    form.Show();
    // The view and its model are looked up among the bridge widget's children, so the test depends
    // on the view's object name.
    QTreeView* view = BridgeOf(*browser)->findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(view, nullptr);
    auto* files = BridgeOf(*browser)->findChild<QFileSystemModel*>();
    ASSERT_NE(files, nullptr);
    const QModelIndex folder = files->index(QString::fromStdString(dir.Path()));
    // QFileSystemModel reads a folder in the background and adds its rows through events, so the
    // wait below must keep processing events. The deadline turns a listing that never completes
    // into a failed assertion instead of a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (files->rowCount(folder) < 4 && std::chrono::steady_clock::now() < deadline) QApplication::processEvents();
    ASSERT_EQ(files->rowCount(folder), 4);
    // Lets events still queued after the last row arrived run before the widths are measured.
    for (int i = 0; i < 20; ++i) QApplication::processEvents();

    const QFontMetrics metrics(view->font());
    const QFontMetrics captionMetrics(view->header()->font());
    // In QFileSystemModel column 1 is the size and column 2 the type. The widest text starts as
    // the caption, measured in the header's font, which may differ from the font of the rows.
    for (int c : {1, 2}) {
        const QString caption = files->headerData(c, Qt::Horizontal).toString();
        int widest = captionMetrics.horizontalAdvance(caption);
        for (int r = 0; r < files->rowCount(folder); ++r) {
            const QString text = files->index(r, c, folder).data().toString();
            ASSERT_FALSE(text.isEmpty()) << "column " << c << " row " << r;
            widest = std::max(widest, metrics.horizontalAdvance(text));
        }
        // Strictly greater, because a section exactly as wide as its text would leave no room for
        // the margins around it.
        EXPECT_GT(view->header()->sectionSize(c), widest) << caption.toStdString();
    }
}
