// Colour values: 0x00BBGGRR (red in the low byte), or a system colour (0xFF000000 | index).
#pragma once

#include <cstdint>
#include <functional>

namespace plat {

using TColor = int32_t;

constexpr TColor RGB(int R, int G, int B) {
    return static_cast<TColor>((R & 0xFF) | ((G & 0xFF) << 8) | ((B & 0xFF) << 16));
}
constexpr uint8_t GetRValue(uint32_t C) { return static_cast<uint8_t>(C); }
constexpr uint8_t GetGValue(uint32_t C) { return static_cast<uint8_t>(C >> 8); }
constexpr uint8_t GetBValue(uint32_t C) { return static_cast<uint8_t>(C >> 16); }

constexpr TColor clBlack = 0x000000, clMaroon = 0x000080, clGreen = 0x008000, clOlive = 0x008080, clNavy = 0x800000,
                 clPurple = 0x800080, clTeal = 0x808000, clGray = 0x808080, clSilver = 0xC0C0C0, clRed = 0x0000FF,
                 clLime = 0x00FF00, clYellow = 0x00FFFF, clBlue = 0xFF0000, clFuchsia = 0xFF00FF, clAqua = 0xFFFF00,
                 clWhite = 0xFFFFFF;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;

// System colours, indexed like the desktop's colour slots.
constexpr TColor clSystemColor = static_cast<TColor>(0xFF000000u);
enum TSysColorIndex {
    COLOR_SCROLLBAR = 0,
    COLOR_BACKGROUND,
    COLOR_ACTIVECAPTION,
    COLOR_INACTIVECAPTION,
    COLOR_MENU,
    COLOR_WINDOW,
    COLOR_WINDOWFRAME,
    COLOR_MENUTEXT,
    COLOR_WINDOWTEXT,
    COLOR_CAPTIONTEXT,
    COLOR_ACTIVEBORDER,
    COLOR_INACTIVEBORDER,
    COLOR_APPWORKSPACE,
    COLOR_HIGHLIGHT,
    COLOR_HIGHLIGHTTEXT,
    COLOR_BTNFACE,
    COLOR_BTNSHADOW,
    COLOR_GRAYTEXT,
    COLOR_BTNTEXT,
    COLOR_INACTIVECAPTIONTEXT,
    COLOR_BTNHIGHLIGHT,
    COLOR_3DDKSHADOW,
    COLOR_3DLIGHT,
    COLOR_INFOTEXT,
    COLOR_INFOBK,
    COLOR_HOTLIGHT = 26,
    COLOR_GRADIENTACTIVECAPTION,
    COLOR_GRADIENTINACTIVECAPTION,
    COLOR_MENUHILIGHT,
    COLOR_MENUBAR,
    COLOR_COUNT
};
constexpr TColor SysColor(int Index) { return clSystemColor | Index; }
constexpr TColor clBtnFace = SysColor(COLOR_BTNFACE), clWindow = SysColor(COLOR_WINDOW),
                 clWindowText = SysColor(COLOR_WINDOWTEXT), clHighlight = SysColor(COLOR_HIGHLIGHT),
                 clHighlightText = SysColor(COLOR_HIGHLIGHTTEXT), clBtnShadow = SysColor(COLOR_BTNSHADOW),
                 clBtnHighlight = SysColor(COLOR_BTNHIGHLIGHT), clBtnText = SysColor(COLOR_BTNTEXT),
                 clGrayText = SysColor(COLOR_GRAYTEXT), clInfoBk = SysColor(COLOR_INFOBK),
                 clInfoText = SysColor(COLOR_INFOTEXT), clAppWorkSpace = SysColor(COLOR_APPWORKSPACE);

// The current RGB value (0x00BBGGRR) of a system colour slot: a built-in default table until the
// GUI layer installs a provider that reads the desktop's palette.
uint32_t GetSysColor(int Index);
void SetSysColorProvider(std::function<uint32_t(int Index)> Provider);

// A plain RGB value for any colour: system colours resolved, others with their high byte cleared.
uint32_t ColorToRGB(TColor Color);

}  // namespace plat
