// A whole Deflate strip or tile inflated at once through libdeflate (bound at its first use), into a
// buffer kept from strip to strip of a page: about twice as fast as inflating it a row at a time
// through zlib, which stays the way for what this one declines (see Inflate).
#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/core/vlscratch.h"

struct libdeflate_decompressor;

namespace velbrin {

class TTIFFStripInflater {
public:
    TTIFFStripInflater() = default;
    ~TTIFFStripInflater();
    TTIFFStripInflater(const TTIFFStripInflater&) = delete;
    TTIFFStripInflater& operator=(const TTIFFStripInflater&) = delete;

    // Inflates the zlib stream Data (Size bytes) whose rows fill at most Want bytes; answers the
    // bytes it gave (Output() holds them), or -1 when it declines: libdeflate is not installed,
    // Want is above the buffer limit, the stream gives more than Want bytes, or the data are corrupt
    // (zlib then tells how many whole rows there are and what was wrong, as it always did). A stream
    // of Size bytes cannot give more than 1032 bytes each plus a little: the buffer asks no more.
    int64_t Inflate(const uint8_t* Data, int64_t Size, int64_t Want);
    uint8_t* Output() { return FOutput.data(); }

    // Strips larger than this (a page in one strip) are inflated a row at a time, so that the
    // page's decoding does not need twice its memory.
    static constexpr int64_t MaxOutput = int64_t(32) << 20;

private:
    libdeflate_decompressor* FDecompressor = nullptr;
    bool FUnavailable = false;
    TVLScratch<uint8_t> FOutput;
};

}  // namespace velbrin
