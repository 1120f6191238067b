// The headerless cameras of the file-size table, one synthetic file each (a known byte pattern of
// the exact size): our identification against `dcraw -i -v`, our loaded photosites against the
// raw values of `dcraw -D -4` (ours shifted down by the loader's scaling).
#include <gtest/gtest.h>

#include <strings.h>
#include <string>
#include <vector>

#include "imaging/formats/raw/rawcontext.h"
#include "imaging/formats/raw/rawreader.h"
#include "tests/imaging/formats/formatstestsupport.h"
#include "tests/imaging/formats/raw/rawtestsupport.h"
#include "tests/support/paramprint.h"

namespace {

using namespace velbrin;

struct SizeCase {
    int64_t Size;
    int Shift;  // ours = dcraw << Shift (the loader's scaling to 14 or 16 bits)
    // True where the camera's values were measured (the stored size is then compared too);
    // rows whose values are given leave the stored size at the visible size.
    bool Measured;
};
void PrintTo(const SizeCase& C, std::ostream* Os) {
    qmtest::PrintFields(*Os, "Size", C.Size, "Shift", C.Shift, "Measured", C.Measured);
}

std::vector<uint8_t> SyntheticFile(int64_t Size) {
    std::vector<uint8_t> B = qmtest::RawPatternFile(Size);
    if (Size == 4771840) std::memset(B.data() + 2383920, 0x55, 2000);  // an E990, not an E995
    if (Size == 12582980) {  // Sinar: a header of height and width, big-endian
        std::memcpy(B.data(), "8BPS", 4);
        const uint8_t Dim[8] = {0, 0, 0x08, 0x00, 0, 0, 0x0C, 0x00};
        std::memcpy(B.data() + 14, Dim, 8);
    }
    return B;
}

// The filter pattern as dcraw prints it: rows 0 and 1, columns 0 and 1.
std::string FilterText(const TVLRawContext& Ctx) {
    const char* Desc = Ctx.ChannelCount == 4 ? "GMCY" : "RGBG";
    std::string S;
    for (int r = 0; r < 2; r++) {
        if (r) S += '/';
        for (int c = 0; c < 2; c++) S += Desc[Ctx.FC(r, c)];
    }
    return S;
}

class RawSizeTable : public ::testing::TestWithParam<SizeCase> {};

TEST_P(RawSizeTable, IdentificationAndRawValuesEqualDcraw) {
    REQUIRE_TOOL("dcraw");
    const SizeCase& c = GetParam();
    qmtest::TempDir Dir;
    const std::string Path = Dir.File("cam.raw");
    const std::vector<uint8_t> Bytes = SyntheticFile(c.Size);
    qmtest::WriteFileBytes(Path, Bytes);
    const qmtest::DcrawInfo Want = qmtest::DcrawIdentify(Path);
    ASSERT_FALSE(Want.Camera.empty());

    plat::TMemoryStream S;
    qmtest::LoadStream(S, Bytes);
    TVLRawContext Ctx;
    ASSERT_TRUE(VLRAWLoadPhotosites(S, Ctx)) << Ctx.NotSupported;
    // dcraw spells makes in its own case ("Nikon" for "NIKON") and names the Sinar back by its size.
    const std::string Camera = std::string(Ctx.Make) + (Ctx.Model[0] ? " " : "") + Ctx.Model;
    EXPECT_EQ(strncasecmp(Camera.c_str(), Want.Camera.c_str(), Camera.size()), 0) << Camera << " / " << Want.Camera;
    EXPECT_EQ(Ctx.Width, Want.ImageW);
    EXPECT_EQ(Ctx.Height, Want.ImageH);
    if (c.Measured) {
        // The packed loader counts the stored width in bytes.
        if (Ctx.Loader != TVLRawLoaderId::bitpacked12_load_raw) {
            EXPECT_EQ(Ctx.StoredWidth, Want.FullW);
        }
        EXPECT_EQ(Ctx.StoredHeight, Want.FullH);
    }
    EXPECT_EQ(FilterText(Ctx), Want.Filter);
    EXPECT_EQ(Ctx.ChannelCount, Want.Colors);

    int W = 0, H = 0;
    std::vector<uint16_t> Raw;
    ASSERT_TRUE(qmtest::DcrawRawValues(Path, W, H, Raw));
    ASSERT_EQ(W, Ctx.Width);
    ASSERT_EQ(H, Ctx.Height);
    int64_t Bad = 0;
    std::string First;
    for (int r = 0; r < H; r++)
        for (int col = 0; col < W; col++) {
            const int Ours = Ctx.Image[size_t(r) * W + col][size_t(Ctx.FC(r, col))] >> c.Shift;
            const int Theirs = Raw[size_t(r) * W + col];
            if (Ours != Theirs && Bad++ == 0)
                First = "(" + std::to_string(r) + "," + std::to_string(col) + ") ours " + std::to_string(Ours) +
                        " dcraw " + std::to_string(Theirs);
        }
    EXPECT_EQ(Bad, 0) << "first difference at " << First;
}

INSTANTIATE_TEST_SUITE_P(Cameras, RawSizeTable,
                         ::testing::Values(SizeCase{62464, 2, false},       // Kodak DC20, 256-wide rows
                                           SizeCase{124928, 2, false},      // Kodak DC20, 512-wide rows
                                           SizeCase{2465792, 4, false},     // NIKON E950
                                           SizeCase{2940928, 2, false},     // NIKON E2500
                                           SizeCase{4771840, 2, false},     // NIKON E990
                                           SizeCase{5865472, 2, true},      // NIKON E4500
                                           SizeCase{5869568, 2, false},     // Minolta DiMAGE Z2
                                           SizeCase{787456, 6, true},       // Creative PC-CAM 600
                                           SizeCase{1976352, 6, true},      // Casio QV-2000UX
                                           SizeCase{3217760, 6, true},      // Casio QV-3*00EX
                                           SizeCase{6218368, 4, false},     // Casio QV-5700
                                           SizeCase{7684000, 4, true},      // Casio QV-4000
                                           SizeCase{9313536, 2, true},      // Casio EX-P600
                                           SizeCase{4841984, 2, true},      // Pentax Optio S
                                           SizeCase{6114240, 2, true},      // Pentax Optio S4
                                           SizeCase{12582980, 0, false}));  // Sinar

}  // namespace
