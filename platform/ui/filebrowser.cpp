/*
 * Embeds the toolkit's file dialog in a control and turns its signals into the control's events.
 * Setup prepares a choice; list clicks, typed names and SelectFile then all update FCurrent, the
 * file pointed at, while FQuietSelection and FListChoice keep these sources from disturbing each
 * other. Accept and Reject go through the dialog, whose checks end in TInner::done: it gathers
 * FSelected, asks OnCanAccept and calls Finished, which records the result and runs OnDone.
 */
#include "platform/ui/filebrowser.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLineEdit>
#include <QTimer>
#include <QTreeView>

#include "platform/ui/filefilterqt.h"
#include "platform/ui/qtinternal.h"

namespace plat {

// The toolkit's own file dialog (not the desktop's), shown as a plain widget.
class TFileBrowser::TInner : public QFileDialog {
public:
    TInner(TFileBrowser& Owner, QWidget* Parent) : QFileDialog(Parent), FOwner(Owner) {
        setWindowFlags(Qt::Widget);
        // Comes before the lookups below: the name field, detail view and file model are children
        // of the toolkit's own dialog, which a native one does not offer.
        setOption(QFileDialog::DontUseNativeDialog);
        setSizeGripEnabled(false);
        connect(this, &QFileDialog::currentChanged, this, [this](const QString& Path) {
            // Stays silent while SelectFile works, since that tells of the change itself, and for
            // a file already known from typing its name.
            if (FOwner.FQuietSelection || Path.toStdString() == FOwner.FCurrent) return;
            FOwner.FCurrent = Path.toStdString();
            // A click makes the file current before the name field follows it (the keys do it the
            // other way round): while this is told, the file pointed at is the clicked one.
            FOwner.FListChoice = true;
            struct TDone {
                bool& Flag;
                ~TDone() { Flag = false; }
            } done{FOwner.FListChoice};
            if (FOwner.OnSelectionChange) FOwner.OnSelectionChange(&FOwner);
        });
        connect(this, &QFileDialog::directoryEntered, this, [this](const QString&) {
            if (FOwner.OnFolderChange) FOwner.OnFolderChange(&FOwner);
        });
        connect(this, &QFileDialog::filterSelected, this, [this](const QString&) { FOwner.TypeChanged(); });
        if (QLineEdit* edit = NameEdit())
            connect(edit, &QLineEdit::textChanged, this, [this](const QString&) {
                if (FOwner.OnFileNameChange) FOwner.OnFileNameChange(&FOwner);
                // Comes after OnFileNameChange, so a handler hears of the new text before any
                // change of the current file it causes.
                FOwner.TypedNameChanged();
            });
        // The toolkit sizes the detail view's Size and Type columns for short sample texts: they
        // grow to what the listing shows (and their captions) whenever the listing changes.
        FFitTimer.setSingleShot(true);
        // Fires when control is back in the event loop. Starting it again while it waits only
        // restarts it, so a burst of row changes ends in one fit.
        FFitTimer.setInterval(0);
        connect(&FFitTimer, &QTimer::timeout, this, [this] { FitColumns(); });
        if (auto* files = findChild<QFileSystemModel*>()) {
            const auto fitSoon = [this] { FFitTimer.start(); };
            connect(files, &QFileSystemModel::directoryLoaded, this, fitSoon);
            connect(files, &QAbstractItemModel::rowsInserted, this, fitSoon);
            connect(files, &QAbstractItemModel::dataChanged, this, fitSoon);
            connect(files, &QAbstractItemModel::layoutChanged, this, fitSoon);
        }
    }

    // Found by the object name the toolkit gives it; null when there is none, which callers must
    // test.
    QTreeView* DetailView() const { return findChild<QTreeView*>(QStringLiteral("treeView")); }

    // Size (1), Type (2) and Date Modified (3) as wide as their widest shown text and their
    // caption; the names take the width left, so that every column is in view
    // (the names keep a readable least width, with a scroll bar below it).
    void FitColumns() {
        QTreeView* view = DetailView();
        if (!view || !view->model()) return;
        // The tree measures rows it has laid out, so a pending layout is done before the widths
        // are asked for.
        view->doItemsLayout();
        QHeaderView* header = view->header();
        const QAbstractItemView& rows = *view;  // the tree keeps its own measure protected
        int others = 0;
        for (int c : {1, 2, 3}) {
            if (c >= header->count() || header->isSectionHidden(c)) continue;
            const int need = std::max(header->sectionSizeHint(c), rows.sizeHintForColumn(c));
            if (header->sectionSize(c) != need) header->resizeSection(c, need);
            others += header->sectionSize(c);
        }
        constexpr int kLeastNameWidth = 120;
        // With a viewport of 500 and 300 for the others, the names get 200. With a viewport of 350
        // only 50 would be left, so they get 120 and the columns run 70 past the edge.
        const int names = std::max(view->viewport()->width() - others, kLeastNameWidth);
        if (header->count() > 0 && header->sectionSize(0) != names) header->resizeSection(0, names);
    }
    void FitColumnsSoon() { FFitTimer.start(); }

