// The Targa codec against netpbm (pamtotga, tgatoppm) and ImageMagick, and the Targa details the
// tools do not show: the extension area, run-length packets across rows, damaged files.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlcolorhelpers.h"
#include "imaging/core/vlmask.h"
#include "imaging/core/vlmemstream.h"
#include "imaging/core/vlview.h"
#include "imaging/formats/tga/targa.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/streams.h"
#include "tests/imaging/formats/rasteroracle.h"
#include "tests/support/paramprint.h"
#include "tests/support/testsupport.h"

namespace velbrin {
namespace {

using rasteroracle::RGBA;

// Checks the Targa codec in memory and against outside programs. MakePicture builds a picture as
// RGBA; either a tool or Write turns it into a file, and ReadBytes decodes the bytes into a Read,
// whose Pixels gives back RGBA for comparison. Other tests build or alter the file bytes by hand,
// so that one header field, packet or extension field decides the result. TryTGA is tested alone,
// on headers only. Where a tool is missing, the tests that depend on it are skipped or leave out
// that comparison.
struct Read {
    bool Aborted = false;
    std::unique_ptr<TVLBitmap> Bitmap = std::make_unique<TVLBitmap>();
    std::unique_ptr<TIOParamsVals> Params = std::make_unique<TIOParamsVals>(nullptr);
    std::unique_ptr<TVLMask> Mask;
    // Colours, and the mask's values as alpha.
    RGBA Pixels() const {
        RGBA r = rasteroracle::FromBitmap(*Bitmap);
        // The mask, when there is one, overwrites the alpha byte of every pixel; without a mask
        // the alpha stays as FromBitmap set it.
        if (Mask)
            for (int y = 0; y < r.H; ++y)
                for (int x = 0; x < r.W; ++x) r.Px[(size_t(y) * r.W + x) * 4 + 3] = uint8_t(Mask->GetPixel(x, y));
        return r;
    }
};

// Decodes Bytes from the start. The reader reports failure through the flag that AbortFlag points
// to, so a damaged file comes back as a Read with Aborted set and whatever the bitmap then holds.
Read ReadBytes(const std::vector<uint8_t>& Bytes, bool Preview = false) {
    Read r;
    TVLMemStream s(Bytes.data(), int64_t(Bytes.size()));
    std::atomic<bool> abort{false};
    TProgressRec p;
    p.AbortFlag = &abort;
    ReadTGAStream(s, *r.Bitmap, *r.Params, p, Preview, r.Mask, false);
    // The flag is local to this call, so its value is copied into the result before it goes out of
    // scope.
    r.Aborted = abort;
    return r;
}

// P is passed by reference because the writer also changes it: the tests look at TGA_Compressed
// and ColorMapCount in it afterwards. A write that aborts fails the calling test here.
std::vector<uint8_t> Write(TVLBitmap& B, TIOParamsVals& P, TVLMask* Mask = nullptr) {
    plat::TMemoryStream s;
    std::atomic<bool> abort{false};
    TProgressRec p;
    p.AbortFlag = &abort;
    WriteTGAStream(s, B, P, p, Mask);
    EXPECT_FALSE(abort);
    const auto* d = static_cast<const uint8_t*>(s.Memory());
    // The bytes are copied out because the stream that owns them ends with this function.
    return std::vector<uint8_t>(d, d + s.Size());
}

enum class Picture { Photo, FewColours, Grey, Alpha };

// The width of 41 is odd and no multiple of 8. Photo values wrap at 256 (x = 40, y = 18 gives 258,
// stored as 2), while Grey stays at or below 236, so its ramp has no jump.
RGBA MakePicture(Picture p) {
    const int W = 41, H = 19;
    RGBA r;
    r.W = W;
    r.H = H;
    r.Px.resize(size_t(W) * H * 4);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            uint8_t* px = &r.Px[(size_t(y) * W + x) * 4];
            switch (p) {
                case Picture::Photo:
                case Picture::Alpha:
                    px[0] = uint8_t(x * 6 + y);
                    px[1] = uint8_t(y * 13);
                    px[2] = uint8_t(x * y);
                    break;
                case Picture::FewColours: {
                    // Long runs: run-length packets reach across rows.
                    static const uint8_t c[4][3] = {{255, 0, 0}, {0, 128, 0}, {0, 0, 255}, {250, 250, 10}};
                    // The colour changes every 30 pixels counted across the whole picture, not
                    // within a row. The second run covers pixels 30 to 59: the last 11 of row 0
                    // and the first 19 of row 1.
                    const int k = ((y * W + x) / 30) % 4;
                    px[0] = c[k][0];
                    px[1] = c[k][1];
                    px[2] = c[k][2];
                    break;
                }
                case Picture::Grey: px[0] = px[1] = px[2] = uint8_t(x * 5 + y * 2); break;
            }
            // Alpha runs from 0 in column 0 to 240 in column 40, so it is never all zero, which
            // the reader would take as opaque.
            px[3] = p == Picture::Alpha ? uint8_t(x * 6) : 255;
        }
    return r;
}

std::unique_ptr<TVLBitmap> ToBitmap(const RGBA& Img) {
    return rasteroracle::MakeRGB(Img.W, Img.H, [&](int x, int y) {
        const uint8_t* p = Img.At(x, y);
        // TRGB is initialised blue first, while RGBA holds red first, hence the reversed indices.
        return TRGB{p[2], p[1], p[0]};
    });
}

// --- reading what the tools write ---------------------------------------------------------------------

struct ToolCase {
    const char* Name;
    Picture From;
    const char* Command;  // {in} and {out} are replaced
    bool FiveBits;        // colours kept in five bits each
};
// GoogleTest finds this overload by argument-dependent lookup and uses it to show the parameter by
// its name in its messages.
void PrintTo(const ToolCase& C, std::ostream* Os) { *Os << qmtest::Printable(C.Name); }

class TGAReadTools : public ::testing::TestWithParam<ToolCase> {};

TEST_P(TGAReadTools, DecodesTheToolsFileToItsPicture) {
    const ToolCase& c = GetParam();
    const std::string cmd = c.Command;
    // The program is the text before the first space, so "pamtotga -rgb {in} > {out}" checks for
    // pamtotga.
    const std::string tool = cmd.substr(0, cmd.find(' '));
    if (!qmtest::ToolAvailable(tool)) GTEST_SKIP() << tool << " is not installed";
    qmtest::TempDir dir;
    const RGBA src = MakePicture(c.From);
    // The extension follows the picture: PPM and PGM have no alpha channel, so the Alpha picture
    // goes through PAM.
    const std::string in =
        dir.File(c.From == Picture::Alpha ? "in.pam" : (c.From == Picture::Grey ? "in.pgm" : "in.ppm"));
    rasteroracle::WriteNetpbm(in, src, c.From == Picture::Grey, c.From == Picture::Alpha);
    std::string run = cmd;
    // The lengths 4 and 5 are those of the placeholders themselves. {out} is searched for after
    // {in} has been replaced, since the first replacement moves it. The quotes keep a path with
    // spaces in one piece for the shell.
    run.replace(run.find("{in}"), 4, "'" + in + "'");
    run.replace(run.find("{out}"), 5, "'" + dir.File("out.tga") + "'");
    ASSERT_EQ(qmtest::RunCommand(run + " 2>/dev/null"), 0) << run;
    Read r = ReadBytes(qmtest::ReadFileBytes(dir.File("out.tga")));
    ASSERT_FALSE(r.Aborted);
    RGBA want = src;
    // For example 250 becomes (250 * 31 + 127) / 255 = 30, then 30 x 8 = 240, and full 255 becomes
    // 248. Alpha, each fourth byte, is left alone.
    if (c.FiveBits)  // the tool rounds to five bits; the reader takes five bits x 8
        for (size_t i = 0; i < want.Px.size(); ++i)
            if (i % 4 != 3) want.Px[i] = uint8_t(((want.Px[i] * 31 + 127) / 255) << 3);
    EXPECT_EQ(rasteroracle::Difference(r.Pixels(), want, true), "");
    // A mask must appear for the Alpha picture and for no other, so opaque files may not gain one.
    EXPECT_EQ(r.Mask != nullptr, c.From == Picture::Alpha);
    EXPECT_EQ(r.Params->Width, src.W);
    EXPECT_EQ(r.Params->Height, src.H);
    EXPECT_EQ(r.Params->DpiX, gDefaultDPIX);
}

// The last argument turns each Name into part of the test's name, so names must be unique and hold
// no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Tools, TGAReadTools,
    ::testing::Values(
        ToolCase{"NetpbmRGBRunLength", Picture::Photo, "pamtotga -rgb {in} > {out}", false},
        ToolCase{"NetpbmRGBRaw", Picture::Photo, "pamtotga -rgb -norle {in} > {out}", false},
        ToolCase{"NetpbmColourMapRunLength", Picture::FewColours, "pamtotga -cmap {in} > {out}", false},
        ToolCase{"NetpbmColourMapRaw", Picture::FewColours, "pamtotga -cmap -norle {in} > {out}", false},
        ToolCase{"NetpbmColourMap16", Picture::FewColours, "pamtotga -cmap16 {in} > {out}", true},
        ToolCase{"NetpbmMono", Picture::Grey, "pamtotga -mono {in} > {out}", false},
        ToolCase{"NetpbmMonoRaw", Picture::Grey, "pamtotga -mono -norle {in} > {out}", false},
        // ImageMagick writes the rows top row first whatever the orientation it declares, so the
        // picture is flipped beforehand to put the rows in the declared order.
        ToolCase{"MagickRunLength", Picture::FewColours, "convert {in} -orient TopLeft -compress RLE {out}", false},
        ToolCase{"MagickTopLeft", Picture::Photo, "convert {in} -orient TopLeft {out}", false},
        ToolCase{"MagickBottomLeft", Picture::Photo, "convert {in} -flip -orient BottomLeft {out}", false},
        ToolCase{"MagickTopRight", Picture::Photo, "convert {in} -flop -orient TopRight {out}", false},
        ToolCase{"MagickBottomRight", Picture::Photo, "convert {in} -rotate 180 -orient BottomRight {out}", false},
        ToolCase{"MagickAlpha", Picture::Alpha, "convert {in} -orient TopLeft {out}", false},
        ToolCase{"MagickAlphaTopRight", Picture::Alpha, "convert {in} -flop -orient TopRight {out}", false}),
    [](const ::testing::TestParamInfo<ToolCase>& i) { return std::string(i.param.Name); });

