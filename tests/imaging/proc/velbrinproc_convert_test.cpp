// Whole-image methods of the processing component: resampling, colour conversions, crop, flip and
// canvas resize.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlheadlessview.h"
#include "imaging/proc/velbrinproc.h"
#include "tests/imaging/core/bitmapstorage.h"
#include "tests/imaging/proc/proctestsupport.h"
#include "tests/support/paramprint.h"

namespace velbrin {
namespace {

using proctest::FinishLog;
using proctest::MakeRGB;
using proctest::PatternColor;
using proctest::SameImage;

// ---------------------------------------------------------------- ResampleTo sizes

struct SizeCase {
    // The Req pair goes to ResampleTo unchanged, and the Want pair is the size the destination
    // must end up with. When WantW is 0 the test takes its other branch and never reads WantH.
    int32_t W, H, ReqW, ReqH, WantW, WantH;  // WantW 0: nothing happens
    // Rows that leave this out run on a 24-bit image; only the rows about huge sides and about
    // keeping the format name another one.
    TVLPixelFormat Format = vl24RGB;
};

// GoogleTest finds this overload through the namespace of its argument, so it has to stay beside
// SizeCase. Format is not printed, so the last two rows of the list both show as 40x30 (20,-1) and
// only their index tells them apart.
void PrintTo(const SizeCase& c, std::ostream* os) {
    *os << c.W << "x" << c.H << " (" << c.ReqW << "," << c.ReqH << ")";
}

class ResampleToSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ResampleToSize, FollowsTheSizeRules) {
    const SizeCase& c = GetParam();
    TVLBitmap source(c.W, c.H, c.Format);
    // The empty-image row comes through here as well, so Fill also runs on a 0 by 0 bitmap.
    source.Fill(0);
    TVelbrinProc proc(nullptr);
    // The log is tied to the component before the call under test, so that the finish event of
    // that call is counted.
    FinishLog log(proc);
    proc.SetAttachedVLBitmap(&source);
    TVLBitmap dest;
    proc.ResampleTo(dest, c.ReqW, c.ReqH, rfTriangle);
    // A refused request must leave no trace: the destination that started empty stays empty, and
    // no finish event is sent.
    if (c.WantW == 0) {
        EXPECT_TRUE(dest.IsEmpty());
        EXPECT_EQ(log.Finishes(), 0);
    } else {
        EXPECT_EQ(dest.GetWidth(), c.WantW);
        EXPECT_EQ(dest.GetHeight(), c.WantH);
        EXPECT_EQ(log.Finishes(), 1);
    }
    EXPECT_EQ(source.GetWidth(), c.W);  // the working image itself is not resized
    EXPECT_EQ(proc.GetUndoCount(), 0);  // and no undo entry is taken
}

// A side given as -1 is the other side scaled by the image's ratio, with integer division: width
// 200 on 400x300 gives 300 * 200 / 400 = 150, and width 1 on 3x1 gives 1 * 1 / 3 = 0, which
// becomes 1. For the refused sizes, height 1000000000 on 3x1 would need a width of 3000000000,
// above the 32-bit limit of 2147483647.
INSTANTIATE_TEST_SUITE_P(
    Rules, ResampleToSize,
    ::testing::Values(SizeCase{400, 300, 200, -1, 200, 150},  // -1 follows the aspect ratio
                      SizeCase{400, 300, -1, 100, 133, 100},  // 400 * 100 / 300, truncated
                      SizeCase{400, 300, 0, 0, 400, 300},     // 0 keeps the side
                      SizeCase{400, 300, 1, -1, 1, 1},        // 300 * 1 / 400 = 0, raised to 1
                      SizeCase{400, 200, 160, -1, 160, 80},   // the EXIF thumbnail's request
                      SizeCase{400, 300, -50, 0, 50, 300},    // other negatives count by magnitude
                      SizeCase{400, 300, 120, -30, 120, 30},
                      SizeCase{400, 300, -1, 0, 400, 300},                               // -1 follows the kept height
                      SizeCase{400, 300, 0, -1, 400, 300}, SizeCase{3, 1, 1, -1, 1, 1},  // never below one pixel
                      SizeCase{400, 300, -1, -1, 0, 0},                                  // both negative: nothing
                      SizeCase{400, 300, -7, -7, 0, 0}, SizeCase{0, 0, 10, 10, 0, 0},    // empty image: nothing
                      // sides beyond 32 bits are refused rather than wrapped round
                      SizeCase{3, 1, -1, 1000000000, 0, 0, vl1g}, SizeCase{1, 3, 1000000000, -1, 0, 0, vl1g},
                      // the destination keeps the working format where the resampler does
                      SizeCase{40, 30, 20, -1, 20, 15, vl8g}, SizeCase{40, 30, 20, -1, 20, 15, vl48RGB}));

TEST(ProcResample, ResampleToAllocatesInTheWorkingFormatWithRfNone) {
    TVLBitmap source(4, 2, vl16g);
    // The value 1234 does not fit in 8 bits, so a detour through an 8-bit format would change it
    // and the last check would notice.
    source.Fill(1234);
    TVelbrinProc proc(nullptr);
    proc.SetAttachedVLBitmap(&source);
    TVLBitmap dest;
    proc.ResampleTo(dest, 8, 4, rfNone);
    EXPECT_EQ(dest.GetPixelFormat(), vl16g);
    // This is the last pixel of the 8 by 4 result, so the fill value must have reached the far
    // corner.
    EXPECT_EQ(dest.GetPixels_vl16g(7, 3), 1234);
}

TEST(ProcResample, ResampleToTheWorkingBitmapItselfIsSafe) {
    auto b = MakeRGB(6, 4);
    TVelbrinProc proc(nullptr);
    proc.SetAttachedVLBitmap(b.get());
    // Source and destination are one object here, and the result is larger than the source. The
    // source pixels must therefore remain readable until the new ones are complete.
    proc.ResampleTo(*b, 12, 8, rfNone);
    EXPECT_EQ(b->GetWidth(), 12);
    // The row follows the same rule as the column, 7 * 4 / 8 = 3, so the last pixel of the result
    // comes from the last pixel (5, 3) of the source.
    EXPECT_EQ(b->GetPixels_vl24RGB(11, 7), PatternColor(5, 3, 0));  // nearest: column 11 * 6 / 12
}

TEST(ProcResample, ResampleTakesTheResultWithUndoCaptionAndFinishesTwice) {
    auto b = MakeRGB(400, 300);
    TVelbrinProc proc(nullptr);
    FinishLog log(proc);
    proc.SetAttachedVLBitmap(b.get());
    proc.Resample(200, -1, rfTriangle);
    EXPECT_EQ(b->GetWidth(), 200);
    EXPECT_EQ(b->GetHeight(), 150);
    // The caption quotes the arguments as given, so it shows -1 and not the computed height of
    // 150.
    EXPECT_EQ(proc.GetUndoCaptions(0), "Resample 200,-1");
    // One event belongs to the resampling, which ResampleTo also reports when called alone, and
    // the other to the end of Resample itself.
    EXPECT_EQ(log.Finishes(), 2);
    proc.Undo();
    EXPECT_EQ(b->GetWidth(), 400);
}

TEST(ProcResample, ResampleKeepsTheAlphaChannel) {
    auto b = MakeRGB(4, 4);
    b->GetAlphaChannel()->Fill(77);
    TVelbrinProc proc(nullptr);
    proc.SetAttachedVLBitmap(b.get());
    proc.Resample(2, 2, rfNone);
    // Presence is asserted before the channel is fetched, because GetAlphaChannel can be called on
    // a bitmap that has none yet, as the 24-bit conversion test does, and fetching first could
    // hide a lost channel.
    ASSERT_TRUE(b->GetHasAlphaChannel());
    EXPECT_EQ(b->GetAlphaChannel()->GetWidth(), 2);
    EXPECT_EQ(b->GetAlpha(1, 1), 77);
}

TEST(ProcResample, BothSizesNegativeLeaveTheImage) {
    auto b = MakeRGB(5, 4);
    const auto original = MakeRGB(5, 4);
    TVelbrinProc proc(nullptr);
    FinishLog log(proc);
    proc.SetAttachedVLBitmap(b.get());
    proc.Resample(-1, -1, rfTriangle);
    EXPECT_TRUE(SameImage(*b, *original));
    // Unlike ResampleTo, this method saves its undo entry even when the requested size leads to no
    // change.
    EXPECT_EQ(proc.GetUndoCaptions(0), "Resample -1,-1");
    EXPECT_EQ(log.Finishes(), 1);  // the method's own end; the resampling did nothing
}

// ---------------------------------------------------------------- colour conversions

// Left half black, right half white: the mean colour's grey is 127 or 128, so the threshold
// keeps both halves.
std::unique_ptr<TVLBitmap> HalfAndHalf() {
    auto b = std::make_unique<TVLBitmap>(8, 4, vl24RGB);
    b->Fill(0);
    // Both corners of the rectangle are included: columns 4 to 7 and rows 0 to 3 make 16 of the 32
    // pixels white.
    b->FillRect(4, 0, 7, 3, plat::clWhite);
    return b;
}

TEST(ProcConvert, TwoColoursByThresholdGiveOneBit) {
    auto b = HalfAndHalf();
    TVelbrinProc proc(nullptr);
    FinishLog log(proc);
    proc.SetAttachedVLBitmap(b.get());
    proc.ConvertTo(2, vlThreshold);
    // The format is asserted, not just expected, because the loop below reads pixels with the
    // 1-bit accessor and makes sense only for that format.
    ASSERT_EQ(b->GetPixelFormat(), vl1g);
    for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(b->GetPixels_vl1g(x, 2), x >= 4) << x;
    EXPECT_EQ(proc.GetUndoCaptions(0), "ConvertTo 2");
    EXPECT_EQ(log.Finishes(), 1);
}

TEST(ProcConvert, TwoColoursByOrderedDitherKeepBlackAndWhite) {
    auto b = HalfAndHalf();
    TVelbrinProc proc(nullptr);
    proc.SetAttachedVLBitmap(b.get());
    // A count of 1 takes the same two-colour route as a count of 2: the result is a 1-bit image
    // with both black and white, not an image of a single colour.
    proc.ConvertTo(1, vlOrdered);
    ASSERT_EQ(b->GetPixelFormat(), vl1g);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(b->GetPixels_vl1g(x, y), x >= 4) << x << "," << y;
}

// Packs each pixel into one number, red in bits 16 to 23, green in bits 8 to 15 and blue in the
// lowest byte. Equal colours fall together in the set, so its size is the number of distinct
// colours.
std::set<uint32_t> Colours(TVLBitmap& B) {
    std::set<uint32_t> s;
    for (int32_t y = 0; y < B.GetHeight(); ++y)
        for (int32_t x = 0; x < B.GetWidth(); ++x) {
            const TRGB c = B.GetPixels(x, y);
            s.insert(uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b);
        }
    return s;
}

TEST(ProcConvert, ColourCountsInRangeReduceAndStayRGB) {
    auto b = MakeRGB(40, 40);
    // Without more than 256 colours at the start, the limit checked after the first conversion
    // would hold even if nothing had been reduced. The 1600 pixels of a 40 by 40 image leave room
    // for that many.
    ASSERT_GT(Colours(*b).size(), 256u);
    TVelbrinProc proc(nullptr);
    proc.SetAttachedVLBitmap(b.get());
    proc.ConvertTo(256, vlOrdered);
    EXPECT_EQ(b->GetPixelFormat(), vl24RGB);
    // Only an upper bound is checked, since a reduction may end up with fewer colours than it was
    // allowed.
    EXPECT_LE(Colours(*b).size(), 256u);
    // This second reduction starts from the result of the first, so it works on an image that
    // already has at most 256 colours.
    proc.ConvertTo(16, vlOrdered);
    EXPECT_LE(Colours(*b).size(), 16u);
}

TEST(ProcConvert, TooManyColoursChangeNothingButStillSaveAndFinish) {
    auto b = MakeRGB(10, 10);
    const auto original = MakeRGB(10, 10);
    TVelbrinProc proc(nullptr);
    FinishLog log(proc);
    proc.SetAttachedVLBitmap(b.get());
    proc.ConvertTo(5000, vlOrdered);
    EXPECT_TRUE(SameImage(*b, *original));
    EXPECT_EQ(proc.GetUndoCaptions(0), "ConvertTo 5000");
    EXPECT_EQ(log.Finishes(), 1);
}

TEST(ProcConvert, ConvertToPaletteWithNoColoursDoesNothingAtAll) {
    // A palette image is used because the format gate would turn it into 24 bits, as the
    // CalcImagePalette test shows; an unchanged format proves that the gate was not reached.
    TVLBitmap b(4, 4, vl8p);
    // The entries start with a value that is neither black nor white, so that a write to the
    // caller's palette would show.
    std::array<TRGB, 4> palette{TRGB{9, 9, 9}, TRGB{9, 9, 9}, TRGB{9, 9, 9}, TRGB{9, 9, 9}};
    TVelbrinProc proc(nullptr);
    FinishLog log(proc);
    proc.SetAttachedVLBitmap(&b);
    proc.ConvertToPalette(0, palette, vlOrdered);
    EXPECT_EQ(b.GetPixelFormat(), vl8p);  // not even the gate
    EXPECT_EQ(proc.GetUndoCount(), 0);
    EXPECT_TRUE(log.Events.empty());
    EXPECT_EQ(palette[0], (TRGB{9, 9, 9}));
}

TEST(ProcConvert, ConvertToPaletteWithTwoColoursSetsBlackAndWhite) {
    auto b = HalfAndHalf();
    // There is one entry more than the count passed below. The third must keep its starting value,
    // which shows that writing stops at the count.
    std::array<TRGB, 3> palette{TRGB{9, 9, 9}, TRGB{9, 9, 9}, TRGB{9, 9, 9}};
    TVelbrinProc proc(nullptr);
    proc.SetAttachedVLBitmap(b.get());
    proc.ConvertToPalette(2, palette, vlThreshold);
    EXPECT_EQ(b->GetPixelFormat(), vl1g);
    EXPECT_EQ(palette[0], (TRGB{0, 0, 0}));
    EXPECT_EQ(palette[1], (TRGB{255, 255, 255}));
    EXPECT_EQ(palette[2], (TRGB{9, 9, 9}));
    EXPECT_EQ(proc.GetUndoCaptions(0), "ConvertToPalette");
}

TEST(ProcConvert, ConvertToPaletteReceivesTheColoursUsed) {
    TVLBitmap b(3, 1, vl24RGB);
    // TRGB lists blue first, then green, then red, so the first colour here has blue 10, green 20
    // and red 30.
    const TRGB colours[3] = {TRGB{10, 20, 30}, TRGB{200, 100, 0}, TRGB{0, 255, 0}};
    for (int32_t x = 0; x < 3; ++x) b.SetPixels_vl24RGB(x, 0, colours[x]);
    std::array<TRGB, 3> palette{};
    TVelbrinProc proc(nullptr);
    proc.SetAttachedVLBitmap(&b);
    proc.ConvertToPalette(3, palette, vlOrdered);
    // The order in which colours land in the palette is not part of the contract, so both sides
    // are compared as sets. Each colour becomes one number: blue 200, green 100 and red 0 give 200
    // * 65536 + 100 * 256.
    EXPECT_EQ(std::set<uint32_t>({palette[0].b * 65536u + palette[0].g * 256u + palette[0].r,
                                  palette[1].b * 65536u + palette[1].g * 256u + palette[1].r,
                                  palette[2].b * 65536u + palette[2].g * 256u + palette[2].r}),
              std::set<uint32_t>({10 * 65536u + 20 * 256u + 30, 200 * 65536u + 100 * 256u, 255 * 256u}));
    // Three colours were allowed and the image has exactly three, so every pixel must come back
    // unchanged in spite of the ordered dither.
    for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(b.GetPixels_vl24RGB(x, 0), colours[x]);
}

// Run is a plain function pointer, so only lambdas without captures fit in it. Caption is compared
// as exact text with the undo entry, including any argument the method adds, such as the 100 of
// the threshold.
struct BWCase {
    const char* Name;
    void (*Run)(TVelbrinProc&);
    const char* Caption;
};
void PrintTo(const BWCase& C, std::ostream* Os) { *Os << qmtest::Printable(C.Name); }

class ProcBlackAndWhite : public ::testing::TestWithParam<BWCase> {};

// Each black-and-white method gives a 1-bit image; on a palette image the gate first converts it,
// and the undo entry still holds the palette image.
TEST_P(ProcBlackAndWhite, GivesOneBitAndUndoHoldsThePaletteImage) {
    TVLBitmap b(8, 4, vl8p);
    b.SetPalette(0, TRGB{0, 0, 0});
    b.SetPalette(1, TRGB{255, 255, 255});
    // In a palette image the fill values are indices: 0 selects black and 1 selects white. With
    // only these two extremes in the picture, the corners come out the same for all three methods.
    b.Fill(0);
    b.FillRect(4, 0, 7, 3, 1);
    TVelbrinProc proc(nullptr);
    FinishLog log(proc);
    proc.SetAttachedVLBitmap(&b);
    GetParam().Run(proc);
    ASSERT_EQ(b.GetPixelFormat(), vl1g);
    EXPECT_FALSE(b.GetPixels_vl1g(0, 0));
    EXPECT_TRUE(b.GetPixels_vl1g(7, 3));
    EXPECT_EQ(proc.GetUndoCaptions(0), GetParam().Caption);
    EXPECT_EQ(log.Finishes(), 1);
    proc.Undo();
    EXPECT_EQ(b.GetPixelFormat(), vl8p);
    // The pixel is read as an index and the palette entry is checked separately, because undo has
    // to bring back both for the picture to look the same.
    EXPECT_EQ(b.GetPixels_vl8(7, 3), 1);
    EXPECT_EQ(b.GetPalette(1), (TRGB{255, 255, 255}));
}

// The last argument turns Name into the test's suffix, so each Name must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Methods, ProcBlackAndWhite,
    ::testing::Values(BWCase{"Ordered", [](TVelbrinProc& p) { p.ConvertToBWOrdered(); }, "ConvertToBWOrdered"},
                      BWCase{"Threshold", [](TVelbrinProc& p) { p.ConvertToBWThreshold(100); },
                             "ConvertToBWThreshold 100"},
                      BWCase{"FloydSteinberg", [](TVelbrinProc& p) { p.ConvertToBW_FloydSteinberg(); },
                             "ConvertToBW_FloyedSteinberg"}),
    [](const ::testing::TestParamInfo<BWCase>& i) { return std::string(i.param.Name); });

