#include "imaging/metadata/tiff/tiffread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlmask.h"
#include "imaging/core/vlview.h"
#include "imaging/metadata/tiff/tiflzw.h"
#include "imaging/metadata/vlicc.h"
#include "imaging/metadata/vlioparams.h"
#include "imaging/metadata/vliptcinfolist.h"
#include "imaging/metadata/vltagshandler.h"
#include "tests/imaging/metadata/tiffbuilder.h"
#include "tests/support/oracles.h"
#include "tests/support/testsupport.h"

namespace velbrin {
namespace {

using Bytes = std::vector<uint8_t>;
using tifftest::Entry;
using tifftest::TiffBuilder;
using namespace std::string_literals;

// One call of the reader with its own abort flag.
struct ReadResult {
    bool Aborted = false;
    int32_t Pages = 0;
};

ReadResult Read(plat::TStream& S, TVLBitmap* Bitmap, TIOParamsVals* Params, bool Preview,
                std::unique_ptr<TVLMask>* Alpha = nullptr, bool IgnoreAlpha = true, bool Thumbnail = false) {
    std::atomic<bool> Aborted{false};
    TProgressRec Progress;
    Progress.AbortFlag = &Aborted;
    std::unique_ptr<TVLMask> None;
    ReadResult R;
    S.SetPosition(0);
    TIFFReadStream(Bitmap, S, R.Pages, Params, Progress, Preview, Alpha ? *Alpha : None, /*TranslateBase=*/true,
                   IgnoreAlpha, Thumbnail);
    R.Aborted = Aborted;
    return R;
}

// --- parameters against tiffdump -----------------------------------------------------------------

// The directories of a file as tiffdump lists them: tag -> values (numbers as text).
using TDump = std::vector<std::map<int, std::vector<std::string>>>;

TDump TiffDump(const std::string& Path) {
    TDump D;
    for (const auto& Dir : qmtest::TiffDump(Path)) {
        D.emplace_back();
        for (const qmtest::TDumpedTag& T : Dir) {
            std::vector<std::string> Values;
            std::istringstream In(T.Text);
            for (std::string V; In >> V;) Values.push_back(V);
            D.back()[T.Tag] = Values;
        }
    }
    return D;
}

double DumpValue(const std::map<int, std::vector<std::string>>& Dir, int Tag, double Absent, size_t Index = 0) {
    auto It = Dir.find(Tag);
    if (It == Dir.end() || It->second.size() <= Index) return Absent;
    return std::atof(It->second[Index].c_str());
}

// The compression codes of TIFF 6 and its extensions as the record names them.
TIOTIFFCompression CompressionName(int Code, int T4) {
    static const std::map<int, TIOTIFFCompression> Names = {
        {1, ioTIFF_UNCOMPRESSED}, {2, ioTIFF_CCITT1D},      {4, ioTIFF_G4FAX},
        {5, ioTIFF_LZW},          {6, ioTIFF_OLDJPEG},      {7, ioTIFF_JPEG},
        {8, ioTIFF_ZIP},          {32773, ioTIFF_PACKBITS}, {32946, ioTIFF_ZIP}};
    if (Code == 3) return (T4 & 1) ? ioTIFF_G3FAX2D : ioTIFF_G3FAX1D;
    auto It = Names.find(Code);
    return It == Names.end() ? ioTIFF_UNKNOWN : It->second;
}

void ExpectParamsAsDumped(const std::string& Path) {
    SCOPED_TRACE(Path);
    const TDump D = TiffDump(Path);
    ASSERT_FALSE(D.empty());
    const auto& I = D[0];
    plat::TFileStream File(Path, plat::fmOpenRead);
    TIOParamsVals P(nullptr);
    const ReadResult R = Read(File, nullptr, &P, true);
    EXPECT_FALSE(R.Aborted);
    EXPECT_EQ(R.Pages, int32_t(D.size()));
    EXPECT_EQ(P.ImageCount, int32_t(D.size()));
    EXPECT_EQ(P.Width, DumpValue(I, 256, 0));
    EXPECT_EQ(P.Height, DumpValue(I, 257, 0));
    const int Bits = int(DumpValue(I, 258, 1)), Samples = int(DumpValue(I, 277, 1));
    const int Compression = int(DumpValue(I, 259, 1));
    EXPECT_EQ(P.BitsPerSample, Bits);
    EXPECT_EQ(P.SamplesPerPixel, Samples);
    EXPECT_EQ(P.TIFF_Compression, CompressionName(Compression, int(DumpValue(I, 292, 0))));
    int Photometric = int(DumpValue(I, 262, 2));
    if (Samples == 1 && Bits == 1 && Compression <= 4 && Photometric == 2) Photometric = 0;
    EXPECT_EQ(int(P.TIFF_PhotometInterpret), Photometric);
    EXPECT_EQ(P.TIFF_PlanarConf, DumpValue(I, 284, 1));
    EXPECT_EQ(P.TIFF_Orientation, DumpValue(I, 274, 1));
    EXPECT_EQ(P.TIFF_PageNumber, DumpValue(I, 297, -1, 0));
    EXPECT_EQ(P.TIFF_PageCount, DumpValue(I, 297, -1, 1));
    const double f = DumpValue(I, 296, 2) == 3 ? 2.54 : 1.0;
    const double X = DumpValue(I, 282, 0) * f, Y = DumpValue(I, 283, 0) * f;
    EXPECT_NEAR(P.EXIF_XResolution, X, 1e-4);
    EXPECT_NEAR(P.EXIF_YResolution, Y, 1e-4);
    EXPECT_EQ(P.DpiX, std::nearbyint(X) == 0 ? gDefaultDPIX : std::nearbyint(X));
    EXPECT_EQ(P.DpiY, std::nearbyint(Y) == 0 ? gDefaultDPIY : std::nearbyint(Y));
}

TEST(TIFFReadStream, FixtureParametersAgreeWithTiffdump) {
    REQUIRE_FIXTURE(Dir, "tiff");
    REQUIRE_TOOL("tiffdump");
    int Files = 0;
    for (const auto& Entry : std::filesystem::directory_iterator(Dir)) {
        ExpectParamsAsDumped(Entry.path().string());
        ++Files;
    }
    EXPECT_GT(Files, 0);
}

// Files that the tools write with other layouts and compressions, resolutions per centimetre and
// several pages: the parameters only.
TEST(TIFFReadStream, ToolMadeParametersAgreeWithTiffdump) {
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("tiffcp");
    REQUIRE_TOOL("tiffdump");
    qmtest::TempDir Dir;
    const std::string A = Dir.File("a.tif"), B = Dir.File("b.tif");
    ASSERT_EQ(qmtest::RunCommand("convert -size 30x20 gradient:red-blue -depth 8 -density 72 "
                                 "-units PixelsPerCentimeter -compress none " +
                                 A),
              0);
    ASSERT_EQ(qmtest::RunCommand("convert -size 17x9 gradient: -colorspace Gray -depth 8 -density 300 "
                                 "-units PixelsPerInch -compress none " +
                                 B),
              0);
    ASSERT_EQ(qmtest::RunCommand("convert " + B + " -monochrome -compress Group4 " + Dir.File("bw.tif")), 0);
    const char* const Commands[] = {
        "cp a.tif out.tif",
        "tiffcp -c lzw a.tif out.tif",
        "tiffcp -c packbits -B a.tif out.tif",
        "tiffcp -c zip -p separate a.tif out.tif",
        "tiffcp -c none a.tif b.tif a.tif out.tif",
        "tiffcp -B bw.tif out.tif",
        "tiffcp -t -w 16 -l 16 b.tif out.tif",
    };
    for (const char* Command : Commands) {
        SCOPED_TRACE(Command);
        ASSERT_EQ(qmtest::RunCommand("cd " + Dir.Path() + " && " + Command), 0);
        ExpectParamsAsDumped(Dir.File("out.tif"));
    }
}

// --- pixels of files written by independent tools ------------------------------------------------

// A picture given as a netpbm file, with the colour (and alpha) every pixel must read as.
struct Picture {
    std::string Netpbm;
    int W = 0, H = 0;
    std::function<TRGB(int, int)> Color;
    std::function<int(int, int)> Alpha;          // -1: none
    std::function<int(int, int)> Grey16;         // 16-bit samples, -1: none
    std::function<TRGB48(int, int)> Rgb48 = {};  // 16-bit colour samples, when the picture has them
};

Picture Grey1() {
    Picture P{"P1\n13 5\n", 13, 5, {}, [](int, int) { return -1; }, [](int, int) { return -1; }};
    auto Black = [](int x, int y) { return (x * 7 + y * 3) % 5 < 2; };
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 13; ++x) P.Netpbm += Black(x, y) ? "1 " : "0 ";
    P.Color = [Black](int x, int y) { return Black(x, y) ? TRGB{0, 0, 0} : TRGB{255, 255, 255}; };
    return P;
}

Picture Grey8() {
    auto V = [](int x, int y) { return uint8_t((x * 23 + y * 41) % 256); };
    Picture P{"P2\n11 6\n255\n", 11, 6, {}, [](int, int) { return -1; }, [](int, int) { return -1; }};
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 11; ++x) P.Netpbm += std::to_string(V(x, y)) + " ";
    P.Color = [V](int x, int y) { return TRGB{V(x, y), V(x, y), V(x, y)}; };
    return P;
}

