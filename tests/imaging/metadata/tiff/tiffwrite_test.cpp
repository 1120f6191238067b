// The TIFF writer: entry makers and rationals, the pixel layouts and compressions read back by
// libtiff's tools and ImageMagick, pages inserted into existing structures, and the tags read back
// by the library's own reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/metadata/tiff/tiffread.h"
#include "imaging/metadata/tiff/tiffstripwriter.h"
#include "imaging/metadata/tiff/tiffwrite.h"
#include "imaging/metadata/tiff/tiflzw.h"
#include "imaging/metadata/vlconvertcolor.h"
#include "imaging/metadata/vlioparams.h"
#include "imaging/metadata/vliptcinfolist.h"
#include "imaging/metadata/vltagshandler.h"
#include "imaging/metadata/vltifftags.h"
#include "tests/support/oracles.h"
#include "tests/support/paramprint.h"
#include "tests/support/testsupport.h"

using namespace velbrin;

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the whole buffer whatever the stream's position, so bytes that stood before the page are
// included and offsets counted from the stream start index straight into the result.
Bytes StreamBytes(plat::TMemoryStream& M) {
    const uint8_t* P = static_cast<const uint8_t*>(M.Memory());
    return Bytes(P, P + M.Size());
}

// Writes one page into Stream (new or appended); answers the writer's page count.
int32_t WritePage(plat::TMemoryStream& Stream, bool Append, TVLBitmap* Bitmap, TIOParamsVals& P) {
    // The writer reports failure through this flag as well as its return value. The helper expects
    // it to stay clear, so tests of refused or short writes call TIFFWriteStream themselves.
    std::atomic<bool> Abort{false};
    TProgressRec Progress;
    Progress.AbortFlag = &Abort;
    const int32_t Pages = TIFFWriteStream(Stream, Append, Bitmap, P, Progress);
    EXPECT_FALSE(Abort.load());
    return Pages;
}

// ---- rationals and entry makers -----------------------------------------------------------------

struct RationalCase {
    double Value;
    bool Signed;
    // Num holds the 32-bit pattern of the numerator, so a signed result of -250000 is listed as
    // uint32_t(-250000) and one unsigned comparison serves both kinds.
    uint32_t Num, Den;
};

TEST(TIFFMakeRational, ScalesTheDenominatorDownUntilTheValueFits) {
    // The usual denominator is 1000000: 0.5 becomes 500000/1000000. For 3000.7 that would need
    // 3000700000, beyond the signed 32-bit range, so the expected scale is one step lower:
    // 300070000/100000. Values that six decimals can't give back, such as 1/60, are expected as a
    // reduced fraction instead.
    const RationalCase Cases[] = {
        {0.5, false, 500000, 1000000},
        {3000.7, false, 300070000, 100000},
        {0.0, false, 0, 1000000},
        {-0.25, true, uint32_t(-250000), 1000000},  // signed: negative numerator
        {-2.0 / 3.0, true, uint32_t(-2), 3},
        {-1.5, false, 0, 1000000},  // unsigned: no negative values
        {1.0 / 60, false, 1, 60},   // kept exact when a fraction gives it
        {-1.0 / 3, true, uint32_t(-1), 3},
        {5e12, false, 4294967295u, 1},  // never a zero denominator
        {-5e12, true, uint32_t(-2147483647), 1},
        // Long decimals: the smallest fraction of 32-bit terms that gives the value back, not the
        // value rounded to six decimals (2.123457, 0.123457) or to 0.
        {3e-10, false, 1, 3333333333u},
        {2.1234567891, false, 76844045, 36188184},
        {0.1234567891234, false, 45722140, 370349337},
        {-0.1234567891234, true, uint32_t(-45722140), 370349337},
        // None gives it back: the closest one.
        {1.0 / 3 + 1e-12, false, 1, 3},
        {0x1p-33 * 1.01, false, 1, 4294967295u},  // nearer to 1/4294967295 than to 0
        {0x1p-33 * 0.99, false, 0, 1},
        {1e-12, false, 0, 1},
    };
    for (const RationalCase& c : Cases) {
        // Neither 7 occurs in the table as a numerator or a denominator, so a call that leaves an
        // output unset can't match by chance.
        uint32_t N = 7, D = 7;
        TIFFMakeRational(c.Value, c.Signed, N, D);
        EXPECT_EQ(N, c.Num) << c.Value;
        EXPECT_EQ(D, c.Den) << c.Value;
    }
}

// The tags of page 0 of a structure through the library's tag reader.
struct Loaded {
    // Env.Stream is set to the address of this member, and values are read through it later, so
    // the tags are usable only while this object lives.
    plat::TMemoryStream Stream;
    TTIFFEnv Env;
    int32_t Pages = 0;
    bool Ok = false;
    // Start is the position of the TIFF header within B, which isn't 0 when other bytes come
    // before the page. Index picks the page whose tags are loaded.
    explicit Loaded(const Bytes& B, int64_t Start = 0, int32_t Index = 0) {
        Stream.WriteBuffer(B.data(), int64_t(B.size()));
        // Writing has left the position at the end. The reader begins at the current position, so
        // it must be put back on the header first.
        Stream.SetPosition(Start);
        Env.Stream = &Stream;
        // The ASSERT macros return from the function and can't be used in a constructor, so the
        // result is kept for the test to check.
        Ok = TIFFLoadTags(Stream, Pages, Index, Env);
    }
    // Answers null when the page lacks the tag. The pointer leads into Env.Tags and holds only as
    // long as that vector isn't changed.
    const TTIFFTAG* Tag(uint16_t Code) const {
        const int32_t i = TIFFFindTAG(Code, Env);
        return i < 0 ? nullptr : &Env.Tags[size_t(i)];
    }
};

