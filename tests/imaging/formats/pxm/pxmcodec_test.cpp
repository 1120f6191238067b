// Portable any-maps and WBMP: files netpbm makes in plain and raw forms with maxima 1 to 65535 read
// as the scaling rule says; our files described by pamfile and read back by netpbm; the cases of
// the header, comments and the WBMP size rules.
#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/formats/pxm/pxmcodec.h"
#include "imaging/formats/wbmp/wbmpcodec.h"
#include "tests/imaging/formats/formatstestsupport.h"

namespace velbrin {
namespace {

// The outcome of one read, returned by value from the two helpers below. Bitmap and Params exist
// from the start, so a test can look at them after an aborted read too.
struct TRead {
    std::unique_ptr<TVLBitmap> Bitmap = std::make_unique<TVLBitmap>();
    std::unique_ptr<TIOParamsVals> Params = std::make_unique<TIOParamsVals>(nullptr);
    bool Aborted = false;
};

// Reads an any-map from memory with default parameters except Native, which asks for the file's
// own sample depth. Failure is reported through Aborted.
TRead ReadPXM(const std::vector<uint8_t>& Bytes, bool Native = false) {
    plat::TMemoryStream Stream;
    qmtest::LoadStream(Stream, Bytes);
    TRead r;
    r.Params->IsNativePixelFormat = Native;
    // The reader gets only a pointer to this flag, so its last state is copied into the result
    // before it goes out of scope.
    std::atomic<bool> Abort{false};
    TProgressRec Progress;
    Progress.AbortFlag = &Abort;
    PXMReadStream(Stream, *r.Bitmap, *r.Params, Progress, false);
    r.Aborted = Abort;
    return r;
}

// The same course for WBMP. There is no Native choice, since the format holds one bit per pixel.
TRead ReadWBMP(const std::vector<uint8_t>& Bytes) {
    plat::TMemoryStream Stream;
    qmtest::LoadStream(Stream, Bytes);
    TRead r;
    std::atomic<bool> Abort{false};
    TProgressRec Progress;
    Progress.AbortFlag = &Abort;
    WBMPReadStream(Stream, *r.Bitmap, *r.Params, false, Progress);
    r.Aborted = Abort;
    return r;
}

// Takes the string's full length, so samples of value zero survive. Such strings are built by
// adding char values, because a literal alone would end at its first zero.
std::vector<uint8_t> Bytes(const std::string& S) { return std::vector<uint8_t>(S.begin(), S.end()); }

// Runs Writer on a new stream with a live abort flag and returns the bytes written. It is meant
// for writes that should succeed.
template <typename F>
std::vector<uint8_t> Written(F Writer) {
    plat::TMemoryStream Stream;
    std::atomic<bool> Abort{false};
    TProgressRec Progress;
    Progress.AbortFlag = &Abort;
    Writer(Stream, Progress);
    // Not fatal: the test is marked as failed, but the bytes are still returned and examined.
    EXPECT_FALSE(Abort.load());
    return qmtest::StreamBytes(Stream);
}

// The samples of a plain any-map netpbm prints (Plain: the converter to the plain form of the
// same kind, pnmtoplainpnm by default): kind, width, height, maximum and every sample in order.
struct TPlain {
    std::string Magic;
    // Max keeps its 1 for bit maps, whose header has no maximum.
    int64_t W = 0, H = 0, Max = 1;
    std::vector<int64_t> Samples;
};
// Samples are appended, so P must be new for each call. It returns false if the last program of
// the pipe fails; a failure further left shows only through the output.
bool PlainSamples(const std::string& Command, TPlain& P, const std::string& Plain = "pnmtoplainpnm") {
    std::string Out;
    // The parentheses feed the output of a whole command line, pipes included, to the converter.
    if (qmtest::RunCommand("(" + Command + ") | " + Plain, &Out) != 0) return false;
    std::istringstream In(Out);
    In >> P.Magic >> P.W >> P.H;
    if (P.Magic != "P1") In >> P.Max;
    if (P.Magic == "P1") {
        // Plain bit maps may run their digits together. Reading single characters splits "0110"
        // into four samples, where reading numbers would give one; blanks are skipped by the
        // stream.
        for (char c; In >> c;) P.Samples.push_back(c - '0');
    } else {
        for (int64_t v; In >> v;) P.Samples.push_back(v);
    }
    return true;
}

// Lets netpbm make bit, grey and colour maps of 19 by 5, raw and plain, at several maxima, and
// compares our reading with netpbm's own plain listing put through the scaling rule.
TEST(PXMRead, NetpbmFilesInEveryFormAndMaximum) {
    REQUIRE_TOOL("pnmtoplainpnm");
    REQUIRE_TOOL("pamdepth");
    qmtest::TempDir Dir;
    struct Source {
        const char* Plain;  // the converter to the plain form of the same kind
        std::string Command;
    };
    // 19 pixels take three bytes in a raw bit map, the last one only partly used.
    std::vector<Source> Sources = {{"pnmtoplainpnm", "pbmmake -g 19 5"}};
    // Maxima up to 255 have one byte per raw sample and larger ones two, so 255 and 256 stand on
    // both sides of that border. 1 and 65535 are the ends of the range.
    for (int Max : {1, 15, 255, 256, 1023, 65535}) {
        Sources.push_back({"pgmtopgm -plain", "pgmramp -diagonal 19 5 | pamdepth " + std::to_string(Max)});
        Sources.push_back({"ppmtoppm -plain", "ppmrainbow -width 19 -height 5 red blue green 2>/dev/null | pamdepth " +
                                                  std::to_string(Max)});
    }
    for (const Source& S : Sources) {
        for (bool Plain : {false, true}) {
            const std::string Path = Dir.File("f.pnm");
            ASSERT_EQ(
                qmtest::RunCommand("(" + S.Command + ")" + (Plain ? std::string(" | ") + S.Plain : "") + " > " + Path),
                0);
            SCOPED_TRACE(S.Command + (Plain ? " plain" : " raw"));
            TPlain P;
            // The reference comes from the very file our reader gets, so it has the same maximum
            // and the same samples.
            ASSERT_TRUE(PlainSamples("cat " + Path, P, S.Plain));
            for (bool Native : {false, true}) {
                TRead r = ReadPXM(qmtest::ReadFileBytes(Path), Native);
                ASSERT_FALSE(r.Aborted);
                ASSERT_EQ(r.Bitmap->GetWidth(), P.W);
                ASSERT_EQ(r.Bitmap->GetHeight(), P.H);
                const bool Colour = P.Magic == "P3";
                // Only a raw file with two-byte samples counts as 16 bits. A plain file is read as
                // 8 bits even when its maximum is 65535.
                const bool Wide = !Plain && P.Max > 255;
                EXPECT_EQ(r.Params->BitsPerSample, P.Magic == "P1" ? 1 : Wide ? 16 : 8);
                EXPECT_EQ(r.Params->SamplesPerPixel, Colour ? 3 : 1);
                // At 65535 the high byte is taken: 65534 gives 255, where the division would give
                // 254. Otherwise the quotient is cut off: 512 of 1023 gives 127.
                auto To8 = [&](int64_t s) { return P.Max == 65535 ? s >> 8 : s * 255 / P.Max; };
                // Computed in 64 bits because the product of two 16-bit values can exceed an
                // int32. 128 of 256 gives 32767, the half being dropped.
                auto To16 = [&](int64_t s) { return P.Max == 65535 ? s : s * 65535 / P.Max; };
                for (int64_t y = 0; y < P.H; ++y)
                    for (int64_t x = 0; x < P.W; ++x) {
                        // Samples are listed row by row; in colour files sample 3 * i is the red
                        // of pixel i, followed by green and blue.
                        const size_t i = size_t(y * P.W + x);
                        const int32_t X = int32_t(x), Y = int32_t(y);
                        if (P.Magic == "P1") {
                            // A 0 in the file is white, which a vl1g bitmap holds as true, so the
                            // comparison inverts.
                            ASSERT_EQ(r.Bitmap->GetPixels_vl1g(X, Y), P.Samples[i] == 0) << x << "," << y;
                        } else if (Native && Wide && Colour) {
                            const TRGB48 c = r.Bitmap->GetPixels_vl48RGB(X, Y);
                            ASSERT_EQ(c.r, To16(P.Samples[3 * i]));
                            ASSERT_EQ(c.b, To16(P.Samples[3 * i + 2]));
                        } else if (Native && Wide) {
                            ASSERT_EQ(r.Bitmap->GetPixels_vl16g(X, Y), To16(P.Samples[i]));
                        } else {
                            // Used for 8-bit results, and for wide files read without Native,
                            // where the reader has already reduced the samples.
                            const TRGB c = r.Bitmap->GetPixels(X, Y);
                            if (Colour) {
                                ASSERT_EQ(c.r, To8(P.Samples[3 * i])) << x << "," << y;
                                ASSERT_EQ(c.g, To8(P.Samples[3 * i + 1])) << x << "," << y;
                                ASSERT_EQ(c.b, To8(P.Samples[3 * i + 2])) << x << "," << y;
                            } else {
                                ASSERT_EQ(c.r, To8(P.Samples[i])) << x << "," << y;
                                // Grey has to come out with equal components.
                                ASSERT_EQ(c.b, c.r);
                            }
                        }
                    }
            }
        }
    }
}

// Small files written by hand, for details the netpbm files above do not reach: missing blanks,
// comments and samples above the maximum.
TEST(PXMRead, HeaderAndRasterCases) {
    // P1 with and without blanks: white, black over black, white.
    for (const char* Raster : {"0 1\n1 0", "0110"}) {
        TRead r = ReadPXM(Bytes(std::string("P1 2 2\n") + Raster));
        ASSERT_FALSE(r.Aborted) << Raster;
        EXPECT_TRUE(r.Bitmap->GetPixels_vl1g(0, 0));
        EXPECT_FALSE(r.Bitmap->GetPixels_vl1g(1, 0));
        EXPECT_FALSE(r.Bitmap->GetPixels_vl1g(0, 1));
        EXPECT_TRUE(r.Bitmap->GetPixels_vl1g(1, 1));
    }
    // P5 with maximum 15: 15 is 255 and 7 is 119.
    TRead g = ReadPXM(Bytes(std::string("P5 2 1 15\n") + char(15) + char(7)));
    ASSERT_FALSE(g.Aborted);
    // 15 * 255 / 15 is 255, and for the next pixel 7 * 255 / 15 is 119.
    EXPECT_EQ(g.Bitmap->GetPixels(0, 0), (TRGB{255, 255, 255}));
    EXPECT_EQ(g.Bitmap->GetPixels(1, 0), (TRGB{119, 119, 119}));
    // P6 below 255 is scaled as P5 is.
    TRead c = ReadPXM(Bytes(std::string("P6 1 1 15\n") + char(15) + char(7) + char(0)));
    // The file gives red 15, green 7 and blue 0; the braces name blue first, so the order looks
    // reversed.
    EXPECT_EQ(c.Bitmap->GetPixels(0, 0), (TRGB{0, 119, 255}));
    // Comments before and between the tokens, trimmed, in order.
    TRead m = ReadPXM(Bytes("# first \nP2\n#  second\t\n1 # third\n1 9\n9"));
    ASSERT_FALSE(m.Aborted);
    // One comment stands before the kind, one after it and one behind the width on the same line,
    // so the reader must accept them between different tokens.
    ASSERT_EQ(m.Params->PXM_Comments.Count(), 3);
    EXPECT_EQ(m.Params->PXM_Comments[0], "first");
    EXPECT_EQ(m.Params->PXM_Comments[1], "second");
    EXPECT_EQ(m.Params->PXM_Comments[2], "third");
    // A plain sample above the maximum counts as the maximum.
    TRead over = ReadPXM(Bytes("P2 1 1 9\n70"));
    // Without the limit 70 * 255 / 9 would be 1983, which does not fit a byte.
    EXPECT_EQ(over.Bitmap->GetPixels(0, 0), (TRGB{255, 255, 255}));
    // So does a 16-bit raw sample, read in 8 bits or in the file's own 16.
    const std::vector<uint8_t> Wide =
        Bytes(std::string("P5 2 1 1000\n") + char(0xFF) + char(0xFF) + char(0x01) + char(0xF4));
    // The two samples are 65535, far above the maximum of 1000, and 0x01F4, which is 500 with the
    // high byte first.
    TRead Eight = ReadPXM(Wide);
    ASSERT_FALSE(Eight.Aborted);
    EXPECT_EQ(Eight.Bitmap->GetPixels(0, 0), (TRGB{255, 255, 255}));
    TRead Sixteen = ReadPXM(Wide, true);
    ASSERT_FALSE(Sixteen.Aborted);
    ASSERT_EQ(Sixteen.Bitmap->PixelFormat(), vl16g);
    EXPECT_EQ(Sixteen.Bitmap->GetPixels_vl16g(0, 0), 65535);
    // 32767 after integer division. A sample within the range must still be scaled normally beside
    // one that was limited.
    EXPECT_EQ(Sixteen.Bitmap->GetPixels_vl16g(1, 0), 500 * 65535 / 1000);
}

// Inputs that must not be accepted: an unsupported kind, a zero width, a maximum of 0 or above
// 65535, rasters that end early, a huge size without data, and a header that stops before its
// maximum.
TEST(PXMRead, DamagedHeadersAndRastersEndWithTheAbortFlag) {
    for (const char* Text : {"P7 1 1 255\n", "P5 0 1 255\nx", "P5 1 1 0\nx", "P6 1 1 70000\nxxxxxx",
                             "P6 100 100 255\nshort", "P3 2 1 255\n1 2 3 4", "P4 40000 40000\n", "P5 2 2"}) {
        EXPECT_TRUE(ReadPXM(Bytes(Text)).Aborted) << Text;
    }
}

// The probe has to look past the first two characters: a zero width is refused although the kind
// is right, and leading comments are allowed.
TEST(PXMProbe, RecognisesHeadersAndRestoresThePosition) {
    struct Case {
        const char* Text;
        bool Want;
    };
    for (const Case& c : {Case{"P6 3 2 255\n", true}, Case{"# c\nP1\n# d\n4 4", true}, Case{"P6 0 2 255", false},
                          Case{"P8 3 2", false}, Case{"GIF89a", false}}) {
        plat::TMemoryStream S;
        qmtest::LoadStream(S, Bytes(c.Text));
        EXPECT_EQ(TryPXM(S), c.Want) << c.Text;
        // Holds after a refusal as well, so the same stream can be read or probed again from its
        // start.
        EXPECT_EQ(S.Position(), 0);
    }
}

TEST(PXMWrite, CommentsGoIntoTheHeaderAsTheFormatWritesThem) {
    TVLBitmap b(8, 8, vl1g);
    // Zero is black in a vl1g bitmap, while a set bit is black in the file, so the raster must
    // consist of 0xFF bytes.
    b.Fill(0);
    TIOParamsVals p(nullptr);
    p.PXM_Comments.Add("a");
    p.PXM_Comments.Add("b");
    const std::vector<uint8_t> f = Written([&](plat::TStream& S, TProgressRec& Pr) { PXMWriteStream(S, b, p, Pr); });
    // The blank after the kind and the empty line between the comments are part of the expected
    // bytes. A bit map has no maximum, so the raster follows the size directly.
    const std::string Head = "P4 \n# a\n\n# b\n8 8\n";
    // Eight rows of eight pixels take one byte each.
    ASSERT_EQ(f.size(), Head.size() + 8);
    EXPECT_EQ(std::string(f.begin(), f.begin() + std::ptrdiff_t(Head.size())), Head);
    EXPECT_EQ(f.back(), 0xFF);  // black
}

// Checks each written file in two ways: pamfile must describe its kind, size and maximum, and the
// samples in netpbm's plain listing must match the bitmap.
TEST(PXMWrite, EveryFormIsDescribedByPamfileAndReadBackByNetpbm) {
    REQUIRE_TOOL("pamfile");
    REQUIRE_TOOL("pnmtoplainpnm");
    // Wide enough for several of the colour writer's blocks of five pixels and a rest.
    TVLBitmap Colour(37, 4, vl24RGB);
    // 37 pixels are seven blocks of five and a rest of two. The first component wraps above column
    // 12: 13 * 20 is stored as 4.
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 37; ++x)
            Colour.SetPixels_vl24RGB(x, y, TRGB{uint8_t(x * 20), uint8_t(y * 60), uint8_t(x * y)});
    // Values such as 1007 have different high and low bytes, so a detour through 8 bits or swapped
    // bytes would show.
    TVLBitmap Deep(3, 2, vl48RGB);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x)
            Deep.SetPixels_vl48RGB(x, y, TRGB48{uint16_t(x * 1000 + 7), uint16_t(y * 30000), 65535});
    // 11 pixels need two bytes per row and leave five bits unused.
    TVLBitmap Bits(11, 3, vl1g);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 11; ++x) Bits.SetPixels_vl1g(x, y, (x + y) % 3 == 0);
    // Rows of 15,000 bytes: written four at a time, then the last one alone.
    TVLBitmap Wide(5000, 13, vl24RGB);
    for (int32_t y = 0; y < 13; ++y)
        for (int32_t x = 0; x < 5000; ++x)
            Wide.SetPixels_vl24RGB(x, y, TRGB{uint8_t(x), uint8_t(y * 19), uint8_t(x ^ y)});
    // One file to write: the source bitmap, the two parameters that choose the form, and the text
    // pamfile must print.
    struct Case {
        const char* Name;
        TVLBitmap* Bitmap;
        int32_t BitsPerSample, SamplesPerPixel;
        const char* Pamfile;
    };
    // The form follows the parameters and not only the bitmap: the same 24-bit picture is written
    // as grey, as 8-bit colour and as 16-bit colour.
    const Case Cases[] = {
        {"P4", &Bits, 1, 1, "PBM raw, 11 by 3"},
        {"P5", &Colour, 8, 1, "PGM raw, 37 by 4  maxval 255"},
        {"P6 16 bits", &Colour, 16, 3, "PPM raw, 37 by 4  maxval 65535"},
        {"P6 48-bit bitmap", &Deep, 16, 3, "PPM raw, 3 by 2  maxval 65535"},
        {"P6", &Colour, 8, 3, "PPM raw, 37 by 4  maxval 255"},
        {"P6 in several writes", &Wide, 8, 3, "PPM raw, 5000 by 13  maxval 255"},
    };
    qmtest::TempDir Dir;
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.Name);
        TIOParamsVals p(nullptr);
        p.BitsPerSample = c.BitsPerSample;
        p.SamplesPerPixel = c.SamplesPerPixel;
        const std::string Path = Dir.File("w.pnm");
        qmtest::WriteFileBytes(
            Path, Written([&](plat::TStream& S, TProgressRec& Pr) { PXMWriteStream(S, *c.Bitmap, p, Pr); }));
        std::string Info;
        ASSERT_EQ(qmtest::RunCommand("pamfile " + Path, &Info), 0);
        // Looked for as a part of the output, because pamfile also prints the file's name.
        EXPECT_NE(Info.find(c.Pamfile), std::string::npos) << Info;
        TPlain P;
        ASSERT_TRUE(PlainSamples("cat " + Path, P));
        const int32_t W = c.Bitmap->GetWidth();
        for (int32_t y = 0; y < c.Bitmap->GetHeight(); ++y)
            for (int32_t x = 0; x < W; ++x) {
                const size_t i = size_t(y) * W + x;
                // The source bitmap's address tells which comparison applies; the remaining cases
                // differ by their sample count and depth.
                if (c.Bitmap == &Bits) {
                    // White is 0 in the file and true in the bitmap.
                    ASSERT_EQ(P.Samples[i], Bits.GetPixels_vl1g(x, y) ? 0 : 1);
                } else if (c.Bitmap == &Deep) {
                    const TRGB48 v = Deep.GetPixels_vl48RGB(x, y);
                    ASSERT_EQ(P.Samples[3 * i], v.r);
                    ASSERT_EQ(P.Samples[3 * i + 1], v.g);
                    ASSERT_EQ(P.Samples[3 * i + 2], v.b);
                } else if (c.SamplesPerPixel == 1) {
                    const TRGB v = c.Bitmap->GetPixels(x, y);
                    // Grey is the weighted sum 21, 71, 8 of red, green, blue. The tolerance of 1
                    // allows for rounding: red 1, green 60, blue 20 give 44.41, so 44 and 45 both
                    // pass.
                    ASSERT_NEAR(P.Samples[i], (v.r * 21 + v.g * 71 + v.b * 8) / 100.0, 1.0);
                } else {
                    const TRGB v = c.Bitmap->GetPixels(x, y);
                    // Widening to 16 bits repeats the byte: 255 * 257 is 65535 and 20 * 257 is
                    // 0x1414.
                    const int64_t k = c.BitsPerSample == 16 ? 257 : 1;
                    ASSERT_EQ(P.Samples[3 * i], v.r * k);
                    ASSERT_EQ(P.Samples[3 * i + 1], v.g * k);
                    ASSERT_EQ(P.Samples[3 * i + 2], v.b * k);
                }
            }
    }
}

