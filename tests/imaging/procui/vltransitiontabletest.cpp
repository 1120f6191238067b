// The effect table of the transition engine: every record drawn through the engine at 0 %, at
// 50 % and at 100 %, every effect's own drawing at 100 % at many sizes, hand-computed frames for a sample across the
// families, and the bounds of every effect at tiny and ordinary sizes and inside a larger frame.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "imaging/proc/vltransitiontable.h"
#include "imaging/procui/vltransitioneffects.h"

using namespace velbrin;

namespace {

// Start pixel (x, y): blue x, green y, red 0; end pixel: the same with red 200. Each pixel tells
// which picture it came from and from where (sizes up to 255).
constexpr uint8_t kEndRed = 200;

void Fill(plat::TBitmap& B, int W, int H, uint8_t Red) {
    B.SetPixelFormat(plat::pf24bit);
    B.SetSize(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            uint8_t* q = B.ScanLine(y) + 3 * ptrdiff_t(x);
            q[0] = uint8_t(x), q[1] = uint8_t(y), q[2] = Red;
        }
}

struct Pictures {
    plat::TBitmap Start, End;
    Pictures(int W, int H) { Fill(Start, W, H, 0), Fill(End, W, H, kEndRed); }
};

// The frame of Type at Thousandths (0..1000) drawn from the start picture.
void FrameAt(int Type, Pictures& P, int Thousandths, plat::TBitmap& Out) {
    TVLTransitionEffects engine(nullptr, nullptr);
    engine.EffectKind = static_cast<TVLTransitionType>(Type);
    engine.PrepareBitmap(P.Start, P.End);
    engine.CreateBitmapFrame(Thousandths, Out);
}

bool SameBytes(const plat::TBitmap& A, const plat::TBitmap& B) {
    if (A.Width() != B.Width() || A.Height() != B.Height()) return false;
    for (int y = 0; y < A.Height(); ++y)
        for (int x = 0; x < 3 * A.Width(); ++x)
            if (A.ScanLine(y)[x] != B.ScanLine(y)[x]) return false;
    return true;
}

// Whether every copy of the effect at progress P puts end pixels where they are.
bool InPlace(const TEffect& E, const TEffectProgress& P) {
    if (E.Routine == nullptr || E.Args.Copies == nullptr) return true;
    const TEffectCopies c = E.Args.Copies(P);
    for (int i = 0; i < c.Count; ++i)
        if (c.Items[size_t(i)].Kind != TEffectCopy::ckEnd || !(c.Items[size_t(i)].Dst == c.Items[size_t(i)].Src))
            return false;
    return true;
}

}  // namespace

TEST(TransitionTable, RecordsNamesAndProcedures) {
    ASSERT_EQ(VLTransitionList.size(), 163u);
    EXPECT_STREQ(VLTransitionList[vlttCrossDissolve - 1].Name, "Cross Fade");
    EXPECT_STREQ(VLTransitionList[vlttCenterZoom2 - 1].Name, "Expand In to Center");
    EXPECT_STREQ(VLTransitionList[vlttExpandFromLeft - 1].Name, "Expand from Left");
    EXPECT_STREQ(VLTransitionList[vlttExpandFromLeft - 1].Procedure, "Effect002");
    EXPECT_STREQ(VLTransitionList[vlttCrisscrossWipeFromLeftRightAndTop - 1].Name,
                 "Crisscross Wipe from Left Right and Top");
    EXPECT_STREQ(VLTransitionList[vlttPushUpAndSlideOut - 1].Name, "Push up and Slide out");
    EXPECT_STREQ(VLTransitionList[vlttRotationalStar - 1].Procedure, "Effect150");
    EXPECT_STREQ(VLTransitionList[vlttRectanglesFromTheBottom - 1].Procedure, "Effect148");
    std::set<std::string> names, procedures;
    for (int type = 1; type <= 163; ++type) {
        const TEffect& e = VLTransitionList[size_t(type - 1)];
        names.insert(e.Name);
        const bool table = type >= vlttFirstTableType;
        EXPECT_EQ(e.Routine != nullptr, table) << type;
        EXPECT_EQ(e.Procedure != nullptr, table) << type;
        EXPECT_EQ(VLTransitionProcOf(type), table ? &e : nullptr) << type;
        if (e.Procedure) procedures.insert(e.Procedure);
    }
    EXPECT_EQ(names.size(), 163u);
    // Effect001..Effect150 but for the numbers that were never given out.
    std::set<std::string> want;
    const std::set<int> gaps{5, 6, 22, 23, 39, 40, 41, 42, 52, 53, 54, 118, 119, 120, 121, 122, 127};
    for (int n = 1; n <= 150; ++n)
        if (!gaps.count(n)) want.insert("Effect" + std::string(n < 10 ? "00" : n < 100 ? "0" : "") + std::to_string(n));
    EXPECT_EQ(procedures, want);
    EXPECT_EQ(VLTransitionProcOf(vlttNone), nullptr);
    EXPECT_EQ(VLTransitionProcOf(vlttPanZoom), nullptr);
    EXPECT_EQ(VLTransitionProcOf(-1), nullptr);
}

