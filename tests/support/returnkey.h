// Whether Enter presses a dialog's default button wherever the keyboard is, and the focused push
// button where the keyboard is on one: the Tab stops walked once round first (so the focus has
// passed over every button), then Enter pressed at each stop of a second round, the buttons'
// presses counted in place of what they do.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/application.h"
#include "platform/ui/buttons.h"
#include "platform/ui/controls.h"
#include "platform/ui/forms.h"
#include "tests/support/focusmarks.h"

namespace qmtest {

struct TReturnStop {
    std::string Name;  // the stop (StopName)
    plat::TWinControl* Control = nullptr;
    bool OtherButton = false;     // a push or speed button other than the default
    bool PressedDefault = false;  // Enter at the stop pressed the default button
    bool PressedItself = false;   // Enter at a button other than the default pressed that button
};

namespace returnkey_detail {

// A button's press counted in place of its work while it lives (its form's result left alone).
class TCountedPress {
public:
    TCountedPress(plat::TWinControl& Control, int& Presses) : FControl(Control), FOnClick(Control.OnClick) {
        Control.OnClick = [&Presses](plat::TObject*) { ++Presses; };
        if (auto* button = dynamic_cast<plat::TButton*>(&Control)) {
            FButton = button;
            FResult = button->ModalResult();
            button->SetModalResult(plat::mrNone);
        }
    }
    ~TCountedPress() {
        FControl.OnClick = FOnClick;
        if (FButton) FButton->SetModalResult(FResult);
    }
    TCountedPress(const TCountedPress&) = delete;
    TCountedPress& operator=(const TCountedPress&) = delete;

private:
    plat::TWinControl& FControl;
    plat::TNotifyEvent FOnClick;
    plat::TButton* FButton = nullptr;
    int32_t FResult = 0;
};

}  // namespace returnkey_detail

// Default: the window's default button, nullptr for a window that has none.
inline std::vector<TReturnStop> ReturnAtEachTabStop(plat::TForm& Form, plat::TButton* Default, int MaxStops = 80) {
    auto pump = [] {
        for (int i = 0; i < 3; ++i) plat::Application->ProcessMessages();
    };
    int presses = 0;
    std::unique_ptr<returnkey_detail::TCountedPress> defaultCounted;
    if (Default) defaultCounted = std::make_unique<returnkey_detail::TCountedPress>(*Default, presses);
    pump();
    if (!plat::FocusedControl()) plat::SendKey(Form, plat::VK_TAB);
    pump();
    plat::TWinControl* first = plat::FocusedControl();
    // Once round: the focus passes over the buttons.
    plat::TWinControl* at = first;
    for (int n = 0; at && n < MaxStops; ++n) {
        plat::SendKey(*at, plat::VK_TAB);
        pump();
        at = plat::FocusedControl();
        if (at == first) break;
    }
    std::vector<TReturnStop> stops;
    at = first;
    while (at && int(stops.size()) < MaxStops) {
        TReturnStop stop{StopName(*at), at};
        const bool button = dynamic_cast<plat::TButton*>(at) || dynamic_cast<plat::TSpeedButton*>(at);
        stop.OtherButton = button && at != Default;
        presses = 0;
        int own = 0;
        {
            std::unique_ptr<returnkey_detail::TCountedPress> counted;
            if (stop.OtherButton) counted = std::make_unique<returnkey_detail::TCountedPress>(*at, own);
            plat::SendKey(*at, plat::VK_RETURN);
            pump();
        }
        stop.PressedDefault = presses > 0;
        stop.PressedItself = own > 0;
        stops.push_back(stop);
        plat::SendKey(*at, plat::VK_TAB);
        pump();
        plat::TWinControl* next = plat::FocusedControl();
        if (next == first || next == at) break;
        at = next;
    }
    return stops;
}

inline std::vector<TReturnStop> ReturnAtEachTabStop(plat::TForm& Form, plat::TButton& Default, int MaxStops = 80) {
    return ReturnAtEachTabStop(Form, &Default, MaxStops);
}

// The buttons Enter presses at the Tab stops of a form without a default button, in Tab order. A
// stop where Enter pressed a default, or a button that Enter at it did not press, fails the test.
inline std::vector<plat::TWinControl*> ButtonsEnterPresses(plat::TForm& Form) {
    std::vector<plat::TWinControl*> buttons;
    for (const TReturnStop& stop : ReturnAtEachTabStop(Form, nullptr)) {
        EXPECT_FALSE(stop.PressedDefault) << stop.Name;
        if (!stop.OtherButton) continue;
        EXPECT_TRUE(stop.PressedItself) << stop.Name;
        buttons.push_back(stop.Control);
    }
    return buttons;
}

}  // namespace qmtest
