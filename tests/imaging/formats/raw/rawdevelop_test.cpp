// The colour stage on small hand-made pictures: interpolation of known mosaics, the white-balance
// modes, conversion to red, green and blue, the white point from crafted histograms, gamma table
// entries, half size and repeated rows, and the sizes of diagonal pictures turned upright.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/formats/raw/rawcontext.h"
#include "imaging/formats/raw/rawdevelop.h"
#include "tests/imaging/formats/raw/rawtestsupport.h"

namespace {

using namespace velbrin;

constexpr uint32_t RGGB = 0x94949494;  // red, green / green, blue

// A context holding a W x H picture of cells (Image allocated, zero).
void Picture(TVLRawContext& Ctx, int32_t W, int32_t H, uint32_t Cfa = RGGB) {
    Ctx.Width = Ctx.CellColumns = W;
    Ctx.Height = Ctx.CellRows = H;
    Ctx.CfaPattern = Cfa;
    Ctx.Image.assign(size_t(W) * size_t(H), {0, 0, 0, 0});
}

std::array<uint16_t, 4>& At(TVLRawContext& Ctx, int32_t Row, int32_t Col) {
    return Ctx.Image[size_t(Row) * size_t(Ctx.Width) + size_t(Col)];
}

TEST(RawInterpolation, LinearRampsAreRebuiltExactly) {
    // Each colour a plane a + 10 row + 3 col: bilinear interpolation gives it back in every cell
    // one cell inside the edge.
    const int A[3] = {100, 2000, 700};
    auto Plane = [&](int c, int r, int col) { return A[c] + 10 * r + 3 * col; };
    TVLRawContext Ctx;
    Picture(Ctx, 7, 6);
    for (int r = 0; r < 6; r++)
        for (int c = 0; c < 7; c++) {
            const int Colour = Ctx.FC(r, c);
            At(Ctx, r, c)[size_t(Colour)] = uint16_t(Plane(Colour, r, c));
        }
    VLRawInterpolate(Ctx);
    for (int r = 0; r < 6; r++)
        for (int c = 0; c < 7; c++)
            for (int Colour = 0; Colour < 3; Colour++) {
                const bool Inner = r > 0 && r < 5 && c > 0 && c < 6;
                const int Want = (Inner || Ctx.FC(r, c) == Colour) ? Plane(Colour, r, c) : 0;
                EXPECT_EQ(At(Ctx, r, c)[size_t(Colour)], Want) << r << "," << c << " colour " << Colour;
            }
}

TEST(RawInterpolation, OneBrightPhotositeSpreadsByTheWeights) {
    // Red 800 at (2, 2) of a 5 x 5 mosaic, everything else 0.
    TVLRawContext Ctx;
    Picture(Ctx, 5, 5);
    At(Ctx, 2, 2)[0] = 800;
    VLRawInterpolate(Ctx);
    struct Case {
        int Row, Col, Red;
    };
    const Case Cases[] = {
        {1, 1, 200},  // blue cell: four diagonal reds, weight 1 each
        {1, 2, 400},  // green cell of a blue row: reds above and below, weight 2 each
        {2, 1, 400},  // green cell of a red row: reds left and right
        {3, 3, 200},  // blue cell, the red at its top left
        {2, 2, 800},  // its own sample is kept
        {1, 3, 200}, {3, 1, 200},
    };
    for (const Case& c : Cases) EXPECT_EQ(At(Ctx, c.Row, c.Col)[0], c.Red) << c.Row << "," << c.Col;
}

TEST(RawWhiteBalance, ModesChooseTheMultipliers) {
    struct Case {
        const char* Name;
        int AutoWB, CameraWB;
        float FileRed, FileBlue;
        int Black;
        uint16_t Cell[3];   // every cell's red, green, blue
        uint16_t Block[3];  // the white block's entries per colour (RGGB layout)
        float RedScale, BlueScale;
        int UseMatrix;
        float WantMul[3];
    };
    const Case Cases[] = {
        {"automatic", 1, 0, 0, 0, 0, {1000, 2000, 500}, {0, 0, 0}, 1, 1, 0, {2, 1, 4}},
        {"automatic above black", 1, 0, 0, 0, 100, {1100, 2100, 600}, {0, 0, 0}, 1, 1, 0, {2, 1, 4}},
        {"camera block", 0, 1, 0, 0, 0, {1000, 1000, 1000}, {400, 800, 200}, 1, 1, 0, {2, 1, 4}},
        {"camera without factors: automatic", 0, 1, -1, 0, 0, {1000, 2000, 500}, {400, 400, 400}, 1, 1, 0, {2, 1, 4}},
        {"empty block: file factors", 0, 1, 1.5f, 2.5f, 0, {1000, 1000, 1000}, {0, 0, 0}, 1, 1, 0, {1.5f, 1, 2.5f}},
        {"no samples keep 1", 1, 0, 0, 0, 0, {1000, 2000, 0}, {0, 0, 0}, 1, 1, 0, {2, 1, 1}},
        {"scales without matrix", 0, 0, 0, 0, 0, {1000, 1000, 1000}, {0, 0, 0}, 1.5f, 0.5f, 0, {1.5f, 1, 0.5f}},
        {"scales not with matrix", 0, 0, 0, 0, 0, {1000, 1000, 1000}, {0, 0, 0}, 1.5f, 0.5f, 1, {1, 1, 1}},
    };
    for (const Case& c : Cases) {
        TVLRawContext Ctx;
        Picture(Ctx, 4, 4);
        for (auto& P : Ctx.Image) P = {c.Cell[0], c.Cell[1], c.Cell[2], 0};
        for (int r = 0; r < 8; r++)
            for (int col = 0; col < 8; col++) Ctx.WhiteBlock[r][col] = c.Block[Ctx.FC(r, col)];
        Ctx.UseAutoWB = c.AutoWB;
        Ctx.UseCameraWB = c.CameraWB;
        Ctx.FileRedFactor = c.FileRed;
        Ctx.FileBlueFactor = c.FileBlue;
        Ctx.BlackLevel = c.Black;
        Ctx.RedScale = c.RedScale;
        Ctx.BlueScale = c.BlueScale;
        Ctx.UseMatrix = c.UseMatrix;
        VLRawScaleColors(Ctx);
        for (int k = 0; k < 3; k++) {
            EXPECT_FLOAT_EQ(Ctx.ChannelMul[k], c.WantMul[k]) << c.Name << " channel " << k;
            const int Want = c.Cell[k] == 0 ? 0 : int(std::trunc((c.Cell[k] - c.Black) * double(c.WantMul[k])));
            EXPECT_EQ(Ctx.Image[0][size_t(k)], Want) << c.Name << " channel " << k;
        }
        EXPECT_EQ(Ctx.ClipLevel, 16384 - c.Black) << c.Name;
    }
}

TEST(RawWhiteBalance, AutomaticBalanceLeavesOutClippedSamples) {
    TVLRawContext Ctx;
    Picture(Ctx, 2, 1);
    Ctx.UseAutoWB = 1;
    Ctx.Image[0] = {1000, 1000, 1000, 0};
    Ctx.Image[1] = {16300, 1000, 1000, 0};  // above ClipLevel - 100: not counted
    VLRawScaleColors(Ctx);
    EXPECT_FLOAT_EQ(Ctx.ChannelMul[0], 1);
    EXPECT_EQ(Ctx.Image[1][0], 16300);
}

TEST(RawConversion, ChannelsBecomeRedGreenBlueAndBrightness) {
    struct Case {
        const char* Name;
        int Channels, UseMatrix, Cmy;
        std::array<uint16_t, 4> In;
        std::array<uint16_t, 3> Want;
    };
    const Case Cases[] = {
        {"three channels as they are", 3, 0, 0, {300, 400, 1200, 0}, {300, 400, 1200}},
        {"one channel is grey", 1, 0, 0, {500, 9, 9, 9}, {500, 500, 500}},
        {"two greens averaged", 4, 0, 0, {300, 400, 1200, 600}, {300, 500, 1200}},
        {"complementary", 3, 0, 1, {300, 400, 200, 0}, {500, 300, 100}},
        {"complementary limited at 0", 3, 0, 1, {1000, 100, 100, 0}, {1000, 0, 1000}},
        {"matrix", 3, 1, 0, {100, 200, 300, 0}, {200, 300, 0}},
    };
    for (const Case& c : Cases) {
        TVLRawContext Ctx;
        Picture(Ctx, 1, 1, 0);
        Ctx.ChannelCount = c.Channels;
        Ctx.UseMatrix = c.UseMatrix;
        Ctx.CyanMagentaYellow = c.Cmy;
        // The matrix: red 2 x c0, green c0 + c1, blue c0 - c2 (limited at 0).
        const float M[3][4] = {{2, 0, 0, 0}, {1, 1, 0, 0}, {1, 0, -1, 0}};
        std::memcpy(Ctx.ColorMatrix, M, sizeof M);
        Ctx.Image[0] = c.In;
        VLRawConvertToRGB(Ctx);
        const auto& P = Ctx.Image[0];
        for (int k = 0; k < 3; k++) EXPECT_EQ(P[size_t(k)], c.Want[size_t(k)]) << c.Name << " " << k;
        const double B =
            std::sqrt(double(c.Want[0]) * c.Want[0] + double(c.Want[1]) * c.Want[1] + double(c.Want[2]) * c.Want[2]) /
            2;
        EXPECT_EQ(P[3], uint16_t(B)) << c.Name;
        EXPECT_EQ(Ctx.BrightnessHistogram[P[3] >> 3], 1u) << c.Name;
    }
}

TEST(RawOutput, WhitePointFromTheHistogram) {
    struct Case {
        const char* Name;
        const char* Make;
        std::map<int, uint32_t> Counts;
        int32_t Want;
    };
    // 100 x 100 cells: the threshold is 100 (50 for FUJIFILM).
    const Case Cases[] = {
        {"sum passes at the second entry", "X", {{5000, 50}, {4000, 60}}, 4000 * 16},
        {"one entry enough", "X", {{5000, 101}}, 5000 * 16},
        {"exactly the threshold is not enough", "X", {{5000, 100}}, 1},
        {"empty", "X", {}, 1},
        {"entry 0 is not counted", "X", {{0, 10000}}, 1},
        {"half the threshold for FUJIFILM", "FUJIFILM", {{5000, 50}, {4000, 1}}, 4000 * 16},
        {"the top entry", "X", {{8191, 200}}, 8191 * 16},
    };
    for (const Case& c : Cases) {
        TVLRawContext Ctx;
        Ctx.Width = Ctx.Height = 100;
        VLRawSetText(Ctx.Make, c.Make);
        Ctx.BrightnessHistogram.assign(8192, 0);
        for (const auto& [Entry, Count] : c.Counts) Ctx.BrightnessHistogram[size_t(Entry)] = Count;
        EXPECT_EQ(VLRawWhitePoint(Ctx), c.Want) << c.Name;
    }
}

TEST(RawOutput, GammaTableEntries) {
    struct Case {
        float Gamma, Bright;
        int32_t White;
        bool Native48;
        int Index;
        double Want;
    };
    const Case Cases[] = {
        {0.6f, 1, 1000, false, 0, 0},
        {0.6f, 1, 1000, false, 500, 0.442},
        {0.6f, 1, 1000, false, 1000, 0.33497},  // 0.442 x 2^-0.4
        {0.6f, 1, 1000, false, 250, 0.58322},   // 0.442 x 0.5^-0.4
        {0.6f, 1, 1000, true, 500, 0.442 * 257},
        {0.6f, 0.5f, 1000, false, 500, 0.221},
        {1.0f, 2, 442, false, 12345, 2},
        {0.5f, 1, 1, false, 65535, 442 / std::sqrt(131070.0)},
    };
    for (const Case& c : Cases) {
        TVLRawContext Ctx;
        Ctx.Gamma = c.Gamma;
        Ctx.Bright = c.Bright;
        const std::vector<double> G = VLRawGammaTable(Ctx, c.White, c.Native48);
        ASSERT_EQ(G.size(), 65536u);
        EXPECT_NEAR(G[size_t(c.Index)], c.Want, 1e-4 * (1 + c.Want)) << c.Index;
    }
}

TEST(RawOutput, SizesOfMosaicHalfSizeAndRepeatedRows) {
    struct Case {
        const char* Name;
        int32_t W, H;
        uint32_t Cfa;
        int HalfSize, RepeatY;
        int32_t WantW, WantH;
    };
    const Case Cases[] = {
        {"mosaic loses a border", 10, 8, RGGB, 0, 1, 8, 6},
        {"full colour keeps its size", 10, 8, 0, 0, 1, 10, 8},
        {"half size: one cell per block", 10, 8, RGGB, 1, 1, 5, 4},
        {"two rows per stored row", 10, 8, RGGB, 0, 2, 8, 12},
    };
    for (const Case& c : Cases) {
        TVLRawContext Ctx;
        Ctx.Width = c.W;
        Ctx.Height = c.H;
        Ctx.CfaPattern = c.Cfa;
        Ctx.HalfSize = c.HalfSize;
        Ctx.RepeatY = c.RepeatY;
        Ctx.CellRows = (c.H + c.HalfSize) >> c.HalfSize;
        Ctx.CellColumns = (c.W + c.HalfSize) >> c.HalfSize;
        Ctx.Image.assign(size_t(Ctx.CellRows) * size_t(Ctx.CellColumns), {0, 0, 0, 0});
        // A vertical ramp of photosites: every output row differs from the next stored row.
        for (int32_t r = 0; r < c.H; r++)
            for (int32_t col = 0; col < c.W; col++) Ctx.StorePhotosite(r, col, uint16_t(1000 + 500 * r));
        TVLBitmap B;
        VLRawDevelop(Ctx, B, false);
        EXPECT_EQ(B.GetWidth(), c.WantW) << c.Name;
        EXPECT_EQ(B.GetHeight(), c.WantH) << c.Name;
        if (c.HalfSize) {
            // Each cell holds all three colours: nothing is interpolated and no border is lost.
            EXPECT_EQ(Ctx.Border, 0);
        }
        if (c.RepeatY == 2) {
            for (int32_t y = 0; y < c.WantH; y += 2) {
                EXPECT_EQ(std::memcmp(B.GetScanLine(y), B.GetScanLine(y + 1), size_t(c.WantW) * 3), 0) << y;
                if (y + 2 < c.WantH) {
                    EXPECT_NE(std::memcmp(B.GetScanLine(y), B.GetScanLine(y + 2), size_t(c.WantW) * 3), 0) << y;
                }
            }
        }
    }
}

TEST(RawOutput, HalfSizeKeepsTheLastOfTwoGreens) {
    TVLRawContext Ctx;
    Ctx.Width = Ctx.Height = 2;
    Ctx.CfaPattern = RGGB;
    Ctx.HalfSize = 1;
    Ctx.CellRows = Ctx.CellColumns = 1;
    Ctx.Image.assign(1, {0, 0, 0, 0});
    Ctx.StorePhotosite(0, 0, 100);
    Ctx.StorePhotosite(0, 1, 200);  // green of the red row
    Ctx.StorePhotosite(1, 0, 300);  // green of the blue row, stored last
    Ctx.StorePhotosite(1, 1, 400);
    EXPECT_EQ(Ctx.Image[0], (std::array<uint16_t, 4>{100, 300, 400, 0}));
}

TEST(RawDiagonal, TurnedPicturesHaveTheirSizes) {
    struct Case {
        int32_t W, H, Lead, N;  // first row: Lead black pixels, last non-black pixel at N
        int32_t WantW, WantH;
    };
    const Case Cases[] = {
        {20, 20, 3, 12, 24, 30},
        {16, 16, 0, 15, 30, 28},
        {30, 20, 10, 19, 38, 36},
        {20, 10, 20, 0, 20, 10},  // an all-black first row: left as it is
    };
    for (bool Deep : {false, true})
        for (const Case& c : Cases) {
            TVLBitmap B(c.W, c.H, Deep ? vl48RGB : vl24RGB);
            for (int32_t y = 0; y < c.H; y++) std::memset(B.GetScanLine(y), 0x40, size_t(c.W) * (Deep ? 6 : 3));
            std::memset(B.GetScanLine(0), 0, size_t(c.W) * (Deep ? 6 : 3));
            const size_t Px = Deep ? 6 : 3;
            for (int32_t x = c.Lead; x <= c.N && c.N > 0; x++) std::memset(B.GetScanLine(0) + size_t(x) * Px, 0x40, Px);
            VLRawTurnDiagonal(B);
            EXPECT_EQ(B.GetWidth(), c.WantW) << c.W << " deep " << Deep;
            EXPECT_EQ(B.GetHeight(), c.WantH) << c.W << " deep " << Deep;
            EXPECT_EQ(B.GetPixelFormat(), Deep ? vl48RGB : vl24RGB);
            if (c.N > 0) {
                // Column 0 and the last row stay black; the middle of the picture is filled.
                const uint8_t* Mid = B.GetScanLine(c.WantH / 2);
                EXPECT_EQ(Mid[0], 0);
                EXPECT_EQ(Mid[size_t(c.WantW / 2) * Px], 0x40);
                const uint8_t* Last = B.GetScanLine(c.WantH - 1);
                for (size_t i = 0; i < size_t(c.WantW) * Px; i++) ASSERT_EQ(Last[i], 0);
            }
        }
}

TEST(RawFoveon, CurveLookupsBeyondTheEnds) {
    struct Case {
        int Which, Channel;
        int64_t i;
        int32_t Want;
    };
    const Case Cases[] = {
        {1, 0, 0, 0},   {1, 0, 2, 2},    {1, 0, 71, 26},  {1, 0, 72, 27},     {1, 0, -72, -27},
        {1, 0, -3, -2}, {2, 0, 19, 7},   {2, 0, 20, 8},   {2, 0, 12, 6},      {3, 0, 71, 14},
        {3, 1, 35, 12}, {3, 2, 109, 26}, {3, 2, 110, 27}, {3, 1, -1000, -13},
    };
    for (const Case& c : Cases) EXPECT_EQ(VLRawFoveonCurve(c.Which, c.Channel, c.i), c.Want) << c.Which << " " << c.i;
}

}  // namespace

