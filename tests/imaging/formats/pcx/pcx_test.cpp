// The PCX codec against netpbm (ppmtopcx, pcxtoppm) and ImageMagick in every layout the codec
// knows, the coding details, and damaged files.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlmemstream.h"
#include "imaging/core/vlview.h"
#include "imaging/formats/pcx/pcx.h"
#include "platform/rtl/streams.h"
#include "tests/imaging/formats/rasteroracle.h"
#include "tests/support/paramprint.h"
#include "tests/support/testsupport.h"

namespace velbrin {
namespace {

using rasteroracle::RGBA;

// Result of one decode. The flag is the decoder's abort flag as it stood at the end. The bitmap
// and the parameters start fresh, so a test can tell whether a rejected file changed them. Both
// sit behind unique pointers, so the struct is returned by moving it.
struct Read {
    bool Aborted = false;
    std::unique_ptr<TVLBitmap> Bitmap = std::make_unique<TVLBitmap>();
    std::unique_ptr<TIOParamsVals> Params = std::make_unique<TIOParamsVals>(nullptr);
};

// Decodes a byte vector from memory. A negative Size stands for the vector's own length; a larger
// one claims more bytes than the stream has. The progress record holds only the address of the
// local flag, so the flag's value is copied into the result before the function returns.
Read ReadBytes(const std::vector<uint8_t>& Bytes, bool Preview = false, int64_t Size = -1) {
    Read r;
    TVLMemStream s(Bytes.data(), int64_t(Bytes.size()));
    std::atomic<bool> abort{false};
    TProgressRec p;
    p.AbortFlag = &abort;
    ReadPcxStream(s, *r.Bitmap, *r.Params, Size < 0 ? int64_t(Bytes.size()) : Size, p, Preview);
    r.Aborted = abort;
    return r;
}

// Encodes B and returns a copy of the stream's bytes, since the stream's memory ends with this
// function. An abort is recorded as a failure of the calling test, but the bytes written so far
// are still returned.
std::vector<uint8_t> Write(TVLBitmap& B, TIOParamsVals& P) {
    plat::TMemoryStream s;
    std::atomic<bool> abort{false};
    TProgressRec p;
    p.AbortFlag = &abort;
    WritePcxStream(s, B, P, p);
    EXPECT_FALSE(abort);
    const auto* d = static_cast<const uint8_t*>(s.Memory());
    return std::vector<uint8_t>(d, d + s.Size());
}

// Little-endian word, low byte first: the shift binds tighter than the or, so bytes 0x2C, 0x01
// give 300. The caller must make sure that at + 1 lies inside the vector.
uint16_t U16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

// A picture of Colours distinct colours (0: many, -1: black and white), Width x 13.
RGBA MakePicture(int Colours, int Width = 45) {
    RGBA r;
    r.W = Width;
    r.H = 13;
    r.Px.resize(size_t(r.W) * r.H * 4);
    for (int y = 0; y < r.H; ++y)
        for (int x = 0; x < r.W; ++x) {
            uint8_t* p = &r.Px[(size_t(y) * r.W + x) * 4];
            if (Colours < 0) {  // black and white
                // Cells three pixels wide that swap colour on each row: row 0 starts with three
                // black pixels, row 1 with three white ones.
                p[0] = p[1] = p[2] = ((x / 3) + y) % 2 ? 255 : 0;
            } else if (Colours == 0) {
                // Green alone tells the rows apart and red then the columns, so at width 45 all 45
                // x 13 = 585 pixels differ, more than a 256-entry palette can hold. Only blue
                // wraps: 44 * 12 + 7 = 535 is stored as 23.
                p[0] = uint8_t(x * 5 + y);
                p[1] = uint8_t(y * 19);
                p[2] = uint8_t(x * y + 7);
            } else {
                const int k = ((x / 3) + y * 2) % Colours;  // runs of three
                // Red spreads the indices evenly over 0 to 255, which keeps the colours distinct:
                // four colours give 0, 85, 170 and 255. The max keeps a single colour from
                // dividing by zero.
                p[0] = uint8_t(k * 255 / std::max(1, Colours - 1));
                p[1] = uint8_t(k * 37);
                p[2] = uint8_t(255 - k * 11);
            }
            p[3] = 255;
        }
    return r;
}

// --- reading what the tools write ----------------------------------------------------------------

struct ToolCase {
    const char* Name;
    // Passed to MakePicture, so 0 and -1 have their special meaning here too.
    int Colours;
    const char* Command;  // {in} and {out} are replaced
    int Planes, Bits;     // the layout the tool chose
    // The size of the map the reader must report: 0 for true colour, otherwise the full palette of
    // the layout and not the number of colours used, so a 40-colour picture still expects 256.
    int32_t MapCount;
};
// GoogleTest finds this overload by argument lookup; without it a failing case would be shown as
// the raw bytes of the struct.
void PrintTo(const ToolCase& C, std::ostream* Os) { *Os << qmtest::Printable(C.Name); }

class PCXReadTools : public ::testing::TestWithParam<ToolCase> {};

// The picture goes through a foreign encoder and then our reader. The header is checked before
// decoding, so that a tool choosing another layout shows up as that and not as a decoding fault.
TEST_P(PCXReadTools, DecodesTheToolsFileToItsPicture) {
    const ToolCase& c = GetParam();
    const std::string cmd = c.Command;
    // The first word of the command is the program, so "ppmtopcx -24bit ..." asks for ppmtopcx. A
    // missing program skips the case instead of failing it.
    const std::string tool = cmd.substr(0, cmd.find(' '));
    if (!qmtest::ToolAvailable(tool)) GTEST_SKIP() << tool << " is not installed";
    qmtest::TempDir dir;
    const RGBA src = MakePicture(c.Colours);
    rasteroracle::WriteNetpbm(dir.File("in.ppm"), src);
    std::string run = cmd;
    // The lengths 4 and 5 are those of the two placeholders. Each command must contain both,
    // because replace throws when find returns npos. The paths are quoted for the shell.
    run.replace(run.find("{in}"), 4, "'" + dir.File("in.ppm") + "'");
    run.replace(run.find("{out}"), 5, "'" + dir.File("out.pcx") + "'");
    ASSERT_EQ(qmtest::RunCommand(run + " 2>/dev/null"), 0) << run;
    const std::vector<uint8_t> bytes = qmtest::ReadFileBytes(dir.File("out.pcx"));
    // The bytes at 3 and 65 are indexed next, so the test stops here unless there is more than the
    // 128-byte header.
    ASSERT_GT(bytes.size(), 128u);
    EXPECT_EQ(bytes[65], c.Planes);
    EXPECT_EQ(bytes[3], c.Bits);
    Read r = ReadBytes(bytes);
    ASSERT_FALSE(r.Aborted);
    EXPECT_EQ(rasteroracle::Difference(rasteroracle::FromBitmap(*r.Bitmap), src, false), "");
    EXPECT_EQ(r.Params->ColorMapCount, c.MapCount);
    // Only one plane of one bit stays a 1-bit bitmap. Palette layouts are expanded to 24 bits, and
    // their palette is seen in the parameters alone.
    EXPECT_EQ(r.Bitmap->PixelFormat(), c.Planes == 1 && c.Bits == 1 ? vl1g : vl24RGB);
}

// The two packed cases run the same command; the tool picks 4 or 2 bits from the 16 or 4 colours
// of the picture. The names become part of the test names, so they must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Tools, PCXReadTools,
    ::testing::Values(ToolCase{"Netpbm24Bit", 0, "ppmtopcx -24bit {in} > {out}", 3, 8, 0},
                      ToolCase{"Netpbm8Bit", 40, "ppmtopcx -8bit {in} > {out}", 1, 8, 256},
                      ToolCase{"NetpbmFourPlanes", 16, "ppmtopcx -planes=4 {in} > {out}", 4, 1, 16},
                      ToolCase{"NetpbmThreePlanes", 8, "ppmtopcx -planes=3 {in} > {out}", 3, 1, 8},
                      ToolCase{"NetpbmTwoPlanes", 4, "ppmtopcx -planes=2 {in} > {out}", 2, 1, 4},
                      ToolCase{"NetpbmPacked4", 16, "ppmtopcx -packed {in} > {out}", 1, 4, 16},
                      ToolCase{"NetpbmPacked2", 4, "ppmtopcx -packed {in} > {out}", 1, 2, 4},
                      ToolCase{"MagickTrueColour", 0, "convert {in} {out}", 3, 8, 0},
                      ToolCase{"NetpbmOnePlane", -1, "ppmtopcx {in} > {out}", 1, 1, 2},
                      ToolCase{"MagickPalette", 40, "convert {in} -type Palette {out}", 1, 8, 256}),
    [](const ::testing::TestParamInfo<ToolCase>& i) { return std::string(i.param.Name); });

// Four planes of one bit are reported as one sample of four bits, hence 2^4 = 16 map entries. With
// Preview set the parameters are filled while the bitmap stays empty.
TEST(PCXRead, FourBitPlanesGiveASixteenEntryMapAtFourBits) {
    REQUIRE_TOOL("ppmtopcx");
    qmtest::TempDir dir;
    rasteroracle::WriteNetpbm(dir.File("in.ppm"), MakePicture(16));
    ASSERT_EQ(qmtest::RunCommand("ppmtopcx -planes=4 '" + dir.File("in.ppm") + "' > '" + dir.File("o.pcx") + "'"), 0);
    Read r = ReadBytes(qmtest::ReadFileBytes(dir.File("o.pcx")), /*Preview=*/true);
    EXPECT_EQ(r.Params->BitsPerSample, 4);
    EXPECT_EQ(r.Params->SamplesPerPixel, 1);
    EXPECT_EQ(r.Params->ColorMapCount, 16);
    EXPECT_TRUE(r.Bitmap->IsEmpty());
}

// --- writing what the tools read -----------------------------------------------------------------

struct WriteCase {
    const char* Name;
    int Colours;
    // The layout asked for through the parameters; the planes, bits and palette word below are
    // what the header must then say.
    int32_t Bits, Samples;
    TIOPCXCompression Compression;
    int Planes, HeaderBits, PaletteInfo;
    bool Exact;  // the file holds every colour of the picture
};
void PrintTo(const WriteCase& C, std::ostream* Os) { *Os << qmtest::Printable(C.Name); }

class PCXWrite : public ::testing::TestWithParam<WriteCase> {};

// Checks the header bytes, reads the file back with our reader, and then compares the tools with
// our decoding and not with the source, so that the quantised case can be checked as well.
TEST_P(PCXWrite, ToolsAndOurReaderSeeThePicture) {
    const WriteCase& c = GetParam();
    const RGBA src = MakePicture(c.Colours, 45);
    auto bmp = rasteroracle::MakeRGB(src.W, src.H, [&](int x, int y) {
        const uint8_t* p = src.At(x, y);
        // TRGB is filled in the reverse channel order of the RGBA picture.
        return TRGB{p[2], p[1], p[0]};
    });
    TIOParamsVals p(nullptr);
    p.BitsPerSample = c.Bits;
    p.SamplesPerPixel = c.Samples;
    p.PCX_Compression = c.Compression;
    // Two different resolutions, so that swapped axes would be noticed.
    p.DpiX = 240;
    p.DpiY = 120;
    const std::vector<uint8_t> bytes = Write(*bmp, p);
    EXPECT_EQ(bytes[0], 10);
    EXPECT_EQ(bytes[2], c.Compression == ioPCX_RLE ? 1 : 0);
    EXPECT_EQ(bytes[3], c.HeaderBits);
    EXPECT_EQ(bytes[65], c.Planes);
    EXPECT_EQ(U16(bytes, 68), c.PaletteInfo);
    // The line length must be even. The picture is 45 pixels wide, so at 8 bits a line needs a
    // padding byte to reach 46.
    EXPECT_EQ(U16(bytes, 66) % 2, 0);
    qmtest::TempDir dir;
    const std::string path = dir.File("out.pcx");
    qmtest::WriteFileBytes(path, bytes);
    Read back = ReadBytes(bytes);
    ASSERT_FALSE(back.Aborted);
    EXPECT_EQ(back.Params->DpiX, 240);
    EXPECT_EQ(back.Params->DpiY, 120);
    // The tools show the colours the file holds; our reader gives one bit a pixel in black (the
    // darker colour) and white.
    RGBA ours = rasteroracle::FromBitmap(*back.Bitmap);
    // Our reader returns black and white here, so each pixel is first checked to be on the right
    // side and then given its source colour. Without that the comparison with pcxtoppm, which
    // shows the palette's colours, would fail. For this depth the assertion in the loop is the
    // real check against the source.
    if (c.Bits == 1)
        for (size_t i = 0; i < ours.Px.size(); i += 4) {
            const bool white = ours.Px[i] != 0;
            ASSERT_EQ(white, src.Px[i] != 0) << "pixel " << i / 4;  // blue (0, 0, 255) is the darker colour
            for (int k = 0; k < 3; ++k) ours.Px[i + k] = src.Px[i + k];
        }
    // The 585 colours squeezed into 256 entries cannot match the source, so that case is compared
    // with the tools only.
    if (c.Exact) {
        EXPECT_EQ(rasteroracle::Difference(ours, src, false), "");
    }
    RGBA tool;
    if (qmtest::ToolAvailable("pcxtoppm") && c.Compression == ioPCX_RLE) {  // it reads coded files only
        ASSERT_TRUE(rasteroracle::NetpbmDecode("pcxtoppm", path, tool));
        EXPECT_EQ(rasteroracle::Difference(ours, tool, false), "") << "pcxtoppm";
    }
    // ImageMagick does not take the two colours of a 1-bit file from its palette.
    if (qmtest::ToolAvailable("convert") && c.Bits != 1) {
        ASSERT_TRUE(rasteroracle::MagickDecode(path, tool));
        EXPECT_EQ(rasteroracle::Difference(ours, tool, false), "") << "ImageMagick";
    }
}

// Palette16Raw uses 12 colours and so leaves part of a 16-entry palette unused. The last case asks
// for four samples and must still get three planes.
INSTANTIATE_TEST_SUITE_P(Cases, PCXWrite,
                         ::testing::Values(WriteCase{"TrueColourRunLength", 0, 8, 3, ioPCX_RLE, 3, 8, 0, true},
                                           WriteCase{"TrueColourRaw", 0, 8, 3, ioPCX_UNCOMPRESSED, 3, 8, 0, true},
                                           WriteCase{"Palette256", 40, 8, 1, ioPCX_RLE, 1, 8, 1, true},
                                           WriteCase{"Palette256Quantised", 0, 8, 1, ioPCX_RLE, 1, 8, 1, false},
                                           WriteCase{"Palette16", 16, 4, 1, ioPCX_RLE, 1, 4, 1, true},
                                           WriteCase{"Palette16Raw", 12, 4, 1, ioPCX_UNCOMPRESSED, 1, 4, 1, true},
                                           WriteCase{"TwoColours", 2, 1, 1, ioPCX_RLE, 1, 1, 1, true},
                                           WriteCase{"FourSamplesBecome24Bit", 0, 8, 4, ioPCX_RLE, 3, 8, 0, true}),
                         [](const ::testing::TestParamInfo<WriteCase>& i) { return std::string(i.param.Name); });

TEST(PCXWriteCoding, OddLinesEndWithALiteralZeroAndLongRunsSplitAt63) {
    // 101 pixels of one colour at 8 bits: bytes per line 102; the line is 63 + 38 equal bytes.
    auto one = rasteroracle::MakeRGB(101, 2, [](int, int) { return TRGB{9, 9, 9}; });
    TIOParamsVals p(nullptr);
    p.BitsPerSample = 8;
    p.SamplesPerPixel = 1;
    std::vector<uint8_t> b = Write(*one, p);
    EXPECT_EQ(U16(b, 66), 102);
    // The palette index is read from the output, as the test does not depend on where the writer
    // puts the colour. Byte 128 is the run count and 129 its value.
    const uint8_t index = b[129];
    // A count byte is 0xC0 plus the length, so 0xFF stands for 63. The two runs cover 63 + 38 =
    // 101 bytes, and the padding byte that makes 102 stands alone as 0.
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 128, b.begin() + 133),
              (std::vector<uint8_t>{0xFF, index, 0xC0 + 38, index, 0}));
    // 200 equal bytes: runs of 63, 63, 63 and 11.
    auto wide = rasteroracle::MakeRGB(200, 1, [](int, int) { return TRGB{5, 5, 5}; });
    b = Write(*wide, p);
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 128, b.begin() + 136),
              (std::vector<uint8_t>{0xFF, b[129], 0xFF, b[129], 0xFF, b[129], 0xC0 + 11, b[129]}));
    // The four runs take 8 bytes, and 200 is even, so no padding comes between them and the marker
    // at 128 + 8 = 136. The marker and 256 entries of three bytes make 769.
    EXPECT_EQ(b[136], 12);  // the palette follows
    EXPECT_EQ(b.size(), 136u + 769u);
    // A single byte of 192 or more is written as a run of one.
    auto bright = rasteroracle::MakeRGB(2, 1, [](int x, int) { return x ? TRGB{200, 200, 200} : TRGB{1, 1, 1}; });
    p.BitsPerSample = 8;
    p.SamplesPerPixel = 3;
    b = Write(*bright, p);
    // As a plain byte, 200 would be taken for a run count of 200 - 192 = 8, so it needs the prefix
    // 0xC1. The value 1 is below 192 and stays a literal.
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 128, b.begin() + 131), (std::vector<uint8_t>{1, 0xC1, 200}));
}

