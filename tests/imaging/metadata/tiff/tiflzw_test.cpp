#include "imaging/metadata/tiff/tiflzw.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/imaging/metadata/tiff/tiffstripfile.h"
#include "tests/support/testsupport.h"

using namespace velbrin;

namespace {

using Bytes = std::vector<uint8_t>;
using Rows = std::vector<Bytes>;

// One strip: every row encoded in turn, then the closing call.
Bytes EncodeStrip(const Rows& In) {
    plat::TMemoryStream S;
    void* State = nullptr;
    for (const Bytes& R : In) TIFFLZWCompress(R.data(), int32_t(R.size()), S, State);
    TIFFLZWCompress(nullptr, 0, S, State);
    EXPECT_EQ(State, nullptr);
    const auto* P = static_cast<const uint8_t*>(S.Memory());
    return Bytes(P, P + S.Size());
}

// Decodes Count rows of RowLen bytes; false when the decoder answers nil.
bool DecodeStrip(const Bytes& Strip, int32_t RowLen, size_t Count, Rows& Out) {
    Out.clear();
    void* State = nullptr;
    bool Ok = true;
    for (size_t r = 0; r < Count && Ok; ++r) {
        const uint8_t* Row = TIFFLZWDecompress(Strip.data(), int32_t(Strip.size()), RowLen, State);
        if (Row)
            Out.emplace_back(Row, Row + RowLen);
        else
            Ok = false;
    }
    if (State) TIFFLZWDecompress(nullptr, 0, 0, State);
    EXPECT_EQ(State, nullptr);
    return Ok;
}

// Codes packed most significant bit first, each with its own width.
struct Code {
    int Value;
    int Width;
};

Bytes Pack(const std::vector<Code>& Codes) {
    Bytes Out;
    uint32_t Buf = 0;
    int Count = 0;
    for (const Code& C : Codes) {
        Buf = (Buf << C.Width) | uint32_t(C.Value);
        Count += C.Width;
        while (Count >= 8) {
            Out.push_back(uint8_t(Buf >> (Count - 8)));
            Count -= 8;
        }
    }
    if (Count) Out.push_back(uint8_t(Buf << (8 - Count)));
    return Out;
}

Bytes Noise(size_t N, uint32_t Seed) {
    std::mt19937 G(Seed);
    Bytes B(N);
    for (auto& b : B) b = uint8_t(G());
    return B;
}

Rows Split(const Bytes& All, size_t RowLen) {
    Rows R;
    for (size_t At = 0; At < All.size(); At += RowLen)
        R.emplace_back(All.begin() + std::ptrdiff_t(At),
                       All.begin() + std::ptrdiff_t(std::min(All.size(), At + RowLen)));
    return R;
}

struct RoundTripCase {
    const char* Name;
    Bytes Data;
    size_t RowLen;
};

Bytes Repeat(uint8_t V, size_t N) { return Bytes(N, V); }
Bytes Cat(Bytes A, const Bytes& B) {
    A.insert(A.end(), B.begin(), B.end());
    return A;
}
Bytes Ramp(size_t N, size_t Period) {
    Bytes B(N);
    for (size_t i = 0; i < N; ++i) B[i] = uint8_t(i % Period);
    return B;
}

}  // namespace

TEST(TIFFLZW, RoundTripsStripsOfEveryKind) {
    const std::vector<RoundTripCase> Cases{
        {"one row of 256 zeros", Repeat(0, 256), 256},
        {"a single byte", Bytes{42}, 1},
        {"a long run (KwKwK codes throughout)", Repeat(7, 40000), 400},
        {"a short period (strings cross every row end)", Ramp(30000, 3), 7},
        {"noise (width 9 to 12 and several Clears)", Noise(60000, 1), 600},
        {"noise in one row", Noise(20000, 2), 20000},
        {"a long period (long strings)", Ramp(100000, 251), 1000},
        {"strings longer than a row, then noise and Clears", Cat(Repeat(9, 150000), Noise(40000, 4)), 333},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const Rows In = Split(C.Data, C.RowLen);
        const Bytes Strip = EncodeStrip(In);
        ASSERT_FALSE(Strip.empty());
        EXPECT_EQ(Strip[0], 0x80);  // Clear, 9 bits
        Rows Out;
        ASSERT_TRUE(DecodeStrip(Strip, int32_t(C.RowLen), In.size(), Out));
        // The last row of a split may be short: compare its bytes only.
        ASSERT_EQ(Out.size(), In.size());
        for (size_t r = 0; r < In.size(); ++r)
            ASSERT_TRUE(std::equal(In[r].begin(), In[r].end(), Out[r].begin())) << "row " << r;
    }
}

