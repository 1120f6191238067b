// The packed and plain loaders on small hand-built data, for the layouts the synthetic files of
// the size table do not reach: interlaced and field-ordered rows, the Rollei groups, the Phase One
// scrambling, the diagonal Fuji layouts, the Kodak tone curve and the DC120 rotation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/formats/raw/rawcontext.h"
#include "imaging/formats/raw/rawloaders.h"
#include "tests/imaging/formats/formatstestsupport.h"

namespace {

using namespace velbrin;

// A context over Data with one channel per photosite (no filter pattern), Image allocated.
struct Loaded {
    plat::TMemoryStream S;
    TVLRawContext Ctx;

    Loaded(const std::vector<uint8_t>& Data, int32_t W, int32_t H, int32_t StoredW = 0) {
        qmtest::LoadStream(S, Data);
        Ctx.Stream = &S;
        Ctx.FileSize = S.Size();
        Ctx.Width = W;
        Ctx.Height = H;
        Ctx.StoredWidth = StoredW ? StoredW : W;
        Ctx.StoredHeight = H;
        Ctx.CfaPattern = 0;
        Ctx.CellRows = H;
        Ctx.CellColumns = W;
        Ctx.Image.assign(size_t(W) * size_t(H), {0, 0, 0, 0});
    }
    void Run(TVLRawLoaderId Id, int64_t From = 0) {
        Ctx.SeekTo(From);
        Ctx.ShortRead = false;
        TVLRawLoader L = VLRawLoaderRoutine(Id);
        ASSERT_NE(L, nullptr);
        L(Ctx);
    }
    uint16_t At(int32_t Row, int32_t Col) const { return Ctx.Image[size_t(Row) * size_t(Ctx.Width) + size_t(Col)][0]; }
};

// Twelve-bit values packed most significant bit first.
std::vector<uint8_t> Pack12(const std::vector<uint16_t>& V) {
    std::vector<uint8_t> Out;
    uint32_t Acc = 0;
    int Bits = 0;
    for (uint16_t x : V) {
        Acc = (Acc << 12) | (x & 4095);
        Bits += 12;
        while (Bits >= 8) {
            Out.push_back(uint8_t(Acc >> (Bits - 8)));
            Bits -= 8;
        }
    }
    if (Bits) Out.push_back(uint8_t(Acc << (8 - Bits)));
    return Out;
}

TEST(RawLoaders, PowerShot600RowsAreInterlacedAndTheRightColumnsGiveTheBlack) {
    const int32_t H = 613, W = 854;
    std::vector<uint8_t> Data(size_t(H) * 1120, 0);
    for (int32_t i = 0; i < H; i++) {
        uint8_t* Row = &Data[size_t(i) * 1120];
        // x0 of the first group carries the input row (10 bits: b0 << 2 | b1 >> 6).
        Row[0] = uint8_t((i & 1023) >> 2);
        Row[1] = uint8_t((i & 3) << 6);
        // Every value of the last group (columns 888-895, outside the 854 shown) is 5: high
        // bits 1 in b0, b2..b8, low bit pairs 01 in b1 and b9.
        uint8_t* g = Row + ptrdiff_t{111} * 10;
        for (int k : {0, 2, 3, 4, 5, 6, 7, 8}) g[k] = 1;
        g[1] = g[9] = 0x55;
    }
    Loaded L(Data, W, H);
    L.Run(TVLRawLoaderId::ps600_load_raw);
    EXPECT_FALSE(L.Ctx.ShortRead);
    // Output rows 0, 2, ..., 612 come first, then 1, 3, ..., 611.
    for (int32_t i = 0; i < H; i++) {
        const int32_t Row = i <= 306 ? 2 * i : 2 * (i - 307) + 1;
        ASSERT_EQ(L.At(Row, 0), uint16_t(i << 4)) << "input row " << i;
    }
    // Columns 854-887 hold 0 and 888-895 hold 5: the mean over 42 columns, times 16.
    EXPECT_EQ(L.Ctx.BlackLevel, int32_t(int64_t(8 * 5) * H * 16 / (int64_t(896 - W) * H)));
}

TEST(RawLoaders, CoolpixFieldsJumpToTheSecondHalfOnlyBelowTheE5000) {
    const int32_t W = 8, H = 4;
    auto Rows = [&](std::initializer_list<int> Order) {
        std::vector<uint16_t> V;
        for (int r : Order)
            for (int c = 0; c < W; c++) V.push_back(uint16_t(r * 16 + c));
        return Pack12(V);
    };
    // E990: rows 0 and 2 at the start, rows 1 and 3 from the middle of the file.
    std::vector<uint8_t> E990(64, 0);
    const std::vector<uint8_t> Even = Rows({0, 2}), Odd = Rows({1, 3});
    std::copy(Even.begin(), Even.end(), E990.begin());
    std::copy(Odd.begin(), Odd.end(), E990.begin() + 32);
    Loaded A(E990, W, H);
    VLRawSetText(A.Ctx.Model, "E990");
    A.Run(TVLRawLoaderId::nikon_packed_load_raw);
    // E5700: the two fields one after the other.
    std::vector<uint8_t> E5700 = Rows({0, 2, 1, 3});
    E5700.resize(64, 0);
    Loaded B(E5700, W, H);
    VLRawSetText(B.Ctx.Model, "E5700");
    B.Run(TVLRawLoaderId::nikon_packed_load_raw);
    for (int r = 0; r < H; r++)
        for (int c = 0; c < W; c++) {
            EXPECT_EQ(A.At(r, c), uint16_t((r * 16 + c) << 2)) << r << "," << c;
            EXPECT_EQ(B.At(r, c), uint16_t((r * 16 + c) << 2)) << r << "," << c;
        }
}

TEST(RawLoaders, ARolleiGroupGivesEightPixels) {
    // Five byte pairs: five values of their own, and three from the top six bits of the high bytes.
    const std::vector<uint8_t> G = {0x04, 0x11, 0x08, 0x22, 0x0C, 0x33, 0x10, 0x44, 0xFC, 0x55};
    Loaded L(G, 4, 2);
    L.Run(TVLRawLoaderId::rollei_packed_load_raw);
    EXPECT_FALSE(L.Ctx.ShortRead);
    const uint32_t High =
        (0x04u >> 2) << 24 | (0x08u >> 2) << 18 | (0x0Cu >> 2) << 12 | (0x10u >> 2) << 6 | (0xFCu >> 2);
    const uint16_t Want[8] = {uint16_t((0x0411 & 1023) << 4),       uint16_t((0x0822 & 1023) << 4),
                              uint16_t((0x0C33 & 1023) << 4),       uint16_t((0x1044 & 1023) << 4),
                              uint16_t((0xFC55 & 1023) << 4),       uint16_t(((High >> 20) & 1023) << 4),
                              uint16_t(((High >> 10) & 1023) << 4), uint16_t((High & 1023) << 4)};
    for (int k = 0; k < 8; k++) EXPECT_EQ(L.At(k / 4, k % 4), Want[k]) << k;
}

TEST(RawLoaders, PhaseOneSamplesAreUnscrambledWithTheFileKeys) {
    std::vector<uint8_t> F(320, 0);
    // At 8 the skip x = 0; the keys follow 296 bytes after it; the row at 12.
    F[308] = 0x12;
    F[309] = 0x34;  // ka (big-endian file)
    F[310] = 0xAB;
    F[311] = 0xCD;  // kb
    F[12] = 0x0F;
    F[13] = 0xF0;
    F[14] = 0x33;
    F[15] = 0xCC;
    Loaded L(F, 2, 1);
    L.Ctx.ByteOrder = VLRawOrderMM;
    L.Run(TVLRawLoaderId::lightphase_load_raw);
    const uint16_t a = 0x0FF0 ^ 0x1234, b = 0x33CC ^ 0xABCD;
    EXPECT_EQ(L.At(0, 0), uint16_t((b & 0xAAAA) | (a & 0x5555)));
    EXPECT_EQ(L.At(0, 1), uint16_t((a & 0xAAAA) | (b & 0x5555)));
}

TEST(RawLoaders, DiagonalFujiLayoutsAreMarkedForTurning) {
    const std::vector<uint8_t> Zeros(11824 + size_t(2152) * 1472 * 2, 0);
    Loaded L(Zeros, 2500, 2499);
    L.Run(TVLRawLoaderId::finepix_s5000_load_raw);
    EXPECT_FALSE(L.Ctx.ShortRead);
    EXPECT_EQ(L.Ctx.DiagonalLayout, 1);
}

TEST(RawLoaders, KodakBytesGoThroughTheToneCurveFromTheFile) {
    // The curve: 10, 20, 30 at 16, then the data at 32; one row of four bytes.
    std::vector<uint8_t> F(40, 0);
    F[16] = 10;
    F[18] = 20;
    F[20] = 30;
    F[32] = 0;
    F[33] = 1;
    F[34] = 2;
    F[35] = 200;
    for (int32_t Count : {3, 70000}) {  // a count beyond the curve reads no more than it holds
        Loaded L(F, 4, 1);
        VLRawSetText(L.Ctx.Make, "KODAK");
        L.Ctx.ByteOrder = VLRawOrderII;
        L.Ctx.ToneCurvePos = 16;
        L.Ctx.ToneCurveCount = Count;
        L.Ctx.RawDataPos = 32;
        L.Run(TVLRawLoaderId::kodak_easy_load_raw, 32);
        EXPECT_EQ(L.At(0, 0), 40);
        EXPECT_EQ(L.At(0, 1), 80);
        EXPECT_EQ(L.At(0, 2), 120);
        if (Count == 3) {
            EXPECT_EQ(L.At(0, 3), 120);  // the rest of the curve repeats the last entry
            EXPECT_EQ(L.Ctx.ClipLevel, 120);
        }
    }
}

TEST(RawLoaders, DC120RowsAreRotatedByTheirPhase) {
    std::vector<uint8_t> F(size_t{848} * 4);
    for (size_t i = 0; i < F.size(); i++) F[i] = uint8_t(i % 848 % 251);
    Loaded L(F, 848, 4);
    L.Run(TVLRawLoaderId::dc120_load_raw);
    const int M[4] = {162, 192, 187, 92}, A[4] = {0, 636, 424, 212};
    for (int r = 0; r < 4; r++)
        for (int c : {0, 1, 400, 847}) EXPECT_EQ(L.At(r, c), uint16_t(((r * M[r] + A[r] + c) % 848 % 251) << 6));
}

TEST(RawLoaders, ShortDataStopTheLoader) {
    Loaded L(std::vector<uint8_t>(100, 1), 16, 16);
    L.Run(TVLRawLoaderId::eight_bit_load_raw);
    EXPECT_TRUE(L.Ctx.ShortRead);
    Loaded B(std::vector<uint8_t>(100, 1), 16, 16);
    B.Run(TVLRawLoaderId::bitpacked12_load_raw);
    EXPECT_TRUE(B.Ctx.ShortRead);
    // Exactly enough bits: the reader's look-ahead past the end is no short read.
    Loaded C(std::vector<uint8_t>(16 * 16 * 3 / 2, 1), 16, 16);
    C.Run(TVLRawLoaderId::bitpacked12_load_raw);
    EXPECT_FALSE(C.Ctx.ShortRead);
}

}  // namespace
