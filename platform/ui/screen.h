// The screen: size, colour depth, logical resolution, system metrics, and the cursor table with
// the cursor shown over the whole application.
#pragma once

#include <cstdint>

#include "platform/gdi/bitmap.h"
#include "platform/gdi/graphics.h"
#include "platform/ui/input.h"

namespace plat {

// System metrics.
constexpr int32_t SM_CXSCREEN = 0, SM_CYSCREEN = 1, SM_CXVSCROLL = 2, SM_CYHSCROLL = 3, SM_CXBORDER = 5,
                  SM_CYBORDER = 6, SM_CXEDGE = 45, SM_CYEDGE = 46, SM_REMOTESESSION = 0x1000;
// Answers the metric: scroll-bar sizes from the style, edges 2 and borders 1, the screen size;
// without an application object the common values (16 for bars, 1024 x 768 for the screen). 0 for
// a metric not listed.
int32_t GetSystemMetrics(int32_t Index);

class TScreen {
public:
    int32_t Width() const;
    int32_t Height() const;
    int32_t PixelsPerInch() const;  // logical horizontal resolution (96 without a screen)
    int32_t PixelsPerInchY() const;
    int32_t BitsPerPixel() const;  // colour depth (24 without a screen)

    // A program's own cursor in slot Index (> 0): Image is 32 bits per pixel with the fourth byte
    // as opacity (0 transparent), or 1 bit per pixel (black and white, colour 0 transparent);
    // (HotX, HotY) is the point that touches. Replaces what the slot held.
    void SetCursorImage(TCursor Index, const TBitmap& Image, int32_t HotX, int32_t HotY);
    bool HasCursor(TCursor Index) const;

    // The cursor over the whole application (crDefault: each control shows its own).
    TCursor Cursor() const { return FCursor; }
    void SetCursor(TCursor Value);

private:
    TCursor FCursor = crDefault;
};

TScreen& Screen();

// Shows Cursor over the whole application while it lives; the cursor shown before comes back when
// it ends, also by an exception.
class TScreenCursorScope {
public:
    explicit TScreenCursorScope(TCursor Cursor) : FSaved(Screen().Cursor()) { Screen().SetCursor(Cursor); }
    ~TScreenCursorScope() { Screen().SetCursor(FSaved); }
    TScreenCursorScope(const TScreenCursorScope&) = delete;
    TScreenCursorScope& operator=(const TScreenCursorScope&) = delete;

private:
    TCursor FSaved;
};

// The desktop's font for message boxes and dialogs (name, height in pixels, style; the colour
// is left as it was). False, with Font unchanged, when there is no application object to ask.
bool GetMessageFont(TFont& Font);

}  // namespace plat
