/*
 * Keeps a QTabBar and a list of sheets in step: tab i belongs to FPages[i], and FActive is the
 * index shown, -1 without pages. Sheets enter through Insert and leave through Remove, both
 * reached from SetPageControl, and the destructors on either side break the link. Changes the code
 * makes to the bar's current tab run under FSyncing, so the currentChanged handler answers only
 * the user's choice. A key filter on the application leads to the same switch through
 * SelectNextPage.
 */
#include "platform/ui/pagecontrol.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTabBar>
#include <QToolButton>
#include <algorithm>

#include "platform/ui/qtinternal.h"
#include "platform/ui/stdctrlsqt.h"

namespace plat {

QTabBar* TabBarOf(TPageControl& Control) { return Control.FTabs; }

TTabSheet::TTabSheet(TComponent* AOwner) : TWinControl(AOwner) {}

TTabSheet::~TTabSheet() {
    if (FPageControl) FPageControl->Remove(this);
}

void TTabSheet::SetPageControl(TPageControl* Value) {
    if (FPageControl == Value) return;
    if (FPageControl) {
        FPageControl->Remove(this);
        // Still a child of the control it left: hidden, so that it cannot show over the page
        // that is active there.
        SetVisible(false);
    }
    if (Value) Value->Insert(this);
}

int32_t TTabSheet::PageIndex() const {
    if (!FPageControl) return -1;
    const auto& pages = FPageControl->FPages;
    // The search relies on a sheet with FPageControl set being in that control's FPages; Insert
    // and Remove change both together.
    return static_cast<int32_t>(std::find(pages.begin(), pages.end(), this) - pages.begin());
}

void TTabSheet::SetCaption(const std::string& Value) {
    TWinControl::SetCaption(Value);
    if (FPageControl) FPageControl->FTabs->setTabText(PageIndex(), QString::fromStdString(Value));
}

// Sees every key press of the program first: the page-switching keys aimed at a window of the
// control (see SetWindowKeys) switch its page and go no further.
struct TPageControl::TKeyFilter : QObject {
    TPageControl& Control;
    explicit TKeyFilter(TPageControl& C) : Control(C) {}
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Event->type() != QEvent::KeyPress && Event->type() != QEvent::ShortcutOverride) return false;
        auto* e = static_cast<QKeyEvent*>(Event);
        // Other modifier bits are masked off, so that Ctrl+Page Down on the numeric keypad
        // compares equal to plain Ctrl.
        const Qt::KeyboardModifiers mods =
            e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        const bool ctrl = mods == Qt::ControlModifier, ctrlShift = mods == (Qt::ControlModifier | Qt::ShiftModifier);
        const int key = e->key();
        int step = 0;
        if ((key == Qt::Key_Tab && ctrl) || (key == Qt::Key_PageDown && ctrl))
            step = 1;
        else if (((key == Qt::Key_Backtab || key == Qt::Key_Tab) && ctrlShift) || (key == Qt::Key_PageUp && ctrl))
            step = -1;
        if (step == 0) return false;
        // A filter on the application also sees events sent to objects that are not widgets, such
        // as the native window; those pass on, and the key is handled when it reaches a widget.
        auto* target = qobject_cast<QWidget*>(Watched);
        QWidget* self = BridgeOf(Control);
        if (!target || !self || !self->isVisible() || !Control.Enabled() || Control.PageCount() < 2) return false;
        const bool inside = target == self || self->isAncestorOf(target);
        if (!inside && !(Control.FWindowKeys && target->window() == self->window())) return false;
        if (Event->type() == QEvent::ShortcutOverride) {
            e->accept();  // the key is ours: no shortcut of the window takes it
            return true;
        }
        Control.SelectNextPage(step > 0);
        return true;
    }
};

TPageControl::TPageControl(TComponent* AOwner) : TWinControl(AOwner) {
    FKeyFilter = std::make_unique<TKeyFilter>(*this);
    if (QCoreApplication::instance()) QCoreApplication::instance()->installEventFilter(FKeyFilter.get());
    SetTabStop(true);
    FTabs = new QTabBar(BridgeOf(*this));
    FTabs->setExpanding(false);
    // The tabs are the control's one Tab stop (the arrow keys move between them; the arrows that
    // scroll a long row of tabs are for the mouse).
    BridgeOf(*this)->setFocusProxy(FTabs);
    for (QToolButton* scroll : FTabs->findChildren<QToolButton*>()) scroll->setFocusPolicy(Qt::NoFocus);
    // FTabs is the connection's context object, so deleting the bar also ends the calls into this
    // control.
    QObject::connect(FTabs, &QTabBar::currentChanged, FTabs, [this](int Index) {
        if (FSyncing) return;
        FActive = Index;
        ShowActive();
        if (OnChange) OnChange(this);
    });
    FTabs->show();
    Layout();
}

