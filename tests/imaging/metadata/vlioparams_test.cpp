/*
 * Pins down how an I/O parameter record sets its defaults, keeps related fields equal, resets and
 * copies itself, and builds an EXIF thumbnail. A record may have an owner, played here by
 * FakeOwner, from which it reads the image size and source bitmap and to whose view it passes the
 * resolution. Several fields mirror each other through setters, so many tests write one field
 * directly to make a pair differ and then see which one a copy follows. The copy tests also change
 * the source afterwards or compare addresses, to show that held objects are not shared.
 */
#include "imaging/metadata/vlioparams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlheadlessview.h"
#include "imaging/core/vlview.h"
#include "imaging/metadata/vliptcinfolist.h"
#include "imaging/metadata/vlmarkerlist.h"
#include "imaging/metadata/vltagshandler.h"
#include "platform/gdi/bitmap.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/sysutils.h"
#include "tests/support/paramprint.h"

using namespace velbrin;

namespace {

// Stands in for the I/O component that owns a record.
class FakeOwner : public TVLParamsOwner {
public:
    plat::TBitmap* GetBitmap() override { return Bitmap; }
    TVLView* GetAttachedView() override { return View; }
    TVLBitmap* GetVLBitmap() override { return VLBitmap; }

    // These pointers are borrowed and stay null unless a test sets them. Bitmap and View must be
    // set before the record is constructed, because the constructor already applies the defaults
    // that use them. Whatever they point to has to outlive the record.
    plat::TBitmap* Bitmap = nullptr;
    TVLView* View = nullptr;
    TVLBitmap* VLBitmap = nullptr;
};

// A maker-note block with one SHORT entry (tag 1 = Value), little-endian as the handler holds it.
void PutMakerNote(TVLTagsHandler& Handler, uint16_t Value) {
    // The block is 14 bytes: a two-byte entry count and one 12-byte entry. A SHORT fills only the
    // first two of the four value bytes, so 0x1234 is stored as 0x34, 0x12, 0, 0.
    const uint8_t Block[] = {1,
                             0,  // one entry
                             1,
                             0,
                             3,
                             0,
                             1,
                             0,
                             0,
                             0,  // tag 1, SHORT, count 1
                             static_cast<uint8_t>(Value & 0xFF),
                             static_cast<uint8_t>(Value >> 8),
                             0,
                             0};
    // Clearing first lets a second call on the same handler replace the old block instead of
    // adding to it. Update comes last, once the new bytes are in place.
    Handler.Data().Clear();
    Handler.Data().WriteBuffer(Block, sizeof(Block));
    Handler.Update();
}

// This goes into an APP1 marker just as EXIF does, so only its leading text tells it apart. The
// array has a NUL in the middle and another at the end; sizeof counts both, where strlen would
// stop at the first.
const uint8_t kXmpPayload[] = "http://ns.adobe.com/xap/1.0/\0<x/>";
// Six identifier bytes, "Exif" and two NULs, come before an eight-byte little-endian TIFF header.
const uint8_t kExifPayload[] = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0};
// The same header in big-endian order. Both EXIF payloads are 14 bytes long, so a length check
// cannot tell them apart and the bytes themselves must be compared.
const uint8_t kExifPayload2[] = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8};
// The array holds six bytes with its terminator; the tests pass a length of 5 to store the text
// alone.
const uint8_t kComment[] = "hello";

// Every pixel gets the same colour, so a test can read any position and know what to expect, even
// after resampling. The caller owns the result.
std::unique_ptr<TVLBitmap> MakeBitmap(int32_t W, int32_t H, TRGB Colour) {
    auto Bmp = std::make_unique<TVLBitmap>();
    Bmp->Allocate(W, H, vl24RGB);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) Bmp->SetPixels_vl24RGB(x, y, Colour);
    return Bmp;
}

// Gathers the six page-index fields in a fixed order, with the cursor index last, so that one
// vector comparison covers them all.
std::vector<int32_t> PageIndices(const TIOParamsVals& P) {
    return {P.ImageIndex, P.TIFF_ImageIndex, P.DCX_ImageIndex, P.GIF_ImageIndex, P.ICO_ImageIndex, P.CUR_ImageIndex};
}

}  // namespace

// --- construction and defaults ----------------------------------------------------------------

TEST(IOParamsDefaults, FreeStandingRecordHasNoSizeOrResolution) {
    TIOParamsVals P(nullptr);
    EXPECT_EQ(P.OwnerIO, nullptr);
    EXPECT_EQ(P.Width, 0);
    EXPECT_EQ(P.Height, 0);
    EXPECT_EQ(P.DpiX, 0);
    EXPECT_EQ(P.DpiY, 0);
    // Without an owner SetDefaultParams keeps the four fields as they are.
    P.Width = 11;
    P.DpiX = 72;
    P.SetDefaultParams();
    EXPECT_EQ(P.Width, 11);
    EXPECT_EQ(P.DpiX, 72);
}

// Having an owner is enough for size and resolution to be written. A null bitmap gives a size of 0
// by 0, and the resolution becomes 300 even with no view to receive it.
TEST(IOParamsDefaults, OwnerWithoutBitmapGivesDefaultResolutionButZeroEXIFResolution) {
    FakeOwner Owner;
    TIOParamsVals P(&Owner);
    EXPECT_EQ(P.Width, 0);
    EXPECT_EQ(P.Height, 0);
    EXPECT_EQ(P.DpiX, 300);
    EXPECT_EQ(P.DpiY, 300);
    EXPECT_EQ(P.EXIF_XResolution, 0.0);  // ResetEXIF runs after the resolution was set
    EXPECT_EQ(P.EXIF_YResolution, 0.0);
}

