// The JPEG 2000 codec against an independent coder: streams made by grk_compress decode to what
// grk_decompress gives, and the streams we write decode in grk_decompress and carry the coding
// settings of the parameter record (read back with opj_dump).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vldefs.h"
#include "imaging/core/vlview.h"
#include "imaging/formats/jpeg2000/j2kcodec.h"
#include "imaging/metadata/vlioparams.h"
#include "platform/rtl/streams.h"
#include "tests/support/paramprint.h"
#include "tests/support/testsupport.h"

namespace velbrin {
namespace {

// Both sides are odd and below 64, so halving and tiling leave partial rows and columns: with 16 x
// 16 tiles the last column is 5 wide and the last row 7 high. Some commands below spell the size
// out as 37,23 instead of building it from W and H, so a change here has to be made there too.
constexpr int32_t W = 37, H = 23;

// A deterministic test card of Count components of Bits bits: gradients with a little noise.
std::vector<std::vector<int32_t>> TestCard(int32_t Count, int32_t Bits, bool Signed) {
    // One vector per component, each holding W * H samples row by row; the raw and PGX writers
    // rely on this order.
    std::vector<std::vector<int32_t>> Planes(size_t(Count), std::vector<int32_t>(size_t(W * H)));
    // The generator starts from a fixed value and wraps in unsigned arithmetic, so repeated calls
    // with the same arguments give the same card, which lets a test call TestCard again instead of
    // keeping it.
    uint32_t Seed = 12345;
    const int64_t Max = (int64_t(1) << Bits) - 1;
    for (int32_t c = 0; c < Count; ++c)
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x) {
                Seed = Seed * 1103515245u + 12345u;
                // The divisor is 37 + 46 + 21 = 104, while x + 2y + 7c reaches 36 + 44 + 21 = 101
                // at most for four components, so the gradient stays below Max. With 8 bits its
                // top is 101 * 255 / 104 = 247, and the noise adds 0 to 4.
                int64_t v = (int64_t(x + 2 * y + 7 * c) * Max) / (W + 2 * H + 21) + ((Seed >> 16) % 5);
                // Needed at low depths. With 1 bit the gradient divides down to 0, so the sample
                // is the noise alone: 0 stays 0, and 1 to 4 are cut to 1.
                if (v > Max) v = Max;
                // Moves the range to be centred on zero, for 8 bits from 0..255 to -128..127.
                if (Signed) v -= int64_t(1) << (Bits - 1);
                Planes[size_t(c)][size_t(y) * W + x] = int32_t(v);
            }
    return Planes;
}

// Appends the low Bytes bytes of v, highest first. The cast to unsigned makes a negative value go
// out in two's complement: -2 in two bytes becomes FF FE, which ReadPGX extends back to -2.
void PutBE(std::vector<uint8_t>& Out, int32_t v, int32_t Bytes) {
    for (int32_t i = Bytes - 1; i >= 0; --i) Out.push_back(uint8_t(uint32_t(v) >> (8 * i)));
}

// Samples take whole bytes of 1, 2 or 4, so a 12-bit sample fills two. The writers and ReadPGX
// share this rule and have to agree on it.
int32_t SampleBytes(int32_t Bits) { return Bits <= 8 ? 1 : (Bits <= 16 ? 2 : 4); }

// Writes a single component. The header is one text line, for example "PG - ML" data aside, sign,
// depth, width and height, and the samples follow its newline directly, most significant byte
// first as ML announces.
void WritePGX(const std::string& Path, const std::vector<int32_t>& Plane, int32_t Bits, bool Signed) {
    const std::string Head = "PG ML " + std::string(Signed ? "-" : "+") + " " + std::to_string(Bits) + " " +
                             std::to_string(W) + " " + std::to_string(H) + "\n";
    std::vector<uint8_t> Out(Head.begin(), Head.end());
    for (int32_t v : Plane) PutBE(Out, v, SampleBytes(Bits));
    qmtest::WriteFileBytes(Path, Out);
}

// Planar, big-endian above 8 bits: the raw input of grk_compress.
void WriteRaw(const std::string& Path, const std::vector<std::vector<int32_t>>& Planes, int32_t Bits) {
    // The file has no header, so whoever passes it to grk_compress must give width, height,
    // component count, depth and sign in the -F option.
    std::vector<uint8_t> Out;
    for (const auto& Plane : Planes)
        for (int32_t v : Plane) PutBE(Out, v, SampleBytes(Bits));
    qmtest::WriteFileBytes(Path, Out);
}

// One decoded component as ReadPGX returns it: samples row by row, already sign-extended to 32
// bits when Signed is set.
struct Pgx {
    int32_t Bits = 0, Width = 0, Height = 0;
    bool Signed = false;
    std::vector<int32_t> Samples;
};

// Returns false for a file without a header line, a header that does not parse, or too few sample
// bytes. Samples are appended to Out, so the caller passes a fresh Pgx.
bool ReadPGX(const std::string& Path, Pgx& Out) {
    const std::vector<uint8_t> Bytes = qmtest::ReadFileBytes(Path);
    const auto End = std::find(Bytes.begin(), Bytes.end(), uint8_t('\n'));
    if (End == Bytes.end()) return false;
    const std::string Head(Bytes.begin(), End);
    char Order[3] = {}, Sign = 0;
    // The blanks in the format match any amount of white space, including none, so a sign written
    // directly against the depth ("+8") parses as well as "+ 8". All five fields must be read.
    if (std::sscanf(Head.c_str(), "PG %2s %c %d %d %d", Order, &Sign, &Out.Bits, &Out.Width, &Out.Height) != 5)
        return false;
    Out.Signed = Sign == '-';
    const int32_t n = SampleBytes(Out.Bits);
    size_t At = size_t(End - Bytes.begin()) + 1;
    // Checked once before the loop, which then indexes the bytes without further tests.
    if (Bytes.size() < At + size_t(Out.Width * Out.Height * n)) return false;
    for (int32_t i = 0; i < Out.Width * Out.Height; ++i, At += size_t(n)) {
        uint32_t v = 0;
        for (int32_t k = 0; k < n; ++k) v = (v << 8) | Bytes[At + size_t(k)];
        // Extends the sign from the top bit of the stored bytes, not from bit Bits - 1: FFFE in
        // two bytes becomes -2. Four-byte samples already fill the word, and a shift by 32 would
        // be undefined, hence n < 4.
        if (Out.Signed && n < 4 && (v & (1u << (8 * n - 1)))) v |= ~((1u << (8 * n)) - 1);
        Out.Samples.push_back(int32_t(v));
    }
    return true;
}

// The top 8 bits of a sample, as the reader gives them (signed samples offset first).
uint8_t Top8(int32_t v, int32_t Bits, bool Signed) {
    // Maps the signed range onto 0..Max, so -128 becomes 0 and 127 becomes 255 at 8 bits.
    if (Signed) v += 1 << (Bits - 1);
    const int32_t Max = (1 << Bits) - 1;
    // Keeps a sample outside the declared depth from spilling over the top bits in the shift that
    // follows.
    v = v < 0 ? 0 : (v > Max ? Max : v);
    // Moves the sample to the top of a 32-bit word and takes the highest byte. The 12-bit value
    // ABC hex gives AB; depths below 8 are padded with zeros, so a 1-bit 1 gives 128, not 255.
    return uint8_t((uint32_t(v) << (32 - Bits)) >> 24);
}

// Params works in both directions: a test can put an asked size and scale in it before
// DecodeBytes, and afterwards it holds what the reader filled in.
struct J2kDecoded {
    TVLBitmap Bitmap;
    TIOParamsVals Params{nullptr};
    bool Aborted = false;
};

// Runs the reader on a byte vector held in memory. Failure is reported through Aborted, which is
// copied from the local flag once the reader has returned.
void DecodeBytes(const std::vector<uint8_t>& Bytes, J2kDecoded& Out, bool Preview = false) {
    plat::TMemoryStream Stream;
    // An empty vector may have a null data pointer, so nothing is written and the reader gets a
    // stream of length zero.
    if (!Bytes.empty()) Stream.WriteBuffer(Bytes.data(), int64_t(Bytes.size()));
    // Writing leaves the position at the end; without the rewind the reader would start behind the
    // data.
    Stream.SetPosition(0);
    std::atomic<bool> Abort{false};
    TProgressRec Progress;
    Progress.AbortFlag = &Abort;
    J2KReadStream(Stream, Out.Bitmap, Out.Params, Progress, Preview);
    Out.Aborted = Abort;
}

// Returns whatever the stream holds after writing, even when the writer aborted, so a caller that
// cares about failure passes Aborted.
std::vector<uint8_t> EncodeJ2k(TVLBitmap& Bitmap, TIOParamsVals& Params, int32_t FormatId, bool* Aborted = nullptr) {
    plat::TMemoryStream Stream;
    std::atomic<bool> Abort{false};
    TProgressRec Progress;
    Progress.AbortFlag = &Abort;
    J2KWriteStream(Stream, Bitmap, Params, Progress, FormatId);
    // Written on success as well as failure. Callers start their variable at true, so a false
    // afterwards shows that the writer ran to the end without raising the flag.
    if (Aborted) *Aborted = Abort;
    std::vector<uint8_t> Out(size_t(Stream.Size()));
    Stream.SetPosition(0);
    if (!Out.empty()) Stream.ReadBuffer(Out.data(), int64_t(Out.size()));
    return Out;
}

// --- content tests ----------------------------------------------------------------------------

TEST(J2KContentTest, SignaturesAreRecognisedAndThePositionKept) {
    const std::vector<uint8_t> JP2 = {0, 0, 0, 12, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A, 0, 0};
    const std::vector<uint8_t> J2K = {0xFF, 0x4F, 0xFF, 0x51, 0, 0x29};
    // The first three bytes of the code stream signature: a prefix that is too short must be
    // refused and not taken for a match.
    const std::vector<uint8_t> Short = {0xFF, 0x4F, 0xFF};
    struct Case {
        std::vector<uint8_t> Bytes;
        bool IsJP2, IsJ2K;
    } Cases[] = {{JP2, true, false}, {J2K, false, true}, {Short, false, false}, {{'G', 'I', 'F', '8'}, false, false}};
    for (const Case& C : Cases) {
        plat::TMemoryStream S;
        // Two foreign bytes ahead of the signature put the start at position 2, which shows that
        // the checks look from the current position and return there, not to the start of the
        // stream.
        S.WriteBuffer("xy", 2);
        S.WriteBuffer(C.Bytes.data(), int64_t(C.Bytes.size()));
        S.SetPosition(2);
        EXPECT_EQ(J2KTryStreamJP2(S), C.IsJP2);
        EXPECT_EQ(S.Position(), 2);
        EXPECT_EQ(J2KTryStreamJ2K(S), C.IsJ2K);
        EXPECT_EQ(S.Position(), 2);
    }
}

// --- streams of the independent coder ------------------------------------------------------------

struct ForeignCase {
    const char* Name;
    const char* Ext;  // "jp2" or "j2k"
    int32_t Components;
    int32_t Bits;
    bool Signed;
    const char* Options;  // extra grk_compress options
    int32_t Tolerance;    // on the 8-bit result
};
// GoogleTest finds this overload by the argument's type and uses it to show the parameter in its
// output instead of a dump of the struct's bytes.
void PrintTo(const ForeignCase& C, std::ostream* Os) { *Os << qmtest::Printable(C.Name); }

class J2KForeignStreamTest : public ::testing::TestWithParam<ForeignCase> {};

// Codes a test card with grk_compress, decodes the result with both grk_decompress and our reader,
// and compares the two. The card itself is not the reference for the pixels, so lossy streams can
// be tested in the same way.
TEST_P(J2KForeignStreamTest, DecodesAsTheIndependentDecoderDoes) {
    REQUIRE_TOOL("grk_compress");
    REQUIRE_TOOL("grk_decompress");
    const ForeignCase& C = GetParam();
    qmtest::TempDir Dir;
    const auto Planes = TestCard(C.Components, C.Bits, C.Signed);
    std::string Input, Raw;
    if (C.Signed) {  // signed samples go in as PGX, the rest as raw planes
        Input = Dir.File("in.pgx");
        WritePGX(Input, Planes[0], C.Bits, C.Signed);
    } else {
        Input = Dir.File("in.raw");
        WriteRaw(Input, Planes, C.Bits);
        // Describes the headerless planes to grk_compress, for example " -F 37,23,3,12,u"; u
        // stands for unsigned. It stays empty for PGX, whose header carries the same facts.
        Raw = " -F " + std::to_string(W) + "," + std::to_string(H) + "," + std::to_string(C.Components) + "," +
              std::to_string(C.Bits) + ",u";
    }
    const std::string Coded = Dir.File(std::string("coded.") + C.Ext);
    ASSERT_EQ(
        qmtest::RunCommand("grk_compress -i " + Input + " -o " + Coded + Raw + " " + C.Options + " >/dev/null 2>&1"),
        0);
    ASSERT_EQ(qmtest::RunCommand("grk_decompress -i " + Coded + " -o " + Dir.File("ref.pgx") + " >/dev/null 2>&1"), 0);
    std::vector<Pgx> Ref(size_t(C.Components));
    // Asked for ref.pgx, grk_decompress writes one file per component: ref_0.pgx, ref_1.pgx and so
    // on.
    for (int32_t c = 0; c < C.Components; ++c)
        ASSERT_TRUE(ReadPGX(Dir.File("ref_" + std::to_string(c) + ".pgx"), Ref[size_t(c)])) << c;
    // Without extra options the coding is lossless, so the reference has to give back the card.
    // This catches a wrong byte order or plane layout in the helpers, which both decoders would
    // otherwise repeat in agreement. A rate option such as -r 20 loses data even where the
    // tolerance is 0.
    if (C.Tolerance == 0 && std::string(C.Options).empty()) {
        EXPECT_EQ(Ref[0].Samples, Planes[0]) << "the reference decode is lossless";
    }

    J2kDecoded D;
    DecodeBytes(qmtest::ReadFileBytes(Coded), D);
    ASSERT_FALSE(D.Aborted);
    EXPECT_EQ(D.Params.Width, W);
    EXPECT_EQ(D.Params.Height, H);
    EXPECT_EQ(D.Params.BitsPerSample, C.Bits);
    // Alpha is not counted: grey with alpha (2 components) reports 1 and RGBA (4 components)
    // reports 3.
    EXPECT_EQ(D.Params.SamplesPerPixel, C.Components >= 3 ? 3 : 1);
    EXPECT_EQ(D.Params.DpiX, gDefaultDPIX);
    ASSERT_EQ(D.Bitmap.GetWidth(), W);
    ASSERT_EQ(D.Bitmap.GetHeight(), H);
    // A single 1-bit component is the one case expected as vl1g; grey of greater depth comes back
    // as vl24RGB with three equal channels.
    const bool BlackWhite = C.Bits == 1 && C.Components == 1;
    ASSERT_EQ(D.Bitmap.PixelFormat(), BlackWhite ? vl1g : vl24RGB);
    int32_t Worst = 0;
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            const size_t i = size_t(y) * W + x;
            auto Want = [&](int32_t c) { return int32_t(Top8(Ref[size_t(c)].Samples[i], C.Bits, C.Signed)); };
            if (BlackWhite) {
                // Compared with zero because Top8 turns a 1-bit 1 into 128.
                ASSERT_EQ(D.Bitmap.GetPixels_vl1g(x, y), Want(0) != 0) << x << "," << y;
                continue;
            }
            const TRGB p = D.Bitmap.GetPixels_vl24RGB(x, y);
            const int32_t r = Want(0);
            const int32_t g = C.Components >= 3 ? Want(1) : Want(0);
            const int32_t b = C.Components >= 3 ? Want(2) : Want(0);
            // The largest difference over all pixels and channels is kept and checked once after
            // the loop, so a failing stream gives one message with the size of the error.
            Worst = std::max({Worst, std::abs(p.r - r), std::abs(p.g - g), std::abs(p.b - b)});
        }
    EXPECT_LE(Worst, C.Tolerance);
}