TPageControl::~TPageControl() {
    // Destroying the filter takes it off the application, so no key press can reach a control that
    // is partly destroyed.
    FKeyFilter.reset();
    // Sheets that outlive the control must lose their pointer, or their destructors would call
    // Remove on it.
    for (TTabSheet* sheet : FPages) sheet->FPageControl = nullptr;
    FPages.clear();
    delete FTabs;
    FTabs = nullptr;
}

TTabSheet* TPageControl::Pages(int32_t Index) const {
    return Index >= 0 && Index < PageCount() ? FPages[static_cast<size_t>(Index)] : nullptr;
}

TTabSheet* TPageControl::ActivePage() const { return Pages(FActive); }

void TPageControl::SetActivePage(TTabSheet* Page) {
    if (Page && Page->FPageControl == this) SetActivePageIndex(Page->PageIndex());
}

void TPageControl::SetActivePageIndex(int32_t Index) {
    if (Index < 0 || Index >= PageCount()) return;
    FActive = Index;
    // The guard keeps OnChange from running for a page set by code; SelectNextPage calls it
    // itself.
    FSyncing = true;
    FTabs->setCurrentIndex(Index);
    FSyncing = false;
    ShowActive();
}

void TPageControl::SelectNextPage(bool GoForward) {
    const int32_t count = PageCount();
    if (count < 2) return;
    const int32_t from = FActive < 0 ? 0 : FActive;
    // The second modulo brings a negative step back into range: with 3 pages, going back from 0
    // gives (-1 + 3) % 3 = 2, and going on from 2 gives 0.
    const int32_t next = ((GoForward ? from + 1 : from - 1) % count + count) % count;
    // A focus on the page that goes away rests on the tabs; a focus outside the control stays.
    QWidget* focus = QApplication::focusWidget();
    // Read before the switch, because hiding the old page can move the focus.
    const bool focusInside = focus && BridgeOf(*this)->isAncestorOf(focus);
    SetActivePageIndex(next);
    if (focusInside && FTabs->isVisible()) FTabs->setFocus(Qt::TabFocusReason);
    if (OnChange) OnChange(this);
}

void TPageControl::Insert(TTabSheet* Sheet) {
    Sheet->FPageControl = this;
    FPages.push_back(Sheet);
    Sheet->SetParent(this);
    // Adding the first tab makes it current and emits currentChanged, which must not count as the
    // user's choice.
    FSyncing = true;
    FTabs->addTab(QString::fromStdString(Sheet->Caption()));
    FSyncing = false;
    if (FActive < 0) FActive = 0;  // the first page becomes active
    FSyncing = true;
    FTabs->setCurrentIndex(FActive);
    FSyncing = false;
    Layout();
    ShowActive();
}

void TPageControl::Remove(TTabSheet* Sheet) {
    const auto it = std::find(FPages.begin(), FPages.end(), Sheet);
    if (it == FPages.end()) return;
    const int32_t index = static_cast<int32_t>(it - FPages.begin());
    // Erased before ShowActive runs, so a sheet that is being destroyed gets no visibility call
    // from here.
    FPages.erase(it);
    Sheet->FPageControl = nullptr;
    FSyncing = true;
    if (FTabs) FTabs->removeTab(index);
    FSyncing = false;
    // Keeps the same page active where it can. With A, B, C and C active (2), removing A leaves
    // two pages and FActive 1, still C. Removing an active B (1) keeps 1, which is now C. Removing
    // the last remaining page gives -1.
    if (FActive >= PageCount())
        FActive = PageCount() - 1;
    else if (index < FActive)
        --FActive;
    if (FTabs && FActive >= 0) {
        FSyncing = true;
        FTabs->setCurrentIndex(FActive);
        FSyncing = false;
    }
    if (!Destroying()) ShowActive();
}

void TPageControl::Layout() {
    if (!FTabs) return;
    const int tabHeight = FTabs->sizeHint().height();
    FTabs->setGeometry(0, 0, ClientWidth(), tabHeight);
    // The pages share the area below the tabs; a control lower than its tab row gives them height
    // 0 instead of a negative one.
    for (TTabSheet* sheet : FPages)
        sheet->SetBounds(0, tabHeight, ClientWidth(), std::max(0, ClientHeight() - tabHeight));
}

void TPageControl::ShowActive() {
    for (int32_t i = 0; i < PageCount(); ++i) FPages[static_cast<size_t>(i)]->SetVisible(i == FActive);
}

void TPageControl::WndProc(TMessage& Message) {
    TWinControl::WndProc(Message);
    if (Message.Msg == WM_SIZE) Layout();
}

}  // namespace plat
