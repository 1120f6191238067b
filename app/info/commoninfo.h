// The Common Info tab: nine fixed rows of the record's common fields.
#pragma once

#include "app/info/inforows.h"
#include "imaging/metadata/vlioparams.h"

namespace quillmark {

constexpr int kCommonInfoColumns = 9;

// Nine read-only rows and nine columns, "FileName", "FileType", "Width", "Height",
// "BitsPerSample", "SamplesPerPixel", "ColorMapCount", "DpiX", "DpiY": the name part of the
// record's FileName, its file-type text (empty for file type 0) and the numbers in signed decimal.
// Rows 4 to 8 carry help texts. Width and Height are the record's: give it the record that
// ParamsFromFile filled, so that they are the file's own size.
TInfoTab BuildCommonInfo(const velbrin::TIOParamsVals& Params);

}  // namespace quillmark
