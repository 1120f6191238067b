// A page control: a row of tabs over pages (tab sheets), of which the active one is shown. A tab
// sheet is an ordinary windowed control whose parent is the page control; its caption is the
// tab's text. Either may be freed first.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/controls.h"

class QTabBar;

namespace plat {

class TPageControl;

class TTabSheet : public TWinControl {
public:
    explicit TTabSheet(TComponent* AOwner);
    ~TTabSheet() override;

    TPageControl* PageControl() const { return FPageControl; }
    // Moves the sheet to the end of the control's pages (nullptr takes it out).
    void SetPageControl(TPageControl* Value);
    int32_t PageIndex() const;
    void SetCaption(const std::string& Value) override;

private:
    friend class TPageControl;
    TPageControl* FPageControl = nullptr;
};

class TPageControl : public TWinControl {
public:
    explicit TPageControl(TComponent* AOwner);
    ~TPageControl() override;

    int32_t PageCount() const { return static_cast<int32_t>(FPages.size()); }
    TTabSheet* Pages(int32_t Index) const;  // nullptr out of range
    TTabSheet* ActivePage() const;
    int32_t ActivePageIndex() const { return FActive; }
    void SetActivePage(TTabSheet* Page);
    void SetActivePageIndex(int32_t Index);
    // The next page (or, GoForward false, the previous one), round from the last to the first,
    // as the user's choice of its tab (OnChange runs); a keyboard focus inside the control then
    // rests on the tabs, one outside it stays where it is.
    void SelectNextPage(bool GoForward);

    TNotifyEvent OnChange;  // the user chose another tab

    // Ctrl+Tab and Ctrl+Page Down select the next page, Ctrl+Shift+Tab and Ctrl+Page Up the one
    // before, while the keyboard focus is inside the control; with WindowKeys, anywhere in its
    // window (for a window whose one page control these keys are meant for).
    bool WindowKeys() const { return FWindowKeys; }
    void SetWindowKeys(bool Value) { FWindowKeys = Value; }

    void WndProc(TMessage& Message) override;

private:
    friend class TTabSheet;
    friend QTabBar* TabBarOf(TPageControl& Control);
    void Insert(TTabSheet* Sheet);
    void Remove(TTabSheet* Sheet);
    void Layout();
    void ShowActive();
    std::vector<TTabSheet*> FPages;
    int32_t FActive = -1;
    QTabBar* FTabs = nullptr;
    bool FSyncing = false;
    bool FWindowKeys = false;
    struct TKeyFilter;
    std::unique_ptr<TKeyFilter> FKeyFilter;
};

}  // namespace plat