Picture Grey16() {
    auto V = [](int x, int y) { return (x * 5003 + y * 12377) % 65536; };
    Picture P{"P2\n9 4\n65535\n", 9, 4, {}, [](int, int) { return -1; }, V};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 9; ++x) P.Netpbm += std::to_string(V(x, y)) + " ";
    P.Color = [V](int x, int y) { return TRGB{uint8_t(V(x, y) >> 8), uint8_t(V(x, y) >> 8), uint8_t(V(x, y) >> 8)}; };
    return P;
}

Picture Rgb() {
    auto C = [](int x, int y) { return TRGB{uint8_t(x * y * 7 % 256), uint8_t(y * 40 % 256), uint8_t(x * 25 % 256)}; };
    Picture P{"P3\n10 7\n255\n", 10, 7, C, [](int, int) { return -1; }, [](int, int) { return -1; }};
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 10; ++x) {
            const TRGB c = C(x, y);
            P.Netpbm += std::to_string(c.r) + " " + std::to_string(c.g) + " " + std::to_string(c.b) + " ";
        }
    return P;
}

// 16-bit colour: kept whole in vl48RGB, its upper bytes otherwise.
Picture Rgb48() {
    auto R = [](int x, int y) { return (x * 9001 + y * 311) % 65536; };
    auto G = [](int x, int y) { return (x * 123 + y * 20011) % 65536; };
    auto B = [](int x, int y) { return (x * y * 4099 + 77) % 65536; };
    Picture P{"P3\n5 3\n65535\n", 5, 3, {}, [](int, int) { return -1; }, [](int, int) { return -1; }};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            P.Netpbm += std::to_string(R(x, y)) + " " + std::to_string(G(x, y)) + " " + std::to_string(B(x, y)) + " ";
    P.Color = [=](int x, int y) { return TRGB{uint8_t(B(x, y) >> 8), uint8_t(G(x, y) >> 8), uint8_t(R(x, y) >> 8)}; };
    P.Rgb48 = [=](int x, int y) { return TRGB48{uint16_t(R(x, y)), uint16_t(G(x, y)), uint16_t(B(x, y))}; };
    return P;
}

Picture Rgba() {
    auto C = [](int x, int y) { return TRGB{uint8_t(x * 30), uint8_t(100 + y), uint8_t(x * y * 9)}; };
    auto A = [](int x, int y) { return (x * 40 + y * 10) % 256; };
    Picture P{"P7\nWIDTH 6\nHEIGHT 4\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n",
              6,
              4,
              C,
              A,
              [](int, int) { return -1; }};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            const TRGB c = C(x, y);
            P.Netpbm += char(c.r);
            P.Netpbm += char(c.g);
            P.Netpbm += char(c.b);
            P.Netpbm += char(A(x, y));
        }
    return P;
}

// Colours enough for an 8-bit palette when Many, else for a 4-bit or 2-bit one.
Picture Palette(bool Many) {
    const int Count = Many ? 40 : 5;
    auto C = [Count](int x, int y) {
        const int k = (x + 3 * y) % Count;
        return TRGB{uint8_t(k * 6), uint8_t(255 - k * 5), uint8_t(k * 13 % 256)};
    };
    Picture P{"P3\n8 7\n255\n", 8, 7, C, [](int, int) { return -1; }, [](int, int) { return -1; }};
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 8; ++x) {
            const TRGB c = C(x, y);
            P.Netpbm += std::to_string(c.r) + " " + std::to_string(c.g) + " " + std::to_string(c.b) + " ";
        }
    return P;
}

struct PixelCase {
    const char* Name;
    std::function<Picture()> Make;
    const char* Extension;
    const char* ConvertOptions;
    TVLPixelFormat Native;  // the bitmap format when the native format is asked for
};

const PixelCase kPixelCases[] = {
    {"1-bit grey", Grey1, "pbm", "", vl1g},
    {"8-bit grey", Grey8, "pgm", "", vl8g},
    {"16-bit grey", Grey16, "pgm", "-depth 16", vl16g},
    {"RGB", Rgb, "ppm", "", vl24RGB},
    {"16-bit RGB", Rgb48, "ppm", "-depth 16", vl48RGB},
    {"RGBA", Rgba, "pam", "", vl24RGB},
    {"small palette", [] { return Palette(false); }, "ppm", "-type Palette", vl24RGB},
    {"8-bit palette", [] { return Palette(true); }, "ppm", "-type Palette", vl8p},
};

// Written by ImageMagick, then rewritten by tiffcp: big-endian, one row per strip, two rows per
// strip.
const char* const kToolLayouts[] = {"", "-B -r 1", "-L -r 2"};