// --- WBMP ----------------------------------------------------------------------------------------

TEST(WBMP, NetpbmAndWeReadEachOthersFiles) {
    // Works in both directions, so an error shared by our reader and writer would not go unseen.
    REQUIRE_TOOL("pbmtowbmp");
    REQUIRE_TOOL("wbmptopbm");
    qmtest::TempDir Dir;
    // netpbm's file, 300 pixels wide (a two-byte width).
    ASSERT_EQ(qmtest::RunCommand("pbmmake -g 300 3 | pbmtowbmp > " + Dir.File("n.wbmp")), 0);
    const std::vector<uint8_t> N = qmtest::ReadFileBytes(Dir.File("n.wbmp"));
    ASSERT_GE(N.size(), 4u);
    // 300 is 2 * 128 + 44: the first byte holds 2 with the high bit set for "more follows", the
    // second holds 44.
    EXPECT_EQ(N[2], 0x82);
    EXPECT_EQ(N[3], 0x2C);
    TRead r = ReadWBMP(N);
    ASSERT_FALSE(r.Aborted);
    EXPECT_EQ(r.Bitmap->GetWidth(), 300);
    TPlain P;
    ASSERT_TRUE(PlainSamples("wbmptopbm " + Dir.File("n.wbmp"), P));
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 300; ++x)
            ASSERT_EQ(r.Bitmap->GetPixels_vl1g(x, y), P.Samples[size_t(y * 300 + x)] == 0);

    // Ours.
    TVLBitmap b(13, 2, vl1g);
    // The two rows differ, and 13 pixels leave three unused bits in the second byte of each.
    for (int32_t x = 0; x < 13; ++x) {
        b.SetPixels_vl1g(x, 0, x % 2 == 0);
        b.SetPixels_vl1g(x, 1, x % 3 == 0);
    }
    TIOParamsVals p(nullptr);
    qmtest::WriteFileBytes(Dir.File("o.wbmp"),
                           Written([&](plat::TStream& S, TProgressRec& Pr) { WBMPWriteStream(S, b, p, Pr); }));
    TPlain O;
    ASSERT_TRUE(PlainSamples("wbmptopbm " + Dir.File("o.wbmp"), O));
    ASSERT_EQ(O.W, 13);
    // In the listing 1 is black, while true in the bitmap is white.
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 13; ++x) ASSERT_EQ(O.Samples[size_t(y * 13 + x)], b.GetPixels_vl1g(x, y) ? 0 : 1);
}