// Reversible streams must match exactly, even when a rate limit dropped data, because that
// decoding is integer arithmetic. The irreversible wavelet (-I) works with fractions that decoders
// may round differently, so those cases allow two steps.
INSTANTIATE_TEST_SUITE_P(
    Streams, J2KForeignStreamTest,
    ::testing::Values(
        ForeignCase{"Grey8CodeStream", "j2k", 1, 8, false, "", 0},
        ForeignCase{"Grey1CodeStream", "j2k", 1, 1, false, "", 0}, ForeignCase{"Grey12JP2", "jp2", 1, 12, false, "", 0},
        ForeignCase{"Grey16CodeStream", "j2k", 1, 16, false, "", 0},
        ForeignCase{"Signed8JP2", "jp2", 1, 8, true, "", 0},
        ForeignCase{"Signed12CodeStream", "j2k", 1, 12, true, "", 0}, ForeignCase{"Rgb8JP2", "jp2", 3, 8, false, "", 0},
        ForeignCase{"Rgb8CodeStream", "j2k", 3, 8, false, "", 0}, ForeignCase{"Rgb12JP2", "jp2", 3, 12, false, "", 0},
        ForeignCase{"Rgb16CodeStream", "j2k", 3, 16, false, "", 0}, ForeignCase{"Rgba8JP2", "jp2", 4, 8, false, "", 0},
        ForeignCase{"Rgba8CodeStream", "j2k", 4, 8, false, "", 0},
        // Without the component transform only the colour components are decoded.
        ForeignCase{"Rgba8CodeStreamWithoutTransform", "j2k", 4, 8, false, "-Y 0", 0},
        ForeignCase{"GreyAlpha8CodeStream", "j2k", 2, 8, false, "", 0},
        ForeignCase{"Rgb8LossyReversible", "j2k", 3, 8, false, "-r 20", 0},
        ForeignCase{"Rgb8LossyIrreversibleJP2", "jp2", 3, 8, false, "-I -r 10", 2},
        ForeignCase{"Grey8LossyIrreversible", "j2k", 1, 8, false, "-I -r 8", 2}),
    [](const ::testing::TestParamInfo<ForeignCase>& Info) { return std::string(Info.param.Name); });

