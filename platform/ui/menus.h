// Menus: items with a caption ("&" marks the access key), a hint, enabled and checked states,
// sub-items and a click event, optionally driven by an action. A popup menu shows its items at a
// screen point, raising OnPopup first. An item with sub-items raises its OnClick when its
// sub-menu opens, which is where the program enables the sub-items.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/classes.h"
#include "platform/rtl/types.h"

class QAction;
class QMenu;
class QMenuBar;

namespace plat {

class TImageList;

// A command shared by menu items and other controls: its caption, hint, image and enabled state
// show in every item linked to it, and clicking such an item executes it. Controls other than
// menu items register a change callback (and a free notification, to forget a freed action).
class TAction : public TComponent {
public:
    using TComponent::TComponent;
    ~TAction() override;
    // The checked state, for controls that show one (a grouped button stays down).
    bool Checked() const { return FChecked; }
    void SetChecked(bool Value);
    // The image list ImageIndex refers to (not owned); nullptr for none.
    TImageList* Images() const { return FImages; }
    void SetImages(TImageList* Value);
    // Change is called after every change of the action, until UnregisterChanges(Client).
    void RegisterChanges(TComponent* Client, std::function<void()> Change);
    void UnregisterChanges(TComponent* Client);
    const std::string& Caption() const { return FCaption; }
    void SetCaption(const std::string& Value);
    const std::string& Hint() const { return FHint; }
    void SetHint(const std::string& Value);
    int32_t ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int32_t Value);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value);
    // Runs OnExecute when enabled; answers whether it ran.
    bool Execute();
    TNotifyEvent OnExecute;

private:
    friend class TMenuItem;
    void Changed();
    std::string FCaption, FHint;
    int32_t FImageIndex = -1;
    bool FEnabled = true;
    std::vector<class TMenuItem*> FClients;
    std::vector<std::pair<TComponent*, std::function<void()>>> FLinks;
    bool FChecked = false;
    TImageList* FImages = nullptr;
};

class TMenuItem : public TComponent {
public:
    explicit TMenuItem(TComponent* AOwner);
    ~TMenuItem() override;

    std::string Caption() const;
    void SetCaption(const std::string& Value);
    std::string Hint() const;
    void SetHint(const std::string& Value);
    bool Enabled() const;
    void SetEnabled(bool Value);
    bool Checked() const;
    void SetChecked(bool Value);
    bool Visible() const;
    void SetVisible(bool Value);
    // The icon: an image of the menu's image list (see Images of the menus), -1 for none.
    int32_t ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int32_t Value);

    TAction* Action() const { return FAction; }
    void SetAction(TAction* Value);  // nullptr unlinks

    // Sub-items: the item takes them (they are freed with it unless removed first).
    void Add(TMenuItem* Item);
    void Remove(TMenuItem* Item);
    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    TMenuItem* Items(int32_t Index) const;
    TMenuItem* Parent() const { return FParent; }

    // The user's choice: the action's Execute when linked, else OnClick.
    virtual void Click();
    TNotifyEvent OnClick;

private:
    friend class TAction;
    friend class TPopupMenu;
    friend class TMainMenu;
    std::function<void()> FItemsChanged;  // a main menu's root: its bar follows the items
    TImageList* FImages = nullptr;        // a menu's root: the icons of all its items
    int32_t FImageIndex = -1;
    void ShowImages();  // this item's icon and its sub-items'
    friend QAction* QActionOf(TMenuItem& Item);
    void FromAction();
    QMenu* SubMenu();
    std::unique_ptr<QAction> FQAction;
    std::unique_ptr<QMenu> FSubMenu;
    std::vector<TMenuItem*> FItems;
    TMenuItem* FParent = nullptr;
    TAction* FAction = nullptr;
    std::string FCaption, FHint;
    bool FEnabled = true;
};

// Where a popup menu stands against the point it opens at: its left edge, its right edge or its
// middle there.
enum TPopupAlignment : uint8_t { paLeft, paRight, paCenter };

class TPopupMenu : public TComponent {
public:
    explicit TPopupMenu(TComponent* AOwner);
    ~TPopupMenu() override;
    TMenuItem* Items() { return FItems.get(); }
    // The icons of the items; a freed list is let go.
    TImageList* Images() const { return FItems->FImages; }
    void SetImages(TImageList* Value);
    void Notification(TComponent* AComponent, TOperation Operation) override;
    // Raises OnPopup, then shows the menu at the screen point (as Alignment places it) without
    // waiting for a choice.
    void Popup(int32_t X, int32_t Y);
    // Whether the control the menu belongs to opens it by itself (a right click, a drop-down
    // button); Popup works either way.
    bool AutoPopup() const { return FAutoPopup; }
    void SetAutoPopup(bool Value) { FAutoPopup = Value; }
    TPopupAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TPopupAlignment Value) { FAlignment = Value; }
    // The component that opened the menu last (nullptr when none, or once it is freed).
    TComponent* PopupComponent() const { return FPopupComponent; }
    void SetPopupComponent(TComponent* Value);
    // The mouse press that closes the shown menu goes on to the window beneath it, as a press
    // there, unless it falls inside Area (screen coordinates): a press on the button that opened
    // the menu only closes it. Each Popup forgets the area of the one before.
    void SetNoReplayArea(const TRect& Area);
    // Closes a shown menu.
    void CloseUp();
    bool Showing() const;
    TNotifyEvent OnPopup;

private:
    friend QMenu* QMenuOf(TPopupMenu& Menu);
    std::unique_ptr<TMenuItem> FItems;
    std::unique_ptr<QMenu> FMenu;
    bool FAutoPopup = true;
    TPopupAlignment FAlignment = paLeft;
    TComponent* FPopupComponent = nullptr;
    TRect FNoReplayArea{};
    struct TCloseFilter;
    std::unique_ptr<TCloseFilter> FCloseFilter;
};

class TForm;

// A form's menu bar: the top-level items of Items() side by side, each opening its sub-items (an
// item without sub-items is a command of its own). Attached to a form with TForm::SetMenu; the bar
// follows items added or removed later.
class TMainMenu : public TComponent {
public:
    explicit TMainMenu(TComponent* AOwner);
    ~TMainMenu() override;  // leaves its form first
    TMenuItem* Items() { return FItems.get(); }
    TForm* Form() const { return FForm; }
    TImageList* Images() const { return FItems->FImages; }
    void SetImages(TImageList* Value);
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    friend class TForm;
    friend QMenuBar* QMenuBarOf(TMainMenu& Menu);
    void Attach(TForm* Form, QMenuBar* Bar);
    void Rebuild();
    std::unique_ptr<TMenuItem> FItems;
    TForm* FForm = nullptr;
    QMenuBar* FBar = nullptr;  // owned by the form's window
};

}  // namespace plat