// Nineteen pixels end inside a third byte, so the test also covers a partly used last byte. The
// map must come back as black for 0 and white for 1.
TEST(PCXWriteCoding, ABlackAndWhiteBitmapKeepsItsBits) {
    auto bw = std::make_unique<TVLBitmap>(19, 4, vl1g);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 19; ++x) bw->SetPixels_vl1g(x, y, (x + y) % 4 == 0);
    TIOParamsVals p(nullptr);
    p.BitsPerSample = 1;
    p.SamplesPerPixel = 1;
    Read r = ReadBytes(Write(*bw, p));
    ASSERT_EQ(r.Bitmap->PixelFormat(), vl1g);
    EXPECT_EQ(rasteroracle::Difference(rasteroracle::FromBitmap(*r.Bitmap), rasteroracle::FromBitmap(*bw), false), "");
    EXPECT_EQ(r.Params->ColorMap[0], (TRGB{0, 0, 0}));
    EXPECT_EQ(r.Params->ColorMap[1], (TRGB{255, 255, 255}));
}

// --- damaged files -------------------------------------------------------------------------------------

std::vector<uint8_t> Header(int Planes, int Bits, int Width, int Height, int Bpl, int Encoding = 1) {
    // The first column and row stay 0, so the size is given by the last ones: width 10 is stored
    // as 9. Words are stored low byte first. The result is a header only; each test appends its
    // own data.
    std::vector<uint8_t> h(128, 0);
    h[0] = 10;
    h[1] = 5;
    h[2] = uint8_t(Encoding);
    h[3] = uint8_t(Bits);
    h[8] = uint8_t(Width - 1);
    h[9] = uint8_t((Width - 1) >> 8);
    h[10] = uint8_t(Height - 1);
    h[11] = uint8_t((Height - 1) >> 8);
    h[12] = 0;  // horizontal resolution 0
    h[14] = 44;
    h[15] = 1;  // vertical 300
    h[65] = uint8_t(Planes);
    // Bytes per line of a single plane, given separately from the width so that tests can make the
    // two disagree.
    h[66] = uint8_t(Bpl);
    h[67] = uint8_t(Bpl >> 8);
    return h;
}