// --- writing what the tools read ---------------------------------------------------------------------

struct WriteCase {
    const char* Name;
    Picture From;
    // These go into SamplesPerPixel and BitsPerSample: 3 x 8 asks for true colour, 1 x 8 for a
    // palette or, with GrayLevel, for grey levels.
    int32_t Samples, Bits;
    bool Compressed, GrayLevel, Mask;
    uint8_t Type, Depth;  // the header we expect
    int32_t MapEntries;
    // This can differ from Compressed: a picture with a mask is written raw even when compression
    // is asked for, and the record then says so.
    bool CompressedAfter;  // TGA_Compressed in the record afterwards
};
void PrintTo(const WriteCase& C, std::ostream* Os) { *Os << qmtest::Printable(C.Name); }

class TGAWrite : public ::testing::TestWithParam<WriteCase> {};

// Writes one picture with the row's settings, checks the header bytes and the changed record, then
// decodes the same bytes with ImageMagick, tgatoppm and the own reader, holding each to one
// expected picture.
TEST_P(TGAWrite, ToolsAndOurReaderSeeThePicture) {
    const WriteCase& c = GetParam();
    const RGBA src = MakePicture(c.From);
    auto bmp = ToBitmap(src);
    std::unique_ptr<TVLMask> mask;
    if (c.Mask) mask = rasteroracle::MakeMask(src.W, src.H, [&](int x, int y) { return src.At(x, y)[3]; });
    TIOParamsVals p(nullptr);
    p.SamplesPerPixel = c.Samples;
    p.BitsPerSample = c.Bits;
    p.TGA_Compressed = c.Compressed;
    p.TGA_GrayLevel = c.GrayLevel;
    p.TGA_Descriptor = "made by a test";
    const std::vector<uint8_t> bytes = Write(*bmp, p, mask.get());
    // The 18-byte header and the 26-byte footer are the least a file can hold; the byte accesses
    // below rely on it.
    ASSERT_GE(bytes.size(), 18u + 26u);
    EXPECT_EQ(bytes[2], c.Type);
    EXPECT_EQ(bytes[16], c.Depth);
    // The number of map entries is stored low byte first, and the shift binds tighter than the or:
    // bytes 0 and 1 give 0 | 1 << 8 = 256.
    EXPECT_EQ(bytes[5] | bytes[6] << 8, c.MapEntries);
    EXPECT_EQ(p.TGA_Compressed, c.CompressedAfter);
    if (c.MapEntries > 0) {
        EXPECT_EQ(p.ColorMapCount, c.MapEntries);
    }
    // The signature is the 17 characters before the file's last byte, which is left out of the
    // comparison.
    EXPECT_EQ(std::string(bytes.end() - 18, bytes.end() - 1), "TRUEVISION-XFILE.");

    // What the picture must look like: grey levels for grey output; for a palette of quantised
    // colours what ImageMagick sees.
    RGBA want = src;
    if (!c.Mask)
        for (size_t i = 3; i < want.Px.size(); i += 4) want.Px[i] = 255;
    if (c.Depth == 8 && c.GrayLevel)
        for (size_t i = 0; i < want.Px.size(); i += 4) {
            // The expected grey comes from the library's own formula, applied to the source
            // colours; TRGB again takes blue first.
            const auto g = uint8_t(_RGBToGray(TRGB{want.Px[i + 2], want.Px[i + 1], want.Px[i]}));
            want.Px[i] = want.Px[i + 1] = want.Px[i + 2] = g;
        }
    qmtest::TempDir dir;
    const std::string path = dir.File("out.tga");
    qmtest::WriteFileBytes(path, bytes);
    RGBA magick, netpbm;
    if (qmtest::ToolAvailable("convert")) {
        ASSERT_TRUE(rasteroracle::MagickDecode(path, magick));
        // The exact colours of a quantised photo are not known beforehand, so ImageMagick's
        // decoding becomes the expected picture, and the check that counts for this row is the
        // read-back below.
        if (c.Depth == 8 && !c.GrayLevel && c.From == Picture::Photo) want = magick;
        EXPECT_EQ(rasteroracle::Difference(magick, want, true), "") << "ImageMagick";
    }
    // tgatoppm gives a PPM, which has no alpha, so files with a mask are not compared through it.
    if (qmtest::ToolAvailable("tgatoppm") && !c.Mask) {
        ASSERT_TRUE(rasteroracle::NetpbmDecode("tgatoppm", path, netpbm));
        EXPECT_EQ(rasteroracle::Difference(netpbm, want, false), "") << "tgatoppm";
    }
    Read back = ReadBytes(bytes);
    ASSERT_FALSE(back.Aborted);
    // Without ImageMagick the quantised photo has no expected picture, since want still holds the
    // unquantised source; the read-back comparison is then left out.
    if (!(c.Depth == 8 && !c.GrayLevel && c.From == Picture::Photo) || !magick.Px.empty()) {
        EXPECT_EQ(rasteroracle::Difference(back.Pixels(), want, true), "") << "read back";
    }
    // The descriptor is stored with a closing zero, which the reader keeps as part of the string.
    EXPECT_EQ(back.Params->TGA_Descriptor, std::string("made by a test") + '\0');
}

