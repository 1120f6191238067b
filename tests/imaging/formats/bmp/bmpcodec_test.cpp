// The BMP reader's and writer's own cases, and the writer's files read back by ImageMagick and by
// netpbm's bmptopnm in every layout.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/formats/bmp/bmpcodec.h"
#include "tests/imaging/formats/formatstestsupport.h"

namespace velbrin {
namespace {

struct TBmpRead {
    std::unique_ptr<TVLBitmap> Bitmap = std::make_unique<TVLBitmap>();
    std::unique_ptr<TIOParamsVals> Params = std::make_unique<TIOParamsVals>(nullptr);
    std::unique_ptr<TVLMask> Alpha;
    bool Aborted = false;
    std::string Reason;  // why the reader stopped
};

TBmpRead ReadBmp(const std::vector<uint8_t>& Bytes, bool Native = false, bool IgnoreAlpha = false) {
    plat::TMemoryStream Stream;
    qmtest::LoadStream(Stream, Bytes);
    TBmpRead r;
    r.Params->IsNativePixelFormat = Native;
    std::atomic<bool> Abort{false};
    TProgressRec Progress;
    Progress.AbortFlag = &Abort;
    BMPReadStream(Stream, *r.Bitmap, 0, *r.Params, Progress, false, false, r.Alpha, IgnoreAlpha);
    r.Aborted = Abort;
    r.Reason = Progress.AbortReason;
    return r;
}

std::vector<uint8_t> WriteBmp(TVLBitmap& Bitmap, TIOParamsVals& Params, bool SaveAlpha = false) {
    plat::TMemoryStream Stream;
    std::atomic<bool> Abort{false};
    TProgressRec Progress;
    Progress.AbortFlag = &Abort;
    BMPWriteStream(Stream, Bitmap, Params, Progress, SaveAlpha);
    EXPECT_FALSE(Abort.load());
    return qmtest::StreamBytes(Stream);
}

using qmtest::Put16;
using qmtest::Put32;

// A BMP with a 40-byte header, the palette entries given (blue, green, red each) and Pixels as
// the pixel bytes.
std::vector<uint8_t> MakeBMP(int32_t W, int32_t H, int32_t Bits, uint32_t Compression, const std::vector<TRGB>& Palette,
                             const std::vector<uint8_t>& Pixels) {
    std::vector<uint8_t> b = {'B', 'M'};
    const uint32_t Offset = 14 + 40 + uint32_t(Palette.size()) * 4;
    Put32(b, Offset + uint32_t(Pixels.size()));
    Put32(b, 0);
    Put32(b, Offset);
    Put32(b, 40);
    Put32(b, uint32_t(W));
    Put32(b, uint32_t(H));
    Put16(b, 1);
    Put16(b, uint32_t(Bits));
    Put32(b, Compression);
    Put32(b, uint32_t(Pixels.size()));
    Put32(b, 2835);
    Put32(b, 2835);
    Put32(b, uint32_t(Palette.size()));
    Put32(b, 0);
    for (const TRGB& c : Palette) b.insert(b.end(), {c.b, c.g, c.r, 0});
    b.insert(b.end(), Pixels.begin(), Pixels.end());
    return b;
}

TEST(BMPRead, TopDownRowsComeOutUprightAndAlphaStaysOnItsPixel) {
    // 2 x 2, top-down: the first row in the file is the top row.
    std::vector<uint8_t> px24 = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
    std::vector<uint8_t> bmp = MakeBMP(2, -2, 24, 0, {}, px24);
    TBmpRead r = ReadBmp(bmp);
    ASSERT_FALSE(r.Aborted);
    EXPECT_EQ(r.Bitmap->GetPixels(0, 0), (TRGB{1, 2, 3}));
    EXPECT_EQ(r.Bitmap->GetPixels(1, 1), (TRGB{10, 11, 12}));

    std::vector<uint8_t> px32 = {1, 2, 3, 40, 4, 5, 6, 255, 7, 8, 9, 0, 10, 11, 12, 255};
    TBmpRead a = ReadBmp(MakeBMP(2, -2, 32, 0, {}, px32));
    ASSERT_FALSE(a.Aborted);
    ASSERT_TRUE(a.Alpha);
    EXPECT_EQ(a.Alpha->GetPixel(0, 0), 40);
    EXPECT_EQ(a.Alpha->GetPixel(0, 1), 0);
    EXPECT_EQ(a.Alpha->GetPixel(1, 1), 255);
    EXPECT_EQ(a.Bitmap->GetPixels(0, 1), (TRGB{7, 8, 9}));
}

TEST(BMPRead, AlphaBytesAllZeroOrAllOpaqueGiveNoMask) {
    for (uint8_t v : {uint8_t(0), uint8_t(255)}) {
        std::vector<uint8_t> px = {1, 2, 3, v, 4, 5, 6, v};
        TBmpRead r = ReadBmp(MakeBMP(2, 1, 32, 0, {}, px));
        EXPECT_FALSE(r.Aborted);
        EXPECT_FALSE(r.Alpha) << int(v);
    }
    std::vector<uint8_t> px = {1, 2, 3, 9, 4, 5, 6, 255};
    EXPECT_FALSE(ReadBmp(MakeBMP(2, 1, 32, 0, {}, px), false, /*IgnoreAlpha=*/true).Alpha);
}

// Bit-field files with an alpha mask as ImageMagick writes them (V5 headers): our pixels and
// alpha equal ImageMagick's reading of the file, with transparent, half and opaque pixels
// (ImageMagick widens a 1-bit alpha to 128: that is opaque).
TEST(BMPRead, AlphaBitFieldsAsImageMagickWritesThem) {
    REQUIRE_TOOL("convert");
    qmtest::TempDir Dir;
    const std::string Source = Dir.File("in.png");
    ASSERT_EQ(qmtest::RunCommand("convert -size 12x6 gradient:'#ff2040'-'#10e0a0' -alpha set -channel A -fx "
                                 "'i<4?0:(i<8?0.53:1)' +channel " +
                                 qmtest::Quoted(Source)),
              0);
    struct TCase {
        const char* Subtype;
        int Bits;
        bool HalfKept;  // the half-transparent pixels keep a partial alpha
    };
    for (const TCase& c : {TCase{"ARGB1555", 16, false}, TCase{"ARGB8888", 32, true}}) {
        SCOPED_TRACE(c.Subtype);
        const std::string Path = Dir.File(std::string(c.Subtype) + ".bmp");
        ASSERT_EQ(qmtest::RunCommand("convert " + qmtest::Quoted(Source) + " -define bmp:subtype=" + c.Subtype + " " +
                                     qmtest::Quoted(Path)),
                  0);
        const std::vector<uint8_t> Bytes = qmtest::ReadFileBytes(Path);
        ASSERT_GT(Bytes.size(), 34u);
        ASSERT_EQ(Bytes[28], c.Bits);
        ASSERT_EQ(Bytes[30], 3);  // bit fields
        TBmpRead r = ReadBmp(Bytes);
        ASSERT_FALSE(r.Aborted);
        ASSERT_TRUE(r.Alpha);
        EXPECT_EQ(r.Params->SamplesPerPixel, 4);
        int32_t W = 0, H = 0;
        std::vector<uint8_t> Magick;
        ASSERT_TRUE(qmtest::MagickRGBA(Path, W, H, Magick));
        ASSERT_EQ(W, 12);
        const std::vector<uint8_t> Ours = qmtest::BitmapRGBA(*r.Bitmap, r.Alpha.get());
        ASSERT_EQ(Ours.size(), Magick.size());
        for (size_t i = 0; i < Ours.size(); ++i) {
            const int Theirs = i % 4 == 3 && c.Bits == 16 && Magick[i] == 128 ? 255 : Magick[i];
            ASSERT_EQ(int(Ours[i]), Theirs) << "pixel " << i / 4 << " channel " << i % 4;
        }
        EXPECT_EQ(r.Alpha->GetPixel(1, 2), 0);
        EXPECT_EQ(r.Alpha->GetPixel(10, 2), 255);
        const int Half = r.Alpha->GetPixel(5, 2);
        if (c.HalfKept)
            EXPECT_NEAR(Half, 135, 10);
        else
            EXPECT_TRUE(Half == 0 || Half == 255);
        // Without alpha the same colours come, and no mask.
        TBmpRead Opaque = ReadBmp(Bytes, false, true);
        ASSERT_FALSE(Opaque.Aborted);
        EXPECT_FALSE(Opaque.Alpha);
        EXPECT_EQ(qmtest::BitmapRGBA(*Opaque.Bitmap), qmtest::BitmapRGBA(*r.Bitmap));
    }
}

// 16-bit files of 4-bit fields: ARGB4444 as ImageMagick writes it, and X4R4G4B4 (the same file
// with its alpha mask cleared, the top four bits unused). Every field equals ImageMagick's reading
// of the file; ImageMagick widens a 4-bit value v to v * 16 (15 gives 240, an opaque alpha not quite
// opaque), the reader repeats its bits as for any narrow field (v * 17, 15 gives 255).
TEST(BMPRead, FourBitFieldsReadAsImageMagickReadsThem) {
    REQUIRE_TOOL("convert");
    qmtest::TempDir Dir;
    const std::string Source = Dir.File("in.png");
    ASSERT_EQ(qmtest::RunCommand("convert -size 16x6 gradient:'#ff2040'-'#10e0a0' -alpha set -channel A -fx "
                                 "'i<4?0:(i<8?0.53:1)' +channel -fx 'i==15&&j==0?1:u' " +
                                 qmtest::Quoted(Source)),
              0);
    const std::string ArgbPath = Dir.File("argb4444.bmp");
    ASSERT_EQ(qmtest::RunCommand("convert " + qmtest::Quoted(Source) + " -define bmp:subtype=ARGB4444 " +
                                 qmtest::Quoted(ArgbPath)),
              0);
    std::vector<uint8_t> Argb = qmtest::ReadFileBytes(ArgbPath);
    ASSERT_GT(Argb.size(), 14u + 56u);
    ASSERT_EQ(Argb[28], 16);
    ASSERT_EQ(Argb[30], 3);   // bit fields
    ASSERT_GE(Argb[14], 56);  // the header holds the alpha mask, at offset 14 + 52
    std::vector<uint8_t> X = Argb;
    std::fill(X.begin() + 66, X.begin() + 70, 0);
    const std::string XPath = Dir.File("x4r4g4b4.bmp");
    qmtest::WriteFileBytes(XPath, X);

    struct TCase {
        const char* Name;
        const std::string& Path;
        bool Alpha;
    };
    for (const TCase& c : {TCase{"ARGB4444", ArgbPath, true}, TCase{"X4R4G4B4", XPath, false}}) {
        SCOPED_TRACE(c.Name);
        TBmpRead r = ReadBmp(qmtest::ReadFileBytes(c.Path));
        ASSERT_FALSE(r.Aborted) << r.Reason;
        EXPECT_EQ(bool(r.Alpha), c.Alpha);
        EXPECT_EQ(r.Params->SamplesPerPixel, c.Alpha ? 4 : 3);
        int32_t W = 0, H = 0;
        std::vector<uint8_t> Magick;
        ASSERT_TRUE(qmtest::MagickRGBA(c.Path, W, H, Magick));
        ASSERT_EQ(W, 16);
        ASSERT_EQ(H, 6);
        const std::vector<uint8_t> Ours = qmtest::BitmapRGBA(*r.Bitmap, r.Alpha.get());
        ASSERT_EQ(Ours.size(), Magick.size());
        for (size_t i = 0; i < Ours.size(); ++i) {
            if (i % 4 == 3 && !c.Alpha) {  // no alpha field: opaque in both
                ASSERT_EQ(int(Ours[i]), 255) << "pixel " << i / 4;
                ASSERT_EQ(int(Magick[i]), 255) << "pixel " << i / 4;
                continue;
            }
            ASSERT_EQ(Magick[i] % 16, 0) << "ImageMagick's pixel " << i / 4 << " channel " << i % 4;
            ASSERT_EQ(int(Ours[i]), Magick[i] / 16 * 17) << "pixel " << i / 4 << " channel " << i % 4;
        }
        // Transparent, partly transparent and opaque pixels, the opaque ones fully so.
        if (c.Alpha) {
            EXPECT_EQ(r.Alpha->GetPixel(1, 2), 0);
            EXPECT_EQ(r.Alpha->GetPixel(5, 2), 119);
            EXPECT_EQ(r.Alpha->GetPixel(10, 2), 255);
        }
        EXPECT_EQ(r.Bitmap->GetPixels(15, 0), (TRGB{255, 255, 255}));
    }
}

// Masks of every width from 1 to 8 bits are read, each field widened by repeating its bits; a
// mask that is not one run of 1 to 8 bits, that overlaps another or lies outside a 16-bit pixel is
// refused, saying which and why.
TEST(BMPRead, BitFieldMasksOfOneToEightBitsAndTheRefusedOnes) {
    struct TCase {
        const char* Name;
        uint32_t Masks[4];  // red, green, blue, alpha
        uint16_t Pixel;
        TRGB Want;  // blue, green, red
        int Alpha;  // -1: no alpha mask is kept
        const char* Refusal;
    };
    const TCase Cases[] = {
        {"RGB332", {0xE0, 0x1C, 0x03, 0}, 0x00B6, TRGB{170, 182, 182}, -1, nullptr},  // 101 101 10
        {"ARGB1111", {0x4, 0x2, 0x1, 0x8}, 0x0005, TRGB{255, 0, 255}, 0, nullptr},
        {"ARGB2222", {0x30, 0x0C, 0x03, 0xC0}, 0x0099, TRGB{85, 170, 85}, 170, nullptr},
        {"RGB888 in 16 bits", {0xFF00, 0xF0, 0x0F, 0}, 0x80F3, TRGB{51, 255, 128}, -1, nullptr},
        {"ARGB4444 mixed", {0x0F00, 0x00F0, 0x000F, 0xF000}, 0x7A5C, TRGB{204, 85, 170}, 119, nullptr},
        {"gap in red", {0x0D00, 0x00F0, 0x000F, 0}, 0, TRGB{}, -1, "red bit-field mask 0x00000D00 is not one run"},
        {"no red", {0x0000, 0x00F0, 0x000F, 0}, 0, TRGB{}, -1, "red bit-field mask 0x00000000 is not one run"},
        {"nine-bit green",
         {0x8000, 0x7FC0, 0x003F, 0},
         0,
         TRGB{},
         -1,
         "green bit-field mask 0x00007FC0 is not one run"},
        {"ten-bit blue", {0xE000, 0x1C00, 0x03FF, 0}, 0, TRGB{}, -1, "blue bit-field mask 0x000003FF is not one run"},
        {"overlap", {0x0F00, 0x01F0, 0x000F, 0}, 0, TRGB{}, -1, "green bit-field mask 0x000001F0 overlaps"},
        {"alpha outside", {0x0F00, 0x00F0, 0x000F, 0xF0000}, 0, TRGB{}, -1, "alpha bit-field mask 0x000F0000 lies"},
    };
    for (const TCase& c : Cases) {
        SCOPED_TRACE(c.Name);
        // Alpha bit fields (compression 6): four masks after the 40-byte header; one pixel, the
        // row padded to four bytes.
        std::vector<uint8_t> b = MakeBMP(1, 1, 16, 6, {}, {});
        const std::vector<uint8_t> Pixels = {uint8_t(c.Pixel), uint8_t(c.Pixel >> 8), 0, 0};
        b[10] = uint8_t(b[10] + 16);
        b[2] = uint8_t(b[2] + 16 + Pixels.size());
        for (uint32_t m : c.Masks) Put32(b, m);
        b.insert(b.end(), Pixels.begin(), Pixels.end());
        TBmpRead r = ReadBmp(b);
        if (c.Refusal) {
            EXPECT_TRUE(r.Aborted);
            EXPECT_NE(r.Reason.find(c.Refusal), std::string::npos) << r.Reason;
            continue;
        }
        ASSERT_FALSE(r.Aborted) << r.Reason;
        EXPECT_EQ(r.Bitmap->GetPixels(0, 0), c.Want);
        // One pixel: an alpha of 0 or 255 everywhere gives no mask.
        if (c.Alpha > 0 && c.Alpha < 255) {
            ASSERT_TRUE(r.Alpha);
            EXPECT_EQ(r.Alpha->GetPixel(0, 0), c.Alpha);
        } else {
            EXPECT_FALSE(r.Alpha);
        }
    }
}

// Alpha bit fields (compression 6) after a 40-byte header: four masks follow it.
TEST(BMPRead, AlphaBitFieldsAfterTheShortHeader) {
    std::vector<uint8_t> b = MakeBMP(2, 1, 16, 6, {}, {});
    // The masks go between the header and the pixels: the offset grows by 16.
    const std::vector<uint8_t> Pixels = {0x00, 0xFC, 0x1F, 0x00};  // 0xFC00: opaque red; 0x001F: transparent blue
    b[10] = uint8_t(b[10] + 16);
    b[2] = uint8_t(b[2] + 16 + Pixels.size());
    for (uint32_t m : {0x7C00u, 0x03E0u, 0x001Fu, 0x8000u}) Put32(b, m);
    b.insert(b.end(), Pixels.begin(), Pixels.end());
    TBmpRead r = ReadBmp(b);
    ASSERT_FALSE(r.Aborted);
    ASSERT_TRUE(r.Alpha);
    EXPECT_EQ(r.Bitmap->GetPixels(0, 0), (TRGB{0, 0, 255}));
    EXPECT_EQ(r.Alpha->GetPixel(0, 0), 255);
    EXPECT_EQ(r.Bitmap->GetPixels(1, 0), (TRGB{255, 0, 0}));
    EXPECT_EQ(r.Alpha->GetPixel(1, 0), 0);
}

TEST(BMPRead, OneBitPalettesDecideThePolarity) {
    const std::vector<uint8_t> px = {0x40, 0, 0, 0};  // pixel 1 is bit 1
    TBmpRead bw = ReadBmp(MakeBMP(2, 1, 1, 0, {{0, 0, 0}, {255, 255, 255}}, px));
    ASSERT_EQ(bw.Bitmap->PixelFormat(), vl1g);
    EXPECT_FALSE(bw.Bitmap->GetPixels_vl1g(0, 0));
    EXPECT_TRUE(bw.Bitmap->GetPixels_vl1g(1, 0));
    TBmpRead wb = ReadBmp(MakeBMP(2, 1, 1, 0, {{255, 255, 255}, {0, 0, 0}}, px));
    ASSERT_EQ(wb.Bitmap->PixelFormat(), vl1g);
    EXPECT_TRUE(wb.Bitmap->GetPixels_vl1g(0, 0));  // 0 bits are white
    EXPECT_FALSE(wb.Bitmap->GetPixels_vl1g(1, 0));
    // A colour palette keeps its colours.
    TBmpRead col = ReadBmp(MakeBMP(2, 1, 1, 0, {{255, 0, 0}, {0, 255, 0}}, px));
    ASSERT_EQ(col.Bitmap->PixelFormat(), vl24RGB);
    EXPECT_EQ(col.Bitmap->GetPixels(0, 0), (TRGB{255, 0, 0}));
    EXPECT_EQ(col.Bitmap->GetPixels(1, 0), (TRGB{0, 255, 0}));
}

TEST(BMPRead, EightBitNativeKeepsIndicesAndPalette) {
    const std::vector<uint8_t> px = {1, 0, 0, 0};
    TBmpRead r = ReadBmp(MakeBMP(2, 1, 8, 0, {{10, 20, 30}, {40, 50, 60}}, px), /*Native=*/true);
    ASSERT_EQ(r.Bitmap->PixelFormat(), vl8p);
    EXPECT_EQ(r.Bitmap->GetPixels_vl8(0, 0), 1);
    EXPECT_EQ(r.Bitmap->GetPalette(1), (TRGB{40, 50, 60}));
    EXPECT_EQ(r.Params->ColorMapCount, 2);
}

TEST(BMPRead, DamagedDataEndsWithTheAbortFlag) {
    const std::vector<TRGB> pal2 = {{0, 0, 0}, {9, 9, 9}};
    struct Case {
        const char* Name;
        std::vector<uint8_t> Bytes;
    };
    std::vector<Case> Cases = {
        {"not a BMP", {'X', 'M', 0, 0, 0, 0}},
        {"index beyond the palette", MakeBMP(2, 1, 8, 0, pal2, {0, 5, 0, 0})},
        {"2 bits per pixel", MakeBMP(2, 1, 2, 0, pal2, {0, 0, 0, 0})},
        {"rows missing", MakeBMP(4, 100, 24, 0, {}, std::vector<uint8_t>(48, 0))},
        {"RLE8 move", MakeBMP(2, 2, 8, 1, pal2, {0, 2, 1, 1, 0, 1})},
        {"RLE8 cut before the last row", MakeBMP(2, 2, 8, 1, pal2, {2, 1, 0, 0})},
        {"huge declared size", MakeBMP(30000, 30000, 24, 0, {}, std::vector<uint8_t>(64, 0))},
    };
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_TRUE(ReadBmp(c.Bytes).Aborted);
    }
}

TEST(BMPRead, RLE8RunLongerThanTheRowDropsTheSurplus) {
    const std::vector<TRGB> pal = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}};
    TBmpRead r = ReadBmp(MakeBMP(2, 2, 8, 1, pal, {5, 1, 0, 0, 2, 2, 0, 1}));
    ASSERT_FALSE(r.Aborted);
    EXPECT_EQ(r.Bitmap->GetPixels(1, 1), (TRGB{1, 1, 1}));
    EXPECT_EQ(r.Bitmap->GetPixels(0, 0), (TRGB{2, 2, 2}));
}

