// Window messages: the record a control's WndProc receives, and the message numbers the layer
// and the library use. Posting is thread-safe; a message posted to a window that no longer exists
// is dropped.
#pragma once

#include <cstdint>
#include <functional>

namespace plat {

using TWindowHandle = uintptr_t;  // a window's handle: a number never given to two windows

struct TMessage {
    uint32_t Msg = 0;
    uintptr_t WParam = 0;
    intptr_t LParam = 0;
    intptr_t Result = 0;
};

constexpr uint32_t WM_NULL = 0x0000;
constexpr uint32_t WM_SIZE = 0x0005;
constexpr uint32_t WM_ACTIVATE = 0x0006;  // WParam: WA_ACTIVE or WA_INACTIVE
constexpr uint32_t WM_SETFOCUS = 0x0007;
constexpr uint32_t WM_KILLFOCUS = 0x0008;
constexpr uint32_t WM_PAINT = 0x000F;
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_HSCROLL = 0x0114;
constexpr uint32_t WM_VSCROLL = 0x0115;
constexpr uint32_t WM_TIMER = 0x0113;
// Asks an editing control to cut, copy or paste its selection through the clipboard.
constexpr uint32_t WM_CUT = 0x0300;
constexpr uint32_t WM_COPY = 0x0301;
constexpr uint32_t WM_PASTE = 0x0302;
constexpr uint32_t WM_USER = 0x0400;
// A typed character offered to the controls of a form as an accelerator (WParam: the character);
// a control that takes it answers Result 1.
constexpr uint32_t CM_DIALOGCHAR = 0xB006;
// Asks the focused control whether it takes a key the form would otherwise use itself (Tab and
// Shift+Tab move the focus): WParam the virtual-key code, LParam the shift state's bits
// (TShiftState::Bits). A control that takes the key answers Result 1 and gets it as KeyDown.
constexpr uint32_t CM_WANTSPECIALKEY = 0xB02C;
constexpr uint32_t CM_MOUSEENTER = 0xB013;
constexpr uint32_t CM_MOUSELEAVE = 0xB014;
constexpr uintptr_t WA_INACTIVE = 0, WA_ACTIVE = 1;

// Scroll-bar codes in the low word of WM_HSCROLL / WM_VSCROLL (the position in the high word
// for SB_THUMBTRACK and SB_THUMBPOSITION).
constexpr uint16_t SB_LINEUP = 0, SB_LINELEFT = 0, SB_LINEDOWN = 1, SB_LINERIGHT = 1, SB_PAGEUP = 2, SB_PAGELEFT = 2,
                   SB_PAGEDOWN = 3, SB_PAGERIGHT = 3, SB_THUMBPOSITION = 4, SB_THUMBTRACK = 5, SB_TOP = 6, SB_LEFT = 6,
                   SB_BOTTOM = 7, SB_RIGHT = 7, SB_ENDSCROLL = 8;
// Scroll-bar selectors.
constexpr int32_t SB_HORZ = 0, SB_VERT = 1, SB_BOTH = 3;

constexpr uint16_t LoWord(uintptr_t V) { return static_cast<uint16_t>(V & 0xFFFF); }
constexpr uint16_t HiWord(uintptr_t V) { return static_cast<uint16_t>((V >> 16) & 0xFFFF); }
constexpr uintptr_t MakeWParam(uint16_t Lo, uint16_t Hi) { return uintptr_t(Lo) | (uintptr_t(Hi) << 16); }

// Queues the message for the window and returns at once; callable from any thread. False when
// there is no such window or no application object. Messages to one window run on the main
// thread in the order they were posted.
bool PostMessage(TWindowHandle Window, uint32_t Msg, uintptr_t WParam, intptr_t LParam);
// Runs the message through the window's WndProc and answers its Result: at once on the main
// thread; from another thread it waits until the main thread has run it. 0 for an unknown window.
intptr_t SendMessage(TWindowHandle Window, uint32_t Msg, uintptr_t WParam, intptr_t LParam);
// Queues Call for the main thread, which runs it from its event loop, and returns at once;
// callable from any thread. False when there is no application object: Call is dropped (on the
// calling thread). A call still queued when the application object goes is dropped with it.
bool PostCall(std::function<void()> Call);

}  // namespace plat