// Types 1, 2 and 3 are raw colour-mapped, true-colour and grey files; their run-length forms are 8
// higher, so 9, 10 and 11.
INSTANTIATE_TEST_SUITE_P(
    Cases, TGAWrite,
    ::testing::Values(WriteCase{"RGBRunLength", Picture::Photo, 3, 8, true, false, false, 10, 24, 0, true},
                      WriteCase{"RGBRaw", Picture::Photo, 3, 8, false, false, false, 2, 24, 0, false},
                      WriteCase{"RGBLongRuns", Picture::FewColours, 3, 8, true, false, false, 10, 24, 0, true},
                      WriteCase{"AlphaIsAlwaysRaw", Picture::Alpha, 3, 8, true, false, true, 2, 32, 0, false},
                      WriteCase{"GreyRunLength", Picture::Grey, 1, 8, true, true, false, 11, 8, 0, true},
                      WriteCase{"GreyOfAColourPicture", Picture::Photo, 1, 8, false, true, false, 3, 8, 0, false},
                      WriteCase{"ColourMapRunLength", Picture::FewColours, 1, 8, true, false, false, 9, 8, 256, true},
                      WriteCase{"ColourMapQuantised", Picture::Photo, 1, 8, false, false, false, 1, 8, 256, false},
                      WriteCase{"SixteenColoursAs8BitIndices", Picture::FewColours, 1, 4, false, false, false, 1, 8, 16,
                                false}),
    [](const ::testing::TestParamInfo<WriteCase>& i) { return std::string(i.param.Name); });