TEST(TIFFReadStream, UncompressedStripsDecodeAsWritten) {
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("tiffcp");
    REQUIRE_TOOL("tiffdump");
    qmtest::TempDir Dir;
    for (const PixelCase& c : kPixelCases) {
        const Picture Pic = c.Make();
        const std::string Source = Dir.File(std::string("src.") + c.Extension);
        qmtest::WriteFileBytes(Source, Bytes(Pic.Netpbm.begin(), Pic.Netpbm.end()));
        const std::string Written = Dir.File("im.tif");
        // A command line per run of an outside tool: the temporary strings cost nothing beside it.
        // NOLINTNEXTLINE(performance-inefficient-string-concatenation)
        ASSERT_EQ(qmtest::RunCommand("convert " + Source + " " + c.ConvertOptions + " -compress none " + Written), 0)
            << c.Name;
        for (const char* Layout : kToolLayouts) {
            std::string Path = Written;
            if (*Layout) {
                Path = Dir.File("cp.tif");
                // NOLINTNEXTLINE(performance-inefficient-string-concatenation)
                ASSERT_EQ(qmtest::RunCommand("tiffcp -c none " + std::string(Layout) + " " + Written + " " + Path), 0);
            }
            ExpectParamsAsDumped(Path);
            for (bool Native : {false, true}) {
                SCOPED_TRACE(std::string(c.Name) + " / " + Layout + (Native ? " / native" : ""));
                plat::TFileStream File(Path, plat::fmOpenRead);
                TIOParamsVals P(nullptr);
                P.IsNativePixelFormat = Native;
                TVLBitmap B;
                std::unique_ptr<TVLMask> Alpha;
                const ReadResult R = Read(File, &B, &P, false, &Alpha, false);
                ASSERT_FALSE(R.Aborted);
                ASSERT_EQ(B.GetWidth(), Pic.W);
                ASSERT_EQ(B.GetHeight(), Pic.H);
                const TVLPixelFormat Want = Native ? c.Native : (c.Native == vl1g ? vl1g : vl24RGB);
                ASSERT_EQ(B.GetPixelFormat(), Want);
                int Wrong = 0;
                for (int y = 0; y < Pic.H; ++y)
                    for (int x = 0; x < Pic.W; ++x) {
                        const TRGB Got = Want == vl8p ? B.GetPalette(B.GetPixels_vl8(x, y)) : B.GetPixels(x, y);
                        Wrong += !(Got == Pic.Color(x, y));
                        if (Want == vl16g) Wrong += B.GetPixels_vl16g(x, y) != Pic.Grey16(x, y);
                        if (Want == vl48RGB) Wrong += !(B.GetPixels_vl48RGB(x, y) == Pic.Rgb48(x, y));
                        if (Pic.Alpha(x, y) >= 0) {
                            ASSERT_TRUE(Alpha);
                            Wrong += Alpha->GetPixel(x, y) != Pic.Alpha(x, y);
                        }
                    }
                EXPECT_EQ(Wrong, 0);
            }
        }
    }
}

// With orientation adjustment on, an RGBA page stored turned a quarter comes out upright, its
// alpha channel with it.
TEST(TIFFReadStream, OrientationAdjustmentTurnsPixelsAndAlphaAlike) {
    TiffBuilder T(true);
    // 2 x 1 stored: (red, alpha 10), (blue, alpha 200); orientation 6 turns it a quarter clockwise.
    T.AddIFD({T.Shorts(256, {2}), T.Shorts(257, {1}), T.Shorts(258, {8, 8, 8, 8}), T.Shorts(262, {2}),
              T.Longs(273, {0}), T.Shorts(274, {6}), T.Shorts(277, {4}), T.Longs(279, {8}), T.Shorts(338, {2})});
    Bytes& D = T.Data();
    T.Set32(D, 8 + 2 + 12 * 4 + 8, uint32_t(D.size()));
    for (uint8_t b : {255, 0, 0, 10, 0, 0, 255, 200}) D.push_back(b);
    auto S = tifftest::MakeStream(D);
    TIOParamsVals P(nullptr);
    P.TIFF_EnableAdjustOrientation = true;
    TVLBitmap B;
    std::unique_ptr<TVLMask> Alpha;
    ASSERT_FALSE(Read(*S, &B, &P, false, &Alpha, false).Aborted);
    ASSERT_EQ(B.GetWidth(), 1);
    ASSERT_EQ(B.GetHeight(), 2);
    ASSERT_TRUE(Alpha);
    ASSERT_EQ(Alpha->Width(), 1);
    ASSERT_EQ(Alpha->Height(), 2);
    // A quarter turn clockwise puts the stored first pixel on top.
    EXPECT_EQ(B.GetPixels(0, 0), (TRGB{0, 0, 255}));
    EXPECT_EQ(B.GetPixels(0, 1), (TRGB{255, 0, 0}));
    EXPECT_EQ(Alpha->GetPixel(0, 0), 10);
    EXPECT_EQ(Alpha->GetPixel(0, 1), 200);
}

// --- fields of built files ---------------------------------------------------------------------

// Points entry EntryIndex (a LONG) of the IFD at IfdPos to a new IFD of Entries, which the
// builder chains after its IFD number Previous: that link is cut again.
void AddSubIFD(TiffBuilder& T, uint32_t IfdPos, size_t EntryIndex, size_t Previous, const std::vector<Entry>& Entries) {
    const uint32_t Sub = T.AddIFD(Entries);
    T.Set32(T.Data(), T.NextField(Previous), 0);
    T.Set32(T.Data(), IfdPos + 2 + 12 * EntryIndex + 8, Sub);
}

