/*
 * Turns the format-specific parameters of an image record into a tab of named values. One table
 * lists the parameters in display order, each with its section, a function that makes its text and
 * a help text. BuildSpecialInfo walks that table once, adding a column for every entry and a row
 * only for entries whose section fits the file. The small helpers above the table turn enumeration
 * values, flags, colours and string lists into text. The two JPEG marker entries have no function
 * of their own: the builder recognises them by name and fills them from the record's marker list.
 */
#include "app/info/specialinfo.h"

#include <string_view>

#include "imaging/metadata/vlmarkerlist.h"
#include "platform/rtl/datetime.h"

namespace quillmark {

namespace {

using P_t = velbrin::TIOParamsVals;
using plat::IntToStr;

// The section chosen by the file name's extension instead of the file type.
constexpr int kAviSection = -1;

// One parameter of the tab. Entries hold only literals and function pointers, so the table owns
// nothing and has no state; whatever a value depends on must arrive through the arguments of
// Value.
struct TSpecialRow {
    // Serves as column name and row label, and is also what BuildSpecialInfo compares to find the
    // two marker entries. Renaming either of those in the table alone would send its null Value
    // into a call.
    const char* Name;
    // The table writes file types as plain numbers that must equal the record's FileType. The AVI
    // value is negative and is tested first, so it is not compared with a file type.
    int Section;                                                     // file type, or kAviSection
    // Lambdas without captures convert to this plain pointer. The settings reach every function so
    // that all share one signature, though only the real numbers and the TGA date use them.
    std::string (*Value)(const P_t&, const plat::TFormatSettings&);  // null for the marker columns
    // Copied into the row beside the value, not into the column. The marker entries leave it empty
    // because their rows bring their own texts.
    const char* Help;
};

// Names of enumeration values, indexed by value.
template <size_t N>
using TNames = const char* const[N];

// In this and the following tables the position is the enumeration value, so a name may not be
// moved or left out in the middle. The stated size must match the names given: a larger one would
// leave null pointers at the end, from which Names would build a string.
TNames<2> kBMPCompression = {"BMP_UNCOMPRESSED", "BMP_RLE"};
TNames<4> kBMPVersion = {"BMP_BM", "BMP_BM3", "BMP_BMOS2V1", "BMP_BMOS2V2"};
TNames<5> kJPEGColorSpace = {"JPEG_RGB", "JPEG_GRAYLEV", "JPEG_YCbCr", "JPEG_CMYK", "JPEG_YCbCrK"};
TNames<3> kJPEGDCTMethod = {"JPEG_ISLOW", "JPEG_IFAST", "JPEG_FLOAT"};
// The position is not the divisor: value 2 names JPEG_HALF, 3 names JPEG_QUARTER and 4 names
// JPEG_EIGHTH.
TNames<5> kJPEGScale = {"JPEG_AUTOCALC", "JPEG_FULLSIZE", "JPEG_HALF", "JPEG_QUARTER", "JPEG_EIGHTH"};
TNames<3> kJ2000ColorSpace = {"J2000_GRAYLEV", "J2000_RGB", "J2000_YCbCr"};
TNames<2> kJ2000ScalableBy = {"J2000_Rate", "J2000_Resolution"};
TNames<2> kPCXCompression = {"PCX_UNCOMPRESSED", "PCX_RLE"};
// These are positions in the record's enumeration, not the compression codes stored in a TIFF
// file, where for example uncompressed is 1 and not 0. The last name, TIFF_UNKNOWN, answers only
// to value 10; an 11 would be shown as "11".
TNames<11> kTIFFCompression = {"TIFF_UNCOMPRESSED", "TIFF_CCITT1D", "TIFF_G3FAX1D", "TIFF_G3FAX2D",
                               "TIFF_G4FAX",        "TIFF_LZW",     "TIFF_OLDJPEG", "TIFF_JPEG",
                               "TIFF_PACKBITS",     "TIFF_ZIP",     "TIFF_UNKNOWN"};
// The numbers run without a gap, so CIELAB is 7 here, while the TIFF tag itself uses 8. The index
// has to be the record's enumeration value and not the raw tag.
TNames<8> kTIFFPhotometInterpret = {"TIFF_WHITEISZERO", "TIFF_BLACKISZERO", "TIFF_RGB",   "TIFF_RGBPALETTE",
                                    "TIFF_TRANSPMASK",  "TIFF_CMYK",        "TIFF_YCBCR", "TIFF_CIELAB"};
// A filter value of 3 or more has no name here and is shown as its number.
TNames<3> kPNGFilter = {"PNG_FILTER_NONE", "PNG_FILTER_SUB", "PNG_FILTER_PAETH"};

// The value's name; a value outside the table in signed decimal.
template <size_t N>
std::string Names(int Value, const char* const (&Table)[N]) {
    // N is taken from the array, so the bound follows each table by itself. With the two names of
    // kBMPCompression, 1 gives "BMP_RLE", 2 gives "2" and -1 gives "-1"; a value read from a
    // damaged file therefore cannot index past the table.
    return Value >= 0 && size_t(Value) < N ? std::string(Table[Value]) : IntToStr(Value);
}

// The words are fixed lower-case English and do not depend on the format settings.
std::string Bool(bool Value) { return Value ? "true" : "false"; }

// Writes the channels in the order red, green, blue in decimal: 255, 0 and 128 give "R=255, G=0,
// B=128".
std::string Colour(const velbrin::TRGB& C) {
    return "R=" + IntToStr(C.r) + ", G=" + IntToStr(C.g) + ", B=" + IntToStr(C.b);
}

// Joins a comment list into a single cell. An empty list gives an empty text, and a comment that
// itself contains ", " cannot be told from two comments afterwards.
std::string Lines(const plat::TStringList& List) {
    std::string Out;
    for (int i = 0; i < List.Count(); ++i) {
        // The separator goes before every item but the first, so none is left at the end: "a" and
        // "b" give "a, b". An empty item still gets its separator.
        if (i > 0) Out += ", ";
        // Each item passes through FileText by itself, before joining, so whatever the conversion
        // does to one comment cannot affect the ones after it.
        Out += FileText(List[i]);
    }
    return Out;
}

// The order here is the order of the columns and of the rows, so inserting an entry shifts every
// later column. The size comes from kSpecialInfoColumns and must change with the entries: too many
// do not compile, while too few leave a last entry with a null Name, which BuildSpecialInfo would
// read as text.
const TSpecialRow kRows[kSpecialInfoColumns] = {
    {"BMP_Compression", 5,
     [](const P_t& P, const plat::TFormatSettings&) { return Names(int(P.BMP_Compression), kBMPCompression); },
     "Specifies compression method.\n"
     "  Only 16 or 256 color bitmap can be saved with RLE compression."},
    {"BMP_Version", 5,
     [](const P_t& P, const plat::TFormatSettings&) { return Names(int(P.BMP_Version), kBMPVersion); },
     "Specifies version of the BMP file.\n"
     "BMP_BM is old Windows bitmap.\n"
     "BMP_BM3 is Windows 3.x or newer bitmap.\n"
     "BMOS2V1 is IBM OS/2 version 1.x bitmap.\n"
     "BMOS2V2 is IBM OS/2 version 2.x bitmap."},
    {"GIF_Background", 2, [](const P_t& P, const plat::TFormatSettings&) { return Colour(P.GIF_Background); },
     "GIF_Background is the background color of the GIF."},
    {"GIF_DelayTime", 2, [](const P_t& P, const plat::TFormatSettings&) { return IntToStr(int64_t(P.GIF_DelayTime)); },
     "GIF_DelayTime is the time (in 1/100 s) the frame remains showed."},
    {"GIF_FlagTranspColor", 2, [](const P_t& P, const plat::TFormatSettings&) { return Bool(P.GIF_FlagTranspColor); },
     "If True the GIF_TranspColor color is valid (the image has a transparency color)."},
    {"GIF_ImageIndex", 2,
     [](const P_t& P, const plat::TFormatSettings&) { return IntToStr(int64_t(P.GIF_ImageIndex)); },
     "The index (from 0) of the image."},
    {"GIF_ImageCount", 2,
     [](const P_t& P, const plat::TFormatSettings&) { return IntToStr(int64_t(P.GIF_ImageCount)); },
     "Specifies the image count of the last GIF loaded."},
    {"GIF_Interlaced", 2, [](const P_t& P, const plat::TFormatSettings&) { return Bool(P.GIF_Interlaced); },
     "If True the image is interlaced."},
    {"GIF_Ratio", 2, [](const P_t& P, const plat::TFormatSettings&) { return IntToStr(int64_t(P.GIF_Ratio)); },
     "Aspect ratio."},
    {"GIF_TranspColor", 2, [](const P_t& P, const plat::TFormatSettings&) { return Colour(P.GIF_TranspColor); },
     "GIF_TranspColor is the transparency coolor (If GIF_FlagTranspColor is True)."},
    {"GIF_Version", 2, [](const P_t& P, const plat::TFormatSettings&) { return FileText(P.GIF_Version); },
     "GIF_Version can be 'GIF89a' or 'GIF87a'."},
    {"GIF_WinHeight", 2, [](const P_t& P, const plat::TFormatSettings&) { return IntToStr(int64_t(P.GIF_WinHeight)); },
     "GIF_WinHeight is the height of the window where GIF is showed."},
    {"GIF_WinWidth", 2, [](const P_t& P, const plat::TFormatSettings&) { return IntToStr(int64_t(P.GIF_WinWidth)); },
     "GIF_WinWidth is the width of the window where GIF is showed."},
    {"GIF_XPos", 2, [](const P_t& P, const plat::TFormatSettings&) { return IntToStr(int64_t(P.GIF_XPos)); },
     "GIF_XPos is the top-left X coordinate where the frame will be showed."},
    {"GIF_YPos", 2, [](const P_t& P, const plat::TFormatSettings&) { return IntToStr(int64_t(P.GIF_YPos)); },
     "GIF_YPos is the top-left Y coordinate where the frame will be showed."},
    {"GIF_Comments", 2, [](const P_t& P, const plat::TFormatSettings&) { return Lines(P.GIF_Comments); },
     "Contains the text comments contained in a GIF file."},
    {"JPEG_ColorSpace", 3,
     [](const P_t& P, const plat::TFormatSettings&) { return Names(int(P.JPEG_ColorSpace), kJPEGColorSpace); },
     "JPEG_RGB is separate RGB channels.\n"
     "JPEG_GRAYLEV is unique intensity channel (gray levels).\n"
     "JPEG_YCbCr three channels (CCIR Recommendation 601-1)\n"
     "JPEG_CMYK four channels (Cyan Magenta Yellow Black) - linear convertion\n"
     "JPEG_YCbCrK four channels (YCbCr and Black)"},
    {"JPEG_DCTMethod", 3,
     [](const P_t& P, const plat::TFormatSettings&) { return Names(int(P.JPEG_DCTMethod), kJPEGDCTMethod); },
     "Specify the DCT method.\n"
     "JPEG_ISLOW is slow but accurate integer algorithm.\n"
     "JPEG_IFAST is faster, less accurate integer method.\n"
     "JPEG_FLOAT is a floating-point method (machine dependent)."},
    {"JPEG_OptimalHuffman", 3, [](const P_t& P, const plat::TFormatSettings&) { return Bool(P.JPEG_OptimalHuffman); },
     "Specifies if jpeg compressor have to use an optimal huffman table (more compression)), instead standard table."},
    {"JPEG_Progressive", 3, [](const P_t& P, const plat::TFormatSettings&) { return Bool(P.JPEG_Progressive); },
     "Specifies if this is a progressive jpeg."},
    {"JPEG_Quality", 3, [](const P_t& P, const plat::TFormatSettings&) { return IntToStr(int64_t(P.JPEG_Quality)); },
     "Quality factor, from 1 to 100. \n"
     "The higher the value, the better the image quality, and the larger resultant memory needed."},
    {"JPEG_Smooth", 3, [](const P_t& P, const plat::TFormatSettings&) { return IntToStr(int64_t(P.JPEG_Smooth)); },
     "Smoothing factor (0 is none, 100 is max). \n"
     "If JPEG_Smooth is not zero, the jpeg compressor smooth the image before compress it. This improves compression."},
    {"JPEG_Scale", 3, [](const P_t& P, const plat::TFormatSettings&) { return Names(int(P.JPEG_Scale), kJPEGScale); },
     "JPEGScale defines the sizes of loaded JPEG image. \n"
     "This proprety affects the speed of load.\n"
     "Allowed values are:\n"
     "JPEG_AUTOCALC : self calculates JPEGScale to mach Params.Width and Params.Height properties;\n"
     "JPEG_FULLSIZE : full size image (default).\n"
     "JPEG_HALF : 1/2 of the full size;\n"
     "JPEG_QUARTER : 1/4 of the full size;\n"
     "JPEG_EIGHTH : 1/8 of the full size."},
    {"JPEG_WarningTot", 3,
     [](const P_t& P, const plat::TFormatSettings&) { return IntToStr(int64_t(P.JPEG_WarningTot)); },
     "JPEG_WarningTot is the count of all warnings encountered during loading a Jpeg."},
    {"JPEG_WarningCode", 3,
     [](const P_t& P, const plat::TFormatSettings&) { return IntToStr(int64_t(P.JPEG_WarningCode)); },
     "JPEG_WarningCode is the last warning code encountered during loading a Jpeg."},
    {"JPEG_OriginalWidth", 3,
     [](const P_t& P, const plat::TFormatSettings&) { return IntToStr(int64_t(P.JPEG_OriginalWidth)); },
     "JPEG_OriginalWidth specifies the original width when the jpeg image is scaled."},
    {"JPEG_OriginalHeight", 3,
     [](const P_t& P, const plat::TFormatSettings&) { return IntToStr(int64_t(P.JPEG_OriginalHeight)); },
     "JPEG_OriginalHeight specifies the original height when the jpeg image is scaled."},
    {"JPEG_Marker_Count", 3, nullptr, ""},
    {"JPEG_Markers", 3, nullptr, ""},
    {"J2000_ColorSpace", 13,
     [](const P_t& P, const plat::TFormatSettings&) { return Names(int(P.J2000_ColorSpace), kJ2000ColorSpace); },
     "Specifies the saved/loaded color space. \n"
     "Allowed values:\n"
     "J2000_GRAYLEV : gray scale image\n"
     "J2000_RGB : RGB image\n"
     "J2000_YcbCr : YcbCr image"},
    {"J2000_Rate", 13, [](const P_t& P, const plat::TFormatSettings& S) { return plat::FloatToStr(P.J2000_Rate, S); },
     "Specifies the compression rate to apply.\n"
     "Allowed values from 0 to 1, where 1 is no compression (lossless mode)."},
    {"J2000_ScalableBy", 13,
     [](const P_t& P, const plat::TFormatSettings&) { return Names(int(P.J2000_ScalableBy), kJ2000ScalableBy); },
     "Specifies the progression order. \n"
     "It can be:\n"
     "J2000_Rate : layer-resolution-component-position (LRCP) progressive (i.e., rate scalable)\n"
     "J2000_Resolution : resolution-layer-component-position (RLCP) progressive (i.e., resolution scalable)"},
    {"PCX_Compression", 4,
     [](const P_t& P, const plat::TFormatSettings&) { return Names(int(P.PCX_Compression), kPCXCompression); },
     "PCX_Compression is the compression type for PCX image format.\n"
     "PCX_UNCOMPRESSED is uncompressed PCX (incompatible with most PCX readers).\n"
     "PCX_RLE is compressed PCX (standard PCX)."},
    {"PCX_Version", 4, [](const P_t& P, const plat::TFormatSettings&) { return IntToStr(int64_t(P.PCX_Version)); },
     "PCX version (5 is the default)."},
    {"TIFF_Compression", 1,
     [](const P_t& P, const plat::TFormatSettings&) { return Names(int(P.TIFF_Compression), kTIFFCompression); },
     "Specifies the compression type for TIFF image format.\n"
     "TIFF_UNCOMPRESSED is uncompressed TIFF\n"
     "TIFF_CCITT1D is bilevel Huffman compression.\n"
     "TIFF_G3FAX1D is bilevel Group 3 CCITT compression, monodimensional.\n"
     "TIFF_G3FAX2D is bilevel Group 3 CCITT compression, bidimensional.\n"
     "TIFF_G4FAX is bilevel Group 4 CCITT compression, bidimensional.\n"
     "TIFF_OLDJPEG is ver.6.0 jpeg compression (unsupported).\n"
     "TIFF_JPEG is jpeg compression (unsupported).\n"
     "TIFF_PACKBITS is RLE compression.\n"
     "TIFF_UNKNOWN is an unknown compression"},
    {"TIFF_DocumentName", 1, [](const P_t& P, const plat::TFormatSettings&) { return FileText(P.TIFF_DocumentName); },
     "Specifiy the document name field of a TIFF image format."},
    {"TIFF_EnableAdjustOrientation", 1,
     [](const P_t& P, const plat::TFormatSettings&) { return Bool(P.TIFF_EnableAdjustOrientation); },
     "When TIFF_EnableAdjustOrientation is True program rotate loaded image as specified in the TIFF file. (default "
     "True)."},
    {"TIFF_ImageDescription", 1,
     [](const P_t& P, const plat::TFormatSettings&) { return FileText(P.TIFF_ImageDescription); },
     "Specifiy the image description field of a TIFF image format."},
    {"TIFF_ImageIndex", 1,
     [](const P_t& P, const plat::TFormatSettings&) { return IntToStr(int64_t(P.TIFF_ImageIndex)); },
     "TIFF_ImageIndex is the index (from 0) of the image."},
    {"TIFF_ImageCount", 1,
     [](const P_t& P, const plat::TFormatSettings&) { return IntToStr(int64_t(P.TIFF_ImageCount)); },
     "Specifies the image count of the last TIFF loaded."},
    {"TIFF_PageCount", 1,
     [](const P_t& P, const plat::TFormatSettings&) { return IntToStr(int64_t(P.TIFF_PageCount)); },
     "Number of pages in TIFF file"},
    {"TIFF_PageName", 1, [](const P_t& P, const plat::TFormatSettings&) { return FileText(P.TIFF_PageName); },
     "Page name field in TIFF image format."},
    {"TIFF_PageNumber", 1,
     [](const P_t& P, const plat::TFormatSettings&) { return IntToStr(int64_t(P.TIFF_PageNumber)); }, "Page number."},
    {"TIFF_PhotometInterpret", 1,
     [](const P_t& P, const plat::TFormatSettings&) {
         // The cast to int matters for values the table lacks: Names then shows the number instead
         // of failing.
         return Names(int(P.TIFF_PhotometInterpret), kTIFFPhotometInterpret);
     },
     "Photometric interpretation."},
    {"TIFF_PlanarConf", 1,
     [](const P_t& P, const plat::TFormatSettings&) { return IntToStr(int64_t(P.TIFF_PlanarConf)); },
     "Planar configuration."},
    {"TIFF_XPos", 1, [](const P_t& P, const plat::TFormatSettings&) { return IntToStr(int64_t(P.TIFF_XPos)); },
     "X top-left position of the original scanned image."},
    {"TIFF_YPos", 1, [](const P_t& P, const plat::TFormatSettings&) { return IntToStr(int64_t(P.TIFF_YPos)); },
     "Ytop-left position of the original scanned image."},
    {"TIFF_Orientation", 1,
     [](const P_t& P, const plat::TFormatSettings&) { return IntToStr(int64_t(P.TIFF_Orientation)); },
     "The orientation of the original image."},
    {"TIFF_JPEGQuality", 1,
     [](const P_t& P, const plat::TFormatSettings&) { return IntToStr(int64_t(P.TIFF_JPEGQuality)); },
     "Quality factor, from 1 to 100 for TIFF compressed as JPEG."},
    {"CUR_ImageIndex", 7,
     [](const P_t& P, const plat::TFormatSettings&) { return IntToStr(int64_t(P.CUR_ImageIndex)); },
     "The index (from 0) of the image. A CUR  file can contains multple images inside."},
    {"CUR_XHotSpot", 7, [](const P_t& P, const plat::TFormatSettings&) { return IntToStr(int64_t(P.CUR_XHotSpot)); },
     "The hot spot point of the cursor image."},
    {"CUR_YHotSpot", 7, [](const P_t& P, const plat::TFormatSettings&) { return IntToStr(int64_t(P.CUR_YHotSpot)); },
     "The hot spot point of the cursor image."},
    {"CUR_Background", 7, [](const P_t& P, const plat::TFormatSettings&) { return Colour(P.CUR_Background); },
     "CUR_Background is the background color where to merge loaded image."},
    {"ICO_ImageIndex", 6,
     [](const P_t& P, const plat::TFormatSettings&) { return IntToStr(int64_t(P.ICO_ImageIndex)); },
     "The index (from 0) of the image. \n"
     "An ICO file can contains multple images inside."},
    {"ICO_Background", 6, [](const P_t& P, const plat::TFormatSettings&) { return Colour(P.ICO_Background); },
     "ICO_Background is the background color where to merge loaded image."},
    {"ICO_BitCount", 6, [](const P_t& P, const plat::TFormatSettings&) { return IntToStr(P.ICO_BitCount[0]); },
     "It contains the input/output bitcount of the images contained in an ICO file."},
    {"ICO_Sizes", 6,
     [](const P_t& P, const plat::TFormatSettings&) {
         // Shows element 0 alone, as ICO_BitCount does, so the two cells describe the same entry.
         // A first size of 32 by 32 reads "32 x 32"; further sizes in the list do not appear.
         return IntToStr(P.ICO_Sizes[0].cx) + " x " + IntToStr(P.ICO_Sizes[0].cy);
     },
     "It contains the input/output sizes of the images contained in an ICO file."},
    {"PNG_Interlaced", 8, [](const P_t& P, const plat::TFormatSettings&) { return Bool(P.PNG_Interlaced); },
     "If True the image is interlaced."},
    {"PNG_Background", 8, [](const P_t& P, const plat::TFormatSettings&) { return Colour(P.PNG_Background); },
     "Specifies the background color of the image"},
    {"PNG_Filter", 8, [](const P_t& P, const plat::TFormatSettings&) { return Names(int(P.PNG_Filter), kPNGFilter); },
     "Set the filter to apply.\n"
     "This can have a significant impact on the size and encoding speed and a somewhat lesser impact on the decoding "
     "speed of an image."},
    {"PNG_Compression", 8,
     [](const P_t& P, const plat::TFormatSettings&) { return IntToStr(int64_t(P.PNG_Compression)); },
     "PNG_Compression changes how much time PNG-compressor spends on trying to compress the image data.\n"
     "This property accept values from 0 (no compression) to 9 (best compression)."},
    {"TGA_XPos", 11, [](const P_t& P, const plat::TFormatSettings&) { return IntToStr(int64_t(P.TGA_XPos)); },
     "TGA_XPos is the top-left X coordinate where the image will be showed"},
    {"TGA_YPos", 11, [](const P_t& P, const plat::TFormatSettings&) { return IntToStr(int64_t(P.TGA_YPos)); },
     "TGA_YPos is the top-left Y coordinate where the image will be showed"},
    {"TGA_Compressed", 11, [](const P_t& P, const plat::TFormatSettings&) { return Bool(P.TGA_Compressed); },
     "Set TGA_Compressed property to True to compress TGA image (RLE compression)."},
    {"TGA_Descriptor", 11, [](const P_t& P, const plat::TFormatSettings&) { return FileText(P.TGA_Descriptor); },
     "TGA_Descriptor contains the descriptor of the TGA file."},
    {"TGA_Author", 11, [](const P_t& P, const plat::TFormatSettings&) { return FileText(P.TGA_Author); },
     "TGA_Author contains the author name of the TGA file."},
    {"TGA_Date", 11, [](const P_t& P, const plat::TFormatSettings& S) { return plat::DateTimeToStr(P.TGA_Date, S); },
     "TGA_Date contains the date/time creation of the TGA file."},
    {"TGA_ImageName", 11, [](const P_t& P, const plat::TFormatSettings&) { return FileText(P.TGA_ImageName); },
     "TGA_ImageName contains the image name of the TGA file."},
    {"TGA_Background", 11, [](const P_t& P, const plat::TFormatSettings&) { return Colour(P.TGA_Background); },
     "TGA_Background contains the image background (or transparency) color."},
    {"TGA_AspectRatio", 11,
     [](const P_t& P, const plat::TFormatSettings& S) { return plat::FloatToStr(P.TGA_AspectRatio, S); },
     "TGA_AspectRatio contains the pixel aspect ratio (pixel width/height) of the TGA image"},
    {"TGA_Gamma", 11, [](const P_t& P, const plat::TFormatSettings& S) { return plat::FloatToStr(P.TGA_Gamma, S); },
     "TGA_Gamma contains the gamma value of the TGA image"},
    {"TGA_GrayLevel", 11, [](const P_t& P, const plat::TFormatSettings&) { return Bool(P.TGA_GrayLevel); },
     "If TGA_GrayLevel is True the image will be saved as gray levels."},
    {"PXM_Comments", 12, [](const P_t& P, const plat::TFormatSettings&) { return Lines(P.PXM_Comments); },
     "PXM_Comments contains a list of the comments found inside (or to write in) PPM, PBM or PGM file."},
    {"AVI_FrameCount", kAviSection,
     [](const P_t& P, const plat::TFormatSettings&) { return IntToStr(int64_t(P.AVI_FrameCount)); },
     "Specifies how many frames contains last loaded AVI file."},
    {"AVI_FrameDelayTime", kAviSection,
     [](const P_t& P, const plat::TFormatSettings&) { return IntToStr(int64_t(P.AVI_FrameDelayTime)); },
     "AVI_FrameDelayTime is the time in milliseconds the image will be showed on playing."},
    {"PS_Compression", 17,
     [](const P_t& P, const plat::TFormatSettings&) { return IntToStr(int64_t(P.PS_Compression)); },
     "Specifies the compression filter for a PostScript file."},
    {"RAW_Camera", 20, [](const P_t& P, const plat::TFormatSettings&) { return FileText(P.RAW_Camera); },
     "Returns the camera descriptor."},
};

// A marker's text: its data up to the first zero byte, never more than its length.
std::string MarkerText(const velbrin::TVLMarkerList& Markers, int32_t Index) {
    // The pointer is only read, within this call; the text returned is a separate string, so it
    // does not depend on the marker list staying as it is.
    const uint8_t* Data = Markers.GetMarkerData(Index);
    // A marker without data gives an empty text; a view over a null pointer with a length above 0
    // would be read by FileText.
    if (!Data) return {};
    // The length is passed because marker data is raw bytes that need not end in a zero; a view
    // made from the pointer alone would search for one beyond the data. The view spans the whole
    // length, zero bytes included, so any cut at the first zero happens in FileText.
    return FileText(std::string_view(reinterpret_cast<const char*>(Data), Markers.GetMarkerLength(Index)));
}

// Decides by the name alone, without opening the file, and in any letter case: "clip.avi" and
// "CLIP.AVI" both answer true, "clip.avi.bak" answers false.
bool IsAviName(const std::string& FileName) {
    const size_t Slash = FileName.find_last_of('/');
    const size_t Dot = FileName.find_last_of('.');
    // A dot before the last slash belongs to a directory: in "shots.avi/clip" the name has no
    // extension. The test for a missing dot must come before the substr below, which throws when
    // given npos as its start.
    if (Dot == std::string::npos || (Slash != std::string::npos && Dot < Slash)) return false;
    // The text compared starts at the dot, so the dot is part of the expected value.
    return plat::UpperCase(FileName.substr(Dot)) == ".AVI";
}

}  // namespace

// Rows and columns are filled in the same pass but do not correspond by index: columns have one
// entry per table entry, rows skip what does not apply and add extra ones for markers. The record
// is only read, and the settings shape the real numbers and the date.
TInfoTab BuildSpecialInfo(const P_t& P, const plat::TFormatSettings& S) {
    TInfoTab Tab;
    // Independent of the file type, so a name ending in .avi gets the AVI rows beside those of
    // whatever type the record holds.
    const bool Avi = IsAviName(P.FileName);
    // Dereferenced for every file, not just JPEG, so the record must always carry a marker list,
    // even an empty one.
    const velbrin::TVLMarkerList& Markers = *P.JPEG_MarkerList;
    const int32_t MarkerCount = Markers.GetCount();
    // Each of the three paths through the body adds exactly one column, which keeps the columns in
    // step with the table. A new special case has to do the same before its continue.
    for (const TSpecialRow& R : kRows) {
        const bool Applies = R.Section == kAviSection ? Avi : P.FileType == R.Section;
        // Held as a string_view so that the comparisons below look at the characters; comparing
        // the plain pointers with literals would compare addresses.
        const std::string_view Name = R.Name;
        if (Name == "JPEG_Marker_Count") {
            // Unlike an ordinary column, this one is filled whether or not the section applies, so
            // a record without markers shows "0" rather than an empty cell.
            Tab.Columns.push_back({R.Name, IntToStr(MarkerCount), true});
            if (Applies && MarkerCount > 0) {
                // An empty row sets the marker group off from the parameters above it. A JPEG
                // record with two markers gets four rows here: the empty one, the count "2",
                // JPEG_Marker_0 and JPEG_Marker_1.
                Tab.Rows.push_back({});
                Tab.Rows.push_back({R.Name, IntToStr(MarkerCount), "Returns the markers count."});
                for (int32_t i = 0; i < MarkerCount; ++i)
                    Tab.Rows.push_back({"JPEG_Marker_" + IntToStr(i), MarkerText(Markers, i), "Get marker data."});
            }
            // Leaves before the general path below, where this entry's null function would be
            // called.
            continue;
        }
        // Adds a column only: the rows already show each marker separately under the count.
        if (Name == "JPEG_Markers") {
            std::string All;
            // Every marker is trimmed and followed by one space, the last one too, so " ab " and
            // "cd" give "ab cd ". A marker without text still adds its space.
            for (int32_t i = 0; i < MarkerCount; ++i) All += plat::Trim(MarkerText(Markers, i)) + " ";
            // The only column added with false as its last member; all others pass true.
            Tab.Columns.push_back({R.Name, All, false});
            continue;
        }
        // Runs for every ordinary entry before it is known to be shown, so each function in the
        // table must cope with a record of any file type, for instance reading the first ICO size
        // of a JPEG record.
        std::string Value = R.Value(P, S);
        // The row takes a copy of the text and must come before the column, which moves the text
        // away; in the other order the row could lose its value.
        if (Applies) Tab.Rows.push_back({R.Name, Value, R.Help});
        // An entry of another section still gets its column, with an empty text, so a column keeps
        // its position whatever the file type.
        Tab.Columns.push_back({R.Name, Applies ? std::move(Value) : std::string(), true});
    }
    return Tab;
}

}  // namespace quillmark
