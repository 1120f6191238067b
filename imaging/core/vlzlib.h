// Deflate and inflate on memory blocks, strings and streams, and two stream classes that
// compress what is written to them into another stream or decompress what they read from one.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/classes.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"

namespace velbrin {

// zlib's own stream record, passed to zlib by reference.
using TZStreamRec = z_stream;

// Maps to the zlib levels 0, 1, -1 (zlib's default) and 9.
enum TZCompressionLevel { zcNone, zcFastest, zcDefault, zcMax };

class EZLibError : public plat::Exception {
public:
    using plat::Exception::Exception;
};
class EZCompressionError : public EZLibError {
public:
    using EZLibError::EZLibError;
};
class EZDecompressionError : public EZLibError {
public:
    using EZLibError::EZLibError;
};

// Deflates a memory block into a complete zlib stream.
std::vector<uint8_t> ZCompress(const void* InBuffer, size_t InSize, TZCompressionLevel Level = zcDefault);
// Inflates one zlib stream from a memory block; OutEstimate (0: none) is the expected output
// size. Truncated or corrupt input raises EZDecompressionError; bytes after the stream are ignored.
std::vector<uint8_t> ZDecompress(const void* InBuffer, size_t InSize, size_t OutEstimate = 0);

// The same on strings of bytes.
std::string ZCompressStr(const std::string& S, TZCompressionLevel Level = zcDefault);
std::string ZDecompressStr(const std::string& S);

// From InStream's position to its end into OutStream. ZDecompressStream stops at the end of the
// zlib stream and leaves InStream just behind it.
void ZCompressStream(plat::TStream& InStream, plat::TStream& OutStream, TZCompressionLevel Level = zcDefault);
void ZDecompressStream(plat::TStream& InStream, plat::TStream& OutStream);

// Common part of the two stream classes. The other stream is not owned; its position as last
// used by this stream is remembered and restored when someone else moved it in between.
class TCustomZStream : public plat::TStream {
public:
    ~TCustomZStream() override = default;

    // Raised by DoProgress with this stream as sender.
    plat::TNotifyEvent OnProgress;

protected:
    explicit TCustomZStream(plat::TStream& Strm);
    virtual void DoProgress();

    static constexpr size_t kBufferSize = 65536;

    plat::TStream& FStrm;
    int64_t FStrmPos;
    TZStreamRec FZRec{};
    std::vector<uint8_t> FBuffer;
};

// Write-only: deflates everything written into Target. The compressed data is complete in the
// target only after destruction; up to 65,536 compressed bytes wait in the buffer until then.
class TZCompressionStream : public TCustomZStream {
public:
    explicit TZCompressionStream(plat::TStream& Target, TZCompressionLevel Level = zcDefault);
    ~TZCompressionStream() override;  // finishes the zlib stream; never throws

    int64_t Read(void* Buffer, int64_t Count) override;  // raises EZCompressionError
    int64_t Write(const void* Buffer, int64_t Count) override;
    // Only offset 0 from the current position: answers the uncompressed bytes written so far.
    int64_t Seek(int64_t Offset, plat::TSeekOrigin Origin) override;

    // (1 - compressed / uncompressed) x 100 for what has been passed on so far; 0 before any input.
    float GetCompressionRate() const;

private:
    void WriteBufferToTarget(size_t Count);
};

// Read-only: inflates one zlib stream read from Source, starting at Source's position at creation.
class TZDecompressionStream : public TCustomZStream {
public:
    explicit TZDecompressionStream(plat::TStream& Source);
    ~TZDecompressionStream() override;

    // Answers the bytes delivered; fewer than Count at the end of the zlib stream or when the
    // source ends first. At the end of the zlib stream the source is left just behind it.
    int64_t Read(void* Buffer, int64_t Count) override;
    int64_t Write(const void* Buffer, int64_t Count) override;  // raises EZDecompressionError
    // Forward only (by reading), rewind to the start of the compressed data (offset 0 from the
    // beginning), or 0 from the end (reads to the end). Answers the bytes delivered so far.
    int64_t Seek(int64_t Offset, plat::TSeekOrigin Origin) override;

private:
    void Skip(int64_t Count);

    int64_t FStartPos;        // where the compressed data begins in the source
    bool FStreamEnd = false;  // inflate has answered stream end
};

}  // namespace velbrin
