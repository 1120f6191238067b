// The GUI's part in acquisitions: the scanning engine runs the GUI thread's events while it waits
// for a source, disables the program's windows while a source is enabled, gives the focus back
// afterwards and has the messages of modeless acquisitions handed on from the event loop. The
// application object installs it when it is made and removes it when it goes.
#pragma once

namespace plat {

void InstallAcquireHost();
void RemoveAcquireHost();

}  // namespace plat
