/*
 * These tests pin down how BuildSpecialInfo turns a TIOParamsVals into a TInfoTab. The tab has two
 * sides: a fixed list of columns, present whatever the file, and rows for just the section that
 * applies to it. A test fills P, sets FileType or FileName to choose the section, builds the tab
 * and looks values up by name or position. A tab reflects P as it was at the call, so tests that
 * change P afterwards build again.
 */
#include "app/info/specialinfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "imaging/metadata/vlmarkerlist.h"
#include "platform/rtl/datetime.h"

namespace quillmark {
namespace {

using velbrin::TIOParamsVals;
using namespace std::string_literals;

// Keeps the order of the rows, so comparing the result with a list checks their sequence as well
// as their presence.
std::vector<std::string> RowNames(const TInfoTab& Tab) {
    std::vector<std::string> Names;
    for (const TInfoRow& R : Tab.Rows) Names.push_back(R.Name);
    return Names;
}

// Returns a copy, which lets callers pass the temporary result of BuildSpecialInfo directly. A
// missing row is recorded as a failure, so an expected empty value can't pass just because the row
// is absent.
std::string RowValue(const TInfoTab& Tab, const std::string& Name) {
    for (const TInfoRow& R : Tab.Rows)
        if (R.Name == Name) return R.Value;
    ADD_FAILURE() << "no row " << Name;
    return {};
}

// Returns a reference into Tab, so the tab has to outlive its use; the tests keep it in a local
// variable.
const TInfoColumn& Column(const TInfoTab& Tab, const std::string& Name) {
    for (const TInfoColumn& C : Tab.Columns)
        if (C.Name == Name) return C;
    // Static so that the reference returned for a missing name still points to a living object
    // after the function ends.
    static const TInfoColumn None;
    ADD_FAILURE() << "no column " << Name;
    return None;
}

// Passes the length explicitly, so zero bytes inside Data reach the marker list. The length is cut
// to 16 bits: a payload above 65535 bytes would be stored with a wrapped size.
void AddMarker(TIOParamsVals& P, uint8_t Type, const std::string& Data) {
    P.JPEG_MarkerList->AddMarker(Type, Data.data(), uint16_t(Data.size()));
}

TEST(BuildSpecialInfo, SeventySevenColumnsWhateverTheFile) {
    TIOParamsVals P(nullptr);
    // Includes 0 and 99, which are not image sections here, to show that the column list does not
    // depend on the type being known.
    for (const int Type : {0, 1, 2, 3, 99}) {
        P.FileType = Type;
        const TInfoTab Tab = BuildSpecialInfo(P);
        // ASSERT rather than EXPECT: with fewer columns the fixed indexes below would read past
        // the end.
        ASSERT_EQ(Tab.Columns.size(), 77u) << Type;
        EXPECT_EQ(Tab.Columns.front().Name, "BMP_Compression");
        EXPECT_EQ(Tab.Columns[27].Name, "JPEG_Marker_Count");
        EXPECT_EQ(Tab.Columns[28].Name, "JPEG_Markers");
        EXPECT_EQ(Tab.Columns[72].Name, "PXM_Comments");
        EXPECT_EQ(Tab.Columns.back().Name, "RAW_Camera");
    }
}

TEST(BuildSpecialInfo, ShowsOnlyTheSectionOfTheFileType) {
    struct Case {
        int Type;
        std::vector<std::string> Rows;
    };
    // Each entry gives a FileType and the exact rows expected for it, in display order. Types 0, 9
    // and 14 expect an empty list.
    const Case Cases[] = {
        {5, {"BMP_Compression", "BMP_Version"}},
        {2,
         {"GIF_Background", "GIF_DelayTime", "GIF_FlagTranspColor", "GIF_ImageIndex", "GIF_ImageCount",
          "GIF_Interlaced", "GIF_Ratio", "GIF_TranspColor", "GIF_Version", "GIF_WinHeight", "GIF_WinWidth", "GIF_XPos",
          "GIF_YPos", "GIF_Comments"}},
        {3,
         {"JPEG_ColorSpace", "JPEG_DCTMethod", "JPEG_OptimalHuffman", "JPEG_Progressive", "JPEG_Quality", "JPEG_Smooth",
          "JPEG_Scale", "JPEG_WarningTot", "JPEG_WarningCode", "JPEG_OriginalWidth", "JPEG_OriginalHeight"}},
        {13, {"J2000_ColorSpace", "J2000_Rate", "J2000_ScalableBy"}},
        {14, {}},  // a JPEG 2000 code stream shows none
        {4, {"PCX_Compression", "PCX_Version"}},
        {1,
         {"TIFF_Compression", "TIFF_DocumentName", "TIFF_EnableAdjustOrientation", "TIFF_ImageDescription",
          "TIFF_ImageIndex", "TIFF_ImageCount", "TIFF_PageCount", "TIFF_PageName", "TIFF_PageNumber",
          "TIFF_PhotometInterpret", "TIFF_PlanarConf", "TIFF_XPos", "TIFF_YPos", "TIFF_Orientation",
          "TIFF_JPEGQuality"}},
        {7, {"CUR_ImageIndex", "CUR_XHotSpot", "CUR_YHotSpot", "CUR_Background"}},
        {6, {"ICO_ImageIndex", "ICO_Background", "ICO_BitCount", "ICO_Sizes"}},
        {8, {"PNG_Interlaced", "PNG_Background", "PNG_Filter", "PNG_Compression"}},
        {11,
         {"TGA_XPos", "TGA_YPos", "TGA_Compressed", "TGA_Descriptor", "TGA_Author", "TGA_Date", "TGA_ImageName",
          "TGA_Background", "TGA_AspectRatio", "TGA_Gamma", "TGA_GrayLevel"}},
        {12, {"PXM_Comments"}},
        {17, {"PS_Compression"}},
        {20, {"RAW_Camera"}},
        {0, {}},
        {9, {}},
    };
    for (const Case& c : Cases) {
        // A fresh object for each case, so no value set for one type can carry over into the next.
        TIOParamsVals P(nullptr);
        // The extension matters: a name ending in .avi would add the AVI rows, so a neutral one
        // keeps the result dependent on FileType alone.
        P.FileName = "/x/file.bin";
        P.FileType = c.Type;
        const TInfoTab Tab = BuildSpecialInfo(P);
        EXPECT_EQ(RowNames(Tab), c.Rows) << c.Type;
        // Every column outside the section is empty; the marker count always holds the count.
        for (const TInfoColumn& Col : Tab.Columns) {
            // Handled first because this column holds "0" even for types whose rows don't include
            // it; the check for hidden columns below would expect it to be empty.
            if (Col.Name == "JPEG_Marker_Count") {
                EXPECT_EQ(Col.Value, "0");
                continue;
            }
            // A column counts as shown when a row of the same name is expected. Its text must then
            // equal the row's, which ties the two sides of the tab together.
            const bool Shown = std::find(c.Rows.begin(), c.Rows.end(), Col.Name) != c.Rows.end();
            if (!Shown)
                EXPECT_EQ(Col.Value, "") << c.Type << " " << Col.Name;
            else
                EXPECT_EQ(Col.Value, RowValue(Tab, Col.Name)) << Col.Name;
        }
        for (const TInfoRow& R : Tab.Rows) {
            EXPECT_TRUE(R.ReadOnly);
            EXPECT_FALSE(R.Ellipsis);
        }
    }
}

// The section follows the current FileType, not which fields happen to be filled, so the old GIF
// comment must appear neither in the columns nor in the rows.
TEST(BuildSpecialInfo, LeftOverValuesOfAnotherFormatStayHidden) {
    TIOParamsVals P(nullptr);
    P.FileType = 2;  // a GIF was read before ...
    P.GIF_Comments.Add("old comment");
    P.FileType = 3;  // ... then a JPEG
    const TInfoTab Tab = BuildSpecialInfo(P);
    EXPECT_EQ(Column(Tab, "GIF_Comments").Value, "");
    EXPECT_EQ(Column(Tab, "GIF_Version").Value, "");
    EXPECT_EQ(RowNames(Tab).front(), "JPEG_ColorSpace");
}

TEST(BuildSpecialInfo, NamesOfEnumerationValues) {
    struct Case {
        int Type;
        const char* Row;
        // Sets the one field under test on a fresh P, after FileType has been assigned.
        std::function<void(TIOParamsVals&)> Set;
        const char* Want;
    };
    // The expected text is the enumerator's name without its "io" prefix, as ioTIFF_LZW gives
    // "TIFF_LZW". Numbers that have no name, such as 42 for the TIFF compression or 3 for the PNG
    // filter, come out as plain decimals.
    const Case Cases[] = {
        {1, "TIFF_Compression", [](TIOParamsVals& p) { p.TIFF_Compression = velbrin::ioTIFF_LZW; }, "TIFF_LZW"},
        {1, "TIFF_Compression", [](TIOParamsVals& p) { p.TIFF_Compression = velbrin::ioTIFF_ZIP; }, "TIFF_ZIP"},
        {1, "TIFF_Compression", [](TIOParamsVals& p) { p.TIFF_Compression = velbrin::ioTIFF_PACKBITS; },
         "TIFF_PACKBITS"},
        {1, "TIFF_Compression", [](TIOParamsVals& p) { p.TIFF_Compression = velbrin::ioTIFF_UNKNOWN; }, "TIFF_UNKNOWN"},
        {1, "TIFF_Compression", [](TIOParamsVals& p) { p.TIFF_Compression = velbrin::TIOTIFFCompression(42); }, "42"},
        {1, "TIFF_PhotometInterpret", [](TIOParamsVals& p) { p.TIFF_PhotometInterpret = velbrin::ioTIFF_CIELAB; },
         "TIFF_CIELAB"},
        {5, "BMP_Compression", [](TIOParamsVals& p) { p.BMP_Compression = velbrin::ioBMP_RLE; }, "BMP_RLE"},
        {5, "BMP_Version", [](TIOParamsVals& p) { p.BMP_Version = velbrin::ioBMP_BMOS2V2; }, "BMP_BMOS2V2"},
        {3, "JPEG_ColorSpace", [](TIOParamsVals& p) { p.JPEG_ColorSpace = velbrin::ioJPEG_YCbCrK; }, "JPEG_YCbCrK"},
        {3, "JPEG_DCTMethod", [](TIOParamsVals& p) { p.JPEG_DCTMethod = velbrin::ioJPEG_FLOAT; }, "JPEG_FLOAT"},
        {3, "JPEG_Scale", [](TIOParamsVals& p) { p.JPEG_Scale = velbrin::ioJPEG_AUTOCALC; }, "JPEG_AUTOCALC"},
        {3, "JPEG_Scale", [](TIOParamsVals& p) { p.JPEG_Scale = velbrin::ioJPEG_EIGHTH; }, "JPEG_EIGHTH"},
        {13, "J2000_ColorSpace", [](TIOParamsVals& p) { p.J2000_ColorSpace = velbrin::ioJ2000_YCbCr; }, "J2000_YCbCr"},
        {13, "J2000_ScalableBy", [](TIOParamsVals& p) { p.J2000_ScalableBy = velbrin::ioJ2000_Resolution; },
         "J2000_Resolution"},
        {4, "PCX_Compression", [](TIOParamsVals& p) { p.PCX_Compression = velbrin::ioPCX_UNCOMPRESSED; },
         "PCX_UNCOMPRESSED"},
        {8, "PNG_Filter", [](TIOParamsVals& p) { p.PNG_Filter = velbrin::ioPNG_FILTER_PAETH; }, "PNG_FILTER_PAETH"},
        {8, "PNG_Filter", [](TIOParamsVals& p) { p.PNG_Filter = velbrin::TIOPNGFilter(3); }, "3"},
    };
    for (const Case& c : Cases) {
        TIOParamsVals P(nullptr);
        P.FileType = c.Type;
        c.Set(P);
        EXPECT_EQ(RowValue(BuildSpecialInfo(P), c.Row), c.Want) << c.Row;
    }
}

TEST(BuildSpecialInfo, ValueKinds) {
    // Passed as the second argument of BuildSpecialInfo to show that numbers and dates follow the
    // given settings. The slash in the date format stands for DateSeparator, so "dd/mm/yyyy"
    // yields 17.05.2004.
    plat::TFormatSettings Comma;
    Comma.DecimalSeparator = ',';
    Comma.DateSeparator = '.';
    Comma.ShortDateFormat = "dd/mm/yyyy";
    Comma.LongTimeFormat = "hh:nn:ss";

    // One object serves the whole test; each block switches FileType and then rebuilds, since an
    // earlier tab does not follow later changes.
    TIOParamsVals P(nullptr);
    P.FileType = 8;
    P.PNG_Background = {0, 64, 128};  // stored blue, green, red
    P.PNG_Interlaced = true;
    P.PNG_Compression = -3;
    TInfoTab Tab = BuildSpecialInfo(P);
    EXPECT_EQ(RowValue(Tab, "PNG_Background"), "R=128, G=64, B=0");
    EXPECT_EQ(RowValue(Tab, "PNG_Interlaced"), "true");
    EXPECT_EQ(RowValue(Tab, "PNG_Compression"), "-3");

    P.FileType = 2;
    P.GIF_Comments.Add("a");
    P.GIF_Comments.Add("b");
    P.GIF_Version = "GIF87a";
    Tab = BuildSpecialInfo(P);
    EXPECT_EQ(RowValue(Tab, "GIF_Comments"), "a, b");
    EXPECT_EQ(RowValue(Tab, "GIF_Version"), "GIF87a");
    EXPECT_EQ(RowValue(Tab, "GIF_Interlaced"), "false");
    // An emptied list still produces its row, with an empty value; RowValue would report a failure
    // if the row had vanished.
    P.GIF_Comments.Clear();
    EXPECT_EQ(RowValue(BuildSpecialInfo(P), "GIF_Comments"), "");

    P.FileType = 13;
    P.J2000_Rate = 0.25;
    EXPECT_EQ(RowValue(BuildSpecialInfo(P, Comma), "J2000_Rate"), "0,25");
    // Without settings the same rate is written with a point.
    EXPECT_EQ(RowValue(BuildSpecialInfo(P), "J2000_Rate"), "0.25");

    P.FileType = 11;
    P.TGA_AspectRatio = 1.5;
    // 2.2 has no exact binary form, so this also checks that the text is rounded to "2,2" instead
    // of showing stray digits.
    P.TGA_Gamma = 2.2;
    // The lone byte E9 is not valid UTF-8; it is read as Latin-1 and comes out as the two bytes C3
    // A9.
    P.TGA_Author = "Ren\xE9";  // Latin-1
    // Midnight has no time part, so the row shows the date alone; the 14:22:01 case below adds the
    // time.
    P.TGA_Date = plat::EncodeDateTime(2004, 5, 17, 0, 0, 0, 0);
    Tab = BuildSpecialInfo(P, Comma);
    EXPECT_EQ(RowValue(Tab, "TGA_AspectRatio"), "1,5");
    EXPECT_EQ(RowValue(Tab, "TGA_Gamma"), "2,2");
    EXPECT_EQ(RowValue(Tab, "TGA_Author"), "Ren\xC3\xA9");
    EXPECT_EQ(RowValue(Tab, "TGA_Date"), "17.05.2004");
    P.TGA_Date = plat::EncodeDateTime(2004, 5, 17, 14, 22, 1, 0);
    EXPECT_EQ(RowValue(BuildSpecialInfo(P, Comma), "TGA_Date"), "17.05.2004 14:22:01");
    // 30 December 1899 is day zero, so the value is just the fraction 21904 / 86400, about 0.25,
    // for 06:05:04.
    P.TGA_Date = plat::EncodeDateTime(1899, 12, 30, 6, 5, 4, 0);  // below 1: the time alone
    EXPECT_EQ(RowValue(BuildSpecialInfo(P, Comma), "TGA_Date"), "06:05:04");

    P.FileType = 6;
    // Unequal sides reveal a swap of width and height, and the second entry shows that the row
    // reports entry 0 rather than the whole array.
    P.ICO_Sizes[0] = {32, 48};
    P.ICO_Sizes[1] = {16, 16};
    P.ICO_BitCount[0] = 24;
    P.ICO_Background = {255, 255, 255};
    Tab = BuildSpecialInfo(P);
    EXPECT_EQ(RowValue(Tab, "ICO_Sizes"), "32 x 48");
    EXPECT_EQ(RowValue(Tab, "ICO_BitCount"), "24");
    EXPECT_EQ(RowValue(Tab, "ICO_Background"), "R=255, G=255, B=255");

    P.FileType = 12;
    P.PXM_Comments.Add("made here");
    EXPECT_EQ(RowValue(BuildSpecialInfo(P), "PXM_Comments"), "made here");
}

// Help texts are compared character by character, including spelling, blanks and line breaks, so
// rewording one means changing it here too. Rows are addressed by position: index 12 of the TIFF
// section is TIFF_YPos, for example, and inserting a row shifts these numbers.
TEST(BuildSpecialInfo, HelpTextsAsGiven) {
    TIOParamsVals P(nullptr);
    P.FileType = 1;
    TInfoTab Tab = BuildSpecialInfo(P);
    EXPECT_EQ(Tab.Rows[0].Help,
              "Specifies the compression type for TIFF image format.\nTIFF_UNCOMPRESSED is uncompressed TIFF\n"
              "TIFF_CCITT1D is bilevel Huffman compression.\n"
              "TIFF_G3FAX1D is bilevel Group 3 CCITT compression, monodimensional.\n"
              "TIFF_G3FAX2D is bilevel Group 3 CCITT compression, bidimensional.\n"
              "TIFF_G4FAX is bilevel Group 4 CCITT compression, bidimensional.\n"
              "TIFF_OLDJPEG is ver.6.0 jpeg compression (unsupported).\n"
              "TIFF_JPEG is jpeg compression (unsupported).\nTIFF_PACKBITS is RLE compression.\n"
              "TIFF_UNKNOWN is an unknown compression");
    EXPECT_EQ(Tab.Rows[12].Help, "Ytop-left position of the original scanned image.");
    P.FileType = 2;
    Tab = BuildSpecialInfo(P);
    EXPECT_EQ(Tab.Rows[7].Help, "GIF_TranspColor is the transparency coolor (If GIF_FlagTranspColor is True).");
    EXPECT_EQ(Tab.Rows[8].Help, "GIF_Version can be 'GIF89a' or 'GIF87a'.");
    P.FileType = 3;
    Tab = BuildSpecialInfo(P);
    EXPECT_EQ(Tab.Rows[4].Help,
              "Quality factor, from 1 to 100. \nThe higher the value, the better the image quality, and the larger "
              "resultant memory needed.");
    P.FileType = 6;
    EXPECT_EQ(BuildSpecialInfo(P).Rows[0].Help,
              "The index (from 0) of the image. \nAn ICO file can contains multple images inside.");
    P.FileType = 20;
    EXPECT_EQ(BuildSpecialInfo(P).Rows[0].Help, "Returns the camera descriptor.");
}

TEST(BuildSpecialInfo, JpegMarkerRowsAndColumns) {
    TIOParamsVals P(nullptr);
    P.FileType = 3;
    // The s suffix keeps the zero bytes in the string; a plain literal would end at the first one.
    // The marker's text stops there, which leaves "Exif".
    AddMarker(P, 0xE1, "Exif\0\0MM\0*"s);
    AddMarker(P, 0xFE, "hello");
    AddMarker(P, 0xE2, " padded \t");  // no zero byte: the whole payload, untrimmed on screen
    const TInfoTab Tab = BuildSpecialInfo(P);
    // The 11 fixed JPEG rows, a blank separator, the count and one row per marker make 16. The
    // assertion also guards the indexes used below.
    ASSERT_EQ(Tab.Rows.size(), 11u + 1 + 1 + 3);
    const TInfoRow& Blank = Tab.Rows[11];
    EXPECT_EQ(Blank.Name, "");
    EXPECT_EQ(Blank.Value, "");
    EXPECT_EQ(Blank.Help, "");
    EXPECT_EQ(Tab.Rows[12].Name, "JPEG_Marker_Count");
    EXPECT_EQ(Tab.Rows[12].Value, "3");
    EXPECT_EQ(Tab.Rows[12].Help, "Returns the markers count.");
    const std::pair<const char*, const char*> Markers[] = {
        {"JPEG_Marker_0", "Exif"}, {"JPEG_Marker_1", "hello"}, {"JPEG_Marker_2", " padded \t"}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(Tab.Rows[13 + i].Name, Markers[i].first);
        EXPECT_EQ(Tab.Rows[13 + i].Value, Markers[i].second);
        EXPECT_EQ(Tab.Rows[13 + i].Help, "Get marker data.");
    }
    EXPECT_EQ(Column(Tab, "JPEG_Marker_Count").Value, "3");
    // The column joins the markers differently from the rows: each text is trimmed and followed by
    // one blank, so " padded \t" contributes "padded " and the value ends in a blank.
    EXPECT_EQ(Column(Tab, "JPEG_Markers").Value, "Exif hello padded ");
    EXPECT_FALSE(Column(Tab, "JPEG_Markers").Trim);
    // The rows after the markers' place belong to other sections and stay hidden.
    EXPECT_EQ(Tab.Rows.back().Name, "JPEG_Marker_2");
}

// With no markers the separator and the count row are left out too, leaving the 11 fixed rows,
// while the count column still says "0".
TEST(BuildSpecialInfo, JpegWithoutMarkersHasNoMarkerRows) {
    TIOParamsVals P(nullptr);
    P.FileType = 3;
    const TInfoTab Tab = BuildSpecialInfo(P);
    EXPECT_EQ(Tab.Rows.size(), 11u);
    EXPECT_EQ(Column(Tab, "JPEG_Marker_Count").Value, "0");
    EXPECT_EQ(Column(Tab, "JPEG_Markers").Value, "");
}

TEST(BuildSpecialInfo, MarkerTextsFromFileBytes) {
    TIOParamsVals P(nullptr);
    P.FileType = 3;
    AddMarker(P, 0xFE, "caf\xE9");          // Latin-1
    // Bytes that already form valid UTF-8 are kept as they are, so both spellings of the word give
    // the same text.
    AddMarker(P, 0xFE, "caf\xC3\xA9\0x"s);  // UTF-8, cut at the zero byte
    AddMarker(P, 0xE5, "");
    const TInfoTab Tab = BuildSpecialInfo(P);
    EXPECT_EQ(RowValue(Tab, "JPEG_Marker_0"), "caf\xC3\xA9");
    EXPECT_EQ(RowValue(Tab, "JPEG_Marker_1"), "caf\xC3\xA9");
    EXPECT_EQ(RowValue(Tab, "JPEG_Marker_2"), "");
    // The empty third marker still adds its separating blank, hence two at the end.
    EXPECT_EQ(Column(Tab, "JPEG_Markers").Value, "caf\xC3\xA9 caf\xC3\xA9  ");
}

// The AVI section is chosen by the file name's extension, ignoring case. It must match as a whole,
// so .avix fails, as do a name without a dot and a dot that belongs to a directory.
TEST(BuildSpecialInfo, AviSectionByExtension) {
    struct Case {
        const char* Name;
        bool Avi;
    };
    const Case Cases[] = {{"/v/clip.avi", true},   {"/v/clip.AVI", true}, {"/v/clip.Avi", true},
                          {"/v/clip.avix", false}, {"/v/avi", false},     {"/v.avi/clip", false}};
    for (const Case& c : Cases) {
        TIOParamsVals P(nullptr);
        P.FileName = c.Name;
        // Type 0 has no section of its own, so the rows that appear can come from the name alone.
        P.FileType = 0;
        // Set for every case, so the empty column expected for other names shows that the value is
        // hidden, not missing.
        P.AVI_FrameCount = 120;
        P.AVI_FrameDelayTime = 40;
        const TInfoTab Tab = BuildSpecialInfo(P);
        if (c.Avi) {
            EXPECT_EQ(RowNames(Tab), (std::vector<std::string>{"AVI_FrameCount", "AVI_FrameDelayTime"})) << c.Name;
            EXPECT_EQ(Column(Tab, "AVI_FrameCount").Value, "120");
            EXPECT_EQ(Column(Tab, "AVI_FrameDelayTime").Value, "40");
        } else {
            EXPECT_TRUE(Tab.Rows.empty()) << c.Name;
            EXPECT_EQ(Column(Tab, "AVI_FrameCount").Value, "");
        }
        for (const TInfoColumn& Col : Tab.Columns)
            if (Col.Name.rfind("AVI_", 0) != 0 && Col.Name != "JPEG_Marker_Count") {
                EXPECT_EQ(Col.Value, "") << Col.Name;
            }
        EXPECT_EQ(Column(Tab, "JPEG_Marker_Count").Value, "0");
    }
}

}  // namespace
}  // namespace quillmark
