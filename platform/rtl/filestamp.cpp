/*
 * Turns one stat call into a stamp; when it fails the default stamp is returned, so two missing
 * files compare equal.
 */
#include "platform/rtl/filestamp.h"

#include <sys/stat.h>

namespace plat {

TFileStamp FileStampOf(const std::string& FileName) {
    TFileStamp Stamp;
    struct stat St {};
    if (FileName.empty() || ::stat(FileName.c_str(), &St) != 0) return Stamp;
    Stamp.Exists = true;
    Stamp.Device = static_cast<uint64_t>(St.st_dev);
    Stamp.Inode = static_cast<uint64_t>(St.st_ino);
    Stamp.Size = static_cast<int64_t>(St.st_size);
    // Seconds and nanoseconds become one count: 2 s and 5 ns give 2000000005.
    Stamp.WrittenNs = static_cast<int64_t>(St.st_mtim.tv_sec) * 1000000000 + static_cast<int64_t>(St.st_mtim.tv_nsec);
    Stamp.ChangedNs = static_cast<int64_t>(St.st_ctim.tv_sec) * 1000000000 + static_cast<int64_t>(St.st_ctim.tv_nsec);
    return Stamp;
}

}  // namespace plat