TEST(TTIFFTagWriter, StringsInlineUpToFourCharactersAndValuesAtEvenOffsets) {
    struct Case {
        std::string Text;
        // Up to four characters are counted without a terminator, as "abcd" gives 4. Longer texts
        // count their closing zero: "abcde" gives 5 + 1 = 6, and the 22 characters of the last
        // case give 23.
        uint32_t Count;
        bool Inline;
    };
    const Case Cases[] = {
        {"abcd", 4, true}, {"abcde", 6, false}, {"ab", 2, true}, {"a longer document name", 23, false}};
    for (const Case& c : Cases) {
        plat::TMemoryStream M;
        TIOParamsVals P(nullptr);
        P.TIFF_DocumentName = c.Text;
        TVLBitmap B(3, 2, vl24RGB);
        // An odd start: every value offset must still come out even.
        const uint8_t Pad = 0x55;
        M.WriteBuffer(&Pad, 1);
        ASSERT_EQ(WritePage(M, false, &B, P), 1);
        // The header stands at position 1, behind the pad byte.
        Loaded L(StreamBytes(M), 1);
        ASSERT_TRUE(L.Ok);
        const TTIFFTAG* T = L.Tag(269);
        ASSERT_NE(T, nullptr) << c.Text;
        EXPECT_EQ(T->DataNum, c.Count) << c.Text;
        std::string Read;
        TIFFReadString(L.Env, 269, Read);
        EXPECT_EQ(Read, c.Text);
        // All entries of the page are checked, not just the name. A value of more than four bytes
        // doesn't fit the entry and is stored elsewhere, so its position must be even; six bytes
        // of "abcde" are such a value, four of "abcd" are not.
        for (const TTIFFTAG& E : L.Env.Tags) {
            if (uint64_t(E.DataNum) * TIFFTypeSize(E.DataType) > 4) {
                EXPECT_EQ(E.DataPos % 2, 0u) << E.IdTag;
            }
        }
        if (!c.Inline) {
            EXPECT_GT(T->DataPos, 1u);
        }
    }
}

TEST(TIFFWriteStream, APageWrittenAfterOtherBytesCountsItsOffsetsFromTheStreamStart) {
    plat::TMemoryStream M;
    const Bytes Lead(12, 0xEE);
    M.WriteBuffer(Lead.data(), 12);
    TIOParamsVals P(nullptr);
    TVLBitmap B(5, 3, vl24RGB);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 5; ++x) B.SetPixels_vl24RGB(x, y, TRGB{uint8_t(x), uint8_t(y), uint8_t(40 + x * y)});
    ASSERT_EQ(WritePage(M, false, &B, P), 1);
    const Bytes All = StreamBytes(M);
    ASSERT_GT(All.size(), 20u);
    EXPECT_EQ(All[12], 'I');
    // Bytes 16 to 19 are the low-byte-first offset of the first directory, four bytes into the
    // header at 12. Counted from the stream start it must lie beyond that 8-byte header, so above
    // 12 + 8 = 20. The last byte is widened before the shift because it can reach the sign bit of
    // an int.
    const uint32_t First = All[16] | All[17] << 8 | All[18] << 16 | uint32_t(All[19]) << 24;
    EXPECT_GT(First, 12u + 8u);
    // The strip offset is absolute: the first stored pixel (red, green, blue of 0,0) is there.
    plat::TMemoryStream S;
    S.WriteBuffer(All.data(), int64_t(All.size()));
    // The header is found from the current position, while the offsets it leads to count from the
    // stream start.
    S.SetPosition(12);
    TTIFFEnv Env;
    Env.Stream = &S;
    int32_t Pages = 0;
    ASSERT_TRUE(TIFFLoadTags(S, Pages, 0, Env));
    const uint32_t Strip = uint32_t(TIFFReadSingleValDef(Env, 273, 0));
    // Stops the test here if the offset is wrong, since the lines below index the vector with it.
    ASSERT_LT(Strip + 3, All.size());
    // TRGB is initialised blue, green, red, so the 40 given last for pixel 0,0 is its red sample,
    // which the file stores first.
    EXPECT_EQ(All[Strip], 40);
    EXPECT_EQ(All[Strip + 1], 0);
    EXPECT_EQ(All[Strip + 2], 0);
}

TEST(TIFFWriteStream, IptcXmpPageNumberAndPositionsReadBack) {
    plat::TMemoryStream M;
    TIOParamsVals P(nullptr);
    P.XMP_Info = "<x:xmpmeta>abc</x:xmpmeta>";
    P.TIFF_PageName = "page one";
    P.TIFF_PageNumber = 2;
    P.TIFF_PageCount = 5;
    // Only the horizontal position is set. The page must then carry tag 286 and leave out 287, its
    // vertical counterpart.
    P.TIFF_XPos = 3;
    TVLBitmap B(2, 2, vl24RGB);
    ASSERT_EQ(WritePage(M, false, &B, P), 1);
    Loaded L(StreamBytes(M));
    ASSERT_TRUE(L.Ok);
    const Bytes X = TIFFReadRawData(L.Env, 700);
    EXPECT_EQ(std::string(X.begin(), X.end()), P.XMP_Info);
    std::string Name;
    TIFFReadString(L.Env, 285, Name);
    EXPECT_EQ(Name, "page one");
    // Tag 297 holds two values, the page number and the page count, both written as they were
    // given.
    EXPECT_EQ(TIFFReadIndexValN(L.Env, 297, 0), 2);
    EXPECT_EQ(TIFFReadIndexValN(L.Env, 297, 1), 5);
    EXPECT_DOUBLE_EQ(TIFFReadSingleRational(L.Env, 286), 3.0);
    EXPECT_EQ(L.Tag(287), nullptr);
    // The default of -1 tells a missing tag 254 from one that is present with the value 0.
    EXPECT_EQ(TIFFReadSingleValDef(L.Env, 254, -1), 0);
}

TEST(TIFFWriteStream, LzwWithoutAnEncoderIsWrittenUncompressedWithoutPredictor) {
    // The default encoder is a global shared with the other tests. It is put back straight after
    // the write and before the first ASSERT, because a failing ASSERT returns from the test at
    // once.
    const TTIFFLZWCompFunc Saved = DefTIFF_LZWCOMPFUNC;
    DefTIFF_LZWCOMPFUNC = nullptr;
    plat::TMemoryStream M;
    TIOParamsVals P(nullptr);
    // The encoder can be supplied here or through the global default, so both are cleared.
    P.TIFF_LZWCompFunc = nullptr;
    P.TIFF_Compression = ioTIFF_LZW;
    TVLBitmap B(4, 4, vl24RGB);
    WritePage(M, false, &B, P);
    DefTIFF_LZWCOMPFUNC = Saved;
    Loaded L(StreamBytes(M));
    ASSERT_TRUE(L.Ok);
    // Code 1 means uncompressed. The tag must name what was really written and not the LZW that
    // was asked for, or a reader would try to decode plain rows.
    EXPECT_EQ(TIFFReadSingleValDef(L.Env, 259, 0), 1);
    // Tag 317 tells readers to undo differences between neighbouring pixels. These rows are stored
    // as they are, so it must be absent.
    EXPECT_EQ(L.Tag(317), nullptr);
}