TEST(TIFFReadStream, ExifAndGpsFieldsOfABuiltFileInBothByteOrders) {
    for (bool Intel : {true, false}) {
        SCOPED_TRACE(Intel ? "II" : "MM");
        TiffBuilder T(Intel);
        const uint32_t Main = T.AddIFD(
            {T.Shorts(256, {4}), T.Shorts(257, {3}), TiffBuilder::Ascii(270, "Lake at dawn\0"s), T.Shorts(296, {3}),
             T.Rationals(282, {{72, 1}}), T.Rationals(283, {{300, 1}}), T.Longs(34665, {0}), T.Longs(34853, {0})});
        AddSubIFD(T, Main, 6, 0,
                  {TiffBuilder::Bytes(37510, Bytes{'A', 'S', 'C', 'I', 'I', 0, 0, 0, 'h', 'e', 'l', 'l', 'o'}, 7),
                   T.Shorts(41987, {1}), T.Rationals(37380, {{uint32_t(-2), 3}}, 10)});
        AddSubIFD(T, Main, 7, 1,
                  {TiffBuilder::Bytes(0, {2, 2, 0, 0}), TiffBuilder::Ascii(19, "N\0"s), TiffBuilder::Ascii(21, "E\0"s),
                   T.Rationals(20, {{51, 1}, {30, 1}, {15, 2}})});
        auto S = tifftest::MakeStream(T.Data());
        TIOParamsVals P(nullptr);
        const ReadResult R = Read(*S, nullptr, &P, true);
        EXPECT_FALSE(R.Aborted);
        EXPECT_EQ(R.Pages, 1);
        EXPECT_TRUE(P.EXIF_HasEXIF);
        EXPECT_EQ(P.TIFF_ImageDescription, "Lake at dawn");
        EXPECT_EQ(P.EXIF_ImageDescription, "Lake at dawn");
        EXPECT_EQ(P.DpiX, 183);  // 72 per centimetre is 182.88 per inch
        EXPECT_DOUBLE_EQ(P.EXIF_XResolution, 72 * 2.54);
        EXPECT_EQ(P.DpiY, 762);
        EXPECT_EQ(P.EXIF_UserCommentCode, std::string("ASCII\0\0\0", 8));
        EXPECT_EQ(P.EXIF_UserComment, "hello");
        EXPECT_EQ(P.EXIF_WhiteBalance, 1);
        EXPECT_DOUBLE_EQ(P.EXIF_ExposureBiasValue, -2.0 / 3.0);
        for (int32_t Absent : {P.EXIF_ExposureMode, P.EXIF_FocalLengthIn35mmFilm, P.EXIF_SceneCaptureType,
                               P.EXIF_GainControl, P.EXIF_Contrast, P.EXIF_Saturation, P.EXIF_Sharpness,
                               P.EXIF_SubjectDistanceRange, P.TIFF_PageNumber, P.TIFF_PageCount})
            EXPECT_EQ(Absent, -1);
        EXPECT_EQ(P.EXIF_DigitalZoomRatio, -1.0);
        EXPECT_FALSE(P.EXIF_MakerNote->TagExists(1));
        EXPECT_EQ(P.EXIF_MakerNote->Data().Size(), 0);
        EXPECT_EQ(P.EXIF_GPSVersionID, "2.2.0.0");
        EXPECT_EQ(P.EXIF_GPSDestLatitudeRef, "N");  // an ASCII text ends at its zero byte
        EXPECT_EQ(P.EXIF_GPSDestLongitudeRef, "E");
        EXPECT_DOUBLE_EQ(P.EXIF_GPSDestLatitudeSeconds, 7.5);
    }
}

// IPTC, XMP and an ICC profile written into a TIFF by exiftool come back as exiftool reads them.
TEST(TIFFReadStream, MetadataBlocksWrittenByExiftool) {
    REQUIRE_FIXTURE(Camera, "jpeg/camera/Canon_40D.jpg");
    REQUIRE_TOOL("exiftool");
    REQUIRE_TOOL("convert");
    qmtest::TempDir Dir;
    const std::string Tif = Dir.File("m.tif"), Icc = Dir.File("p.icc");
    const Bytes Profile = qmtest::ExiftoolBinary(Camera, "ICC_Profile");
    ASSERT_FALSE(Profile.empty());
    qmtest::WriteFileBytes(Icc, Profile);
    ASSERT_EQ(qmtest::RunCommand("convert -size 5x4 xc:gray -depth 8 -compress none " + Tif), 0);
    ASSERT_EQ(
        qmtest::ExiftoolWrite(Tif, "-IPTC:Keywords=alpha -IPTC:Keywords=beta -IPTC:City=Lyon -XMP-dc:Title=Lake " +
                                       qmtest::Quoted("-ICC_Profile<=" + Icc)),
        0);
    const Bytes Packet = qmtest::ExiftoolBinary(Tif, "XMP");
    const std::string Xmp(Packet.begin(), Packet.end());
    plat::TFileStream File(Tif, plat::fmOpenRead);
    TIOParamsVals P(nullptr);
    ASSERT_FALSE(Read(File, nullptr, &P, true).Aborted);
    EXPECT_EQ(P.XMP_Info, Xmp);
    std::vector<std::string> Strings;
    Strings.reserve(size_t(P.IPTC_Info->GetCount()));
    for (int32_t i = 0; i < P.IPTC_Info->GetCount(); ++i) Strings.push_back(P.IPTC_Info->GetStrings(i));
    EXPECT_NE(std::find(Strings.begin(), Strings.end(), "alpha"), Strings.end());
    EXPECT_NE(std::find(Strings.begin(), Strings.end(), "beta"), Strings.end());
    EXPECT_NE(std::find(Strings.begin(), Strings.end(), "Lyon"), Strings.end());
    ASSERT_TRUE(P.InputICC);
    EXPECT_EQ(P.InputICC->Raw(), Profile);
    EXPECT_TRUE(P.InputICC->IsValid());
    // A second file without the blocks leaves none of them behind.
    const std::string Plain = Dir.File("plain.tif");
    ASSERT_EQ(qmtest::RunCommand("convert -size 5x4 xc:gray -depth 8 -compress none " + Plain), 0);
    plat::TFileStream Second(Plain, plat::fmOpenRead);
    ASSERT_FALSE(Read(Second, nullptr, &P, true).Aborted);
    EXPECT_TRUE(P.XMP_Info.empty());
    EXPECT_EQ(P.IPTC_Info->GetCount(), 0);
    EXPECT_TRUE(P.InputICC->Raw().empty());
}

// --- page selection and thumbnails ------------------------------------------------------------------

// An uncompressed 8-bit grey page of W x H.
std::vector<Entry> GreyPage(TiffBuilder& T, uint32_t W, uint32_t H, uint32_t DataAt) {
    return {T.Longs(256, {W}),  T.Longs(257, {H}),      T.Shorts(258, {8}),
            T.Shorts(262, {1}), T.Longs(273, {DataAt}), T.Longs(279, {W * H})};
}

TEST(TIFFReadStream, PagesAndThumbnailLimits) {
    struct Case {
        const char* Name;
        uint32_t W, H;
        int32_t Index;
        bool Thumbnail;
        bool Aborts;
        bool Filled;
    };
    const Case Cases[] = {
        {"page 1 of 2", 3, 2, 1, false, false, true},
        {"page 3 of 2", 3, 2, 3, false, true, false},  // no page to load: refused
        {"thumbnail of 400", 400, 2, 0, true, false, true},
        {"thumbnail of 401", 401, 2, 0, true, true, true},
        {"thumbnail 401 high", 2, 401, 0, true, true, true},
    };
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.Name);
        TiffBuilder T(true);
        Bytes Pixels(size_t(c.W) * c.H, 77);
        T.AddIFD(GreyPage(T, c.W, c.H, 8));
        T.AddIFD(GreyPage(T, c.W, c.H, 8));
        Bytes& D = T.Data();
        // The pixels go at the end; both pages point there.
        const uint32_t At = uint32_t(D.size());
        D.insert(D.end(), Pixels.begin(), Pixels.end());
        for (size_t Page = 0; Page < 2; ++Page) {
            const size_t Ifd = Page == 0 ? 8 : T.NextField(0);
            const uint32_t Pos =
                Page == 0 ? 8 : uint32_t(D[Ifd] | D[Ifd + 1] << 8 | D[Ifd + 2] << 16 | D[Ifd + 3] << 24);
            T.Set32(D, Pos + 2 + 12 * 4 + 8, At);
        }
        auto S = tifftest::MakeStream(D);
        TIOParamsVals P(nullptr);
        P.SetImageIndex(c.Index);
        P.Width = -5;
        TVLBitmap B;
        const ReadResult R = Read(*S, &B, &P, false, nullptr, true, c.Thumbnail);
        EXPECT_EQ(R.Pages, 2);
        EXPECT_EQ(R.Aborted, c.Aborts);
        EXPECT_EQ(P.Width, c.Filled ? int32_t(c.W) : -5);  // a missing page leaves the record as it was
        if (!c.Aborts && c.Filled) {
            ASSERT_EQ(B.GetWidth(), int32_t(c.W));
            EXPECT_EQ(B.GetPixels(c.W - 1, c.H - 1), (TRGB{77, 77, 77}));
        }
        if (!c.Filled) {
            EXPECT_TRUE(B.IsEmpty());
        }
    }
}