TEST(ProcConvert, ThresholdSplitsGreyLevels) {
    TVLBitmap b(4, 1, vl24RGB);
    // The middle levels sit on either side of the limit: 99 turns black, while 100, equal to the
    // threshold, turns white.
    const uint8_t levels[4] = {0, 99, 100, 255};
    for (int32_t x = 0; x < 4; ++x) b.SetPixels_vl24RGB(x, 0, TRGB{levels[x], levels[x], levels[x]});
    TVelbrinProc proc(nullptr);
    proc.SetAttachedVLBitmap(&b);
    proc.ConvertToBWThreshold(100);  // below the threshold is black
    EXPECT_FALSE(b.GetPixels_vl1g(0, 0));
    EXPECT_FALSE(b.GetPixels_vl1g(1, 0));
    EXPECT_TRUE(b.GetPixels_vl1g(2, 0));
    EXPECT_TRUE(b.GetPixels_vl1g(3, 0));
}

TEST(ProcConvert, ConvertTo24BitOnlyExpandsOneBitImages) {
    TVLBitmap grey(3, 2, vl8g);
    grey.Fill(5);
    TVelbrinProc proc(nullptr);
    FinishLog log(proc);
    proc.SetAttachedVLBitmap(&grey);
    // Any format other than 1-bit makes this call a complete no-op, so an 8-bit grey image keeps
    // its format and gains neither an undo entry nor an event.
    proc.ConvertTo24Bit();
    EXPECT_EQ(grey.GetPixelFormat(), vl8g);
    EXPECT_EQ(proc.GetUndoCount(), 0);
    EXPECT_TRUE(log.Events.empty());

    TVLBitmap bits(10, 2, vl1g);
    bits.Fill(0);
    bits.SetPixels_vl1g(0, 0, true);
    bits.SetPixels_vl1g(9, 1, true);
    bits.GetAlphaChannel()->Fill(33);
    // The same component and log are used again. Since the grey image left the log empty, the
    // single finish counted at the end belongs to this second conversion.
    proc.SetAttachedVLBitmap(&bits);
    proc.ConvertTo24Bit();
    ASSERT_EQ(bits.GetPixelFormat(), vl24RGB);
    EXPECT_EQ(bits.GetPixels_vl24RGB(0, 0), (TRGB{255, 255, 255}));
    EXPECT_EQ(bits.GetPixels_vl24RGB(1, 0), (TRGB{0, 0, 0}));
    EXPECT_EQ(bits.GetPixels_vl24RGB(9, 1), (TRGB{255, 255, 255}));
    ASSERT_TRUE(bits.GetHasAlphaChannel());
    EXPECT_EQ(bits.GetAlpha(9, 1), 33);
    EXPECT_EQ(proc.GetUndoCaptions(0), "ConvertTo24Bit");
    EXPECT_EQ(log.Finishes(), 1);
}