// An emptied colour-conversion hook: the writer converts as the library's own conversion does, as
// the readers do, instead of calling nothing.
TEST(TIFFWriteStream, CmykFromRGBWithAnEmptyColourHookConvertsAsTheDefault) {
    TVLBitmap B(3, 2, vl24RGB);
    B.Fill(plat::RGB(200, 100, 50));
    auto Write = [&B] {
        plat::TMemoryStream M;
        TIOParamsVals P(nullptr);
        P.TIFF_PhotometInterpret = ioTIFF_CMYK;
        WritePage(M, false, &B, P);
        return StreamBytes(M);
    };
    // The global hook is pointed at the library's default function for the reference write, so the
    // comparison doesn't depend on what was installed before. The old value goes back before the
    // checks below can return.
    const TVLConvertColorFunction Saved = std::exchange(VLConvertColorFunction, &VLDefaultConvertColorFunction);
    const auto WithDefault = Write();
    VLConvertColorFunction = nullptr;
    const auto WithoutHook = Write();
    VLConvertColorFunction = Saved;
    // Compares the two files byte for byte, which covers tags and pixels alike.
    EXPECT_EQ(WithoutHook, WithDefault);
    Loaded L(WithoutHook);
    ASSERT_TRUE(L.Ok);
    // Value 5 is the code for separated inks. It shows that the conversion was really asked for;
    // two equal RGB files would pass the comparison above as well.
    EXPECT_EQ(TIFFReadSingleValDef(L.Env, 262, 0), 5);
}

TEST(TIFFWriteStream, AppendingToABigEndianStructureIsRefused) {
    plat::TMemoryStream M;
    // A big-endian header: "MM", the number 42 with its high byte first, and a first-directory
    // offset of 0. The writer's own pages begin with 'I', the little-endian mark, and one
    // structure can't mix the two orders.
    const uint8_t Header[8] = {'M', 'M', 0, 42, 0, 0, 0, 0};
    M.WriteBuffer(Header, 8);
    M.SetPosition(0);
    TIOParamsVals P(nullptr);
    TVLBitmap B(2, 2, vl24RGB);
    std::atomic<bool> Abort{false};
    TProgressRec Progress;
    Progress.AbortFlag = &Abort;
    EXPECT_EQ(TIFFWriteStream(M, true, &B, P, Progress), 0);
    EXPECT_TRUE(Abort.load());
    // The refusal must come before anything is written, so the existing eight bytes stay as the
    // whole stream.
    EXPECT_EQ(M.Size(), 8);
}

// ---- strips ------------------------------------------------------------------------------------

TEST(TIFFStripLayout, AboutHalfAMebibytePerStripExceptJpegAndDeflate) {
    struct Case {
        int32_t Compression, Height, RowLen, Strips, Rows;
    };
    // 1001 rows of 3000 bytes are 3003000 bytes, between five and six half-mebibytes. Dividing the
    // rows by five gives 200, and the row left over needs a sixth strip. Codes 32946 and 7 stay in
    // one strip even at 5000 x 30000 = 150000000 bytes. The last case splits exactly: 1024 rows of
    // 512 bytes are half a mebibyte.
    const Case Cases[] = {
        {1, 1001, 3000, 6, 200},  // five strips of 200 rows and one of 1
        {5, 10, 30, 1, 10},      {32946, 5000, 30000, 1, 5000}, {7, 5000, 30000, 1, 5000}, {32773, 2048, 512, 2, 1024},
    };
    for (const Case& c : Cases) {
        int32_t S = 0, R = 0;
        TIFFStripLayout(c.Compression, c.Height, c.RowLen, S, R);
        EXPECT_EQ(S, c.Strips) << c.Compression << " " << c.Height;
        EXPECT_EQ(R, c.Rows) << c.Compression << " " << c.Height;
    }
}

TEST(TIFFPackBitsRow, RunsOfFourOrMoreAndLiteralBlocksOf128) {
    struct Case {
        Bytes In, Out;
    };
    Bytes Lit200(200);
    // Neighbouring bytes all differ, so there is no run to pack and the row must come out as
    // literal blocks.
    for (size_t k = 0; k < Lit200.size(); ++k) Lit200[k] = uint8_t(k);
    // A literal block begins with its length less one, and 128 bytes is the longest. The 200 bytes
    // become 127 with 128 bytes, then 71 with the remaining 72.
    Bytes Lit200Out{127};
    Lit200Out.insert(Lit200Out.end(), Lit200.begin(), Lit200.begin() + 128);
    Lit200Out.push_back(71);
    Lit200Out.insert(Lit200Out.end(), Lit200.begin() + 128, Lit200.end());
    // A negative control byte -n repeats the next byte n + 1 times: -127 stands for 128 copies and
    // -3 for four. A control byte n of 0 or more is followed by n + 1 literal bytes, so 4
    // introduces the five bytes of the second case.
    const Case Cases[] = {
        {Bytes(130, 9), {uint8_t(-127), 9, 1, 9, 9}},  // one run of 128, then two literal bytes
        {{1, 2, 2, 2, 3}, {4, 1, 2, 2, 2, 3}},         // a run of 3 stays literal
        {{5, 5, 5, 5, 6}, {uint8_t(-3), 5, 0, 6}},
        {Lit200, Lit200Out},
    };
    for (const Case& c : Cases) {
        Bytes Out;
        TIFFPackBitsRow(c.In.data(), int32_t(c.In.size()), Out);
        EXPECT_EQ(Out, c.Out);
    }
}

// ---- pages read back by libtiff and ImageMagick ------------------------------------------------

enum class Source { Bilevel, Rgb, Smooth, SmoothGrey, RgbAlpha, GreyRamp4, Grey8, Grey16, FiveColours, Cmyk, Rgb48 };

struct VariantCase {
    const char* Name;
    Source Src;
    int32_t Width, Height;
    // These are the values asked of the writer, not those of the source bitmap. The alpha pages
    // ask for 3 samples and are still expected to read back with a fourth channel.
    int32_t Bits, Samples;
    TIOTIFFPhotometInterpret Photometric;
    TIOTIFFCompression Compression;
    // 1 puts the first pixel in the high bit of a byte, 2 in the low bit. Readers must follow the
    // tag, so the decoded pixels are the same for both.
    int32_t FillOrder;
    int32_t WantCompression;  // the code libtiff must report
    const char* Map;          // ImageMagick's raw layout: gray, rgb, rgba, cmyk
    int32_t Depth;            // 8 or 16
    // The largest difference allowed for a single byte of the raw output: 0 for lossless pages, 6
    // for the JPEG ones. At a depth of 16 the two halves of a sample are compared separately, so a
    // tolerance other than 0 would make sense only at 8.
    int32_t Tolerance;
    TIOJPEGColorspace JpegSpace = ioJPEG_YCbCr;
};
// GoogleTest finds this overload by the argument's type and prints the case name in failure
// messages, where it would otherwise dump the bytes of the struct.
void PrintTo(const VariantCase& C, std::ostream* Os) { *Os << qmtest::Printable(C.Name); }