TEST(IOParamsDefaults, OwnerBitmapGivesSizeAndViewTakesResolution) {
    plat::TBitmap Bmp;
    Bmp.SetSize(7, 5);
    TVLHeadlessView View(nullptr);
    // Starting from 96 makes the later 300 proof that constructing the record wrote to the view.
    View.SetDPIX(96);
    View.SetDPIY(96);
    FakeOwner Owner;
    Owner.Bitmap = &Bmp;
    Owner.View = &View;
    TIOParamsVals P(&Owner);
    EXPECT_EQ(P.Width, 7);
    EXPECT_EQ(P.Height, 5);
    EXPECT_EQ(View.DPIX(), 300);
    EXPECT_EQ(View.DPIY(), 300);
    // One call updates the record's EXIF resolution as well as the view, so the whole number 150
    // is also stored as 150.0 in both EXIF fields.
    P.SetDpi(150);
    EXPECT_EQ(View.DPIX(), 150);
    EXPECT_EQ(View.DPIY(), 150);
    EXPECT_EQ(P.EXIF_XResolution, 150.0);
    EXPECT_EQ(P.EXIF_YResolution, 150.0);
}

TEST(IOParamsDefaults, FieldsTakeTheirDocumentedDefaults) {
    TIOParamsVals P(nullptr);
    EXPECT_EQ(P.BitsPerSample, 8);
    EXPECT_EQ(P.SamplesPerPixel, 3);
    EXPECT_EQ(P.TIFF_Orientation, 1);
    EXPECT_EQ(P.EXIF_Orientation, 0);  // written 0 by ResetEXIF after SetTIFF_Orientation(1)
    EXPECT_EQ(P.TIFF_PageNumber, -1);
    EXPECT_EQ(P.TIFF_PageCount, -1);
    EXPECT_EQ(P.TIFF_PhotometInterpret, ioTIFF_RGB);
    EXPECT_EQ(P.GIF_Version, "GIF89a");
    EXPECT_EQ(P.GIF_Action, ioGIF_DrawBackground);
    EXPECT_EQ(P.JPEG_Quality, 80);
    EXPECT_EQ(P.JPEG_Scale, ioJPEG_FULLSIZE);
    EXPECT_EQ(P.BMP_Version, ioBMP_BM3);
    EXPECT_EQ(P.PCX_Version, 5);
    EXPECT_EQ(P.PNG_Compression, 5);
    EXPECT_TRUE(P.TGA_Compressed);
    EXPECT_EQ(P.TGA_Gamma, 2.2);
    EXPECT_EQ(P.CUR_XHotSpot, 0);
    EXPECT_EQ(P.CUR_YHotSpot, 0);
    EXPECT_EQ(P.CUR_Background, (TRGB{255, 255, 255}));
    EXPECT_EQ(P.ICO_Background, (TRGB{255, 255, 255}));
    // Only the first of the sixteen icon slots is filled by default; the loop below checks that
    // the other fifteen are zero in both size and bit count.
    EXPECT_EQ(P.ICO_Sizes[0], (TSize{64, 64}));
    EXPECT_EQ(P.ICO_BitCount[0], 8);
    for (size_t i = 1; i < 16; ++i) {
        EXPECT_EQ(P.ICO_Sizes[i], (TSize{0, 0})) << i;
        EXPECT_EQ(P.ICO_BitCount[i], 0) << i;
    }
    EXPECT_EQ(P.PS_PaperWidth, 595);
    EXPECT_EQ(P.PS_PaperHeight, 842);
    EXPECT_EQ(P.PS_Title, "No Title");
    EXPECT_EQ(P.PDF_Compression, ioPDF_G4FAX);
    EXPECT_TRUE(P.PDF_Title.empty());
    EXPECT_EQ(P.RAW_Gamma, 0.6);
    EXPECT_TRUE(P.RAW_QuickInterpolate);
    EXPECT_EQ(P.BMPRAW_RowAlign, 8);
    // For EXIF fields such as exposure mode and white balance 0 is a real setting, so these start
    // at -1 to keep "not set" distinct from it.
    for (int32_t V :
         {P.EXIF_ExposureMode, P.EXIF_WhiteBalance, P.EXIF_FocalLengthIn35mmFilm, P.EXIF_SceneCaptureType,
          P.EXIF_GainControl, P.EXIF_Contrast, P.EXIF_Saturation, P.EXIF_Sharpness, P.EXIF_SubjectDistanceRange})
        EXPECT_EQ(V, -1);
    EXPECT_EQ(P.EXIF_DigitalZoomRatio, -1.0);
    EXPECT_EQ(P.EXIF_Thumbnail, nullptr);
    ASSERT_NE(P.JPEG_MarkerList, nullptr);
    ASSERT_NE(P.IPTC_Info, nullptr);
    ASSERT_NE(P.EXIF_MakerNote, nullptr);
    // TGA_Date: today with no time part.
    EXPECT_EQ(P.TGA_Date, std::floor(P.TGA_Date));
    // The values count days, so the difference is the part of today that has passed: 0.5 at noon.
    EXPECT_LE(std::fabs(plat::Now() - P.TGA_Date), 1.0);
}

