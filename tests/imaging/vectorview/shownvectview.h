// A vector view on a shown form for the tests that paint or drive it.
#pragma once

#include <cstdint>

#include "imaging/vectorview/velbrinvectview.h"
#include "platform/ui/controls.h"
#include "platform/ui/forms.h"

namespace vecttest {

// Shows Form with a vector view of ViewW x ViewH client pixels at its top left, without scroll
// bars, over a 24-bit W x H picture filled with Fill, at zoom 100; the form owns the view.
inline velbrin::TVelbrinVectView* ShowVectView(plat::TForm& Form, int32_t ViewW, int32_t ViewH, int32_t W, int32_t H,
                                               uint32_t Fill) {
    Form.SetBounds(0, 0, ViewW + 100, ViewH + 100);
    auto* view = new velbrin::TVelbrinVectView(&Form);
    view->SetParent(&Form);
    view->SetScrollBars(plat::ssNone);
    view->SetBounds(0, 0, ViewW, ViewH);
    Form.Show();
    view->GetVLBitmap()->Allocate(W, H, velbrin::vl24RGB);
    view->GetVLBitmap()->Fill(Fill);
    view->Update();
    return view;
}

}  // namespace vecttest
