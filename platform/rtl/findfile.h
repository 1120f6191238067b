// Searching a folder for names that match a pattern with * and ?, as the platform's directory
// search does, with file attributes derived from the Linux file modes:
//   read-only  the owner has no write bit (whoever runs the search, root included)
//   hidden     the name begins with "."
//   system     neither a regular file nor a folder (fifo, socket, device)
//   folder     a folder, after following symbolic links
//   volume label and archive are never set.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace plat {

constexpr int faReadOnly = 0x01, faHidden = 0x02, faSysFile = 0x04, faVolumeID = 0x08, faDirectory = 0x10,
              faArchive = 0x20, faAnyFile = 0x3F;

struct TSearchRec {
    std::string Name;
    int64_t Size = 0;  // 0 for folders and for what is not a regular file
    int Attr = 0;
    // The search in progress (FindClose, or the record's end, releases it).
    struct TState;
    std::shared_ptr<TState> FindHandle;
};

// The attributes of a path; -1 when it does not exist.
int FileGetAttr(const std::string& FileName);

// Path is a folder followed by a pattern ("/photos/*.jpg"). Matching ignores case, "*.*" matches
// every name, "." and ".." are never found. An entry is found unless it has one of the
// attributes hidden, system, volume label or folder that Attr lacks: read-only and archive select
// nothing. Answers 0 with F filled, or an errno value when nothing (more) is found.
int FindFirst(const std::string& Path, int Attr, TSearchRec& F);
int FindNext(TSearchRec& F);
void FindClose(TSearchRec& F);

}  // namespace plat