TEST(TransitionTable, Progress) {
    struct Case {
        plat::TRect Rect;
        int Percent, X, Y, U;
    };
    const Case cases[] = {
        {{0, 0, 900, 300}, 50, 450, 150, 10},  // landscape: the width leads
        {{0, 0, 300, 900}, 50, 150, 450, 10},  // portrait: the height leads
        {{0, 0, 10, 4}, 25, 3, 1, 0},          // 2.5 rounds away from zero; U is 0 below 45 pixels
        {{0, 0, 45, 20}, 100, 45, 20, 1},      // 45 / 90 rounds up to 1
        {{0, 0, 0, 0}, 50, 0, 0, 0},           // no frame: no division by zero
        {{10, 20, 110, 70}, 10, 10, 5, 1},     // only the rectangle's size counts
    };
    for (const Case& c : cases) {
        const TEffectProgress p = EffectProgress(c.Rect, 1, c.Percent);
        EXPECT_EQ(p.X, c.X) << c.Rect.Right << "x" << c.Rect.Bottom;
        EXPECT_EQ(p.Y, c.Y) << c.Rect.Right << "x" << c.Rect.Bottom;
        EXPECT_EQ(p.U, c.U) << c.Rect.Right << "x" << c.Rect.Bottom;
    }
    EXPECT_EQ(VLMulDiv(-5, 1, 2), -3);
    EXPECT_EQ(VLMulDiv(7, 3, 0), 0);
}

// Every record through the engine: 0 % is the start picture (even after another frame), 100 %
// the end picture, and every frame between holds only start and end pixels: where they were for the effects that
// only add end pixels, anywhere for those that move or stretch pixels.
TEST(TransitionTable, EveryEffectStartsAndEndsWithThePicturesAndMixesOnlyThem) {
    struct Size {
        int W, H;
    };
    for (const Size s : {Size{24, 12}, Size{90, 50}, Size{120, 200}}) {
        Pictures pics(s.W, s.H);
        for (int type = vlttFirstTableType; type <= vlttLastTableType; ++type) {
            SCOPED_TRACE(std::string(VLTransitionList[size_t(type - 1)].Name) + " at " + std::to_string(s.W) + "x" +
                         std::to_string(s.H));
            TVLTransitionEffects engine(nullptr, nullptr);
            engine.EffectKind = static_cast<TVLTransitionType>(type);
            engine.PrepareBitmap(pics.Start, pics.End);
            plat::TBitmap frame;
            for (int percent : {10, 50, 90}) {
                engine.PrepareBitmap(pics.Start, pics.End);
                engine.CreateBitmapFrame(percent * 10, frame);
                const TEffectProgress p = EffectProgress({0, 0, s.W, s.H}, 1, percent);
                const bool inPlace = InPlace(VLTransitionList[size_t(type - 1)], p);
                int bad = 0;
                for (int y = 0; y < s.H; ++y)
                    for (int x = 0; x < s.W; ++x) {
                        const uint8_t* q = frame.ScanLine(y) + 3 * ptrdiff_t(x);
                        const bool fromAPicture = (q[2] == 0 || q[2] == kEndRed) && q[0] < s.W && q[1] < s.H;
                        const bool whereItWas = q[0] == x && q[1] == y;
                        bad += !fromAPicture || (inPlace && !whereItWas);
                    }
                EXPECT_EQ(bad, 0) << percent << " %";
            }
            engine.CreateBitmapFrame(0, frame);
            EXPECT_TRUE(SameBytes(frame, pics.Start));
            engine.CreateBitmapFrame(1000, frame);
            EXPECT_TRUE(SameBytes(frame, pics.End));
        }
    }
}