TEST(TIFFReadStream, ReportsProgressRowByRow) {
    TiffBuilder T(true);
    T.AddIFD(GreyPage(T, 2, 8, 0));
    Bytes& D = T.Data();
    T.Set32(D, 8 + 2 + 12 * 4 + 8, uint32_t(D.size()));
    D.insert(D.end(), 16, 9);
    auto S = tifftest::MakeStream(D);
    std::atomic<bool> Aborted{false};
    std::vector<int> Seen;
    TProgressRec Progress;
    Progress.AbortFlag = &Aborted;
    Progress.ProgressEvent = [&Seen](plat::TObject*, int Percent) { Seen.push_back(Percent); };
    TIOParamsVals P(nullptr);
    TVLBitmap B;
    std::unique_ptr<TVLMask> None;
    int32_t Pages = 0;
    TIFFReadStream(&B, *S, Pages, &P, Progress, /*Preview=*/false, None, /*TranslateBase=*/true, /*IgnoreAlpha=*/true,
                   /*IsExifThumb=*/false);
    EXPECT_EQ(Seen, (std::vector<int>{12, 25, 37, 50, 62, 75, 87, 100}));  // trunc(rows x 100 / 8)
}

TEST(TIFFReadStream, OneBitFaxPageWithoutPhotometricIsWhiteIsZero) {
    TiffBuilder T(false);
    T.AddIFD({T.Shorts(256, {8}), T.Shorts(257, {1}), T.Shorts(259, {4})});
    auto S = tifftest::MakeStream(T.Data());
    TIOParamsVals P(nullptr);
    EXPECT_FALSE(Read(*S, nullptr, &P, true).Aborted);
    EXPECT_EQ(P.TIFF_PhotometInterpret, ioTIFF_WHITEISZERO);
    EXPECT_EQ(P.TIFF_Compression, ioTIFF_G4FAX);
}

// --- old-style JPEG pages -------------------------------------------------------------------------

// A page whose pixels are a JPEG stream written by cjpeg, reached by the interchange-format tags
// or by one strip; djpeg's decoding of the same stream is what it must give.
TEST(TIFFReadStream, OldJpegPagesDecodeLikeDjpeg) {
    REQUIRE_TOOL("cjpeg");
    REQUIRE_TOOL("djpeg");
    std::string Ppm = "P6\n19 11\n255\n";
    for (int k = 0; k < 19 * 11; ++k) {
        Ppm += char(k * 3);
        Ppm += char(255 - k);
        Ppm += char((k * k) % 256);
    }
    Bytes Jpeg, Decoded;
    ASSERT_EQ(qmtest::RunWithInput("cjpeg -quality 90", Bytes(Ppm.begin(), Ppm.end()), Jpeg), 0);
    ASSERT_EQ(qmtest::RunWithInput("djpeg -pnm", Jpeg, Decoded), 0);
    const std::string Header = "P6\n19 11\n255\n";
    ASSERT_GT(Decoded.size(), Header.size());
    // Aborts: 1 yes, 0 no, -1 either (a defined end is all that is asked).
    struct Case {
        const char* Name;
        bool Strip;
        bool Sized;
        uint32_t OffsetShift;
        size_t Cut;
        int Aborts;
    };
    const Case Cases[] = {
        {"interchange format, thumbnail style", false, false, 0, 0, 0},
        {"one strip with its byte count", true, true, 0, 0, 0},
        {"offset past the end", false, false, 1000000, 0, 1},
        {"stream cut short", false, false, 0, 40, -1},
    };
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.Name);
        TiffBuilder T(true);
        std::vector<Entry> E = {T.Shorts(259, {6})};
        if (c.Sized) {
            E.push_back(T.Shorts(256, {19}));
            E.push_back(T.Shorts(257, {11}));
        }
        const size_t Slot = E.size();
        if (c.Strip) {
            E.push_back(T.Longs(273, {0}));
            E.push_back(T.Longs(279, {uint32_t(Jpeg.size())}));
        } else {
            E.push_back(T.Longs(513, {0}));
            E.push_back(T.Longs(514, {uint32_t(Jpeg.size())}));
        }
        T.AddIFD(E);
        Bytes& D = T.Data();
        T.Set32(D, 8 + 2 + 12 * Slot + 8, uint32_t(D.size()) + c.OffsetShift);
        D.insert(D.end(), Jpeg.begin(), Jpeg.end() - long(c.Cut));
        auto S = tifftest::MakeStream(D);
        TIOParamsVals P(nullptr);
        TVLBitmap B;
        const ReadResult R = Read(*S, &B, &P, false, nullptr, true, !c.Sized);
        if (c.Aborts >= 0) {
            EXPECT_EQ(R.Aborted, c.Aborts == 1);
        }
        if (c.Aborts != 0) continue;
        ASSERT_EQ(B.GetWidth(), 19);
        ASSERT_EQ(B.GetHeight(), 11);
        int Wrong = 0;
        for (int y = 0; y < 11; ++y)
            for (int x = 0; x < 19; ++x) {
                const uint8_t* p = Decoded.data() + Header.size() + 3 * size_t(y * 19 + x);
                Wrong += !(B.GetPixels(x, y) == TRGB{p[2], p[1], p[0]});
            }
        EXPECT_EQ(Wrong, 0);
    }
}