// Tiles, and a picture and a tile grid away from the reference grid's origin (with as many
// resolutions as the tiles have room for, so that the coding stays lossless).
INSTANTIATE_TEST_SUITE_P(
    Tiles, J2KForeignStreamTest,
    ::testing::Values(ForeignCase{"Grey8JP2", "jp2", 1, 8, false, "-t 16,16 -n 3", 0},
                      ForeignCase{"Rgb8WithOffsetsCodeStream", "j2k", 3, 8, false, "-t 8,8 -n 2 -d 3,5 -T 2,4", 0}),
    [](const ::testing::TestParamInfo<ForeignCase>& Info) { return std::string(Info.param.Name); });

// A JP2 file whose declared colour space is sYCC goes through the YCbCr tables.
TEST(J2KReadTest, SYCCFilesAreConvertedToRgb) {
    REQUIRE_TOOL("grk_compress");
    REQUIRE_TOOL("grk_decompress");
    qmtest::TempDir Dir;
    std::vector<std::vector<int32_t>> Planes(3, std::vector<int32_t>(size_t(W * H)));
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            const size_t i = size_t(y) * W + x;
            // The formulas stay within 8 bits without clamping: Y is taken modulo 256, the second
            // plane runs from 92 to 168 and the third from 68 to 160. At (0, 0) they give 0, 128,
            // 128, which the last check of the test uses.
            Planes[0][i] = (x * 7 + y * 5) % 256;
            Planes[1][i] = 128 + (x % 9) * 5 - (y % 7) * 6;
            Planes[2][i] = 128 - (x % 11) * 6 + (y % 5) * 8;
        }
    WriteRaw(Dir.File("ycc.raw"), Planes, 8);
    // Raw planes coded without the component transform are marked sYCC (colour space 18 in the colour box).
    ASSERT_EQ(qmtest::RunCommand("grk_compress -i " + Dir.File("ycc.raw") + " -o " + Dir.File("ycc.jp2") +
                                 " -F 37,23,3,8,u -Y 0 >/dev/null 2>&1"),
              0);
    const std::vector<uint8_t> Bytes = qmtest::ReadFileBytes(Dir.File("ycc.jp2"));
    // The type of the colour box, then method 1 (an enumerated colour space), two zero bytes for
    // precedence and approximation, and the number 18 in four bytes.
    const uint8_t Colr[] = {'c', 'o', 'l', 'r', 1, 0, 0, 0, 0, 0, 18};
    // Without the mark the file would be read as plain RGB and the conversion would not run, so
    // the test is skipped instead of passing for the wrong reason.
    if (std::search(Bytes.begin(), Bytes.end(), Colr, Colr + sizeof Colr) == Bytes.end())
        GTEST_SKIP() << "this grk_compress does not mark the file sYCC";
    ASSERT_EQ(qmtest::RunCommand("grk_decompress -i " + Dir.File("ycc.jp2") + " -o " + Dir.File("ref.ppm") +
                                 " >/dev/null 2>&1"),
              0);
    const std::vector<uint8_t> Ref = qmtest::ReadFileBytes(Dir.File("ref.ppm"));
    ASSERT_GE(Ref.size(), size_t(W * H * 3));
    // The samples are the last W * H * 3 bytes, so counting from the end avoids parsing a header
    // whose length can vary with comments.
    const uint8_t* Rgb = Ref.data() + (Ref.size() - size_t(W * H * 3));

    J2kDecoded D;
    DecodeBytes(Bytes, D);
    ASSERT_FALSE(D.Aborted);
    ASSERT_EQ(D.Bitmap.PixelFormat(), vl24RGB);
    int32_t Worst = 0;
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            const TRGB p = D.Bitmap.GetPixels_vl24RGB(x, y);
            const uint8_t* q = Rgb + size_t(y * W + x) * 3;
            Worst = std::max({Worst, std::abs(p.r - q[0]), std::abs(p.g - q[1]), std::abs(p.b - q[2])});
        }
    EXPECT_LE(Worst, 2) << "rounding of the conversion may differ by a step or two";
    EXPECT_EQ(D.Bitmap.GetPixels_vl24RGB(0, 0), (TRGB{0, 0, 0})) << "Y 0 with neutral chroma is black";
}

