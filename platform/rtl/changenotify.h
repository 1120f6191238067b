// A change notification on one folder (not its subfolders): it fires when a file or folder is
// created in it, deleted from it, or moved into, out of or within it, and when the folder itself
// is deleted or moved. Writes, size, time and permission changes do not fire it. Backed by
// inotify; a second descriptor (an eventfd) lets another thread wake a waiting Wait at once.
#pragma once

#include <string>

namespace plat {

class TFolderChangeNotification {
public:
    // Ready to be woken; Watch names the folder.
    TFolderChangeNotification();
    // Sets up the watch of Folder; false (and Wait answers wrFailed) when that fails: no such
    // folder, not a folder, no inotify. Once per object.
    bool Watch(const std::string& Folder);
    ~TFolderChangeNotification();
    TFolderChangeNotification(const TFolderChangeNotification&) = delete;
    TFolderChangeNotification& operator=(const TFolderChangeNotification&) = delete;

    bool Valid() const { return FNotify >= 0 && FWake >= 0 && FWatch >= 0; }
    int Error() const { return FError; }   // errno of a failed set-up or wait

    enum TWaitResult { wrSignalled, wrTimeout, wrWoken, wrFailed };
    // Blocks until a change (wrSignalled; the pending events are consumed), the timeout in
    // milliseconds (wrTimeout), a Wake (wrWoken) or an error of the wait itself (wrFailed).
    // Interrupted waits go on with the time that is left.
    TWaitResult Wait(int TimeoutMs);
    // Any thread: the current Wait, or the next one, answers wrWoken. Stays set.
    void Wake();

private:
    int FNotify = -1;
    int FWake = -1;
    int FWatch = -1;
    int FError = 0;
};

}  // namespace plat
