/*
 * Answers questions about the host system and wraps a few file, folder and font lookups. The
 * functions share no state, and the version checks return fixed answers. VLForceDirectories is the
 * only one that changes the disk.
 */
#include "imaging/core/vlsystem.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "platform/rtl/files.h"
#include "platform/rtl/sysutils.h"

namespace velbrin {

bool VLIs_Win2000_ME_XP() { return true; }
bool VLIs_XP() { return false; }
bool VLIs_98() { return false; }

bool VLIsRemoteSession() { return std::getenv("SSH_CONNECTION") != nullptr; }

bool VLMMXSupported() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("mmx");
#else
    return false;
#endif
}

int64_t _getfilesize(const std::string& FileName) {
    struct stat st;
    // stat follows symbolic links, so a link to a regular file gives the size of its target.
    if (FileName.empty() || ::stat(FileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<int64_t>(st.st_size);
}

bool VLDirectoryExists(const std::string& Path) { return plat::DirectoryExists(Path); }

// Recurses to the first existing ancestor, then creates folders on the way back: "/a/b/" becomes
// "/a/b" and asks for "/a" first.
bool VLForceDirectories(const std::string& Path) {
    if (Path.empty()) throw plat::EInOutError(ENOENT, "Cannot Create Directory");
    std::string dir = Path;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (dir == "/" || plat::DirectoryExists(dir)) return true;
    const size_t slash = dir.rfind('/');
    if (slash != std::string::npos) {
        // For "/a" the text before the slash is empty, which the recursive call would reject by
        // raising, so the root is passed instead.
        const std::string parent = slash == 0 ? std::string("/") : dir.substr(0, slash);
        if (!VLForceDirectories(parent)) return false;
    }
    // Another process may create the folder between the test above and this call.
    return plat::CreateDir(dir) || plat::DirectoryExists(dir);
}

plat::TFontStyles VLExtractStylesFromLogFont(const plat::TLogFont* LogFont) {
    plat::TFontStyles styles;
    if (!LogFont) return styles;
    if (LogFont->lfWeight >= plat::FW_BOLD) styles.Include(plat::fsBold);
    if (LogFont->lfItalic) styles.Include(plat::fsItalic);
    if (LogFont->lfUnderline) styles.Include(plat::fsUnderline);
    if (LogFont->lfStrikeOut) styles.Include(plat::fsStrikeOut);
    return styles;
}

}  // namespace velbrin