// Steps by 37 across, 11 down and 85 between channels, wrapping at 256, so swapped axes or
// channels show up. For x 6, y 3, k 1 the sum 222 + 33 + 85 = 340 becomes 84.
uint8_t Level(int32_t x, int32_t y, int32_t k) { return uint8_t((x * 37 + y * 11 + k * 85) & 255); }
// Three pixels in seven are dark: row 0 is dark at x 0, 3 and 5, then repeats from 7. The rows
// below are shifted copies, so the fax coders meet short runs and changes from line to line.
bool Dark(int32_t x, int32_t y) { return (x * 3 + y * 5) % 7 < 3; }
// Initialised blue first, so the first colour is pure red. Five colours fit even the 16 entries of
// a 4-bit palette, which lets the palette pages be compared without tolerance.
const TRGB kFive[5] = {{0, 0, 255}, {0, 200, 0}, {180, 0, 0}, {30, 30, 30}, {250, 250, 250}};

// The picture of each source and the raw samples ImageMagick must give for it.
std::unique_ptr<TVLBitmap> MakeSource(const VariantCase& c, Bytes& Want) {
    const int32_t W = c.Width, H = c.Height;
    std::unique_ptr<TVLBitmap> B;
    // Appends the low byte first, to match the "-endian LSB" given to ImageMagick for the 16-bit
    // cases.
    auto Put16 = [&](uint16_t V) {
        Want.push_back(uint8_t(V));
        Want.push_back(uint8_t(V >> 8));
    };
    switch (c.Src) {
        case Source::Bilevel:
            B = std::make_unique<TVLBitmap>(W, H, vl1g);
            for (int32_t y = 0; y < H; ++y)
                for (int32_t x = 0; x < W; ++x) {
                    B->SetPixels_vl1g(x, y, !Dark(x, y));  // set bits are white
                    Want.push_back(Dark(x, y) ? 0 : 255);
                }
            break;
        case Source::Rgb:
        case Source::RgbAlpha:
            B = std::make_unique<TVLBitmap>(W, H, vl24RGB);
            for (int32_t y = 0; y < H; ++y)
                for (int32_t x = 0; x < W; ++x) {
                    const TRGB C{Level(x, y, 2), Level(x, y, 1), Level(x, y, 0)};
                    B->SetPixels_vl24RGB(x, y, C);
                    // The members are taken by name in red, green, blue order, because the order
                    // inside TRGB is the reverse of the raw layout.
                    Want.insert(Want.end(), {C.r, C.g, C.b});
                    if (c.Src == Source::RgbAlpha) {
                        // Alpha is pushed right after the pixel's three colours, as the "rgba"
                        // layout interleaves them. It wraps too: x 6, y 0 gives 300, stored as 44.
                        const uint8_t A = uint8_t((x * 50 + y) & 255);
                        B->SetAlpha(x, y, A);
                        Want.push_back(A);
                    }
                }
            break;
        case Source::Smooth:  // lossy coders: gentle gradients
            B = std::make_unique<TVLBitmap>(W, H, vl24RGB);
            for (int32_t y = 0; y < H; ++y)
                for (int32_t x = 0; x < W; ++x) {
                    // The sizes used keep these sums below 256: at 64 x 32 red ends at 60 + 2 * 63
                    // = 186. A larger page could wrap from 255 to 0, a sharp edge that JPEG would
                    // blur beyond the tolerance.
                    const TRGB C{uint8_t(100 + y), uint8_t(40 + 2 * y), uint8_t(60 + 2 * x)};
                    B->SetPixels_vl24RGB(x, y, C);
                    Want.insert(Want.end(), {C.r, C.g, C.b});
                }
            break;
        case Source::SmoothGrey:
            B = std::make_unique<TVLBitmap>(W, H, vl24RGB);
            for (int32_t y = 0; y < H; ++y)
                for (int32_t x = 0; x < W; ++x) {
                    // One value per pixel is expected, since the page is read back as "gray"
                    // although the source bitmap is RGB. At 48 x 16 the largest is 60 + 94 + 15 =
                    // 169, so nothing wraps.
                    const uint8_t V = uint8_t(60 + 2 * x + y);
                    B->SetPixels_vl24RGB(x, y, TRGB{V, V, V});
                    Want.push_back(V);
                }
            break;
        case Source::GreyRamp4:
            B = std::make_unique<TVLBitmap>(W, H, vl24RGB);
            for (int32_t y = 0; y < H; ++y)
                for (int32_t x = 0; x < W; ++x) {
                    // Multiples of 17 from 0 to 255 are exactly the levels a 4-bit sample can
                    // express: level 5 expands to 85. Any other grey would be rounded, and the
                    // comparison allows no difference.
                    const uint8_t V = uint8_t(17 * ((x + y) % 16));
                    B->SetPixels_vl24RGB(x, y, TRGB{V, V, V});
                    Want.push_back(V);
                }
            break;
        case Source::Grey8:
            B = std::make_unique<TVLBitmap>(W, H, vl8g);
            for (int32_t y = 0; y < H; ++y)
                for (int32_t x = 0; x < W; ++x) {
                    B->SetPixels_vl8(x, y, Level(x, y, 0));
                    Want.push_back(Level(x, y, 0));
                }
            break;
        case Source::Grey16:
            B = std::make_unique<TVLBitmap>(W, H, vl16g);
            for (int32_t y = 0; y < H; ++y)
                for (int32_t x = 0; x < W; ++x) {
                    // The largest value for 21 x 5 is 20 * 1000 + 4 * 77 = 20308, within 16 bits.
                    // Most values have two differing bytes, so a swapped byte order is noticed.
                    const uint16_t V = uint16_t(x * 1000 + y * 77);
                    B->SetPixels_vl16g(x, y, V);
                    Put16(V);
                }
            break;
        case Source::FiveColours:
            B = std::make_unique<TVLBitmap>(W, H, vl24RGB);
            for (int32_t y = 0; y < H; ++y)
                for (int32_t x = 0; x < W; ++x) {
                    // Gives runs of three equal pixels, moved on by one colour in the next row.
                    const TRGB C = kFive[(x / 3 + y) % 5];
                    B->SetPixels_vl24RGB(x, y, C);
                    Want.insert(Want.end(), {C.r, C.g, C.b});
                }
            break;
        case Source::Cmyk:
            B = std::make_unique<TVLBitmap>(W, H, vlCMYK);
            for (int32_t y = 0; y < H; ++y)
                for (int32_t x = 0; x < W; ++x) {
                    // Stored as complements of the ink amounts.
                    const TCMYK C{Level(x, y, 0), Level(x, y, 1), Level(x, y, 2), uint8_t(x * 9)};
                    B->SetPixels_vlCMYK(x, y, C);
                    // ImageMagick reports ink amounts, so the stored complements are turned back:
                    // a stored 0 is expected as 255. The casts are needed because ~ works on an
                    // int and would give a negative number.
                    Want.insert(Want.end(), {uint8_t(~C.c), uint8_t(~C.m), uint8_t(~C.y), uint8_t(~C.k)});
                }
            break;
        case Source::Rgb48:
            B = std::make_unique<TVLBitmap>(W, H, vl48RGB);
            for (int32_t y = 0; y < H; ++y)
                for (int32_t x = 0; x < W; ++x) {
                    const TRGB48 C{uint16_t(x * 2000), uint16_t(y * 3001), uint16_t(x * y * 17)};
                    B->SetPixels_vl48RGB(x, y, C);
                    // Three 16-bit samples make six raw bytes for a pixel, in red, green, blue
                    // order.
                    Put16(C.r);
                    Put16(C.g);
                    Put16(C.b);
                }
            break;
    }
    return B;
}

