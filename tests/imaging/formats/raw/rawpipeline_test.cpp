// The whole decode of a synthetic file of a headerless camera (known by its size) next to
// `dcraw -q 0 -o 0 -w`, used strictly as a black box on the same file: bilinear interpolation,
// raw colours (no matrix on either side for this camera), camera white balance.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/formats/raw/rawreader.h"
#include "imaging/metadata/vlioparams.h"
#include "tests/imaging/formats/formatstestsupport.h"
#include "tests/imaging/formats/raw/crwsynth.h"
#include "tests/imaging/formats/raw/rawtestsupport.h"

namespace {

using namespace velbrin;

// A Casio QV-2000UX file (1,976,352 bytes): 8-bit photosites, 1632 x 1208 visible from the
// third stored row, red-green / green-blue. The scene is a grid of flat colour patches.
constexpr int W = 1632, H = 1208, PatchCols = 4, PatchRows = 3;
constexpr int Patches[PatchRows * PatchCols][3] = {{200, 120, 60}, {60, 160, 90},  {80, 100, 210},  {150, 150, 150},
                                                   {230, 200, 40}, {40, 200, 200}, {180, 60, 170},  {90, 90, 90},
                                                   {120, 80, 50},  {50, 60, 120},  {160, 210, 120}, {220, 220, 220}};

int PatchOf(int Row, int Col) { return (Row * PatchRows / H) * PatchCols + Col * PatchCols / W; }

std::vector<uint8_t> CasioFile() {
    std::vector<uint8_t> F(1976352, 0);
    for (int r = 0; r < H; r++)
        for (int c = 0; c < W; c++) {
            const int Colour = (r & 1) * 2 + (c & 1) == 0 ? 0 : ((r & 1) && (c & 1) ? 2 : 1);
            F[size_t(2 + r) * W + c] = uint8_t(Patches[PatchOf(r, c)][Colour]);
        }
    return F;
}

// A binary PPM (8 or 16 bits per sample) as red, green, blue doubles.
bool ReadPpm(const std::vector<uint8_t>& In, int& PW, int& PH, std::vector<double>& Rgb) {
    int Max = 0, Used = 0;
    if (std::sscanf(reinterpret_cast<const char*>(In.data()), "P6 %d %d %d%n", &PW, &PH, &Max, &Used) != 3)
        return false;
    const size_t Start = size_t(Used) + 1, N = size_t(PW) * size_t(PH) * 3, Bytes = Max > 255 ? 2 : 1;
    if (In.size() < Start + N * Bytes) return false;
    Rgb.resize(N);
    for (size_t i = 0; i < N; i++)
        Rgb[i] = Bytes == 2 ? double(In[Start + 2 * i] << 8 | In[Start + 2 * i + 1]) : double(In[Start + i]);
    return true;
}

// The mean red, green and blue of the middle half of a patch; (X0, Y0) is where the picture's
// column and row 0 lie in the scene.
void PatchMean(const std::vector<double>& Rgb, int PW, int X0, int Y0, int Patch, double Mean[3]) {
    const int pr = Patch / PatchCols, pc = Patch % PatchCols;
    const int R0 = pr * H / PatchRows + H / PatchRows / 4, R1 = (pr + 1) * H / PatchRows - H / PatchRows / 4;
    const int C0 = pc * W / PatchCols + W / PatchCols / 4, C1 = (pc + 1) * W / PatchCols - W / PatchCols / 4;
    double Sum[3] = {};
    int64_t n = 0;
    for (int r = R0; r < R1; r++)
        for (int c = C0; c < C1; c++, n++)
            for (int k = 0; k < 3; k++) Sum[k] += Rgb[(size_t(r - Y0) * size_t(PW) + size_t(c - X0)) * 3 + size_t(k)];
    for (int k = 0; k < 3; k++) Mean[k] = Sum[k] / double(n);
}

TEST(RawPipeline, SyntheticCameraNextToDcraw) {
    REQUIRE_TOOL("dcraw");
    qmtest::TempDir Dir;
    const std::string Path = Dir.File("casio.raw");
    const std::vector<uint8_t> Bytes = CasioFile();
    qmtest::WriteFileBytes(Path, Bytes);

    plat::TMemoryStream S;
    qmtest::LoadStream(S, Bytes);
    TVLBitmap Ours;
    TIOParamsVals Params(nullptr);
    Params.RAW_UseCameraWB = true;
    std::atomic<bool> Abort{false};
    TProgressRec Progress;
    Progress.AbortFlag = &Abort;
    VLReadCameraRAWStream(S, Ours, Params, Progress, false);
    ASSERT_FALSE(Abort);

    std::vector<uint8_t> Out8, Out16;
    ASSERT_EQ(qmtest::RunWithInput("dcraw -c -q 0 -o 0 -w '" + Path + "' 2>/dev/null", {}, Out8), 0);
    ASSERT_EQ(qmtest::RunWithInput("dcraw -c -q 0 -o 0 -w -4 '" + Path + "' 2>/dev/null", {}, Out16), 0);
    int DW = 0, DH = 0, LW = 0, LH = 0;
    std::vector<double> Dcraw8, Linear;
    ASSERT_TRUE(ReadPpm(Out8, DW, DH, Dcraw8));
    ASSERT_TRUE(ReadPpm(Out16, LW, LH, Linear));

    // Size: dcraw keeps the edge photosites; this decoder drops the one-pixel border a bilinear
    // interpolation cannot fill.
    EXPECT_EQ(DW, W);
    EXPECT_EQ(DH, H);
    EXPECT_EQ(Ours.GetWidth(), DW - 2);
    EXPECT_EQ(Ours.GetHeight(), DH - 2);

    std::vector<double> Mine(size_t(Ours.GetWidth()) * size_t(Ours.GetHeight()) * 3);
    for (int y = 0; y < Ours.GetHeight(); y++) {
        const uint8_t* L = Ours.GetScanLine(y);
        for (int x = 0; x < Ours.GetWidth(); x++)
            for (int k = 0; k < 3; k++)
                Mine[(size_t(y) * size_t(Ours.GetWidth()) + size_t(x)) * 3 + size_t(k)] = L[3 * x + 2 - k];
    }

    // Colour: the gamma here scales a pixel's three channels by one factor of its brightness, so
    // its channel ratios are those of the linear picture; dcraw's linear output (-4) gives its
    // own. Both balance the same raw data with the camera's multipliers: the red/green and
    // blue/green ratios of every patch not cut at 255 agree within 3 %. Brightness: the two tone curves differ
    // (a power of 0.6 against dcraw's BT.709 curve), so only the order of the grey patches'
    // brightness is compared with dcraw's 8-bit picture.
    int Compared = 0;
    for (int p = 0; p < PatchRows * PatchCols; p++) {
        double M[3], D[3];
        PatchMean(Mine, Ours.GetWidth(), 1, 1, p, M);
        PatchMean(Linear, LW, 0, 0, p, D);
        // The white point is the brightness of the brightest 1 %: the brightest patches reach
        // 255 in some channel, where the ratio is cut; those are left out.
        if (M[0] >= 250 || M[1] >= 250 || M[2] >= 250) continue;
        Compared++;
        ASSERT_GT(M[1], 0);
        ASSERT_GT(D[1], 0);
        EXPECT_NEAR(M[0] / M[1], D[0] / D[1], 0.03 * D[0] / D[1]) << "patch " << p << " red/green";
        EXPECT_NEAR(M[2] / M[1], D[2] / D[1], 0.03 * D[2] / D[1]) << "patch " << p << " blue/green";
    }
    EXPECT_GE(Compared, 6);
    double Grey[3][2];
    const int GreyPatches[3] = {7, 3, 11};  // 90, 150, 220
    for (int i = 0; i < 3; i++) {
        double M[3], D[3];
        PatchMean(Mine, Ours.GetWidth(), 1, 1, GreyPatches[i], M);
        PatchMean(Dcraw8, DW, 0, 0, GreyPatches[i], D);
        Grey[i][0] = M[1];
        Grey[i][1] = D[1];
    }
    EXPECT_LT(Grey[0][0], Grey[1][0]);
    EXPECT_LT(Grey[1][0], Grey[2][0]);
    EXPECT_LT(Grey[0][1], Grey[1][1]);
    EXPECT_LT(Grey[1][1], Grey[2][1]);
}

// Whole files decoded at full and half size, pinned by the hashes of their pixels: a faster
// decoder or colour stage must give every byte as before.
TEST(RawPipeline, DecodedFilesKeepTheirBytes) {
    struct Case {
        const char* Name;
        std::vector<uint8_t> File;
        bool Half;
        uint64_t Want;
    };
    const std::vector<uint8_t> Crw = qmsynth::SyntheticCrw(640, 480, "Canon EOS Bench"), Casio = CasioFile();
    const Case Cases[] = {
        {"entropy-coded CRW", Crw, false, 0xdd70222a06906b18ull},
        {"entropy-coded CRW, half size", Crw, true, 0xa3b9eb8e119989c5ull},
        {"8-bit photosites", Casio, false, 0xa8a5f870f51ce9e0ull},
        {"8-bit photosites, half size", Casio, true, 0x2ffcfef5d3fc9125ull},
    };
    for (const Case& c : Cases) {
        plat::TMemoryStream S;
        qmtest::LoadStream(S, c.File);
        TVLBitmap B;
        TIOParamsVals Params(nullptr);
        Params.RAW_UseCameraWB = true;
        Params.RAW_HalfSize = c.Half;
        std::atomic<bool> Abort{false};
        TProgressRec Progress;
        Progress.AbortFlag = &Abort;
        VLReadCameraRAWStream(S, B, Params, Progress, false);
        ASSERT_FALSE(Abort) << c.Name;
        EXPECT_GT(qmtest::DistinctPixelBytes(B), 20) << c.Name;
        EXPECT_EQ(qmtest::PixelHash(B), c.Want) << c.Name << std::hex << " 0x" << qmtest::PixelHash(B);
    }
}

}  // namespace
