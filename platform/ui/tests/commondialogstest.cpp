// Dialogs behind one replaceable object, the toolkit's file dialog, and filter texts.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>

#include "platform/ui/commondialogs.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/filefilter.h"
#include "platform/ui/filefilterqt.h"
#include "platform/ui/tests/mainfilter.h"
#include "tests/support/testsupport.h"

using namespace plat;

namespace {

// Answers every dialog from its fields and remembers what it was asked.
class ScriptedDialogs : public TDialogs {
public:
    // When false, the file and folder dialogs act as cancelled and leave the caller's values as
    // they came. The message box ignores it.
    bool Accept = true;
    // The paths the file and folder dialogs give back. While Accept is true it needs at least one
    // entry, because at(0) throws on an empty list.
    std::vector<std::string> Answer;
    int32_t BoxAnswer = IDYES;
    std::vector<std::string> Asked;
    // Copied before the answer is written in, so it shows what the caller passed and not what it
    // got back.
    TFileDialogParams Seen;

    // Returns BoxAnswer whatever buttons Flags offers, so a test can tell this answer from one a
    // real box could give.
    int32_t MessageBox(const std::string& Text, const std::string& Caption, uint32_t Flags) override {
        Asked.push_back("box " + Caption + ": " + Text + " " + std::to_string(Flags));
        return BoxAnswer;
    }
    bool OpenFile(TFileDialogParams& P) override { return File("open", P); }
    bool SaveFile(TFileDialogParams& P) override { return File("save", P); }
    bool SelectFolder(const std::string& Title, std::string& Folder) override {
        // Logged before the assignment below, while Folder still holds the caller's starting
        // folder.
        Asked.push_back("folder " + Title + " at " + Folder);
        if (Accept) Folder = Answer.at(0);
        return Accept;
    }

private:
    // Shared by open and save, which differ only in the word logged. On acceptance both results
    // are filled: Files with the whole list, FileName with its first entry.
    bool File(const std::string& Kind, TFileDialogParams& P) {
        Asked.push_back(Kind);
        Seen = P;
        if (!Accept) return false;
        P.Files = Answer;
        P.FileName = Answer.at(0);
        return true;
    }
};

// Puts a dialogs object in place for one scope and restores the earlier one at its end, also when
// an ASSERT leaves the test early.
class Installed {
public:
    explicit Installed(TDialogs* D) : FPrevious(SetDialogs(D)) {}
    ~Installed() { SetDialogs(FPrevious); }

private:
    TDialogs* FPrevious;
};

}  // namespace

TEST(Dialogs, EveryDialogCanBeAnsweredByATest) {
    ScriptedDialogs fake;
    // Declared after the fake, so it is destroyed first: the previous object is back before the
    // fake goes away.
    Installed installed(&fake);

    // One dialog object runs all the cases, so the name left by the last one is what the cancelled
    // run further down must keep.
    TSaveDialog save(nullptr);
    save.DefaultExt = "csv";
    save.Filter = "CSV files|*.csv";
    struct Case {
        std::string Answer;
        std::string Want;
    };
    const Case cases[] = {
        {"/data/export", "/data/export.csv"},  // the default extension is added
        {"/data/export.txt", "/data/export.txt"},
        {"/data.d/export", "/data.d/export.csv"},  // a dot in a folder is no extension
    };
    for (const auto& c : cases) {
        fake.Answer = {c.Answer};
        ASSERT_TRUE(save.Execute());
        EXPECT_EQ(save.FileName, c.Want);
    }
    // Seen holds the request of the last run. The filter text arrives as it was set, with its bar,
    // and not yet turned into the toolkit's form.
    EXPECT_EQ(fake.Seen.Filter, "CSV files|*.csv");
    EXPECT_EQ(fake.Seen.DefaultExt, "csv");
    EXPECT_FALSE(fake.Seen.OverwritePrompt);

    fake.Accept = false;
    EXPECT_FALSE(save.Execute());
    EXPECT_EQ(save.FileName, "/data.d/export.csv");  // a cancelled dialog changes nothing

    fake.Accept = true;
    TOpenDialog open(nullptr);
    open.AllowMultiSelect = true;
    // With several files chosen, Files gets them all in order and FileName repeats the first.
    fake.Answer = {"/p/a.jpg", "/p/b.jpg"};
    ASSERT_TRUE(open.Execute());
    EXPECT_EQ(open.FileName, "/p/a.jpg");
    EXPECT_EQ(open.Files, fake.Answer);
    EXPECT_TRUE(fake.Seen.AllowMultiSelect);

    // The variable carries the starting folder in and the chosen one out.
    std::string folder = "/start";
    fake.Answer = {"/chosen"};
    EXPECT_TRUE(SelectDirectory("Pick", folder));
    EXPECT_EQ(folder, "/chosen");

    // The flags offer only OK, yet the result is IDYES, so the answer must have come from the
    // fake's BoxAnswer and not from a toolkit box.
    EXPECT_EQ(MessageBox("Error saving", "Quillmark", MB_OK | MB_ICONERROR), IDYES);
    EXPECT_EQ(fake.Asked.back(), "box Quillmark: Error saving " + std::to_string(MB_OK | MB_ICONERROR));
}

