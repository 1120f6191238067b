// Replacing a file's content without the risk of leaving it half written: the new content goes to
// a temporary file in the same folder, which is flushed to the disk and then renamed over the
// original in one step, so that after a crash the file holds either its old or its new content.
#pragma once

#include <functional>
#include <string>

#include "platform/rtl/streams.h"

namespace plat {

// Write receives a stream on the temporary file (positioned at 0) and writes the new content.
// The temporary file takes the permission bits, the extended attributes, and the owner and group
// as far as the user may set them (root: both; another user: the group when a member of it) of
// FileName (of the file a symbolic link points to, which is the one replaced) and is renamed over
// it after the data reached the disk; a missing FileName is created with the permission bits 0644.
// A file with several hard links is replaced under this name only: the other names keep the old
// content. A file without the owner's write permission is not replaced, whoever runs the program,
// nor a file the user may not write (the folder's permission is not enough): EFCreateError, as
// when such a file is opened for writing. An extended attribute of the user namespace that cannot
// be copied fails with EWriteError; those of other namespaces are copied where permitted. Any failure removes the
// temporary file and leaves FileName as it was: EFCreateError when no temporary file can be made (or FileName is not a
// regular file or is read-only), EWriteError when writing, flushing or renaming fails (an exception of Write other than
// plat::Exception passes unchanged).
void SafeReplaceFile(const std::string& FileName, const std::function<void(TStream&)>& Write);

// The whole of Content, from its beginning, becomes the new content of FileName.
void SafeReplaceFile(const std::string& FileName, TStream& Content);

}  // namespace plat