// The record must describe the picture, here three components, although no pixels are made; this
// is what tells a preview from a failed read, where Aborted would be set.
TEST(J2KReadTest, PreviewFillsTheRecordAndLeavesTheBitmap) {
    REQUIRE_TOOL("grk_compress");
    qmtest::TempDir Dir;
    WriteRaw(Dir.File("in.raw"), TestCard(3, 8, false), 8);
    ASSERT_EQ(qmtest::RunCommand("grk_compress -i " + Dir.File("in.raw") + " -o " + Dir.File("c.jp2") +
                                 " -F 37,23,3,8,u >/dev/null 2>&1"),
              0);
    J2kDecoded D;
    DecodeBytes(qmtest::ReadFileBytes(Dir.File("c.jp2")), D, /*Preview=*/true);
    EXPECT_FALSE(D.Aborted);
    EXPECT_EQ(D.Params.Width, W);
    EXPECT_EQ(D.Params.Height, H);
    EXPECT_EQ(D.Params.SamplesPerPixel, 3);
    EXPECT_TRUE(D.Bitmap.IsEmpty());
}

// A real picture of many tiles (512 tiles of 32 x 32, lossless) loads whole, pixel for pixel (the
// same picture in 16 x 16 tiles, refused for its tiles' state, is in the hostile-file table).
TEST(J2KReadTest, ManyTilesOfARealPictureLoad) {
    REQUIRE_TOOL("grk_compress");
    REQUIRE_TOOL("convert");
    qmtest::TempDir Dir;
    const std::string Source = Dir.File("in.ppm");
    ASSERT_EQ(qmtest::RunCommand("convert -size 1024x512 gradient:red-blue -depth 8 " + Source), 0);
    qmtest::TPpmImage Want;
    ASSERT_TRUE(qmtest::ReadPpm(Source, Want));
    ASSERT_EQ(
        qmtest::RunCommand("grk_compress -i " + Source + " -o " + Dir.File("t32.j2k") + " -t 32,32 >/dev/null 2>&1"),
        0);
    J2kDecoded D;
    DecodeBytes(qmtest::ReadFileBytes(Dir.File("t32.j2k")), D);
    ASSERT_FALSE(D.Aborted);
    ASSERT_EQ(D.Bitmap.GetWidth(), 1024);
    ASSERT_EQ(D.Bitmap.GetHeight(), 512);
    // Wrong pixels are counted and checked once: a check per pixel could print more than half a
    // million messages for one broken tile order.
    int64_t Wrong = 0;
    for (int32_t y = 0; y < 512; ++y)
        for (int32_t x = 0; x < 1024; ++x) {
            const TRGB p = D.Bitmap.GetPixels_vl24RGB(x, y);
            const uint8_t* q = Want.Pixel(x, y);
            Wrong += p.r != q[0] || p.g != q[1] || p.b != q[2];
        }
    EXPECT_EQ(Wrong, 0);
}

