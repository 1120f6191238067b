#include "platform/rtl/fileheadstream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/rtl/sysutils.h"

namespace plat {

namespace {

// The thread's head buffer and whether a stream holds it.
struct THeadBuffer {
    std::vector<uint8_t> Bytes;
    bool InUse = false;
};

THeadBuffer& ThreadHead() {
    thread_local THeadBuffer buffer;
    return buffer;
}

// Reads up to Count bytes at Offset; answers how many (fewer only at the end of the file or on an
// error).
int64_t ReadAt(int Handle, uint8_t* Out, int64_t Count, int64_t Offset) {
    int64_t done = 0;
    while (done < Count) {
        const ssize_t n =
            ::pread(Handle, Out + done, static_cast<size_t>(Count - done), static_cast<off_t>(Offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    return done;
}

}  // namespace

TFileHeadStream::TFileHeadStream(const std::string& FileName, int64_t HeadSize) {
    // Not blocking keeps a pipe from holding the open; it changes nothing for a regular file.
    FHandle = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    int error = FHandle < 0 ? errno : 0;
    if (FHandle >= 0) {
        if (::fstat(FHandle, &st) != 0)
            error = errno;
        else if (S_ISDIR(st.st_mode))
            error = EISDIR;
        else if (!S_ISREG(st.st_mode))
            error = EINVAL;
    }
    if (error != 0) {
        if (FHandle >= 0) ::close(FHandle);
        FHandle = -1;
        throw EFOpenError("Cannot open file \"" + FileName + "\". " +
                          (error == EINVAL ? std::string("Not a regular file") : std::string(std::strerror(error))));
    }
    FSize = static_cast<int64_t>(st.st_size);
    const int64_t want = std::clamp<int64_t>(FSize, 0, std::max<int64_t>(HeadSize, 0));
    THeadBuffer& shared = ThreadHead();
    std::vector<uint8_t>* store = nullptr;
    if (!shared.InUse) {
        shared.InUse = true;
        store = &shared.Bytes;
    } else {
        FOwnsHead = true;
    }
    if (FOwnsHead) {
        if (want > 0) FOwnHead = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(want));
        FHead = FOwnHead.get();
    } else {
        if (int64_t(store->size()) < want) store->resize(static_cast<size_t>(want));
        FHead = store->data();
    }
    if (want > 0) FHeadFill = ReadAt(FHandle, FHead, want, 0);
}

TFileHeadStream::~TFileHeadStream() {
    if (!FOwnsHead) ThreadHead().InUse = false;
    if (FHandle >= 0) ::close(FHandle);
}

int64_t TFileHeadStream::Read(void* Buffer, int64_t Count) {
    if (Count <= 0 || FPos < 0) return 0;
    auto* out = static_cast<uint8_t*>(Buffer);
    int64_t done = 0;
    if (FPos < FHeadFill) {
        done = std::min(Count, FHeadFill - FPos);
        std::memcpy(out, FHead + FPos, static_cast<size_t>(done));
    }
    // Beyond the head, and only where the file has bytes: a file read whole asks nothing more.
    if (done < Count && FPos + done < FSize) done += ReadAt(FHandle, out + done, Count - done, FPos + done);
    FPos += done;
    return done;
}

int64_t TFileHeadStream::Seek(int64_t Offset, TSeekOrigin Origin) {
    const int64_t to = Origin == soBeginning ? Offset : Origin == soCurrent ? FPos + Offset : FSize + Offset;
    if (to < 0) return -1;
    FPos = to;
    return FPos;
}

}  // namespace plat
