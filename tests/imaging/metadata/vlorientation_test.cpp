#include "imaging/metadata/vlorientation.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/metadata/vlexif.h"
#include "imaging/metadata/vlioparams.h"
#include "pnmimage.h"
#include "tests/support/testsupport.h"

namespace velbrin {
namespace {

// The EXIF standard describes each orientation by where the stored picture's row 0 and column 0
// appear when the picture is shown upright: on the top, bottom, left or right side.
struct OrientationCase {
    int Orientation;
    char Row0Side;
    char Column0Side;
};

const OrientationCase kStandard[] = {
    {1, 'T', 'L'}, {2, 'T', 'R'}, {3, 'B', 'R'}, {4, 'B', 'L'},
    {5, 'L', 'T'}, {6, 'R', 'T'}, {7, 'R', 'B'}, {8, 'L', 'B'},
};

// The stored pixel (column, row) shown at upright position (x, y) of an upright picture of Wu x Hu.
std::pair<int, int> StoredAt(const OrientationCase& c, int x, int y, int Wu, int Hu) {
    const bool RowsAcross = c.Row0Side == 'T' || c.Row0Side == 'B';  // stored rows stay rows
    if (RowsAcross) {
        const int Row = c.Row0Side == 'T' ? y : Hu - 1 - y;
        const int Col = c.Column0Side == 'L' ? x : Wu - 1 - x;
        return {Col, Row};
    }
    const int Row = c.Row0Side == 'L' ? x : Wu - 1 - x;
    const int Col = c.Column0Side == 'T' ? y : Hu - 1 - y;
    return {Col, Row};
}

TEST(VLAdjustEXIFOrientation, FollowsTheStandardOnA3x2Picture) {
    for (const OrientationCase& c : kStandard) {
        SCOPED_TRACE(c.Orientation);
        TVLBitmap B(3, 2, vl8g);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) B.SetPixels_vl8(x, y, uint8_t(10 * y + x));
        VLAdjustEXIFOrientation(B, c.Orientation);
        const bool Turned = c.Row0Side == 'L' || c.Row0Side == 'R';
        ASSERT_EQ(B.GetWidth(), Turned ? 2 : 3);
        ASSERT_EQ(B.GetHeight(), Turned ? 3 : 2);
        for (int y = 0; y < B.GetHeight(); ++y)
            for (int x = 0; x < B.GetWidth(); ++x) {
                const auto [sx, sy] = StoredAt(c, x, y, B.GetWidth(), B.GetHeight());
                EXPECT_EQ(B.GetPixels_vl8(x, y), 10 * sy + sx) << x << "," << y;
            }
    }
}

TEST(VLAdjustEXIFOrientation, OtherValuesLeaveThePictureAsItIs) {
    for (int o : {0, 1, 9, -1}) {
        TVLBitmap B(4, 2, vl8g);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x) B.SetPixels_vl8(x, y, uint8_t(y * 4 + x));
        VLAdjustEXIFOrientation(B, o);
        ASSERT_EQ(B.GetWidth(), 4);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x) EXPECT_EQ(B.GetPixels_vl8(x, y), y * 4 + x);
    }
}

std::unique_ptr<TVLBitmap> Decode(const std::string& JpegPath) {
    std::vector<uint8_t> Out;
    if (qmtest::RunWithInput("djpeg -pnm " + JpegPath, {}, Out) != 0) return nullptr;
    return pnmtest::ReadPnm(Out);
}

