// Whether Enter presses a dialog's default button wherever the keyboard is: the Tab stops walked
// once round first (so the focus has passed over every button), then Enter pressed at each stop
// of a second round, the default button's presses counted in place of what it does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/application.h"
#include "platform/ui/buttons.h"
#include "platform/ui/controls.h"
#include "platform/ui/forms.h"
#include "tests/support/focusmarks.h"

namespace qmtest {

struct TReturnStop {
    std::string Name;             // the stop (StopName)
    bool OtherButton = false;     // a push button other than the default: Enter is not pressed there
    bool PressedDefault = false;  // Enter at the stop pressed the default button
};

inline std::vector<TReturnStop> ReturnAtEachTabStop(plat::TForm& Form, plat::TButton& Default, int MaxStops = 80) {
    auto pump = [] {
        for (int i = 0; i < 3; ++i) plat::Application->ProcessMessages();
    };
    const plat::TNotifyEvent onClick = Default.OnClick;
    const int32_t result = Default.ModalResult();
    int presses = 0;
    Default.OnClick = [&presses](plat::TObject*) { ++presses; };
    Default.SetModalResult(plat::mrNone);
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
        TReturnStop stop{StopName(*at)};
        auto* button = dynamic_cast<plat::TButton*>(at);
        stop.OtherButton = button && button != &Default;
        if (!stop.OtherButton) {
            presses = 0;
            plat::SendKey(*at, plat::VK_RETURN);
            pump();
            stop.PressedDefault = presses > 0;
        }
        stops.push_back(stop);
        plat::SendKey(*at, plat::VK_TAB);
        pump();
        plat::TWinControl* next = plat::FocusedControl();
        if (next == first || next == at) break;
        at = next;
    }
    Default.OnClick = onClick;
    Default.SetModalResult(result);
    return stops;
}

}  // namespace qmtest