class TiffVariants : public ::testing::TestWithParam<VariantCase> {};

// The page goes from the writer to a file, tiffinfo and tiffcp check and decode it, and
// ImageMagick turns the uncompressed copy into raw samples. Those are compared with what
// MakeSource worked out from the same formulas, so the library's own reader takes no part.
TEST_P(TiffVariants, LibtiffAcceptsAndDecodesThePixelsWritten) {
    REQUIRE_TOOL("tiffinfo");
    REQUIRE_TOOL("tiffcp");
    REQUIRE_TOOL("convert");
    const VariantCase& c = GetParam();
    Bytes Want;
    auto Bitmap = MakeSource(c, Want);
    TIOParamsVals P(nullptr);
    P.BitsPerSample = c.Bits;
    P.SamplesPerPixel = c.Samples;
    P.TIFF_PhotometInterpret = c.Photometric;
    P.TIFF_Compression = c.Compression;
    P.TIFF_FillOrder = c.FillOrder;
    // Without an encoder the writer falls back to uncompressed data, and the LZW cases would then
    // fail on the reported code.
    P.TIFF_LZWCompFunc = TIFFLZWCompress;
    P.TIFF_JPEGQuality = 95;
    P.TIFF_JPEGColorSpace = c.JpegSpace;
    plat::TMemoryStream M;
    ASSERT_EQ(WritePage(M, false, Bitmap.get(), P), 1);

    qmtest::TempDir Dir;
    const std::string File = Dir.File("page.tif"), Plain = Dir.File("plain.tif"), Raw = Dir.File("pixels.raw");
    qmtest::WriteFileBytes(File, StreamBytes(M));
    std::string Info;
    // With -D the tool reads the image data as well as the tags, so damaged strips are reported
    // too.
    ASSERT_EQ(qmtest::TiffInfo(File, "-D", Info), 0) << Info;
    // The first letter is left off so that both "Error" and "error" are found; the next line does
    // the same for warnings.
    EXPECT_EQ(Info.find("rror"), std::string::npos) << Info;
    EXPECT_EQ(Info.find("arning"), std::string::npos) << Info;
    EXPECT_NE(Info.find("Compression Scheme"), std::string::npos);
    ASSERT_EQ(qmtest::RunCommand("tiffcp " + File + " " + Dir.File("copy.tif") + " 2>&1", &Info), 0) << Info;
    // This copy is what ImageMagick reads below, so the decoding under test is done by tiffcp.
    ASSERT_EQ(qmtest::RunCommand("tiffcp -c none " + File + " " + Plain + " 2>&1", &Info), 0) << Info;
    const auto Dump = qmtest::TiffDump(File);
    ASSERT_FALSE(Dump.empty());
    const qmtest::TDumpedTag* Compression = qmtest::FindDumpedTag(Dump[0], 259);
    ASSERT_NE(Compression, nullptr);
    // Type 3 is the 16-bit SHORT.
    EXPECT_EQ(Compression->Type, 3);
    EXPECT_EQ(Compression->Text, std::to_string(c.WantCompression));
    // A fax page carries the option tag of its own coding and not the other's.
    EXPECT_EQ(qmtest::FindDumpedTag(Dump[0], 292) != nullptr, c.WantCompression == 3);
    // Tag 292 goes with code 3 and tag 293 with code 4. Code 2 and the codings that aren't fax
    // carry neither.
    EXPECT_EQ(qmtest::FindDumpedTag(Dump[0], 293) != nullptr, c.WantCompression == 4);
    ASSERT_EQ(qmtest::RunCommand("convert " + Plain + " -depth " + std::to_string(c.Depth) + " -endian LSB " + c.Map +
                                     ":" + Raw + " 2>&1",
                                 &Info),
              0)
        << Info;
    const Bytes Got = qmtest::ReadFileBytes(Raw);
    // The raw file has no header, so its length is width x height x channels x bytes per sample:
    // 23 * 7 * 3 = 483 for the small RGB page. The loop below relies on the sizes being equal.
    ASSERT_EQ(Got.size(), Want.size());
    // Counting the mismatches gives one failure with a total instead of a message for each wrong
    // byte.
    size_t Bad = 0;
    for (size_t k = 0; k < Want.size(); ++k)
        if (std::abs(int(Got[k]) - int(Want[k])) > c.Tolerance) ++Bad;
    EXPECT_EQ(Bad, 0u) << c.Name;
}

constexpr auto None = ioTIFF_UNCOMPRESSED;
constexpr auto RGB = ioTIFF_RGB;