TEST(ProcConvert, CalcImagePaletteConvertsByTheGateOnly) {
    TVLBitmap b(2, 2, vl8p);
    b.SetPalette(0, TRGB{0, 0, 255});  // red
    b.SetPalette(1, TRGB{255, 0, 0});  // blue
    b.Fill(0);
    b.SetPixels_vl8(1, 1, 1);
    std::array<TRGB, 2> palette{};
    TVelbrinProc proc(nullptr);
    FinishLog log(proc);
    proc.SetAttachedVLBitmap(&b);
    proc.CalcImagePalette(palette, 2);
    EXPECT_EQ(b.GetPixelFormat(), vl24RGB);
    // Palette order is left open here too. Each channel is collected from both entries, and red
    // and blue must each appear once at 0 and once at 255.
    EXPECT_EQ(std::set<int>({palette[0].r, palette[1].r}), std::set<int>({0, 255}));
    EXPECT_EQ(std::set<int>({palette[0].b, palette[1].b}), std::set<int>({0, 255}));
    EXPECT_EQ(b.GetPixels_vl24RGB(1, 1), (TRGB{255, 0, 0}));
    // The image has changed from palette to 24-bit, yet no undo entry was saved, so this change of
    // format cannot be taken back with Undo.
    EXPECT_EQ(proc.GetUndoCount(), 0);
    EXPECT_TRUE(log.Events.empty());
    // The array holds one entry while two are asked for, and the next call asks for none. No
    // expectation follows; the test only requires both calls to return.
    std::array<TRGB, 1> tooShort{};
    proc.CalcImagePalette(tooShort, 2);  // harmless
    proc.CalcImagePalette(palette, 0);
}