// A picture asked for at a given size, as the previews and thumbnails ask the JPEG reader, is
// decoded at the smallest resolution level that still covers that size, pixel for pixel as the
// independent decoder decodes that level (also on a grid whose origin is not 0, where a level's
// size depends on both ends; see below). Without a size asked for, or with a JPEG scale other than automatic,
// the whole picture is decoded. Six levels (grk_compress's default): a level halves the size,
// rounding up.
TEST(J2KReadTest, AskedSizeDecodesTheLevelThatFits) {
    REQUIRE_TOOL("grk_compress");
    REQUIRE_TOOL("grk_decompress");
    REQUIRE_TOOL("opj_decompress");
    REQUIRE_TOOL("convert");
    qmtest::TempDir Dir;
    ASSERT_EQ(qmtest::RunCommand("convert -size 200x150 plasma:fractal -seed 7 -depth 8 " + Dir.File("in.ppm")), 0);
    struct Stream {
        const char* Name;
        const char* Options;
        int32_t X0, Y0;         // the picture's origin on the grid
        const char* Reference;  // the decoder whose level is compared
    };
    // grk_decompress sizes the smallest levels of a grid whose origin is not 0 otherwise than the
    // standard's ceil(x1 / 2^r) - ceil(x0 / 2^r) (7 x 5 where it gives 6 x 4): opj_decompress,
    // which follows it, is compared there.
    const Stream Streams[] = {{"origin 0", "", 0, 0, "grk_decompress"},
                              {"origin 3, 5", " -d 3,5", 3, 5, "opj_decompress"}};
    struct Case {
        const char* Name;
        TIOJPEGScale Scale;
        int32_t WantedWidth, WantedHeight;
        uint32_t Reduce;  // the level decoded
    };
    // At origin 0 the levels are 200x150, 100x75, 50x38, 25x19, 13x10 and 7x5. For 20x10 level 3
    // still covers the width and level 4 (13) does not; 101x60 rules out level 1 by a single
    // column; for 30x70 level 2 is wide enough but just 38 high, so level 1 is right.
    const Case Cases[] = {
        {"no size asked for", ioJPEG_AUTOCALC, 0, 0, 0},
        {"the full size asked for", ioJPEG_FULLSIZE, 20, 10, 0},
        {"the picture's own size", ioJPEG_AUTOCALC, 200, 150, 0},
        {"a little more than half the width", ioJPEG_AUTOCALC, 101, 60, 0},
        {"half the size", ioJPEG_AUTOCALC, 100, 75, 1},
        {"the height decides", ioJPEG_AUTOCALC, 30, 70, 1},
        {"a thumbnail", ioJPEG_AUTOCALC, 20, 10, 3},
        {"less than the smallest level", ioJPEG_AUTOCALC, 1, 1, 5},
    };
    // Divides by 2^r, rounding up. With the origin at 3 the right edge is 203, so at level 5 the
    // width is 7 - 1 = 6, whereas 200 alone would give 7: both edges must be rounded before
    // subtracting.
    const auto AtLevel = [](int64_t v, uint32_t r) { return int32_t((v + (int64_t(1) << r) - 1) >> r); };
    for (const Stream& S : Streams) {
        SCOPED_TRACE(S.Name);
        const std::string Coded = Dir.File("c.j2k");
        ASSERT_EQ(qmtest::RunCommand("grk_compress -i " + Dir.File("in.ppm") + " -o " + Coded + S.Options +
                                     " >/dev/null 2>&1"),
                  0);
        const std::vector<uint8_t> Bytes = qmtest::ReadFileBytes(Coded);
        for (const Case& C : Cases) {
            SCOPED_TRACE(C.Name);
            const int32_t Width = AtLevel(S.X0 + 200, C.Reduce) - AtLevel(S.X0, C.Reduce);
            const int32_t Height = AtLevel(S.Y0 + 150, C.Reduce) - AtLevel(S.Y0, C.Reduce);
            const std::string Ref = Dir.File("ref.ppm");
            std::string Command = S.Reference;
            Command.append(" -i ").append(Coded).append(" -o ").append(Ref);
            Command.append(" -r ").append(std::to_string(C.Reduce)).append(" >/dev/null 2>&1");
            ASSERT_EQ(qmtest::RunCommand(Command), 0);
            // Both decoders write a comment into the header: the samples are the file's last bytes.
            const std::vector<uint8_t> Ppm = qmtest::ReadFileBytes(Ref);
            const std::string Head(Ppm.begin(), Ppm.begin() + long(std::min<size_t>(Ppm.size(), 64)));
            // Looks for the size as a line of its own, which works whether or not a comment line
            // comes before it. It also confirms that the reference decoded the intended level
            // before its samples are used.
            ASSERT_NE(Head.find("\n" + std::to_string(Width) + " " + std::to_string(Height) + "\n"), std::string::npos)
                << Head;
            ASSERT_GE(Ppm.size(), size_t(Width) * size_t(Height) * 3);
            const uint8_t* Want = Ppm.data() + (Ppm.size() - size_t(Width) * size_t(Height) * 3);

            J2kDecoded D;
            // These three fields are the request and must be set before DecodeBytes. The reader
            // overwrites Width and Height with the decoded size, as checked below.
            D.Params.JPEG_Scale = C.Scale;
            D.Params.Width = C.WantedWidth;
            D.Params.Height = C.WantedHeight;
            DecodeBytes(Bytes, D);
            ASSERT_FALSE(D.Aborted);
            ASSERT_EQ(D.Bitmap.GetWidth(), Width);
            ASSERT_EQ(D.Bitmap.GetHeight(), Height);
            EXPECT_EQ(D.Params.Width, Width);
            EXPECT_EQ(D.Params.Height, Height);
            int64_t Wrong = 0;
            for (int32_t y = 0; y < Height; ++y)
                for (int32_t x = 0; x < Width; ++x) {
                    const TRGB p = D.Bitmap.GetPixels_vl24RGB(x, y);
                    const uint8_t* q = Want + (size_t(y) * size_t(Width) + size_t(x)) * 3;
                    Wrong += p.r != q[0] || p.g != q[1] || p.b != q[2];
                }
            EXPECT_EQ(Wrong, 0);
        }
    }
}