// A row of 21 pixels needs three bytes and leaves three bits unused, so a mistake in the padding
// would shift the later rows. One-bit output is a grey file (type 3) of depth 1.
TEST(TGAWriteMono, OneBitIsRawBlackAndWhite) {
    REQUIRE_TOOL("tgatoppm");
    auto bmp = std::make_unique<TVLBitmap>(21, 5, vl1g);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 21; ++x) bmp->SetPixels_vl1g(x, y, (x * y) % 3 == 1);
    TIOParamsVals p(nullptr);
    p.SamplesPerPixel = 1;
    p.BitsPerSample = 1;
    const std::vector<uint8_t> bytes = Write(*bmp, p);
    EXPECT_EQ(bytes[2], 3);
    EXPECT_EQ(bytes[16], 1);
    EXPECT_FALSE(p.TGA_Compressed);
    Read back = ReadBytes(bytes);
    ASSERT_EQ(back.Bitmap->PixelFormat(), vl1g);
    EXPECT_EQ(rasteroracle::Difference(back.Pixels(), rasteroracle::FromBitmap(*bmp), true), "");
}

// --- Targa details -----------------------------------------------------------------------------------

// An uncompressed 32-bit 2 x 2 file, top row first, with the given alpha bytes.
std::vector<uint8_t> Tiny32(uint8_t A0, uint8_t A1, uint8_t A2, uint8_t A3) {
    // Width and height are the 2s at bytes 12 and 14, the depth is byte 16. The last byte, 0x28,
    // means 8 alpha bits plus 0x20 for top row first. No footer follows the pixels.
    std::vector<uint8_t> f = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 32, 0x28};
    // Pixels are stored blue, green, red, alpha, so each one reads as TRGB{10, 20, 30}.
    for (uint8_t a : {A0, A1, A2, A3}) f.insert(f.end(), {10, 20, 30, a});
    return f;
}