// A JPEG stream larger than the page its tags describe (beyond whole coding blocks), or a thumbnail
// past the thumbnail limit when it gives no size, is refused before its pixels are allocated.
TEST(TIFFReadStream, OldJpegLargerThanItsPageIsRefused) {
    REQUIRE_TOOL("cjpeg");
    const std::string Ppm = "P5\n640 480\n255\n" + std::string(size_t{640} * 480, char(90));
    Bytes Jpeg;
    ASSERT_EQ(qmtest::RunWithInput("cjpeg -grayscale", Bytes(Ppm.begin(), Ppm.end()), Jpeg), 0);
    struct Case {
        const char* Name;
        int32_t TagW, TagH;
        bool Thumbnail;
        bool Aborts;
    };
    const Case Cases[] = {
        {"tags say 8 x 8", 8, 8, false, true},
        {"tags within one coding block", 630, 470, false, false},
        {"thumbnail without size tags", 0, 0, true, true},
        {"page without size tags", 0, 0, false, true},
    };
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.Name);
        TiffBuilder T(true);
        std::vector<Entry> E = {T.Shorts(259, {6})};
        if (c.TagW > 0) {
            E.push_back(T.Shorts(256, {uint16_t(c.TagW)}));
            E.push_back(T.Shorts(257, {uint16_t(c.TagH)}));
        }
        const size_t Slot = E.size();
        E.push_back(T.Longs(513, {0}));
        E.push_back(T.Longs(514, {uint32_t(Jpeg.size())}));
        T.AddIFD(E);
        Bytes& D = T.Data();
        T.Set32(D, 8 + 2 + 12 * Slot + 8, uint32_t(D.size()));
        D.insert(D.end(), Jpeg.begin(), Jpeg.end());
        auto S = tifftest::MakeStream(D);
        TIOParamsVals P(nullptr);
        TVLBitmap B;
        const ReadResult R = Read(*S, &B, &P, false, nullptr, true, c.Thumbnail);
        EXPECT_EQ(R.Aborted, c.Aborts);
        if (c.Aborts) {
            EXPECT_TRUE(B.IsEmpty());
        } else {
            EXPECT_EQ(B.GetWidth(), 640);
        }
    }
}

// --- hostile files ------------------------------------------------------------------------------------

// A 4 x 3 RGB page of one strip, whose entries the damage cases change.
Bytes SmallRgb(TiffBuilder& T) {
    T.AddIFD({T.Shorts(256, {4}), T.Shorts(257, {3}), T.Shorts(258, {8, 8, 8}), T.Shorts(262, {2}), T.Longs(273, {0}),
              T.Shorts(277, {3}), T.Shorts(278, {3}), T.Longs(279, {36}), T.Longs(34665, {8})});
    Bytes& D = T.Data();
    const uint32_t At = uint32_t(D.size());
    for (int k = 0; k < 36; ++k) D.push_back(uint8_t(k * 7));
    T.Set32(D, 8 + 2 + 12 * 4 + 8, At);
    return D;
}

// What holds for every read of a damaged file that ends: no more pages than directories could fit,
// and a decoded uncompressed page has the size the record reports.
void ExpectConsistent(const ReadResult& R, TVLBitmap& Bmp, const TIOParamsVals& P, size_t FileSize) {
    EXPECT_LE(R.Pages, int32_t(FileSize / 14 + 1));
    if (!R.Aborted && !Bmp.IsEmpty() && P.TIFF_Compression == ioTIFF_UNCOMPRESSED) {
        EXPECT_EQ(Bmp.GetWidth(), P.Width);
        EXPECT_EQ(Bmp.GetHeight(), P.Height);
    }
}

// Offset in the file of the value field of entry k of the first IFD.
size_t ValueField(size_t k) { return 8 + 2 + 12 * k + 8; }
size_t CountField(size_t k) { return 8 + 2 + 12 * k + 4; }

// Samples per pixel beyond what the data could hold are refused before any row is decoded: the
// 237-byte file declares 20905987 of them in a 5 x 4 page (and its directory is cut short), the
// built one 60000 in a 4 x 3 page of 36 bytes. Three samples still load.
TEST(TIFFReadStream, SamplesPerPixelBeyondTheDataAreRefusedWithTheReason) {
    const Bytes Hostile =
        qmtest::ReadFileBytes(qmtest::TestDataPath("hostile/tiff/samples-per-pixel-20905987-in-237-bytes.tif"));
    ASSERT_EQ(Hostile.size(), 237u);
    for (uint16_t Samples : {uint16_t(0), uint16_t(3), uint16_t(60000)}) {
        SCOPED_TRACE(Samples);
        Bytes D = Hostile;
        if (Samples != 0) {
            TiffBuilder T(false);
            D = SmallRgb(T);
            D[ValueField(5)] = uint8_t(Samples >> 8);  // big-endian
            D[ValueField(5) + 1] = uint8_t(Samples);
        }
        auto S = tifftest::MakeStream(D);
        TIOParamsVals P(nullptr);
        TVLBitmap B;
        std::atomic<bool> Aborted{false};
        TProgressRec Progress;
        Progress.AbortFlag = &Aborted;
        std::unique_ptr<TVLMask> None;
        int32_t Pages = 0;
        TIFFReadStream(&B, *S, Pages, &P, Progress, false, None, true, true, false);
        EXPECT_EQ(Aborted.load(), Samples != 3);
        if (Samples == 0)  // the fuzzed file's directory is also cut short: that is seen first
            EXPECT_FALSE(Progress.AbortReason.empty());
        else if (Samples != 3)
            EXPECT_NE(Progress.AbortReason.find("samples per pixel"), std::string::npos) << Progress.AbortReason;
        else
            EXPECT_EQ(B.GetWidth(), 4);
    }
}

TEST(TIFFReadStream, HostileFilesEndWithADefinedResult) {
    TiffBuilder T(true);
    const Bytes Good = SmallRgb(T);
    {  // the intact file reads
        auto S = tifftest::MakeStream(Good);
        TIOParamsVals P(nullptr);
        TVLBitmap B;
        ASSERT_FALSE(Read(*S, &B, &P, false).Aborted);
        EXPECT_EQ(B.GetPixels(3, 2), (TRGB{uint8_t(35 * 7), uint8_t(34 * 7), uint8_t(33 * 7)}));
    }
    for (size_t Length = 0; Length < Good.size(); ++Length) {
        auto S = tifftest::MakeStream(Bytes(Good.begin(), Good.begin() + long(Length)));
        TIOParamsVals P(nullptr);
        TVLBitmap B;
        ExpectConsistent(Read(*S, &B, &P, false), B, P, Length);
    }
    auto Set = [&T](size_t At, uint32_t V) { return [&T, At, V](Bytes& B) { T.Set32(B, At, V); }; };
    struct Case {
        const char* Name;
        std::function<void(Bytes&)> Damage;
        bool Aborts;
    };
    const Case Cases[] = {
        {"wrong byte-order mark", [](Bytes& B) { B[0] = 'X'; }, true},
        {"first IFD past the end", Set(4, 0x7FFFFFF0), false},
        {"first IFD offset 0", Set(4, 0), false},
        {"IFD links to itself", Set(8 + 2 + 12 * 9, 8), false},
        {"huge entry count",
         [](Bytes& B) {
             B[8] = 0xFF;
             B[9] = 0xFF;
         },
         false},
        {"width 2^32-1",
         [&T](Bytes& B) {
             B[8 + 2 + 2] = 4;
             T.Set32(B, ValueField(0), 0xFFFFFFFF);
         },
         true},
        {"65535 x 65535",
         [](Bytes& B) { B[ValueField(0)] = B[ValueField(0) + 1] = B[ValueField(1)] = B[ValueField(1) + 1] = 0xFF; },
         true},
        {"bits differ",
         [&T](Bytes& B) {
             const uint32_t p = uint32_t(B[ValueField(2)] | B[ValueField(2) + 1] << 8);
             B[p + 2] = 16;
             (void)T;
         },
         true},
        {"strip offset past the end", Set(ValueField(4), 0x7FFFFFF0), false},
        {"huge strip count", Set(CountField(4), 0x3FFFFFFF), false},
        {"huge byte count", Set(ValueField(7), 0xFFFFFFFF), false},
        {"rows per strip 0", [](Bytes& B) { B[ValueField(6)] = 0; }, false},
        {"samples 65535", [](Bytes& B) { B[ValueField(5)] = B[ValueField(5) + 1] = 0xFF; }, false},
        {"EXIF directory is the page itself", [](Bytes&) {}, false},
        {"EXIF directory past the end", Set(ValueField(8), 0x7FFFFFF0), false},
        {"EXIF directory with a huge count",
         [](Bytes& B) {
             B[8] = 9;
             B[9] = 0;
         },
         false},
    };
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.Name);
        Bytes B = Good;
        c.Damage(B);
        auto S = tifftest::MakeStream(B);
        TIOParamsVals P(nullptr);
        TVLBitmap Bmp;
        const ReadResult R = Read(*S, &Bmp, &P, false);
        ExpectConsistent(R, Bmp, P, B.size());
        if (c.Aborts) {
            EXPECT_TRUE(R.Aborted);
        }
    }
}

