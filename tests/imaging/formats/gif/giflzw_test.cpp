// The GIF pixel-data coders: both encoders against our decoder over every depth, interlaced or
// not, and the decoder's answers to hand-built code streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <tuple>

#include "imaging/formats/gif/giflzw.h"
#include "tests/imaging/formats/gif/giftestsupport.h"

namespace velbrin {
namespace {

using giftest::Bytes;
using giftest::CodeBuilder;

using TEncoder = void (*)(plat::TStream&, int32_t, int32_t, bool, const uint8_t*, int32_t);

Bytes Encode(TEncoder Encoder, const Bytes& Pixels, int Width, int Height, bool Interlaced, int Bits) {
    plat::TMemoryStream S;
    Encoder(S, Height, Width, Interlaced, Pixels.data(), Bits);
    return giftest::StreamBytes(S);
}

// Decodes Data (followed by Tail) into a buffer filled with Fill; answers whether the decoder
// succeeded (moved the stream) and where it left the stream.
struct Decoded {
    bool Ok;
    int64_t Position;
    Bytes Pixels;
};
Decoded Decode(const Bytes& Data, int Width, int Height, bool Interlaced, uint8_t Fill = 0xEE, const Bytes& Tail = {}) {
    plat::TMemoryStream S;
    Bytes All = Data;
    All.insert(All.end(), Tail.begin(), Tail.end());
    giftest::Load(S, All);
    Decoded D{false, 0, Bytes(size_t(Width) * size_t(Height), Fill)};
    GIFLZWDecompress(S, Height, Width, Interlaced, D.Pixels.data());
    D.Position = S.Position();
    D.Ok = D.Position != 0;
    return D;
}

// --- both encoders, every depth, interlaced or not ---------------------------------------------------

class RoundTrip : public ::testing::TestWithParam<std::tuple<bool, int, bool>> {};

TEST_P(RoundTrip, EncodedIndicesDecodeBack) {
    const auto [RunLength, Bits, Interlaced] = GetParam();
    const TEncoder Encoder = RunLength ? &GIFNONLZWCompress : &GIFLZWCompress;
    // Noise fills the code table (a clear code after 4096 codes); a picture of long runs and one
    // of short odd runs exercise the run-length coder's ladders and repeats.
    for (int Kind = 0; Kind < 3; ++Kind) {
        const int W = Kind == 0 ? 256 : 97, H = Kind == 0 ? 256 : 41;
        Bytes Pixels = giftest::Noise(size_t(W) * H, Bits, unsigned(Bits * 10 + Kind));
        if (Kind == 1)
            for (size_t i = 0; i < Pixels.size(); ++i) Pixels[i] = uint8_t((i / 700) & ((1u << Bits) - 1));
        if (Kind == 2)
            for (size_t i = 0; i < Pixels.size(); ++i) Pixels[i] = uint8_t((i / (1 + i % 5)) % 3 & ((1u << Bits) - 1));
        const Bytes Data = Encode(Encoder, Pixels, W, H, Interlaced, Bits);
        EXPECT_EQ(Data[0], Bits == 1 ? 2 : Bits);
        const Decoded D = Decode(Data, W, H, Interlaced);
        ASSERT_TRUE(D.Ok) << "kind " << Kind;
        EXPECT_EQ(D.Position, int64_t(Data.size())) << "kind " << Kind;
        EXPECT_EQ(D.Pixels, Pixels) << "kind " << Kind;
    }
}

INSTANTIATE_TEST_SUITE_P(AllDepths, RoundTrip,
                         ::testing::Combine(::testing::Bool(), ::testing::Range(1, 9), ::testing::Bool()));

TEST(GifLzwEncoders, SubBlockLengthsAndTableClear) {
    const Bytes Pixels = giftest::Noise(size_t{256} * 256, 8, 5);
    const giftest::ParsedData Lzw = giftest::ParseData(Encode(&GIFLZWCompress, Pixels, 256, 256, false, 8));
    ASSERT_GT(Lzw.BlockLengths.size(), 2u);
    for (size_t i = 0; i + 1 < Lzw.BlockLengths.size(); ++i) EXPECT_EQ(Lzw.BlockLengths[i], 254);
    EXPECT_LE(Lzw.BlockLengths.back(), 254);
    // A clear code follows the code that filled the table (3838 codes after the first clear's
    // first code add entries 258..4095).
    ASSERT_GT(Lzw.Codes.size(), 3840u);
    EXPECT_EQ(Lzw.Codes[0], 256);
    EXPECT_EQ(Lzw.Codes[1 + 3839], 256);

    const giftest::ParsedData Rle = giftest::ParseData(Encode(&GIFNONLZWCompress, Pixels, 256, 256, false, 8));
    ASSERT_GT(Rle.BlockLengths.size(), 2u);
    for (size_t i = 0; i + 1 < Rle.BlockLengths.size(); ++i) EXPECT_EQ(Rle.BlockLengths[i], 255);
}

TEST(GifLzwEncoders, RunLengthSendsARunAsGrowingStrings) {
    const Bytes Pixels(1000, 7);
    const giftest::ParsedData P = giftest::ParseData(Encode(&GIFNONLZWCompress, Pixels, 1000, 1, false, 8));
    // 1000 = 1 + 2 + ... + 44 + 10: a clear, p, 258 .. 300, then the rest, and the end code.
    ASSERT_GE(P.Codes.size(), 6u);
    EXPECT_EQ(P.Codes[0], 256);
    EXPECT_EQ(P.Codes[1], 7);
    for (int k = 2; k <= 44; ++k) EXPECT_EQ(P.Codes[size_t(k)], 258 + k - 2) << k;
    EXPECT_EQ(P.Codes.back(), 257);
    EXPECT_LT(P.Codes.size(), 60u);
}

TEST(GifLzwEncoders, NoPixelsGiveClearAndEnd) {
    for (TEncoder Encoder : {&GIFLZWCompress, &GIFNONLZWCompress}) {
        const Bytes Data = Encode(Encoder, {}, 0, 0, false, 8);
        const giftest::ParsedData P = giftest::ParseData(Data);
        EXPECT_EQ(P.Codes, (std::vector<int>{256, 257}));
        EXPECT_EQ(Data.back(), 0);
        Bytes One(1, 0x55);
        EXPECT_TRUE(Decode(Data, 1, 1, false, 0x55).Ok);
    }
}

TEST(GifLzwEncoders, InterlacedRowsAreWrittenInPassOrder) {
    Bytes Pixels(100);
    for (int y = 0; y < 10; ++y) std::memset(Pixels.data() + ptrdiff_t(y) * 10, y, 10);
    for (TEncoder Encoder : {&GIFLZWCompress, &GIFNONLZWCompress}) {
        const Bytes Data = Encode(Encoder, Pixels, 10, 10, true, 4);
        // Read as plain rows, the rows come in the order of the four passes.
        const Decoded Plain = Decode(Data, 10, 10, false);
        const int Order[10] = {0, 8, 4, 2, 6, 1, 3, 5, 7, 9};
        for (int r = 0; r < 10; ++r) EXPECT_EQ(Plain.Pixels[size_t(r) * 10], Order[r]) << r;
        EXPECT_EQ(Decode(Data, 10, 10, true).Pixels, Pixels);
    }
}

TEST(GifLzwDecoder, PixelsBeyondTheBufferAreDropped) {
    // Long runs and noise, decoded into a buffer of half the rows (exactly that size).
    Bytes Pixels(size_t{64} * 40);
    for (size_t i = 0; i < Pixels.size(); ++i) Pixels[i] = uint8_t(i < 1500 ? (i / 300) : (i * 7919) % 251);
    for (TEncoder Encoder : {&GIFLZWCompress, &GIFNONLZWCompress})
        for (bool Interlaced : {false, true}) {
            const Decoded D = Decode(Encode(Encoder, Pixels, 64, 40, Interlaced, 8), 64, 20, Interlaced);
            EXPECT_TRUE(D.Ok);
            if (!Interlaced) {
                EXPECT_EQ(D.Pixels, Bytes(Pixels.begin(), Pixels.begin() + ptrdiff_t{64} * 20));
            }
        }
}

// --- the decoder on hand-built streams ----------------------------------------------------------------

TEST(GifLzwDecoder, AcceptsCodeSizesTwoToNine) {
    for (int m = 1; m <= 10; ++m) {
        CodeBuilder B(m < 2 ? 2 : m > 9 ? 9 : m);
        B.Clear();
        B.Code(1);
        B.End();
        Bytes Data = B.Data();
        Data[0] = uint8_t(m);
        const Decoded D = Decode(Data, 1, 1, false);
        EXPECT_EQ(D.Ok, m >= 2 && m <= 9) << m;
        if (D.Ok) {
            EXPECT_EQ(D.Pixels[0], 1) << m;
        }
    }
}

TEST(GifLzwDecoder, EndCodeRightAfterAClear) {
    CodeBuilder Last(2);
    Last.Clear();
    Last.Code(3);
    Last.Clear();
    Last.End();
    const Decoded Ok = Decode(Last.Data(), 2, 1, false);
    EXPECT_TRUE(Ok.Ok);
    EXPECT_EQ(Ok.Pixels[0], 3);

    // The same with data left behind the end code fails and leaves the stream where it was.
    CodeBuilder More(2);
    More.Clear();
    More.End();
    for (int i = 0; i < 20; ++i) More.Code(1);
    EXPECT_FALSE(Decode(More.Data(), 2, 1, false).Ok);
}

TEST(GifLzwDecoder, DataWithoutEndCodeDecodeWhatTheyHold) {
    CodeBuilder B(2);
    B.Clear();
    B.Code(1);
    B.Code(2);
    B.Code(3);
    const Decoded D = Decode(B.Data(), 5, 1, false, 0xEE);
    EXPECT_TRUE(D.Ok);
    EXPECT_EQ(D.Pixels[0], 1);
    EXPECT_EQ(D.Pixels[1], 2);
    EXPECT_EQ(D.Pixels[2], 3);
}

// The code stream is taken sub-block by sub-block: an end code in the first of several sub-blocks
// still leaves the stream after the terminator (not before the sub-blocks the decoder did not
// need), and a stream cut inside a sub-block decodes what it holds.
TEST(GifLzwDecoder, ReadsSubBlocksOnlyAsFarAsNeededButLeavesAfterTheTerminator) {
    CodeBuilder B(2);
    B.Clear();
    B.Code(2);
    B.Code(1);
    B.End();
    for (int i = 0; i < 1200; ++i) B.Code(0);  // padding codes in sub-blocks behind the end
    const Bytes Data = B.Data();
    ASSERT_GT(Data.size(), 2u * 256u);
    const Decoded D = Decode(Data, 3, 1, false, 0xEE, Bytes{0x3B, 0x3B});
    EXPECT_TRUE(D.Ok);
    EXPECT_EQ(D.Position, int64_t(Data.size()));
    EXPECT_EQ(D.Pixels, (Bytes{2, 1, 0xEE}));

    Bytes Cut = giftest::Noise(3000, 8, 7);
    const Bytes Whole = Encode(&GIFLZWCompress, Cut, 100, 30, false, 8);
    const Bytes Short(Whole.begin(), Whole.begin() + 600);  // inside the third sub-block
    const Decoded P = Decode(Short, 100, 30, false, 0xEE);
    EXPECT_TRUE(P.Ok);
    EXPECT_EQ(P.Position, int64_t(Short.size()));
    EXPECT_TRUE(std::equal(P.Pixels.begin(), P.Pixels.begin() + 200, Cut.begin()));
    EXPECT_EQ(P.Pixels.back(), 0xEE);
}

TEST(GifLzwDecoder, CodeAboveTheNextFreeCodeFails) {
    CodeBuilder B(2);
    B.Clear();
    B.Code(1);
    B.Code(7);  // the next free code is 6
    B.End();
    EXPECT_FALSE(Decode(B.Data(), 4, 1, false).Ok);
}

TEST(GifLzwDecoder, FullTableAcceptsOnlyAClearCode) {
    auto Fill = [](CodeBuilder& B) {
        B.Clear();
        B.Code(0);
        while (B.NextFreeCode() < 4096) B.Code(1);
    };
    const int Pixels = 1 + (4096 - 258);
    CodeBuilder Good(8);
    Fill(Good);
    Good.Clear();
    Good.Code(9);
    Good.End();
    const Decoded D = Decode(Good.Data(), Pixels + 1, 1, false);
    EXPECT_TRUE(D.Ok);
    EXPECT_EQ(D.Pixels[size_t(Pixels)], 9);

    // An encoder may fill the table with the image's last code: the end code is taken then.
    CodeBuilder Ends(8);
    Fill(Ends);
    Ends.End();
    EXPECT_TRUE(Decode(Ends.Data(), Pixels, 1, false).Ok);

    CodeBuilder Bad(8);
    Fill(Bad);
    Bad.Code(9);
    Bad.End();
    EXPECT_FALSE(Decode(Bad.Data(), Pixels + 1, 1, false).Ok);
}

TEST(GifLzwDecoder, FirstCodeNeedNotBeAClear) {
    CodeBuilder B(2);
    B.Code(2);
    B.Code(6);  // the first free code: the previous string and its head
    B.End();
    const Decoded D = Decode(B.Data(), 3, 1, false);
    EXPECT_TRUE(D.Ok);
    EXPECT_EQ(D.Pixels, (Bytes{2, 2, 2}));
}

TEST(GifLzwDecoder, DegenerateGeometryEnds) {
    CodeBuilder B(2);
    B.Clear();
    for (int i = 0; i < 50; ++i) B.Code(1);
    B.End();
    for (bool Interlaced : {false, true}) {
        plat::TMemoryStream S;
        giftest::Load(S, B.Data());
        uint8_t Dummy = 0;
        GIFLZWDecompress(S, 0, 4, Interlaced, &Dummy);
        EXPECT_EQ(S.Position(), S.Size());
        S.SetPosition(0);
        GIFLZWDecompress(S, 3, 0, Interlaced, &Dummy);
        EXPECT_EQ(S.Position(), S.Size());
    }
    // Empty image data succeed without touching the buffer.
    const Decoded Empty = Decode(Bytes{2, 0}, 2, 2, false, 0x33);
    EXPECT_TRUE(Empty.Ok);
    EXPECT_EQ(Empty.Pixels, Bytes(4, 0x33));
}

}  // namespace
}  // namespace velbrin