// Damaged and foreign data end with the abort flag (and no crash under the sanitizers).
TEST(J2KReadTest, BadStreamsSetTheAbortFlag) {
    TVLBitmap Card(W, H, vl24RGB);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x)
            Card.SetPixels_vl24RGB(x, y, TRGB{uint8_t(x * 5), uint8_t(y * 9), uint8_t(x ^ y)});
    TIOParamsVals Params(nullptr);
    const std::vector<uint8_t> Good = EncodeJ2k(Card, Params, VLJ2KFormatCodeStream);
    // Makes sure that the cut at 40 bytes and the header bytes changed below lie inside the
    // stream.
    ASSERT_GT(Good.size(), 100u);
    std::vector<std::vector<uint8_t>> Bad = {
        {},
        {'n', 'o', 't', ' ', 'j', 'p', '2'},
        {0xFF, 0x4F, 0xFF, 0x51},                                       // markers, then nothing
        {0, 0, 0, 12, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A},  // signature box only
        std::vector<uint8_t>(Good.begin(), Good.begin() + 40),          // inside the main header
    };
    // A header declaring 2^20 x 2^20 pixels: the size check refuses it before anything is made.
    std::vector<uint8_t> Huge = Good;
    // Both sizes are four bytes, highest first, at offsets 8 and 12. Setting the second byte of
    // each to 10 hex and the others to 0 gives 00100000 hex, which is 2^20.
    for (size_t i = 8; i < 16; ++i) Huge[i] = i % 4 == 1 ? 0x10 : 0;  // Xsiz, Ysiz of the SIZ segment
    Bad.push_back(Huge);
    for (size_t i = 0; i < Bad.size(); ++i) {
        J2kDecoded D;
        DecodeBytes(Bad[i], D);
        EXPECT_TRUE(D.Aborted) << "case " << i;
    }
    // A stream cut in its tile data is refused without reading past its end: no picture.
    J2kDecoded Cut;
    DecodeBytes(std::vector<uint8_t>(Good.begin(), Good.begin() + Good.size() / 2), Cut);
    EXPECT_TRUE(Cut.Aborted);
    EXPECT_TRUE(Cut.Bitmap.IsEmpty());
}