// The engine's last frame off-line is the end picture at screen sizes and on a long flat strip,
// where halves and quarters have even and odd sides: no pixel off, none shifted.
TEST(TransitionTable, TheEngineEndsOnTheEndPictureAtScreenSizes) {
    struct Size {
        int W, H;
    };
    for (const Size s : {Size{1366, 768}, Size{1920, 1080}, Size{4000, 7}}) {
        Pictures pics(s.W, s.H);
        const size_t rowBytes = size_t(s.W) * 3;
        plat::TBitmap frame;
        TVLTransitionEffects engine(nullptr, nullptr);
        for (int type = vlttFirstTableType; type <= vlttLastTableType; ++type) {
            engine.EffectKind = static_cast<TVLTransitionType>(type);
            engine.PrepareBitmap(pics.Start, pics.End);
            engine.CreateBitmapFrame(1000, frame);
            ASSERT_EQ(frame.Width(), s.W);
            ASSERT_EQ(frame.Height(), s.H);
            int off = 0;
            for (int y = 0; y < s.H; ++y) {
                if (std::memcmp(frame.ScanLine(y), pics.End.ScanLine(y), rowBytes) == 0) continue;
                for (size_t i = 0; i < rowBytes; i += 3)
                    off += std::memcmp(frame.ScanLine(y) + i, pics.End.ScanLine(y) + i, 3) != 0;
            }
            EXPECT_EQ(off, 0) << type << " " << VLTransitionList[size_t(type - 1)].Name << " at " << s.W << "x" << s.H;
        }
    }
}

// Every effect's own drawing at 100 % shows exactly the end picture, at every size: odd and even
// sides, one pixel, flat frames and ordinary screens (each drawn once, onto the start picture).
TEST(TransitionTable, EveryEffectEndsOnTheEndPictureAtAnySize) {
    struct Size {
        int W, H;
    };
    const Size sizes[] = {{1, 1},      {2, 1},      {1, 2},      {2, 2},       {3, 3},     {5, 7},
                          {7, 5},      {24, 12},    {45, 45},    {91, 51},     {101, 303}, {500, 5},
                          {5, 500},    {1023, 3},   {3, 1023},   {640, 480},   {641, 481}, {800, 600},
                          {1024, 768}, {1280, 720}, {1366, 768}, {1920, 1080}, {4000, 7},  {7, 4000}};
    for (const Size s : sizes) {
        plat::TBitmap start, end, frame;
        Fill(start, s.W, s.H, 0);
        Fill(end, s.W, s.H, kEndRed);
        frame.SetPixelFormat(plat::pf24bit);
        frame.SetSize(s.W, s.H);
        const size_t rowBytes = size_t(s.W) * 3;
        for (int type = vlttFirstTableType; type <= vlttLastTableType; ++type) {
            const TEffect& effect = VLTransitionList[size_t(type - 1)];
            for (int y = 0; y < s.H; ++y) std::memcpy(frame.ScanLine(y), start.ScanLine(y), rowBytes);
            effect.Draw(frame, start, end, {0, 0, s.W, s.H}, 1, 100);
            int left = 0;
            for (int y = 0; y < s.H; ++y) {
                if (std::memcmp(frame.ScanLine(y), end.ScanLine(y), rowBytes) == 0) continue;
                for (int x = 0; x < s.W; ++x) {
                    const uint8_t* q = frame.ScanLine(y) + 3 * ptrdiff_t(x);
                    if (q[2] != kEndRed || q[0] != uint8_t(x) || q[1] != uint8_t(y)) ++left;
                }
            }
            EXPECT_EQ(left, 0) << type << " " << effect.Name << " at " << s.W << "x" << s.H;
        }
    }
}

// Hand-computed frames on a 10 x 4 picture (X = 5, Y = 2 and U = 0 at 50 %; X = 3, Y = 1 at
// 25 %). Mask: S a start pixel, E an end pixel, lowercase where the pixel is at its own place
// whatever Columns and Rows say. Columns and Rows: the column and row each pixel was taken from,
// '.' for its own. Stretching takes the source pixel nearest to the centre of
// each destination pixel.
struct HandCase {
    int Type, Percent;
    const char* Mask[4];
    const char* Columns;
    const char* Rows;
};

