// Files, folders, file names and the temporary folder.
#pragma once

#include <cstdint>
#include <string>

namespace plat {

constexpr char PathDelim = '/';

bool FileExists(const std::string& FileName);  // a regular file (or a link to one)
bool DirectoryExists(const std::string& Dir);
bool CreateDir(const std::string& Dir);  // false when it could not be made
bool DeleteFile(const std::string& FileName);
bool RenameFile(const std::string& OldName, const std::string& NewName);  // replaces NewName
bool CopyFile(const std::string& Source, const std::string& Dest);        // replaces Dest
int64_t FileSize(const std::string& FileName);                            // -1 when it cannot be read

std::string ExtractFilePath(const std::string& FileName);  // up to and including the last '/'
std::string ExtractFileDir(const std::string& FileName);   // without the trailing '/'
std::string ExtractFileName(const std::string& FileName);
std::string ExtractFileExt(const std::string& FileName);  // with the dot; "" when none
std::string ChangeFileExt(const std::string& FileName, const std::string& Extension);
std::string IncludeTrailingPathDelimiter(const std::string& Path);
std::string ExcludeTrailingPathDelimiter(const std::string& Path);

// The system's temporary folder ($TMPDIR, else /tmp) with a trailing '/'.
std::string GetTempDirectory();

}  // namespace plat