namespace {

// A photosite value of 12 bits without pattern (a 32-bit integer hash), with runs of empty and
// of clipped photosites.
uint16_t Noise(int32_t Row, int32_t Col) {
    uint32_t x = uint32_t(Row) * 7919u + uint32_t(Col) * 104729u + 17u;
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    if (x % 97 == 0) return 0;
    if (x % 89 == 0) return 4095;
    return uint16_t(x & 4095);
}

}  // namespace

// The developed picture's bytes of mosaics of every layout the colour stage treats apart, pinned
// by their hashes: a faster rewrite of the stage must give every byte as before.
TEST(RawDevelop, OutputBytesStayTheSame) {
    struct Case {
        const char* Name;
        uint32_t Cfa;
        int32_t Channels, HalfSize, RepeatX, RepeatY, Black, Matrix, Cmy;
        bool Native48;
        uint64_t Want;
    };
    constexpr uint32_t CMYG = 0xE1E4E1E4;  // four colours over two rows and two columns
    const Case Cases[] = {
        {"mosaic, 8 bits", RGGB, 3, 0, 1, 1, 0, 0, 0, false, 0x8aa342c8a22950d5ull},
        {"mosaic, 16 bits", RGGB, 3, 0, 1, 1, 0, 0, 0, true, 0x7d9b93ea04e31c6dull},
        {"mosaic with a black level", 0x16161616, 3, 0, 1, 1, 64, 0, 0, false, 0x5752996ab9194fb4ull},
        {"half size", RGGB, 3, 1, 1, 1, 0, 0, 0, false, 0xd1c93f30f306d325ull},
        {"repeated rows", RGGB, 3, 0, 1, 2, 0, 0, 0, false, 0xd86037c807768ac1ull},
        {"repeated columns, 16 bits", RGGB, 3, 0, 2, 1, 0, 0, 0, true, 0xf29476316953e60dull},
        {"four colours through their matrix", CMYG, 4, 0, 1, 1, 0, 1, 0, false, 0xdc7573b5f18c6ccbull},
        {"four colours, two greens", CMYG, 4, 0, 1, 1, 0, 0, 0, false, 0xfedf83739aee42feull},
        {"complementary colours", RGGB, 3, 0, 1, 1, 0, 0, 1, false, 0xbdb66e4c3b9e5eb1ull},
    };
    constexpr int32_t W = 203, H = 157;  // odd sizes: the last row and column of a block alone
    for (const Case& c : Cases) {
        TVLRawContext Ctx;
        Ctx.Width = W;
        Ctx.Height = H;
        Ctx.CfaPattern = c.Cfa;
        Ctx.ChannelCount = c.Channels;
        Ctx.HalfSize = c.HalfSize;
        Ctx.RepeatX = c.RepeatX;
        Ctx.RepeatY = c.RepeatY;
        Ctx.BlackLevel = c.Black;
        Ctx.ClipLevel = 4000;
        Ctx.CyanMagentaYellow = c.Cmy;
        Ctx.UseAutoWB = 1;
        if (c.Matrix) VLRawComplementaryMatrix(Ctx);
        Ctx.CellRows = (H + c.HalfSize) >> c.HalfSize;
        Ctx.CellColumns = (W + c.HalfSize) >> c.HalfSize;
        Ctx.Image.assign(size_t(Ctx.CellRows) * size_t(Ctx.CellColumns), {0, 0, 0, 0});
        for (int32_t r = 0; r < H; r++)
            for (int32_t col = 0; col < W; col++) Ctx.StorePhotosite(r, col, Noise(r, col));
        TVLBitmap B;
        VLRawDevelop(Ctx, B, c.Native48);
        ASSERT_FALSE(B.IsEmpty()) << c.Name;
        EXPECT_GT(qmtest::DistinctPixelBytes(B), 20) << c.Name;
        EXPECT_EQ(qmtest::PixelHash(B), c.Want) << c.Name << std::hex << " 0x" << qmtest::PixelHash(B);
    }
}