const HandCase kHandCases[] = {
    {vlttExpandFromLeft, 50, {"EEEEESSSSS", "EEEEESSSSS", "EEEEESSSSS", "EEEEESSSSS"}, "13579.....", "...."},
    {vlttExpandFromRight, 50, {"SSSSSEEEEE", "SSSSSEEEEE", "SSSSSEEEEE", "SSSSSEEEEE"}, ".....13579", "...."},
    {vlttExpandFromTop, 50, {"EEEEEEEEEE", "EEEEEEEEEE", "SSSSSSSSSS", "SSSSSSSSSS"}, "..........", "13.."},
    {vlttExpandOutFromHorizon, 50, {"SSSSSSSSSS", "EEEEEEEEEE", "EEEEEEEEEE", "SSSSSSSSSS"}, "..........", ".13."},
    {vlttExpandOutFromVerticalCenter,
     50,
     {"SSEEEEESSS", "SSEEEEESSS", "SSEEEEESSS", "SSEEEEESSS"},
     "..13579...",
     "...."},
    {vlttExpandInFromLeft, 50, {"EEEEEEEEEE", "EEEEEEEEEE", "EEEEEEEEEE", "EEEEEEEEEE"}, "6777888999", "...."},
    {vlttExpandInFromRight, 50, {"EEEEEEEEEE", "EEEEEEEEEE", "EEEEEEEEEE", "EEEEEEEEEE"}, "0001112223", "...."},
    {vlttExpandInFromSides, 50, {"EEESSSSEEE", "EEESSSSEEE", "EEESSSSEEE", "EEESSSSEEE"}, "135....579", "...."},
    {vlttWipeFromTopLeft, 50, {"EEEEESSSSS", "EEEEESSSSS", "SSSSSSSSSS", "SSSSSSSSSS"}, "..........", "...."},
    {vlttWipeInFromSides, 50, {"EEESSSSEEE", "EEESSSSEEE", "EEESSSSEEE", "EEESSSSEEE"}, "..........", "...."},
    {vlttWipeOutFromVerticalCenter, 50, {"SSEEEEESSS", "SSEEEEESSS", "SSEEEEESSS", "SSEEEEESSS"}, "..........", "...."},
    {vlttSlideInFromLeft, 50, {"EEEEESSSSS", "EEEEESSSSS", "EEEEESSSSS", "EEEEESSSSS"}, "56789.....", "...."},
    {vlttSlideInFromBottom, 50, {"SSSSSSSSSS", "SSSSSSSSSS", "EEEEEEEEEE", "EEEEEEEEEE"}, "..........", "..01"},
    {vlttUnrollFromLeft, 50, {"EEEEEESSSS", "EEEEEESSSS", "EEEEEESSSS", "EEEEEESSSS"}, ".....6....", "...."},
    {vlttUnrollFromRight, 50, {"SSSSEEEEEE", "SSSSEEEEEE", "SSSSEEEEEE", "SSSSEEEEEE"}, "....3.....", "...."},
    {vlttShrinkToTopLeft, 50, {"EEEEEEEEEE", "EEEEEEEEEE", "EEEEEEEEEE", "EEEEEEEEEE"}, "0001112223", "0001"},
    {vlttShrinkToBottomRight, 50, {"EEEEEEEEEE", "EEEEEEEEEE", "EEEEEEEEEE", "EEEEEEEEEE"}, "6777888999", "2333"},
    {vlttQuartersWipeInToCenter, 50, {"EEESSSSEEE", "EEESSSSEEE", "EEESSSSEEE", "EEESSSSEEE"}, "..........", "...."},
    {vlttQuartersExpandToCenter, 50, {"EEEsssssEE", "EEEsssssEE", "ssssssssss", "EEEsssssEE"}, "135.....68", ".2.."},
    {vlttCurvedWipeFromLeft, 25, {"EEEEEESSSS", "EEEEEESSSS", "EEEEEESSSS", "EEEEEESSSS"}, "..........", "...."},
    {vlttCircularWipeFromCenter, 50, {"SEEEEEEEES", "EEEEEEEEEE", "EEEEEEEEEE", "SEEEEEEEES"}, "..........", "...."},
    {vlttCircularWipeToCenter, 50, {"ESSSSSSSSE", "SSSSSSSSSS", "SSSSSSSSSS", "ESSSSSSSSE"}, "..........", "...."},
    {vlttCrisscrossWipeFromBottomLeftTopRight,
     25,
     {"SSSSEESSSS", "SSSSEESSSS", "EEEEEESSSS", "EEEEEESSSS"},
     "..........",
     "...."},
    {vlttBarsFromTop, 25, {"EEEEESSSSS", "EEEEESSSSS", "SSSSSSSSSS", "SSSSSSSSSS"}, "..........", "...."},
    {vlttBarsFrombothSides, 50, {"SSSSSEEEEE", "SSSSSEEEEE", "SSSSSEEEEE", "SSSSSEEEEE"}, "..........", "...."},
    {vlttShreddedFromLeft, 50, {"EEEEESSSSS", "EEEEESSSSS", "EEEEESSSSS", "EEEEESSSSS"}, "..........", "...."},
    {vlttSpeckledWipeFromLeft, 50, {"EEEEESSSSS", "EEEEESSSSS", "EEEEESSSSS", "EEEEESSSSS"}, "..........", "...."},
    {vlttWipeDiagonalFromTopLeft, 50, {"EEEEEEEEES", "EEEEEESSSS", "EEEESSSSSS", "ESSSSSSSSS"}, "..........", "...."},
    {vlttDiagonalSweepClockwise, 50, {"SSEEEEEEEE", "SSSSSSSEEE", "EESSSSSSSS", "EEEEEEESSS"}, "..........", "...."},
    {vlttPushLeftAndSlideOut, 50, {"SSSSSEEEEE", "SSSSSEEEEE", "SSSSSEEEEE", "SSSSSEEEEE"}, "5678901234", "...."},
    {vlttPushAndSqueezeLeft, 50, {"SSSSSEEEEE", "SSSSSEEEEE", "SSSSSEEEEE", "SSSSSEEEEE"}, "1357901234", "...."},
    {vlttHorizontalBlinds, 50, {"EEEEEEEEEE", "EEEEEEEEEE", "SSSSSSSSSS", "SSSSSSSSSS"}, "..........", "...."},
    {vlttUnevenBlindsFromLeft, 50, {"EESSSEESSS", "EESSSEESSS", "EESSSEESSS", "EESSSEESSS"}, "..........", "...."},
    {vlttUnevenBlindsFromRight, 50, {"SSSEESSSEE", "SSSEESSSEE", "SSSEESSSEE", "SSSEESSSEE"}, "..........", "...."},
    {vlttRectanglesFromTheLeft, 50, {"EESSSEESSS", "EEEEEEEEEE", "EEEEEEEEEE", "EESSSEESSS"}, "..........", "...."},
    {vlttRotationalRectangle, 50, {"SSSSSSSSSS", "SSSEEEESSS", "SSSEEEESSS", "SSSSSSSSSS"}, "..........", "...."},
    {vlttRectangularShred, 50, {"EEEEEEEEEE", "EEEEEEEEEE", "EEEEEEEEEE", "EEEEEEEEEE"}, "..........", "...."},
};