// Bytes changed at random places (a fixed sequence) in a page with EXIF and GPS directories,
// a maker note and pixels: every read ends, and the sanitizer builds see no stray access.
TEST(TIFFReadStream, RandomlyDamagedFilesEndWithADefinedResult) {
    TiffBuilder T(false);
    const uint32_t Main =
        T.AddIFD({T.Shorts(256, {4}), T.Shorts(257, {3}), T.Shorts(258, {8, 8, 8}), T.Shorts(262, {2}),
                  T.Longs(273, {0}), T.Shorts(277, {3}), T.Longs(34665, {0}), T.Longs(34853, {0}),
                  TiffBuilder::Ascii(270, "A page\0"s), T.Shorts(320, std::vector<uint16_t>(6, 9))});
    Bytes Note = {0, 2, 0, 1, 0, 3, 0, 0, 0, 1, 0, 7, 0, 0, 0, 2, 0, 2, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0};
    AddSubIFD(T, Main, 6, 0,
              {T.Rationals(33434, {{1, 60}}), TiffBuilder::Bytes(37500, Note, 7),
               TiffBuilder::Ascii(36867, "2001:01:01 00:00:00\0"s)});
    AddSubIFD(T, Main, 7, 1, {TiffBuilder::Bytes(0, {2, 2, 0, 0}), T.Rationals(2, {{1, 1}, {2, 1}, {3, 1}})});
    Bytes& D = T.Data();
    T.Set32(D, Main + 2 + 12 * 4 + 8, uint32_t(D.size()));
    for (int k = 0; k < 36; ++k) D.push_back(uint8_t(k));
    uint32_t Seed = 12345;
    auto Next = [&Seed] { return Seed = Seed * 1103515245u + 12345u, (Seed >> 16) & 0x7FFF; };
    for (int Round = 0; Round < 3000; ++Round) {
        Bytes B = D;
        const int Changes = 1 + int(Next() % 4);
        for (int c = 0; c < Changes; ++c) B[Next() % B.size()] = uint8_t(Next());
        if (Next() % 8 == 0) B.resize(Next() % B.size());
        auto S = tifftest::MakeStream(B);
        TIOParamsVals P(nullptr);
        P.IsNativePixelFormat = Round % 2 == 0;
        TVLBitmap Bmp;
        std::unique_ptr<TVLMask> Alpha;
        ExpectConsistent(Read(*S, &Bmp, &P, false, &Alpha, Round % 3 == 0, Round % 5 == 0), Bmp, P, B.size());
    }
}

// An ASCII value ends at its first zero byte, whatever follows it, in the entry itself (four
// bytes or fewer) or out of it, in every directory.
TEST(TIFFReadStream, AsciiValuesEndAtTheirFirstZeroByte) {
    struct Case {
        uint16_t Tag;
        int Dir;             // 0 the page, 1 EXIF, 2 GPS
        std::string Stored;  // the value bytes as the file holds them
        std::string TIOParamsVals::*Field;
        const char* Reads;
    };
    const Case Cases[] = {
        {272, 0, "ION230\0F"s, &TIOParamsVals::EXIF_Model, "ION230"},
        {271, 0, "Sony"s, &TIOParamsVals::EXIF_Make, "Sony"},  // no terminator at all
        {315, 0, "\0garbage\0"s, &TIOParamsVals::EXIF_Artist, ""},
        {33432, 0, "AB\0C"s, &TIOParamsVals::EXIF_Copyright, "AB"},  // inline
        {36867, 1, "2020:01:02 03:04:05\0\0\0\0"s, &TIOParamsVals::EXIF_DateTimeOriginal, "2020:01:02 03:04:05"},
        {1, 2, "N\0"s, &TIOParamsVals::EXIF_GPSLatitudeRef, "N"},
        {18, 2, "WGS-84\0\0x"s, &TIOParamsVals::EXIF_GPSMapDatum, "WGS-84"},
    };
    for (bool Intel : {true, false}) {
        SCOPED_TRACE(Intel ? "II" : "MM");
        std::vector<Entry> Dirs[3];
        Dirs[0] = {};
        for (const Case& C : Cases) Dirs[C.Dir].push_back(TiffBuilder::Ascii(C.Tag, C.Stored));
        TiffBuilder T(Intel);
        Dirs[0].push_back(T.Longs(34665, {0}));
        Dirs[0].push_back(T.Longs(34853, {0}));
        std::sort(Dirs[0].begin(), Dirs[0].end(), [](const Entry& A, const Entry& B) { return A.Tag < B.Tag; });
        const uint32_t Main = T.AddIFD(Dirs[0]);
        AddSubIFD(T, Main, Dirs[0].size() - 2, 0, Dirs[1]);
        AddSubIFD(T, Main, Dirs[0].size() - 1, 1, Dirs[2]);
        auto S = tifftest::MakeStream(T.Data());
        TIOParamsVals P(nullptr);
        const ReadResult R = Read(*S, nullptr, &P, true);
        EXPECT_FALSE(R.Aborted);
        for (const Case& C : Cases) EXPECT_EQ(P.*C.Field, C.Reads) << "tag " << C.Tag;
    }
}

// --- pages declared far larger than their data ---------------------------------------------------

