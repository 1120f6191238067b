// A virtual X display the test starts itself (Xvfb, local socket only) with windows of plain
// colours; Xlib stays in its own file (its macros clash with the library's names).
#pragma once

#include <sys/types.h>
#include <cstdint>
#include <string>

namespace qmtest {

class TVirtualXDisplay {
public:
    // Starts the server at Width x Height, 24 bits, and points DISPLAY at it; false with Why
    // when it cannot.
    bool Start(int Width, int Height, std::string& Why);
    // Closes the connection, ends the server and gives DISPLAY back its old value.
    ~TVirtualXDisplay();

    void FillRoot(uint32_t Rgb);
    // A mapped window without border inside Parent (0: the root window); answers its id.
    uint64_t AddWindow(uint64_t Parent, int X, int Y, int Width, int Height, uint32_t Rgb);
    // Names Window in the root window's _NET_ACTIVE_WINDOW, as a window manager would.
    void SetActive(uint64_t Window);
    void MovePointer(int X, int Y);
    // Waits until the server has done everything asked and drawn it.
    void Settle();

private:
    pid_t FServer = -1;
    void* FDisplay = nullptr;
    std::string FOldDisplay;
    bool FHadDisplay = false;
};

}  // namespace qmtest
