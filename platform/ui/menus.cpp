/*
 * Wraps toolkit actions and menus in components whose items form a tree under a hidden root. A
 * choice in a menu, or the opening of a sub-menu, arrives at TMenuItem::Click, which runs the
 * linked action or the item's own handler; in the other direction, a change to a TAction is copied
 * into its linked items. The root carries the image list for its whole tree and, for a main menu,
 * a callback that rebuilds the bar. Popup menus instead collect their top-level items afresh at
 * each Popup.
 */
#include "platform/ui/menus.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <algorithm>

#include "platform/ui/forms.h"
#include "platform/ui/imagelist.h"
#include "platform/ui/imagelistqt.h"
#include "platform/ui/menusqt.h"

namespace plat {

QAction* QActionOf(TMenuItem& Item) { return Item.FQAction.get(); }
QMenu* QMenuOf(TPopupMenu& Menu) { return Menu.FMenu.get(); }
QMenuBar* QMenuBarOf(TMainMenu& Menu) { return Menu.FBar; }

// --- TAction

TAction::~TAction() {
    // Loops over a copy because SetAction(nullptr) erases the item from FClients.
    for (TMenuItem* item : std::vector<TMenuItem*>(FClients)) item->SetAction(nullptr);
}

void TAction::SetCaption(const std::string& Value) {
    FCaption = Value;
    Changed();
}

void TAction::SetHint(const std::string& Value) {
    FHint = Value;
    Changed();
}

void TAction::SetEnabled(bool Value) {
    FEnabled = Value;
    Changed();
}

void TAction::SetImageIndex(int32_t Value) {
    FImageIndex = Value;
    Changed();
}

void TAction::SetChecked(bool Value) {
    FChecked = Value;
    Changed();
}

void TAction::SetImages(TImageList* Value) {
    FImages = Value;
    Changed();
}

void TAction::RegisterChanges(TComponent* Client, std::function<void()> Change) {
    // Dropping the old entry first keeps one callback per client, so registering again replaces
    // it.
    UnregisterChanges(Client);
    FLinks.emplace_back(Client, std::move(Change));
}

void TAction::UnregisterChanges(TComponent* Client) {
    std::erase_if(FLinks, [Client](const auto& L) { return L.first == Client; });
}

void TAction::Changed() {
    // Runs on each setter call, even when the value is the same. The items are refreshed before
    // the other controls' callbacks run.
    for (TMenuItem* item : FClients) item->FromAction();
    // A copy: a callback may unregister.
    const auto links = FLinks;
    for (const auto& l : links) l.second();
}

bool TAction::Execute() {
    // An action without a handler answers false, just like a disabled one.
    if (!FEnabled || !OnExecute) return false;
    OnExecute(this);
    return true;
}

// --- TMenuItem

TMenuItem::TMenuItem(TComponent* AOwner) : TComponent(AOwner), FQAction(std::make_unique<QAction>()) {
    // The toolkit raises triggered for a user's choice, whether made by mouse or keyboard, so both
    // end in Click.
    QObject::connect(FQAction.get(), &QAction::triggered, FQAction.get(), [this] { Click(); });
}

TMenuItem::~TMenuItem() {
    // The item leaves its action and its parent first, so neither keeps a pointer to it.
    SetAction(nullptr);
    if (FParent) FParent->Remove(this);
    for (TMenuItem* item : std::vector<TMenuItem*>(FItems)) {
        // Removing before deleting clears the sub-item's FParent, so its destructor does not call
        // back into this one. The loop runs over a copy because Remove shortens FItems.
        Remove(item);
        if (!item->Owner()) delete item;  // items without an owner belong to their menu
    }
    // FSubMenu is declared after FQAction and so is destroyed before it; the action has to let go
    // of the menu first.
    if (FSubMenu) FQAction->setMenu(static_cast<QMenu*>(nullptr));
}

std::string TMenuItem::Caption() const { return FCaption; }

void TMenuItem::SetCaption(const std::string& Value) {
    FCaption = Value;
    // A separator keeps no text: the desktop's style would show it as a section title.
    FQAction->setText(Value == "-" ? QString() : QString::fromStdString(Value));
    FQAction->setSeparator(Value == "-");
}

std::string TMenuItem::Hint() const { return FHint; }

void TMenuItem::SetHint(const std::string& Value) {
    FHint = Value;
    FQAction->setStatusTip(QString::fromStdString(Value));
    FQAction->setToolTip(QString::fromStdString(Value));
}

bool TMenuItem::Enabled() const { return FEnabled; }

void TMenuItem::SetEnabled(bool Value) {
    FEnabled = Value;
    FQAction->setEnabled(Value);
}

bool TMenuItem::Checked() const { return FQAction->isChecked(); }

void TMenuItem::SetChecked(bool Value) {
    // The toolkit shows a check mark only on a checkable action. Once checkable, an item stays so;
    // clearing one that was never checked does not make it checkable.
    FQAction->setCheckable(Value || FQAction->isCheckable());
    FQAction->setChecked(Value);
}

bool TMenuItem::Visible() const { return FQAction->isVisible(); }

void TMenuItem::SetVisible(bool Value) { FQAction->setVisible(Value); }

void TMenuItem::SetAction(TAction* Value) {
    // Returning early keeps the item from being listed twice in FClients. Unlinking later leaves
    // the caption, hint, enabled state and image index last copied from the action.
    if (FAction == Value) return;
    if (FAction)
        FAction->FClients.erase(std::remove(FAction->FClients.begin(), FAction->FClients.end(), this),
                                FAction->FClients.end());
    FAction = Value;
    if (FAction) {
        FAction->FClients.push_back(this);
        FromAction();
    }
}

// Overwrites the item's own values. The checked state and the action's image list are not taken
// over: the index counts in the menu's list.
void TMenuItem::FromAction() {
    if (!FAction) return;
    SetCaption(FAction->Caption());
    SetHint(FAction->Hint());
    SetEnabled(FAction->Enabled());
    SetImageIndex(FAction->ImageIndex());
}

void TMenuItem::SetImageIndex(int32_t Value) {
    FImageIndex = Value;
    ShowImages();
}

// The list is found at the top of the tree, so an item's icon depends on the menu it hangs in; Add
// calls this again for that reason.
void TMenuItem::ShowImages() {
    const TMenuItem* root = this;
    while (root->FParent) root = root->FParent;
    FQAction->setIcon(ImageListIcon(root->FImages, FImageIndex));
    for (TMenuItem* item : FItems) item->ShowImages();
}

QMenu* TMenuItem::SubMenu() {
    // Created on first use, so an item that never had sub-items stays a plain command and does not
    // open an empty menu.
    if (!FSubMenu) {
        FSubMenu = std::make_unique<QMenu>();
        // Opening the sub-menu is this item's click: the program updates the sub-items there.
        QObject::connect(FSubMenu.get(), &QMenu::aboutToShow, FSubMenu.get(), [this] { Click(); });
        FQAction->setMenu(FSubMenu.get());
    }
    return FSubMenu.get();
}

void TMenuItem::Add(TMenuItem* Item) {
    if (!Item || Item == this) return;
    // An item sits in one parent at a time; adding it again to the same parent moves it to the
    // end.
    if (Item->FParent) Item->FParent->Remove(Item);
    Item->FParent = this;
    FItems.push_back(Item);
    SubMenu()->addAction(Item->FQAction.get());
    Item->ShowImages();
    if (FItemsChanged) FItemsChanged();
}

void TMenuItem::Remove(TMenuItem* Item) {
    const auto it = std::find(FItems.begin(), FItems.end(), Item);
    if (it == FItems.end()) return;
    FItems.erase(it);
    // The item is not freed here: after removal it is the caller's, and its parent's destructor no
    // longer reaches it.
    Item->FParent = nullptr;
    if (FSubMenu) FSubMenu->removeAction(Item->FQAction.get());
    if (FItemsChanged) FItemsChanged();
}

TMenuItem* TMenuItem::Items(int32_t Index) const {
    return Index >= 0 && Index < Count() ? FItems[static_cast<size_t>(Index)] : nullptr;
}

void TMenuItem::Click() {
    if (!FEnabled) return;
    // A linked action takes precedence: OnClick is not raised even if the action declines to run.
    if (FAction)
        FAction->Execute();
    else if (OnClick)
        OnClick(this);
}

// --- TPopupMenu

// A press outside the shown menu closes it and then goes on to the window beneath, as a press
// there, on every desktop (the toolkit hands it on only where it holds the mouse for its menus):
// unless it falls inside the no-replay area, where it only closes the menu.
struct TPopupMenu::TCloseFilter : QObject {
    TPopupMenu& Menu;
    explicit TCloseFilter(TPopupMenu& M) : Menu(M) {}
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        // A second quick press arrives as a double click, so both types are handled.
        if (Event->type() != QEvent::MouseButtonPress && Event->type() != QEvent::MouseButtonDblClick) return false;
        QMenu* menu = Menu.FMenu.get();
        if (Watched != menu) return false;
        const auto* e = static_cast<QMouseEvent*>(Event);
        if (menu->rect().contains(e->position().toPoint())) return false;
        // The details are copied out before the menu closes, as they are needed to build the new
        // press afterwards.
        const QPoint global = e->globalPosition().toPoint();
        const Qt::MouseButton button = e->button();
        const Qt::MouseButtons buttons = e->buttons();
        const Qt::KeyboardModifiers mods = e->modifiers();
        // Keeps the toolkit from passing the press on by itself, which would deliver it twice.
        menu->setAttribute(Qt::WA_NoMouseReplay, true);
        menu->close();
        const TRect& a = Menu.FNoReplayArea;
        // Right and Bottom lie outside the area: with Left 10 and Right 50, x = 49 only closes the
        // menu and x = 50 is passed on. The zero area set by Popup contains no point.
        if (global.x() >= a.Left && global.x() < a.Right && global.y() >= a.Top && global.y() < a.Bottom) return true;
        // Looked up after closing, so the menu itself is no longer in the way; null when no widget
        // of this application is there.
        if (QWidget* beneath = QApplication::widgetAt(global)) {
            QMouseEvent press(QEvent::MouseButtonPress, QPointF(beneath->mapFromGlobal(global)),
                              QPointF(beneath->window()->mapFromGlobal(global)), QPointF(global), button, buttons,
                              mods);
            QApplication::sendEvent(beneath, &press);
        }
        return true;
    }
};

