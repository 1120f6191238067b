/*
 * Thin wrappers over the system's file calls, and text functions that split and rebuild file
 * names. The wrappers report failure through their result, without saying why. The name functions
 * work on the text alone, so the path need not exist; they cut at the last '/', and the changing
 * ones build on the extracting ones.
 */
#include "platform/rtl/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace plat {

namespace fs = std::filesystem;

bool FileExists(const std::string& FileName) {
    struct stat st;
    return ::stat(FileName.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& Dir) {
    struct stat st;
    return !Dir.empty() && ::stat(Dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateDir(const std::string& Dir) { return ::mkdir(Dir.c_str(), 0777) == 0; }

bool DeleteFile(const std::string& FileName) { return ::unlink(FileName.c_str()) == 0; }

bool RenameFile(const std::string& OldName, const std::string& NewName) {
    return std::rename(OldName.c_str(), NewName.c_str()) == 0;
}

bool CopyFile(const std::string& Source, const std::string& Dest) {
    std::error_code ec;
    // With an error code passed in, a failed copy gives false instead of a filesystem exception.
    return fs::copy_file(Source, Dest, fs::copy_options::overwrite_existing, ec) && !ec;
}

int64_t FileSize(const std::string& FileName) {
    struct stat st;
    if (::stat(FileName.c_str(), &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

std::string ExtractFilePath(const std::string& FileName) {
    size_t p = FileName.rfind(PathDelim);
    return p == std::string::npos ? std::string() : FileName.substr(0, p + 1);
}

std::string ExtractFileDir(const std::string& FileName) {
    size_t p = FileName.rfind(PathDelim);
    if (p == std::string::npos) return std::string();
    // A file directly under the root keeps the slash: "/a.txt" gives "/", not an empty name.
    if (p == 0) return "/";
    return FileName.substr(0, p);
}

std::string ExtractFileName(const std::string& FileName) {
    size_t p = FileName.rfind(PathDelim);
    return p == std::string::npos ? FileName : FileName.substr(p + 1);
}

std::string ExtractFileExt(const std::string& FileName) {
    size_t slash = FileName.rfind(PathDelim);
    size_t dot = FileName.rfind('.');
    // A dot before the last slash belongs to a folder: "/a.b/c" has no extension. A leading dot
    // does count, so ".profile" is all extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
    return FileName.substr(dot);
}

std::string ChangeFileExt(const std::string& FileName, const std::string& Extension) {
    std::string ext = ExtractFileExt(FileName);
    // "a/b.txt" is cut from 7 characters to 3, then Extension is added as given, so it must bring
    // its own dot.
    return FileName.substr(0, FileName.size() - ext.size()) + Extension;
}

std::string IncludeTrailingPathDelimiter(const std::string& Path) {
    // An empty path is not returned as it is: it becomes "/".
    if (!Path.empty() && Path.back() == PathDelim) return Path;
    return Path + PathDelim;
}

std::string ExcludeTrailingPathDelimiter(const std::string& Path) {
    // The size test keeps the root "/" whole.
    if (Path.size() > 1 && Path.back() == PathDelim) return Path.substr(0, Path.size() - 1);
    return Path;
}

std::string GetTempDirectory() {
    const char* t = std::getenv("TMPDIR");
    std::string dir = (t && *t && DirectoryExists(t)) ? t : "/tmp";
    return IncludeTrailingPathDelimiter(dir);
}

}  // namespace plat