// Hand-built code streams against the decoding rules.
TEST(TIFFLZW, DecodesHandBuiltCodeStreams) {
    struct Case {
        const char* Name;
        std::vector<Code> Codes;
        int32_t RowLen;
        bool Ok;
        std::string Want;  // the row, when Ok
    };
    // 254 literals after Clear are 9 bits wide; adding the entry for the 254th makes 511 the
    // next free code, and from then on codes are 10 bits wide.
    std::vector<Code> Width10{{256, 9}};
    std::string Width10Want;
    for (int i = 0; i < 254; ++i) {
        Width10.push_back({'A' + i % 26, 9});
        Width10Want += char('A' + i % 26);
    }
    Width10.push_back({511, 10});  // the code being defined: previous string plus its first byte
    Width10Want += std::string(2, Width10Want.back());
    Width10.push_back({'z', 10});
    Width10Want += 'z';
    Width10.push_back({257, 10});

    // Literals after Clear until the table's last entry, 4096, is defined: every code but the
    // first adds an entry, the widths growing one code early up to 12 bits. Then only Clear or
    // End may follow; any other code needs a 4098th entry.
    std::vector<Code> Full{{256, 9}};
    std::string FullWant;
    for (int Free = 258, Width = 9; Free < 4097;) {
        Full.push_back({'a' + int(FullWant.size() % 26), Width});
        FullWant += char('a' + FullWant.size() % 26);
        if (Full.size() == 2) continue;  // the first code after Clear adds no entry
        if (++Free == (1 << Width) - 1 && Width < 12) ++Width;
    }
    const auto Then = [&](std::vector<Code> More) {
        std::vector<Code> All = Full;
        All.insert(All.end(), More.begin(), More.end());
        return All;
    };
    const int32_t FullLen = int32_t(FullWant.size());

    const std::vector<Case> Cases{
        {"a full table, then End", Then({{257, 12}}), FullLen, true, FullWant},
        {"a full table, then a literal", Then({{'x', 12}, {257, 12}}), FullLen + 1, false, ""},
        {"a full table, then a defined string", Then({{300, 12}, {257, 12}}), FullLen + 2, false, ""},
        {"a full table, then Clear", Then({{256, 12}, {'x', 9}, {257, 9}}), FullLen + 1, true, FullWant + "x"},
        {"literals", {{256, 9}, {'a', 9}, {'b', 9}, {257, 9}}, 2, true, "ab"},
        {"a known string", {{256, 9}, {'a', 9}, {'b', 9}, {258, 9}, {257, 9}}, 4, true, "abab"},
        {"KwKwK", {{256, 9}, {'a', 9}, {258, 9}, {257, 9}}, 3, true, "aaa"},
        {"KwKwK of a longer string", {{256, 9}, {'a', 9}, {'b', 9}, {258, 9}, {260, 9}, {257, 9}}, 7, true, "abababa"},
        {"code two above the next free", {{256, 9}, {'a', 9}, {260, 9}}, 3, false, ""},
        {"first code undefined", {{256, 9}, {300, 9}}, 1, false, ""},
        {"no leading Clear", {{'x', 9}, {'y', 9}, {258, 9}, {257, 9}}, 4, true, "xyxy"},
        {"Clear in the middle",
         {{256, 9}, {'a', 9}, {'b', 9}, {256, 9}, {'c', 9}, {258, 9}, {257, 9}},
         5,
         true,
         "abccc"},
        {"End before the row is full", {{256, 9}, {'q', 9}, {257, 9}}, 4, true, std::string("q\0\0\0", 4)},
        {"no End: the data run out", {{256, 9}, {'q', 9}, {'r', 9}}, 4, true, std::string("qr\0\0", 4)},
        {"Clear then End", {{256, 9}, {256, 9}, {257, 9}}, 2, true, std::string(2, '\0')},
        {"width change one code early", Width10, int32_t(Width10Want.size()), true, Width10Want},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const Bytes Strip = Pack(C.Codes);
        Rows Out;
        const bool Ok = DecodeStrip(Strip, C.RowLen, 1, Out);
        ASSERT_EQ(Ok, C.Ok);
        if (Ok) {
            EXPECT_EQ(std::string(Out[0].begin(), Out[0].end()), C.Want);
        }
    }
}

