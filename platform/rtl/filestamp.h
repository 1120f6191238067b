// What tells one content of a file on disk from the next: the file it is (device and inode, new
// when another program replaces the file through a temporary one), its size and the time of its
// last write, to the nanosecond. Two stamps of the same path that differ mean the file was written
// or replaced in between.
#pragma once

#include <cstdint>
#include <string>

namespace plat {

struct TFileStamp {
    bool Exists = false;  // the path named a file that could be examined
    uint64_t Device = 0, Inode = 0;
    int64_t Size = 0;
    int64_t WrittenNs = 0;  // last write, nanoseconds since 1970

    bool operator==(const TFileStamp&) const = default;
};

// The stamp of the file FileName names now (links followed); Exists false when there is none.
TFileStamp FileStampOf(const std::string& FileName);

}  // namespace plat
