/*
 * Shows message boxes and file, folder, colour and font dialogs with the toolkit's own widgets,
 * behind two points where other code can step in. The free MessageBox asks the installed handler
 * first and otherwise goes to Dialogs(), which answers the object given to SetDialogs or, without
 * one, the built-in TToolkitDialogs. Both choices are process-wide state held in function-local
 * statics and looked up anew on each call. The built-in dialogs give up at once when there is no
 * application object, and those that fill in a caller's argument write to it only after the user
 * has accepted.
 */
#include "platform/ui/dialogs.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTextBoundaryFinder>

#include "platform/rtl/files.h"
#include "platform/ui/commondialogs.h"
#include "platform/ui/filefilterqt.h"

namespace plat {

namespace {
// Built on first use, so it can be set during static initialisation too. It starts empty, which
// MessageBox reads as no handler.
TMessageBoxHandler& Handler() {
    static TMessageBoxHandler h;
    return h;
}

// Text whose long runs without a space (a long file name) may wrap anywhere: a label breaks its
// lines only where the text allows, and would cut such a run at its edge. A zero-width space goes
// between the characters (the visible ones, marks kept with their base) of every run longer
// than a line's few words.
QString WrappableAnywhere(const QString& Text) {
    // Counted in UTF-16 units: a run of 30 is copied unchanged, one of 31 is split.
    constexpr qsizetype kLongRun = 30;
    QString out;
    out.reserve(Text.size());
    qsizetype start = 0;
    while (start < Text.size()) {
        // A text that starts with a space gives an empty run here. That adds nothing, and the
        // space loop below still moves on, so each pass makes progress.
        qsizetype end = start;
        while (end < Text.size() && !Text[end].isSpace()) ++end;
        const QString run = Text.mid(start, end - start);
        if (run.size() <= kLongRun) {
            out += run;
        } else {
            // toNextBoundary answers -1 past the end, which stops the loop. The test of from keeps
            // a separator from going before the first character, so 31 plain letters get 30
            // separators, none at either end.
            QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, run);
            qsizetype from = 0;
            for (qsizetype to = graphemes.toNextBoundary(); to > 0; to = graphemes.toNextBoundary()) {
                if (from > 0) out += QChar(0x200B);
                out += run.mid(from, to - from);
                from = to;
            }
        }
        while (end < Text.size() && Text[end].isSpace()) out += Text[end++];
        start = end;
    }
    return out;
}

// The dialogs of the toolkit (its own widgets rather than the desktop's, which behave alike
// everywhere).
class TToolkitDialogs : public TDialogs {
public:
    int32_t MessageBox(const std::string& Text, const std::string& Caption, uint32_t Flags) override {
        if (!QApplication::instance()) return IDCANCEL;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        // The icon is a number in bits 4 to 7, not a set of flags: MB_ICONWARNING (0x30) has the
        // bits of both error and question, so the whole field is compared. Flags of 0x34 give the
        // warning icon here and Yes/No below.
        switch (Flags & 0xF0) {
            case MB_ICONERROR: icon = QMessageBox::Critical; break;
            case MB_ICONQUESTION: icon = QMessageBox::Question; break;
            case MB_ICONWARNING: icon = QMessageBox::Warning; break;
            case MB_ICONINFORMATION: icon = QMessageBox::Information; break;
            default: break;
        }
        QMessageBox::StandardButtons buttons = QMessageBox::Ok;
        switch (Flags & 0x0F) {
            case MB_OKCANCEL: buttons = QMessageBox::Ok | QMessageBox::Cancel; break;
            case MB_YESNOCANCEL: buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel; break;
            case MB_YESNO: buttons = QMessageBox::Yes | QMessageBox::No; break;
            case MB_SAVEDISCARDCANCEL: buttons = QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel; break;
            default: break;
        }
        QMessageBox box(icon, QString::fromStdString(Caption), WrappableAnywhere(QString::fromStdString(Text)), buttons,
                        QApplication::activeWindow());
        // Only this set is sure to contain all three buttons; button() answers null for one the
        // box does not have.
        if ((Flags & 0x0F) == MB_SAVEDISCARDCANCEL) {
            // The same words on every desktop, S and D pressing their buttons.
            box.button(QMessageBox::Save)->setText(QStringLiteral("&Save"));
            box.button(QMessageBox::Discard)->setText(QStringLiteral("&Discard"));
            box.button(QMessageBox::Cancel)->setText(QStringLiteral("Cancel"));
            box.setDefaultButton(QMessageBox::Save);
            box.setEscapeButton(QMessageBox::Cancel);
        }
        switch (box.exec()) {
            case QMessageBox::Ok: return IDOK;
            case QMessageBox::Yes:
            case QMessageBox::Save: return IDYES;
            case QMessageBox::No:
            case QMessageBox::Discard: return IDNO;
            default: return IDCANCEL;
        }
    }

