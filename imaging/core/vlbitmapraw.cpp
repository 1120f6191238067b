// The raw bitmap record "TVLBITMAPRAW": little-endian, no padding between fields.
//   magic[12] version:i32 N:i32 palette[3N] Width:i32 Height:i32 PixelFormat:u8 Full:u8
//   QuantizeColorCount:i32 BlackValue:f64 WhiteValue:f64 ChannelOffset:4*i32
//   EnableChannelOffset:u8 Contrast:i32 BitAlignment:i32 rows[Height*RowLen] HasAlpha:u8
//   [alpha rows[Height*AlphaRowLen] AlphaFull:u8]
// Rows are stored top row first, RowLen bytes each; an alpha row is a vl8g row with 32-bit
// alignment.
#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "imaging/core/vlbitmap.h"

namespace velbrin {

namespace {

// Twelve characters without a terminating null, so the signature is written and compared by
// explicit length, not as a C string.
constexpr char kMagic[12] = {'T', 'V', 'L', 'B', 'I', 'T', 'M', 'A', 'P', 'R', 'A', 'W'};
// Magic 12, version and N 8, Width and Height 8, PixelFormat and Full 2, QuantizeColorCount 4, the
// two doubles 16, ChannelOffset 16, EnableChannelOffset 1, Contrast and BitAlignment 8, HasAlpha
// 1: 76 bytes. A field added to the record has to be counted here too, since CalcRAWSize builds on
// this sum.
constexpr int64_t kFixedSize = 76;  // every field but the palette and the rows, with the alpha flag

[[noreturn]] void BadRecord(const std::string& Why) { throw plat::EReadError("Invalid raw bitmap record: " + Why); }

// Reads from a caller's block of known size or from a stream, never past the end of either.
class RawReader {
public:
    // A negative size counts as 0, so the first Read reports truncation.
    RawReader(const uint8_t* Buffer, int64_t Size) : FBuffer(Buffer), FRemaining(std::max<int64_t>(Size, 0)) {}
    explicit RawReader(plat::TStream& Stream) : FStream(&Stream) {
        // Reading starts at the stream's current position, so the record may follow other data. A
        // position past the end leaves nothing to read.
        FRemaining = std::max<int64_t>(Stream.Size() - Stream.Position(), 0);
    }
    int64_t Remaining() const { return FRemaining; }