TEST(BMPRead, RLE8WithoutEndOfBitmapStopsAtTheEndOfTheBlock) {
    const std::vector<TRGB> pal = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}};
    TBmpRead r = ReadBmp(MakeBMP(3, 2, 8, 1, pal, {3, 1, 0, 0, 0, 3, 2, 1, 2, 0, 0, 0}));
    ASSERT_FALSE(r.Aborted);
    EXPECT_EQ(r.Bitmap->GetPixels(0, 1), (TRGB{1, 1, 1}));  // first file row at the bottom
    EXPECT_EQ(r.Bitmap->GetPixels(0, 0), (TRGB{2, 2, 2}));
    EXPECT_EQ(r.Bitmap->GetPixels(1, 0), (TRGB{1, 1, 1}));
}

// The pixel data of a written file (after the headers and palette).
std::vector<uint8_t> PixelData(const std::vector<uint8_t>& File) {
    const uint32_t Offset = File[10] | (File[11] << 8) | (File[12] << 16) | (uint32_t(File[13]) << 24);
    return std::vector<uint8_t>(File.begin() + Offset, File.end());
}

TEST(BMPWrite, RLE8SplitsLongRunsAndEndsRowsAndBitmap) {
    TVLBitmap b(300, 1, vl8p);
    for (int32_t x = 0; x < 300; ++x) b.SetPixels_vl8(x, 0, 7);
    TIOParamsVals p(nullptr);
    p.BitsPerSample = 8;
    p.SamplesPerPixel = 1;
    p.BMP_Compression = ioBMP_RLE;
    const std::vector<uint8_t> data = PixelData(WriteBmp(b, p));
    EXPECT_EQ(data, (std::vector<uint8_t>{255, 7, 45, 7, 0, 0, 0, 1}));
}

