/*
 * Keeps data in a temporary file that has no name on disk and lives only through its descriptor.
 * Map copies a region into a heap block the buffer owns, and releasing the block writes it back if
 * it was mapped for writing, so changes reach the file only then. Mappings do not see each other's
 * changes. DeAllocate releases the blocks first and closes the descriptor last, which frees the
 * file.
 */
#include "imaging/core/vlfilebuffer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <random>

#include "platform/rtl/files.h"
#include "platform/rtl/sysutils.h"

namespace velbrin {

std::string DefTEMPPATH;

namespace {

constexpr int64_t kCopyChunk = 1048576;

uint32_t RandomTempNumber() {
    // One generator per thread, so threads draw numbers without locking.
    thread_local std::mt19937 gen{std::random_device{}()};
    return std::uniform_int_distribution<uint32_t>(0, 2147483646u)(gen);
}

// Whole transfers at 64-bit offsets; false on an error or a short transfer.
bool ReadAt(int fd, void* Buffer, int64_t Count, int64_t Offset) {
    auto* p = static_cast<uint8_t*>(Buffer);
    while (Count > 0) {
        ssize_t n = ::pread(fd, p, static_cast<size_t>(Count), static_cast<off_t>(Offset));
        // A signal may interrupt the call before any data moved; that is retried. A return of 0
        // means the file ended before Count bytes were read, which counts as failure.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        Count -= n;
        Offset += n;
    }
    return true;
}

bool WriteAt(int fd, const void* Buffer, int64_t Count, int64_t Offset) {
    auto* p = static_cast<const uint8_t*>(Buffer);
    while (Count > 0) {
        ssize_t n = ::pwrite(fd, p, static_cast<size_t>(Count), static_cast<off_t>(Offset));
        if (n < 0 && errno == EINTR) continue;
        // Partial writes continue from where they stopped. Writing past the end lengthens the
        // file.
        if (n <= 0) return false;
        p += n;
        Count -= n;
        Offset += n;
    }
    return true;
}

std::string ErrnoText() { return std::strerror(errno); }

}  // namespace

std::string VLTempDirectory() {
    if (!DefTEMPPATH.empty()) return plat::IncludeTrailingPathDelimiter(DefTEMPPATH);
    return plat::GetTempDirectory();
}

std::string VLGetTempFileName(const std::string& Prefix, const std::string& Directory) {
    std::string name;
    do {
        // Directory is joined as it stands, so it must end with a delimiter. Number 16 with prefix
        // vltemp gives vltemp-00000010.tmp.
        name = Directory + Prefix + "-" + plat::IntToHex(RandomTempNumber(), 8) + ".tmp";
    } while (plat::FileExists(name));
    return name;
}

std::string VLGetTempFileName2() { return VLGetTempFileName("vltemp", VLTempDirectory()); }

TVLFileBuffer::~TVLFileBuffer() {
    try {
        DeAllocate();
    } catch (...) {
        // A failed write-back cannot be reported from a destructor; the file is gone either way.
    }
}

std::string TVLFileBuffer::ContentPath() const {
    // Lets code that needs a path open the nameless file; it holds only inside this process and
    // until DeAllocate closes the descriptor.
    return FHandle < 0 ? std::string() : "/proc/self/fd/" + std::to_string(FHandle);
}

int64_t TVLFileBuffer::FileSize() const {
    if (FHandle < 0) return -1;
    struct stat st {};
    if (::fstat(FHandle, &st) != 0) return -1;
    return st.st_size;
}

bool TVLFileBuffer::AllocateFile(int64_t Size, const std::string& Prefix) {
    if (IsAllocated() || Size < 0) return false;
    const std::string dir = VLTempDirectory();
    // A name that appeared between the existence check and the creation is drawn again.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = VLGetTempFileName(Prefix, dir);
        // O_EXCL makes creation fail if the name exists, so another file is never taken over.
        int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST || errno == EINTR) continue;
            return false;
        }
        if (::ftruncate(fd, static_cast<off_t>(Size)) != 0) {
            ::close(fd);
            ::unlink(name.c_str());
            return false;
        }
        ::unlink(name.c_str());
        // The name is already removed, so the system reclaims the space when the descriptor
        // closes, even if the process dies. FFileName remains only as text, for example in error
        // messages.
        FHandle = fd;
        FFileName = std::move(name);
        return true;
    }
    return false;
}

