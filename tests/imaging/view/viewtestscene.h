// A single-image view on a shown form, of a fixed outer size, and the pixel helpers that set up
// and compare its images, for the view's GUI tests.
#pragma once

#include <cstdio>
#include <string>

#include "imaging/core/vlbitmap.h"
#include "imaging/view/velbrinview.h"
#include "platform/ui/forms.h"
#include "platform/ui/screen.h"

namespace velbrin::testing {

struct ViewScene {
    plat::TForm Form{nullptr};
    TVelbrinView* View;  // owned by Form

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

// Makes B a W x H bitmap of colour C.
inline void FillRGB(TVLBitmap& B, int32_t W, int32_t H, TRGB C) {
    B.Allocate(W, H, vl24RGB);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) B.SetPixels_vl24RGB(x, y, C);
}

// C as "rrggbb", for comparisons that print readably.
inline std::string Hex(TRGB C) {
    char s[16];
    std::snprintf(s, sizeof s, "%02x%02x%02x", C.r, C.g, C.b);
    return s;
}

// Thickness of the platform's scroll bars.
inline int32_t BarSize() { return plat::GetSystemMetrics(plat::SM_CXVSCROLL); }

}  // namespace velbrin::testing
