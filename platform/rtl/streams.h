// The abstract stream and the platform's handle, file and memory streams.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/classes.h"

namespace plat {

enum TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };

// Reads and writes answer the number of bytes moved; seeks answer the new position. The platform's
// streams seek from the end as size + offset (offsets are 0 or negative).
class TStream : public TObject {
public:
    virtual int64_t Read(void* Buffer, int64_t Count) = 0;
    virtual int64_t Write(const void* Buffer, int64_t Count) = 0;
    virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;

    int64_t Position() { return Seek(0, soCurrent); }
    void SetPosition(int64_t Pos) { Seek(Pos, soBeginning); }
    virtual int64_t Size();
    virtual void SetSize(int64_t NewSize);

    // Whole transfers: EReadError / EWriteError when fewer bytes move.
    void ReadBuffer(void* Buffer, int64_t Count);
    void WriteBuffer(const void* Buffer, int64_t Count);
    // Count 0 copies the whole Source from its beginning (to its end when its size is unknown);
    // a negative Count copies nothing. Answers the bytes copied.
    int64_t CopyFrom(TStream& Source, int64_t Count);
};

// Open modes of file streams; the share flags are accepted and ignored.
enum : uint16_t {
    fmOpenRead = 0x0000,
    fmOpenWrite = 0x0001,
    fmOpenReadWrite = 0x0002,
    fmShareCompat = 0x0000,
    fmShareExclusive = 0x0010,
    fmShareDenyWrite = 0x0020,
    fmShareDenyRead = 0x0030,
    fmShareDenyNone = 0x0040,
    fmCreate = 0xFF00,
};

// A stream over an open file descriptor that it does not own.
class THandleStream : public TStream {
public:
    explicit THandleStream(int AHandle) : FHandle(AHandle) {}
    int Handle() const { return FHandle; }
    int64_t Read(void* Buffer, int64_t Count) override;
    int64_t Write(const void* Buffer, int64_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    void SetSize(int64_t NewSize) override;

protected:
    int FHandle;
};

// A stream over a named file that it opens and closes. fmCreate creates or truncates the file.
// Failures raise EFCreateError or EFOpenError with the file name and the system's reason.
class TFileStream : public THandleStream {
public:
    TFileStream(const std::string& AFileName, uint16_t Mode);
    ~TFileStream() override;
    const std::string& FileName() const { return FFileName; }

private:
    std::string FFileName;
};

// A stream over a block of memory set by a subclass; reads and seeks only.
class TCustomMemoryStream : public TStream {
public:
    void* Memory() const { return FMemory; }
    int64_t Read(void* Buffer, int64_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    int64_t Size() override { return FSize; }
    void SaveToStream(TStream& Stream);
    void SaveToFile(const std::string& FileName);

protected:
    void SetPointer(void* Ptr, int64_t ASize) {
        FMemory = Ptr;
        FSize = ASize;
    }
    int64_t FPosition = 0;

private:
    void* FMemory = nullptr;
    int64_t FSize = 0;
};

// A growable stream in memory that owns its bytes. Writing past the end zero-fills the gap.
// The block at least doubles when it grows and is not cleared beyond the size, so a stream written
// in pieces copies each byte about once; a block of a megabyte or more is mapped on its own and
// grows by remapping its pages, not by copying them.
class TMemoryStream : public TCustomMemoryStream {
public:
    TMemoryStream() = default;
    ~TMemoryStream() override;
    int64_t Write(const void* Buffer, int64_t Count) override;
    void SetSize(int64_t NewSize) override;
    void Clear();
    void LoadFromStream(TStream& Stream);
    void LoadFromFile(const std::string& FileName);
    int64_t Capacity() const { return FCapacity; }

private:
    void Reserve(int64_t NewCapacity);
    uint8_t* FData = nullptr;
    int64_t FCapacity = 0;
};

}  // namespace plat
