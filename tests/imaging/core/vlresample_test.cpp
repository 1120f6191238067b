/*
 * Checks the bitmap resamplers against pixel values small enough to work out by hand. Source
 * bitmaps are built from nested rows or channel arrays, resampled through a worker or an entry
 * point, and read back into the same kind of container so that a single comparison covers the
 * picture. The expected numbers pin down truncation, edge handling and the format Dest ends up in,
 * not just a rough likeness. Progress values go into a vector by way of a callback. Several suites
 * run twice, once per bitmap storage kind, with a fixture member that holds the storage choice for
 * the length of a test.
 */
#include "imaging/core/vlresample.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlfilebuffer.h"
#include "tests/imaging/core/bitmapstorage.h"
#include "tests/support/paramprint.h"
#include "tests/support/testsupport.h"

namespace velbrin {
namespace {

using storagetest::StorageScope;

// Turns the bool parameter into the test name's suffix, so a failure shows which storage it ran
// with; true is the file case.
std::string StorageName(const ::testing::TestParamInfo<bool>& Info) { return Info.param ? "File" : "Memory"; }

// Takes the channels red first and builds the struct blue first, the member order of TRGB.
// Arguments must lie in 0..255, since the casts would wrap anything else.
TRGB RGB(int r, int g, int b) { return TRGB{uint8_t(b), uint8_t(g), uint8_t(r)}; }
TRGB Grey(int v) { return RGB(v, v, v); }

using Row = std::vector<TRGB>;

// A vl24RGB picture from rows listed top first.
std::unique_ptr<TVLBitmap> Picture(const std::vector<Row>& Rows) {
    // The width comes from the first row, so Rows must not be empty and no later row may be
    // longer. Pixels missing from a shorter row would not be set here.
    auto b = std::make_unique<TVLBitmap>(int32_t(Rows[0].size()), int32_t(Rows.size()), vl24RGB);
    for (size_t y = 0; y < Rows.size(); ++y)
        for (size_t x = 0; x < Rows[y].size(); ++x) b->SetPixels_vl24RGB(int32_t(x), int32_t(y), Rows[y][x]);
    return b;
}

// Returns the same nesting that Picture takes, so expected pictures can be written as row
// literals. GetPixels yields a colour for palette bitmaps too, which SetPx and GetPx below rely on
// for vl8p.
std::vector<Row> Pixels(TVLBitmap& B) {
    std::vector<Row> rows(size_t(B.GetHeight()));
    for (int32_t y = 0; y < B.GetHeight(); ++y)
        for (int32_t x = 0; x < B.GetWidth(); ++x) rows[size_t(y)].push_back(B.GetPixels(x, y));
    return rows;
}

// Reads the green channel alone, which is enough where source pixels are grey; a tint in red or
// blue would not show here.
std::vector<int> GreyRow(TVLBitmap& B, int32_t y) {
    std::vector<int> v;
    v.reserve(size_t(B.GetWidth()));
    for (int32_t x = 0; x < B.GetWidth(); ++x) v.push_back(B.GetPixels(x, y).g);
    return v;
}

// A 1-bit picture from rows of '#' (black, bit clear) and '.' (white, bit set).
std::unique_ptr<TVLBitmap> BitPicture(const std::vector<std::string>& Rows) {
    // As in Picture, the first string fixes the width. Any character other than '.' clears the
    // bit, so '#' is a convention of the tests and is not checked.
    auto b = std::make_unique<TVLBitmap>(int32_t(Rows[0].size()), int32_t(Rows.size()), vl1g);
    for (size_t y = 0; y < Rows.size(); ++y)
        for (size_t x = 0; x < Rows[y].size(); ++x) b->SetPixels_vl1g(int32_t(x), int32_t(y), Rows[y][x] == '.');
    return b;
}

// The inverse of BitPicture. It reads through the 1-bit accessor, so the bitmap has to be vl1g by
// then; tests whose Dest starts in another format check the format first.
std::vector<std::string> BitRows(TVLBitmap& B) {
    std::vector<std::string> rows;
    for (int32_t y = 0; y < B.GetHeight(); ++y) {
        std::string s;
        for (int32_t x = 0; x < B.GetWidth(); ++x) s += B.GetPixels_vl1g(x, y) ? '.' : '#';
        rows.push_back(s);
    }
    return rows;
}

// The callback keeps a reference to Into, so the vector must outlive the last call of Event.
// Callers declare the vector before the event and read that same vector once the resampler has
// returned.
std::vector<int> Recorded(std::vector<int>& Into, TVLProgressEvent& Event) {
    Event = [&Into](plat::TObject*, int per) { Into.push_back(per); };
    return Into;
}

// ---------------------------------------------------------------- the kernel resampler

class ResampleKernel : public ::testing::TestWithParam<bool> {
protected:
    // Constructed with the fixture, before the test body, and destroyed after it, so the bitmaps a
    // body creates as locals live and die within the scope.
    StorageScope FScope{GetParam()};
};

TEST_P(ResampleKernel, EnlargingTwoPixelsToThreeGivesFirstMeanAndSecond) {
    // Scale (3 - 1) / (2 - 1) = 2: the middle output weighs both pixels 128 / 256, truncated.
    auto src = Picture({{RGB(10, 20, 30), RGB(101, 51, 0)}});
    TVLBitmap dest(3, 1, vl24RGB);
    _ResampleEx(*src, dest, rfTriangle);
    // The sums 10 + 101 = 111 and 20 + 51 = 71 are odd on purpose: rounding would give 56 and 36,
    // truncation gives 55 and 35.
    EXPECT_EQ(Pixels(dest), (std::vector<Row>{{RGB(10, 20, 30), RGB(55, 35, 15), RGB(101, 51, 0)}}));

    // The same numbers stacked vertically, so the pass over columns is held to the same arithmetic
    // as the pass over rows.
    auto column = Picture({{RGB(10, 20, 30)}, {RGB(101, 51, 0)}});
    TVLBitmap tall(1, 3, vl24RGB);
    _ResampleEx(*column, tall, rfTriangle);
    EXPECT_EQ(Pixels(tall), (std::vector<Row>{{RGB(10, 20, 30)}, {RGB(55, 35, 15)}, {RGB(101, 51, 0)}}));
}

TEST_P(ResampleKernel, NearestRepeatsAndAveragesWhole) {
    // Enlarging 3 to 7 (scale 3): centres 0, 1/3, 2/3, 1, 4/3, 5/3, 2 take their nearest pixel.
    auto src = Picture({{Grey(10), Grey(20), Grey(30)}});
    TVLBitmap dest(7, 1, vl24RGB);
    _ResampleEx(*src, dest, rfNearest);
    // Centre 1/3 is nearest to pixel 0, while 2/3, 1 and 4/3 are nearest to pixel 1 and 5/3 to
    // pixel 2, which gives the 2, 3, 2 grouping.
    EXPECT_EQ(GreyRow(dest, 0), (std::vector<int>{10, 10, 20, 20, 20, 30, 30}));
    // Reducing 7 to 3 (scale 1/3): the box covers c - 1 .. c + 1 for centres 0, 3, 6 with equal
    // weights 85; index -1 mirrors to 1 and index 7 to 6.
    auto wide = Picture({{Grey(0), Grey(30), Grey(60), Grey(90), Grey(120), Grey(150), Grey(180)}});
    TVLBitmap narrow(3, 1, vl24RGB);
    _ResampleEx(*wide, narrow, rfNearest);
    // Output 0 sees 30, 0, 30 and gives 60 / 3 = 20; output 2 sees 150, 180, 180 and gives 510 / 3
    // = 170. The weights add up to 255, so the divisor must be their sum: dividing by 256 would
    // give 19, 89 and 169.
    EXPECT_EQ(GreyRow(narrow, 0), (std::vector<int>{20, 90, 170}));
}

TEST_P(ResampleKernel, OnePixelSourceFillsTheDestination) {
    auto src = Picture({{RGB(200, 100, 7)}});
    // Steps through the filters by number, so a filter placed between rfTriangle and rfLinear in
    // the enumeration is tested without a change here.
    for (int f = rfTriangle; f <= rfLinear; ++f) {
        TVLBitmap dest(4, 3, vl24RGB);
        // Black differs from the source colour in all three channels, so a pixel the resampler
        // skipped fails the comparison.
        dest.Fill(0);
        _ResampleEx(*src, dest, TResampleFilter(f));
        for (const Row& r : Pixels(dest))
            for (const TRGB& p : r) ASSERT_EQ(p, RGB(200, 100, 7)) << "filter " << f;
    }
}

// An even share of 256 weight units among 2000 pixels is about 0.13 each, less than one unit. The
// flat colour must still come out exactly, and its three different channels would reveal a swap.
TEST_P(ResampleKernel, HeavyReductionKeepsTheColour) {
    auto src = std::make_unique<TVLBitmap>(2000, 2, vl24RGB);
    src->Fill(double(0x634D4E));  // platform colour: red 0x4E, green 0x4D, blue 0x63
    TVLBitmap dest(1, 1, vl24RGB);
    _ResampleEx(*src, dest, rfTriangle);
    EXPECT_EQ(dest.GetPixels(0, 0), RGB(0x4E, 0x4D, 0x63));
}

INSTANTIATE_TEST_SUITE_P(Storage, ResampleKernel, ::testing::Bool(), StorageName);

TEST(ResampleKernelWorker, IgnoresOtherSourceFormatsAndRefusesNone) {
    TVLBitmap grey(2, 2, vl8g), dest(3, 3, vl24RGB);
    grey.Fill(50);
    // Three different channel values: 0x010203 reads back as red 3, green 2, blue 1. Finding them
    // unchanged shows that the vl8g source made the worker leave Dest alone.
    dest.Fill(double(0x010203));
    _ResampleEx(grey, dest, rfTriangle);
    for (const Row& r : Pixels(dest))
        for (const TRGB& p : r) EXPECT_EQ(p, RGB(3, 2, 1));
    auto src = Picture({{Grey(1), Grey(2)}});
    // The workers have no kernel for rfNone and throw. The entry point does accept rfNone and
    // stretches instead, as NoneStretchesInTheSourceFormat shows.
    EXPECT_THROW(_ResampleEx(*src, dest, rfNone), EVLBitmapError);
    auto bits = BitPicture({".#"});
    EXPECT_THROW(_Resample1bitEx(*bits, dest, rfNone), EVLBitmapError);
    EXPECT_THROW(_ResampleAlphaEx(grey, dest, rfNone), EVLBitmapError);
    EXPECT_THROW(_VLResampleVLBitmap(*src, dest, TResampleFilter(14)), EVLBitmapError);
}

TEST(ResampleKernelWorker, ReportsProgressPerSourceRowThenUpToTheLastColumn) {
    // Source height 2, destination width 3: trunc(1 * 100 / 5.5), trunc(2 * 100 / 5.5), and at the
    // end trunc((3 + 2) * 100 / 5.5).
    auto src = Picture({{Grey(1), Grey(2)}, {Grey(3), Grey(4)}});
    TVLBitmap dest(3, 1, vl24RGB);
    std::vector<int> seen;
    TVLProgressEvent ev;
    Recorded(seen, ev);
    _ResampleEx(*src, dest, rfTriangle, ev, nullptr);
    // The divisor is 2 + 3 + 0.5, and 100 / 5.5 = 18.18, 200 / 5.5 = 36.36, 500 / 5.5 = 90.9. The
    // extra half keeps the last report below 100.
    EXPECT_EQ(seen, (std::vector<int>{18, 36, 90}));
}

// ---------------------------------------------------------------- every pixel format

// One pixel of any format: up to four channel values (vl8p: a palette index; colours red first).
using Px = std::array<double, 4>;

// Writes in the bitmap's own format with plain casts, so the values in a case must fit the channel
// type, signed for a and b of vlCIELab. For vl1g any non-zero value sets the bit.
void SetPx(TVLBitmap& B, int32_t x, int32_t y, const Px& v) {
    switch (B.GetPixelFormat()) {
        case vl1g: B.SetPixels_vl1g(x, y, v[0] != 0); break;
        case vl8p:
        case vl8g: B.SetPixels_vl8(x, y, uint8_t(v[0])); break;
        case vl16g: B.SetPixels_vl16g(x, y, uint16_t(v[0])); break;
        case vl24RGB: B.SetPixels_vl24RGB(x, y, RGB(int(v[0]), int(v[1]), int(v[2]))); break;
        case vl32f: B.SetPixels_vl32f(x, y, float(v[0])); break;
        case vlCMYK: B.SetPixels_vlCMYK(x, y, TCMYK{uint8_t(v[0]), uint8_t(v[1]), uint8_t(v[2]), uint8_t(v[3])}); break;
        case vl48RGB: B.SetPixels_vl48RGB(x, y, TRGB48{uint16_t(v[0]), uint16_t(v[1]), uint16_t(v[2])}); break;
        case vlCIELab: B.SetPixels_vlCIELab(x, y, TCIELab{uint8_t(v[0]), int8_t(v[1]), int8_t(v[2])}); break;
        case vlnull: break;
    }
}

// Unused slots are always 0, so two results can be compared as whole arrays. For vl8p it returns
// the palette colour and not the index that SetPx wrote, so the two functions are not inverses
// there.
Px GetPx(TVLBitmap& B, int32_t x, int32_t y) {
    switch (B.GetPixelFormat()) {
        case vl1g: return {double(B.GetPixels_vl1g(x, y)), 0, 0, 0};
        case vl8g: return {double(B.GetPixels_vl8(x, y)), 0, 0, 0};
        case vl16g: return {double(B.GetPixels_vl16g(x, y)), 0, 0, 0};
        case vl32f: return {double(B.GetPixels_vl32f(x, y)), 0, 0, 0};
        case vl8p:
        case vl24RGB: {
            const TRGB c = B.GetPixels(x, y);
            return {double(c.r), double(c.g), double(c.b), 0};
        }
        case vlCMYK: {
            const TCMYK c = B.GetPixels_vlCMYK(x, y);
            return {double(c.c), double(c.m), double(c.y), double(c.k)};
        }
        case vl48RGB: {
            const TRGB48 c = B.GetPixels_vl48RGB(x, y);
            return {double(c.r), double(c.g), double(c.b), 0};
        }
        case vlCIELab: {
            const TCIELab c = B.GetPixels_vlCIELab(x, y);
            return {double(c.l), double(c.a), double(c.b), 0};
        }
        case vlnull: break;
    }
    return {};
}

// One row of the format table, shared by the triangle, stretch and one-pixel tests. For vl8p, A
// and B are indexes while Mid is a colour, because Result is vl24RGB and GetPx reads Dest in that
// format.
struct FormatCase {
    TVLPixelFormat Format;
    Px A, B;                // the two source pixels (vl8p: indexes 0 and 1 of the palette below)
    TVLPixelFormat Result;  // Dest's format after the triangle
    Px Mid;                 // the middle output of three: per channel trunc((a + b) / 2)
};
// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FormatCase; otherwise a failing case would be printed as raw bytes.
void PrintTo(const FormatCase& C, std::ostream* Os) {
    qmtest::PrintFields(*Os, "Format", C.Format, "A", C.A, "B", C.B, "Result", C.Result, "Mid", C.Mid);
}

const TRGB kPalette0 = RGB(10, 20, 30), kPalette1 = RGB(100, 50, 0);

// Builds the 2 x 1 source, A on the left and B on the right. Only vl8p needs colours set up: its
// pixels hold the numbers 0 and 1, which mean nothing without the palette.
std::unique_ptr<TVLBitmap> TwoPixels(const FormatCase& c) {
    auto b = std::make_unique<TVLBitmap>(2, 1, c.Format);
    if (c.Format == vl8p) {
        b->SetPalette(0, kPalette0);
        b->SetPalette(1, kPalette1);
    }
    SetPx(*b, 0, 0, c.A);
    SetPx(*b, 1, 0, c.B);
    return b;
}

std::string FormatName(const ::testing::TestParamInfo<FormatCase>& Info) {
    // Indexed by the enumerator's value, so the order must match TVLPixelFormat. googletest also
    // requires names that are unique within the suite and contain only letters, digits and
    // underscores.
    static const char* const names[] = {"null",    "vl1g",  "vl8p",   "vl8g",    "vl16g",
                                        "vl24RGB", "vl32f", "vlCMYK", "vl48RGB", "vlCIELab"};
    return names[Info.param.Format];
}

class ResampleFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(ResampleFormats, TriangleGivesTheMeanInTheResultFormat) {
    const FormatCase& c = GetParam();
    auto src = TwoPixels(c);
    TVLBitmap dest(3, 1, c.Format);
    _VLResampleVLBitmap(*src, dest, rfTriangle);
    ASSERT_EQ(dest.GetPixelFormat(), c.Result);
    // The outer outputs fall on the source pixels and repeat them. vl8p and vl1g are the
    // exceptions in form: their Dest is vl24RGB, so the ends are the two palette colours, or black
    // and white as 0 and 255.
    const Px first = c.Format == vl8p ? Px{10, 20, 30, 0} : c.Format == vl1g ? Px{0, 0, 0, 0} : c.A;
    const Px last = c.Format == vl8p ? Px{100, 50, 0, 0} : c.Format == vl1g ? Px{255, 255, 255, 0} : c.B;
    EXPECT_EQ(GetPx(dest, 0, 0), first);
    EXPECT_EQ(GetPx(dest, 1, 0), c.Mid);
    EXPECT_EQ(GetPx(dest, 2, 0), last);
}

TEST_P(ResampleFormats, NoneStretchesInTheSourceFormat) {
    // Nearest: destination column x takes source column trunc(2x / 3) = 0, 0, 1.
    const FormatCase& c = GetParam();
    auto src = TwoPixels(c);
    TVLBitmap dest(3, 1, vl24RGB);  // another format: the stretch gives Dest the source's
    _VLResampleVLBitmap(*src, dest, rfNone);
    ASSERT_EQ(dest.GetPixelFormat(), c.Format);
    // Reading both bitmaps with GetPx means that for vl8p colours are compared, so the test also
    // fails if the palette did not reach Dest.
    EXPECT_EQ(GetPx(dest, 0, 0), GetPx(*src, 0, 0));
    EXPECT_EQ(GetPx(dest, 1, 0), GetPx(*src, 0, 0));
    EXPECT_EQ(GetPx(dest, 2, 0), GetPx(*src, 1, 0));
}

TEST_P(ResampleFormats, OnePixelSourceIsSpreadOverTheDestination) {
    const FormatCase& c = GetParam();
    auto two = TwoPixels(c);
    TVLBitmap src(1, 1, c.Format);
    // The single pixel holds B, which is index 1 for vl8p, so entry 1 is the one palette colour it
    // needs.
    if (c.Format == vl8p) src.SetPalette(1, kPalette1);
    SetPx(src, 0, 0, c.B);
    for (TResampleFilter f : {rfTriangle, rfLanczos3, rfFastLinear, rfBilinear, rfBicubic}) {
        TVLBitmap dest(2, 2, c.Format);
        _VLResampleVLBitmap(src, dest, f);
        // The expected value comes from the two-pixel bitmap, where B sits at column 1, so it has
        // already passed through the palette or bit conversion of GetPx.
        const Px want = GetPx(*two, 1, 0);
        for (int32_t y = 0; y < 2; ++y)
            for (int32_t x = 0; x < 2; ++x) {
                Px got = GetPx(dest, x, y);
                // Some filters return a 1-bit source as vl24RGB, where the set bit reads 255 in
                // three channels. 255 / 255 = 1 in the first slot alone matches what GetPx gives
                // for the bit itself.
                if (c.Format == vl1g && dest.GetPixelFormat() == vl24RGB) got = {got[0] / 255, 0, 0, 0};
                ASSERT_EQ(got, want) << "filter " << int(f);
            }
    }
}

// Odd sums are spread over the formats to catch rounding: 10 + 101 gives 55, 1000 + 3001 gives
// 2000, 40 + 61 gives 50. The vlCIELab case crosses zero, (-10 + 30) / 2 = 10 and (20 - 40) / 2 =
// -10, and the vl32f values are exact in binary, so plain equality holds.
INSTANTIATE_TEST_SUITE_P(
    EveryFormat, ResampleFormats,
    ::testing::Values(FormatCase{vl1g, {0}, {1}, vl24RGB, {127, 127, 127, 0}},
                      FormatCase{vl8p, {0}, {1}, vl24RGB, {55, 35, 15, 0}}, FormatCase{vl8g, {10}, {101}, vl8g, {55}},
                      FormatCase{vl16g, {1000}, {3001}, vl16g, {2000}},
                      FormatCase{vl24RGB, {10, 20, 30}, {101, 51, 0}, vl24RGB, {55, 35, 15, 0}},
                      FormatCase{vl32f, {0.25}, {0.75}, vl32f, {0.5}},
                      FormatCase{vlCMYK, {10, 20, 30, 40}, {30, 40, 50, 61}, vlCMYK, {20, 30, 40, 50}},
                      FormatCase{vl48RGB, {1000, 2000, 3000}, {3000, 4001, 5000}, vl48RGB, {2000, 3000, 4000, 0}},
                      FormatCase{vlCIELab, {10, -10, 20}, {30, 30, -40}, vlCIELab, {20, 10, -10, 0}}),
    FormatName);

TEST(ResampleEntry, ProjectionsTurnOneBitAndColourIntoOneBit) {
    auto bits = BitPicture({"..#.", "..#."});
    TVLBitmap dest(2, 1, vl24RGB);
    _VLResampleVLBitmap(*bits, dest, rfProjectBW);
    EXPECT_EQ(dest.GetPixelFormat(), vl1g);
    auto colour = Picture({{Grey(255), Grey(0)}});
    TVLBitmap d2(1, 1, vl24RGB);
    _VLResampleVLBitmap(*colour, d2, rfProjectWB);
    EXPECT_EQ(d2.GetPixelFormat(), vl1g);
    // The output covers one white and one black pixel, and white wins because rfProjectWB keeps
    // white detail on black.
    EXPECT_EQ(BitRows(d2), (std::vector<std::string>{"."}));
}

// ---------------------------------------------------------------- alpha channel

TEST(ResampleAlpha, TransparentPixelsTurnGreyInTheSourceAndAlphaIsResampled) {
    auto src = Picture({{RGB(200, 10, 10), RGB(100, 50, 0)}});
    src->SetAlpha(0, 0, 0);
    src->SetAlpha(1, 0, 255);
    TVLBitmap dest(3, 1, vl24RGB);
    _VLResampleVLBitmap(*src, dest, rfTriangle);
    // The caller's own source bitmap is changed: a pixel with alpha 0 is painted grey 128 before
    // resampling, so its hidden red 200 cannot bleed into visible neighbours.
    EXPECT_EQ(src->GetPixels(0, 0), Grey(128));
    EXPECT_EQ(src->GetPixels(1, 0), RGB(100, 50, 0));
    // The middle is the mean with the painted grey, not with the hidden colour: (128 + 100) / 2 =
    // 114, (128 + 50) / 2 = 89, (128 + 0) / 2 = 64. Alpha goes the same way, 255 / 2 truncated to
    // 127.
    EXPECT_EQ(Pixels(dest), (std::vector<Row>{{Grey(128), RGB(114, 89, 64), RGB(100, 50, 0)}}));
    ASSERT_TRUE(dest.GetHasAlphaChannel());
    EXPECT_EQ(dest.GetAlpha(0, 0), 0);
    EXPECT_EQ(dest.GetAlpha(1, 0), 127);
    EXPECT_EQ(dest.GetAlpha(2, 0), 255);
    EXPECT_FALSE(dest.GetAlphaChannel()->Full);
}

TEST(ResampleAlpha, NoneStretchesTheAlphaAndFullIsCopied) {
    auto src = Picture({{RGB(1, 2, 3), RGB(4, 5, 6)}});
    src->GetAlphaChannel()->Full = true;  // opaque everywhere, as created
    TVLBitmap dest(3, 1, vl24RGB);
    // Set to the opposite of the source's flag, so a true value afterwards can only come from the
    // resampler.
    dest.GetAlphaChannel()->Full = false;
    _VLResampleVLBitmap(*src, dest, rfNone);
    EXPECT_TRUE(dest.GetAlphaChannel()->Full);

    auto partial = Picture({{RGB(1, 2, 3), RGB(4, 5, 6)}});
    partial->SetAlpha(1, 0, 40);
    TVLBitmap d2(3, 1, vl24RGB);
    _VLResampleVLBitmap(*partial, d2, rfNone);
    EXPECT_EQ(d2.GetAlpha(0, 0), 255);
    EXPECT_EQ(d2.GetAlpha(1, 0), 255);
    // Columns 0, 1, 2 take source columns 0, 0, 1, as the colours do, so 40 appears unmixed in the
    // last one. Pixels whose alpha was not set read 255.
    EXPECT_EQ(d2.GetAlpha(2, 0), 40);
    EXPECT_FALSE(d2.GetAlphaChannel()->Full);
}

TEST(ResampleAlpha, SetAlpha0ColorPaintsOnlyInvisibleColourPixels) {
    auto src = Picture({{RGB(1, 2, 3), RGB(4, 5, 6)}, {RGB(7, 8, 9), RGB(10, 11, 12)}});
    _VLSetAlpha0Color(*src, Grey(9));
    EXPECT_FALSE(src->GetHasAlphaChannel());  // none is created
    src->SetAlpha(1, 0, 0);
    // Alpha 1 is the smallest value that still counts as visible; the pixel at (0, 1) must keep
    // its colour, so the check is for exactly 0.
    src->SetAlpha(0, 1, 1);
    _VLSetAlpha0Color(*src, RGB(50, 60, 70));
    EXPECT_EQ(Pixels(*src), (std::vector<Row>{{RGB(1, 2, 3), RGB(50, 60, 70)}, {RGB(7, 8, 9), RGB(10, 11, 12)}}));

    // A vl8g bitmap keeps its value even where alpha is 0.
    TVLBitmap grey(1, 1, vl8g);
    grey.Fill(5);
    grey.SetAlpha(0, 0, 0);
    _VLSetAlpha0Color(grey, Grey(200));
    EXPECT_EQ(grey.GetPixels_vl8(0, 0), 5);
}

TEST(ResampleAlpha, AlphaWorkerUsesTheLinearResamplerForTheOtherFilters) {
    TVLBitmap a(2, 1, vl8g), d(3, 1, vl8g);
    a.SetPixels_vl8(0, 0, 10);
    a.SetPixels_vl8(1, 0, 100);
    _ResampleAlphaEx(a, d, rfProjectBW);  // fast linear: 10, 10 + floor(90 * 87381 / 131072), 100
    EXPECT_EQ(d.GetPixels_vl8(0, 0), 10);
    // 87381 / 131072 falls just short of 2/3, so 90 times it is 59.9996, floored to 59, and the
    // result is 69 where exact arithmetic would give 70. The triangle filter would give 55 here,
    // so the value also tells which resampler ran.
    EXPECT_EQ(d.GetPixels_vl8(1, 0), 69);
    EXPECT_EQ(d.GetPixels_vl8(2, 0), 100);
}

// ---------------------------------------------------------------- in place

TEST(ResampleInPlace, TakesTheNewSizeWithItsAlphaChannel) {
    auto b = Picture({{Grey(10), Grey(20)}, {Grey(30), Grey(40)}});
    b->SetAlpha(1, 1, 7);
    _VLResampleVLBitmap2(*b, rfNone, 4, 4);
    ASSERT_EQ(b->GetWidth(), 4);
    ASSERT_EQ(b->GetHeight(), 4);
    EXPECT_EQ(GreyRow(*b, 0), (std::vector<int>{10, 10, 20, 20}));
    EXPECT_EQ(GreyRow(*b, 3), (std::vector<int>{30, 30, 40, 40}));
    // Doubling the size maps columns and rows 2 and 3 to source index 1, so (3, 3) carries the 7
    // set at (1, 1), while (1, 1) now comes from the opaque source pixel (0, 0).
    EXPECT_EQ(b->GetAlpha(3, 3), 7);
    EXPECT_EQ(b->GetAlpha(1, 1), 255);

    // One invalid dimension is enough to drop the request: the width stays at 4 and there is no
    // exception.
    _VLResampleVLBitmap2(*b, rfTriangle, 0, 5);  // no size below 1
    EXPECT_EQ(b->GetWidth(), 4);

    // Source and Dest have equal size here, so each pixel must come back as it was. Reading from a
    // copy matters because writing Dest would otherwise overwrite pixels still to be read.
    _VLResampleVLBitmap(*b, *b, rfNearest);  // the same bitmap works from a copy
    EXPECT_EQ(GreyRow(*b, 0), (std::vector<int>{10, 10, 20, 20}));
}

// ---------------------------------------------------------------- 1-bit sources

TEST(ResampleOneBit, KernelFiltersGiveGrey) {
    auto bits = BitPicture({".#"});
    TVLBitmap dest(3, 1, vl1g);  // made vl24RGB
    _Resample1bitEx(*bits, dest, rfTriangle);
    ASSERT_EQ(dest.GetPixelFormat(), vl24RGB);
    EXPECT_EQ(Pixels(dest), (std::vector<Row>{{Grey(255), Grey(127), Grey(0)}}));
}

TEST(ResampleOneBit, LinearInterpolatesCopiesOrAverages) {
    auto bits = BitPicture({".#"});
    TVLBitmap grown(3, 1, vl24RGB);
    _ResampleLinear1BitEx(*bits, grown);
    // 255 + floor(-255 * 87381 / 131072) = 85
    EXPECT_EQ(Pixels(grown), (std::vector<Row>{{Grey(255), Grey(85), Grey(0)}}));

    TVLBitmap same(2, 1, vl24RGB);
    _ResampleLinear1BitEx(*bits, same);
    // Equal sizes need no interpolation, so the bits are copied and Dest turns from vl24RGB into
    // vl1g; growing and shrinking give grey levels and so need vl24RGB.
    ASSERT_EQ(same.GetPixelFormat(), vl1g);
    EXPECT_EQ(BitRows(same), (std::vector<std::string>{".#"}));

    // Both directions shrink: the area average (see the next test for the blocks).
    auto square = BitPicture({"####", "#.##", "####", "####"});
    TVLBitmap small(2, 2, vl24RGB);
    _ResampleLinear1BitEx(*square, small);
    EXPECT_EQ(Pixels(small), (std::vector<Row>{{Grey(63), Grey(42)}, {Grey(42), Grey(28)}}));
}

TEST(ResampleOneBit, SubResampleAveragesOverlappingBlocks) {
    // 4 x 4 to 2 x 2: dx = dy = 2, fy = 2. Rows: output 0 covers 0..1 (trunc(-1) limited to 0), output 1
    // covers trunc(2 - 1) .. trunc(2 + 1) = 1..3; columns likewise. The one set pixel (1, 1) lies in
    // every block: 255 div 4, 255 div 6, 255 div 6, 255 div 9.
    auto square = BitPicture({"####", "#.##", "####", "####"});
    TVLBitmap dest(2, 2, vl1g);  // made vl24RGB
    // The corners are inclusive: 0, 0, 3, 3 is the whole 4 x 4 bitmap. The blocks are 2 or 3
    // pixels on a side and share row and column 1, hence the divisors 4, 6, 6 and 9.
    _SubResample1bitFilteredEx(*square, 0, 0, 3, 3, dest);
    ASSERT_EQ(dest.GetPixelFormat(), vl24RGB);
    EXPECT_EQ(Pixels(dest), (std::vector<Row>{{Grey(63), Grey(42)}, {Grey(42), Grey(28)}}));

    TVLBitmap cut(2, 2, vl24RGB);  // a rectangle past the edge is cut to the bitmap
    _SubResample1bitFilteredEx(*square, -5, 0, 100, 3, cut);
    EXPECT_EQ(Pixels(cut), Pixels(dest));

    // A vl24RGB source is not accepted by this worker, and Dest must keep its earlier fill.
    TVLBitmap untouched(2, 2, vl24RGB);
    untouched.Fill(double(0x0A0A0A));
    auto colour = Picture({{Grey(1), Grey(2)}});
    _SubResample1bitFilteredEx(*colour, 0, 0, 1, 0, untouched);
    EXPECT_EQ(untouched.GetPixels(1, 1), Grey(10));
}

// ---------------------------------------------------------------- fast linear on colour

TEST(ResampleFastLinear, EqualSizeCopiesAndHeightOnlyAveragesNeighbours) {
    auto src = Picture({{RGB(10, 20, 30), RGB(20, 40, 61), RGB(0, 0, 0)}});
    TVLBitmap same(3, 1, vl24RGB);
    _ResampleEx(*src, same, rfFastLinear);
    EXPECT_EQ(Pixels(same), Pixels(*src));

    // Width kept: output i averages pixels i and i + 1 (the last one alone); the height doubles by
    // interpolating row 0 with itself.
    TVLBitmap tall(3, 2, vl24RGB);
    std::vector<int> seen;
    TVLProgressEvent ev;
    Recorded(seen, ev);
    _ResampleLinearEx(*src, tall, ev, nullptr);
    // Pixel 0 is the mean of the first two: 15, 30 and 91 / 2 truncated to 45. Pixel 1 is the mean
    // with black, 10, 20 and 61 / 2 truncated to 30. The last pixel has no right neighbour and
    // stays black.
    const Row want = {RGB(15, 30, 45), RGB(10, 20, 30), RGB(0, 0, 0)};
    EXPECT_EQ(Pixels(tall), (std::vector<Row>{want, want}));
    // trunc(0 * 100 / 3.5), then trunc((0 + 1) * 100 / 3.5) and trunc((1 + 1) * 100 / 3.5)
    EXPECT_EQ(seen, (std::vector<int>{0, 28, 57}));
}

TEST(ResampleFastLinear, ReductionAveragesFromX0ToX1) {
    // 4 to 2: output 0 averages pixels 0..trunc(1 * 4 / 2) = 0..2, output 1 pixel trunc(1 * 4 / 2) = 2
    // alone (x1 = trunc(min(2, 1) * 2)).
    auto src = Picture({{Grey(30), Grey(60), Grey(90), Grey(200)}});
    TVLBitmap dest(2, 1, vl24RGB);
    _ResampleEx(*src, dest, rfFastLinear);
    // (30 + 60 + 90) / 3 = 60, then 90 by itself. Pixel 2 counts in both outputs, and the 200 at
    // the end in neither.
    EXPECT_EQ(GreyRow(dest, 0), (std::vector<int>{60, 90}));
}

// ---------------------------------------------------------------- projections

class ResampleProjection : public ::testing::TestWithParam<bool> {
protected:
    StorageScope FScope{GetParam()};
};

TEST_P(ResampleProjection, KeepsOnePixelLines) {
    // 6 x 6 to 3 x 3: output column 0 covers column 0, column 1 covers 0..2, column 2 covers 2..4 and
    // reaches the last column 5.
    struct Case {
        int Column;
        const char* Want;
    };
    // A line shows in every output whose range holds it. Column 0 lies in the ranges of outputs 0
    // and 1 and gives "##."; column 1 lies in that of output 1 alone; columns 3 and 5 lie in that
    // of output 2.
    for (const Case& c : {Case{0, "##."}, Case{3, "..#"}, Case{5, "..#"}, Case{1, ".#."}}) {
        std::string line(6, '.');
        line[size_t(c.Column)] = '#';
        // All six rows are equal, so the row ranges cannot affect the result and the pattern
        // depends on the columns only.
        auto bits = BitPicture(std::vector<std::string>(6, line));
        TVLBitmap dest(3, 3, vl24RGB);
        TVLBitmap& out = _ResampleProject1Bit(*bits, dest, false);
        EXPECT_EQ(&out, &dest);
        ASSERT_EQ(dest.GetPixelFormat(), vl1g);
        EXPECT_EQ(BitRows(dest), (std::vector<std::string>(3, c.Want))) << "line at " << c.Column;

        // The same picture in colour, and white on black.
        auto colour = std::make_unique<TVLBitmap>(6, 6, vl24RGB);
        colour->Fill(0);
        for (int32_t y = 0; y < 6; ++y) colour->SetPixels_vl24RGB(c.Column, y, Grey(200));
        TVLBitmap d2(3, 3, vl1g);
        // With true the roles swap: a white line must survive on black. Grey 200 is above 128 in
        // all channels and counts as white, so the expected pattern is the black one inverted.
        _ResampleProject24Bit(*colour, d2, true);
        std::string inverted = c.Want;
        for (char& ch : inverted) ch = ch == '#' ? '.' : '#';
        EXPECT_EQ(BitRows(d2), (std::vector<std::string>(3, inverted))) << "line at " << c.Column;
    }
}

TEST_P(ResampleProjection, ChannelOf128IsNeitherBlackNorWhite) {
    // Black is all three channels below 128, white all three above.
    struct Case {
        TRGB Colour;
        const char *BW, *WB;
    };
    // With one pixel in and one out, the result shows how the colour is classed. RGB(128, 0, 0) is
    // not black, so false gives '.', and not white, so true gives '#'. 127 is black and gives '#'
    // both ways; 129 is white and gives '.' both ways.
    for (const Case& c : {Case{RGB(128, 0, 0), ".", "#"}, Case{RGB(255, 255, 128), ".", "#"}, Case{Grey(128), ".", "#"},
                          Case{Grey(127), "#", "#"}, Case{Grey(129), ".", "."}}) {
        auto src = Picture({{c.Colour}});
        TVLBitmap bw(1, 1, vl1g), wb(1, 1, vl1g);
        _ResampleProject24Bit(*src, bw, false);
        _ResampleProject24Bit(*src, wb, true);
        EXPECT_EQ(BitRows(bw)[0], c.BW) << int(c.Colour.r) << "," << int(c.Colour.g) << "," << int(c.Colour.b);
        EXPECT_EQ(BitRows(wb)[0], c.WB) << int(c.Colour.r) << "," << int(c.Colour.g) << "," << int(c.Colour.b);
    }
}

INSTANTIATE_TEST_SUITE_P(Storage, ResampleProjection, ::testing::Bool(), StorageName);

TEST(ResampleProjectionWorker, ReportsProgressPerOutputRow) {
    auto bits = BitPicture({"....", "....", "....", "...."});
    TVLBitmap dest(2, 3, vl1g);
    std::vector<int> seen;
    TVLProgressEvent ev;
    Recorded(seen, ev);
    _ResampleProject1Bit(*bits, dest, false, ev, nullptr);
    EXPECT_EQ(seen, (std::vector<int>{0, 28, 57}));  // trunc(y * 100 / 3.5)
}

// ---------------------------------------------------------------- area-exact bilinear and bicubic

TEST(ResampleArea, EnlargingSamplesAtEachPieceEnd) {
    // 3 to 6: each destination pixel is half a source pixel; the first half is sampled in its middle
    // (t = 0.5), the second at the source pixel's far boundary (t = 1, the next pixel).
    auto src = Picture({{Grey(0), Grey(100), Grey(200)}});
    TVLBitmap lin(6, 1, vl24RGB), cub(6, 1, vl24RGB);
    _ResampleEx(*src, lin, rfBilinear);
    // Within each source pixel the first output is halfway to the next pixel and the second is the
    // next pixel itself: 50, 100, then 150, 200. The last pixel has no successor and repeats
    // itself, giving 200 twice.
    EXPECT_EQ(GreyRow(lin, 0), (std::vector<int>{50, 100, 150, 200, 200, 200}));
    // Cubic convolution a = -1 at t = 0.5: weights -0.125, 0.625, 0.625, -0.125 of the pixels before,
    // at, and the two after (repeated at the edges): 37.5, 162.5 and 212.5, truncated.
    _ResampleEx(*src, cub, rfBicubic);
    // Unlike the bilinear result, the cubic one can leave the source's range: near the right edge
    // -12.5 + 125 + 125 - 25 = 212.5, above the brightest source pixel, 200.
    EXPECT_EQ(GreyRow(cub, 0), (std::vector<int>{37, 100, 162, 200, 212, 200}));

    auto column = Picture({{Grey(0)}, {Grey(100)}, {Grey(200)}});
    TVLBitmap down(1, 6, vl24RGB);
    // Passing 0 gives the bilinear sampling: the column must show the values that rfBilinear gave
    // for the row.
    _VLQResample(*column, down, 0);
    std::vector<int> got;
    got.reserve(6);
    for (int32_t y = 0; y < 6; ++y) got.push_back(down.GetPixels(0, y).g);
    EXPECT_EQ(got, (std::vector<int>{50, 100, 150, 200, 200, 200}));
}

TEST(ResampleArea, EnlargingBothWaysInterpolatesRowsThenColumns) {
    // Rows interpolated across: row 0 gives 50, 100, 100, 100 and row 1 150, 200, 200, 200; then down
    // at t = 0.5 (row 0 with row 1) and t = 1 (row 1), the bottom row repeating itself.
    auto src = Picture({{Grey(0), Grey(100)}, {Grey(100), Grey(200)}});
    TVLBitmap dest(4, 4, vl24RGB);
    _VLQResample(*src, dest, 0);
    EXPECT_EQ(GreyRow(dest, 0), (std::vector<int>{100, 150, 150, 150}));
    for (int32_t y = 1; y < 4; ++y) EXPECT_EQ(GreyRow(dest, y), (std::vector<int>{150, 200, 200, 200}));
}

TEST(ResampleArea, ReducingAveragesTheCoveredArea) {
    auto src = Picture({{Grey(10), Grey(20), Grey(30), Grey(41)}, {Grey(50), Grey(60), Grey(70), Grey(80)}});
    TVLBitmap dest(2, 1, vl24RGB);
    // When reducing, the bicubic filter takes the plain area mean, so no negative weights enter:
    // 10 + 20 + 50 + 60 = 140 and 30 + 41 + 70 + 80 = 221.
    _ResampleEx(*src, dest, rfBicubic);
    EXPECT_EQ(GreyRow(dest, 0), (std::vector<int>{35, 55}));  // 140 / 4 and 221 / 4, truncated
}

TEST(ResampleArea, FlatColourStaysExact) {
    // Round-off in the piece lengths must not turn 100 into 99.
    for (int32_t sw = 1; sw <= 9; ++sw)
        for (int32_t dw = 1; dw <= 9; ++dw) {
            TVLBitmap src(sw, 3, vl24RGB), dest(dw, 2, vl24RGB);
            src.Fill(double(0x646464));
            // The parity of the source width switches the last argument between 0 and 1, so both
            // sampling kinds are exercised.
            _VLQResample(src, dest, sw % 2);
            for (const Row& r : Pixels(dest))
                for (const TRGB& p : r) ASSERT_EQ(p, Grey(100)) << sw << " to " << dw;
        }
}

TEST(ResampleArea, LeavesOtherFormatsAlone) {
    TVLBitmap grey(2, 2, vl8g), dest(3, 3, vl24RGB);
    dest.Fill(double(0x050505));
    _VLQResample(grey, dest, 1);
    EXPECT_EQ(dest.GetPixels(2, 2), Grey(5));
}

// ---------------------------------------------------------------- nearest-neighbour stretch

class ResampleStretch : public ::testing::TestWithParam<std::tuple<TVLPixelFormat, bool>> {
protected:
    StorageScope FScope{std::get<1>(GetParam())};
};

TEST_P(ResampleStretch, CopiesWholePixelsOfEveryFormat) {
    // 11 x 2 to 17 x 3: column x takes trunc(11x / 17), row y takes trunc(2y / 3).
    const TVLPixelFormat f = std::get<0>(GetParam());
    // Neither 11 nor 17 is a multiple of 8, so the 1-bit rows end within a byte and the copy has
    // to handle bits rather than whole bytes.
    TVLBitmap src(11, 2, f);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 11; ++x) {
            // 7 and 11 share no factor, so v takes each of 0..10 once per row and a wrong source
            // column shows. The largest channel is 10 + 3 = 13, which fits every format, and v /
            // 16 is exact in a float.
            const double v = (x * 7 + y * 3) % 11;
            SetPx(src, x, y,
                  f == vl1g    ? Px{double((x + y) % 3 == 0)}
                  : f == vl32f ? Px{v / 16}
                               : Px{v, v + 1, v + 2, v + 3});
        }
    // The indexes written above run from 0 to 10, so eleven entries are needed. Their colours all
    // differ, which makes a wrong index visible through GetPx.
    if (f == vl8p)
        for (int i = 0; i < 11; ++i) src.SetPalette(i, RGB(i, 2 * i, 3 * i));
    TVLBitmap dest(17, 3, f);
    std::vector<int> seen;
    TVLProgressEvent ev;
    Recorded(seen, ev);
    TVLBaseBitmap& out = _VLBmpStretchEx(src, dest, ev, nullptr);
    EXPECT_EQ(&out, &dest);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 17; ++x)
            ASSERT_EQ(GetPx(dest, x, y), GetPx(src, x * 11 / 17, y * 2 / 3)) << x << "," << y;
    EXPECT_EQ(seen, (std::vector<int>{0, 28, 57}));
    EXPECT_TRUE(src.Access.Contains(vldWrite));  // the access sets are restored
    EXPECT_TRUE(dest.Access.Contains(vldRead));
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, ResampleStretch,
                         ::testing::Combine(::testing::Values(vl1g, vl8p, vl8g, vl16g, vl24RGB, vl32f, vlCMYK, vl48RGB,
                                                              vlCIELab),
                                            ::testing::Bool()));