// --- our streams -------------------------------------------------------------------------------

void FillRgbCard(TVLBitmap& B) {
    B.Allocate(W, H, vl24RGB);
    const auto Planes = TestCard(3, 8, false);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            const size_t i = size_t(y) * W + x;
            // Which plane goes to which channel does not affect the comparisons, because the
            // expected samples are read back from this bitmap by channel.
            B.SetPixels_vl24RGB(x, y, TRGB{uint8_t(Planes[2][i]), uint8_t(Planes[1][i]), uint8_t(Planes[0][i])});
        }
}

// Bits goes into the record's BitsPerSample. For a vl1g bitmap the test expects 1-bit samples
// whatever Bits says.
struct WriteCase {
    const char* Name;
    int32_t FormatId;
    TVLPixelFormat Format;  // vl24RGB or vl1g
    TIOJ2000ColorSpace Space;
    int32_t Bits;
};
void PrintTo(const WriteCase& C, std::ostream* Os) { *Os << qmtest::Printable(C.Name); }

class J2KWriteTest : public ::testing::TestWithParam<WriteCase> {};

// Writes a bitmap with our encoder, decodes it with grk_decompress and compares each component
// with a value computed from the source pixel, so an error that our writer and reader had in
// common would still show.
TEST_P(J2KWriteTest, LosslessStreamsDecodeInTheIndependentDecoder) {
    REQUIRE_TOOL("grk_decompress");
    const WriteCase& C = GetParam();
    TVLBitmap B;
    FillRgbCard(B);
    if (C.Format == vl1g) {
        // Replaces the colour card with a black and white one of the same size; the pattern
        // repeats every 7 columns and sets 3 of them.
        B.Allocate(W, H, vl1g);
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x) B.SetPixels_vl1g(x, y, (x * 3 + y) % 7 < 3);
    }
    TIOParamsVals Params(nullptr);
    Params.J2000_ColorSpace = C.Space;
    Params.BitsPerSample = C.Bits;
    bool Aborted = true;
    const std::vector<uint8_t> Bytes = EncodeJ2k(B, Params, C.FormatId, &Aborted);
    ASSERT_FALSE(Aborted);
    qmtest::TempDir Dir;
    const std::string File = Dir.File(C.FormatId == VLJ2KFormatJP2 ? "ours.jp2" : "ours.j2k");
    qmtest::WriteFileBytes(File, Bytes);
    ASSERT_EQ(qmtest::RunCommand("grk_decompress -i " + File + " -o " + Dir.File("ref.pgx") + " >/dev/null 2>&1"), 0);
    // Grey output and black and white bitmaps have one component. The YCbCr setting still gives
    // three, compared below as red, green and blue.
    const int32_t Count = C.Space == ioJ2000_GRAYLEV || C.Format == vl1g ? 1 : 3;
    const int32_t Bits = C.Format == vl1g ? 1 : C.Bits;
    const int32_t Max = (1 << Bits) - 1;
    for (int32_t c = 0; c < Count; ++c) {
        Pgx Ref;
        ASSERT_TRUE(ReadPGX(Dir.File("ref_" + std::to_string(c) + ".pgx"), Ref));
        ASSERT_EQ(Ref.Width, W);
        ASSERT_EQ(Ref.Height, H);
        EXPECT_EQ(Ref.Bits, Bits);
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x) {
                int32_t Want;
                if (C.Format == vl1g) {
                    Want = B.GetPixels_vl1g(x, y) ? 1 : 0;
                } else {
                    const TRGB p = B.GetPixels_vl24RGB(x, y);
                    const int32_t v =
                        Count == 1 ? (p.r * gRedToGrayCoef + p.g * gGreenToGrayCoef + p.b * gBlueToGrayCoef) / 100
                                   : (c == 0 ? p.r : (c == 1 ? p.g : p.b));
                    // Stretches 0..255 to the coded depth, rounding down: at 12 bits 255 becomes
                    // 4095 and 200 becomes 200 * 4095 / 255 = 3211. At 8 bits the value is
                    // unchanged. Grey is rounded down once before this, in the division by 100,
                    // and the order of the two steps matters for an exact match.
                    Want = v * Max / 255;
                }
                ASSERT_EQ(Ref.Samples[size_t(y * W + x)], Want) << c << ": " << x << "," << y;
            }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, J2KWriteTest,
    ::testing::Values(WriteCase{"RgbJP2", VLJ2KFormatJP2, vl24RGB, ioJ2000_RGB, 8},
                      WriteCase{"YCbCrIsWrittenAsRgb", VLJ2KFormatCodeStream, vl24RGB, ioJ2000_YCbCr, 8},
                      WriteCase{"Rgb12CodeStream", VLJ2KFormatCodeStream, vl24RGB, ioJ2000_RGB, 12},
                      WriteCase{"GreyJP2", VLJ2KFormatJP2, vl24RGB, ioJ2000_GRAYLEV, 8},
                      WriteCase{"BlackWhiteCodeStream", VLJ2KFormatCodeStream, vl1g, ioJ2000_RGB, 8}),
    [](const ::testing::TestParamInfo<WriteCase>& Info) { return std::string(Info.param.Name); });

