#include "imaging/metadata/tiff/tiffstripinflater.h"

#include <libdeflate.h>

#include <algorithm>

#include "imaging/metadata/tiff/libdeflatebinding.h"

namespace velbrin {

namespace {

// Deflate's largest ratio: a block of 258-byte matches at one bit each.
constexpr int64_t kMaxDeflateRatio = 1032;

}  // namespace

TTIFFStripInflater::~TTIFFStripInflater() {
    if (FDecompressor) libdeflate_free_decompressor(FDecompressor);
}

int64_t TTIFFStripInflater::Inflate(const uint8_t* Data, int64_t Size, int64_t Want) {
    if (FUnavailable || Size <= 0 || Want <= 0 || Want > MaxOutput) return -1;
    if (!FDecompressor) {
        if (!LibDeflateBind() || !(FDecompressor = libdeflate_alloc_decompressor())) {
            FUnavailable = true;
            return -1;
        }
    }
    const int64_t Room = std::min(Want, Size > MaxOutput / kMaxDeflateRatio ? Want : Size * kMaxDeflateRatio + 64);
    if (size_t(Room) > FOutput.capacity()) FOutput.Reset(size_t(Room));
    FOutput.Reset(size_t(Room));
    size_t Got = 0;
    const libdeflate_result Result =
        libdeflate_zlib_decompress(FDecompressor, Data, size_t(Size), FOutput.data(), size_t(Room), &Got);
    // A stream that gives more than the rows (it continues past them) or is corrupt somewhere is
    // left to zlib, which hands out the rows before the fault exactly as before.
    if (Result != LIBDEFLATE_SUCCESS) return -1;
    return int64_t(Got);
}

}  // namespace velbrin
