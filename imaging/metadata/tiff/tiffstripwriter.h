// The pixel side of the TIFF writer: a bitmap's rows written in strips in the chosen compression,
// with the strip entries, and the old-style JPEG page of EXIF thumbnails.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/metadata/tiff/tiffwrite.h"

namespace velbrin {

// Appends the PackBits coding of Size bytes of Row to Out: runs of 4 or more equal bytes (up to
// 128) as 1 - run and the byte, everything else in literal blocks of at most 128 bytes.
void TIFFPackBitsRow(const uint8_t* Row, int32_t Size, std::vector<uint8_t>& Out);

// Strip count and rows per strip of a page: one strip for JPEG (7) and Deflate (32946),
// otherwise about 512 KiB of the bitmap's rows per strip.
void TIFFStripLayout(int32_t Compression, int32_t Height, int32_t BitmapRowLen, int32_t& Strips, int32_t& RowsPerStrip);

// Writes Bitmap's rows from the stream's position as State says and adds RowsPerStrip,
// StripOffsets and StripByteCounts to Tags. A short write or the abort flag ends the rows; the
// entries then cover the strips completed.
void TIFFWriteStrips(TTIFFTagWriter& Tags, TVLBitmap& Bitmap, TTIFFWriterState& State);

// Writes Bitmap as one complete JPEG stream and adds the old-style JPEG entries (513, 514, 512,
// 530) and the strip entries pointing at its first start-of-scan marker.
void TIFFWriteOldJPEG(TTIFFTagWriter& Tags, TVLBitmap& Bitmap, TTIFFWriterState& State);

}  // namespace velbrin