TEST(Dialogs, TheToolkitSaveDialogTakesTheSettings) {
    // The real dialog, answered from the event loop as a user would.
    qmtest::TempDir dir;
    QStringList filters;
    bool confirmOff = false;
    QString suffix;
    // Scheduled before Execute, which blocks in its own event loop until the dialog closes. The
    // timer fires inside that loop, when the dialog is already the active modal widget.
    QTimer::singleShot(0, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog) {
            ADD_FAILURE() << "no file dialog is open";
            // Closing whatever is open lets the blocked Execute return, so the test fails instead
            // of hanging.
            if (modal) modal->close();
            return;
        }
        filters = dialog->nameFilters();
        confirmOff = dialog->testOption(QFileDialog::DontConfirmOverwrite);
        suffix = dialog->defaultSuffix();
        // The name is given without an extension, so the table.csv expected below shows that the
        // default one was added.
        dialog->selectFile(QString::fromStdString(dir.File("table")));
        static_cast<QDialog*>(dialog)->accept();  // through the public base: runs the dialog's own accept
    });
    TSaveDialog save(nullptr);
    save.DefaultExt = "csv";
    save.Filter = "CSV files|*.csv|All|*.*";
    ASSERT_TRUE(save.Execute());
    EXPECT_EQ(save.FileName, dir.File("table.csv"));
    // The filter text alternates description and mask between bars: four parts make two name
    // filters, each with its mask in parentheses.
    EXPECT_EQ(filters, (QStringList{"CSV files (*.csv)", "All (*)"}));
    // OverwritePrompt was left unset, and it reaches the toolkit as the option that switches its
    // overwrite question off.
    EXPECT_TRUE(confirmOff);
    EXPECT_EQ(suffix, "csv");
}

// The toolkit's box that asks whether to keep changes: its three buttons, and the keyboard on it:
// Return presses Save, D Discard, Escape Cancel; Tab to Discard and Return presses Discard.
TEST(Dialogs, TheToolkitSaveQuestionAnswersFromTheKeyboard) {
    const struct {
        const char* Keys;
        std::vector<std::pair<int, Qt::KeyboardModifiers>> Presses;
        // -1 marks the case whose answer depends on the button Tab reaches. The check then works
        // it out from the focused button.
        int32_t Answer;
    } cases[] = {
        {"Return", {{Qt::Key_Return, Qt::NoModifier}}, IDYES},
        {"D", {{Qt::Key_D, Qt::NoModifier}}, IDNO},
        {"Escape", {{Qt::Key_Escape, Qt::NoModifier}}, IDCANCEL},
        {"Tab, Return", {{Qt::Key_Tab, Qt::NoModifier}, {Qt::Key_Return, Qt::NoModifier}}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Keys);
        QStringList buttons;
        QString focused;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) {
                ADD_FAILURE() << "no message box is open";
                if (QWidget* w = QApplication::activeModalWidget()) w->close();
                return;
            }
            for (QAbstractButton* b : box->buttons()) buttons << b->text();
            // Sorted because the order of the buttons depends on the platform's style. The
            // ampersand sorts before letters, which puts Cancel last.
            buttons.sort();
            for (const auto& [key, mods] : c.Presses) {
                // Looked up again for each key, since Tab moves the focus and Return must then go
                // to the newly focused button.
                QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : box;
                QKeyEvent press(QEvent::KeyPress, key, mods), release(QEvent::KeyRelease, key, mods);
                QApplication::sendEvent(target, &press);
                QApplication::sendEvent(target, &release);
                QApplication::processEvents();
                // Keeps the last button seen with the focus. If the closing key leaves no button
                // focused, the earlier value stays for the check after the box.
                if (auto* b = qobject_cast<QAbstractButton*>(QApplication::focusWidget())) focused = b->text();
            }
            // A mnemonic's press animates the click: it comes a moment later.
            QElapsedTimer wait;
            // Waits at most two seconds, so a box that ignores its keys becomes a failure and not
            // an endless loop.
            wait.start();
            while (box->isVisible() && wait.elapsed() < 2000) QApplication::processEvents(QEventLoop::AllEvents, 20);
            if (box->isVisible()) {
                ADD_FAILURE() << "the keys answered nothing";
                // Ends the box's loop, without which the MessageBox call below would not return.
                box->reject();
            }
        });
        const int32_t answer = MessageBox("Save the changes?", "Quillmark", MB_SAVEDISCARDCANCEL | MB_ICONQUESTION);
        EXPECT_EQ(buttons, (QStringList{"&Discard", "&Save", "Cancel"}));
        if (c.Answer >= 0) {
            EXPECT_EQ(answer, c.Answer);
        } else {
            // Tab leaves the default button for the next one: Return presses that one.
            EXPECT_NE(focused, "&Save");
            // The next button in tab order may be Discard or Cancel, depending on the layout, so
            // the expected answer follows the one that had the focus.
            EXPECT_EQ(answer, focused == "&Discard" ? IDNO : IDCANCEL) << focused.toStdString();
        }
    }
}

