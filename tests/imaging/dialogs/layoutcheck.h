// For the dialogs' tests: what a user sees of a page of controls. Every shown text fits its
// control, and no two shown controls side by side cover each other (a label by the extent of its
// text, as it is drawn).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/buttons.h"
#include "platform/ui/checkbox.h"
#include "platform/ui/controls.h"
#include "platform/ui/stdctrls.h"

namespace qmtest {

inline std::string Describe(plat::TControl* C) {
    std::string text = C->Caption();
    if (auto* combo = dynamic_cast<plat::TComboBox*>(C)) text = combo->Text();
    if (auto* edit = dynamic_cast<plat::TEdit*>(C)) text = edit->Text();
    return "\"" + text + "\" at " + std::to_string(C->Left()) + "," + std::to_string(C->Top());
}

// Checks Parent's shown children and, inside each, theirs.
inline void ExpectReadableLayout(plat::TWinControl& Parent) {
    struct Shown {
        plat::TControl* Control;
        plat::TRect Extent;
    };
    std::vector<Shown> shown;
    for (int32_t i = 0; i < Parent.ControlCount(); ++i) {
        plat::TControl* c = Parent.Controls(i);
        auto* w = dynamic_cast<plat::TWinControl*>(c);
        if (!c->Visible() || !w) continue;
        plat::TRect extent = c->BoundsRect();
        const bool text =
            dynamic_cast<plat::TLabel*>(c) || dynamic_cast<plat::TCheckBox*>(c) || dynamic_cast<plat::TComboBox*>(c);
        if (text) {
            const int32_t wanted = plat::PreferredWidth(*w);
            EXPECT_LE(wanted, c->Width()) << Describe(c) << " is cut";
            if (dynamic_cast<plat::TLabel*>(c)) extent.Right = c->Left() + wanted;
        }
        shown.push_back({c, extent});
        ExpectReadableLayout(*w);
    }
    for (size_t a = 0; a < shown.size(); ++a)
        for (size_t b = a + 1; b < shown.size(); ++b) {
            const plat::TRect &r = shown[a].Extent, &s = shown[b].Extent;
            const bool overlap = r.Left < s.Right && s.Left < r.Right && r.Top < s.Bottom && s.Top < r.Bottom;
            EXPECT_FALSE(overlap) << Describe(shown[a].Control) << " covers " << Describe(shown[b].Control);
        }
}

}  // namespace qmtest
