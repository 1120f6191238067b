// The EXIF block of a JPEG APP1 segment ("Exif", two zero bytes, then a TIFF structure whose
// page 0 carries the EXIF and GPS fields and whose page 1 is the thumbnail), and EXIF structures
// inside camera raw files.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/rtl/streams.h"

namespace velbrin {

class TIOParamsVals;

// True when the payload of Length bytes (at least 6) starts with "Exif" and a zero byte.
bool CheckEXIFFromStandardBuffer(const void* Buffer, int32_t Length);

// True when the EXIF APP1 payload of Length bytes holds a TIFF structure to read: after "Exif"
// and its zero bytes, a header ("II" or "MM", 42) and a first directory of at least one entry,
// all of whose entries lie inside the payload. A JPEG file's EXIF fields are read from its first
// APP1 segment, but for an EXIF block there that does not pass: then from the first later APP1
// segment whose block passes, when there is one. Its editors edit that block.
bool VLExifBlockReadable(const void* Buffer, int32_t Length);

// Builds the EXIF APP1 payload of Params: "Exif", two zero bytes, then a little-endian TIFF
// structure whose page 0 carries the EXIF and GPS fields and, when Params has a non-empty
// EXIF_Thumbnail, whose page 1 is that thumbnail as an old-style JPEG page. Buffer is empty and
// Length 0 when the structure could not be written.
void SaveEXIFToStandardBuffer(TIOParamsVals& Params, std::unique_ptr<uint8_t[]>& Buffer, int32_t& Length);

// Fills the EXIF and GPS fields, EXIF_HasEXIF and EXIF_Thumbnail (upright by the orientation;
// empty when there is no usable thumbnail page) of Params from an EXIF APP1 payload. False, and
// Params unchanged, when the payload is not EXIF; true once it is, whatever the structure holds.
bool LoadEXIFFromStandardBuffer(const void* Buffer, int32_t Length, TIOParamsVals& Params);

// Offset, from the stream's position, of the first plausible TIFF header within the next
// 128 KiB ("II" or "MM", magic 42, 0x4F52 or 0x5352, a first-IFD offset inside the stream);
// -1 when there is none. The position is restored.
int64_t VLSearchEXIFInfo(plat::TStream& Stream);

// Fills the EXIF fields and EXIF_Thumbnail of Params from the TIFF structure at the stream's
// position: the thumbnail is page 0, or page 1 when page 0 is refused or black, or empty when
// both are. The position is restored. Always true.
bool VLLoadEXIFFromTIFF(plat::TStream& Stream, TIOParamsVals& Params);

}  // namespace velbrin