// ---------------------------------------------------------------- crop

struct CropCase {
    const char* Name;
    // Both corners belong to the rectangle, so x from 10 to 19 keeps ten columns.
    int32_t x1, y1, x2, y2;
    // WantX and WantY give the source position of the result's first pixel. For ReachesOutside, x
    // from -5 to 4 is clipped to 0 to 4 and y from -5 to 2 to 0 to 2, leaving 5 by 3 pixels from
    // (0, 0).
    int32_t WantX, WantY, WantW, WantH;  // WantW 0: no change at all
};
void PrintTo(const CropCase& C, std::ostream* Os) { *Os << qmtest::Printable(C.Name); }

class ProcCrop : public ::testing::TestWithParam<std::tuple<CropCase, bool>> {
protected:
    // As a fixture member, the scope exists before the test body starts and outlives the body's
    // locals, so every bitmap made there falls under the chosen storage. True selects the
    // temporary file, false memory.
    storagetest::StorageScope FScope{std::get<1>(GetParam())};
};

TEST_P(ProcCrop, CutsImageAndAlphaToTheClippedRectangle) {
    const CropCase& c = std::get<0>(GetParam());
    auto b = MakeRGB(40, 30, 2);
    const auto original = MakeRGB(40, 30, 2);
    // Alpha changes by 6 per column and 1 per row, so a cut that is off by one shows. The sum
    // passes 255 near the far corner: 39 * 6 + 29 = 263 is stored as 7, and the checks below cast
    // in the same way.
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 40; ++x) b->SetAlpha(x, y, uint8_t(x * 6 + y));
    TVelbrinProc proc(nullptr);
    FinishLog log(proc);
    proc.SetAttachedVLBitmap(b.get());
    proc.Crop(c.x1, c.y1, c.x2, c.y2);
    // A rectangle that misses the image altogether must leave pixels, undo list and event log
    // untouched. One that covers the whole image, as in Larger, still counts as a crop and goes on
    // to the checks below.
    if (c.WantW == 0) {
        EXPECT_TRUE(SameImage(*b, *original));
        EXPECT_EQ(proc.GetUndoCount(), 0);
        EXPECT_TRUE(log.Events.empty());
        return;
    }
    ASSERT_EQ(b->GetWidth(), c.WantW);
    ASSERT_EQ(b->GetHeight(), c.WantH);
    ASSERT_TRUE(b->GetHasAlphaChannel());
    ASSERT_EQ(b->GetAlphaChannel()->GetWidth(), c.WantW);
    ASSERT_EQ(b->GetAlphaChannel()->GetHeight(), c.WantH);
    for (int32_t y = 0; y < c.WantH; ++y)
        for (int32_t x = 0; x < c.WantW; ++x) {
            // The last argument has to match the 2 given to MakeRGB above, because the expected
            // colour is worked out from the source position and that same value.
            ASSERT_EQ(b->GetPixels_vl24RGB(x, y), PatternColor(c.WantX + x, c.WantY + y, 2)) << x << "," << y;
            ASSERT_EQ(b->GetAlpha(x, y), uint8_t((c.WantX + x) * 6 + c.WantY + y)) << x << "," << y;
        }
    EXPECT_FALSE(b->GetAlphaChannel()->Full);
    EXPECT_EQ(proc.GetUndoCaptions(0), "Crop");
    EXPECT_EQ(log.Finishes(), 1);
    proc.Undo();
    EXPECT_TRUE(SameImage(*b, *original));
    EXPECT_EQ(b->GetAlpha(39, 29), uint8_t(39 * 6 + 29));
}

