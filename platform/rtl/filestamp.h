// What tells one content of a file on disk from the next: the file it is (device and inode, new
// when another program replaces the file through a temporary one), its size, the time of its last
// write and the time its inode last changed, both to the nanosecond. A program can put the time of
// the last write back after writing in place (a "keep the file's date" option does), and a freed
// inode number can come back with the next replacement; the inode's change time is set by the
// system at every write, rename and attribute change and cannot be put back. Two stamps of the same
// path that differ mean the file was written or replaced in between (or its attributes changed).
#pragma once

#include <cstdint>
#include <string>

namespace plat {

struct TFileStamp {
    bool Exists = false;  // the path named a file that could be examined
    uint64_t Device = 0, Inode = 0;
    int64_t Size = 0;
    int64_t WrittenNs = 0;  // last write, nanoseconds since 1970
    int64_t ChangedNs = 0;  // last change of the inode (write, rename, attributes), nanoseconds since 1970

    bool operator==(const TFileStamp&) const = default;
};

// The stamp of the file FileName names now (links followed); Exists false when there is none.
TFileStamp FileStampOf(const std::string& FileName);

}  // namespace plat