TEST(BMPWrite, RLE4PacksLiteralsHighNibbleFirstAndPads) {
    TVLBitmap b(5, 1, vl8p);
    for (int32_t x = 0; x < 5; ++x) b.SetPixels_vl8(x, 0, uint8_t(x + 1));
    TIOParamsVals p(nullptr);
    p.BitsPerSample = 4;
    p.SamplesPerPixel = 1;
    p.BMP_Compression = ioBMP_RLE;
    const std::vector<uint8_t> data = PixelData(WriteBmp(b, p));
    EXPECT_EQ(data, (std::vector<uint8_t>{0, 5, 0x12, 0x34, 0x50, 0, 0, 0, 0, 1}));
}

TEST(BMPWrite, CoreHeaderWritesUncompressedRows) {
    TVLBitmap b(4, 1, vl8p);
    TIOParamsVals p(nullptr);
    p.BitsPerSample = 8;
    p.SamplesPerPixel = 1;
    p.BMP_Version = ioBMP_BMOS2V1;
    p.BMP_Compression = ioBMP_RLE;
    const std::vector<uint8_t> f = WriteBmp(b, p);
    EXPECT_EQ(f[14], 12);
    EXPECT_EQ(f.size(), 14u + 12 + 256 * 3 + 4);
}

TEST(BMPWrite, TwoColourImageAtOneBitKeepsItsColours) {
    TVLBitmap b(3, 1, vl24RGB);
    b.SetPixels_vl24RGB(0, 0, TRGB{0, 0, 200});
    b.SetPixels_vl24RGB(1, 0, TRGB{0, 200, 0});
    b.SetPixels_vl24RGB(2, 0, TRGB{0, 0, 200});
    TIOParamsVals p(nullptr);
    p.BitsPerSample = 1;
    p.SamplesPerPixel = 1;
    TBmpRead r = ReadBmp(WriteBmp(b, p));
    ASSERT_FALSE(r.Aborted);
    EXPECT_EQ(r.Bitmap->GetPixels(0, 0), (TRGB{0, 0, 200}));
    EXPECT_EQ(r.Bitmap->GetPixels(1, 0), (TRGB{0, 200, 0}));
}

