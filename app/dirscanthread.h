// The folder watcher of the file list: a thread that waits for a file or folder to be created,
// deleted or renamed in one folder (not its subfolders) and then ends, reporting to the list's
// window with WM_DIRSCANDONE. A watcher asked to stop (Terminate) ends at once and never reports.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/rtl/changenotify.h"
#include "platform/rtl/thread.h"
#include "platform/ui/messages.h"

namespace quillmark {

// Posted to the list's window when a watcher ends without having been asked to stop; WParam is the
// watcher's Id.
constexpr uint32_t WM_DIRSCANDONE = plat::WM_USER + 0x142;

class DirScanThreadNew : public plat::TThread {
public:
    // Runs once Start() is called. The destructor stops the thread and waits for it.
    DirScanThreadNew();
    ~DirScanThreadNew() override;

    std::string FolderPath;             // the folder watched, as the list stores it; set before Start
    uint64_t Id = 0;                    // carried by the report
    plat::TWindowHandle ReportTo = 0;   // the window that gets WM_DIRSCANDONE; 0 for none

    // Sets up the notification now, on the calling thread, so that no change after this call is
    // missed; Execute does it itself otherwise. Call before Start.
    void WatchNow();

    // The notification fired.
    bool Changed() const { return FChanged; }
    // Asks the watcher to stop and wakes it at once; it then ends without reporting. Hides the
    // base class's flag-only Terminate: a watcher is always stopped through this one.
    void Terminate();

protected:
    void Execute() override;

private:
    plat::TFolderChangeNotification FNotify;
    std::atomic<bool> FChanged{false};
    bool FSetUp = false;      // WatchNow ran
    bool FWatching = false;   // and succeeded
};

}  // namespace quillmark
