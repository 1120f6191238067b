// The record's file-type text, built from the registry's names once the I/O module runs.
#include <gtest/gtest.h>

#include <functional>

#include "imaging/io/velbrinio.h"
#include "imaging/metadata/vlioparams.h"

using namespace velbrin;

// Sets one format field per row on a shared record and compares the text that GetFileTypeStr
// builds: a name, the extension in brackets and, for some values, a detail. Values without a
// detail, such as RGB for JPEG, end after the extension, and a type without a registered name
// gives an empty text.
TEST(FileTypeStr, NameExtensionAndDetailWord) {
    TVelbrinIO IO(nullptr);
    TIOParamsVals& P = IO.Params();
    struct Case {
        int32_t FileType;
        // Rows with nothing to set pass an empty lambda, because calling a std::function that
        // holds no target throws.
        std::function<void(TIOParamsVals&)> Set;
        const char* Expected;
    };
    const Case Cases[] = {
        {1, [](TIOParamsVals& R) { R.TIFF_Compression = ioTIFF_LZW; }, "TIFF Bitmap (TIF) LZW"},
        {1, [](TIOParamsVals& R) { R.TIFF_Compression = ioTIFF_G4FAX; }, "TIFF Bitmap (TIF) Group 4 Fax"},
        {1, [](TIOParamsVals& R) { R.TIFF_Compression = ioTIFF_UNKNOWN; }, "TIFF Bitmap (TIF)"},
        {2, [](TIOParamsVals& R) { R.GIF_Interlaced = true; }, "CompuServe Bitmap (GIF) Interlaced"},
        {3, [](TIOParamsVals& R) { R.JPEG_ColorSpace = ioJPEG_GRAYLEV; }, "JPEG Bitmap (JPG) Gray level"},
        {3, [](TIOParamsVals& R) { R.JPEG_ColorSpace = ioJPEG_RGB; }, "JPEG Bitmap (JPG)"},
        {4, [](TIOParamsVals& R) { R.PCX_Compression = ioPCX_UNCOMPRESSED; }, "PaintBrush (PCX) Uncompressed"},
        {5, [](TIOParamsVals& R) { R.BMP_Version = ioBMP_BMOS2V1; }, "Windows Bitmap (BMP) OS/2 v.1"},
        {11, [](TIOParamsVals& R) { R.TGA_Compressed = false; }, "Targa Bitmap (TGA) Uncompressed"},
        {14, [](TIOParamsVals& R) { R.J2000_ColorSpace = ioJ2000_YCbCr; }, "JPEG2000 Code Stream (J2K) YCbCr"},
        {20, [](TIOParamsVals& R) { R.RAW_Camera = "Model X"; }, "Camera RAW (CRW) (Model X)"},
        {15, [](TIOParamsVals&) {}, ""},  // AVI is found by content but not registered
        {0, [](TIOParamsVals&) {}, ""},
    };
    for (const Case& C : Cases) {
        // All rows share this record, so the defaults come first to clear what the previous row
        // set.
        P.SetDefaultParams();
        P.FileType = C.FileType;
        C.Set(P);
        EXPECT_EQ(P.GetFileTypeStr(), C.Expected) << "file type " << C.FileType;
    }
}