INSTANTIATE_TEST_SUITE_P(
    Layouts, TiffVariants,
    ::testing::Values(
        VariantCase{"bilevel_none", Source::Bilevel, 37, 9, 1, 1, ioTIFF_BLACKISZERO, None, 1, 1, "gray", 8, 0},
        VariantCase{"bilevel_lzw", Source::Bilevel, 37, 9, 1, 1, ioTIFF_BLACKISZERO, ioTIFF_LZW, 1, 5, "gray", 8, 0},
        VariantCase{"bilevel_packbits", Source::Bilevel, 37, 9, 1, 1, ioTIFF_BLACKISZERO, ioTIFF_PACKBITS, 1, 32773,
                    "gray", 8, 0},
        VariantCase{"bilevel_deflate", Source::Bilevel, 37, 9, 1, 1, ioTIFF_BLACKISZERO, ioTIFF_ZIP, 1, 32946, "gray",
                    8, 0},
        VariantCase{"bilevel_huffman", Source::Bilevel, 37, 9, 1, 1, ioTIFF_BLACKISZERO, ioTIFF_CCITT1D, 1, 2, "gray",
                    8, 0},
        VariantCase{"bilevel_g3", Source::Bilevel, 37, 9, 1, 1, ioTIFF_BLACKISZERO, ioTIFF_G3FAX1D, 1, 3, "gray", 8, 0},
        VariantCase{"bilevel_g3_lsb", Source::Bilevel, 37, 9, 1, 1, ioTIFF_BLACKISZERO, ioTIFF_G3FAX1D, 2, 3, "gray", 8,
                    0},
        VariantCase{"bilevel_g3_2d", Source::Bilevel, 37, 9, 1, 1, ioTIFF_BLACKISZERO, ioTIFF_G3FAX2D, 1, 3, "gray", 8,
                    0},
        VariantCase{"bilevel_g4", Source::Bilevel, 37, 9, 1, 1, ioTIFF_BLACKISZERO, ioTIFF_G4FAX, 1, 4, "gray", 8, 0},
        // Two strips each: the coders restart with a fresh reference line.
        VariantCase{"bilevel_g4_strips", Source::Bilevel, 4096, 2050, 1, 1, ioTIFF_BLACKISZERO, ioTIFF_G4FAX, 1, 4,
                    "gray", 8, 0},
        VariantCase{"bilevel_g3_2d_strips", Source::Bilevel, 4096, 2050, 1, 1, ioTIFF_BLACKISZERO, ioTIFF_G3FAX2D, 1, 3,
                    "gray", 8, 0},
        VariantCase{"rgb_none", Source::Rgb, 23, 7, 8, 3, RGB, None, 1, 1, "rgb", 8, 0},
        VariantCase{"rgb_lzw_predictor", Source::Rgb, 23, 7, 8, 3, RGB, ioTIFF_LZW, 1, 5, "rgb", 8, 0},
        VariantCase{"rgb_packbits", Source::Rgb, 23, 7, 8, 3, RGB, ioTIFF_PACKBITS, 1, 32773, "rgb", 8, 0},
        VariantCase{"rgb_deflate", Source::Rgb, 23, 7, 8, 3, RGB, ioTIFF_ZIP, 1, 32946, "rgb", 8, 0},
        VariantCase{"rgb_lzw_strips", Source::Rgb, 1000, 401, 8, 3, RGB, ioTIFF_LZW, 1, 5, "rgb", 8, 0},
        VariantCase{"rgb_jpeg_ycbcr", Source::Smooth, 64, 32, 8, 3, RGB, ioTIFF_JPEG, 1, 7, "rgb", 8, 6},
        VariantCase{"rgb_jpeg_rgb", Source::Smooth, 64, 32, 8, 3, RGB, ioTIFF_JPEG, 1, 7, "rgb", 8, 6, ioJPEG_RGB},
        VariantCase{"grey_jpeg", Source::SmoothGrey, 48, 16, 8, 3, RGB, ioTIFF_JPEG, 1, 7, "gray", 8, 6,
                    ioJPEG_GRAYLEV},
        // CMYK JPEG data would hold the complements of the ink amounts: coded as RGB instead.
        VariantCase{"cmyk_space_jpeg", Source::Smooth, 40, 16, 8, 4, ioTIFF_CMYK, ioTIFF_JPEG, 1, 7, "rgb", 8, 6,
                    ioJPEG_CMYK},
        VariantCase{"rgba_none", Source::RgbAlpha, 19, 6, 8, 3, RGB, None, 1, 1, "rgba", 8, 0},
        VariantCase{"rgba_lzw", Source::RgbAlpha, 19, 6, 8, 3, RGB, ioTIFF_LZW, 1, 5, "rgba", 8, 0},
        VariantCase{"grey4_none", Source::GreyRamp4, 21, 5, 4, 1, ioTIFF_BLACKISZERO, None, 1, 1, "gray", 8, 0},
        VariantCase{"grey4_lzw", Source::GreyRamp4, 21, 5, 4, 1, ioTIFF_BLACKISZERO, ioTIFF_LZW, 1, 5, "gray", 8, 0},
        VariantCase{"grey8_packbits", Source::Grey8, 21, 5, 8, 1, ioTIFF_BLACKISZERO, ioTIFF_PACKBITS, 1, 32773, "gray",
                    8, 0},
        VariantCase{"grey8_fax_becomes_none", Source::Grey8, 21, 5, 8, 1, ioTIFF_BLACKISZERO, ioTIFF_G4FAX, 1, 1,
                    "gray", 8, 0},
        VariantCase{"grey16_deflate", Source::Grey16, 21, 5, 16, 1, ioTIFF_BLACKISZERO, ioTIFF_ZIP, 1, 32946, "gray",
                    16, 0},
        VariantCase{"palette_none", Source::FiveColours, 22, 6, 8, 1, ioTIFF_RGBPALETTE, None, 1, 1, "rgb", 8, 0},
        VariantCase{"palette_g4_becomes_none", Source::FiveColours, 22, 6, 8, 1, ioTIFF_RGBPALETTE, ioTIFF_G4FAX, 1, 1,
                    "rgb", 8, 0},
        VariantCase{"palette4_lzw", Source::FiveColours, 22, 6, 4, 1, ioTIFF_RGBPALETTE, ioTIFF_LZW, 1, 5, "rgb", 8, 0},
        VariantCase{"cmyk_none", Source::Cmyk, 13, 4, 8, 4, ioTIFF_CMYK, None, 1, 1, "cmyk", 8, 0},
        VariantCase{"cmyk_lzw", Source::Cmyk, 13, 4, 8, 4, ioTIFF_CMYK, ioTIFF_LZW, 1, 5, "cmyk", 8, 0},
        VariantCase{"rgb48_none", Source::Rgb48, 11, 4, 16, 3, RGB, None, 1, 1, "rgb", 16, 0},
        VariantCase{"rgb48_deflate", Source::Rgb48, 11, 4, 16, 3, RGB, ioTIFF_ZIP, 1, 32946, "rgb", 16, 0}),
    [](const ::testing::TestParamInfo<VariantCase>& I) { return std::string(I.param.Name); });

// ---- pages inserted into an existing structure -------------------------------------------------