// Every field is first moved away from its default, so a value that still matches afterwards was
// really reset. The warning fields and the media frame count are the exceptions and must survive.
TEST(IOParamsDefaults, SetDefaultParamsForgetsEverythingButWarningsAndMediaCounts) {
    TIOParamsVals P(nullptr);
    P.FileName = "a.jpg";
    P.FileType = 3;
    P.IsNativePixelFormat = true;
    P.ColorMap.assign(4, TRGB{1, 2, 3});
    P.ColorMapCount = 4;
    P.SetImageIndex(5);
    // This writes five count fields at once. SetDefaultParams then clears four of them and leaves
    // MEDIAFILE_FrameCount at 6.
    P.SetImageCount(6);
    P.JPEG_Quality = 40;
    P.JPEG_WarningTot = 9;
    P.JPEG_WarningCode = 7;
    P.GIF_Comments.Add("c");
    P.PNG_TextKeys.Add("k");
    P.PXM_Comments.Add("p");
    P.JPEG_MarkerList->AddMarker(0xFE, kComment, 5);
    P.IPTC_Info->AddStringItem(2, 120, "caption");
    P.EXIF_Make = "maker";
    P.XMP_Info = "<x/>";
    P.PS_Title = "t";
    P.SetDefaultParams();
    EXPECT_TRUE(P.FileName.empty());
    EXPECT_EQ(P.FileType, 0);
    EXPECT_FALSE(P.IsNativePixelFormat);
    EXPECT_TRUE(P.ColorMap.empty());
    EXPECT_EQ(P.ColorMapCount, 0);
    EXPECT_EQ(PageIndices(P), std::vector<int32_t>(6, 0));
    EXPECT_EQ(P.ImageCount, 0);
    EXPECT_EQ(P.TIFF_ImageCount, 0);
    EXPECT_EQ(P.AVI_FrameCount, 0);
    EXPECT_EQ(P.GIF_ImageCount, 0);
    EXPECT_EQ(P.MEDIAFILE_FrameCount, 6);  // left as it was
    EXPECT_EQ(P.JPEG_WarningTot, 9);
    EXPECT_EQ(P.JPEG_WarningCode, 7);
    EXPECT_EQ(P.JPEG_Quality, 80);
    EXPECT_EQ(P.GIF_Comments.Count(), 0);
    EXPECT_EQ(P.PNG_TextKeys.Count(), 0);
    EXPECT_EQ(P.PXM_Comments.Count(), 0);
    EXPECT_EQ(P.JPEG_MarkerList->GetCount(), 0);
    EXPECT_EQ(P.IPTC_Info->GetCount(), 0);
    EXPECT_TRUE(P.EXIF_Make.empty());
    EXPECT_TRUE(P.XMP_Info.empty());
    EXPECT_EQ(P.PS_Title, "No Title");
}

namespace {
// The two dummies only supply addresses to compare; the test never runs them. Their signatures
// have to match the hook types for the assignments below to compile.
uint8_t* DummyTiffDecoder(const uint8_t*, int32_t, int32_t, void*&) { return nullptr; }
void DummyGifEncoder(plat::TStream&, int32_t, int32_t, bool, const uint8_t*, int32_t) {}
}  // namespace

TEST(IOParamsDefaults, CodecHooksAreTakenFromTheGlobalsWhenDefaultsAreSet) {
    TIOParamsVals Before(nullptr);
    // This relies on the global hooks being null when the test starts, so a test that sets them
    // has to put them back.
    EXPECT_EQ(Before.TIFF_LZWDecompFunc, nullptr);
    EXPECT_EQ(Before.GIF_LZWCompFunc, nullptr);
    DefTIFF_LZWDECOMPFUNC = &DummyTiffDecoder;
    DefGIF_LZWCOMPFUNC = &DummyGifEncoder;
    // After picks the hooks up in its constructor. Before was built while they were null and gets
    // them only through the SetDefaultParams call that follows.
    TIOParamsVals After(nullptr);
    Before.SetDefaultParams();
    // The globals are cleared before the checks. This shows that each record keeps its own copy of
    // the pointers, and it leaves nothing behind for later tests.
    DefTIFF_LZWDECOMPFUNC = nullptr;
    DefGIF_LZWCOMPFUNC = nullptr;
    for (const TIOParamsVals* P : {&Before, &After}) {
        EXPECT_EQ(P->TIFF_LZWDecompFunc, &DummyTiffDecoder);
        EXPECT_EQ(P->GIF_LZWCompFunc, &DummyGifEncoder);
        EXPECT_EQ(P->TIFF_LZWCompFunc, nullptr);
        EXPECT_EQ(P->GIF_LZWDecompFunc, nullptr);
    }
}

// --- setters that keep fields equal -------------------------------------------------------------

struct ResolutionCase {
    double Value;
    int32_t WantDpi;
};
// GoogleTest finds this function by argument-dependent lookup and uses it to name the fields when
// a case fails, instead of dumping the bytes of the struct.
void PrintTo(const ResolutionCase& C, std::ostream* Os) {
    qmtest::PrintFields(*Os, "Value", C.Value, "WantDpi", C.WantDpi);
}
class IOParamsEXIFResolution : public ::testing::TestWithParam<ResolutionCase> {};