// --- the writer's files in every layout against ImageMagick and bmptopnm -----------------------

struct TLayout {
    const char* Name;
    int32_t BitsPerSample, SamplesPerPixel;
    TIOBMPVersion Version;
    TIOBMPCompression Compression;
    bool Alpha;
    bool Netpbm = true;  // bmptopnm reads the layout (it knows no 64-byte OS/2 2.x header)
};

// A 37 x 11 picture of at most 16 colours (so that every palette layout keeps it exactly); in
// black and white for the 1-bit layout.
std::unique_ptr<TVLBitmap> TestPicture(bool BlackWhite, bool Alpha) {
    auto b = std::make_unique<TVLBitmap>(37, 11, vl24RGB);
    for (int32_t y = 0; y < 11; ++y)
        for (int32_t x = 0; x < 37; ++x) {
            const int32_t k = x > 20 && y == 3 ? 0 : (x / 3 + y * 5) % 16;  // with a long run in row 3
            TRGB c = BlackWhite ? (k & 1 ? TRGB{255, 255, 255} : TRGB{0, 0, 0})
                                : TRGB{uint8_t(k * 16), uint8_t(255 - k * 12), uint8_t((k * 40) & 255)};
            b->SetPixels_vl24RGB(x, y, c);
            if (Alpha) b->SetAlpha(x, y, uint8_t((x * 7) & 255));
        }
    return b;
}