TPopupMenu::TPopupMenu(TComponent* AOwner) : TComponent(AOwner), FItems(std::make_unique<TMenuItem>(nullptr)) {
    FMenu = std::make_unique<QMenu>();
    FCloseFilter = std::make_unique<TCloseFilter>(*this);
    FMenu->installEventFilter(FCloseFilter.get());
}

TPopupMenu::~TPopupMenu() {
    SetPopupComponent(nullptr);
    // The menu goes first: it uses the filter and shows the actions owned by the items.
    FMenu.reset();
    FCloseFilter.reset();
    FItems.reset();
}

void TPopupMenu::Popup(int32_t X, int32_t Y) {
    // Raised before the actions are collected, so items the handler adds or removes are already
    // right in the menu shown.
    if (OnPopup) OnPopup(this);
    FMenu->clear();
    for (int32_t i = 0; i < FItems->Count(); ++i) FMenu->addAction(FItems->Items(i)->FQAction.get());
    // Cleared here, so SetNoReplayArea has to be called after Popup; that works because Popup does
    // not wait. The attribute below is reset too, since the close filter sets it.
    FNoReplayArea = TRect{};
    FMenu->setAttribute(Qt::WA_NoMouseReplay, false);
    const int width = FMenu->sizeHint().width();
    // With X = 500 and a width of 120 the left edge is at 500 for paLeft, 380 for paRight and 440
    // for paCenter.
    const int x = FAlignment == paRight ? X - width : FAlignment == paCenter ? X - width / 2 : X;
    FMenu->popup(QPoint(x, Y));
}

