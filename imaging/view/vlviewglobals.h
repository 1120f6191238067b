// Process-wide facts about the screen and the system that the views, the codecs' print code and
// the dialogs read. They hold common values (24 bits, 96 dpi, edges 2, borders 1, bars 16) until
// VLInitViewGlobals reads the real screen, which it does once, the first time it is called after
// the application object exists; before that (and in programs without a display) the common
// values stay. gDefaultDPIX and gDefaultDPIY live with the core (300 each).
#pragma once

#include <cstdint>

#include "imaging/core/vlscreendpi.h"  // gSystemDPIX, gSystemDPIY: the screen's logical resolution
#include "platform/gdi/graphics.h"

namespace velbrin {

extern int32_t gSystemColors;  // bits per pixel of the screen
extern bool gIsRemoteSession;
extern bool gMMX;
extern int32_t gEdgeX, gEdgeY;      // 3D edge of a window
extern int32_t gBorderX, gBorderY;  // thin border of a window
extern int32_t gVScrollWidth;       // width of a vertical scroll bar
extern int32_t gHScrollHeight;      // height of a horizontal scroll bar

// Smallest zoom (percent) at which the view draws the pixel grid.
extern int32_t vlgMINZOOMDISPLAYGRID;
// The pen of the pixel grid: inverts what it covers, solid, 1 pixel.
const plat::TPen& vlgGRIDPEN();

// Reads the screen into the globals above once an application object exists; later calls do
// nothing. True when the globals hold the screen's values.
bool VLInitViewGlobals();

}  // namespace velbrin