TEST_P(IOParamsEXIFResolution, DpiIsTruncatedAndTheEXIFValueKeepsItsFraction) {
    const ResolutionCase& c = GetParam();
    TIOParamsVals P(nullptr);
    // SetDpi stores whole numbers in these same EXIF fields, so the EXIF setters must leave the
    // unrounded value there as the final result: 72.9 gives DpiX 72 while EXIF_XResolution stays
    // 72.9.
    P.SetEXIF_XResolution(c.Value);
    P.SetEXIF_YResolution(c.Value);
    EXPECT_EQ(P.DpiX, c.WantDpi);
    EXPECT_EQ(P.DpiY, c.WantDpi);
    EXPECT_EQ(P.EXIF_XResolution, c.Value);
    EXPECT_EQ(P.EXIF_YResolution, c.Value);
}

// Truncation is toward zero, which the negative case shows: -72.9 gives -72, where rounding down
// would give -73. A value too large for a 32-bit integer gives 0.
INSTANTIATE_TEST_SUITE_P(Values, IOParamsEXIFResolution,
                         ::testing::Values(ResolutionCase{72.9, 72}, ResolutionCase{300.0, 300}, ResolutionCase{0.5, 0},
                                           ResolutionCase{-72.9, -72},
                                           ResolutionCase{1e12, 0}),  // beyond 32 bits: no integer
                         [](const ::testing::TestParamInfo<ResolutionCase>& Info) {
                             // Test names may hold only letters, digits and underscores, so a
                             // value such as -72.9 cannot appear in one and the case index is used
                             // instead.
                             return "Case" + std::to_string(Info.index);
                         });

TEST(IOParamsSetters, PageIndicesCountsOrientationAndThumbnailSwitchesMoveTogether) {
    TIOParamsVals P(nullptr);
    P.SetImageIndex(3);
    EXPECT_EQ(PageIndices(P), std::vector<int32_t>(6, 3));
    P.SetImageCount(4);
    EXPECT_EQ((std::vector<int32_t>{P.ImageCount, P.TIFF_ImageCount, P.AVI_FrameCount, P.GIF_ImageCount,
                                    P.MEDIAFILE_FrameCount}),
              std::vector<int32_t>(5, 4));
    // The link works in both directions: whichever orientation setter is called, the other field
    // follows. Writing a field directly skips this, and later tests use that to make the two
    // differ.
    P.SetEXIF_Orientation(6);
    EXPECT_EQ(P.TIFF_Orientation, 6);
    P.SetTIFF_Orientation(8);
    EXPECT_EQ(P.EXIF_Orientation, 8);

    P.SetGetThumbnail(true);
    EXPECT_TRUE(P.GetThumbnail && P.JPEG_GetExifThumbnail && P.RAW_GetExifThumbnail);
    // The thumbnail switches are not symmetric. SetGetThumbnail sets all three, but the JPEG
    // setter changes only its own switch and the general one, so the RAW switch is still on here.
    P.SetJPEG_GetExifThumbnail(false);
    EXPECT_FALSE(P.GetThumbnail || P.JPEG_GetExifThumbnail);
    EXPECT_TRUE(P.RAW_GetExifThumbnail);
    P.SetRAW_GetExifThumbnail(false);
    EXPECT_FALSE(P.RAW_GetExifThumbnail);
}

TEST(IOParamsSetters, ArrayAccessorsReachTheirElementsAndRefuseOtherIndices) {
    TIOParamsVals P(nullptr);
    // The setters are tried at the last valid index of each array, and the calls below use the
    // next one up. For primary chromaticities 5 is accepted and 6 throws, so the array has six
    // elements.
    P.SetEXIF_ISOSpeedRatings(1, 400);
    P.SetEXIF_WhitePoint(1, 0.329);
    P.SetEXIF_PrimaryChromaticities(5, 0.06);
    P.SetEXIF_YCbCrCoefficients(2, 0.114);
    P.SetEXIF_ReferenceBlackWhite(5, 255.0);
    EXPECT_EQ(P.EXIF_ISOSpeedRatings[1], 400);
    EXPECT_EQ(P.GetEXIF_WhitePoint(1), 0.329);
    EXPECT_EQ(P.EXIF_PrimaryChromaticities[5], 0.06);
    EXPECT_EQ(P.GetEXIF_YCbCrCoefficients(2), 0.114);
    EXPECT_EQ(P.GetEXIF_ReferenceBlackWhite(5), 255.0);
    EXPECT_THROW(P.SetEXIF_ISOSpeedRatings(2, 1), plat::EListError);
    // A negative index is refused in the same way as one past the end, by an exception and not by
    // clamping.
    EXPECT_THROW(P.GetEXIF_WhitePoint(-1), plat::EListError);
    EXPECT_THROW(P.GetEXIF_PrimaryChromaticities(6), plat::EListError);
    EXPECT_THROW(P.SetEXIF_YCbCrCoefficients(3, 0), plat::EListError);
    EXPECT_THROW(P.GetEXIF_ReferenceBlackWhite(6), plat::EListError);
}

// --- resets -------------------------------------------------------------------------------------

