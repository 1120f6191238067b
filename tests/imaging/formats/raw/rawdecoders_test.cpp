// The entropy-coded loaders and their machinery on hand-built bit streams: the bit reader with
// 0xFF stuffing, code trees against JPEG Huffman tables, the difference sign rule, the CRW table
// pairs and blocks, a lossless-JPEG (SOF3) stream, the Kodak 65000 blocks, RADC widths and the
// three-layer loader.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "imaging/formats/raw/rawcontext.h"
#include "imaging/formats/raw/rawdecoders.h"
#include "imaging/formats/raw/rawreader.h"
#include "tests/imaging/formats/formatstestsupport.h"
#include "tests/imaging/formats/raw/crwsynth.h"
#include "tests/imaging/formats/raw/rawtestsupport.h"

namespace {

using namespace velbrin;

// Bits written most significant first; with Stuffed, every 0xFF byte is followed by 0x00.
struct BitWriter {
    std::vector<uint8_t> Out;
    bool Stuffed = false;
    uint32_t Acc = 0;
    int Bits = 0;
    void Put(uint32_t V, int N) {
        for (int i = N - 1; i >= 0; i--) {
            Acc = (Acc << 1) | ((V >> i) & 1);
            if (++Bits == 8) Byte();
        }
    }
    void Put(const std::string& S) {
        for (char c : S) Put(c == '1' ? 1 : 0, 1);
    }
    void Byte() {
        Out.push_back(uint8_t(Acc));
        if (Stuffed && uint8_t(Acc) == 0xFF) Out.push_back(0);
        Acc = 0;
        Bits = 0;
    }
    std::vector<uint8_t> Finish() {
        while (Bits) Put(0, 1);
        // Room for the reader's look-ahead.
        Out.insert(Out.end(), 8, 0);
        return Out;
    }
};

// The canonical JPEG Huffman codes of a table (16 counts, then the symbols): symbol -> code.
std::vector<std::pair<int, std::string>> CanonicalCodes(const std::vector<uint8_t>& Table) {
    std::vector<std::pair<int, std::string>> Codes;
    uint32_t Code = 0;
    size_t k = 16;
    for (int Len = 1; Len <= 16; Len++) {
        for (int n = 0; n < Table[size_t(Len - 1)]; n++, k++) {
            std::string S;
            for (int b = Len - 1; b >= 0; b--) S += ((Code >> b) & 1) ? '1' : '0';
            if (k < Table.size()) Codes.emplace_back(Table[k], S);
            Code++;
        }
        Code <<= 1;
    }
    return Codes;
}

struct Ctx0 {
    plat::TMemoryStream S;
    TVLRawContext Ctx;
    explicit Ctx0(const std::vector<uint8_t>& Data) {
        qmtest::LoadStream(S, Data);
        Ctx.Stream = &S;
        Ctx.FileSize = S.Size();
    }
    // One channel per photosite (CfaPattern 0), W x H, Image allocated.
    void Picture(int32_t W, int32_t H) {
        Ctx.Width = Ctx.StoredWidth = Ctx.CellColumns = W;
        Ctx.Height = Ctx.StoredHeight = Ctx.CellRows = H;
        Ctx.CfaPattern = 0;
        Ctx.Image.assign(size_t(W) * size_t(H), {0, 0, 0, 0});
    }
    uint16_t At(int32_t Row, int32_t Col, int c = 0) const {
        return Ctx.Image[size_t(Row) * size_t(Ctx.CellColumns) + size_t(Col)][size_t(c)];
    }
};

// The luminance DC table of the JPEG standard's examples.
const std::vector<uint8_t> DcTable = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0,  0,
                                      0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

TEST(RawBitReader, TakesBitsAcrossBytesAndDropsTheStuffedByte) {
    struct Case {
        int Stuffed;
        std::vector<int> Counts;
        std::vector<uint32_t> Want;
    };
    const std::vector<uint8_t> Bytes = {0xFF, 0x00, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0, 0, 0, 0};
    const Case Cases[] = {
        {1, {8, 4, 12, 0, 16, 1, 3}, {0xFF, 0x1, 0x234, 0, 0x5678, 1, 0x1}},
        {0, {8, 4, 12, 0, 16, 1, 3}, {0xFF, 0x0, 0x012, 0, 0x3456, 0, 0x7}},
        {1, {25, 7}, {0xFF1234 << 1 | 0, 0x56}},
    };
    for (const Case& c : Cases) {
        Ctx0 T(Bytes);
        T.Ctx.StuffedFF = c.Stuffed;
        EXPECT_EQ(T.Ctx.GetBits(-1), 0u);
        for (size_t i = 0; i < c.Counts.size(); i++)
            EXPECT_EQ(T.Ctx.GetBits(c.Counts[i]), c.Want[i]) << "stuffed " << c.Stuffed << " step " << i;
    }
}

TEST(RawCodeTrees, DecodeEveryCanonicalCodeOfAJpegTable) {
    const std::vector<uint8_t> DcChroma = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0,  0,
                                           0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    for (const auto& Table : {DcTable, DcChroma}) {
        Ctx0 T({});
        VLRawResetTrees(T.Ctx);
        const size_t End = VLRawMakeTree(T.Ctx, Table.data(), Table.size());
        EXPECT_EQ(End, Table.size());
        for (const auto& [Symbol, Code] : CanonicalCodes(Table)) {
            BitWriter W;
            W.Put(Code);
            Ctx0 D(W.Finish());
            D.Ctx.TreeNodes = T.Ctx.TreeNodes;
            D.Ctx.GetBits(-1);
            EXPECT_EQ(VLRawDecodeTree(D.Ctx, 0), Symbol) << Code;
            // Exactly the code was used: the next bits are the padding zeros.
            EXPECT_EQ(D.Ctx.GetBits(8), 0u);
        }
    }
}

TEST(RawCodeTrees, RunningOutOfNodesIsReported) {
    Ctx0 T({});
    VLRawResetTrees(T.Ctx);
    try {
        for (int i = 0; i < 200; i++) VLRawMakeTree(T.Ctx, DcTable.data(), DcTable.size());
        FAIL() << "no overflow";
    } catch (const EVLRawError& E) {
        EXPECT_EQ(E.Message(), ": decoder table overflow");
    }
    EXPECT_EQ(T.Ctx.NextNode, TVLRawContext::TreeNodeCount);
}

TEST(RawCodeTrees, DifferencesFollowTheJpegSignRule) {
    // Codes 00, 01, 10, 11 give the bit lengths 0, 1, 3 and 8.
    const std::vector<uint8_t> Lengths = {0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 3, 8};
    struct Case {
        const char* Code;
        uint32_t Bits;
        int Len;
        int Want;
    };
    const Case Cases[] = {{"00", 0, 0, 0},       {"01", 0, 1, -1},     {"01", 1, 1, 1},      {"10", 0, 3, -7},
                          {"10", 3, 3, -4},      {"10", 4, 3, 4},      {"10", 7, 3, 7},      {"11", 0x80, 8, 128},
                          {"11", 0x7F, 8, -128}, {"11", 0xFF, 8, 255}, {"11", 0x00, 8, -255}};
    for (const Case& c : Cases) {
        BitWriter W;
        W.Put(c.Code);
        W.Put(c.Bits, c.Len);
        Ctx0 T(W.Finish());
        VLRawResetTrees(T.Ctx);
        VLRawMakeTree(T.Ctx, Lengths.data(), Lengths.size());
        T.Ctx.GetBits(-1);
        EXPECT_EQ(VLRawDecodeDifference(T.Ctx, 0), c.Want) << c.Code << " " << c.Bits;
    }
}

// The first tables of the CRW pairs and the start of the second table of pair 0.
const std::vector<uint8_t> CrwFirst[3] = {
    {0, 1, 4, 2, 3, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 3, 5, 6, 2, 7, 1, 8, 9, 0, 10, 11, 255},
    {0, 2, 2, 3, 1, 1, 1, 1, 2, 0, 0, 0, 0, 0, 0, 0, 3, 2, 4, 1, 5, 0, 6, 7, 9, 8, 10, 11, 255},
    {0, 0, 6, 3, 1, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6, 5, 7, 4, 8, 3, 9, 2, 0, 10, 1, 11, 255}};
const std::vector<uint8_t> CrwSecond0 = {0x00, 0x02, 0x02, 0x02, 0x01, 0x04, 0x02, 0x01, 0x02, 0x05, 0x01,
                                         0x01, 0x00, 0x00, 0x00, 0x8b, 0x03, 0x04, 0x02, 0x05, 0x01, 0x06,
                                         0x07, 0x08, 0x12, 0x13, 0x11, 0x14, 0x09, 0x15, 0x22, 0x00};

std::string CodeOf(const std::vector<uint8_t>& Table, int Symbol) {
    for (const auto& [S, C] : CanonicalCodes(Table))
        if (S == Symbol) return C;
    return "?";
}

TEST(RawCodeTrees, CrwTablePairsDecodeTheirCodes) {
    struct Case {
        int32_t Index;
        int Pair;
    };
    const Case Cases[] = {{0, 0}, {1, 1}, {2, 2}, {7, 2}, {-1, 0}};
    for (const Case& c : Cases) {
        Ctx0 T({});
        VLRawMakeCrwTrees(T.Ctx, c.Index);
        EXPECT_GT(T.Ctx.AcTreeRoot, 0);
        for (const auto& [Symbol, Code] : CanonicalCodes(CrwFirst[c.Pair])) {
            BitWriter W;
            W.Put(Code);
            Ctx0 D(W.Finish());
            D.Ctx.TreeNodes = T.Ctx.TreeNodes;
            D.Ctx.GetBits(-1);
            EXPECT_EQ(VLRawDecodeTree(D.Ctx, 0), Symbol) << "index " << c.Index << " code " << Code;
        }
        if (c.Pair != 0) continue;
        for (const auto& [Symbol, Code] : CanonicalCodes(CrwSecond0)) {
            BitWriter W;
            W.Put(Code);
            Ctx0 D(W.Finish());
            D.Ctx.TreeNodes = T.Ctx.TreeNodes;
            D.Ctx.GetBits(-1);
            EXPECT_EQ(VLRawDecodeTree(D.Ctx, T.Ctx.AcTreeRoot), Symbol) << Code;
        }
    }
}

// A CRW file of one 8 x 8 band (table pair 0): the block's first difference is D, all others 0.
// With LowBits the entropy data follow the low-bit block and the test bytes hold no 0xFF; else
// they hold a stuffed 0xFF 0x00 pair.
std::vector<uint8_t> CrwFile(int D, bool LowBits) {
    BitWriter W;
    W.Stuffed = true;
    int Len = 0;
    while ((D < 0 ? -D : D) >> Len) Len++;
    W.Put(CodeOf(CrwFirst[0], Len));
    if (Len) W.Put(uint32_t(D > 0 ? D : D + (1 << Len) - 1), Len);
    W.Put(CodeOf(CrwSecond0, 0));  // the end of the block
    const std::vector<uint8_t> Bits = W.Finish();
    std::vector<uint8_t> F(17000, 0);
    const size_t At = LowBits ? 540 + 8 * 8 / 4 : 540;
    std::memcpy(&F[At], Bits.data(), Bits.size());
    if (LowBits) {
        for (size_t i = 0; i < 16; i++) F[26 + i] = 0xE4;  // low bits 0, 1, 2, 3 in turn
    } else {
        F[2000] = 0xFF;
        F[2001] = 0x00;
    }
    return F;
}

TEST(RawCrwLoader, LowBitsDecideTheScaling) {
    struct Case {
        bool LowBits;
        int D;
    };
    for (const Case& c : {Case{false, 37}, Case{false, -100}, Case{true, 37}, Case{true, -5}}) {
        Ctx0 T(CrwFile(c.D, c.LowBits));
        T.Picture(8, 8);
        T.Ctx.CrwTableIndex = 0;
        canon_compressed_load_raw(T.Ctx);
        EXPECT_FALSE(T.Ctx.ShortRead);
        for (int32_t Row = 0; Row < 8; Row++)
            for (int32_t Col = 0; Col < 8; Col++) {
                // The first difference reaches the even columns of row 0; every row restarts at 512.
                const int32_t Base = 512 + (Row == 0 && Col % 2 == 0 ? c.D : 0);
                const int32_t Want = c.LowBits ? ((Base << 2) + (Col & 3)) << 2 : Base << 4;
                EXPECT_EQ(T.At(Row, Col), Want) << "low bits " << c.LowBits << " at " << Row << "," << Col;
            }
    }
}

// A lossless-JPEG stream: SOI, one DHT of two tables (16 codes of 4 bits for the bit lengths
// 0..15), SOF3 of Rows x (Cols / 2), SOS, then the differences of Values.
std::vector<uint8_t> LosslessJpeg(int Rows, int Cols, const std::vector<int>& Values) {
    std::vector<uint8_t> F = {0xFF, 0xD8};
    std::vector<uint8_t> Table = {0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 16; i++) Table.push_back(uint8_t(i));
    auto Segment = [&](uint16_t Tag, const std::vector<uint8_t>& Body) {
        F.insert(F.end(), {uint8_t(Tag >> 8), uint8_t(Tag), uint8_t((Body.size() + 2) >> 8), uint8_t(Body.size() + 2)});
        F.insert(F.end(), Body.begin(), Body.end());
    };
    std::vector<uint8_t> Dht = {0};
    Dht.insert(Dht.end(), Table.begin(), Table.end());
    Dht.push_back(1);
    Dht.insert(Dht.end(), Table.begin(), Table.end());
    Segment(0xFFC4, Dht);
    Segment(0xFFC3, {12, uint8_t(Rows >> 8), uint8_t(Rows), uint8_t((Cols / 2) >> 8), uint8_t(Cols / 2), 2, 1, 0x11, 0,
                     2, 0x11, 0});
    Segment(0xFFDA, {2, 1, 0x00, 2, 0x11, 1, 0, 0});
    BitWriter W;
    W.Stuffed = true;
    int VPred[2] = {2048, 2048}, HPred[2] = {0, 0};
    for (int r = 0; r < Rows; r++)
        for (int c = 0; c < Cols; c++) {
            const int V = Values[size_t(r) * size_t(Cols) + size_t(c)];
            int D;
            if (c < 2) {
                D = V - VPred[c];
                VPred[c] = HPred[c] = V;
            } else {
                D = V - HPred[c & 1];
                HPred[c & 1] = V;
            }
            int Len = 0;
            while ((D < 0 ? -D : D) >> Len) Len++;
            W.Put(uint32_t(Len), 4);
            if (Len) W.Put(uint32_t(D > 0 ? D : D + (1 << Len) - 1), Len);
        }
    const std::vector<uint8_t> Bits = W.Finish();
    F.insert(F.end(), Bits.begin(), Bits.end());
    return F;
}

TEST(RawLosslessJpeg, Sof3StreamDecodesToKnownValues) {
    const std::vector<int> Values = {2100, 2000, 2110, 1990, 4095, 0,  255, 3000,   // row 0
                                     2050, 1900, 2060, 1950, 4000, 17, 255, 2999};  // row 1
    Ctx0 T(LosslessJpeg(2, 8, Values));
    T.Picture(8, 2);
    VLRawSetText(T.Ctx.Make, "Canon");
    ljpeg_load_raw(T.Ctx);
    EXPECT_FALSE(T.Ctx.ShortRead);
    for (int r = 0; r < 2; r++)
        for (int c = 0; c < 8; c++) EXPECT_EQ(T.At(r, c), Values[size_t(r * 8 + c)] * 4) << r << "," << c;

    // Two visible columns of three: the third column is the black reference.
    Ctx0 B(LosslessJpeg(2, 6, {100, 200, 40, 300, 400, 60, 500, 600, 80, 700, 800, 100}));
    B.Picture(2, 4);
    B.Ctx.StoredWidth = 3;
    VLRawSetText(B.Ctx.Make, "Canon");
    ljpeg_load_raw(B.Ctx);
    EXPECT_EQ(B.At(0, 0), 400);
    EXPECT_EQ(B.At(1, 1), 1600);
    EXPECT_EQ(B.At(3, 1), 3200);
    EXPECT_EQ(B.Ctx.BlackLevel, (40 + 60 + 80 + 100) * 4 / 4);
}

TEST(RawLosslessJpeg, MalformedStreamsLeaveThePictureBlack) {
    std::vector<uint8_t> NoSoi = LosslessJpeg(2, 8, std::vector<int>(16, 1000));
    NoSoi[1] = 0xD9;
    std::vector<uint8_t> TooLarge = LosslessJpeg(4, 8, std::vector<int>(32, 1000));
    std::vector<uint8_t> BadLength = LosslessJpeg(2, 8, std::vector<int>(16, 1000));
    BadLength[4] = 0x01;  // the DHT declares more than 255 bytes
    for (const auto& F : {NoSoi, TooLarge, BadLength}) {
        Ctx0 T(F);
        T.Picture(8, 2);
        VLRawSetText(T.Ctx.Make, "Canon");
        ljpeg_load_raw(T.Ctx);
        EXPECT_FALSE(T.Ctx.ShortRead);
        for (const auto& P : T.Ctx.Image) EXPECT_EQ(P[0], 0);
    }
}

TEST(RawLosslessJpeg, FiveThousandColumnsComeInThreeSlices) {
    // Two rows of 5,108 columns arrive as three vertical slices of 1680, 1680 and 1748 columns,
    // each slice row by row.
    const int Rows = 2, Cols = 5108;
    auto Want = [](int Row, int Col) { return (Row * 2000 + Col) % 4096; };
    std::vector<int> Stream;
    for (int s = 0; s < 3; s++) {
        const int From = 1680 * s, Width = s < 2 ? 1680 : 1748;
        for (int r = 0; r < Rows; r++)
            for (int c = 0; c < Width; c++) Stream.push_back(Want(r, From + c));
    }
    Ctx0 T(LosslessJpeg(Rows, Cols, Stream));
    T.Picture(Cols, Rows);
    VLRawSetText(T.Ctx.Make, "Canon");
    ljpeg_load_raw(T.Ctx);
    EXPECT_FALSE(T.Ctx.ShortRead);
    int Wrong = 0;
    for (int r = 0; r < Rows; r++)
        for (int c = 0; c < Cols; c++) Wrong += T.At(r, c) != Want(r, c) * 4;
    EXPECT_EQ(Wrong, 0);
    EXPECT_EQ(T.At(1, 1680), Want(1, 1680) * 4);
    EXPECT_EQ(T.At(1, 5107), Want(1, 5107) * 4);
}

TEST(RawKodak65000, CodedAndPlainBlocks) {
    // Eight values of one row: lengths 4 for all (coded) or one above 12 (plain).
    // Coded: differences 3, -2, 1, 1, 0, 0, -1, 5 with 4-bit lengths; the bits are taken from
    // little-end bytes, lowest bit first.
    const int D[8] = {9, -12, 8, 11, -8, 15, -15, 10};
    uint64_t Acc = 0;
    for (int i = 7; i >= 0; i--) Acc = (Acc << 4) | uint32_t(D[i] > 0 ? D[i] : D[i] + 15);
    std::vector<uint8_t> Coded = {0x44, 0x44, 0x44, 0x44};
    // The four bytes of a refill are placed at bit offsets 8, 0, 24 and 16.
    const uint32_t Lo = uint32_t(Acc);
    Coded.insert(Coded.end(), {uint8_t(Lo >> 8), uint8_t(Lo), uint8_t(Lo >> 24), uint8_t(Lo >> 16)});
    Coded.resize(64, 0);
    Ctx0 T(Coded);
    T.Picture(8, 1);
    T.Ctx.CfaPattern = 0;
    kodak_packed_load_raw(T.Ctx);
    int Pred[2] = {0, 0};
    for (int i = 0; i < 8; i++) {
        Pred[i & 1] += D[i];
        EXPECT_EQ(T.At(0, i), std::max(0, Pred[i & 1]) * 4) << i;
    }

    // A length of 15: the block is stored plain, six big-endian words from its start.
    std::vector<uint8_t> Plain = {0xF4, 0x44, 0x44, 0x44, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
    Plain.resize(64, 0);
    const uint16_t Wd[6] = {0xF444, 0x4444, 0x1234, 0x5678, 0x9ABC, 0x0000};
    Ctx0 P(Plain);
    P.Picture(8, 1);
    kodak_packed_load_raw(P.Ctx);
    const int Want[8] = {(Wd[0] >> 12) << 8 | (Wd[2] >> 12) << 4 | Wd[4] >> 12,
                         (Wd[1] >> 12) << 8 | (Wd[3] >> 12) << 4 | Wd[5] >> 12,
                         Wd[0] & 4095,
                         Wd[1] & 4095,
                         Wd[2] & 4095,
                         Wd[3] & 4095,
                         Wd[4] & 4095,
                         Wd[5] & 4095};
    for (int i = 0; i < 8; i++) EXPECT_EQ(P.At(0, i), Want[i] * 4) << i;
}

TEST(RawRadc, RowsWiderThanTheWorkingRowsAreRefused) {
    Ctx0 T(std::vector<uint8_t>(4096, 0));
    T.Picture(800, 4);
    radc_load_raw(T.Ctx);
    EXPECT_TRUE(T.Ctx.ShortRead);
}

TEST(RawX3f, PredictorsAtOrBelowZeroLeaveTheChannel) {
    std::vector<uint8_t> F(260 + 1024 * 2 + 1024 * 4 + 16, 0);
    auto LE16 = [&](size_t At, uint32_t V) {
        F[At] = uint8_t(V);
        F[At + 1] = uint8_t(V >> 8);
    };
    LE16(260, 5);
    LE16(262, uint16_t(-10));
    const size_t Codes = 260 + 2048;
    auto LE32 = [&](size_t At, uint32_t V) {
        LE16(At, V & 0xFFFF);
        LE16(At + 2, V >> 16);
    };
    LE32(Codes, 1u << 27);          // "0": difference 0 (+5)
    LE32(Codes + 4, 1u << 27 | 1);  // "1": difference 1 (-10)
    const size_t Data = Codes + 4096;
    F[Data] = 0x44;  // 010 001 then padding: the bits of two pixels
    Ctx0 T(F);
    T.Picture(2, 1);
    T.Ctx.RawDataPos = int32_t(Data);
    x3f_load_raw(T.Ctx);
    EXPECT_FALSE(T.Ctx.ShortRead);
    const uint16_t Want[2][3] = {{5, 0, 5}, {10, 0, 0}};
    for (int c = 0; c < 2; c++)
        for (int k = 0; k < 3; k++) EXPECT_EQ(T.At(0, c, k), Want[c][k]) << c << " " << k;
}

}  // namespace

namespace {

using namespace velbrin;

// A DSC-F828 file: a TIFF directory naming the camera and the stored size, a key, a scrambled
// 40-byte block giving the second key, and rows of big-endian values scrambled with the running
// pad. The scrambling is written here on its own; dcraw reading the file confirms it.
struct SonyScrambler {
    uint32_t W[128] = {};
    int Pos = 0;
    explicit SonyScrambler(uint32_t Key) {
        for (int p = 0; p < 4; p++) W[p] = Key = Key * 48828125u + 1;
        W[3] = W[3] << 1 | (W[0] ^ W[2]) >> 31;
        for (int p = 4; p < 127; p++) W[p] = (W[p - 4] ^ W[p - 2]) << 1 | (W[p - 3] ^ W[p - 1]) >> 31;
        for (int p = 0; p < 127; p++) W[p] = __builtin_bswap32(W[p]);
        Pos = 127;
    }
    void Run(uint8_t* D, size_t Words) {
        for (size_t i = 0; i < Words; i++, Pos = (Pos + 1) & 127) {
            W[Pos] = W[(Pos + 1) & 127] ^ W[(Pos + 65) & 127];
            for (int k = 0; k < 4; k++) D[4 * i + size_t(k)] ^= uint8_t(W[Pos] >> (8 * k));
        }
    }
};

uint16_t SonyValue(int Row, int I) { return uint16_t((Row * 7 + I * 3) & 0x3FFF); }

std::vector<uint8_t> SonyFile() {
    const int H = 2460, SW = 3360;
    std::vector<uint8_t> F(862144 + size_t(H) * SW * 2, 0);
    auto LE = [&](size_t At, uint32_t V, int N) {
        for (int k = 0; k < N; k++) F[At + size_t(k)] = uint8_t(V >> (8 * k));
    };
    std::memcpy(F.data(), "II*\0", 4);
    LE(4, 8, 4);
    const uint32_t Entries[][4] = {{0x100, 4, 1, 3360},   {0x101, 4, 1, 2460}, {0x102, 3, 1, 16},
                                   {0x103, 3, 1, 32767},  {0x10F, 2, 5, 300},  {0x110, 2, 9, 320},
                                   {0x111, 4, 1, 862144}, {0x115, 3, 1, 1},    {0x117, 4, 1, 2460 * 3360 * 2}};
    LE(8, 9, 2);
    for (size_t i = 0; i < 9; i++) {
        LE(10 + 12 * i, Entries[i][0], 2);
        LE(12 + 12 * i, Entries[i][1], 2);
        LE(14 + 12 * i, Entries[i][2], 4);
        LE(18 + 12 * i, Entries[i][3], 4);
    }
    std::memcpy(&F[300], "SONY", 5);
    std::memcpy(&F[320], "DSC-F828", 9);
    F[200896] = 3;  // the key 12 bytes further
    const uint32_t K0 = 0x12345678, K1 = 0x0BADF00D;
    for (int k = 0; k < 4; k++) F[200896 + 12 + size_t(k)] = uint8_t(K0 >> (24 - 8 * k));
    uint8_t Block[40];
    for (int i = 0; i < 40; i++) Block[i] = uint8_t(i * 37 + 5);
    Block[25] = uint8_t(K1 >> 24);
    Block[24] = uint8_t(K1 >> 16);
    Block[23] = uint8_t(K1 >> 8);
    Block[22] = uint8_t(K1);
    SonyScrambler(K0).Run(Block, 10);
    std::memcpy(&F[164600], Block, 40);
    SonyScrambler Rows(K1);
    for (int r = 0; r < H; r++) {
        uint8_t* Row = &F[862144 + size_t(r) * SW * 2];
        for (int i = 0; i < SW; i++) {
            Row[ptrdiff_t(i) * 2] = uint8_t(SonyValue(r, i) >> 8);
            Row[ptrdiff_t(i) * 2 + 1] = uint8_t(SonyValue(r, i));
        }
        Rows.Run(Row, size_t(SW) / 2);
    }
    return F;
}

TEST(RawSony, ScrambledRowsDecodeLikeDcraw) {
    const std::vector<uint8_t> Bytes = SonyFile();
    plat::TMemoryStream S;
    qmtest::LoadStream(S, Bytes);
    TVLRawContext Ctx;
    ASSERT_TRUE(VLRAWLoadPhotosites(S, Ctx)) << Ctx.NotSupported;
    EXPECT_STREQ(Ctx.Model, "DSC-F828");
    ASSERT_EQ(Ctx.Width, 3288);
    ASSERT_EQ(Ctx.Height, 2460);
    auto Ours = [&](int r, int c) { return Ctx.Image[size_t(r) * 3288 + size_t(c)][size_t(Ctx.FC(r, c))]; };
    int Wrong = 0;
    for (int r = 0; r < 2460; r++)
        for (int c = 0; c < 3288; c++) Wrong += Ours(r, c) != SonyValue(r, c + 5);
    EXPECT_EQ(Wrong, 0);
    // Columns 0-4 and 3293-3342 are the black reference.
    int64_t Sum = 0;
    for (int r = 0; r < 2460; r++)
        for (int i = 0; i < 3343; i++)
            if (i < 5 || i >= 3293) Sum += SonyValue(r, i);
    EXPECT_EQ(Ctx.BlackLevel, int32_t(Sum / (int64_t{2460} * (3343 - 3288))));

    if (!qmtest::ToolAvailable("dcraw")) GTEST_SKIP() << "dcraw missing";
    qmtest::TempDir Dir;
    const std::string Path = Dir.File("f828.srf");
    qmtest::WriteFileBytes(Path, Bytes);
    int W = 0, H = 0;
    std::vector<uint16_t> Raw;
    ASSERT_TRUE(qmtest::DcrawRawValues(Path, W, H, Raw));
    ASSERT_EQ(W, 3288);
    ASSERT_EQ(H, 2460);
    Wrong = 0;
    for (int r = 0; r < H; r++)
        for (int c = 0; c < W; c++) Wrong += Raw[size_t(r) * size_t(W) + size_t(c)] != Ours(r, c);
    EXPECT_EQ(Wrong, 0);
}

}  // namespace

namespace {

using namespace velbrin;

// A DC120 picture: a JPEG of Width x Height / 2 (made by cjpeg) stored with the two bytes of
// every 16-bit unit swapped; each JPEG row fills two photosite rows.
TEST(RawKodakJpeg, SwappedJpegRowsFillTwoPhotositeRows) {
    REQUIRE_TOOL("cjpeg");
    REQUIRE_TOOL("djpeg");
    const int W = 16, H = 8;
    std::vector<uint8_t> Ppm;
    const std::string Head = "P6 " + std::to_string(W) + " " + std::to_string(H / 2) + " 255\n";
    Ppm.assign(Head.begin(), Head.end());
    for (int y = 0; y < H / 2; y++)
        for (int x = 0; x < W; x++)
            Ppm.insert(Ppm.end(), {uint8_t(40 + 10 * x), uint8_t(200 - 20 * y), uint8_t(90 + 5 * x + 7 * y)});
    std::vector<uint8_t> Jpeg, Decoded;
    ASSERT_EQ(qmtest::RunWithInput("cjpeg -quality 95", Ppm, Jpeg), 0);
    ASSERT_EQ(qmtest::RunWithInput("djpeg -pnm", Jpeg, Decoded), 0);
    const uint8_t* Px = Decoded.data() + (Decoded.size() - size_t(W) * (H / 2) * 3);
    std::vector<uint8_t> Swapped = Jpeg;
    if (Swapped.size() & 1) Swapped.push_back(0);
    for (size_t i = 0; i + 1 < Swapped.size(); i += 2) std::swap(Swapped[i], Swapped[i + 1]);

    Ctx0 T(Swapped);
    T.Picture(W, H);
    T.Ctx.CfaPattern = 0x94949494;  // red, green / green, blue
    kodak_embedded_jpeg_load_raw(T.Ctx);
    EXPECT_FALSE(T.Ctx.ShortRead);
    auto P = [&](int j, int x, int k) { return int(Px[(size_t(j) * W + size_t(x)) * 3 + size_t(k)]); };
    auto Site = [&](int r, int c) { return int(T.At(r, c, T.Ctx.FC(r, c))); };
    for (int j = 0; j < H / 2; j++)
        for (int c = 0; c < W; c += 2) {
            EXPECT_EQ(Site(2 * j, c), P(j, c, 1) * 64);
            EXPECT_EQ(Site(2 * j + 1, c + 1), P(j, c + 1, 1) * 64);
            EXPECT_EQ(Site(2 * j, c + 1), (P(j, c, 0) + P(j, c + 1, 0)) * 32);
            EXPECT_EQ(Site(2 * j + 1, c), (P(j, c, 2) + P(j, c + 1, 2)) * 32);
        }

    // A JPEG of another size is refused.
    Ctx0 Wrong(Swapped);
    Wrong.Picture(W, H * 2);
    try {
        kodak_embedded_jpeg_load_raw(Wrong.Ctx);
        ADD_FAILURE() << "no error";
    } catch (const EVLRawError& E) {
        EXPECT_EQ(E.Message(), ": incorrect JPEG dimensions");
    }
}

}  // namespace

namespace {

using namespace velbrin;

// A Nikon file: four vertical predictors and a curve (claiming more entries than the curve
// holds), then the differences coded with the Nikon tree.
TEST(RawNikon, PredictorsCurveAndAnOverlongCurveCount) {
    const std::vector<uint8_t> Tree = {0, 1, 5, 1, 1, 1, 1, 1, 1, 2, 0, 0,  0,  0,  0,
                                       0, 5, 4, 3, 6, 2, 7, 1, 0, 8, 9, 11, 10, 12, 144};
    const int Values[2][4] = {{110, 190, 120, 180}, {305, 390, 300, 4400}};
    std::vector<uint8_t> F;
    auto LE16 = [&](uint32_t V) { F.insert(F.end(), {uint8_t(V), uint8_t(V >> 8)}); };
    for (uint32_t V : {100, 200, 300, 400}) LE16(V);
    LE16(5000);  // more than the 4,096 entries of the curve
    for (uint32_t i = 0; i < 5000; i++) LE16(i < 4096 ? 2 * i : 7);
    const size_t Data = F.size();
    BitWriter W;
    int VPred[4] = {100, 200, 300, 400}, HPred[2] = {0, 0};
    for (int r = 0; r < 2; r++)
        for (int c = 0; c < 4; c++) {
            const int V = Values[r][c];
            int& P = c < 2 ? VPred[2 * r + c] : HPred[c & 1];
            const int D = V - P;
            P = V;
            if (c < 2) HPred[c] = V;
            int Len = 0;
            while ((D < 0 ? -D : D) >> Len) Len++;
            W.Put(CodeOf(Tree, Len));
            if (Len) W.Put(uint32_t(D > 0 ? D : D + (1 << Len) - 1), Len);
        }
    const std::vector<uint8_t> Bits = W.Finish();
    F.insert(F.end(), Bits.begin(), Bits.end());
    Ctx0 T(F);
    T.Picture(4, 2);
    T.Ctx.ToneCurvePos = 0;
    T.Ctx.RawDataPos = int32_t(Data);
    nikon_compressed_load_raw(T.Ctx);
    EXPECT_FALSE(T.Ctx.ShortRead);
    for (int r = 0; r < 2; r++)
        for (int c = 0; c < 4; c++) {
            // The curve doubles; a predictor past its end takes the last entry.
            const int Want = std::min(Values[r][c], 4095) * 2 * 4;
            EXPECT_EQ(T.At(r, c), uint16_t(Want)) << r << "," << c;
        }
}

}  // namespace

namespace {

using namespace velbrin;

// Every entropy-coded loader on noise, at a few picture sizes: it stores only inside the picture
// and ends normally or with a decode error, never out of bounds (run under the address sanitiser).
TEST(RawDecoders, NoiseStaysInsideThePicture) {
    using TLoader = void (*)(TVLRawContext&);
    const TLoader Loaders[] = {
        canon_compressed_load_raw, ljpeg_load_raw, nikon_compressed_load_raw, radc_load_raw, kodak_packed_load_raw,
        kodak_ycc_load_raw,        x3f_load_raw,   sony_srf_load_raw};
    const int Sizes[][2] = {{8, 8}, {10, 6}, {14, 3}, {768, 4}, {3, 1}};
    uint32_t Seed = 12345;
    for (TLoader L : Loaders)
        for (const auto& Sz : Sizes)
            for (int Round = 0; Round < 3; Round++) {
                std::vector<uint8_t> F(20000);
                for (uint8_t& b : F) b = uint8_t((Seed = Seed * 1103515245u + 12345u) >> 16);
                if (L == ljpeg_load_raw) {
                    F[0] = 0xFF;
                    F[1] = 0xD8;
                }
                Ctx0 T(F);
                T.Picture(Sz[0], Sz[1]);
                T.Ctx.CfaPattern = 0x94949494;
                T.Ctx.StoredWidth = Sz[0] + Round;
                T.Ctx.VisibleLeft = Round;
                T.Ctx.ToneCurvePos = 100;
                T.Ctx.RawDataPos = 3000;
                T.Ctx.CrwTableIndex = Round;
                try {
                    L(T.Ctx);
                } catch (const EVLRawError&) {
                    // a decode error (a tree running out of nodes) is a sound end
                }
                EXPECT_EQ(T.Ctx.Image.size(), size_t(Sz[0]) * size_t(Sz[1]));
            }
}

}  // namespace

namespace {

using namespace velbrin;

TEST(RawCrwLoader, SyntheticFileEqualsDcrawsRawValues) {
    REQUIRE_TOOL("dcraw");
    const std::vector<uint8_t> Bytes = qmsynth::SyntheticCrw(1024, 768, "Canon EOS X1");
    plat::TMemoryStream S;
    qmtest::LoadStream(S, Bytes);
    TVLRawContext Ctx;
    ASSERT_TRUE(VLRAWLoadPhotosites(S, Ctx)) << Ctx.NotSupported;
    ASSERT_EQ(Ctx.Loader, TVLRawLoaderId::canon_compressed_load_raw);
    qmtest::TempDir Dir;
    const std::string Path = Dir.File("x1.crw");
    qmtest::WriteFileBytes(Path, Bytes);
    int W = 0, H = 0;
    std::vector<uint16_t> Raw;
    ASSERT_TRUE(qmtest::DcrawRawValues(Path, W, H, Raw));
    ASSERT_EQ(W, Ctx.Width);
    ASSERT_EQ(H, Ctx.Height);
    // Ten-bit values without low bits: ours are dcraw's shifted left by 4.
    int Wrong = 0;
    for (int r = 0; r < H; r++)
        for (int c = 0; c < W; c++)
            Wrong += Ctx.Image[size_t(r) * size_t(W) + size_t(c)][size_t(Ctx.FC(r, c))] !=
                     Raw[size_t(r) * size_t(W) + size_t(c)] << 4;
    EXPECT_EQ(Wrong, 0);
    // The levels the file was made with.
    for (int64_t b : {0, 1, 14, 15, 16, 500, 12287}) {
        const int64_t k = b * 64;
        EXPECT_EQ(Raw[size_t(k)], 512 + qmsynth::CrwLevel(b)) << b;
        EXPECT_EQ(Raw[size_t(k + 1)], 512) << b;
    }
}

}  // namespace

namespace {

using namespace velbrin;

TEST(RawKodak65000, LuminanceAndChromaOfABlock) {
    // One 2 x 2 block: six differences of 4 bits, y0 = 9, y1 = 19, y2 = -9, y3 = 3, cb = 8, cr = -8.
    const int D[6] = {9, 10, -9, 12, 8, -8};
    uint32_t Acc = 0;
    for (int i = 5; i >= 0; i--) Acc = (Acc << 4) | uint32_t(D[i] > 0 ? D[i] : D[i] + 15);
    std::vector<uint8_t> F = {
        0x44, 0x44, 0x44, 0x44, uint8_t(Acc >> 8), uint8_t(Acc), uint8_t(Acc >> 24), uint8_t(Acc >> 16)};
    F.resize(64, 0);
    Ctx0 T(F);
    T.Picture(2, 2);
    kodak_ycc_load_raw(T.Ctx);
    EXPECT_FALSE(T.Ctx.ShortRead);
    // Red y + cr, green y, blue y + cb, times 4; channels not above 0 stay 0.
    const uint16_t Want[2][2][3] = {{{4, 36, 68}, {44, 76, 108}}, {{0, 0, 0}, {0, 12, 44}}};
    for (int r = 0; r < 2; r++)
        for (int c = 0; c < 2; c++)
            for (int k = 0; k < 3; k++) EXPECT_EQ(T.At(r, c, k), Want[r][c][k]) << r << "," << c << " " << k;
}

}  // namespace

namespace {

using namespace velbrin;

TEST(RawRadc, AFlatFieldStaysFlatWhateverTheFactors) {
    // Two bands of 4 rows, 4 columns: three 6-bit factors, then per pass the token 0 of tree 1
    // (one bit 0), which fills the last two columns from the predictor.
    for (const auto& F2 : {std::array<uint32_t, 3>{16, 16, 16}, std::array<uint32_t, 3>{32, 20, 40}}) {
        BitWriter W;
        for (const auto& Factors : {std::array<uint32_t, 3>{16, 16, 16}, F2}) {
            for (uint32_t f : Factors) W.Put(f, 6);
            W.Put("0000");  // red twice, green, blue
        }
        Ctx0 T(W.Finish());
        T.Picture(4, 8);
        VLRawSetText(T.Ctx.Model, "DC50");
        radc_load_raw(T.Ctx);
        EXPECT_FALSE(T.Ctx.ShortRead);
        for (int r = 0; r < 8; r++)
            for (int c = 0; c < 4; c++) EXPECT_EQ(T.At(r, c), 2048) << r << "," << c << " factor " << F2[0];
    }
}

}  // namespace