TEST(TIFFWriteStream, PagesInsertedAtTheImageIndexReadBackInOrder) {
    REQUIRE_TOOL("tiffinfo");
    struct Case {
        int32_t Index;
        std::vector<int32_t> Order;  // the widths of the pages, first to last
    };
    // Pages of widths 10, 11 and 12, then one of width 99 inserted at the index.
    const Case Cases[] = {{0, {99, 10, 11, 12}}, {1, {10, 99, 11, 12}}, {3, {10, 11, 12, 99}}, {7, {10, 11, 12, 99}}};
    for (const Case& c : Cases) {
        plat::TMemoryStream M;
        // The page widths serve as labels, so the order can be read back from the file. The first
        // page starts a new structure and the others are appended, the writer answering the total
        // number of pages after each.
        for (int32_t k = 0; k < 3; ++k) {
            TIOParamsVals P(nullptr);
            P.SetImageIndex(k);
            TVLBitmap B(10 + k, 3, vl24RGB);
            // Appending reads the existing header from the current position, so the stream is
            // rewound before each write.
            M.SetPosition(0);
            ASSERT_EQ(WritePage(M, k > 0, &B, P), k + 1);
        }
        TIOParamsVals P(nullptr);
        // Index 0 puts the page in front, which changes the first directory; index 3 is just past
        // the last of the three pages. An index further out, 7, gives the same order as 3.
        P.SetImageIndex(c.Index);
        P.TIFF_Compression = ioTIFF_PACKBITS;
        TVLBitmap B(99, 3, vl24RGB);
        M.SetPosition(0);
        ASSERT_EQ(WritePage(M, true, &B, P), 4);

        qmtest::TempDir Dir;
        qmtest::WriteFileBytes(Dir.File("pages.tif"), StreamBytes(M));
        std::string Out;
        ASSERT_EQ(qmtest::TiffInfo(Dir.File("pages.tif"), "", Out), 0) << Out;
        std::vector<int32_t> Widths;
        // The label is 13 characters long, so the number starts at At + 13, and stoi stops at the
        // first character that isn't a digit. tiffinfo lists the directories in the order of their
        // chain.
        for (size_t At = Out.find("Image Width: "); At != std::string::npos; At = Out.find("Image Width: ", At + 1))
            Widths.push_back(std::stoi(Out.substr(At + 13)));
        EXPECT_EQ(Widths, c.Order) << "index " << c.Index;
        // tiffcp reads all the pages and their pixels, so a broken link or strip offset makes it
        // fail even where the widths are right.
        ASSERT_EQ(qmtest::RunCommand("tiffcp " + Dir.File("pages.tif") + " " + Dir.File("copy.tif") + " 2>&1", &Out), 0)
            << Out;
    }
}

// ---- maker note, IPTC, old-style JPEG and short writes ------------------------------------------

// The EXIF sub-IFD of page 0 of a structure.
bool LoadExifIFD(Loaded& L, TTIFFEnv& Exif) {
    // Tag 34665 holds the position of the EXIF directory. The default of 0 stands for a missing
    // tag and makes the function answer false.
    const int32_t At = TIFFReadSingleValDef(L.Env, 34665, 0);
    Exif.Stream = &L.Stream;
    // This environment is filled from a directory and not from a header, so the byte order is set
    // by hand. It also borrows L's stream, which means that L must outlive Exif.
    Exif.Intel = true;
    int32_t Pages = 0;
    return At > 0 && TIFFReadIFD(0, At, Exif, Pages);
}

TEST(TIFFWriteStream, MakerNotesAreKeptWhole) {
    // A directory note: a 1,100-byte entry (kept whatever its size) and an inline SHORT; offsets in
    // the block count from its start.
    Bytes Dir(2 + 2 * 12 + 4, 0);
    // Stores the lowest bytes of V first, in the number of bytes given.
    auto Put = [&](size_t At, uint32_t V, int Bytes) {
        for (int k = 0; k < Bytes; ++k) Dir[At + size_t(k)] = uint8_t(V >> (8 * k));
    };
    Put(0, 2, 2);
    // The first 12-byte entry: tag 1, type, count 1100 and the offset of its data. That offset is
    // the directory's size of 2 + 24 + 4 = 30, taken before the data is appended there.
    Put(2, 1, 2), Put(4, ttUndefined, 2), Put(6, 1100, 4), Put(10, uint32_t(Dir.size()), 4);
    // The second entry begins at 2 + 12 = 14. Its two-byte value sits in the entry itself at 22,
    // and the bytes left at zero after it include the link that ends the directory chain.
    Put(14, 2, 2), Put(16, ttShort, 2), Put(18, 1, 4), Put(22, 0xBEEF, 2);
    Bytes Big(1100);
    for (size_t k = 0; k < Big.size(); ++k) Big[k] = uint8_t(k * 7);
    Dir.insert(Dir.end(), Big.begin(), Big.end());
    // A note with its own header is not a bare directory: it goes back as its bytes.
    const std::string Headed("Maker\0\0\0\x02\0 and any bytes that follow", 34);
    struct Case {
        Bytes Block;
        bool Directory;
    };
    for (const Case& c : {Case{Dir, true}, Case{Bytes(Headed.begin(), Headed.end()), false}}) {
        TIOParamsVals P(nullptr);
        P.EXIF_HasEXIF = true;
        P.EXIF_MakerNote->Data().WriteBuffer(c.Block.data(), int64_t(c.Block.size()));
        P.EXIF_MakerNote->Update();
        plat::TMemoryStream M;
        // Without a bitmap only tags are written, and that still counts as one page.
        ASSERT_EQ(WritePage(M, false, nullptr, P), 1);
        Loaded L(StreamBytes(M));
        ASSERT_TRUE(L.Ok);
        TTIFFEnv Exif;
        ASSERT_TRUE(LoadExifIFD(L, Exif));
        const Bytes Note = TIFFReadRawData(Exif, 37500);
        // A note that isn't a directory must match byte for byte. A directory note is read back
        // entry by entry instead, which leaves its offsets free to differ from those of the block
        // that went in.
        if (!c.Directory) {
            EXPECT_EQ(Note, c.Block);
            continue;
        }
        TVLTagsHandler Back;
        TIFFReadMakerNote(Exif, 37500, Back);
        ASSERT_EQ(Back.Env().Tags.size(), 2u);
        EXPECT_EQ(Back.GetRawData(1), Big);
        EXPECT_EQ(Back.GetInteger(2), 0xBEEF);
    }
}