// Each case breaks one rule. Afterwards the flag must be set, the bitmap empty and the width equal
// to that of newly made parameters, which spares the test from knowing the default.
TEST(PCXHostile, BadHeadersAbortAndChangeNothing) {
    struct Case {
        const char* Name;
        std::vector<uint8_t> Bytes;
    };
    std::vector<uint8_t> maker = Header(3, 8, 4, 4, 4);
    maker[0] = 11;
    std::vector<uint8_t> encoding = Header(3, 8, 4, 4, 4, 2);
    std::vector<uint8_t> bits = Header(1, 9, 4, 4, 4);
    std::vector<uint8_t> planes = Header(5, 8, 4, 4, 4);
    std::vector<uint8_t> noPalette = Header(1, 8, 4, 4, 4);  // 8 bits without room for the palette
    // 100 bytes of data are fewer than the 769 that the marker and the palette take.
    noPalette.insert(noPalette.end(), 100, 0);
    for (const Case& c :
         {Case{"manufacturer", maker}, Case{"encoding", encoding}, Case{"bits", bits}, Case{"planes", planes},
          Case{"palette", noPalette}, Case{"short header", std::vector<uint8_t>(60, 10)}}) {
        SCOPED_TRACE(c.Name);
        Read r = ReadBytes(c.Bytes);
        EXPECT_TRUE(r.Aborted);
        EXPECT_TRUE(r.Bitmap->IsEmpty());
        EXPECT_EQ(r.Params->Width, TIOParamsVals(nullptr).Width);
    }
}