// A question naming a file whose name is longer than the screen is wide shows the whole name:
// the box stays on the screen, and its text, wrapped within the label (inside the name too),
// fits in the label. The label's text is the question's once the break points are taken out.
TEST(Dialogs, TheToolkitBoxShowsALongFileNameWhole) {
    // 160 + 1 + 100 + 4 = 265 characters without a space, so the name offers no word gap to wrap
    // at.
    const std::string name = std::string(160, 'n') + "_" + std::string(100, 'e') + ".tif";
    const std::string question = "Save the changes to \"" + name + "\"?";
    // Shows that the callback really met a box. Without it the test could pass with none of the
    // checks having run.
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            ADD_FAILURE() << "no message box is open";
            if (QWidget* w = QApplication::activeModalWidget()) w->close();
            return;
        }
        seen = true;
        QApplication::processEvents();
        // The object name that the toolkit gives the text label inside its message box.
        auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        if (!label) {
            ADD_FAILURE() << "the box has no text label";
        } else {
            QString shown = label->text();
            // Takes out the zero-width spaces, which draw nothing but allow a line break. What
            // remains must equal the question exactly.
            shown.remove(QChar(0x200B));
            EXPECT_EQ(shown.toStdString(), question);
            // Lays the text out again in the label's font and width, with a height limit far above
            // any need. A stretch that cannot break makes the result wider than the label, and too
            // many lines make it taller.
            const QRect needed = label->fontMetrics().boundingRect(QRect(0, 0, label->width(), 1 << 20),
                                                                   Qt::TextWordWrap, label->text());
            EXPECT_LE(needed.width(), label->width()) << "the text is cut at the label's edge";
            EXPECT_LE(needed.height(), label->height()) << "the text's last lines are cut";
            // More than two lines' height means that the name itself was broken, and not just
            // parted from the words before it.
            EXPECT_GT(needed.height(), 2 * label->fontMetrics().height()) << "the name was not wrapped";
            if (const QScreen* screen = box->screen()) {
                EXPECT_LE(box->width(), screen->availableGeometry().width());
            }
        }
        box->reject();
    });
    MessageBox(question, "Quillmark", MB_SAVEDISCARDCANCEL | MB_ICONQUESTION);
    EXPECT_TRUE(seen);
}