// A single nonzero alpha is enough to keep the channel; the zeros beside it then stay 0 in the
// mask. The third byte, 255, belongs to the first pixel of the second row.
TEST(TGARead, AllZeroAlphaReadsOpaqueAndAnyOtherAlphaGivesAMask) {
    Read zero = ReadBytes(Tiny32(0, 0, 0, 0));
    EXPECT_FALSE(zero.Aborted);
    EXPECT_EQ(zero.Mask, nullptr);
    Read some = ReadBytes(Tiny32(0, 7, 255, 0));
    ASSERT_NE(some.Mask, nullptr);
    EXPECT_EQ(some.Mask->GetPixel(0, 0), 0);
    EXPECT_EQ(some.Mask->GetPixel(1, 0), 7);
    EXPECT_EQ(some.Mask->GetPixel(0, 1), 255);
    EXPECT_EQ(some.Bitmap->GetPixels_vl24RGB(1, 1), (TRGB{10, 20, 30}));
}

TEST(TGARead, RunLengthPacketsCrossRowEnds) {
    // 3 x 2, 8-bit grey, bottom row first: one run of 4 and a raw packet of 2 that both straddle.
    const std::vector<uint8_t> f = {0, 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 2, 0, 8, 0, 0x83, 50, 0x01, 60, 70};
    Read r = ReadBytes(f);
    ASSERT_FALSE(r.Aborted);
    // 0x83 is a run of 3 + 1 = 4: three 50s fill the bottom row and the fourth starts the top row,
    // which the raw packet (0x01, two values) completes with 60 and 70.
    const uint8_t want[2][3] = {{50, 60, 70}, {50, 50, 50}};  // top row, bottom row
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(r.Bitmap->GetPixels(x, y).r, want[y][x]) << x << "," << y;
}