TEST(IOParamsReset, ResetEXIFDropsOnlyTheFirstEXIFSegmentAndKeepsTheTIFFOrientation) {
    TIOParamsVals P(nullptr);
    auto& M = *P.JPEG_MarkerList;
    // The order of the five markers matters. The EXIF payload under 0xE2 shows that the marker
    // type is tested, the XMP under 0xE1 that the content is tested too, and the second EXIF
    // segment that removal stops after the first match.
    M.AddMarker(0xE1, kXmpPayload, sizeof(kXmpPayload));
    M.AddMarker(0xE2, kExifPayload, sizeof(kExifPayload));  // not APP1: stays
    M.AddMarker(0xE1, kExifPayload, sizeof(kExifPayload));
    M.AddMarker(0xE1, kXmpPayload, sizeof(kXmpPayload));
    M.AddMarker(0xE1, kExifPayload2, sizeof(kExifPayload2));
    // The setter puts 6 in both orientation fields. After the reset the EXIF one is 0 and the TIFF
    // one is still 6, so ResetEXIF must not clear it through the linked setter.
    P.SetTIFF_Orientation(6);
    P.EXIF_HasEXIF = true;
    P.EXIF_Thumbnail = MakeBitmap(2, 2, TRGB{1, 2, 3});
    P.EXIF_Make = "maker";
    P.EXIF_XPTitle = u"title";
    P.EXIF_GPSLatitudeRef = "N";
    P.EXIF_GPSAltitude = 12.5;
    P.EXIF_ExposureMode = 1;
    P.EXIF_DigitalZoomRatio = 2.0;
    P.SetEXIF_ISOSpeedRatings(0, 100);
    PutMakerNote(*P.EXIF_MakerNote, 7);
    // Making sure the tag can be read beforehand gives meaning to the later check that it is gone.
    ASSERT_EQ(P.EXIF_MakerNote->GetInteger(1), 7);

    P.ResetEXIF();
    // XMP, the APP2, XMP and the second EXIF segment remain, in their order.
    ASSERT_EQ(M.GetCount(), 4);
    const uint8_t WantTypes[] = {0xE1, 0xE2, 0xE1, 0xE1};
    const size_t WantLengths[] = {sizeof(kXmpPayload), sizeof(kExifPayload), sizeof(kXmpPayload),
                                  sizeof(kExifPayload2)};
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(M.GetMarkerType(i), WantTypes[i]) << i;
        EXPECT_EQ(M.GetMarkerLength(i), WantLengths[i]) << i;
    }
    // Of the original positions 0 to 4 only 2 is removed, so the last segment moves to index 3.
    // Comparing its bytes shows that the big-endian payload is the one that stayed.
    EXPECT_EQ(std::memcmp(M.GetMarkerData(3), kExifPayload2, sizeof(kExifPayload2)), 0);
    EXPECT_EQ(P.TIFF_Orientation, 6);
    EXPECT_EQ(P.EXIF_Orientation, 0);
    EXPECT_FALSE(P.EXIF_HasEXIF);
    EXPECT_EQ(P.EXIF_Thumbnail, nullptr);
    EXPECT_TRUE(P.EXIF_Make.empty());
    EXPECT_TRUE(P.EXIF_XPTitle.empty());
    EXPECT_TRUE(P.EXIF_GPSLatitudeRef.empty());
    EXPECT_EQ(P.EXIF_GPSAltitude, 0.0);
    EXPECT_EQ(P.EXIF_ExposureMode, -1);
    EXPECT_EQ(P.EXIF_DigitalZoomRatio, -1.0);
    EXPECT_EQ(P.EXIF_ISOSpeedRatings[0], 0);
    // Resetting keeps the maker-note handler itself and empties it, so its data and its tag lookup
    // must both be clear.
    EXPECT_EQ(P.EXIF_MakerNote->Data().Size(), 0);
    EXPECT_FALSE(P.EXIF_MakerNote->TagExists(1));
}

TEST(IOParamsReset, ResetInfoForgetsMetadataButKeepsOptionsAndSize) {
    FakeOwner Owner;
    TIOParamsVals P(&Owner);
    // The owner has no bitmap, so running the defaults again would turn this width into 0. Finding
    // 640 afterwards shows that ResetInfo does not do so; the quality of 55, whose default is 80,
    // shows the same for the options.
    P.Width = 640;
    P.JPEG_Quality = 55;
    P.SetImageIndex(2);
    P.IPTC_Info->AddStringItem(2, 120, "caption");
    P.JPEG_MarkerList->AddMarker(0xFE, kComment, 5);
    P.GIF_Comments.Add("g");
    P.PNG_TextKeys.Add("k");
    P.PNG_TextValues.Add("v");
    P.PXM_Comments.Add("p");
    P.TIFF_DocumentName = "d";
    P.TIFF_ImageDescription = "i";
    P.TIFF_PageName = "n";
    P.TGA_Descriptor = "x";
    P.TGA_Author = "a";
    P.TGA_ImageName = "m";
    P.XMP_Info = "<x/>";
    P.EXIF_Artist = "me";

    P.ResetInfo();
    EXPECT_EQ(P.IPTC_Info->GetCount(), 0);
    EXPECT_EQ(P.JPEG_MarkerList->GetCount(), 0);
    // Counts cannot be negative, so a sum of 0 means that all four lists are empty.
    EXPECT_EQ(P.GIF_Comments.Count() + P.PNG_TextKeys.Count() + P.PNG_TextValues.Count() + P.PXM_Comments.Count(), 0);
    for (const std::string* S : {&P.TIFF_DocumentName, &P.TIFF_ImageDescription, &P.TIFF_PageName, &P.TGA_Descriptor,
                                 &P.TGA_Author, &P.TGA_ImageName, &P.XMP_Info, &P.EXIF_Artist})
        EXPECT_TRUE(S->empty());
    EXPECT_EQ(P.Width, 640);
    EXPECT_EQ(P.DpiX, 300);
    EXPECT_EQ(P.JPEG_Quality, 55);
    EXPECT_EQ(PageIndices(P), std::vector<int32_t>(6, 2));
}

// --- copying ------------------------------------------------------------------------------------