// jpegtran's lossless transforms of a grey picture whose sides are whole blocks are exact, so they
// show what each orientation must give.
TEST(VLAdjustEXIFOrientation, AgreesWithJpegtran) {
    REQUIRE_TOOL("jpegtran");
    REQUIRE_TOOL("cjpeg");
    REQUIRE_TOOL("djpeg");
    qmtest::TempDir Dir;
    std::vector<uint8_t> Pgm;
    const std::string Header = "P5\n24 16\n255\n";
    Pgm.assign(Header.begin(), Header.end());
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x) Pgm.push_back(uint8_t((x * 9 + y * y * 3 + (x / 8) * 40) % 256));
    qmtest::WriteFileBytes(Dir.File("a.pgm"), Pgm);
    ASSERT_EQ(qmtest::RunCommand("cjpeg -quality 100 -grayscale " + Dir.File("a.pgm") + " > " + Dir.File("a.jpg")), 0);
    const struct {
        int Orientation;
        const char* Transform;
    } Cases[] = {
        {2, "-flip horizontal"}, {3, "-rotate 180"}, {4, "-flip vertical"}, {5, "-transpose"},
        {6, "-rotate 90"},       {7, "-transverse"}, {8, "-rotate 270"},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.Transform);
        const std::string Out = Dir.File("t" + std::to_string(c.Orientation) + ".jpg");
        ASSERT_EQ(
            qmtest::RunCommand("jpegtran -perfect " + std::string(c.Transform) + " " + Dir.File("a.jpg") + " > " + Out),
            0);
        auto Mine = Decode(Dir.File("a.jpg"));
        auto Theirs = Decode(Out);
        ASSERT_TRUE(Mine && Theirs);
        VLAdjustEXIFOrientation(*Mine, c.Orientation);
        const int Max = pnmtest::MaxDifference(*Mine, *Theirs);
        EXPECT_GE(Max, 0);
        EXPECT_LE(Max, 2);  // the inverse transform's rounding
    }
}

// Orientation from the picture's own EXIF block.
int OrientationOf(const std::string& Path) {
    const std::vector<uint8_t> J = qmtest::ReadFileBytes(Path);
    size_t Pos = 2;
    while (Pos + 4 <= J.size() && J[Pos] == 0xFF) {
        const size_t Length = size_t(J[Pos + 2]) << 8 | J[Pos + 3];
        if (J[Pos + 1] == 0xE1 && Pos + 2 + Length <= J.size() &&
            CheckEXIFFromStandardBuffer(&J[Pos + 4], int32_t(Length - 2))) {
            TIOParamsVals P(nullptr);
            LoadEXIFFromStandardBuffer(&J[Pos + 4], int32_t(Length - 2), P);
            return P.EXIF_Orientation;
        }
        if (J[Pos + 1] == 0xDA) break;
        Pos += 2 + Length;
    }
    return 0;
}

// The eight pictures show one scene stored in the eight orientations, each with its number drawn
// large in the middle; upright, they differ by that number and the compression noise only, far
// less than under any wrong orientation.
TEST(VLAdjustEXIFOrientation, TheEightOrientationPicturesComeOutAlike) {
    REQUIRE_FIXTURE(First, "jpeg/orientation/landscape_1.jpg");
    REQUIRE_TOOL("djpeg");
    auto Upright = Decode(First);
    ASSERT_TRUE(Upright);
    for (int n = 2; n <= 8; ++n) {
        SCOPED_TRACE(n);
        const std::string Path = qmtest::FixturePath("jpeg/orientation/landscape_" + std::to_string(n) + ".jpg");
        ASSERT_FALSE(Path.empty());
        ASSERT_EQ(OrientationOf(Path), n);
        auto Stored = Decode(Path);
        ASSERT_TRUE(Stored);
        double Right = -1, BestWrong = 1e9;
        for (int m = 1; m <= 8; ++m) {
            TVLBitmap Picture;
            Picture.Assign(Stored.get());
            VLAdjustEXIFOrientation(Picture, m);
            const double Mean = pnmtest::MeanDifference(*Upright, Picture);
            if (m == n)
                Right = Mean;
            else if (Mean >= 0)
                BestWrong = std::min(BestWrong, Mean);
        }
        EXPECT_GE(Right, 0);  // the same size as the upright picture
        EXPECT_LT(Right, 20.0);
        EXPECT_GT(BestWrong, 2 * Right);
    }
}

}  // namespace
}  // namespace velbrin