// Seven rectangles times two storage kinds give 14 tests. In Extremes the distance between the
// corners does not fit in 32 bits, so a width computed from the raw corners in int32_t would
// overflow.
INSTANTIATE_TEST_SUITE_P(Rectangles, ProcCrop,
                         ::testing::Combine(::testing::Values(CropCase{"Inside", 10, 10, 19, 29, 10, 10, 10, 20},
                                                              CropCase{"CornersSwapped", 19, 29, 10, 10, 10, 10, 10,
                                                                       20},
                                                              CropCase{"OnePixel", 39, 29, 39, 29, 39, 29, 1, 1},
                                                              CropCase{"ReachesOutside", -5, -5, 4, 2, 0, 0, 5, 3},
                                                              CropCase{"Larger", -100, -100, 100, 100, 0, 0, 40, 30},
                                                              CropCase{"WhollyOutside", 50, 50, 60, 60, 0, 0, 0, 0},
                                                              CropCase{"Extremes", INT32_MIN, INT32_MIN, INT32_MAX,
                                                                       INT32_MAX, 0, 0, 40, 30}),
                                            ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<CropCase, bool>>& i) {
                             // The storage suffix is needed for unique names, since each rectangle
                             // appears twice.
                             return std::string(std::get<0>(i.param).Name) + (std::get<1>(i.param) ? "File" : "Memory");
                         });