TEST(TIFFWriteStream, IptcIsWrittenAsLongsPaddedWithZeros) {
    // Lengths of 1, 2 and 7 leave the remainders 1, 2 and 3 modulo 4, so different amounts of
    // padding are tried.
    for (const std::string& Caption : {std::string("a"), std::string("ab"), std::string("abcdefg")}) {
        TIOParamsVals P(nullptr);
        P.IPTC_Info->AddStringItem(2, 120, Caption);
        std::unique_ptr<uint8_t[]> Buf;
        int32_t Len = 0;
        // The same list is serialised directly to get the bytes the tag must contain and their
        // unpadded length.
        P.IPTC_Info->SaveToStandardBuffer(Buf, Len, false);
        ASSERT_GT(Len, 0);
        plat::TMemoryStream M;
        TVLBitmap B(2, 2, vl24RGB);
        ASSERT_EQ(WritePage(M, false, &B, P), 1);
        Loaded L(StreamBytes(M));
        const TTIFFTAG* T = L.Tag(33723);
        ASSERT_NE(T, nullptr);
        EXPECT_EQ(T->DataType, ttLong);
        // The count is in four-byte units, rounded up: 9 bytes would need (9 + 3) / 4 = 3 of them.
        EXPECT_EQ(T->DataNum, uint32_t(Len + 3) / 4);
        Bytes Want(Buf.get(), Buf.get() + Len);
        // Fills the expected block with zeros up to whole LONGs, so the padding is compared as
        // well.
        Want.resize(size_t(T->DataNum) * 4, 0);
        const Bytes All = StreamBytes(M);
        ASSERT_LE(size_t(T->DataPos) + Want.size(), All.size());
        EXPECT_EQ(Bytes(All.begin() + T->DataPos, All.begin() + T->DataPos + long(Want.size())), Want);
    }
}

TEST(TIFFWriteStream, OldStyleJpegPagePointsAtItsStartOfScan) {
    REQUIRE_TOOL("djpeg");
    TIOParamsVals P(nullptr);
    P.TIFF_Compression = ioTIFF_OLDJPEG;
    TVLBitmap B(24, 16, vl24RGB);
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 24; ++x) B.SetPixels_vl24RGB(x, y, TRGB{uint8_t(8 * x), uint8_t(10 * y), 128});
    plat::TMemoryStream M;
    ASSERT_EQ(WritePage(M, false, &B, P), 1);
    const Bytes All = StreamBytes(M);
    Loaded L(All);
    ASSERT_TRUE(L.Ok);
    // Tags 513 and 514 give the start and length of a complete JPEG stream inside the file, while
    // 273 gives the strip.
    const uint32_t Start = uint32_t(TIFFReadSingleValDef(L.Env, 513, 0));
    const uint32_t Length = uint32_t(TIFFReadSingleValDef(L.Env, 514, 0));
    const uint32_t Strip = uint32_t(TIFFReadSingleValDef(L.Env, 273, 0));
    ASSERT_LE(size_t(Start) + Length, All.size());
    // FF D8 opens a JPEG stream and FF DA opens its scan, so the strip lies inside the stream,
    // behind the tables and the frame header.
    EXPECT_EQ(All[Start], 0xFF);
    EXPECT_EQ(All[Start + 1], 0xD8);
    ASSERT_LT(size_t(Strip) + 1, All.size());
    EXPECT_EQ(All[Strip], 0xFF);
    EXPECT_EQ(All[Strip + 1], 0xDA);
    // The strip runs from the scan marker to the end of the JPEG stream. With a start of 100, a
    // length of 1000 and the strip at 700, its byte count would be 400.
    EXPECT_EQ(uint32_t(TIFFReadSingleValDef(L.Env, 279, 0)), Start + Length - Strip);
    EXPECT_EQ(TIFFReadSingleValDef(L.Env, 512, 0), 1);
    // The second value of tag 530 is the vertical subsampling of the colour channels: one chroma
    // row for two rows of pixels.
    EXPECT_EQ(TIFFReadIndexValN(L.Env, 530, 1), 2);
    Bytes Pnm;
    // Only the piece named by 513 and 514 is passed on, so it must decode without the rest of the
    // TIFF.
    ASSERT_EQ(qmtest::RunWithInput("djpeg -pnm", Bytes(All.begin() + Start, All.begin() + Start + Length), Pnm), 0);
    // The first nine characters of a colour PNM: the P6 mark, then width and height.
    EXPECT_EQ(std::string(Pnm.begin(), Pnm.begin() + 9), "P6\n24 16\n");
}

// A stream that takes only its first Cap bytes.
class TCappedStream : public plat::TMemoryStream {
public:
    explicit TCappedStream(int64_t Cap) : FCap(Cap) {}
    int64_t Write(const void* Buffer, int64_t Count) override {
        // The room left depends on the position and not on how much was written before. With a cap
        // of 40 a write of 8 bytes at 36 stores 4, and one at 40 stores none. Going back to
        // position 0 makes room again, so a header written after the failure would get through and
        // be noticed.
        const int64_t Room = std::max<int64_t>(0, FCap - Position());
        return plat::TMemoryStream::Write(Buffer, std::min(Count, Room));
    }

private:
    int64_t FCap;
};

TEST(TIFFWriteStream, AShortWriteSetsTheAbortFlagAndWritesNoHeader) {
    const TIOTIFFCompression Compressions[] = {None, ioTIFF_LZW, ioTIFF_PACKBITS, ioTIFF_ZIP, ioTIFF_JPEG};
    for (TIOTIFFCompression C : Compressions) {
        // A cap of 4 is less than the 8-byte header. The others let the writer get further before
        // it fails, while the raw pixels alone take 40 * 30 * 3 = 3600 bytes.
        for (int64_t Cap : {4, 40, 300}) {
            TCappedStream M(Cap);
            TIOParamsVals P(nullptr);
            P.TIFF_Compression = C;
            P.TIFF_LZWCompFunc = TIFFLZWCompress;
            TVLBitmap B(40, 30, vl24RGB);
            for (int32_t y = 0; y < 30; ++y)  // noise: no coder gets it below the cap
                for (int32_t x = 0; x < 40; ++x)
                    B.SetPixels_vl24RGB(x, y, TRGB{Level(x * x, y, 0), Level(y * y, x, 1), Level(x, y * x, 2)});
            // A new flag for each combination, so one failure can't stand in for the next.
            std::atomic<bool> Abort{false};
            TProgressRec Progress;
            Progress.AbortFlag = &Abort;
            EXPECT_EQ(TIFFWriteStream(M, false, &B, P, Progress), 0) << int(C) << " " << Cap;
            EXPECT_TRUE(Abort.load());
            const Bytes All = StreamBytes(M);
            // The length is tested first because the stream may be almost empty. A finished page
            // starts with 'I', so its absence means that the cut-off bytes can't be taken for a
            // TIFF structure.
            EXPECT_TRUE(All.size() < 2 || All[0] != 'I') << int(C) << " " << Cap;
        }
    }
}

}  // namespace