    // The dialog's accept and reject are protected; these two open them to the browser.
    void Ok() { accept(); }
    void Cancel() { reject(); }

    QLineEdit* NameEdit() const { return findChild<QLineEdit*>(QStringLiteral("fileNameEdit")); }

    // The toolkit calls this once it has checked the choice (existing file, overwrite question).
    void done(int Result) override {
        if (Result == QDialog::Accepted) {
            FOwner.FSelected.clear();
            // Filled before OnCanAccept is asked, so that its handler can look at the files
            // chosen.
            for (const QString& f : selectedFiles()) FOwner.FSelected.push_back(f.toStdString());
            if (FOwner.OnCanAccept && !FOwner.OnCanAccept(&FOwner)) {
                FOwner.FSelected.clear();
                // A refusal skips both the base class and Finished: the dialog stays open for
                // another choice and OnDone does not run.
                return;
            }
        } else {
            FOwner.FSelected.clear();
        }
        // Closes the dialog before OnDone is told. This hides the widget, which is why Setup shows
        // it again.
        QFileDialog::done(Result);
        FOwner.Finished(Result == QDialog::Accepted);
    }

private:
    TFileBrowser& FOwner;
    QTimer FFitTimer;
};

TFileBrowser::TFileBrowser(TComponent* AOwner) : TWinControl(AOwner) {
    SetTabStop(true);
    FInner = new TInner(*this, BridgeOf(*this));
    BridgeOf(*this)->setFocusProxy(FInner);
    FInner->setGeometry(0, 0, ClientWidth(), ClientHeight());
    FInner->show();
}

TFileBrowser::~TFileBrowser() { delete FInner; }

void TFileBrowser::WndProc(TMessage& Message) {
    TWinControl::WndProc(Message);
    if (Message.Msg == WM_SIZE && FInner) {
        FInner->setGeometry(0, 0, ClientWidth(), ClientHeight());
        // The name column gets what the others leave of the width, so a resize calls for a new
        // fit.
        FInner->FitColumnsSoon();
    }
}

bool TFileBrowser::DetailColumnsInView() const {
    const QTreeView* view = FInner->DetailView();
    if (!view) return false;
    const QHeaderView* header = view->header();
    // The right edge of the furthest shown column, counted from the start of the header, must fit
    // the viewport. Hidden columns do not count, and without a detail view the answer is false.
    int right = 0;
    for (int c = 0; c < header->count(); ++c)
        if (!header->isSectionHidden(c)) right = std::max(right, header->sectionPosition(c) + header->sectionSize(c));
    return right <= view->viewport()->width();
}

void TFileBrowser::FocusFileName() {
    if (QLineEdit* edit = FInner->NameEdit()) edit->setFocus(Qt::OtherFocusReason);
}

void TFileBrowser::Setup(const TFileBrowserSetup& Value) {
    // What the last choice left behind is dropped first. Accept relies on it: FAccepted changes
    // only here and in Finished.
    FAccepted = false;
    FSelected.clear();
    FCurrent.clear();
    const bool save = Value.Mode == TFileBrowserSetup::fbSave;
    FInner->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    if (save)
        FInner->setFileMode(QFileDialog::AnyFile);
    else if (Value.MultiSelect)
        FInner->setFileMode(QFileDialog::ExistingFiles);
    else
        FInner->setFileMode(Value.MustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    // The option is a negative one: the overwrite question is on only when saving with
    // OverwritePrompt.
    FInner->setOption(QFileDialog::DontConfirmOverwrite, !(save && Value.OverwritePrompt));
    const QStringList filters = NameFilters(Value.Filter);
    FInner->setNameFilters(filters.isEmpty() ? QStringList{QStringLiteral("*")} : filters);
    if (!filters.isEmpty()) {
        // FilterIndex counts from 1. With three filters, 3 picks filters[2], while 0 or 4 falls
        // back to the first.
        const int index = Value.FilterIndex >= 1 && Value.FilterIndex <= filters.size() ? Value.FilterIndex - 1 : 0;
        FInner->selectNameFilter(filters[index]);
    }
    FInner->setDefaultSuffix(QString::fromStdString(Value.DefaultExt));
    FInner->setDirectory(Value.Folder.empty() ? QDir::currentPath() : QString::fromStdString(Value.Folder));
    // The folder is set first, so that the name is chosen in the new folder and not the old one.
    if (!Value.FileName.empty()) FInner->selectFile(QString::fromStdString(Value.FileName));
    FInner->show();
}

std::string TFileBrowser::FileNameText() const {
    const QLineEdit* edit = FInner->NameEdit();
    return edit ? edit->text().toStdString() : std::string();
}

void TFileBrowser::SetFileNameText(const std::string& Value) {
    if (QLineEdit* edit = FInner->NameEdit()) edit->setText(QString::fromStdString(Value));
}

std::string TFileBrowser::CurrentPath() const {
    // During a click the name field still holds the previous name, so the clicked file is answered
    // instead.
    if (FListChoice) return FCurrent;
    std::string typed = FileNameText();
    if (typed.empty()) return FCurrent;
    const QFileInfo info(QString::fromStdString(typed));
    if (info.isAbsolute()) return typed;
    // A relative name is taken from the folder shown: a.txt in /data gives /data/a.txt.
    return QDir(FInner->directory()).filePath(QString::fromStdString(typed)).toStdString();
}

std::string TFileBrowser::Folder() const { return FInner->directory().absolutePath().toStdString(); }

void TFileBrowser::SetFolder(const std::string& Value) { FInner->setDirectory(QString::fromStdString(Value)); }

int TFileBrowser::FilterIndex() const {
    const int i = static_cast<int>(FInner->nameFilters().indexOf(FInner->selectedNameFilter()));
    // An unknown filter counts as the first one.
    return i < 0 ? 1 : i + 1;
}

void TFileBrowser::SelectFilterIndex(int Index) {
    const QStringList filters = FInner->nameFilters();
    if (Index < 1 || Index > filters.size()) return;
    FInner->selectNameFilter(filters[Index - 1]);
    // The dialog's filterSelected signal is for choices made by the user, so one made by the
    // program is told here.
    TypeChanged();
}

void TFileBrowser::SetDefaultExt(const std::string& Value) { FInner->setDefaultSuffix(QString::fromStdString(Value)); }

void TFileBrowser::SelectFile(const std::string& Path) {
    const QFileInfo info(QString::fromStdString(Path));
    // Changing the folder, the selection and the name field would each report on its own. They are
    // kept quiet, and one OnSelectionChange follows at the end, even when Path was current
    // already.
    FQuietSelection = true;
    if (QDir(info.absolutePath()) != FInner->directory()) FInner->setDirectory(info.absolutePath());
    // Clears the list's selection first; the name reaches the field only when the listing already
    // holds the file, so it is written here too.
    FInner->selectFile(info.absoluteFilePath());
    if (FileNameText() != info.fileName().toStdString()) SetFileNameText(info.fileName().toStdString());
    FQuietSelection = false;
    FCurrent = info.absoluteFilePath().toStdString();
    if (OnSelectionChange) OnSelectionChange(this);
}

// A typed name that names an existing file points at it, as a click in the list does.
void TFileBrowser::TypedNameChanged() {
    if (FQuietSelection) return;
    const std::string path = CurrentPath();
    // After a click the name field follows with the same file; the comparison keeps it from being
    // told twice.
    if (path.empty() || path == FCurrent) return;
    const QFileInfo info(QString::fromStdString(path));
    // A half-typed name or a folder leaves the last file current.
    if (!info.isFile()) return;
    FCurrent = path;
    if (OnSelectionChange) OnSelectionChange(this);
}

void TFileBrowser::TypeChanged() {
    if (OnTypeChange) OnTypeChange(this);
}

TRect TFileBrowser::FileItemRect(const std::string& Path) {
    const QString path = QFileInfo(QString::fromStdString(Path)).absoluteFilePath();
    TWidgetBridge* host = BridgeOf(*this);
    for (QAbstractItemView* view : FInner->findChildren<QAbstractItemView*>()) {
        if (!view->isVisible()) continue;
        // The folder views show the file system's model, directly or through a sorting proxy.
        QAbstractItemModel* model = view->model();
        auto* proxy = qobject_cast<QAbstractProxyModel*>(model);
        auto* files = qobject_cast<QFileSystemModel*>(proxy ? proxy->sourceModel() : model);
        if (!files) continue;
        QModelIndex index = files->index(path);
        // The file's index belongs to the file system model and has to be translated for a view
        // behind a proxy. It comes out invalid when the proxy does not show the file.
        if (proxy) index = proxy->mapFromSource(index);
        if (!index.isValid()) continue;
        // The row may lie outside the visible part, so asking for its rectangle can scroll the
        // view.
        view->scrollTo(index);
        const QRect r = view->visualRect(index).intersected(view->viewport()->rect());
        if (r.isEmpty()) continue;
        // Goes from the viewport to the bridge widget, then takes off the bridge's Origin.
        const QPoint topLeft = view->viewport()->mapTo(host, r.topLeft()) - host->Origin();
        return TRect{topLeft.x(), topLeft.y(), topLeft.x() + r.width(), topLeft.y() + r.height()};
    }
    // An empty rectangle means that no visible view shows the file.
    return TRect{};
}

bool TFileBrowser::Accept() {
    // The dialog's checks and done run inside this call. When a check or OnCanAccept stops the
    // choice, Finished is not reached and FAccepted keeps its value, false since Setup.
    FInner->Ok();
    return FAccepted;
}

void TFileBrowser::Reject() { FInner->Cancel(); }

void TFileBrowser::Finished(bool Accepted) {
    FAccepted = Accepted;
    if (OnDone) OnDone(this, Accepted);
}

}  // namespace plat