TEST(TGARead, WithoutFooterTheExtensionFieldsTakeTheirDefaults) {
    Read r = ReadBytes(Tiny32(1, 1, 1, 1));
    EXPECT_EQ(r.Params->TGA_Date, plat::Date());
    EXPECT_EQ(r.Params->TGA_AspectRatio, 1.0);
    EXPECT_EQ(r.Params->TGA_Gamma, 2.2);
    EXPECT_EQ(r.Params->TGA_Author, "");
    EXPECT_EQ(r.Params->TGA_Background, (TRGB{0, 0, 0}));
}

TEST(TGAWriteExtension, FieldsRoundTripThroughTheExtensionArea) {
    auto bmp = rasteroracle::MakePhoto(3, 2);
    TIOParamsVals p(nullptr);
    p.TGA_AspectRatio = 1.5;
    p.TGA_Gamma = 1.0;
    p.TGA_Author = "Some One";
    p.TGA_ImageName = std::string(60, 'n');  // longer than the field: 40 characters kept
    p.TGA_Date = plat::EncodeDateTime(2024, 2, 29, 13, 45, 7, 0);
    p.TGA_Background = TRGB{3, 2, 1};
    p.TGA_XPos = 12;
    p.TGA_YPos = 34;
    const std::vector<uint8_t> bytes = Write(*bmp, p);
    // The footer begins with the offset of the extension area, low byte first. Two of its bytes
    // are enough for a file this small.
    const size_t ext = bytes[bytes.size() - 26] | bytes[bytes.size() - 25] << 8;
    // The 495-byte extension area must end exactly where the footer starts.
    ASSERT_EQ(ext + 495 + 26, bytes.size());
    // The ratio is stored as a 16-bit numerator and denominator: 1.5 becomes 15000 / 10000.
    EXPECT_EQ(bytes[ext + 474] | bytes[ext + 475] << 8, 15000);
    EXPECT_EQ(bytes[ext + 476] | bytes[ext + 477] << 8, 10000);
    EXPECT_EQ(bytes[ext + 471], 1);  // key colour: 0, red, green, blue
    EXPECT_EQ(bytes[ext + 473], 3);
    Read r = ReadBytes(bytes);
    EXPECT_EQ(r.Params->TGA_AspectRatio, 1.5);
    EXPECT_EQ(r.Params->TGA_Gamma, 1.0);
    EXPECT_EQ(r.Params->TGA_Author, "Some One");
    EXPECT_EQ(r.Params->TGA_ImageName, std::string(40, 'n'));
    EXPECT_EQ(r.Params->TGA_Date, plat::EncodeDateTime(2024, 2, 29, 13, 45, 7, 0));
    EXPECT_EQ(r.Params->TGA_Background, (TRGB{3, 2, 1}));
    EXPECT_EQ(r.Params->TGA_XPos, 12);
    EXPECT_EQ(r.Params->TGA_YPos, 34);
    // Ratios past the 16-bit numerator keep their value with a smaller denominator.
    p.TGA_AspectRatio = 8.0;
    // Over 10000 the numerator would be 80000, more than 65535, so the denominator has to shrink
    // for 8.0 to come back exactly.
    EXPECT_EQ(ReadBytes(Write(*bmp, p)).Params->TGA_AspectRatio, 8.0);
}