// The header declares 65535 x 65535 x 3 bytes, about 12.9 billion, while the 64 bytes that follow
// are 32 runs of one. The reader must give up and leave the bitmap empty.
TEST(PCXHostile, AHugeDeclaredSizeInFewBytesAbortsWithoutAllocating) {
    std::vector<uint8_t> huge = Header(3, 8, 65535, 65535, 65535);
    huge.insert(huge.end(), 64, 0xC1);
    Read r = ReadBytes(huge);
    EXPECT_TRUE(r.Aborted);
    EXPECT_TRUE(r.Bitmap->IsEmpty());
}

TEST(PCXHostile, DataEndingEarlyAbortsWithTheRestBlack) {
    std::vector<uint8_t> f = Header(3, 8, 4, 3, 4);
    // The run of 12 spans all three planes of row 0, 4 + 4 + 4 bytes. Unlike a bad header, data
    // that ends early keeps the rows decoded so far and the parameters.
    f.insert(f.end(), {0xCC, 7});  // 12 bytes of 7: the first row, and nothing after it
    Read r = ReadBytes(f);
    EXPECT_TRUE(r.Aborted);
    EXPECT_EQ(r.Bitmap->GetPixels_vl24RGB(3, 0), (TRGB{7, 7, 7}));
    EXPECT_EQ(r.Bitmap->GetPixels_vl24RGB(0, 2), (TRGB{0, 0, 0}));
    EXPECT_EQ(r.Params->DpiX, gDefaultDPIX);  // a resolution of 0 x 300 gives the default
    EXPECT_EQ(r.Params->DpiY, gDefaultDPIY);
}

