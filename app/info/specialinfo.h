// The Special Info tab: the fields of the file's own format.
#pragma once

#include "app/info/inforows.h"
#include "imaging/metadata/vlioparams.h"
#include "platform/rtl/sysutils.h"

namespace quillmark {

constexpr int kSpecialInfoColumns = 77;

// Rows: only the section of the record's file type (BMP, GIF, JPEG, JPEG 2000 (type 13 only),
// PCX, TIFF, CUR, ICO, PNG, TGA, portable any-map, PostScript, camera RAW), or the AVI section
// when the record's FileName ends in ".avi" in any letter case; none for other types. A JPEG file
// with markers adds a blank row, "JPEG_Marker_Count" and one "JPEG_Marker_<i>" row per marker
// (its text up to the first zero byte, untrimmed). Every row is read-only.
// Columns: all 77, "BMP_Compression" first and "RAW_Camera" last; the cells of other sections are
// empty, but "JPEG_Marker_Count" always holds the marker count and "JPEG_Markers" (not trimmed
// by the cell writer) the trimmed marker texts each followed by a blank.
// Reals and the TGA date follow Settings (decimal separator, date and time formats).
TInfoTab BuildSpecialInfo(const velbrin::TIOParamsVals& Params,
                          const plat::TFormatSettings& Settings = plat::FormatSettings());

}  // namespace quillmark
