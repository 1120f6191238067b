// The texts of the picture open and save dialogs: the filter list built from the format registry,
// the filter entry a file name belongs to, the first extension of an entry, and the lines that
// describe the selected picture (size and frames, colours, resolution, file and memory size).
#pragma once

#include <cstdint>
#include <string>

#include "imaging/core/vldefs.h"

namespace velbrin {

class TIOParamsVals;

enum TVLFileDialogKind : uint8_t { vlfdOpen, vlfdSave };

// "description|patterns|…": an open dialog's list starts with the common picture files (the first
// extension of each built-in readable format, and the video ones) and all files, then one entry
// per readable format; a save dialog's holds one entry per writable format. ListVideoFormats adds
// the video entries, ExtraFilter (same syntax) goes at the end.
std::string BuildStrFilter(TVLFileDialogKind Kind, bool ListVideoFormats, const std::string& ExtraFilter,
                           TMsgLanguage Language);
// The 1-based entry of Filter holding the extension of FileName (lower-cased, its first
// occurrence); 1 when it is not there.
int32_t FileName2FilterIndex(const std::string& Filter, const std::string& FileName);
// The patterns of the 1-based entry Index; empty when there is none.
std::string FilterPatterns(const std::string& Filter, int32_t Index);
// From the first "." up to the first ";": "*.tif;*.tiff" gives ".tif"; empty without a ".".
std::string FirstExtensionOf(const std::string& Patterns);

// The information lines of a picture (all empty for no picture).
struct TVLPictureInfoTexts {
    std::string Size;        // "640 x 480 pixel", with " , 3 frames" for several frames
    std::string Colors;      // "16777216 Colors (24 bit)"
    std::string Resolution;  // "72 x 72 dpi"
    std::string FileType;    // the format's name
    std::string Sizes;       // "File: 12 KB   Mem: 900 KB"
};
TVLPictureInfoTexts PictureInfoTexts(const TIOParamsVals* Params, int32_t Frames, int64_t FileSize,
                                     TMsgLanguage Language);
// "N KB" from 1024 bytes up (N = bytes / 1024), else "N byte".
std::string ByteSizeText(int64_t Bytes);
// The number of colours of Samples samples of Bits bits: "16777216" for 4 samples of 8 bits (the
// alpha channel adds none), else 2 to that power, written "2^N" from 32 bits up.
std::string ColorCountText(int32_t Samples, int32_t Bits);

}  // namespace velbrin