// Sizes above 255 are written whole, as multi-byte integers, and netpbm reads every pixel.
TEST(WBMP, LargePicturesAreWrittenAtTheirFullSize) {
    REQUIRE_TOOL("wbmptopbm");
    qmtest::TempDir Dir;
    TVLBitmap b(257, 131, vl1g);
    // The last column and the last row are forced to white, so a picture cut at either edge fails.
    // Column 256 is alone in the 33rd byte of its row.
    for (int32_t y = 0; y < 131; ++y)
        for (int32_t x = 0; x < 257; ++x) b.SetPixels_vl1g(x, y, (x * 7 + y * 3) % 5 == 0 || x == 256 || y == 130);
    TIOParamsVals p(nullptr);
    // Written keeps its abort flag to itself, so the state is taken from the progress record
    // inside the callback.
    bool Aborted = true;
    const std::vector<uint8_t> f = Written([&](plat::TStream& S, TProgressRec& Pr) {
        WBMPWriteStream(S, b, p, Pr);
        Aborted = Pr.Aborted();
    });
    EXPECT_FALSE(Aborted);
    ASSERT_GE(f.size(), 6u);
    // Two zero bytes for type and fixed header, then the sizes: 257 is 2 * 128 + 1, and 131 is 1 *
    // 128 + 3.
    EXPECT_EQ(std::vector<uint8_t>(f.begin(), f.begin() + 6), (std::vector<uint8_t>{0, 0, 0x82, 0x01, 0x81, 0x03}));
    // 257 bits round up to 33 bytes per row, which makes 4323 bytes of raster behind the header.
    EXPECT_EQ(f.size(), 6u + 33 * 131);
    qmtest::WriteFileBytes(Dir.File("big.wbmp"), f);
    TPlain O;
    ASSERT_TRUE(PlainSamples("wbmptopbm " + Dir.File("big.wbmp"), O));
    ASSERT_EQ(O.W, 257);
    ASSERT_EQ(O.H, 131);
    ASSERT_EQ(O.Samples.size(), size_t(257 * 131));
    for (int32_t y = 0; y < 131; ++y)
        for (int32_t x = 0; x < 257; ++x) ASSERT_EQ(O.Samples[size_t(y * 257 + x)], b.GetPixels_vl1g(x, y) ? 0 : 1);
}