    bool OpenFile(TFileDialogParams& P) override { return RunFileDialog(P, false); }
    bool SaveFile(TFileDialogParams& P) override { return RunFileDialog(P, true); }

    bool SelectFolder(const std::string& Title, std::string& Folder) override {
        if (!QApplication::instance()) return false;
        // An empty answer means the user cancelled, and Folder then keeps its value.
        const QString chosen = QFileDialog::getExistingDirectory(
            QApplication::activeWindow(), QString::fromStdString(Title), QString::fromStdString(Folder),
            QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
        if (chosen.isEmpty()) return false;
        Folder = chosen.toStdString();
        return true;
    }

    bool ChooseColor(TColor& Color) override {
        if (!QApplication::instance()) return false;
        const uint32_t rgb = ColorToRGB(Color);  // 0x00BBGGRR
        // Red sits in the lowest byte, while QColor takes red first: 0x000080FF becomes red 255,
        // green 128, blue 0.
        const QColor chosen =
            QColorDialog::getColor(QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF),
                                   QApplication::activeWindow(), QString(), QColorDialog::DontUseNativeDialog);
        if (!chosen.isValid()) return false;
        Color = RGB(chosen.red(), chosen.green(), chosen.blue());
        return true;
    }

    bool ChooseFont(TFont& Font) override {
        if (!QApplication::instance()) return false;
        QFont f(QString::fromStdString(Font.Name));
        // Qt accepts only pixel sizes above zero, so the sign is dropped and a height of 0 is
        // shown as 1.
        f.setPixelSize(std::max(1, std::abs(Font.Height)));
        f.setBold(Font.Style.Contains(fsBold));
        f.setItalic(Font.Style.Contains(fsItalic));
        f.setUnderline(Font.Style.Contains(fsUnderline));
        f.setStrikeOut(Font.Style.Contains(fsStrikeOut));
        bool ok = false;
        const QFont chosen =
            QFontDialog::getFont(&ok, f, QApplication::activeWindow(), QString(), QFontDialog::DontUseNativeDialog);
        if (!ok) return false;
        Font.Name = chosen.family().toStdString();
        // The dialog speaks in points; the height keeps its kind (character or cell height).
        const int32_t pixels = chosen.pixelSize() > 0
                                   ? chosen.pixelSize()
                                   : static_cast<int32_t>(std::lround(chosen.pointSizeF() * Font.PixelsPerInch / 72.0));
        // pixelSize() is -1 for a font set in points, hence the conversion above: 12 points at 96
        // pixels per inch are 16 pixels. A former height of -13 then becomes -16, and one of 20
        // becomes 16. A height of 0 counts as negative.
        Font.Height = Font.Height > 0 ? std::max(1, pixels) : -std::max(1, pixels);
        // Collected from empty, so that a style the user switched off is gone from the font.
        TFontStyles s;
        if (chosen.bold()) s.Include(fsBold);
        if (chosen.italic()) s.Include(fsItalic);
        if (chosen.underline()) s.Include(fsUnderline);
        if (chosen.strikeOut()) s.Include(fsStrikeOut);
        Font.Style = s;
        return true;
    }

private:
    // Serves both opening and saving. On success Files holds all chosen paths and FileName the
    // first of them.
    static bool RunFileDialog(TFileDialogParams& P, bool Save) {
        if (!QApplication::instance()) return false;
        QFileDialog dialog(QApplication::activeWindow(), QString::fromStdString(P.Title));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog.setFileMode(Save ? QFileDialog::AnyFile
                                : (P.AllowMultiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile));
        if (Save && !P.OverwritePrompt) dialog.setOption(QFileDialog::DontConfirmOverwrite);
        if (!P.DefaultExt.empty()) dialog.setDefaultSuffix(QString::fromStdString(P.DefaultExt));
        const QStringList filters = NameFilters(P.Filter);
        if (!filters.isEmpty()) {
            dialog.setNameFilters(filters);
            // FilterIndex counts from 1. With three filters, 3 selects the last, while 0 or 4
            // falls back to the first.
            const int index = P.FilterIndex >= 1 && P.FilterIndex <= filters.size() ? P.FilterIndex - 1 : 0;
            dialog.selectNameFilter(filters[index]);
        }
        // InitialDir wins over the folder part of FileName; when both are empty the dialog keeps
        // its own starting directory.
        std::string dir = P.InitialDir.empty() ? ExtractFileDir(P.FileName) : P.InitialDir;
        if (!dir.empty()) dialog.setDirectory(QString::fromStdString(dir));
        // Only the bare name is passed, since a full path would move the dialog away from the
        // directory just set.
        if (!P.FileName.empty()) dialog.selectFile(QString::fromStdString(ExtractFileName(P.FileName)));
        if (P.Placed) {
            // The size must be settled before the dialog is shown, because the clamping below
            // depends on it.
            dialog.adjustSize();
            QRect r(QPoint(P.TopLeft.X, P.TopLeft.Y), dialog.size());
            if (const QScreen* screen = QGuiApplication::screenAt(r.topLeft())) {
                const QRect area = screen->availableGeometry();
                // QRect's right() is the last pixel inside, hence the + 1: on an area from 0 to
                // 1919, a dialog 600 wide asked for at 1500 moves to 1320. The outer max puts the
                // left edge first when the dialog is wider than the area. A corner on no screen is
                // used as given.
                r.moveLeft(std::max(area.left(), std::min(r.left(), area.right() + 1 - r.width())));
                r.moveTop(std::max(area.top(), std::min(r.top(), area.bottom() + 1 - r.height())));
            }
            dialog.move(r.topLeft());
        }
        if (dialog.exec() != QDialog::Accepted) return false;
        const QStringList chosen = dialog.selectedFiles();
        if (chosen.isEmpty()) return false;
        P.Files.clear();
        for (const QString& f : chosen) P.Files.push_back(f.toStdString());
        P.FileName = P.Files.front();
        // Gives -1 when there were no filters, and FilterIndex then stays as it was.
        const int picked = static_cast<int>(filters.indexOf(dialog.selectedNameFilter()));
        if (picked >= 0) P.FilterIndex = picked + 1;
        return true;
    }
};

// Null stands for the built-in dialogs. The pointer is not owned.
TDialogs*& Current() {
    static TDialogs* current = nullptr;
    return current;
}
}  // namespace

TDialogs& Dialogs() {
    static TToolkitDialogs toolkit;
    return Current() ? *Current() : toolkit;
}

// The caller keeps Replacement alive for as long as it is installed. Passing the returned pointer
// back restores the former state, also when it is null.
TDialogs* SetDialogs(TDialogs* Replacement) {
    TDialogs* previous = Current();
    Current() = Replacement;
    return previous;
}

void SetMessageBoxHandler(TMessageBoxHandler H) { Handler() = std::move(H); }

int32_t MessageBox(const std::string& Text, const std::string& Caption, uint32_t Flags) {
    // The handler comes before any object set by SetDialogs, and needs no application object to be
    // called.
    if (Handler()) return Handler()(Text, Caption, Flags);
    return Dialogs().MessageBox(Text, Caption, Flags);
}

}  // namespace plat