// Pairs a platform format with its bits per pixel, which put and get need to find a pixel in a
// row; the two must agree or the test would address the wrong bits.
struct PlatformCase {
    plat::TPixelFormat Format;
    int Bits;
};
void PrintTo(const PlatformCase& C, std::ostream* Os) { qmtest::PrintFields(*Os, "Format", C.Format, "Bits", C.Bits); }

class ResamplePlatformStretch : public ::testing::TestWithParam<PlatformCase> {};

TEST_P(ResamplePlatformStretch, TakesFormatColourTableAndNearestPixels) {
    const PlatformCase& c = GetParam();
    plat::TBitmap src, dest;
    src.SetPixelFormat(c.Format);
    src.SetSize(5, 2);
    // The loop runs only for formats with a colour table; red rises while green falls, so entries
    // differ and a shifted copy is noticed.
    for (int i = 0; i < src.PaletteSize(); ++i)
        src.SetPaletteEntry(i, plat::TPaletteEntry{uint8_t(i), uint8_t(255 - i), 7, 0});
    // Pixel (x, y) gets value x + 5y (low bits for the narrow formats), written bit by bit.
    auto put = [&](plat::TBitmap& b, int x, int y, uint32_t v) {
        uint8_t* row = b.ScanLine(y);
        for (int k = 0; k < c.Bits; ++k) {
            const int64_t bit = int64_t(x) * c.Bits + k;
            const uint8_t m = uint8_t(0x80 >> (bit % 8));
            if ((v >> (c.Bits - 1 - k)) & 1)
                row[bit / 8] |= m;
            else
                row[bit / 8] &= uint8_t(~m);
        }
    };
    // Mirrors put and gathers the raw bits highest first, so the comparison needs no knowledge of
    // how 16, 24 or 32 bits divide into channels.
    auto get = [&](const plat::TBitmap& b, int x, int y) {
        const uint8_t* row = b.ScanLine(y);
        uint32_t v = 0;
        for (int k = 0; k < c.Bits; ++k) {
            const int64_t bit = int64_t(x) * c.Bits + k;
            v = (v << 1) | ((row[bit / 8] >> (7 - bit % 8)) & 1);
        }
        return v;
    };
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 5; ++x) put(src, x, y, uint32_t(x + 5 * y) * 0x01010101u);
    // Dest supplies just the size; its format and colour table are left for the stretch to take
    // from the source.
    dest.SetSize(8, 3);
    _VLBmpStretch(src, dest);
    ASSERT_EQ(dest.PixelFormat(), c.Format);
    ASSERT_EQ(dest.PaletteSize(), src.PaletteSize());
    for (int i = 0; i < src.PaletteSize(); ++i) EXPECT_EQ(dest.GetPaletteEntry(i), src.GetPaletteEntry(i));
    // Columns 0 to 7 take source columns 0, 0, 1, 1, 2, 3, 3, 4, and rows 0 to 2 take 0, 0, 1.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(get(dest, x, y), get(src, x * 5 / 8, y * 2 / 3)) << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(Formats, ResamplePlatformStretch,
                         ::testing::Values(PlatformCase{plat::pf1bit, 1}, PlatformCase{plat::pf4bit, 4},
                                           PlatformCase{plat::pf8bit, 8}, PlatformCase{plat::pf16bit, 16},
                                           PlatformCase{plat::pf24bit, 24}, PlatformCase{plat::pf32bit, 32}));

}  // namespace
}  // namespace velbrin
