// Whether a window shows where the keyboard is: its Tab stops walked with the Tab key as the user
// walks them, each control's pixels compared with and without the focus.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <typeinfo>
#include <vector>

#include "platform/gdi/bitmap.h"
#include "platform/gdi/colors.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/focusframestyle.h"
#include "platform/ui/forms.h"

namespace qmtest {

struct TFocusStop {
    std::string Name;   // the control's name, else its class
    int32_t Marks = 0;  // pixels near the highlight colour shown only while the control has the focus
};

inline std::string StopName(plat::TWinControl& C) { return C.Name().empty() ? typeid(C).name() : C.Name(); }

// Pixels of Focused that differ from Unfocused and lie near the highlight colour.
inline int32_t FocusMarkPixels(plat::TBitmap& Focused, plat::TBitmap& Unfocused) {
    if (Focused.Width() != Unfocused.Width() || Focused.Height() != Unfocused.Height()) return 0;
    const uint32_t h = plat::ColorToRGB(plat::FocusFrameColor());
    const int hr = plat::GetRValue(h), hg = plat::GetGValue(h), hb = plat::GetBValue(h);
    int32_t n = 0;
    for (int32_t y = 0; y < Focused.Height(); ++y) {
        const uint8_t* a = Focused.ScanLine(y);
        const uint8_t* b = Unfocused.ScanLine(y);
        for (int32_t x = 0; x < Focused.Width(); ++x) {
            const uint8_t* p = a + ptrdiff_t(x) * 3;  // blue, green, red
            const uint8_t* q = b + ptrdiff_t(x) * 3;
            if (p[0] == q[0] && p[1] == q[1] && p[2] == q[2]) continue;
            if (std::abs(p[2] - hr) + std::abs(p[1] - hg) + std::abs(p[0] - hb) < 90) ++n;
        }
    }
    return n;
}

// Presses Tab from the control that has the focus (the window's first stop when none has it)
// until the focus comes back, and tells for each stop how much of the highlight colour it shows
// only while it holds the focus. At most MaxStops stops.
inline std::vector<TFocusStop> WalkTabStops(plat::TForm& Form, int MaxStops = 80) {
    std::vector<TFocusStop> stops;
    auto pump = [] {
        for (int i = 0; i < 3; ++i) plat::Application->ProcessMessages();
    };
    pump();
    // The first stop reached by the key: a focus the window gave itself is shown only once the
    // keyboard moved it.
    if (plat::TWinControl* given = plat::FocusedControl())
        plat::SendKey(*given, plat::VK_TAB);
    else
        plat::SendKey(Form, plat::VK_TAB);
    pump();
    plat::TWinControl* first = plat::FocusedControl();
    plat::TWinControl* at = first;
    while (at && int(stops.size()) < MaxStops) {
        plat::TBitmap with, without;
        plat::GrabControl(*at, with);
        plat::SendKey(*at, plat::VK_TAB);
        pump();
        plat::TWinControl* next = plat::FocusedControl();
        if (next == at) {
            // The window's one stop: without the focus while another window has the keyboard.
            plat::TForm other(nullptr);
            other.SetBounds(0, 0, 100, 100);
            other.Show();
            other.BringToFront();
            pump();
            plat::GrabControl(*at, without);
            other.Hide();
            Form.BringToFront();
            pump();
        } else {
            plat::GrabControl(*at, without);
        }
        stops.push_back({StopName(*at), FocusMarkPixels(with, without)});
        if (next == first || next == at) break;
        at = next;
    }
    return stops;
}

}  // namespace qmtest