// The coding settings of the record as opj_dump reads them from the main header.
TEST(J2KWriteSettingsTest, RateLayersAndProgressionReachTheHeader) {
    REQUIRE_TOOL("opj_dump");
    // The newline in "prg=0\n" matters: without it the text would also be found in "prg=0x1", and
    // the two progressions could not be told apart.
    struct Case {
        double Rate;
        TIOJ2000ScalableBy By;
        const char* Progression;  // opj_dump's prg: 0 LRCP, 0x1 RLCP
    } Cases[] = {
        {1.0, ioJ2000_Rate, "prg=0\n"}, {1.0, ioJ2000_Resolution, "prg=0x1\n"}, {0.1, ioJ2000_Rate, "prg=0\n"}};
    // A larger picture so that the rate has room to act.
    TVLBitmap B(256, 192, vl24RGB);
    uint32_t Seed = 7;
    for (int32_t y = 0; y < 192; ++y)
        for (int32_t x = 0; x < 256; ++x) {
            Seed = Seed * 1103515245u + 12345u;
            // The casts wrap at 256, which puts sharp edges into the gradients, and the noise of 0
            // to 15 in the first channel keeps the picture from being coded in very few bytes.
            B.SetPixels_vl24RGB(x, y, TRGB{uint8_t(x + (Seed >> 28)), uint8_t(y * 2), uint8_t((x * y) >> 4)});
        }
    const int64_t RawSize = int64_t(256) * 192 * 3;
    qmtest::TempDir Dir;
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Rate);
        TIOParamsVals Params(nullptr);
        Params.J2000_Rate = C.Rate;
        Params.J2000_ScalableBy = C.By;
        const std::vector<uint8_t> Bytes = EncodeJ2k(B, Params, VLJ2KFormatCodeStream);
        qmtest::WriteFileBytes(Dir.File("s.j2k"), Bytes);
        std::string Dump;
        // The text that opj_dump prints is collected in Dump; its error output is dropped.
        ASSERT_EQ(qmtest::RunCommand("opj_dump -i " + Dir.File("s.j2k") + " 2>/dev/null", &Dump), 0);
        EXPECT_NE(Dump.find(C.Progression), std::string::npos) << Dump;
        EXPECT_NE(Dump.find("numlayers=1"), std::string::npos);
        EXPECT_NE(Dump.find("qmfbid=1"), std::string::npos) << "reversible 5-3 wavelet";
        if (C.Rate < 1) {
            // The rate is a fraction of the raw size of 147456 bytes. At 0.1 the target is about
            // 14746 bytes, and the stream may be between 7373 and 15482: up to 5 percent over, or
            // down to half when the encoder stops early.
            EXPECT_LE(double(Bytes.size()), RawSize * C.Rate * 1.05);
            EXPECT_GE(double(Bytes.size()), RawSize * C.Rate * 0.5);
        } else {
            // At rate 1 nothing may be lost, so our own reader must return the source pixels. A
            // grid of every 7th row and 5th column is compared.
            J2kDecoded D;
            DecodeBytes(Bytes, D);
            ASSERT_FALSE(D.Aborted);
            for (int32_t y = 0; y < 192; y += 7)
                for (int32_t x = 0; x < 256; x += 5)
                    ASSERT_EQ(D.Bitmap.GetPixels_vl24RGB(x, y), B.GetPixels_vl24RGB(x, y));
        }
    }
}

TEST(J2KWriteSettingsTest, TinyPicturesAndOtherPixelFormatsAreWritten) {
    struct Case {
        int32_t Width, Height;
        TVLPixelFormat Format;
    } Cases[] = {{1, 1, vl24RGB}, {3, 70, vl24RGB}, {9, 4, vl8g}, {5, 5, vl48RGB}};
    for (const Case& C : Cases) {
        SCOPED_TRACE(std::to_string(C.Width) + "x" + std::to_string(C.Height));
        TVLBitmap B(C.Width, C.Height, C.Format);
        B.Fill(0x336699);
        // Noted before encoding, because a writer that converts the pixels for coding must do so
        // on a copy and not in the bitmap it was given.
        const TVLPixelFormat Before = B.PixelFormat();
        TIOParamsVals Params(nullptr);
        bool Aborted = true;
        const std::vector<uint8_t> Bytes = EncodeJ2k(B, Params, VLJ2KFormatJP2, &Aborted);
        ASSERT_FALSE(Aborted);
        EXPECT_EQ(B.PixelFormat(), Before) << "the caller's bitmap keeps its format";
        J2kDecoded D;
        DecodeBytes(Bytes, D);
        ASSERT_FALSE(D.Aborted);
        EXPECT_EQ(D.Bitmap.GetWidth(), C.Width);
        EXPECT_EQ(D.Bitmap.GetHeight(), C.Height);
    }
}

// A stream that takes no bytes: the encoder's failure reaches the abort flag.
class TFullStream : public plat::TMemoryStream {
public:
    // Reports zero bytes written whatever the length and stores nothing.
    int64_t Write(const void*, int64_t) override { return 0; }
};

TEST(J2KWriteSettingsTest, AFailedEncodeSetsTheAbortFlag) {
    TVLBitmap B;
    FillRgbCard(B);
    TFullStream Stream;
    std::atomic<bool> Abort{false};
    TProgressRec Progress;
    Progress.AbortFlag = &Abort;
    TIOParamsVals Params(nullptr);
    J2KWriteStream(Stream, B, Params, Progress, VLJ2KFormatJP2);
    EXPECT_TRUE(Abort);
    // The flag is still true from the first call and has to be cleared, or the next check would
    // pass without the second call having done anything.
    Abort = false;
    J2KWriteStream(Stream, B, Params, Progress, 7);  // no such format
    EXPECT_TRUE(Abort);
}

}  // namespace
}  // namespace velbrin
