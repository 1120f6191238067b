#include "tests/imaging/io/virtualxdisplay.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace qmtest {

namespace {
Display* D(void* P) { return static_cast<Display*>(P); }
}  // namespace

bool TVirtualXDisplay::Start(int Width, int Height, std::string& Why) {
    int fds[2];
    if (pipe(fds) != 0) return Why = "no pipe", false;
    FServer = fork();
    if (FServer < 0) return Why = "no fork", false;
    if (FServer == 0) {
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        const std::string screen = std::to_string(Width) + "x" + std::to_string(Height) + "x24";
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) return Why = "Xvfb did not start", false;
    FHadDisplay = std::getenv("DISPLAY") != nullptr;
    if (FHadDisplay) FOldDisplay = std::getenv("DISPLAY");
    setenv("DISPLAY", (":" + number).c_str(), 1);
    FDisplay = XOpenDisplay(nullptr);
    if (!FDisplay) return Why = "cannot connect to Xvfb", false;
    return true;
}

TVirtualXDisplay::~TVirtualXDisplay() {
    if (FDisplay) XCloseDisplay(D(FDisplay));
    if (FServer > 0) {
        kill(FServer, SIGTERM);
        waitpid(FServer, nullptr, 0);
    }
    if (FHadDisplay)
        setenv("DISPLAY", FOldDisplay.c_str(), 1);
    else
        unsetenv("DISPLAY");
}

void TVirtualXDisplay::FillRoot(uint32_t Rgb) {
    const Window root = DefaultRootWindow(D(FDisplay));
    XSetWindowBackground(D(FDisplay), root, Rgb);
    XClearWindow(D(FDisplay), root);
}

uint64_t TVirtualXDisplay::AddWindow(uint64_t Parent, int X, int Y, int Width, int Height, uint32_t Rgb) {
    const Window parent = Parent ? Window(Parent) : DefaultRootWindow(D(FDisplay));
    const Window w = XCreateSimpleWindow(D(FDisplay), parent, X, Y, unsigned(Width), unsigned(Height), 0, 0, Rgb);
    XMapWindow(D(FDisplay), w);
    return w;
}

void TVirtualXDisplay::SetActive(uint64_t W) {
    const Atom active = XInternAtom(D(FDisplay), "_NET_ACTIVE_WINDOW", False);
    unsigned long value = W;
    XChangeProperty(D(FDisplay), DefaultRootWindow(D(FDisplay)), active, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&value), 1);
    XSync(D(FDisplay), False);
}

void TVirtualXDisplay::MovePointer(int X, int Y) {
    XWarpPointer(D(FDisplay), None, DefaultRootWindow(D(FDisplay)), 0, 0, 0, 0, X, Y);
}

void TVirtualXDisplay::Settle() {
    // Once the server has answered, it has done all that was asked: with no window manager and no
    // compositor on this display, the server itself draws a mapped window's background.
    XSync(D(FDisplay), False);
}

}  // namespace qmtest

// Xlib's macros with everyday names end here: the test files compiled after this one in the same
// unit use those names for their own.
#undef None
#undef Bool
#undef Status
#undef True
#undef False
#undef Success
#undef Always