TEST(ProcCropPalette, KeepsThePalette) {
    TVLBitmap b(6, 6, vl8p);
    // Each entry's blue equals its index, so a pixel filled with 200 must read back as (200, 1, 2)
    // if both the index and the palette survive the crop.
    for (int i = 0; i < 256; ++i) b.SetPalette(i, TRGB{uint8_t(i), 1, 2});
    b.Fill(200);
    TVelbrinProc proc(nullptr);
    proc.SetAttachedVLBitmap(&b);
    proc.Crop(1, 1, 2, 3);
    ASSERT_EQ(b.GetPixelFormat(), vl8p);
    EXPECT_EQ(b.GetWidth(), 2);
    EXPECT_EQ(b.GetPixels(1, 2), (TRGB{200, 1, 2}));
    // The source never had an alpha channel, and cropping must not add one.
    EXPECT_FALSE(b.GetHasAlphaChannel());
}

// ---------------------------------------------------------------- flip and canvas resize

TEST(ProcGeometry, FlipMirrorsWithUndoAndFinish) {
    auto b = MakeRGB(3, 2);
    b->SetAlpha(0, 0, 10);
    TVelbrinProc proc(nullptr);
    FinishLog log(proc);
    proc.SetAttachedVLBitmap(b.get());
    proc.Flip(fdHorizontal);
    EXPECT_EQ(b->GetPixels_vl24RGB(0, 0), PatternColor(2, 0, 0));
    // The alpha value moves with its pixel: in an image three columns wide, column 0 lands in
    // column 2.
    EXPECT_EQ(b->GetAlpha(2, 0), 10);
    proc.Flip(fdVertical);
    // The second flip works on the result of the first, so the top left pixel now comes from the
    // opposite corner (2, 1) of the original.
    EXPECT_EQ(b->GetPixels_vl24RGB(0, 0), PatternColor(2, 1, 0));
    EXPECT_EQ(proc.GetUndoCaptions(0), "Flip");
    EXPECT_EQ(log.Finishes(), 2);
}