void TPopupMenu::SetPopupComponent(TComponent* Value) {
    if (Value == FPopupComponent) return;
    // The notification moves with the pointer, so a component that is freed later is forgotten in
    // Notification.
    if (FPopupComponent) FPopupComponent->RemoveFreeNotification(this);
    FPopupComponent = Value;
    if (Value) Value->FreeNotification(this);
}

void TPopupMenu::SetNoReplayArea(const TRect& Area) { FNoReplayArea = Area; }

void TPopupMenu::SetImages(TImageList* Value) {
    if (FItems->FImages) FItems->FImages->RemoveFreeNotification(this);
    FItems->FImages = Value;
    if (Value) Value->FreeNotification(this);
    FItems->ShowImages();
}

void TPopupMenu::Notification(TComponent* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    // Going through SetImages also removes the icons made from the list that is being freed.
    if (Operation == opRemove && FItems && AComponent == FItems->FImages) SetImages(nullptr);
    if (Operation == opRemove && AComponent == FPopupComponent) FPopupComponent = nullptr;
}

void TPopupMenu::CloseUp() { FMenu->close(); }

bool TPopupMenu::Showing() const { return FMenu->isVisible(); }

}  // namespace plat

namespace plat {

// --- TMainMenu

TMainMenu::TMainMenu(TComponent* AOwner) : TComponent(AOwner), FItems(std::make_unique<TMenuItem>(nullptr)) {
    // Set on the root only, so it fires for top-level items; deeper changes reach the screen
    // through the sub-menus themselves.
    FItems->FItemsChanged = [this] { Rebuild(); };
}

TMainMenu::~TMainMenu() {
    if (FForm) FForm->SetMenu(nullptr);
    // The root's destructor removes its items one by one, and each removal would otherwise rebuild
    // the bar.
    FItems->FItemsChanged = nullptr;
    FItems.reset();
}

void TMainMenu::SetImages(TImageList* Value) {
    if (FItems->FImages) FItems->FImages->RemoveFreeNotification(this);
    FItems->FImages = Value;
    if (Value) Value->FreeNotification(this);
    FItems->ShowImages();
}

void TMainMenu::Notification(TComponent* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    if (Operation == opRemove && FItems && AComponent == FItems->FImages) SetImages(nullptr);
}

void TMainMenu::Attach(TForm* Form, QMenuBar* Bar) {
    FForm = Form;
    FBar = Bar;
    // Items added before there was a bar appear now, as Rebuild did nothing until then.
    Rebuild();
}

void TMainMenu::Rebuild() {
    if (!FBar) return;
    // Filled again from scratch, so the bar's order follows Items().
    FBar->clear();
    for (int32_t i = 0; i < FItems->Count(); ++i) FBar->addAction(FItems->Items(i)->FQAction.get());
}

}  // namespace plat