TEST(TIFFLZW, EncoderWidensOneCodeEarlyAndClearsAfterCode4093) {
    // Noise gives mostly one-byte strings, so the table fills several times.
    const Bytes In = Noise(30000, 3);
    const Bytes Strip = EncodeStrip({In});
    // Read the codes back with the widths the decoding rules give (every code but the first after
    // a Clear adds an entry; 511, 1023 and 2047 free widen the codes), and check that the Clears
    // come when the table is full: after 3,836 entries (258..4093) the next miss writes Clear.
    size_t Bit = 0;
    auto Read = [&](int W) {
        int V = 0;
        for (int i = 0; i < W; ++i, ++Bit) V = (V << 1) | ((Strip.at(Bit / 8) >> (7 - Bit % 8)) & 1);
        return V;
    };
    ASSERT_EQ(Read(9), 256);
    int Next = 258, Width = 9, Clears = 0;
    bool First = true, Ended = false;
    for (int Guard = 0; Guard < 100000 && !Ended; ++Guard) {
        const int C = Read(Width);
        if (C == 257) {
            Ended = true;
            break;
        }
        if (C == 256) {
            ++Clears;
            EXPECT_EQ(Next, 4094);
            Next = 258;
            Width = 9;
            First = true;
            continue;
        }
        ASSERT_LE(C, Next);
        if (!First) ++Next;
        First = false;
        if (Next == 511 || Next == 1023 || Next == 2047) ++Width;
    }
    EXPECT_TRUE(Ended);
    EXPECT_EQ((Bit + 7) / 8, Strip.size());
    EXPECT_GE(Clears, 2);
}

TEST(TIFFLZW, RandomAndTruncatedStripsStayInBounds) {
    // Random bytes: nil or a row, never a read past the strip (checked under the sanitizers).
    std::mt19937 G(12345);
    for (int i = 0; i < 300; ++i) {
        const size_t N = G() % 600;
        Bytes Strip = Noise(N, uint32_t(G()));
        if (N && G() % 2) Strip[0] = 0x80;  // start with Clear half of the time
        Rows Out;
        DecodeStrip(Strip, int32_t(1 + G() % 300), 5, Out);
        for (const Bytes& R : Out) EXPECT_FALSE(R.empty());
    }
    // A valid strip cut anywhere decodes to a prefix of its rows followed by zeros.
    const Bytes All = Ramp(5000, 97);
    const Bytes Strip = EncodeStrip(Split(All, 100));
    for (size_t Cut = 1; Cut <= Strip.size(); Cut += 1 + Cut / 16) {
        const Bytes Part(Strip.begin(), Strip.begin() + std::ptrdiff_t(Cut));
        Rows Out;
        ASSERT_TRUE(DecodeStrip(Part, 100, 50, Out)) << Cut;
        Bytes Flat;
        for (const Bytes& R : Out) Flat.insert(Flat.end(), R.begin(), R.end());
        size_t Same = 0;
        while (Same < Flat.size() && Flat[Same] == All[Same]) ++Same;
        for (size_t i = Same; i < Flat.size(); ++i) ASSERT_EQ(Flat[i], 0) << "cut " << Cut << " at " << i;
    }
    // A row length below 1 has no decoder.
    void* State = nullptr;
    const Bytes S = EncodeStrip({Bytes{1, 2, 3}});
    EXPECT_EQ(TIFFLZWDecompress(S.data(), int32_t(S.size()), 0, State), nullptr);
    EXPECT_EQ(State, nullptr);
}

// The row the data end in is handed out padded with zeros; the rows after it, zeros too, are marked
// past the data, so that a reader stops there.
TEST(TIFFLZW, RowsPastTheDataAreMarked) {
    const Bytes Strip = EncodeStrip({Bytes{1, 2, 3, 4, 5, 6}});
    void* State = nullptr;
    const uint8_t* Row = TIFFLZWDecompress(Strip.data(), int32_t(Strip.size()), 4, State);
    ASSERT_NE(Row, nullptr);
    EXPECT_FALSE(TIFFLZWRowPastData(State));
    Row = TIFFLZWDecompress(Strip.data(), 0, 0, State);
    ASSERT_NE(Row, nullptr);
    EXPECT_EQ(Bytes(Row, Row + 4), (Bytes{5, 6, 0, 0}));
    EXPECT_FALSE(TIFFLZWRowPastData(State));
    for (int k = 0; k < 3; ++k) {
        Row = TIFFLZWDecompress(Strip.data(), 0, 0, State);
        ASSERT_NE(Row, nullptr);
        EXPECT_EQ(Bytes(Row, Row + 4), Bytes(4, 0));
        EXPECT_TRUE(TIFFLZWRowPastData(State));
    }
    TIFFLZWDecompress(nullptr, 0, 0, State);
    EXPECT_FALSE(TIFFLZWRowPastData(State));
}

