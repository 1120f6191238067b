#include "imaging/core/vlzlib.h"

#include <algorithm>
#include <array>

namespace velbrin {

namespace {

const char* const SInvalidStreamOp = "Invalid ZStream operation!";

// zlib's avail fields are 32-bit: large blocks go through in pieces of at most this size.
constexpr size_t kMaxChunk = size_t(1) << 30;
// Buffers of the stream-to-stream routines and the piece size of skipping reads.
constexpr size_t kRoutineBufferSize = 32768;
constexpr size_t kSkipSize = 8192;

int ZLevel(TZCompressionLevel Level) {
    static constexpr int kLevels[] = {Z_NO_COMPRESSION, Z_BEST_SPEED, Z_DEFAULT_COMPRESSION, Z_BEST_COMPRESSION};
    return kLevels[static_cast<int>(Level)];
}

// zlib's texts for the codes 2 down to -6, indexed by 2 minus the code.
std::string ZErrorText(int Code) {
    static const char* const kTexts[] = {"need dictionary",     "stream end",   "",
                                         "file error",          "stream error", "data error",
                                         "insufficient memory", "buffer error", "incompatible version"};
    int index = 2 - Code;
    if (index < 0 || index >= static_cast<int>(std::size(kTexts))) return "";
    return kTexts[index];
}

// Negative results raise; 0 and above are passed back.
int ZCompressCheck(int Code) {
    if (Code < 0) throw EZCompressionError(ZErrorText(Code));
    return Code;
}

// As ZCompressCheck for the inflate side. A preset dictionary is never supplied here, so a
// stream that asks for one cannot be decoded: that is an error too, not a result to loop on.
int ZDecompressCheck(int Code) {
    if (Code < 0 || Code == Z_NEED_DICT) throw EZDecompressionError(ZErrorText(Code));
    return Code;
}

uInt ChunkOf(size_t Count) { return static_cast<uInt>(std::min(Count, kMaxChunk)); }

size_t RoundUp256(size_t N) { return (N + 255) & ~size_t(255); }

// Ends deflate or inflate when a routine leaves by an exception; the normal path ends it itself
// and tests the result.
class ZEndGuard {
public:
    ZEndGuard(z_stream& Rec, bool Deflate) : FRec(Rec), FDeflate(Deflate) {}
    ~ZEndGuard() {
        if (FActive) FDeflate ? deflateEnd(&FRec) : inflateEnd(&FRec);
    }
    int End() {
        FActive = false;
        return FDeflate ? deflateEnd(&FRec) : inflateEnd(&FRec);
    }

private:
    z_stream& FRec;
    bool FDeflate;
    bool FActive = true;
};

}  // namespace

// --- Memory blocks --------------------------------------------------------------------------------

std::vector<uint8_t> ZCompress(const void* InBuffer, size_t InSize, TZCompressionLevel Level) {
    const auto* in = static_cast<const uint8_t*>(InBuffer);
    std::vector<uint8_t> out(RoundUp256(InSize + InSize / 10 + 12));
    z_stream rec{};
    ZCompressCheck(deflateInit(&rec, ZLevel(Level)));
    ZEndGuard guard(rec, true);

    size_t inLeft = InSize;  // not yet handed to deflate
    size_t produced = 0;
    for (;;) {
        if (rec.avail_in == 0 && inLeft > 0) {
            rec.next_in = const_cast<Bytef*>(in + (InSize - inLeft));
            rec.avail_in = ChunkOf(inLeft);
            inLeft -= rec.avail_in;
        }
        if (produced == out.size()) out.resize(out.size() + 256);
        rec.next_out = out.data() + produced;
        rec.avail_out = ChunkOf(out.size() - produced);
        const uInt room = rec.avail_out;
        int ret = ZCompressCheck(deflate(&rec, inLeft == 0 ? Z_FINISH : Z_NO_FLUSH));
        produced += room - rec.avail_out;
        if (ret == Z_STREAM_END) break;
    }
    ZCompressCheck(guard.End());
    out.resize(produced);
    return out;
}

std::vector<uint8_t> ZDecompress(const void* InBuffer, size_t InSize, size_t OutEstimate) {
    const auto* in = static_cast<const uint8_t*>(InBuffer);
    // Growth step: the input size rounded up to 256 (never 0, so an empty input still has room).
    const size_t step = std::max<size_t>(RoundUp256(InSize), 256);
    std::vector<uint8_t> out(OutEstimate > 0 ? OutEstimate : step);
    z_stream rec{};
    ZDecompressCheck(inflateInit(&rec));
    ZEndGuard guard(rec, false);

    size_t inLeft = InSize;
    size_t produced = 0;
    for (;;) {
        if (rec.avail_in == 0 && inLeft > 0) {
            rec.next_in = const_cast<Bytef*>(in + (InSize - inLeft));
            rec.avail_in = ChunkOf(inLeft);
            inLeft -= rec.avail_in;
        }
        if (produced == out.size()) out.resize(out.size() + step);
        rec.next_out = out.data() + produced;
        rec.avail_out = ChunkOf(out.size() - produced);
        const uInt room = rec.avail_out;
        // With room for output and all remaining input given, "buffer error" means the input
        // ended before the end of the zlib stream.
        int ret = ZDecompressCheck(inflate(&rec, Z_NO_FLUSH));
        produced += room - rec.avail_out;
        if (ret == Z_STREAM_END) break;
    }
    ZDecompressCheck(guard.End());
    out.resize(produced);
    return out;
}

std::string ZCompressStr(const std::string& S, TZCompressionLevel Level) {
    std::vector<uint8_t> out = ZCompress(S.data(), S.size(), Level);
    return std::string(out.begin(), out.end());
}

std::string ZDecompressStr(const std::string& S) {
    std::vector<uint8_t> out = ZDecompress(S.data(), S.size(), 0);
    return std::string(out.begin(), out.end());
}

// --- Stream to stream -----------------------------------------------------------------------------

void ZCompressStream(plat::TStream& InStream, plat::TStream& OutStream, TZCompressionLevel Level) {
    std::vector<uint8_t> inBuf(kRoutineBufferSize), outBuf(kRoutineBufferSize);
    z_stream rec{};
    ZCompressCheck(deflateInit(&rec, ZLevel(Level)));
    ZEndGuard guard(rec, true);

    int64_t n;
    while ((n = InStream.Read(inBuf.data(), kRoutineBufferSize)) > 0) {
        rec.next_in = inBuf.data();
        rec.avail_in = static_cast<uInt>(n);
        do {
            rec.next_out = outBuf.data();
            rec.avail_out = kRoutineBufferSize;
            int ret = deflate(&rec, Z_NO_FLUSH);
            // "buffer error" only says that there was nothing left to do.
            if (!(ret == Z_BUF_ERROR && rec.avail_in == 0)) ZCompressCheck(ret);
            OutStream.WriteBuffer(outBuf.data(), kRoutineBufferSize - rec.avail_out);
        } while (rec.avail_in > 0 || rec.avail_out == 0);
    }
    int ret;
    do {
        rec.next_out = outBuf.data();
        rec.avail_out = kRoutineBufferSize;
        ret = ZCompressCheck(deflate(&rec, Z_FINISH));
        OutStream.WriteBuffer(outBuf.data(), kRoutineBufferSize - rec.avail_out);
    } while (ret != Z_STREAM_END);
    ZCompressCheck(guard.End());
}

void ZDecompressStream(plat::TStream& InStream, plat::TStream& OutStream) {
    std::vector<uint8_t> inBuf(kRoutineBufferSize), outBuf(kRoutineBufferSize);
    z_stream rec{};
    ZDecompressCheck(inflateInit(&rec));
    ZEndGuard guard(rec, false);

    bool ended = false;
    int64_t n;
    while (!ended && (n = InStream.Read(inBuf.data(), kRoutineBufferSize)) > 0) {
        rec.next_in = inBuf.data();
        rec.avail_in = static_cast<uInt>(n);
        do {
            rec.next_out = outBuf.data();
            rec.avail_out = kRoutineBufferSize;
            int ret = inflate(&rec, Z_NO_FLUSH);
            if (ret == Z_STREAM_END)
                ended = true;
            else if (!(ret == Z_BUF_ERROR && rec.avail_in == 0))
                ZDecompressCheck(ret);
            OutStream.WriteBuffer(outBuf.data(), kRoutineBufferSize - rec.avail_out);
        } while (!ended && (rec.avail_in > 0 || rec.avail_out == 0));
    }
    // All input is consumed and every byte inflate could give is out: a zlib stream that has not
    // ended yet is truncated. With finish inflate then answers "buffer error" without output.
    while (!ended) {
        rec.next_out = outBuf.data();
        rec.avail_out = kRoutineBufferSize;
        int ret = inflate(&rec, Z_FINISH);
        if (ret == Z_STREAM_END)
            ended = true;
        else if (!(ret == Z_BUF_ERROR && rec.avail_out == 0))
            ZDecompressCheck(ret == Z_OK ? Z_BUF_ERROR : ret);
        OutStream.WriteBuffer(outBuf.data(), kRoutineBufferSize - rec.avail_out);
    }
    // Give back what was read beyond the end of the zlib stream.
    if (rec.avail_in > 0) InStream.Seek(-static_cast<int64_t>(rec.avail_in), plat::soCurrent);
    ZDecompressCheck(guard.End());
}

// --- TCustomZStream -------------------------------------------------------------------------------

TCustomZStream::TCustomZStream(plat::TStream& Strm) : FStrm(Strm), FStrmPos(Strm.Position()), FBuffer(kBufferSize) {}

void TCustomZStream::DoProgress() {
    if (OnProgress) OnProgress(this);
}

// --- TZCompressionStream --------------------------------------------------------------------------

TZCompressionStream::TZCompressionStream(plat::TStream& Target, TZCompressionLevel Level) : TCustomZStream(Target) {
    FZRec = TZStreamRec{};
    ZCompressCheck(deflateInit(&FZRec, ZLevel(Level)));
    FZRec.next_out = FBuffer.data();
    FZRec.avail_out = kBufferSize;
}

TZCompressionStream::~TZCompressionStream() {
    try {
        if (FStrm.Position() != FStrmPos) FStrm.SetPosition(FStrmPos);
        FZRec.next_in = nullptr;
        FZRec.avail_in = 0;
        int ret;
        while ((ret = deflate(&FZRec, Z_FINISH)) == Z_OK) {
            if (FZRec.avail_out != 0) break;  // cannot happen: Z_OK with finish means the buffer is full
            WriteBufferToTarget(kBufferSize);
        }
        if (ret == Z_STREAM_END) WriteBufferToTarget(kBufferSize - FZRec.avail_out);
    } catch (...) {
        // A destructor must not throw; the target then holds an incomplete stream.
    }
    deflateEnd(&FZRec);
}

void TZCompressionStream::WriteBufferToTarget(size_t Count) {
    FStrm.WriteBuffer(FBuffer.data(), static_cast<int64_t>(Count));
    FStrmPos = FStrm.Position();
    FZRec.next_out = FBuffer.data();
    FZRec.avail_out = kBufferSize;
}

int64_t TZCompressionStream::Read(void*, int64_t) { throw EZCompressionError(SInvalidStreamOp); }

int64_t TZCompressionStream::Write(const void* Buffer, int64_t Count) {
    if (Count <= 0) return 0;
    if (FStrm.Position() != FStrmPos) FStrm.SetPosition(FStrmPos);
    const auto* p = static_cast<const uint8_t*>(Buffer);
    size_t left = static_cast<size_t>(Count);
    while (left > 0 || FZRec.avail_in > 0) {
        if (FZRec.avail_in == 0) {
            FZRec.next_in = const_cast<Bytef*>(p);
            FZRec.avail_in = ChunkOf(left);
            p += FZRec.avail_in;
            left -= FZRec.avail_in;
        }
        ZCompressCheck(deflate(&FZRec, Z_NO_FLUSH));
        if (FZRec.avail_out == 0) {
            WriteBufferToTarget(kBufferSize);
            DoProgress();
        }
    }
    return Count;
}

int64_t TZCompressionStream::Seek(int64_t Offset, plat::TSeekOrigin Origin) {
    if (Offset == 0 && Origin == plat::soCurrent) return static_cast<int64_t>(FZRec.total_in);
    throw EZCompressionError(SInvalidStreamOp);
}

float TZCompressionStream::GetCompressionRate() const {
    if (FZRec.total_in == 0) return 0.0f;
    return static_cast<float>((1.0 - static_cast<double>(FZRec.total_out) / static_cast<double>(FZRec.total_in)) *
                              100.0);
}

// --- TZDecompressionStream ------------------------------------------------------------------------

TZDecompressionStream::TZDecompressionStream(plat::TStream& Source) : TCustomZStream(Source), FStartPos(FStrmPos) {
    FZRec = TZStreamRec{};
    FZRec.next_in = FBuffer.data();
    FZRec.avail_in = 0;
    ZDecompressCheck(inflateInit(&FZRec));
}

TZDecompressionStream::~TZDecompressionStream() { inflateEnd(&FZRec); }

int64_t TZDecompressionStream::Read(void* Buffer, int64_t Count) {
    if (Count <= 0 || FStreamEnd) return 0;
    if (FStrm.Position() != FStrmPos) FStrm.SetPosition(FStrmPos);
    auto* p = static_cast<uint8_t*>(Buffer);
    size_t left = static_cast<size_t>(Count);  // not yet handed to inflate as output room
    const uLong startOut = FZRec.total_out;
    FZRec.avail_out = 0;
    for (;;) {
        if (FZRec.avail_out == 0) {
            if (left == 0) break;
            FZRec.next_out = p;
            FZRec.avail_out = ChunkOf(left);
            p += FZRec.avail_out;
            left -= FZRec.avail_out;
        }
        if (FZRec.avail_in == 0) {
            int64_t n = FStrm.Read(FBuffer.data(), kBufferSize);
            if (n <= 0) break;  // the source ended before the zlib stream: a short read
            FZRec.next_in = FBuffer.data();
            FZRec.avail_in = static_cast<uInt>(n);
            FStrmPos = FStrm.Position();
            DoProgress();
        }
        // Input and output room are both there, so "buffer error" cannot mean "try again".
        if (ZDecompressCheck(inflate(&FZRec, Z_NO_FLUSH)) == Z_STREAM_END) {
            FStreamEnd = true;
            break;
        }
    }
    if (FStreamEnd && FZRec.avail_in > 0) {
        // Give back the bytes read beyond the compressed data.
        FStrm.SetPosition(FStrmPos - static_cast<int64_t>(FZRec.avail_in));
        FStrmPos = FStrm.Position();
        FZRec.avail_in = 0;
    }
    return static_cast<int64_t>(FZRec.total_out - startOut);
}

int64_t TZDecompressionStream::Write(const void*, int64_t) { throw EZDecompressionError(SInvalidStreamOp); }

void TZDecompressionStream::Skip(int64_t Count) {
    std::array<uint8_t, kSkipSize> buf;
    while (Count > 0) {
        int64_t n = std::min<int64_t>(Count, kSkipSize);
        ReadBuffer(buf.data(), n);  // raises the platform's read error when the data ends first
        Count -= n;
    }
}

int64_t TZDecompressionStream::Seek(int64_t Offset, plat::TSeekOrigin Origin) {
    const int64_t delivered = static_cast<int64_t>(FZRec.total_out);
    if (Offset == 0 && Origin == plat::soBeginning) {
        // Rewind to where the compressed data began in the source.
        ZDecompressCheck(inflateReset(&FZRec));
        FZRec.next_in = FBuffer.data();
        FZRec.avail_in = 0;
        FStreamEnd = false;
        FStrm.SetPosition(FStartPos);
        FStrmPos = FStartPos;
    } else if (Origin == plat::soCurrent && Offset >= 0) {
        Skip(Offset);
    } else if (Origin == plat::soBeginning && Offset >= delivered) {
        Skip(Offset - delivered);  // the current position itself is accepted as a no-op
    } else if (Origin == plat::soEnd && Offset == 0) {
        std::array<uint8_t, kSkipSize> buf;
        while (Read(buf.data(), kSkipSize) > 0) {}
    } else {
        throw EZDecompressionError(SInvalidStreamOp);
    }
    return static_cast<int64_t>(FZRec.total_out);
}

}  // namespace velbrin
