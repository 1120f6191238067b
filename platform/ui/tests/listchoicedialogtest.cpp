// The list dialog: the row chosen with OK, or -1 when cancelled.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QListWidget>
#include <QTimer>

#include "platform/ui/listchoicedialog.h"

namespace {

// Answers the dialog once it shows: picks Row and accepts it, or rejects it for Row -1; Seen
// keeps the texts it listed.
void Answer(int Row, QStringList& Seen) {
    QTimer::singleShot(0, [Row, &Seen] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        auto* list = dialog->findChild<QListWidget*>(QStringLiteral("items"));
        ASSERT_NE(list, nullptr);
        for (int k = 0; k < list->count(); ++k) Seen << list->item(k)->text();
        if (Row < 0) return dialog->reject();
        list->setCurrentRow(Row);
        dialog->accept();
    });
}

TEST(ListChoiceDialog, AnswersTheRowChosenOrMinusOne) {
    QStringList seen;
    Answer(1, seen);
    EXPECT_EQ(plat::ChooseListItem("Video Compression", {"Full Frames (Uncompressed)", "Motion JPEG"}), 1);
    EXPECT_EQ(seen, (QStringList{"Full Frames (Uncompressed)", "Motion JPEG"}));
    seen.clear();
    Answer(-1, seen);
    EXPECT_EQ(plat::ChooseListItem("Video Compression", {"A", "B"}), -1);
    EXPECT_EQ(seen.size(), 2);
    EXPECT_EQ(plat::ChooseListItem("Nothing", {}), -1);
}

}  // namespace
