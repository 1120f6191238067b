/*
 * Turns an image's parameters into one ordered list of name, text and help, then writes that list
 * out twice, as the table's rows and as its columns.
 */
#include "app/info/commoninfo.h"

#include "platform/rtl/files.h"
#include "platform/rtl/sysutils.h"

namespace quillmark {

TInfoTab BuildCommonInfo(const velbrin::TIOParamsVals& P) {
    using plat::IntToStr;
    // Name and Help point at string literals, which outlive the table; Value owns its text because
    // it is built on each call.
    struct Row {
        const char* Name;
        std::string Value;
        const char* Help;
    };
    // A file type of 0 gives empty text without asking for its name. An entry beyond
    // kCommonInfoColumns won't compile, but a missing one leaves a null Name and Help.
    const Row Rows[kCommonInfoColumns] = {
        {"FileName", FileText(plat::ExtractFileName(P.FileName)), ""},
        {"FileType", P.FileType == 0 ? std::string() : P.GetFileTypeStr(), ""},
        {"Width", IntToStr(P.Width), ""},
        {"Height", IntToStr(P.Height), ""},
        {"BitsPerSample", IntToStr(P.BitsPerSample),
         "Bits number each sample has.\nValues handles are:\n  1 for black & white\n  2..7 for colormapped bitmap "
         "(from 4 to 256 colors)\n  8 for colormapped or true color"},
        {"SamplesPerPixel", IntToStr(P.SamplesPerPixel),
         "Samples for each pixel. This property can be only 1 for colormapped images or 3 for true color image."},
        {"ColorMapCount", IntToStr(P.ColorMapCount), "ColorMapCount is the number of entries in ColorMap array."},
        {"DpiX", IntToStr(P.DpiX), "Specifies the DpiX (horizontal dots per inch) of the image."},
        {"DpiY", IntToStr(P.DpiY), "Specifies the DpiY (vertical dots per inch) of the image."},
    };
    TInfoTab Tab;
    // One pass fills both lists, so row i and column i describe the same value: a Width of 640
    // adds "Width", "640" to each. Only the row carries the help text.
    for (const Row& R : Rows) {
        Tab.Rows.push_back({R.Name, R.Value, R.Help, true, false});
        Tab.Columns.push_back({R.Name, R.Value, true});
    }
    return Tab;
}

}  // namespace quillmark