TEST(ProcGeometry, ImageResizePlacesTheImageAndFillsTheNewArea) {
    auto b = MakeRGB(2, 2);
    b->GetAlphaChannel()->Fill(5);
    TVelbrinProc proc(nullptr);
    FinishLog log(proc);
    proc.SetAttachedVLBitmap(b.get());
    proc.SetBackground(plat::clRed);
    // Aligned right and bottom, the 2 by 2 image starts at column 4 - 2 = 2 and row 3 - 2 = 1 of
    // the new canvas.
    proc.ImageResize(4, 3, vlhRight, vlvBottom);
    ASSERT_EQ(b->GetWidth(), 4);
    ASSERT_EQ(b->GetHeight(), 3);
    EXPECT_EQ(b->GetPixels_vl24RGB(2, 1), PatternColor(0, 0, 0));
    EXPECT_EQ(b->GetPixels_vl24RGB(3, 2), PatternColor(1, 1, 0));
    EXPECT_EQ(b->GetPixels_vl24RGB(0, 0), (TRGB{0, 0, 255}));
    // The added area is fully opaque, while the pixels of the old image keep their own alpha of 5.
    EXPECT_EQ(b->GetAlpha(0, 0), 255);
    EXPECT_EQ(b->GetAlpha(3, 2), 5);
    EXPECT_EQ(proc.GetUndoCaptions(0), "ImageResize 4,3");
    EXPECT_EQ(log.Finishes(), 1);
}

