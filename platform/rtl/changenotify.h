// A change notification on one folder (not its subfolders): it fires when a file or folder is
// created in it, deleted from it, or moved into, out of or within it, and when the folder itself
// is deleted or moved. Writes, size, time and permission changes do not fire it. Asked for, it
// also names the files of the folder that a writer has closed (their size or date may be new):
// a lighter answer of its own, so that a write never counts as a change of the folder's content.
// Backed by inotify; a second descriptor (an eventfd) lets another thread wake a waiting Wait at
// once.
#pragma once

#include <set>
#include <string>

namespace plat {

class TFolderChangeNotification {
public:
    // Ready to be woken; Watch names the folder.
    TFolderChangeNotification();
    // Sets up the watch of Folder; false (and Wait answers wrFailed) when that fails: no such
    // folder, not a folder, no inotify. Once per object. With FileWrites, files closed after a
    // write are reported as well (wrFilesWritten).
    bool Watch(const std::string& Folder, bool FileWrites = false);
    ~TFolderChangeNotification();
    TFolderChangeNotification(const TFolderChangeNotification&) = delete;
    TFolderChangeNotification& operator=(const TFolderChangeNotification&) = delete;

    bool Valid() const { return FNotify >= 0 && FWake >= 0 && FWatch >= 0; }
    int Error() const { return FError; }  // errno of a failed set-up or wait

    enum TWaitResult { wrSignalled, wrTimeout, wrWoken, wrFailed, wrFilesWritten };
    // Blocks until a change (wrSignalled; the pending events are consumed), the timeout in
    // milliseconds (wrTimeout), a Wake (wrWoken) or an error of the wait itself (wrFailed).
    // Interrupted waits go on with the time that is left. Watching file writes, events that only
    // name written files answer wrFilesWritten, their names added to WrittenFiles; a batch that
    // holds a change as well answers wrSignalled (the names are still kept).
    TWaitResult Wait(int TimeoutMs);
    // The names (no folder) of the files closed after a write since the last call, each once;
    // the set is emptied. Only the thread that calls Wait.
    std::set<std::string> TakeWrittenFiles();
    // Any thread: the current Wait, or the next one, answers wrWoken. Stays set.
    void Wake();

private:
    int FNotify = -1;
    int FWake = -1;
    int FWatch = -1;
    int FError = 0;
    std::set<std::string> FWritten;
};

}  // namespace plat