TEST(FileFilter, TheTwentyTwoEntriesOfTheMainWindow) {
    const std::string filter = kMainWindowFilter;
    const TFilterList list = ParseFilter(filter);
    // An ASSERT, since the checks below index entries up to 21 and must not run on a shorter list.
    ASSERT_EQ(list.size(), 22u);
    EXPECT_EQ(list[1].Description, "All Files");
    EXPECT_EQ(list[1].Mask, "*.*");
    EXPECT_EQ(list[13].Description, "Portable Pixmap, GrayMap, BitMap (PXM;PPM;PGM;PBM)");
    EXPECT_EQ(list[19].Mask, "*.avi");
    EXPECT_EQ(list[21].Description, "Windows Media Video (WMV)");
    EXPECT_EQ(SplitMask(list[0].Mask).size(), 20u);
    EXPECT_EQ(SplitMask(list[18].Mask).size(), 12u);
    // Cutting at the semicolons gives four pieces, two of them blank. Spaces and tabs around the
    // others are trimmed and the blank ones dropped.
    EXPECT_EQ(SplitMask(" *.a ;; \t*.b;"), (std::vector<std::string>{"*.a", "*.b"}));
    EXPECT_TRUE(ParseFilter("").empty());
    // A text without a bar still gives one entry, with an empty mask, whereas an empty text gives
    // none.
    const TFilterList odd = ParseFilter("Only a description");
    ASSERT_EQ(odd.size(), 1u);
    EXPECT_EQ(odd[0].Mask, "");
}

TEST(Dialogs, TheToolkitFolderDialogStartsThereAndAnswersTheChoice) {
    // The real folder dialog, answered (or cancelled) from the event loop as a user would.
    qmtest::TempDir dir;
    // The folder must exist before it is chosen, since a dialog in directory mode accepts only
    // existing folders.
    ASSERT_EQ(mkdir(dir.File("photos").c_str(), 0755), 0);
    // Settings copied out while the dialog is open. The defaults differ from the values expected
    // later, so a callback that never ran cannot pass the checks.
    struct TSeen {
        QString Title, Start;
        bool DirsOnly = false;
        QFileDialog::FileMode Mode = QFileDialog::AnyFile;
    };
    // Schedules the answer for the next dialog, where an empty Choice means cancel. Seen is held
    // by reference and must outlive the SelectDirectory call, while Choice is copied because the
    // caller's temporary is gone when the timer fires.
    auto answer = [](TSeen& Seen, const QString& Choice) {
        QTimer::singleShot(0, [&Seen, Choice] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog) {
                ADD_FAILURE() << "no folder dialog is open";
                if (QWidget* w = QApplication::activeModalWidget()) w->close();
                return;
            }
            Seen.Title = dialog->windowTitle();
            Seen.Start = dialog->directory().absolutePath();
            Seen.DirsOnly = dialog->testOption(QFileDialog::ShowDirsOnly);
            Seen.Mode = dialog->fileMode();
            if (Choice.isEmpty()) {
                dialog->reject();
                return;
            }
            dialog->selectFile(Choice);
            static_cast<QDialog*>(dialog)->accept();
        });
    };

    TSeen seen;
    answer(seen, QString::fromStdString(dir.File("photos")));
    std::string folder = dir.Path();
    ASSERT_TRUE(SelectDirectory("Choose a folder", folder));
    EXPECT_EQ(folder, dir.File("photos"));
    EXPECT_EQ(seen.Title, "Choose a folder");
    EXPECT_EQ(seen.Start.toStdString(), dir.Path());
    EXPECT_TRUE(seen.DirsOnly);
    EXPECT_EQ(seen.Mode, QFileDialog::Directory);

    TSeen cancelled;
    answer(cancelled, QString());
    // A different start from the first run, so the Start check shows that the dialog opens at the
    // value passed in.
    folder = dir.File("photos");
    EXPECT_FALSE(SelectDirectory("Choose a folder", folder));
    EXPECT_EQ(folder, dir.File("photos"));  // unchanged
    EXPECT_EQ(cancelled.Start.toStdString(), dir.File("photos"));
}

// The toolkit's name filters: one per entry, "*.*" as "*", a mask already shown in the
// description not shown twice, empty patterns left out.
TEST(CommonDialogs, NameFiltersForTheToolkit) {
    const QStringList filters =
        NameFilters("Pictures (*.png;*.jpg)|*.png;*.jpg|JPEG Bitmap (JPG)|*.jpg|All files|*.*|Odd|*.a; ;*.b");
    ASSERT_EQ(filters.size(), 4);
    // The description already lists the same patterns, so the mask is not added again. The
    // semicolons become spaces, which is how the toolkit separates patterns.
    EXPECT_EQ(filters[0].toStdString(), "Pictures (*.png *.jpg)");
    // "(JPG)" is only a word in the description and not the mask, so the mask is still appended.
    EXPECT_EQ(filters[1].toStdString(), "JPEG Bitmap (JPG) (*.jpg)");
    EXPECT_EQ(filters[2].toStdString(), "All files (*)");
    EXPECT_EQ(filters[3].toStdString(), "Odd (*.a *.b)");
}
