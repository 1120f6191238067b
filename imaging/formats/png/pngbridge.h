// The bridge between the PNG codecs and libpng: the stream callbacks, the error exit and the guard
// through which every call into libpng runs. libpng's error exit never returns to libpng: it jumps
// back (longjmp) to the innermost VLPngGuard, which answers false; the C++ code then decides what
// to do. No exception ever crosses libpng's frames: the stream callbacks catch everything and turn
// it into a libpng error.
#pragma once

#include <atomic>
#include <csetjmp>
#include <cstdint>
#include <string>

#include <png.h>

#include "platform/rtl/streams.h"

namespace velbrin {

// What libpng's callbacks reach through their I/O and error pointers. Plain data.
struct TVLPngIO {
    plat::TStream* Stream = nullptr;
    std::atomic<bool>* AbortFlag = nullptr;  // set by the error exit and by short writes
    bool StreamEnded = false;                // a read found fewer bytes than libpng asked for
    std::string Error;                       // the first failure's text: libpng's message, or the stream's
};

// A deflate stream expands at most 1032 times.
constexpr int64_t kMaxDeflateRatio = 1032;
// The most a single chunk libpng keeps apart from the pixels (a text, a profile, EXIF) may take,
// decompressed or not, and how many of them it keeps.
constexpr int64_t kMaxPngChunkBytes = int64_t(64) << 20;
constexpr png_uint_32 kMaxPngCachedChunks = 1000;

// A read structure with the bridge's error exit and warning handler and the stream as its data
// source; nullptr when libpng cannot make one. Info receives the info structure (nullptr then too).
// libpng's own allocations are held to what the file may hold under the library's size guard:
// sides up to VLMaxImageSide, and a chunk beside the pixels of no more than the bytes left in the
// stream inflate to at deflate's densest (kMaxPngChunkBytes at most), so that a few bytes that
// declare a huge chunk are refused before libpng allocates for it.
png_structp VLPngCreateRead(TVLPngIO& IO, png_infop& Info);
// A write structure writing to IO.Stream: a short write sets the abort flag and libpng goes on
// (the caller stops between rows). nullptr when libpng cannot make one.
png_structp VLPngCreateWrite(TVLPngIO& IO, png_infop& Info);

// True when every chunk but the pixel data's (IDAT) lies inside the stream: libpng allocates a
// chunk's whole declared length before it reads it, so one whose length runs past the end is
// refused before libpng sees it. The walk starts at the signature at the stream's position, ends
// at the first IDAT that runs past the end, at IEND or where the chunks stop; the position is
// put back.
bool VLPngChunksInsideStream(plat::TStream& Stream);

// Runs Step, a call into libpng, so that libpng's error exit comes back here: true when Step
// completed, false when libpng raised an error (the abort flag is then set). Step and every frame
// between it and libpng must hold no object that needs a destructor.
template <class F>
bool VLPngGuard(png_structp Png, F&& Step) {
    if (setjmp(png_jmpbuf(Png)) != 0) return false;
    Step();
    return true;
}

// Text of PNG chunks: tEXt and zTXt hold Latin-1, iTXt UTF-8; the library keeps UTF-8.
std::string VLLatin1ToUtf8(const char* Text, size_t Length);
// False when Text holds a character Latin-1 cannot hold (or is not UTF-8); Out is then undefined.
bool VLUtf8ToLatin1(const std::string& Text, std::string& Out);

}  // namespace velbrin
