#include "app/dirscanthread.h"

namespace quillmark {

DirScanThreadNew::DirScanThreadNew() = default;

DirScanThreadNew::~DirScanThreadNew() {
    Terminate();
    WaitFor();  // Execute uses FNotify, which goes with this object
}

void DirScanThreadNew::Terminate() {
    plat::TThread::Terminate();
    FNotify.Wake();
}

void DirScanThreadNew::WatchNow() {
    if (FSetUp) return;
    FSetUp = true;
    FWatching = FNotify.Watch(FolderPath, true);
}

std::set<std::string> DirScanThreadNew::TakeWrittenFiles() {
    std::lock_guard<std::mutex> lock(FWrittenLock);
    std::set<std::string> names;
    names.swap(FWritten);
    return names;
}

void DirScanThreadNew::Execute() {
    SetReturnValue(0);
    bool report = true;
    WatchNow();
    if (FWatching) {
        for (;;) {
            const auto r = FNotify.Wait(1000);
            if (r == plat::TFolderChangeNotification::wrFilesWritten) {
                // Writes coming while an earlier report waits join it: a file written again and
                // again is refreshed as often as the window gets round to it, not once per write.
                bool post = false;
                {
                    std::lock_guard<std::mutex> lock(FWrittenLock);
                    post = FWritten.empty();
                    FWritten.merge(FNotify.TakeWrittenFiles());
                    post = post && !FWritten.empty();
                }
                if (post && !Terminated() && ReportTo != 0)
                    plat::PostMessage(ReportTo, WM_DIRSCANFILESWRITTEN, static_cast<uintptr_t>(Id), 0);
                continue;
            }
            if (r == plat::TFolderChangeNotification::wrSignalled) {
                FChanged = true;
                if (Terminated()) report = false;
                break;
            }
            if (r == plat::TFolderChangeNotification::wrWoken ||
                (r == plat::TFolderChangeNotification::wrTimeout && Terminated())) {
                report = false;
                break;
            }
            // A wait that fails ends the watcher like a failed set-up instead of repeating at once.
            if (r == plat::TFolderChangeNotification::wrFailed) break;
        }
    }
    if (Terminated()) report = false;
    if (report && ReportTo != 0) plat::PostMessage(ReportTo, WM_DIRSCANDONE, static_cast<uintptr_t>(Id), 0);
}

}  // namespace quillmark