TEST(TGAWriteExtension, ADateTheCalendarRejectsIsIgnored) {
    auto bmp = rasteroracle::MakePhoto(3, 2);
    TIOParamsVals p(nullptr);
    p.TGA_Date = plat::EncodeDateTime(2023, 6, 1, 0, 0, 0, 0);
    std::vector<uint8_t> bytes = Write(*bmp, p);
    const size_t ext = bytes[bytes.size() - 26] | bytes[bytes.size() - 25] << 8;
    // Month and day are 16-bit fields, low byte first, so changing the low byte is enough. The
    // 30th of February makes the reader fall back to the same date as a file without a footer.
    bytes[ext + 367] = 2;   // February
    bytes[ext + 369] = 30;  // the 30th
    EXPECT_EQ(ReadBytes(bytes).Params->TGA_Date, plat::Date());
}

TEST(TGAWriteFormats, OtherPixelFormatsAreWrittenFromA24BitCopy) {
    auto bmp = std::make_unique<TVLBitmap>(4, 3, vl8p);
    for (int i = 0; i < 256; ++i) bmp->SetPalette(i, TRGB{uint8_t(i), 0, uint8_t(255 - i)});
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) bmp->SetPixels_vl8(x, y, uint8_t(x * 60 + y));
    TIOParamsVals p(nullptr);
    Read r = ReadBytes(Write(*bmp, p));
    ASSERT_FALSE(r.Aborted);
    // The conversion must not touch the caller's bitmap, which keeps its format and palette.
    EXPECT_EQ(bmp->PixelFormat(), vl8p);
    EXPECT_EQ(rasteroracle::Difference(r.Pixels(), rasteroracle::FromBitmap(*bmp), true), "");
}

TEST(TGAWriteFormats, ALongDescriptorIsCutTo254Characters) {
    auto bmp = rasteroracle::MakePhoto(2, 2);
    TIOParamsVals p(nullptr);
    p.TGA_Descriptor = std::string(300, 'd');
    const std::vector<uint8_t> bytes = Write(*bmp, p);
    // The length field is one byte, so 254 characters and the closing zero fill it to its limit of
    // 255.
    EXPECT_EQ(bytes[0], 255);
    Read r = ReadBytes(bytes);
    EXPECT_EQ(r.Params->TGA_Descriptor, std::string(254, 'd') + '\0');
    // Writing what was read does not add another zero.
    p.TGA_Descriptor = r.Params->TGA_Descriptor;
    EXPECT_EQ(Write(*bmp, p)[0], 255);
}

// --- damaged files -----------------------------------------------------------------------------------

