/*
 * Sets up libpng structures whose error and I/O pointers both lead to one TVLPngIO, which must
 * outlive them. The callbacks move bytes between libpng and its stream and leave the first
 * failure's text there. A failed read ends in ErrorExit, which jumps to the innermost guard, while
 * a failed write only raises the abort flag. A separate walk over the chunk lengths can run before
 * libpng reads anything, and two converters translate chunk text.
 */
#include "imaging/formats/png/pngbridge.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "imaging/core/vlbytes.h"
#include "imaging/core/vlexceptionreason.h"
#include "imaging/core/vlimagesize.h"

namespace velbrin {

namespace {

// Keeps the first failure's text.
void KeepError(TVLPngIO& IO, std::string Why) {
    if (IO.Error.empty()) IO.Error = std::move(Why);
}

// The temporary string made for KeepError is destroyed before the jump, which would skip its
// destructor.
[[noreturn]] void ErrorExit(png_structp Png, png_const_charp Message) {
    auto* IO = static_cast<TVLPngIO*>(png_get_error_ptr(Png));
    if (IO) KeepError(*IO, Message && *Message ? Message : "PNG data error");
    if (IO && IO->AbortFlag) *IO->AbortFlag = true;
    png_longjmp(Png, 1);
}

void Warning(png_structp, png_const_charp) {}

void ReadData(png_structp Png, png_bytep Data, size_t Length) {
    auto* IO = static_cast<TVLPngIO*>(png_get_io_ptr(Png));
    int64_t Got = -1;
    try {
        Got = IO->Stream->Read(Data, static_cast<int64_t>(Length));
    } catch (...) {
        KeepError(*IO, VLExceptionReason());
        Got = -1;
    }
    // An exception also ends here, with its own text already kept. png_error is called outside the
    // catch block, so the jump does not leave a caught exception behind.
    if (Got != static_cast<int64_t>(Length)) {
        KeepError(*IO, "unexpected end of data");
        IO->StreamEnded = true;
        png_error(Png, "Read Error");
    }
}

void WriteData(png_structp Png, png_bytep Data, size_t Length) {
    auto* IO = static_cast<TVLPngIO*>(png_get_io_ptr(Png));
    int64_t Put = -1;
    try {
        Put = IO->Stream->Write(Data, static_cast<int64_t>(Length));
    } catch (...) {
        KeepError(*IO, VLExceptionReason());
        Put = -1;
    }
    if (Put != static_cast<int64_t>(Length)) {
        KeepError(*IO, "the stream could not be written");
        if (IO->AbortFlag) *IO->AbortFlag = true;
    }
}

void Flush(png_structp) {}

}  // namespace

png_structp VLPngCreateRead(TVLPngIO& IO, png_infop& Info) {
    Info = nullptr;
    png_structp Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &IO, &ErrorExit, &Warning);
    if (!Png) return nullptr;
    Info = png_create_info_struct(Png);
    if (!Info) {
        png_destroy_read_struct(&Png, nullptr, nullptr);
        return nullptr;
    }
    png_set_read_fn(Png, &IO, &ReadData);
    int64_t ChunkBytes = kMaxPngChunkBytes;
    if (IO.Stream) {
        const int64_t Left = IO.Stream->Size() - IO.Stream->Position();
        // 1000 bytes left allow 1,032,000 for a chunk. The lower bound is 1 because libpng takes 0
        // as no limit at all.
        if (Left >= 0) ChunkBytes = std::clamp<int64_t>(Left * kMaxDeflateRatio, 1, kMaxPngChunkBytes);
    }
    png_set_user_limits(Png, png_uint_32(VLMaxImageSide), png_uint_32(VLMaxImageSide));
    png_set_chunk_malloc_max(Png, png_alloc_size_t(ChunkBytes));
    png_set_chunk_cache_max(Png, kMaxPngCachedChunks);
    return Png;
}

png_structp VLPngCreateWrite(TVLPngIO& IO, png_infop& Info) {
    Info = nullptr;
    png_structp Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &IO, &ErrorExit, &Warning);
    if (!Png) return nullptr;
    Info = png_create_info_struct(Png);
    if (!Info) {
        png_destroy_write_struct(&Png, nullptr);
        return nullptr;
    }
    png_set_write_fn(Png, &IO, &WriteData, &Flush);
    return Png;
}

bool VLPngChunksInsideStream(plat::TStream& Stream) {
    const int64_t Start = Stream.Position();
    const int64_t Size = Stream.Size();
    bool Inside = true;
    // The first chunk follows the 8-byte signature, and a chunk needs 8 bytes for its length and
    // type.
    for (int64_t At = Start + 8; At + 8 <= Size;) {
        uint8_t Head[8];
        Stream.SetPosition(At);
        if (Stream.Read(Head, 8) != 8) break;
        const uint32_t Length = VLGetBE32(Head);
        const bool PixelData = std::memcmp(Head + 4, "IDAT", 4) == 0;
        // Cut pixel data still passes, so the rows that are there can be read; any other chunk
        // that overruns fails the check.
        if (At + 8 + int64_t(Length) > Size) {
            Inside = PixelData;
            break;
        }
        if (std::memcmp(Head + 4, "IEND", 4) == 0) break;
        // Length, type and CRC take 4 bytes each: an IHDR of 13 bytes at offset 8 puts the next
        // chunk at 33.
        At += 12 + int64_t(Length);
    }
    Stream.SetPosition(Start);
    return Inside;
}

std::string VLLatin1ToUtf8(const char* Text, size_t Length) {
    std::string Out;
    Out.reserve(Length);
    for (size_t i = 0; i < Length; ++i) {
        const auto c = static_cast<uint8_t>(Text[i]);
        if (c < 0x80) {
            Out += static_cast<char>(c);
        } else {
            // 0xE9 becomes C3 A9: the top two bits go into the lead byte, the low six into the
            // second.
            Out += static_cast<char>(0xC0 | (c >> 6));
            Out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return Out;
}

bool VLUtf8ToLatin1(const std::string& Text, std::string& Out) {
    Out.clear();
    for (size_t i = 0; i < Text.size(); ++i) {
        const auto c = static_cast<uint8_t>(Text[i]);
        if (c < 0x80) {
            Out += static_cast<char>(c);
        } else if ((c == 0xC2 || c == 0xC3) && i + 1 < Text.size() && (uint8_t(Text[i + 1]) & 0xC0) == 0x80) {
            // Lead bytes C2 and C3 cover exactly U+0080 to U+00FF: C3 A9 gives 0xC0 | 0x29 = 0xE9.
            Out += static_cast<char>(((c & 0x03) << 6) | (uint8_t(Text[i + 1]) & 0x3F));
            ++i;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace velbrin