TEST(IOParamsAssign, PageIndicesAllEndAtTheSourceCursorIndex) {
    TIOParamsVals Src(nullptr), Dst(nullptr);
    // Writing the fields directly gives the source different indices per format, a state
    // SetImageIndex cannot produce. Assign does not preserve it: from 2, 4 and 0 the destination
    // ends with 0 everywhere, the cursor's value.
    Src.TIFF_ImageIndex = 2;
    Src.GIF_ImageIndex = 4;
    Src.CUR_ImageIndex = 0;
    Dst.SetImageIndex(9);
    Dst.Assign(Src);
    EXPECT_EQ(PageIndices(Dst), std::vector<int32_t>(6, 0));
    // A second round with 5 rules out that Assign simply resets the indices to 0.
    Src.CUR_ImageIndex = 5;
    Dst.Assign(Src);
    EXPECT_EQ(PageIndices(Dst), std::vector<int32_t>(6, 5));
}

TEST(IOParamsAssign, ThumbnailIsCopiedWhenTheSourceHasOneAndKeptOtherwise) {
    TIOParamsVals Src(nullptr), Dst(nullptr);
    Dst.EXIF_Thumbnail = MakeBitmap(3, 2, TRGB{10, 20, 30});
    // A null thumbnail in the source does not clear the destination's, so a caller who wants it
    // gone must reset it separately.
    Dst.Assign(Src);
    ASSERT_NE(Dst.EXIF_Thumbnail, nullptr);
    EXPECT_EQ(Dst.EXIF_Thumbnail->GetWidth(), 3);
    EXPECT_EQ(Dst.EXIF_Thumbnail->GetPixels_vl24RGB(0, 0), (TRGB{10, 20, 30}));

    Src.EXIF_Thumbnail = MakeBitmap(4, 1, TRGB{1, 2, 3});
    TIOParamsVals Fresh(nullptr);
    // The copy is made both over an existing 3 by 2 thumbnail and into a record that has none, so
    // replacing and creating are each covered.
    for (TIOParamsVals* D : {&Dst, &Fresh}) {
        D->Assign(Src);
        ASSERT_NE(D->EXIF_Thumbnail, nullptr);
        EXPECT_NE(D->EXIF_Thumbnail.get(), Src.EXIF_Thumbnail.get());
        EXPECT_EQ(D->EXIF_Thumbnail->GetWidth(), 4);
        EXPECT_EQ(D->EXIF_Thumbnail->GetHeight(), 1);
        // Column 3 does not exist in the old three-pixel-wide image, so this pixel can only come
        // from the new one.
        EXPECT_EQ(D->EXIF_Thumbnail->GetPixels_vl24RGB(3, 0), (TRGB{1, 2, 3}));
    }
}