// The pixels netpbm's bmptopnm reads, as RGB bytes.
bool NetpbmRGB(const std::string& Path, int32_t& W, int32_t& H, std::vector<uint8_t>& Rgb) {
    std::vector<uint8_t> Out;
    if (qmtest::RunWithInput("(bmptopnm '" + Path + "' 2>/dev/null | ppmtoppm)", {}, Out) != 0) return false;
    // "P6" width height maxval, each followed by one whitespace byte.
    size_t p = 0;
    auto Token = [&]() {
        while (p < Out.size() && isspace(Out[p])) ++p;
        std::string t;
        while (p < Out.size() && !isspace(Out[p])) t += char(Out[p++]);
        return t;
    };
    if (Token() != "P6") return false;
    W = std::stoi(Token());
    H = std::stoi(Token());
    if (Token() != "255") return false;
    ++p;
    Rgb.assign(Out.begin() + std::ptrdiff_t(p), Out.end());
    return Rgb.size() == size_t(W) * H * 3;
}

TEST(BMPWrite, EveryLayoutReadsBackInImageMagickAndNetpbm) {
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("bmptopnm");
    const TLayout Layouts[] = {
        {"1 bit", 1, 1, ioBMP_BM3, ioBMP_UNCOMPRESSED, false},
        {"4 bits", 4, 1, ioBMP_BM3, ioBMP_UNCOMPRESSED, false},
        {"8 bits", 8, 1, ioBMP_BM3, ioBMP_UNCOMPRESSED, false},
        {"24 bits", 8, 3, ioBMP_BM3, ioBMP_UNCOMPRESSED, false},
        {"32 bits", 8, 3, ioBMP_BM3, ioBMP_UNCOMPRESSED, true},
        {"RLE4", 4, 1, ioBMP_BM3, ioBMP_RLE, false},
        {"RLE8", 8, 1, ioBMP_BM3, ioBMP_RLE, false},
        {"OS/2 1.x 8 bits", 8, 1, ioBMP_BMOS2V1, ioBMP_UNCOMPRESSED, false},
        {"OS/2 1.x 24 bits", 8, 3, ioBMP_BMOS2V1, ioBMP_UNCOMPRESSED, false},
        {"OS/2 1.x 1 bit", 1, 1, ioBMP_BMOS2V1, ioBMP_UNCOMPRESSED, false},
        {"OS/2 2.x 24 bits", 8, 3, ioBMP_BMOS2V2, ioBMP_UNCOMPRESSED, false, false},
    };
    qmtest::TempDir Dir;
    for (const TLayout& L : Layouts) {
        SCOPED_TRACE(L.Name);
        auto Pic = TestPicture(L.BitsPerSample == 1, L.Alpha);
        TIOParamsVals p(nullptr);
        p.BitsPerSample = L.BitsPerSample;
        p.SamplesPerPixel = L.SamplesPerPixel;
        p.BMP_Version = L.Version;
        p.BMP_Compression = L.Compression;
        p.SetDpiX(300);
        p.SetDpiY(300);
        const std::string Path = Dir.File("out.bmp");
        qmtest::WriteFileBytes(Path, WriteBmp(*Pic, p, L.Alpha));

        std::vector<uint8_t> Want = qmtest::BitmapRGBA(*Pic);
        if (L.Alpha)
            for (int32_t i = 0; i < 37 * 11; ++i) Want[size_t(i) * 4 + 3] = Pic->GetAlpha(i % 37, i / 37);
        int32_t W = 0, H = 0;
        std::vector<uint8_t> Magick;
        ASSERT_TRUE(qmtest::MagickRGBA(Path, W, H, Magick));
        EXPECT_EQ(W, 37);
        EXPECT_EQ(H, 11);
        EXPECT_EQ(Magick, Want);

        if (L.Netpbm) {
            std::vector<uint8_t> Netpbm;
            ASSERT_TRUE(NetpbmRGB(Path, W, H, Netpbm));
            ASSERT_EQ(Netpbm.size(), size_t(37 * 11 * 3));
            for (size_t i = 0; i < size_t(37 * 11); ++i)
                ASSERT_TRUE(std::memcmp(&Netpbm[3 * i], &Want[4 * i], 3) == 0) << "pixel " << i;
        }
        // And our own reader reads it back.
        TBmpRead r = ReadBmp(qmtest::ReadFileBytes(Path));
        ASSERT_FALSE(r.Aborted);
        EXPECT_EQ(qmtest::BitmapRGBA(*r.Bitmap, r.Alpha.get()), Want);
    }
}

}  // namespace
}  // namespace velbrin