TEST(ProcGeometry, ImageResizeOfOnePixelStartsFromTheBackground) {
    TVLBitmap b(1, 1, vl24RGB);
    b.SetPixels_vl24RGB(0, 0, TRGB{1, 2, 3});
    TVelbrinProc proc(nullptr);
    proc.SetAttachedVLBitmap(&b);
    proc.SetBackground(plat::clWhite);
    // Left and top alignment would normally keep the old pixel at (0, 0). A 1 by 1 image is the
    // exception: its colour is dropped, and the loop expects the background there too.
    proc.ImageResize(3, 2, vlhLeft, vlvTop);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(b.GetPixels_vl24RGB(x, y), (TRGB{255, 255, 255}));
}

TEST(ProcGeometry, ImageResizeNeedsBothSizes) {
    auto b = MakeRGB(2, 2);
    TVelbrinProc proc(nullptr);
    FinishLog log(proc);
    proc.SetAttachedVLBitmap(b.get());
    proc.ImageResize(0, 5, vlhLeft, vlvTop);
    // Unlike in Resample, -1 does not stand for the aspect ratio here: a zero or negative side on
    // either axis cancels the call.
    proc.ImageResize(5, -1, vlhLeft, vlvTop);
    EXPECT_EQ(b->GetWidth(), 2);
    proc.SetAttachedVLBitmap(nullptr);
    proc.SetAttachedBitmap(nullptr);  // back to an own image without pixels or format
    proc.ImageResize(3, 3, vlhLeft, vlvTop);
    EXPECT_EQ(proc.VLBitmap()->GetWidth(), 0);
    // This covers all three refused calls together, since the component and the log are shared by
    // the whole test.
    EXPECT_EQ(proc.GetUndoCount(), 0);
    EXPECT_TRUE(log.Events.empty());
}

}  // namespace
}  // namespace velbrin