TEST(WBMP, DamagedHeadersEndWithTheAbortFlag) {
    // In order: a type other than 0, a second header byte other than 0, a zero width, a width of
    // 270549121 without a raster, and a 9 by 9 picture with one byte instead of 18.
    const std::vector<std::vector<uint8_t>> Cases = {
        {1, 0, 1, 1, 0}, {0, 1, 1, 1, 0}, {0, 0, 0, 1}, {0, 0, 0x81, 0x81, 0x81, 0x81, 0x01, 1}, {0, 0, 9, 9, 0}};
    for (const auto& c : Cases) EXPECT_TRUE(ReadWBMP(c).Aborted);
}

// An integer of the header takes up to five bytes, enough for any 32-bit value (leading groups of
// zero included); a sixth is refused, as is a size beyond the limit, before anything is allocated.
TEST(WBMP, HeaderIntegersOfUpToFiveBytes) {
    // Four empty groups and then 9 make the width. Each row takes two bytes: 0xFF, 0x80 is nine
    // white pixels, and the second row is black.
    TRead r = ReadWBMP({0, 0, 0x80, 0x80, 0x80, 0x80, 0x09, 2, 0xFF, 0x80, 0x00, 0x00});
    ASSERT_FALSE(r.Aborted);
    EXPECT_EQ(r.Bitmap->GetWidth(), 9);
    EXPECT_EQ(r.Bitmap->GetHeight(), 2);
    // The same file with one more empty group. The value would still be 9, so it is the length of
    // the integer that is refused.
    EXPECT_TRUE(ReadWBMP({0, 0, 0x80, 0x80, 0x80, 0x80, 0x80, 0x09, 2, 0xFF, 0x80, 0x00, 0x00}).Aborted);
    // Four bits from the first group and 28 from the others, all set, give 4294967295, which would
    // be -1 as a signed 32-bit number.
    TRead Huge = ReadWBMP({0, 0, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F, 1, 0});
    EXPECT_TRUE(Huge.Aborted);
    // The bitmap still has its initial size, so the refusal came before any allocation.
    EXPECT_EQ(Huge.Bitmap->GetWidth(), 0);
}

}  // namespace
}  // namespace velbrin
