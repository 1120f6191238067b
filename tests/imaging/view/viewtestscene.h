// A single-image view on a shown form, of a fixed outer size, for the view's GUI tests.
#pragma once

#include "imaging/core/vlbitmap.h"
#include "imaging/view/velbrinview.h"
#include "platform/ui/forms.h"
#include "platform/ui/screen.h"

namespace velbrin::testing {

struct ViewScene {
    plat::TForm Form{nullptr};
    TVelbrinView* View;   // owned by Form

    ViewScene(int32_t Width, int32_t Height, plat::TScrollStyle Bars) {
        Form.SetBounds(0, 0, 800, 700);
        View = new TVelbrinView(&Form);
        View->SetParent(&Form);
        View->SetScrollBars(Bars);
        View->SetBounds(0, 0, Width, Height);
        Form.Show();
    }
    // Gives the view a Width x Height image and updates it.
    void Image(int32_t Width, int32_t Height) {
        View->GetVLBitmap()->Allocate(Width, Height, vl24RGB);
        View->Update();
    }
};

// Thickness of the platform's scroll bars.
inline int32_t BarSize() { return plat::GetSystemMetrics(plat::SM_CXVSCROLL); }

}  // namespace velbrin::testing