TEST(IOParamsAssign, CopiesFieldsAndHoldersDeeplyButNotTheExcludedOnes) {
    TVLHeadlessView View(nullptr);
    FakeOwner SrcOwner, DstOwner;
    DstOwner.View = &View;
    TIOParamsVals Src(&SrcOwner), Dst(&DstOwner);
    Src.FileName = "p.tif";
    Src.FileType = 1;
    // The two axes get different values so that a mix-up between X and Y would show.
    Src.SetDpiX(200);
    Src.SetDpiY(100);
    // This direct write replaces the 200.0 that came with SetDpiX. Assign has to carry the
    // fraction over as well: the destination must end with DpiX 200 and EXIF_XResolution 200.5, so
    // the EXIF value has to outlast the DPI setter.
    Src.EXIF_XResolution = 200.5;
    Src.TIFF_Compression = ioTIFF_LZW;
    Src.JPEG_Quality = 33;
    Src.SetTIFF_Orientation(3);
    Src.EXIF_Orientation = 5;  // direct write: Assign goes by TIFF_Orientation
    Src.TIFF_ImageDescription = "tiff text";
    Src.EXIF_ImageDescription = "exif text";
    Src.EXIF_HasEXIF = true;
    Src.EXIF_Make = "maker";
    Src.EXIF_XPComment = u"note";
    Src.EXIF_GPSDateStamp = "2020:01:02";
    Src.SetEXIF_PrimaryChromaticities(3, 0.6);
    Src.GIF_Comments.Add("one");
    Src.GIF_Comments.Add("two");
    Src.PNG_TextValues.Add("v");
    Src.ColorMap = {TRGB{1, 2, 3}, TRGB{4, 5, 6}};
    Src.ColorMapCount = 2;
    Src.ICO_Sizes[3] = TSize{16, 16};
    Src.ICO_BitCount[3] = 4;
    Src.PDF_Author = "author";
    Src.RAW_Camera = "cam";
    Src.XMP_Info = "<x/>";
    Src.JPEG_MarkerList->AddMarker(0xFE, kComment, 5);
    Src.IPTC_Info->AddStringItem(2, 120, "caption");
    PutMakerNote(*Src.EXIF_MakerNote, 0x1234);
    Src.IsNativePixelFormat = true;
    Src.JPEG_WarningTot = 4;
    Src.JPEG_WarningCode = 5;
    Src.MEDIAFILE_FrameCount = 6;
    Src.MEDIAFILE_FrameDelayTime = 7;
    // The destination begins with a maker note of its own, so the copy must replace existing data
    // and not just fill an empty handler.
    PutMakerNote(*Dst.EXIF_MakerNote, 1);

    Dst.Assign(Src);
    // The owner belongs to each record and is not taken over; otherwise the resolution would go to
    // the source's view.
    EXPECT_EQ(Dst.OwnerIO, &DstOwner);
    EXPECT_EQ(Dst.FileName, "p.tif");
    EXPECT_EQ(Dst.FileType, 1);
    EXPECT_EQ(Dst.DpiX, 200);
    EXPECT_EQ(Dst.DpiY, 100);
    EXPECT_EQ(View.DPIX(), 200);  // through SetDpiX
    EXPECT_EQ(View.DPIY(), 100);
    EXPECT_EQ(Dst.EXIF_XResolution, 200.5);
    EXPECT_EQ(Dst.TIFF_Compression, ioTIFF_LZW);
    EXPECT_EQ(Dst.JPEG_Quality, 33);
    EXPECT_EQ(Dst.TIFF_Orientation, 3);
    EXPECT_EQ(Dst.EXIF_Orientation, 3);
    // Assign takes each description from the field of the same name. CopyEXIFParams behaves
    // differently and fills the EXIF description from the TIFF one.
    EXPECT_EQ(Dst.EXIF_ImageDescription, "exif text");
    EXPECT_EQ(Dst.TIFF_ImageDescription, "tiff text");
    EXPECT_TRUE(Dst.EXIF_HasEXIF);
    EXPECT_EQ(Dst.EXIF_Make, "maker");
    EXPECT_EQ(Dst.EXIF_XPComment, u"note");
    EXPECT_EQ(Dst.EXIF_GPSDateStamp, "2020:01:02");
    EXPECT_EQ(Dst.EXIF_PrimaryChromaticities[3], 0.6);
    ASSERT_EQ(Dst.GIF_Comments.Count(), 2);
    EXPECT_EQ(Dst.GIF_Comments[1], "two");
    EXPECT_EQ(Dst.PNG_TextValues.Count(), 1);
    EXPECT_EQ(Dst.ColorMapCount, 2);
    EXPECT_EQ(Dst.ColorMap, Src.ColorMap);
    EXPECT_EQ(Dst.ICO_Sizes[3], (TSize{16, 16}));
    EXPECT_EQ(Dst.ICO_BitCount[3], 4);
    EXPECT_EQ(Dst.PDF_Author, "author");
    EXPECT_EQ(Dst.RAW_Camera, "cam");
    EXPECT_EQ(Dst.XMP_Info, "<x/>");
    // not copied
    EXPECT_FALSE(Dst.IsNativePixelFormat);
    EXPECT_EQ(Dst.JPEG_WarningTot, 0);
    EXPECT_EQ(Dst.JPEG_WarningCode, 0);
    EXPECT_EQ(Dst.MEDIAFILE_FrameCount, 0);
    EXPECT_EQ(Dst.MEDIAFILE_FrameDelayTime, 0);
    // holders are copies, not shared
    Src.JPEG_MarkerList->Clear();
    // Altering all three source holders after the copy would show up in Dst if any of them were
    // shared. Dst must still have one marker, the old caption and the maker-note value 0x1234.
    Src.IPTC_Info->SetStrings(0, "changed");
    PutMakerNote(*Src.EXIF_MakerNote, 9);
    ASSERT_EQ(Dst.JPEG_MarkerList->GetCount(), 1);
    EXPECT_EQ(Dst.JPEG_MarkerList->GetMarkerType(0), 0xFE);
    ASSERT_EQ(Dst.IPTC_Info->GetCount(), 1);
    EXPECT_EQ(Dst.IPTC_Info->GetStrings(0), "caption");
    EXPECT_EQ(Dst.EXIF_MakerNote->GetInteger(1), 0x1234);
}

// The source also sets a file name, a JPEG reading scale, page indices and an EXIF text. These
// describe a particular file or how it is read, so they must stay at their defaults in the
// destination.
TEST(IOParamsAssign, CompressionInfoCopiesOnlyWritingOptions) {
    TIOParamsVals Src(nullptr), Dst(nullptr);
    Src.BitsPerSample = 1;
    Src.SamplesPerPixel = 1;
    Src.TIFF_Compression = ioTIFF_G4FAX;
    Src.SetTIFF_Orientation(4);
    Src.JPEG_Quality = 20;
    Src.JPEG_Progressive = true;
    Src.PNG_Filter = ioPNG_FILTER_PAETH;
    Src.TGA_GrayLevel = true;
    Src.FileName = "x";
    Src.JPEG_Scale = ioJPEG_HALF;
    Src.SetImageIndex(3);
    Src.EXIF_Make = "maker";
    Dst.AssignCompressionInfo(Src);
    EXPECT_EQ(Dst.BitsPerSample, 1);
    EXPECT_EQ(Dst.SamplesPerPixel, 1);
    EXPECT_EQ(Dst.TIFF_Compression, ioTIFF_G4FAX);
    EXPECT_EQ(Dst.TIFF_Orientation, 4);
    // The source orientation reaches both linked fields here too, although the rest of the EXIF
    // data is left out.
    EXPECT_EQ(Dst.EXIF_Orientation, 4);
    EXPECT_EQ(Dst.JPEG_Quality, 20);
    EXPECT_TRUE(Dst.JPEG_Progressive);
    EXPECT_EQ(Dst.PNG_Filter, ioPNG_FILTER_PAETH);
    EXPECT_TRUE(Dst.TGA_GrayLevel);
    EXPECT_TRUE(Dst.FileName.empty());
    EXPECT_EQ(Dst.JPEG_Scale, ioJPEG_FULLSIZE);
    EXPECT_EQ(Dst.TIFF_ImageIndex, 0);
    EXPECT_TRUE(Dst.EXIF_Make.empty());
}