void PrintTo(const HandCase& C, std::ostream* Os) { *Os << "transition " << C.Type << " at " << C.Percent << " %"; }

class TransitionHandFrames : public ::testing::TestWithParam<HandCase> {};

TEST_P(TransitionHandFrames, MatchTheFormula) {
    const HandCase& c = GetParam();
    Pictures pics(10, 4);
    plat::TBitmap frame;
    FrameAt(c.Type, pics, c.Percent * 10, frame);
    for (int y = 0; y < 4; ++y) {
        std::string got, want;
        for (int x = 0; x < 10; ++x) {
            const uint8_t* q = frame.ScanLine(y) + 3 * ptrdiff_t(x);
            const char m = c.Mask[y][x];
            const bool own = std::islower(static_cast<unsigned char>(m));
            const int sx = own || c.Columns[x] == '.' ? x : c.Columns[x] - '0';
            const int sy = own || c.Rows[y] == '.' ? y : c.Rows[y] - '0';
            auto token = [](int r, int bx, int gy) {
                return std::string(r == kEndRed ? "E"
                                   : r == 0     ? "S"
                                                : "?") +
                       std::to_string(bx) + std::to_string(gy) + " ";
            };
            got += token(q[2], q[0], q[1]);
            want += token(std::toupper(static_cast<unsigned char>(m)) == 'E' ? kEndRed : 0, sx, sy);
        }
        EXPECT_EQ(got, want) << "row " << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Sample, TransitionHandFrames, ::testing::ValuesIn(kHandCases),
                         [](const ::testing::TestParamInfo<HandCase>& i) {
                             std::string n = VLTransitionList[size_t(i.param.Type - 1)].Name;
                             std::string out;
                             for (char ch : n)
                                 if (std::isalnum(static_cast<unsigned char>(ch))) out += ch;
                             return out + "At" + std::to_string(i.param.Percent);
                         });

// Every effect at sizes down to one pixel and at an ordinary size (run under the address
// sanitizer, this is the check that nothing is written past the frame), and drawn into a part of
// a larger frame, where nothing outside its rectangle may change.
TEST(TransitionTable, EveryEffectStaysInsideItsRectangle) {
    struct Size {
        int W, H;
    };
    for (const Size s : {Size{1, 1}, Size{3, 2}, Size{2, 3}, Size{640, 480}}) {
        Pictures pics(s.W, s.H);
        for (int type = vlttFirstTableType; type <= vlttLastTableType; ++type) {
            TVLTransitionEffects engine(nullptr, nullptr);
            engine.EffectKind = static_cast<TVLTransitionType>(type);
            engine.PrepareBitmap(pics.Start, pics.End);
            plat::TBitmap frame;
            for (int t : {1, 10, 250, 500, 750, 990, 1000}) engine.CreateBitmapFrame(t, frame);
            EXPECT_EQ(frame.Width(), s.W);
        }
    }
    plat::TBitmap end;
    Fill(end, 30, 20, kEndRed);
    for (const plat::TRect rect : {plat::TRect{5, 4, 35, 24}, plat::TRect{-3, -2, 27, 18}}) {
        for (int type = vlttFirstTableType; type <= vlttLastTableType; ++type) {
            SCOPED_TRACE(VLTransitionList[size_t(type - 1)].Name);
            plat::TBitmap frame;
            Fill(frame, 40, 30, 0);
            for (int percent : {3, 50, 97, 100})
                VLTransitionList[size_t(type - 1)].Draw(frame, frame, end, rect, 1, percent);
            int outside = 0, inside = 0;
            for (int y = 0; y < 30; ++y)
                for (int x = 0; x < 40; ++x) {
                    const bool in = x >= rect.Left && x < rect.Right && y >= rect.Top && y < rect.Bottom;
                    const bool drawn = frame.ScanLine(y)[3 * x + 2] != 0;
                    (in ? inside : outside) += drawn;
                }
            EXPECT_EQ(outside, 0);
            EXPECT_GT(inside, 0);
        }
    }
    // A rectangle far beyond any view is refused rather than overflowing the formulas.
    plat::TBitmap frame;
    Fill(frame, 40, 30, 0);
    VLTransitionList[vlttWipeFromTopLeft - 1].Draw(frame, frame, end, {0, 0, 1 << 25, 30}, 1, 50);
    EXPECT_EQ(frame.ScanLine(5)[3 * 20 + 2], 0);
}

// The push effects move what the frame shows by X at every tick, so over several ticks the old
// picture has moved by the sum of the X values while the end picture enters by the current X.
TEST(TransitionTable, PushAddsUpTheShiftsOfItsTicks) {
    Pictures pics(100, 10);
    TVLTransitionEffects engine(nullptr, nullptr);
    engine.EffectKind = vlttPushRightAndSlideOut;
    engine.PrepareBitmap(pics.Start, pics.End);
    plat::TBitmap frame;
    for (int t : {100, 200, 300}) engine.CreateBitmapFrame(t, frame);
    // X was 10, 20 and 30: the start picture has moved by 60, the end picture's last 30 columns
    // fill the left.
    for (int x = 0; x < 100; ++x) {
        const uint8_t* q = frame.ScanLine(5) + 3 * ptrdiff_t(x);
        if (x < 30) {
            EXPECT_TRUE(q[2] == kEndRed && q[0] == 70 + x) << x;
        } else if (x >= 60) {
            EXPECT_TRUE(q[2] == 0 && q[0] == x - 60) << x;
        }
    }
}

// Just before the end the clockwise sweep leaves its last 3.6 degrees, just left of straight up,
// uncovered; at 100 % it is closed.
TEST(TransitionTable, SweepClosesItsLastWedgeAtTheEnd) {
    Pictures pics(200, 200);
    plat::TBitmap frame;
    FrameAt(vlttSweepClockwise, pics, 990, frame);  // 99 %
    auto red = [&](int x, int y) { return frame.ScanLine(y)[3 * x + 2]; };
    EXPECT_EQ(red(97, 10), 0);  // in the wedge
    EXPECT_EQ(red(103, 10), kEndRed);
    EXPECT_EQ(red(10, 100), kEndRed);
    EXPECT_EQ(red(150, 150), kEndRed);
    FrameAt(vlttSweepClockwise, pics, 1000, frame);
    EXPECT_EQ(red(97, 10), kEndRed);
}
