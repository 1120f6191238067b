#include "app/dirscanthread.h"

namespace quillmark {

DirScanThreadNew::DirScanThreadNew() = default;

DirScanThreadNew::~DirScanThreadNew() {
    Terminate();
    WaitFor();   // Execute uses FNotify, which goes with this object
}

void DirScanThreadNew::Terminate() {
    plat::TThread::Terminate();
    FNotify.Wake();
}

void DirScanThreadNew::WatchNow() {
    if (FSetUp) return;
    FSetUp = true;
    FWatching = FNotify.Watch(FolderPath);
}

void DirScanThreadNew::Execute() {
    SetReturnValue(0);
    bool report = true;
    WatchNow();
    if (FWatching) {
        for (;;) {
            const auto r = FNotify.Wait(1000);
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