TEST(IOParamsCopyEXIF, CopiesEXIFFieldsThroughTheSettersAndLeavesFlagAndThumbnail) {
    TIOParamsVals Src(nullptr), Dst(nullptr);
    Src.TIFF_ImageDescription = "from tag 270";
    Src.EXIF_ImageDescription = "ignored";
    // The two orientations are made to differ on purpose. CopyEXIFParams follows the EXIF value,
    // so both destination fields become 6, whereas Assign follows the TIFF value.
    Src.EXIF_Orientation = 6;
    Src.TIFF_Orientation = 1;
    Src.EXIF_XResolution = 72.9;
    Src.EXIF_YResolution = 96.0;
    Src.EXIF_HasEXIF = true;
    Src.EXIF_Thumbnail = MakeBitmap(2, 2, TRGB{0, 0, 0});
    Src.EXIF_Model = "model";
    Src.EXIF_FNumber = 2.8;
    Src.SetEXIF_ISOSpeedRatings(0, 200);
    Src.SetEXIF_ReferenceBlackWhite(1, 255);
    // The explicit length keeps the three NULs that pad the code to eight bytes. Built from the
    // literal alone, the string would end at the first NUL and hold five characters, and the size
    // check below would fail.
    Src.EXIF_UserCommentCode = std::string("ASCII\0\0\0", 8);
    Src.EXIF_UserComment = "comment";
    Src.EXIF_SubjectDistanceRange = 2;
    Src.EXIF_GPSLatitudeRef = "N";
    Src.EXIF_GPSLatitudeDegrees = 51.0;
    Src.EXIF_GPSDateStamp = "2021:05:06";
    Src.EXIF_XPKeywords = u"k";
    Src.FileName = "not copied";
    PutMakerNote(*Src.EXIF_MakerNote, 42);

    CopyEXIFParams(Src, Dst);
    EXPECT_EQ(Dst.EXIF_ImageDescription, "from tag 270");
    EXPECT_EQ(Dst.EXIF_Orientation, 6);
    EXPECT_EQ(Dst.TIFF_Orientation, 6);
    // Only the EXIF resolutions were written in the source, so the whole-number DPI here shows
    // that the copy goes through the setters: 72.9 becomes 72 while the EXIF field keeps its
    // fraction.
    EXPECT_EQ(Dst.DpiX, 72);
    EXPECT_EQ(Dst.EXIF_XResolution, 72.9);
    EXPECT_EQ(Dst.DpiY, 96);
    // The flag and the thumbnail are not carried over, so a caller that needs them has to set them
    // itself.
    EXPECT_FALSE(Dst.EXIF_HasEXIF);
    EXPECT_EQ(Dst.EXIF_Thumbnail, nullptr);
    EXPECT_EQ(Dst.EXIF_Model, "model");
    EXPECT_EQ(Dst.EXIF_FNumber, 2.8);
    EXPECT_EQ(Dst.EXIF_ISOSpeedRatings[0], 200);
    EXPECT_EQ(Dst.EXIF_ReferenceBlackWhite[1], 255.0);
    EXPECT_EQ(Dst.EXIF_UserCommentCode.size(), 8u);
    EXPECT_EQ(Dst.EXIF_UserComment, "comment");
    EXPECT_EQ(Dst.EXIF_SubjectDistanceRange, 2);
    EXPECT_EQ(Dst.EXIF_GPSLatitudeRef, "N");
    EXPECT_EQ(Dst.EXIF_GPSLatitudeDegrees, 51.0);
    EXPECT_EQ(Dst.EXIF_GPSDateStamp, "2021:05:06");
    EXPECT_EQ(Dst.EXIF_XPKeywords, u"k");
    EXPECT_TRUE(Dst.FileName.empty());
    EXPECT_EQ(Dst.EXIF_MakerNote->GetInteger(1), 42);
    EXPECT_NE(&Dst.EXIF_MakerNote->Data(), &Src.EXIF_MakerNote->Data());
}

// --- thumbnail from the owner's image -------------------------------------------------------------

TEST(IOParamsThumbnail, UpdateEXIFThumbnailResamplesTheOwnerImageTo160Wide) {
    auto Image = MakeBitmap(320, 100, TRGB{50, 100, 150});
    FakeOwner Owner;
    // The owner only borrows the image. Image is declared before the record and is therefore
    // destroyed after it.
    Owner.VLBitmap = Image.get();
    TIOParamsVals P(&Owner);
    P.UpdateEXIFThumbnail();
    ASSERT_NE(P.EXIF_Thumbnail, nullptr);
    EXPECT_EQ(P.EXIF_Thumbnail->GetWidth(), 160);
    EXPECT_EQ(P.EXIF_Thumbnail->GetHeight(), 50);  // 160 * 100 / 320
    EXPECT_EQ(P.EXIF_Thumbnail->GetPixelFormat(), vl24RGB);
    EXPECT_EQ(P.EXIF_Thumbnail->GetPixels_vl24RGB(80, 25), (TRGB{50, 100, 150}));  // a flat image stays flat
    // Resampling must work on a copy, since the owner's image has to keep its full size.
    EXPECT_EQ(Image->GetWidth(), 320);

    TIOParamsVals Free(nullptr);
    // Without an owner there is no image to sample, so the call does nothing and the thumbnail
    // stays null.
    Free.UpdateEXIFThumbnail();
    EXPECT_EQ(Free.EXIF_Thumbnail, nullptr);
}
