// Written by scripts/gen-lazy-binding.py from x11binding.symbols; change that file and run the script again.
// Xlib, bound at its first use: each function below has the name and type of the library's own
// and forwards to it.
#include "platform/devices/x11binding.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdarg>
#include <iterator>
#include <type_traits>

#include "platform/rtl/lazybinding.h"

#define QM_HIDDEN __attribute__((visibility("hidden")))

namespace {

const char* const Names[] = {
    "XCloseDisplay", "XFree",         "XGetImage",  "XGetWindowAttributes", "XGetWindowProperty",    "XInternAtom",
    "XOpenDisplay",  "XQueryPointer", "XQueryTree", "XSetErrorHandler",     "XTranslateCoordinates",
};

enum TName : unsigned {
    N_XCloseDisplay,
    N_XFree,
    N_XGetImage,
    N_XGetWindowAttributes,
    N_XGetWindowProperty,
    N_XInternAtom,
    N_XOpenDisplay,
    N_XQueryPointer,
    N_XQueryTree,
    N_XSetErrorHandler,
    N_XTranslateCoordinates,
};

plat::TLazyBinding& Binding() {
    static auto* binding = new plat::TLazyBinding("Xlib", {"libX11.so.6"}, Names, std::size(Names), nullptr, 0);
    return *binding;  // never freed: the library stays loaded until the process ends
}

}  // namespace

bool plat::XlibBind(std::string* Error) { return Binding().Bind(Error); }

#define QM_FORWARD(Name) reinterpret_cast<decltype(&::Name)>(Binding().Address(N_##Name))

// Each name is in parentheses: some are also function-like macros of the headers.
// NOLINTBEGIN
extern "C" {
QM_HIDDEN int(XCloseDisplay)(Display* a1) { return QM_FORWARD(XCloseDisplay)(a1); }
QM_HIDDEN int(XFree)(void* a1) { return QM_FORWARD(XFree)(a1); }
QM_HIDDEN XImage*(XGetImage)(Display* a1, Drawable a2, int a3, int a4, unsigned int a5, unsigned int a6,
                             long unsigned int a7, int a8) {
    return QM_FORWARD(XGetImage)(a1, a2, a3, a4, a5, a6, a7, a8);
}
QM_HIDDEN int(XGetWindowAttributes)(Display* a1, Window a2, XWindowAttributes* a3) {
    return QM_FORWARD(XGetWindowAttributes)(a1, a2, a3);
}
QM_HIDDEN int(XGetWindowProperty)(Display* a1, Window a2, Atom a3, long int a4, long int a5, int a6, Atom a7, Atom* a8,
                                  int* a9, long unsigned int* a10, long unsigned int* a11, unsigned char** a12) {
    return QM_FORWARD(XGetWindowProperty)(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12);
}
QM_HIDDEN Atom(XInternAtom)(Display* a1, const char* a2, int a3) { return QM_FORWARD(XInternAtom)(a1, a2, a3); }
QM_HIDDEN Display*(XOpenDisplay)(const char* a1) { return QM_FORWARD(XOpenDisplay)(a1); }
QM_HIDDEN int(XQueryPointer)(Display* a1, Window a2, Window* a3, Window* a4, int* a5, int* a6, int* a7, int* a8,
                             unsigned int* a9) {
    return QM_FORWARD(XQueryPointer)(a1, a2, a3, a4, a5, a6, a7, a8, a9);
}
QM_HIDDEN int(XQueryTree)(Display* a1, Window a2, Window* a3, Window* a4, Window** a5, unsigned int* a6) {
    return QM_FORWARD(XQueryTree)(a1, a2, a3, a4, a5, a6);
}
QM_HIDDEN XErrorHandler(XSetErrorHandler)(XErrorHandler a1) { return QM_FORWARD(XSetErrorHandler)(a1); }
QM_HIDDEN int(XTranslateCoordinates)(Display* a1, Window a2, Window a3, int a4, int a5, int* a6, int* a7, Window* a8) {
    return QM_FORWARD(XTranslateCoordinates)(a1, a2, a3, a4, a5, a6, a7, a8);
}
}  // extern "C"
// NOLINTEND
