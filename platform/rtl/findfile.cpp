/*
 * Walks a folder one match at a time. FindFirst splits the path into folder and pattern and opens
 * the folder; it and FindNext then share Next, which reads on until an entry passes both the
 * pattern and the attribute filter. The position lives in the state behind FindHandle, so copies
 * of a record advance together, and the folder is closed when the last of them lets go.
 */
#include "platform/rtl/findfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <cerrno>

#include "platform/rtl/files.h"

namespace plat {

struct TSearchRec::TState {
    DIR* Dir = nullptr;
    std::string Folder;  // with a trailing '/'
    std::string Pattern;
    int Attr = 0;
    ~TState() {
        if (Dir) closedir(Dir);
    }
};

namespace {

int AttributesOf(const struct stat& St, const std::string& Name) {
    int attr = 0;
    if (S_ISDIR(St.st_mode))
        attr |= faDirectory;
    else if (!S_ISREG(St.st_mode))
        attr |= faSysFile;
    if ((St.st_mode & S_IWUSR) == 0) attr |= faReadOnly;
    if (!Name.empty() && Name[0] == '.') attr |= faHidden;
    return attr;
}

bool Matches(const std::string& Pattern, const std::string& Name) {
    // Handled apart because fnmatch would demand a dot for "*.*" and miss a name such as "README".
    if (Pattern == "*.*" || Pattern == "*") return true;
    return fnmatch(Pattern.c_str(), Name.c_str(), FNM_CASEFOLD) == 0;
}

int Next(TSearchRec& F) {
    TSearchRec::TState* s = F.FindHandle.get();
    if (!s || !s->Dir) return EBADF;
    const int excludable = faHidden | faSysFile | faVolumeID | faDirectory;
    while (dirent* e = readdir(s->Dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == ".." || !Matches(s->Pattern, name)) continue;
        struct stat st {};
        // Relative to the open folder (no walk of the whole path for every name). A dangling
        // symbolic link is described by the link itself.
        const int dir = dirfd(s->Dir);
        if (fstatat(dir, e->d_name, &st, 0) != 0 && fstatat(dir, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const int attr = AttributesOf(st, name);
        // A hidden, read-only file has 0x03; searched with faDirectory, 0x03 & 0x1E & ~0x10 leaves
        // 0x02, so it is skipped. Read-only is outside the mask and never excludes.
        if ((attr & excludable & ~s->Attr) != 0) continue;
        F.Name = name;
        F.Attr = attr;
        F.Size = S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
        return 0;
    }
    return ENOENT;
}

}  // namespace

int FileGetAttr(const std::string& FileName) {
    struct stat st {};
    if (stat(FileName.c_str(), &st) != 0 && lstat(FileName.c_str(), &st) != 0) return -1;
    // Without its trailing slash "/a/.b/" yields the name ".b" and counts as hidden; with it the
    // name would be empty.
    return AttributesOf(st, ExtractFileName(ExcludeTrailingPathDelimiter(FileName)));
}

int FindFirst(const std::string& Path, int Attr, TSearchRec& F) {
    FindClose(F);
    auto state = std::make_shared<TSearchRec::TState>();
    state->Folder = ExtractFilePath(Path);
    state->Pattern = ExtractFileName(Path);
    state->Attr = Attr;
    // A path ending in '/' has no pattern and finds nothing.
    if (state->Pattern.empty()) return ENOENT;
    state->Dir = opendir(state->Folder.empty() ? "." : state->Folder.c_str());
    if (!state->Dir) return errno != 0 ? errno : ENOENT;
    F.FindHandle = std::move(state);
    const int r = Next(F);
    // A first search that finds nothing releases the folder at once; after a failed FindNext it
    // stays open until FindClose or the record's end.
    if (r != 0) FindClose(F);
    return r;
}

int FindNext(TSearchRec& F) { return Next(F); }

void FindClose(TSearchRec& F) { F.FindHandle.reset(); }

}  // namespace plat