void TVLFileBuffer::ReAllocateFile(int64_t Size) {
    if (!IsAllocated()) return;
    // Growing adds zero bytes, shrinking cuts the end off. Mapped blocks are untouched, and
    // releasing a writable one beyond the new end lengthens the file again.
    if (Size < 0 || ::ftruncate(FHandle, static_cast<off_t>(Size)) != 0)
        throw plat::EWriteError("Cannot resize temporary file " + FFileName + ": " + ErrnoText());
}

bool TVLFileBuffer::DeAllocate() {
    if (!IsAllocated()) return false;
    std::exception_ptr failure;
    try {
        UnMapAll();
    } catch (...) {
        // Held back so that the descriptor is closed and the state reset before the caller learns
        // of a failed write.
        failure = std::current_exception();
    }
    ::close(FHandle);
    FHandle = -1;
    FFileName.clear();
    if (failure) std::rethrow_exception(failure);
    return true;
}

void* TVLFileBuffer::Map(int64_t Position, int64_t Size, TVLDataAccess Access) {
    if (Size < 0 || Position < 0) throw plat::EReadError(plat::SReadError);
    // At least one byte, so that every block has its own address.
    std::unique_ptr<uint8_t[]> block(new uint8_t[static_cast<size_t>(Size > 0 ? Size : 1)]);
    // The region must lie wholly inside the file to be read. Without vldRead the block's contents
    // are undefined, and with vldWrite all of it is written back, so the caller must fill it.
    if (IsAllocated() && Access.Contains(vldRead) && !ReadAt(FHandle, block.get(), Size, Position))
        throw plat::EReadError(plat::SReadError);
    void* result = block.get();
    FMappings.push_back(TVLFileMapping{Position, Size, std::move(block), Access});
    return result;
}

int TVLFileBuffer::IndexOf(const void* Block) const {
    for (size_t i = 0; i < FMappings.size(); ++i)
        if (FMappings[i].Block.get() == Block) return static_cast<int>(i);
    return -1;
}

void TVLFileBuffer::ReleaseMapping(size_t Index) {
    // Taken out of the list before writing: a failed write still drops the block, which lets the
    // loop in UnMapAll end.
    TVLFileMapping m = std::move(FMappings[Index]);
    FMappings.erase(FMappings.begin() + static_cast<std::ptrdiff_t>(Index));
    if (IsAllocated() && m.Access.Contains(vldWrite) && !WriteAt(FHandle, m.Block.get(), m.Size, m.Position))
        throw plat::EWriteError(plat::SWriteError);
}

void TVLFileBuffer::UnMap(void* Block) {
    int i = IndexOf(Block);
    if (i < 0) throw plat::EListError("List index out of bounds (-1)");
    ReleaseMapping(static_cast<size_t>(i));
}

void TVLFileBuffer::UnMapAll() {
    if (!IsAllocated()) return;
    std::exception_ptr failure;
    while (!FMappings.empty()) {
        try {
            // Newest first, so where writable blocks overlap the oldest is written last and its
            // bytes remain.
            ReleaseMapping(FMappings.size() - 1);
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);
}

void TVLFileBuffer::CopyTo(TVLFileBuffer& Dest, int64_t Position, int64_t Size) {
    if (!IsAllocated() || !Dest.IsAllocated()) return;
    // Pending changes on both sides go to the files first, so the copy sees them and no old block
    // of Dest overwrites it later. Copying to itself does only this.
    UnMapAll();
    Dest.UnMapAll();
    if (&Dest == this || Size <= 0) return;
    if (Position < 0) throw plat::EReadError(plat::SReadError);
    const bool wholeFile = Position == 0 && Size == FileSize();
    // Copied descriptor to descriptor: Dest never loses its file, even when the copy fails.
    std::unique_ptr<uint8_t[]> buf(new uint8_t[static_cast<size_t>(std::min(Size, kCopyChunk))]);
    for (int64_t done = 0; done < Size;) {
        // Data keeps its offset in Dest. A size of 2621440 goes in pieces of 1048576, 1048576 and
        // 524288.
        int64_t n = std::min(Size - done, kCopyChunk);
        if (!ReadAt(FHandle, buf.get(), n, Position + done)) throw plat::EReadError(plat::SReadError);
        if (!WriteAt(Dest.FHandle, buf.get(), n, Position + done)) throw plat::EWriteError(plat::SWriteError);
        done += n;
    }
    // After a copy of the whole file, a longer Dest is cut to the same length; a partial copy
    // leaves its other bytes alone.
    if (wholeFile && ::ftruncate(Dest.FHandle, static_cast<off_t>(Size)) != 0)
        throw plat::EWriteError(plat::SWriteError);
}

}  // namespace velbrin