TEST(TGAHostile, BadHeadersAndTruncatedDataAbort) {
    struct Case {
        const char* Name;
        std::vector<uint8_t> Bytes;
    };
    std::vector<uint8_t> truncated = Tiny32(255, 255, 255, 255);
    // Of 16 pixel bytes 11 remain: the whole top row and three bytes of the third pixel.
    truncated.resize(truncated.size() - 5);
    std::vector<uint8_t> fourBits = Tiny32(1, 1, 1, 1);
    fourBits[16] = 4;
    std::vector<uint8_t> badType = Tiny32(1, 1, 1, 1);
    badType[2] = 5;
    std::vector<uint8_t> rle1 = {0, 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 1, 0, 1, 0, 0x80, 0xFF};
    // 65535 x 65535 declared in a few bytes.
    std::vector<uint8_t> huge = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 24, 0, 0xFF, 1, 2, 3};
    // The map declares one 24-bit entry, which takes three bytes, but only two follow the header.
    std::vector<uint8_t> shortMap = {0, 1, 1, 0, 0, 0, 1, 24, 0, 0, 0, 0, 1, 0, 1, 0, 8, 0, 1, 2};
    for (const Case& c : {Case{"truncated", truncated}, Case{"four bits", fourBits}, Case{"type 5", badType},
                          Case{"1-bit run-length", rle1}, Case{"huge", huge}, Case{"short colour map", shortMap},
                          Case{"empty", {}}, Case{"half a header", std::vector<uint8_t>(9, 0)}}) {
        SCOPED_TRACE(c.Name);
        Read r = ReadBytes(c.Bytes);
        EXPECT_TRUE(r.Aborted);
        // A refused file must not leave a large bitmap behind. The 64-bit product matters because
        // 65535 x 65535 does not fit in 32 bits.
        EXPECT_LE(int64_t(r.Bitmap->GetWidth()) * r.Bitmap->GetHeight(), 64);
    }
    // Rows read before the data ended stay in the bitmap, and the pixel never reached reads as
    // black.
    Read t = ReadBytes(truncated);
    EXPECT_EQ(t.Bitmap->GetPixels_vl24RGB(0, 0), (TRGB{10, 20, 30}));
    EXPECT_EQ(t.Bitmap->GetPixels_vl24RGB(1, 1), (TRGB{0, 0, 0}));
}

TEST(TGAHostile, AColourMapPastEntry255StaysInsideThePalette) {
    // Map from entry 250 with 20 entries; the pixels use entries 250 and 255.
    std::vector<uint8_t> f = {0, 1, 1, 250, 0, 20, 0, 24, 0, 0, 0, 0, 2, 0, 1, 0, 8, 0x20};
    // Entry 250 + i holds the grey level i, so index 250 reads as 0 and index 255 as 5. Entries
    // 256 to 269 have no place in a 256-colour palette, yet the count still reports all 20.
    for (int i = 0; i < 20; ++i) f.insert(f.end(), {uint8_t(i), uint8_t(i), uint8_t(i)});
    f.insert(f.end(), {250, 255});
    Read r = ReadBytes(f);
    ASSERT_FALSE(r.Aborted);
    EXPECT_EQ(r.Params->ColorMapCount, 20);
    EXPECT_EQ(r.Bitmap->GetPixels_vl24RGB(0, 0), (TRGB{0, 0, 0}));
    EXPECT_EQ(r.Bitmap->GetPixels_vl24RGB(1, 0), (TRGB{5, 5, 5}));
}

TEST(TGAProbe, AcceptsHeadersOfTheKnownTypesAndDepths) {
    auto probe = [](std::vector<uint8_t> b) {
        TVLMemStream s(b.data(), int64_t(b.size()));
        const bool ok = TryTGA(s);
        // Probing has to leave the stream at its start, so that whatever reads next sees the whole
        // file.
        EXPECT_EQ(s.Position(), 0);
        return ok;
    };
    EXPECT_TRUE(probe(Tiny32(1, 1, 1, 1)));
    std::vector<uint8_t> b = Tiny32(1, 1, 1, 1);
    b[16] = 15;
    EXPECT_TRUE(probe(b));
    b[16] = 12;
    EXPECT_FALSE(probe(b));
    b = Tiny32(1, 1, 1, 1);
    b[12] = b[13] = 0;
    EXPECT_FALSE(probe(b));
    // Seventeen bytes are one short of a header.
    EXPECT_FALSE(probe(std::vector<uint8_t>(17, 2)));
}

}  // namespace
}  // namespace velbrin
