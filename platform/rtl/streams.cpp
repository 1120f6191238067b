#include "platform/rtl/streams.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/rtl/addresssanitizer.h"
#include "platform/rtl/sysutils.h"

namespace plat {

int64_t TStream::Size() {
    int64_t pos = Seek(0, soCurrent);
    int64_t size = Seek(0, soEnd);
    Seek(pos, soBeginning);
    return size;
}

void TStream::SetSize(int64_t) {}

void TStream::ReadBuffer(void* Buffer, int64_t Count) {
    if (Count != 0 && Read(Buffer, Count) != Count) throw EReadError(SReadError);
}

void TStream::WriteBuffer(const void* Buffer, int64_t Count) {
    if (Count != 0 && Write(Buffer, Count) != Count) throw EWriteError(SWriteError);
}

int64_t TStream::CopyFrom(TStream& Source, int64_t Count) {
    const int64_t kChunk = 61440;
    if (Count < 0) return 0;
    if (Count == 0) {
        Source.SetPosition(0);
        Count = Source.Size();
        if (Count < 0) {
            // A source that cannot tell its size (a pipe): copy until it ends.
            std::vector<uint8_t> buf(static_cast<size_t>(kChunk));
            int64_t done = 0;
            for (int64_t n; (n = Source.Read(buf.data(), kChunk)) > 0; done += n) WriteBuffer(buf.data(), n);
            return done;
        }
    }
    std::vector<uint8_t> buf(static_cast<size_t>(std::min(Count, kChunk)) + 1);
    int64_t done = 0;
    while (done < Count) {
        int64_t n = std::min(Count - done, kChunk);
        Source.ReadBuffer(buf.data(), n);
        WriteBuffer(buf.data(), n);
        done += n;
    }
    return done;
}

// --- THandleStream -------------------------------------------------------------------------

int64_t THandleStream::Read(void* Buffer, int64_t Count) {
    if (Count <= 0 || FHandle < 0) return 0;
    auto* p = static_cast<uint8_t*>(Buffer);
    int64_t done = 0;
    while (done < Count) {
        ssize_t n = ::read(FHandle, p + done, static_cast<size_t>(Count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    return done;
}

int64_t THandleStream::Write(const void* Buffer, int64_t Count) {
    if (Count <= 0 || FHandle < 0) return 0;
    auto* p = static_cast<const uint8_t*>(Buffer);
    int64_t done = 0;
    while (done < Count) {
        ssize_t n = ::write(FHandle, p + done, static_cast<size_t>(Count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    return done;
}

int64_t THandleStream::Seek(int64_t Offset, TSeekOrigin Origin) {
    int whence = Origin == soBeginning ? SEEK_SET : Origin == soCurrent ? SEEK_CUR : SEEK_END;
    off_t r = ::lseek(FHandle, static_cast<off_t>(Offset), whence);
    return r < 0 ? -1 : static_cast<int64_t>(r);
}

void THandleStream::SetSize(int64_t NewSize) {
    int64_t pos = Position();
    if (::ftruncate(FHandle, static_cast<off_t>(NewSize)) != 0)
        throw EStreamError(std::string("Cannot set the stream size: ") + std::strerror(errno));
    if (pos > NewSize) Seek(NewSize, soBeginning);
}

// --- TFileStream ---------------------------------------------------------------------------

namespace {
int OpenFile(const std::string& Name, uint16_t Mode) {
    if (Mode == fmCreate || (Mode & 0xFF00) == fmCreate)
        return ::open(Name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    int access = (Mode & 3) == fmOpenWrite ? O_WRONLY : (Mode & 3) == fmOpenReadWrite ? O_RDWR : O_RDONLY;
    return ::open(Name.c_str(), access | O_CLOEXEC);
}
}  // namespace

TFileStream::TFileStream(const std::string& AFileName, uint16_t Mode)
    : THandleStream(OpenFile(AFileName, Mode)), FFileName(AFileName) {
    // A folder opens for reading on Linux, but it is no file: reads fail and its size is meaningless.
    struct stat st;
    if (FHandle >= 0 && ::fstat(FHandle, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(FHandle);
        FHandle = -1;
        errno = EISDIR;
    }
    if (FHandle < 0) {
        std::string reason = std::strerror(errno);
        if ((Mode & 0xFF00) == fmCreate) throw EFCreateError("Cannot create file \"" + AFileName + "\". " + reason);
        throw EFOpenError("Cannot open file \"" + AFileName + "\". " + reason);
    }
}

TFileStream::~TFileStream() {
    if (FHandle >= 0) ::close(FHandle);
}

// --- TCustomMemoryStream -------------------------------------------------------------------

int64_t TCustomMemoryStream::Read(void* Buffer, int64_t Count) {
    if (Count <= 0 || FPosition < 0 || FPosition >= FSize) return 0;
    int64_t n = std::min(Count, FSize - FPosition);
    std::memcpy(Buffer, static_cast<uint8_t*>(FMemory) + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
}

int64_t TCustomMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
    switch (Origin) {
        case soBeginning: FPosition = Offset; break;
        case soCurrent: FPosition += Offset; break;
        case soEnd: FPosition = FSize + Offset; break;
    }
    return FPosition;
}

void TCustomMemoryStream::SaveToStream(TStream& Stream) {
    if (FSize != 0) Stream.WriteBuffer(FMemory, FSize);
}

void TCustomMemoryStream::SaveToFile(const std::string& FileName) {
    TFileStream f(FileName, fmCreate);
    SaveToStream(f);
}

// --- TMemoryStream -------------------------------------------------------------------------

namespace {

// From this capacity on the stream's block is mapped on its own, in huge pages where the system
// gives them: it then grows by remapping its pages (no copy), and they are faulted in 2 MiB at a
// time instead of 4 KiB, which makes a stream of megabytes about a fifth cheaper to fill than
// from the C heap. A smaller block comes from the C heap. The capacity tells which it is. Under
// the address sanitizer every block comes from the heap, so that it checks every access.
constexpr int64_t kMappedFrom = kAddressSanitizer ? INT64_MAX : int64_t(1) << 20;

// The largest block a stream asks for: 1 TiB, more than any machine this runs on can give. A
// larger request is refused here, before an allocator sees it (the address sanitizer's would end
// the process on a request past 1 TiB instead of failing it).
constexpr int64_t kMaxCapacity = int64_t(1) << 40;

void ReleaseBlock(uint8_t* Data, int64_t Capacity) {
    if (Capacity >= kMappedFrom)
        ::munmap(Data, static_cast<size_t>(Capacity));
    else
        std::free(Data);
}

}  // namespace

TMemoryStream::~TMemoryStream() { ReleaseBlock(FData, FCapacity); }

void TMemoryStream::Reserve(int64_t NewCapacity) {
    if (NewCapacity <= FCapacity) return;
    if (NewCapacity > kMaxCapacity) throw EOutOfMemory("Out of memory while expanding memory stream");
    // Doubles at least, in 8 KB steps, so that byte-wise writes stay linear and a large stream is
    // moved only a few times. The bytes past the size are left as they are: Write and SetSize
    // clear what they expose.
    int64_t grown = std::min(std::max(NewCapacity, FCapacity * 2), kMaxCapacity);
    grown = (grown + 8191) & ~int64_t(8191);
    void* Block = nullptr;
    if (grown < kMappedFrom) {
        Block = std::realloc(FData, static_cast<size_t>(grown));
        if (!Block) throw EOutOfMemory("Out of memory while expanding memory stream");
    } else {
        const bool Mapped = FCapacity >= kMappedFrom;
        Block = Mapped ? ::mremap(FData, static_cast<size_t>(FCapacity), static_cast<size_t>(grown), MREMAP_MAYMOVE)
                       : ::mmap(nullptr, static_cast<size_t>(grown), PROT_READ | PROT_WRITE,
                                MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (Block == MAP_FAILED) throw EOutOfMemory("Out of memory while expanding memory stream");
#ifdef MADV_HUGEPAGE
        ::madvise(Block, static_cast<size_t>(grown), MADV_HUGEPAGE);
#endif
        if (!Mapped) {
            if (Size() > 0) std::memcpy(Block, FData, static_cast<size_t>(Size()));
            std::free(FData);
        }
    }
    FData = static_cast<uint8_t*>(Block);
    FCapacity = grown;
}

int64_t TMemoryStream::Write(const void* Buffer, int64_t Count) {
    if (Count <= 0 || FPosition < 0 || Count > INT64_MAX - FPosition) return 0;
    int64_t end = FPosition + Count;
    int64_t old = Size();
    if (end > old) {
        Reserve(end);
        if (FPosition > old) std::memset(FData + old, 0, static_cast<size_t>(FPosition - old));
        SetPointer(FData, end);
    }
    std::memcpy(FData + FPosition, Buffer, static_cast<size_t>(Count));
    FPosition = end;
    return Count;
}

void TMemoryStream::SetSize(int64_t NewSize) {
    if (NewSize < 0) NewSize = 0;
    const int64_t old = Size();
    Reserve(NewSize);
    // The block is not cleared when it grows, and bytes cut off earlier may still be there.
    if (NewSize > old) std::memset(FData + old, 0, static_cast<size_t>(NewSize - old));
    SetPointer(FData, NewSize);
    if (FPosition > NewSize) FPosition = NewSize;
}

void TMemoryStream::Clear() {
    ReleaseBlock(FData, FCapacity);
    FData = nullptr;
    FCapacity = 0;
    SetPointer(nullptr, 0);
    FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream& Stream) {
    Stream.SetPosition(0);
    int64_t n = Stream.Size();
    SetSize(n);
    if (n != 0) Stream.ReadBuffer(FData, n);
    FPosition = 0;
}

void TMemoryStream::LoadFromFile(const std::string& FileName) {
    TFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(f);
}

}  // namespace plat