// An 8-bit grey LZW page of Side x Side in Strips strips that all point at Strip, written after the
// directory, each with the byte count Count (0 kept as 0); an unknown tag of Padding bytes before
// the strip and Tail bytes after it.
Bytes LzwPage(uint32_t Side, const Bytes& Strip, uint32_t Count, size_t Padding, size_t Tail, uint32_t Strips = 1) {
    TiffBuilder T(true);
    T.AddIFD({T.Longs(256, {Side}), T.Longs(257, {Side}), T.Shorts(258, {8}), T.Shorts(259, {5}), T.Shorts(262, {1}),
              T.Longs(273, std::vector<uint32_t>(Strips, 0)), T.Shorts(277, {1}), T.Longs(278, {Side / Strips}),
              T.Longs(279, std::vector<uint32_t>(Strips, Count)), TiffBuilder::Bytes(65000, Bytes(Padding, 0x5A), 7)});
    Bytes& D = T.Data();
    const uint32_t At = uint32_t(D.size());
    D.insert(D.end(), Strip.begin(), Strip.end());
    D.insert(D.end(), Tail, 0);
    // The offsets: in the entry's field, or where the field points.
    const size_t Table = Strips == 1 ? ValueField(5) : size_t(D[ValueField(5)] | D[ValueField(5) + 1] << 8);
    for (size_t k = 0; k < Strips; ++k) T.Set32(D, Table + 4 * k, At);
    return D;
}

// A page may declare no larger a picture than its own strips could decode to: padding elsewhere in
// the file (a large unknown tag, as in the fuzzed files that decoded 16384 x 16384 pages from 8
// bytes) does not count, nor do the bytes strips share more than once; a strip of byte count 0
// holds what lies up to the next strip or the end of the file.
TEST(TIFFReadStream, APageIsBoundedByItsOwnDataNotTheFiles) {
    const Bytes Few = tifftest::LzwClearCodes(3),
                Plenty = tifftest::LzwClearCodes(3700);  // 5 and 4164 bytes: a 4096 square needs 4096
    struct Case {
        const char* Name;
        Bytes File;
        bool Refused;
    } Cases[] = {
        {"a few bytes, the file padded by 64 KB", LzwPage(4096, Few, uint32_t(Few.size()), 65536, 0), true},
        {"a few bytes of count 0 at the end of the file", LzwPage(4096, Few, 0, 65536, 0), true},
        {"a few bytes of count 0, 4 KB after them", LzwPage(4096, Few, 0, 0, 4096), false},
        {"enough bytes of its own", LzwPage(4096, Plenty, uint32_t(Plenty.size()), 0, 0), false},
        {"16 strips sharing a quarter of what they need", LzwPage(4096, Bytes(1024, 0x80), 1024, 0, 0, 16), true},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        auto S = tifftest::MakeStream(C.File);
        TIOParamsVals P(nullptr);
        P.TIFF_LZWDecompFunc = &TIFFLZWDecompress;
        TVLBitmap B;
        std::atomic<bool> Aborted{false};
        TProgressRec Progress;
        Progress.AbortFlag = &Aborted;
        std::unique_ptr<TVLMask> None;
        int32_t Pages = 0;
        TIFFReadStream(&B, *S, Pages, &P, Progress, false, None, true, true, false);
        EXPECT_EQ(Aborted.load(), C.Refused) << Progress.AbortReason;
        if (C.Refused) {
            EXPECT_EQ(Progress.AbortReason, "declared size 4096 x 4096 exceeds what the data can hold");
            EXPECT_TRUE(B.IsEmpty());
        } else {
            ASSERT_EQ(B.GetWidth(), 4096);
            EXPECT_EQ(B.GetScanLine(4095)[4095], 0);  // rows the data do not reach are black
        }
    }
}

// A preview (JPEG_Scale ioJPEG_AUTOCALC with the wanted size) of a page at least twice that size
// each way is decoded reduced by the whole factor that still covers it, each block of pixels
// averaged (1-bit pages into 8-bit grey), and the record keeps the page's own size.
TEST(TIFFReadStream, APreviewIsDecodedReducedByAWholeFactor) {
    constexpr int32_t W = 40, H = 30;
    struct Case {
        const char* Name;
        int32_t Bits, Samples, Photometric;
    } Cases[] = {{"RGB", 8, 3, 2}, {"grey", 8, 1, 1}, {"bilevel", 1, 1, 1}};
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        const int32_t RowBytes = (W * C.Bits * C.Samples + 7) / 8;
        Bytes Pixels(size_t(RowBytes) * H);
        for (size_t i = 0; i < Pixels.size(); ++i) Pixels[i] = uint8_t(i * 37 + i / 7);
        TiffBuilder T(true);
        T.AddIFD({T.Shorts(256, {W}), T.Shorts(257, {H}),
                  T.Shorts(258, std::vector<uint16_t>(size_t(C.Samples), uint16_t(C.Bits))), T.Shorts(259, {1}),
                  T.Shorts(262, {uint16_t(C.Photometric)}), T.Longs(273, {0}), T.Shorts(277, {uint16_t(C.Samples)}),
                  T.Shorts(278, {H}), T.Longs(279, {uint32_t(Pixels.size())})});
        Bytes& D = T.Data();
        T.Set32(D, ValueField(5), uint32_t(D.size()));
        D.insert(D.end(), Pixels.begin(), Pixels.end());
        auto S = tifftest::MakeStream(D);
        TVLBitmap Whole, Reduced;
        TIOParamsVals P(nullptr), Q(nullptr);
        ASSERT_FALSE(Read(*S, &Whole, &P, false).Aborted);
        Q.JPEG_Scale = ioJPEG_AUTOCALC;
        Q.Width = 10;
        Q.Height = 7;
        ASSERT_FALSE(Read(*S, &Reduced, &Q, false).Aborted);
        EXPECT_EQ(Q.Width, W);  // the page's size
        EXPECT_EQ(Q.Height, H);
        ASSERT_EQ(Reduced.GetWidth(), 10);  // by 4: 40 / 4 and 30 / 4 rounded up
        ASSERT_EQ(Reduced.GetHeight(), 8);
        Whole.ConvertToPixelFormat(Reduced.GetPixelFormat());
        const int32_t Channels = Reduced.GetPixelFormat() == vl24RGB ? 3 : 1;
        EXPECT_EQ(Reduced.GetPixelFormat(), C.Bits == 1 ? vl8g : vl24RGB);
        for (int32_t y = 0; y < 7; ++y)  // the whole blocks
            for (int32_t x = 0; x < 10; ++x)
                for (int32_t c = 0; c < Channels; ++c) {
                    int32_t Sum = 0;
                    for (int32_t dy = 0; dy < 4; ++dy)
                        for (int32_t dx = 0; dx < 4; ++dx)
                            Sum += Whole.GetScanLine(4 * y + dy)[(4 * x + dx) * Channels + c];
                    EXPECT_NEAR(Reduced.GetScanLine(y)[x * Channels + c], Sum / 16.0, 0.5) << x << ", " << y;
                }
    }
}

}  // namespace
}  // namespace velbrin