TEST(PCXHostile, ShortLinesFillOnlyThePixelsTheyHold) {
    // Width 10 but 2 bytes per line, in every layout; a run carried across lines and rows.
    struct Layout {
        int Planes, Bits;
    };
    for (Layout l : {Layout{1, 8}, Layout{3, 8}, Layout{1, 4}, Layout{1, 2}, Layout{1, 1}, Layout{4, 1}}) {
        SCOPED_TRACE(std::to_string(l.Planes) + "x" + std::to_string(l.Bits));
        std::vector<uint8_t> f = Header(l.Planes, l.Bits, 10, 3, 2);
        // The largest layout here takes 3 rows x 3 planes x 2 bytes = 18 bytes, so the first run
        // of 63 already reaches past the whole picture.
        f.insert(f.end(), {0xFF, 0x11, 0xFF, 0x11});
        // The 800 bytes leave room for the 769-byte palette that the 8-bit layout needs; without
        // them it would be refused like the palette case above.
        f.resize(f.size() + 800, 0);
        Read r = ReadBytes(f);
        EXPECT_FALSE(r.Aborted);
        EXPECT_EQ(r.Bitmap->GetWidth(), 10);
    }
}

TEST(PCXHostile, SizeBeyondTheStreamIsLimitedToIt) {
    auto bmp = rasteroracle::MakePhoto(5, 5);
    TIOParamsVals p(nullptr);
    p.BitsPerSample = 8;
    p.SamplesPerPixel = 1;
    const std::vector<uint8_t> bytes = Write(*bmp, p);
    // The palette stands at the end of a PCX file, so taking the excess size at its word would
    // look for it 5000 bytes too far. The 256 map entries show that it was found.
    Read r = ReadBytes(bytes, false, int64_t(bytes.size()) + 5000);
    EXPECT_FALSE(r.Aborted);
    EXPECT_EQ(r.Params->ColorMapCount, 256);
}

TEST(PCXFiles, WriteReplacesTheFileAndReadTakesItWhole) {
    qmtest::TempDir dir;
    const std::string file = dir.File("f.pcx");
    // The old file is longer than the new one, so a write that did not cut it off would leave old
    // bytes after the picture.
    qmtest::WriteFileBytes(file, std::vector<uint8_t>(5000, 1));
    auto bmp = rasteroracle::MakePhoto(6, 4);
    TIOParamsVals p(nullptr);
    TProgressRec pr;
    WritePcx(file, *bmp, p, pr);
    TVLBitmap back;
    TIOParamsVals q(nullptr);
    std::atomic<bool> abort{false};
    pr.AbortFlag = &abort;
    ReadPcx(file, back, q, pr);
    EXPECT_FALSE(abort);
    EXPECT_EQ(rasteroracle::Difference(rasteroracle::FromBitmap(back), rasteroracle::FromBitmap(*bmp), false), "");
    // A file that cannot be opened is reported by an exception and not through the abort flag.
    EXPECT_ANY_THROW(ReadPcx(dir.File("missing.pcx"), back, q, pr));
}

}  // namespace
}  // namespace velbrin