namespace {

// A grey image with flat areas, gradients and noise, so strings of every length occur.
Rows TestImage(int32_t W, int32_t H, int32_t Samples) {
    Rows R(size_t(H), Bytes(size_t(W * Samples)));
    std::mt19937 G(7);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W * Samples; ++x) {
            uint8_t V;
            if (y < H / 3)
                V = uint8_t((x / 17) * 40);
            else if (y < 2 * H / 3)
                V = uint8_t(x + y);
            else
                V = uint8_t(G());
            R[size_t(y)][size_t(x)] = V;
        }
    return R;
}

}  // namespace

TEST(TIFFLZW, AgreesWithLibtiffBothWays) {
    REQUIRE_TOOL("tiffcp");
    qmtest::TempDir Dir;
    struct Case {
        int32_t W, H, Samples, RowsPerStrip;
    };
    for (const Case& C : {Case{300, 90, 1, 30}, Case{200, 120, 3, 120}, Case{17, 5, 1, 2}}) {
        SCOPED_TRACE(std::to_string(C.W) + "x" + std::to_string(C.H));
        const Rows Image = TestImage(C.W, C.H, C.Samples);
        const int32_t Photometric = C.Samples == 3 ? 2 : 1;
        const std::string Src = Dir.File("src.tif"), Lzw = Dir.File("lzw.tif"), Plain = Dir.File("plain.tif");
        tifftest::WriteStripFile(Src, tifftest::PlainFile(C.W, 8, C.Samples, Photometric, C.RowsPerStrip, Image));

        // libtiff's strips decode to the rows of libtiff's uncompressed copy.
        // A command line per run of an outside tool: the temporary strings cost nothing beside it.
        // NOLINTNEXTLINE(performance-inefficient-string-concatenation)
        ASSERT_EQ(qmtest::RunCommand("tiffcp -c lzw -r " + std::to_string(C.RowsPerStrip) + " " + Src + " " + Lzw), 0);
        // NOLINTNEXTLINE(performance-inefficient-string-concatenation)
        ASSERT_EQ(qmtest::RunCommand("tiffcp -c none -f msb2lsb " + Lzw + " " + Plain), 0);
        const tifftest::StripFile L = tifftest::ReadStripFile(Lzw);
        const Rows Want = tifftest::PlainRows(tifftest::ReadStripFile(Plain));
        ASSERT_EQ(L.Compression, 5);
        Rows Got;
        for (size_t s = 0; s < L.Strips.size(); ++s) {
            Rows Out;
            ASSERT_TRUE(DecodeStrip(L.Strips[s], L.RowBytes(), size_t(L.RowsOfStrip(s)), Out));
            Got.insert(Got.end(), Out.begin(), Out.end());
        }
        EXPECT_EQ(Got, Want);

        // Our strips, in a file of our own, are read back by libtiff to the same rows.
        tifftest::StripFile Ours = tifftest::PlainFile(C.W, 8, C.Samples, Photometric, C.RowsPerStrip, Image);
        Ours.Compression = 5;
        for (size_t s = 0; s < Ours.Strips.size(); ++s)
            Ours.Strips[s] = EncodeStrip(Split(Ours.Strips[s], size_t(Ours.RowBytes())));
        tifftest::WriteStripFile(Src, Ours);
        // A command line per run of an outside tool: the temporary strings cost nothing beside it.
        // NOLINTNEXTLINE(performance-inefficient-string-concatenation)
        ASSERT_EQ(qmtest::RunCommand("tiffcp -c none -f msb2lsb " + Src + " " + Plain + " 2>&1"), 0);
        EXPECT_EQ(tifftest::PlainRows(tifftest::ReadStripFile(Plain)), Image);
    }
}
