// The folder watcher of the file list: a thread that waits for a file or folder to be created,
// deleted or renamed in one folder (not its subfolders) and then ends, reporting to the list's
// window with WM_DIRSCANDONE. Files of the folder closed after a write (their size or date may be
// new) do not end it: it collects their names and tells the window with WM_DIRSCANFILESWRITTEN,
// once until the window takes them. A watcher asked to stop (Terminate) ends at once and never
// reports.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "platform/rtl/changenotify.h"
#include "platform/rtl/thread.h"
#include "platform/ui/messages.h"

namespace quillmark {

// Posted to the list's window when a watcher ends without having been asked to stop; WParam is the
// watcher's Id.
constexpr uint32_t WM_DIRSCANDONE = plat::WM_USER + 0x142;
// Posted to the list's window when files were written while none waited to be taken; WParam is
// the watcher's Id.
constexpr uint32_t WM_DIRSCANFILESWRITTEN = plat::WM_USER + 0x143;

class DirScanThreadNew : public plat::TThread {
public:
    // Runs once Start() is called. The destructor stops the thread and waits for it.
    DirScanThreadNew();
    ~DirScanThreadNew() override;

    std::string FolderPath;            // the folder watched, as the list stores it; set before Start
    uint64_t Id = 0;                   // carried by the report
    plat::TWindowHandle ReportTo = 0;  // the window that gets WM_DIRSCANDONE; 0 for none

    // Sets up the notification now, on the calling thread, so that no change after this call is
    // missed; Execute does it itself otherwise. Call before Start.
    void WatchNow();

    // The notification fired.
    bool Changed() const { return FChanged; }
    // Any thread: the names (no folder) of the files written since the last call, each once. The
    // next write after this call posts a new WM_DIRSCANFILESWRITTEN.
    std::set<std::string> TakeWrittenFiles();
    // Asks the watcher to stop and wakes it at once; it then ends without reporting. Hides the
    // base class's flag-only Terminate: a watcher is always stopped through this one.
    void Terminate();

protected:
    void Execute() override;

private:
    plat::TFolderChangeNotification FNotify;
    std::atomic<bool> FChanged{false};
    bool FSetUp = false;     // WatchNow ran
    bool FWatching = false;  // and succeeded
    std::mutex FWrittenLock;
    std::set<std::string> FWritten;  // under FWrittenLock; not empty while a report is on its way
};

}  // namespace quillmark
