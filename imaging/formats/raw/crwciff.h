// Canon CRW files: the metadata of the CIFF heap as EXIF fields, thumbnail and maker note, and the
// largest JPEG picture of the heap. Both walks follow sub-heaps at most VLCiffMaxDepth deep,
// read at most 256 records per heap and follow no record that lies outside its heap.
#pragma once

#include <cstdint>

#include "imaging/core/vlbitmap.h"
#include "imaging/metadata/vlioparams.h"
#include "platform/rtl/streams.h"

namespace velbrin {

constexpr int32_t VLCiffMaxDepth = 8;

// Fills from the heap at the stream's position (the start of the CRW file): EXIF_ImageDescription,
// EXIF_Make, EXIF_Model, EXIF_Software, EXIF_ExifImageWidth/Height, EXIF_Thumbnail (the smallest
// JPEG of the heap; created empty when there is none) and EXIF_MakerNote (a tag block of the
// records 0x102A and 0x102D). A stream that is no CIFF file changes nothing. Always false.
bool VLCRWGetCIFFAsExif(plat::TStream& Stream, TIOParamsVals& Params);

// Loads the largest JPEG of the heap into Bitmap and answers true; false, with Bitmap as it was,
// when the heap holds none.
bool VLCRWGetJpeg(TVLBitmap& Bitmap, plat::TStream& Stream);

// One step of a CIFF walk, for tests and tools: the records met, in walk order, with their depth.
struct TVLCiffRecord {
    uint16_t Type;    // the record type as stored
    int64_t DataPos;  // absolute position of its data
    int64_t Length;
    int32_t Depth;  // 1 for the main heap
};
// Walks the heap at the stream's position as the routines above do and lists every record.
std::vector<TVLCiffRecord> VLCiffWalk(plat::TStream& Stream);

}  // namespace velbrin
