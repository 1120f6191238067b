// The temporary-file store: one temporary file lent out as ordinary memory blocks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/pixelformat.h"
#include "platform/rtl/classes.h"

namespace velbrin {

// Folder for the library's temporary files; empty means the system's temporary folder.
extern std::string DefTEMPPATH;

// One lent-out range of the file.
struct TVLFileMapping {
    int64_t Position = 0;
    int64_t Size = 0;
    std::unique_ptr<uint8_t[]> Block;
    TVLDataAccess Access;
};

// Owns one temporary file (created exclusively, mode 0600). Its name is removed from the folder as
// soon as the file is made, so nothing is left behind even when the process is killed; the open
// file lives until DeAllocate closes it. Map copies a
// range into a fresh block (reading it only with vldRead); UnMap copies it back (only with
// vldWrite) and frees the block. Overlapping mappings are independent copies; the one released
// last wins. Used by one thread at a time.
class TVLFileBuffer : public plat::TObject {
public:
    TVLFileBuffer() = default;
    ~TVLFileBuffer() override;

    // The name the file was created under (no longer in its folder once created).
    const std::string& FileName() const { return FFileName; }
    // A path that reaches the open file's bytes while allocated (through /proc); empty otherwise.
    std::string ContentPath() const;
    bool IsAllocated() const { return FHandle >= 0; }
    // Current length of the file in bytes; -1 when not allocated.
    int64_t FileSize() const;

    // Creates a new temporary file of Size bytes (reading as zeros) in DefTEMPPATH or the system's
    // temporary folder. False when it cannot be created or sized.
    bool AllocateFile(int64_t Size, const std::string& Prefix);
    // Grows or cuts the file; bytes below the new size stay. EWriteError on failure.
    void ReAllocateFile(int64_t Size);
    // Releases every mapping (writing back) and closes the file, which frees it; true when it was
    // allocated.
    bool DeAllocate();

    // A block of Size bytes holding the range at Position (filled from the file only with vldRead
    // on an allocated buffer). EReadError when the range cannot be read.
    void* Map(int64_t Position, int64_t Size, TVLDataAccess Access);
    // Writes the block back when it was mapped with vldWrite, then frees it (also when the write
    // fails, raising EWriteError afterwards). EListError for a block that is not mapped.
    void UnMap(void* Block);
    // Releases every mapping, the last mapped first.
    void UnMapAll();
    int IndexOf(const void* Block) const;
    int MappingCount() const { return static_cast<int>(FMappings.size()); }

    // Copies Size bytes at Position of this file to the same position of Dest's file, after both
    // buffers released their mappings. A copy of the whole file leaves Dest exactly as long as this
    // file. On failure Dest keeps its (partly written) file and stays allocated.
    void CopyTo(TVLFileBuffer& Dest, int64_t Position, int64_t Size);

private:
    void ReleaseMapping(size_t Index);

    std::string FFileName;
    int FHandle = -1;
    std::vector<TVLFileMapping> FMappings;
};

// Directory + Prefix + "-" + eight upper-case hex digits of a random number 0..2147483646 + ".tmp";
// a new number is drawn while a file of that name exists. Directory must end with '/'.
std::string VLGetTempFileName(const std::string& Prefix, const std::string& Directory);
// VLGetTempFileName with the prefix "vltemp" in the library's temporary folder.
std::string VLGetTempFileName2();
// The library's temporary folder with a trailing '/': DefTEMPPATH when set, else the system's.
std::string VLTempDirectory();

}  // namespace velbrin
