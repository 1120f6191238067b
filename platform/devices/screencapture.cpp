/*
 * Copies a rectangle of the X root window into a 24-bit bitmap and notes where the pointer is
 * relative to it. CaptureScreen opens its own display connection for each call, picks the
 * rectangle with the window helpers, clips it to the screen and converts the pixels one by one.
 * Protocol errors arrive through a process-wide handler, so captures run one at a time under a
 * lock, and the error flag is checked after the requests that may fail.
 */
#include "platform/devices/screencapture.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "platform/devices/x11binding.h"
#include "platform/rtl/finally.h"

namespace plat {

namespace {

// Xlib reports protocol errors (a window that went away between two requests) through one
// process-wide handler; while a capture runs the handler only notes that an error came.
std::mutex gErrorLock;
// Written by the handler and read by CaptureScreen, which holds gErrorLock from resetting it to
// its last look.
bool gXError = false;
int NoteXError(Display*, XErrorEvent*) {
    gXError = true;
    return 0;
}

struct TDisplayCloser {
    void operator()(Display* D) const { XCloseDisplay(D); }
};
// XDestroyImage frees the pixel data along with the structure.
struct TImageFree {
    void operator()(XImage* I) const { XDestroyImage(I); }
};

// The window the window manager calls active, 0 when none is named.
Window ActiveWindow(Display* D, Window Root) {
    // True asks only for an existing atom, so None means that no client on this display has ever
    // used the property name.
    const Atom active = XInternAtom(D, "_NET_ACTIVE_WINDOW", True);
    if (active == None) return 0;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window w = 0;
    // Xlib hands out format 32 items as an array of long, which is 8 bytes each on 64-bit Linux;
    // hence the cast to unsigned long rather than to a 32-bit type.
    if (XGetWindowProperty(D, Root, active, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
        type == XA_WINDOW && format == 32 && count == 1 && data)
        w = Window(reinterpret_cast<unsigned long*>(data)[0]);
    if (data) XFree(data);
    return w;
}

// The rectangle of W on the root window (its border not counted); false when W went away.
bool RootRect(Display* D, Window Root, Window W, TRect& R) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(D, W, &a)) return false;
    int x = 0, y = 0;
    Window child;
    if (!XTranslateCoordinates(D, W, Root, 0, 0, &x, &y, &child)) return false;
    R = {x, y, x + a.width, y + a.height};
    return true;
}

// The top-level window holding W: the frame the window manager put around it, or W itself.
Window TopLevel(Display* D, Window Root, Window W) {
    // Climbs from parent to parent until the next one is the root. The limit of 64 steps ends the
    // walk even if the tree keeps changing meanwhile.
    for (int depth = 0; depth < 64; ++depth) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(D, W, &root, &parent, &children, &n)) return W;
        if (children) XFree(children);
        if (parent == Root || parent == 0) return W;
        W = parent;
    }
    return W;
}

// The bits of one colour channel of an X pixel as 0..255.
uint8_t Channel(unsigned long Pixel, unsigned long Mask) {
    if (!Mask) return 0;
    int shift = 0;
    while (!((Mask >> shift) & 1)) ++shift;
    // For the mask 0xF800 the shift is 11 and bits is 31, so a channel value of 31 gives 255 and
    // 16 gives 131. Dividing by the mask's own maximum makes full intensity 255 at any depth.
    const unsigned long bits = Mask >> shift, v = (Pixel & Mask) >> shift;
    return uint8_t(v * 255 / bits);
}

}  // namespace

bool CaptureScreen(TCaptureArea Area, TBitmap& Image, TScreenCapture& Info, std::string& Why) {
    if (!XlibBind(&Why)) return false;
    std::unique_ptr<Display, TDisplayCloser> display(XOpenDisplay(nullptr));
    if (!display) {
        Why = "no X display to capture";
        return false;
    }
    Display* d = display.get();
    std::lock_guard<std::mutex> lock(gErrorLock);
    gXError = false;
    XErrorHandler before = XSetErrorHandler(&NoteXError);
    // Declared after the lock, so the old handler is back before the lock is released. Otherwise
    // the next capture could save NoteXError as the handler to return to.
    TFinally restore([before] { XSetErrorHandler(before); });

    const int screen = DefaultScreen(d);
    const Window root = RootWindow(d, screen);
    const TRect screenRect{0, 0, DisplayWidth(d, screen), DisplayHeight(d, screen)};
    TRect r = screenRect;
    if (Area != TCaptureArea::Screen) {
        const Window active = ActiveWindow(d, root);
        if (!active) {
            Why = "no active window to capture";
            return false;
        }
        const Window w = Area == TCaptureArea::ActiveWindow ? TopLevel(d, root, active) : active;
        if (!RootRect(d, root, w, r) || gXError) {
            Why = "the active window's rectangle cannot be read";
            return false;
        }
        // XGetImage fails for a rectangle reaching past the screen. A window from -50 to 300 is
        // cut to 0 to 300; one wholly outside ends up with no width or height and is refused
        // below.
        r = {std::max(r.Left, 0), std::max(r.Top, 0), std::min(r.Right, screenRect.Right),
             std::min(r.Bottom, screenRect.Bottom)};
        if (r.Right <= r.Left || r.Bottom <= r.Top) {
            Why = "the active window is not on the screen";
            return false;
        }
    }
    // Reads from the root window, so whatever covers the active window on the screen is in the
    // picture too.
    std::unique_ptr<XImage, TImageFree> shot(
        XGetImage(d, root, r.Left, r.Top, unsigned(r.Right - r.Left), unsigned(r.Bottom - r.Top), AllPlanes, ZPixmap));
    if (!shot || gXError) {
        Why = "the screen cannot be read";
        return false;
    }
    const int32_t w = r.Right - r.Left, h = r.Bottom - r.Top;
    // Image is changed only from here on, after the last check that can fail.
    Image.SetPixelFormat(pf24bit);
    Image.SetSize(w, h);
    XImage* img = shot.get();
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* p = Image.ScanLine(y);
        for (int32_t x = 0; x < w; ++x, p += 3) {
            const unsigned long px = XGetPixel(img, x, y);
            p[0] = Channel(px, img->blue_mask);
            p[1] = Channel(px, img->green_mask);
            p[2] = Channel(px, img->red_mask);
        }
    }
    Window rootReturn, child;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    XQueryPointer(d, root, &rootReturn, &child, &rx, &ry, &wx, &wy, &mask);
    // Not clipped: with the pointer at x = 10 and a capture starting at 100 the result is -90.
    Info.Cursor = {rx - r.Left, ry - r.Top};
    return true;
}

}  // namespace plat