    // The count is checked before any byte is copied, and FRemaining drops after a successful
    // read. A stream that delivers fewer bytes than its size promised is reported as truncated
    // too.
    void Read(void* Dest, int64_t Count, const char* What) {
        if (Count < 0 || Count > FRemaining) BadRecord(std::string(What) + " truncated");
        if (FBuffer) {
            std::memcpy(Dest, FBuffer, static_cast<size_t>(Count));
            FBuffer += Count;
        } else if (FStream->Read(Dest, Count) != Count) {
            BadRecord(std::string(What) + " truncated");
        }
        FRemaining -= Count;
    }
    uint8_t U8(const char* What) {
        uint8_t b;
        Read(&b, 1, What);
        return b;
    }
    // Assembled byte by byte, so the result does not depend on the byte order of the machine: 2C
    // 01 00 00 gives 300. The shifts work on unsigned values, which keeps a high byte of 128 or
    // more well defined.
    int32_t I32(const char* What) {
        uint8_t b[4];
        Read(b, 4, What);
        return static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
    }
    double F64(const char* What) {
        uint8_t b[8];
        Read(b, 8, What);
        uint64_t v = 0;
        // Starts with the last byte, the most significant one in little-endian order.
        for (int i = 7; i >= 0; --i) v = v << 8 | b[i];
        return std::bit_cast<double>(v);
    }

private:
    const uint8_t* FBuffer = nullptr;
    plat::TStream* FStream = nullptr;
    int64_t FRemaining = 0;
};

// Writes to the buffer if there is one, otherwise to the stream. It has no size of its own to
// check against: SaveRAWToBufferOrStream compares the buffer size with CalcRAWSize before the
// first write.
class RawWriter {
public:
    RawWriter(uint8_t* Buffer, plat::TStream* Stream) : FBuffer(Buffer), FStream(Stream) {}
    void Write(const void* Data, int64_t Count) {
        if (FBuffer) {
            std::memcpy(FBuffer, Data, static_cast<size_t>(Count));
            FBuffer += Count;
        } else {
            FStream->WriteBuffer(Data, Count);
        }
    }
    void U8(uint8_t V) { Write(&V, 1); }
    void I32(int32_t V) {
        const auto u = static_cast<uint32_t>(V);
        const uint8_t b[4] = {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
        Write(b, 4);
    }
    void F64(double V) {
        const auto u = std::bit_cast<uint64_t>(V);
        uint8_t b[8];
        for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(u >> (8 * i));
        Write(b, 8);
    }

private:
    uint8_t* FBuffer;
    plat::TStream* FStream;
};

int64_t AlphaRowLen(int32_t Width) { return VLBitmapRowLen(Width, 8, 32); }

}  // namespace

// Must give exactly the byte count that SaveRAWToBufferOrStream writes. For 5 x 2 pixels with
// 8-byte rows, no palette and an alpha channel: 76 + 2 * 8 + (2 * 8 + 1) = 109, the last 1 being
// AlphaFull. An empty bitmap contributes no rows, but its palette still counts.
int64_t TVLBitmap::CalcRAWSize() {
    if (FLocation == vlTBitmap) UpdateFromTBitmap();
    const bool empty = IsEmpty();
    const int64_t h = empty ? 0 : FHeight;
    int64_t size = kFixedSize + 3 * int64_t(FPaletteLength) + h * (empty ? 0 : FRowLen);
    if (FAlphaChannel) size += h * AlphaRowLen(FWidth) + 1;
    return size;
}

// With both a buffer and a stream given, the buffer is used. A buffer that is too small raises the
// exception before anything is written to it.
void TVLBitmap::SaveRAWToBufferOrStream(void* Buffer, int64_t BufferSize, plat::TStream* Stream) {
    if (!Buffer && !Stream) return;
    const int64_t need = CalcRAWSize();  // also brings a platform bitmap's fields up to date
    if (Buffer && BufferSize < need) throw plat::EWriteError("Buffer too small for the raw bitmap record");
    const bool empty = IsEmpty();
    const int32_t w = empty ? 0 : FWidth, h = empty ? 0 : FHeight;
    RawWriter out(static_cast<uint8_t*>(Buffer), Stream);
    out.Write(kMagic, 12);
    // The version; the loader accepts any value that is not negative.
    out.I32(0);
    out.I32(FPaletteLength);
    for (int32_t i = 0; i < FPaletteLength; ++i) {
        const TRGB c = FPalette[static_cast<size_t>(i)];
        // The channels are written one by one in the order b, g, r, so the record does not depend
        // on the memory layout of TRGB.
        const uint8_t b[3] = {c.b, c.g, c.r};
        out.Write(b, 3);
    }
    out.I32(w);
    out.I32(h);
    // The ordinal of the enumeration is stored, so reordering TVLPixelFormat would change the
    // meaning of existing records.
    out.U8(FPixelFormat);
    out.U8(Full ? 1 : 0);
    out.I32(QuantizeColorCount);
    out.F64(BlackValue);
    out.F64(WhiteValue);
    for (int32_t v : ChannelOffset) out.I32(v);
    out.U8(EnableChannelOffset ? 1 : 0);
    out.I32(Contrast);
    out.I32(FBitAlignment);
    {
        TVLAccessScope readOnly(*this, {vldRead});
        for (int32_t y = 0; y < h; ++y) out.Write(GetScanLine(y), FRowLen);
        FreeAllMaps();
    }
    out.U8(FAlphaChannel ? 1 : 0);
    if (FAlphaChannel) {
        // Exactly Height rows of the alpha row length, whatever the alpha channel's own shape.
        TVLBitmap& alpha = *FAlphaChannel;
        const int64_t rowLen = AlphaRowLen(w);
        std::vector<uint8_t> row(static_cast<size_t>(rowLen));
        TVLAccessScope readOnly(alpha, {vldRead});
        const int32_t ah = alpha.IsEmpty() ? 0 : alpha.GetHeight();
        for (int32_t y = 0; y < h; ++y) {
            // Rows and columns the alpha channel lacks are stored as 255, which in compositing
            // leaves the Transparency value as the sole limit. With an alpha channel 2 rows high
            // and an image of 3, the third row is all 255.
            std::fill(row.begin(), row.end(), uint8_t(255));
            if (y < ah) {
                const uint8_t* src = alpha.GetScanLine(y);
                std::memcpy(row.data(), src, static_cast<size_t>(std::min<int64_t>(rowLen, alpha.FRowLen)));
            }
            out.Write(row.data(), rowLen);
        }
        alpha.FreeAllMaps();
        out.U8(alpha.Full ? 1 : 0);
    }
}

// Returns false for a missing source, a foreign signature or a negative version; other defects,
// including input shorter than the signature, throw EReadError. A stream is not moved back in
// either case.
bool TVLBitmap::LoadRAWFromBufferOrStream(const void* Buffer, int64_t BufferSize, plat::TStream* Stream) {
    if (!Buffer && !Stream) return false;
    RawReader in = Buffer ? RawReader(static_cast<const uint8_t*>(Buffer), BufferSize) : RawReader(*Stream);

    char magic[12];
    in.Read(magic, 12, "header");
    if (std::memcmp(magic, kMagic, 12) != 0) return false;
    if (in.I32("header") < 0) return false;

    const int32_t paletteLen = in.I32("palette");
    // The upper limit also keeps the next read inside the 768-byte local array.
    if (paletteLen < 0 || paletteLen > 256) BadRecord("palette length out of range");
    uint8_t palette[3 * 256];
    in.Read(palette, 3 * int64_t(paletteLen), "palette");

    const int32_t width = in.I32("header"), height = in.I32("header");
    const uint8_t formatByte = in.U8("header");
    const bool full = in.U8("header") != 0;
    const int32_t quantize = in.I32("header");
    const double black = in.F64("header"), white = in.F64("header");
    std::array<int32_t, 4> offsets{};
    for (int32_t& v : offsets) v = in.I32("header");
    const bool enableOffsets = in.U8("header") != 0;
    const int32_t contrast = in.I32("header");
    const int32_t alignment = in.I32("header");

    if (width < 0 || height < 0) BadRecord("negative size");
    // Has to precede the lookup in VLPixelFormatBitCount, which is indexed by this byte.
    if (formatByte >= kPixelFormatCount) BadRecord("unknown pixel format");
    if (alignment <= 0 || alignment % 8 != 0 || alignment > 4096) BadRecord("invalid row alignment");
    const auto format = static_cast<TVLPixelFormat>(formatByte);
    // The stored row length follows from the stored width, format and alignment.
    const bool hasPixels = width > 0 && height > 0 && format != vlnull;
    const int64_t rowLen = hasPixels ? VLBitmapRowLen(width, VLPixelFormatBitCount[format], alignment) : 0;
    if (rowLen > INT32_MAX) BadRecord("row length out of range");
    // The extra 1 is the HasAlpha byte after the rows. Checking before Allocate keeps a short
    // record with huge dimensions from reserving memory. With both factors below 2^31 the product
    // fits 64 bits.
    if (int64_t(height) * rowLen + 1 > in.Remaining()) BadRecord("image data truncated");
    if (FLocation == vlTBitmap && hasPixels) CheckTBitmapFormat(format);

    // Everything is built aside; this bitmap changes only once the whole record has been read.
    TVLBitmap loaded;
    // These settings are not part of the record, so they are carried over from this bitmap. A
    // platform bitmap is first built in memory and transferred at the end.
    loaded.MinFileSize = MinFileSize;
    loaded.MemoryAllocator = MemoryAllocator;
    loaded.DitherMethod = DitherMethod;
    loaded.FLocation = FLocation == vlTBitmap ? vlMemory : FLocation;
    // Set before Allocate so that the allocated rows have the length computed from the record.
    loaded.FBitAlignment = alignment;
    loaded.Allocate(width, height, format);
    if (hasPixels) {
        TVLAccessScope writeOnly(loaded, {vldWrite});
        for (int32_t y = 0; y < height; ++y) in.Read(loaded.GetScanLine(y), rowLen, "image data");
        loaded.FreeAllMaps();
    }
    // Follows Allocate, which determines the palette length for the format. Surplus stored entries
    // have been read but are dropped.
    for (int32_t i = 0; i < std::min(paletteLen, loaded.FPaletteLength); ++i)
        loaded.FPalette[static_cast<size_t>(i)] =
            TRGB{palette[ptrdiff_t{3} * i], palette[3 * i + 1], palette[3 * i + 2]};

    const bool hasAlpha = in.U8("alpha flag") != 0;
    if (hasAlpha) {
        // Without pixels no alpha rows are expected, just the AlphaFull byte.
        const int64_t alphaRowLen = hasPixels ? AlphaRowLen(width) : 0;
        if (int64_t(height) * alphaRowLen + 1 > in.Remaining()) BadRecord("alpha channel truncated");
        loaded.FAlphaChannel = loaded.NewAlphaChannel();
        TVLBitmap& alpha = *loaded.FAlphaChannel;
        alpha.MinFileSize = MinFileSize;
        alpha.Allocate(width, height, vl8g);
        if (hasPixels) {
            TVLAccessScope writeOnly(alpha, {vldWrite});
            for (int32_t y = 0; y < height; ++y) in.Read(alpha.GetScanLine(y), alphaRowLen, "alpha channel");
            alpha.FreeAllMaps();
        }
        alpha.Full = in.U8("alpha channel") != 0;
    }

    // A record without alpha keeps this bitmap's alpha channel when the image would not have
    // been reallocated.
    if (!hasAlpha && FAlphaChannel && !ForceReallocate && width == FWidth && height == FHeight &&
        format == FPixelFormat && alignment == FBitAlignment)
        loaded.FAlphaChannel = std::move(FAlphaChannel);

    // From here on this bitmap is changed. A platform bitmap is emptied or assigned from the
    // loaded image, while the other locations take it over through SwitchTo.
    if (FLocation == vlTBitmap && loaded.IsEmpty()) {
        FreeImage(true);
        FAlphaChannel = std::move(loaded.FAlphaChannel);
    } else if (FLocation == vlTBitmap) {
        // Kept across Assign so that the caller's dither setting is the same afterwards.
        const TVLDitherMethod dither = DitherMethod;
        Assign(&loaded);
        DitherMethod = dither;
    } else {
        loaded.SwitchTo(*this);
    }
    ForceReallocate = false;
    // Applied after the transfer because loaded was not given these values.
    Full = full;
    QuantizeColorCount = quantize;
    BlackValue = black;
    WhiteValue = white;
    ChannelOffset = offsets;
    // Takes the stored flag instead of deriving it as SetChannelOffset does, so offsets saved
    // while switched off stay off.
    EnableChannelOffset = enableOffsets;
    Contrast = contrast;
    return true;
}

}  // namespace velbrin
