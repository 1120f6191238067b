/*
 * Checks the CCITT fax row encoders and decoders against code bits written out by hand, against
 * each other and against libtiff's tiffcp. Pictures are rows with 1 for black; EncodeStrip turns
 * them into the bytes of one strip and DecodeStrip turns a strip back into such rows. The codecs
 * work a row at a time while the caller holds their state: the unfinished byte and the reference
 * row when encoding, the bit position and the reference row when decoding. That state belongs to
 * one strip, so rows have to pass in order and a null row closes an encoded strip.
 */
#include "imaging/metadata/tiff/tifccitt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "tests/imaging/metadata/tiff/tiffstripfile.h"
#include "tests/support/testsupport.h"

using namespace velbrin;

namespace {

using Bytes = std::vector<uint8_t>;
using Rows = std::vector<Bytes>;

// Picks the encoder and decoder pair. MH differs from the rest in how it moves on: its decoder
// reports whole bytes used, the others a bit position within the strip.
enum class Coding { MH, G3, G3_2D, G4 };

const char* Name(Coding C) {
    switch (C) {
        case Coding::MH: return "modified Huffman";
        case Coding::G3: return "Group 3";
        case Coding::G3_2D: return "Group 3 2D";
        case Coding::G4: return "Group 4";
    }
    // Reached only by a value outside the enumeration; it gives every path a result.
    return "";
}

// Rounds up to whole bytes: width 13 gives (13 + 7) / 8 = 2, width 3000 gives 375.
int32_t RowBytes(int32_t W) { return (W + 7) / 8; }

// Copies the buffer, because the result has to outlive the stream, which EncodeStrip destroys on
// return.
Bytes StreamBytes(plat::TMemoryStream& S) {
    const auto* P = static_cast<const uint8_t*>(S.Memory());
    return Bytes(P, P + S.Size());
}

// Rows with 1 for black, as the encoders take them; one strip with its closing call.
Bytes EncodeStrip(Coding C, const Rows& In, int32_t Width, int32_t FillOrder) {
    plat::TMemoryStream S;
    std::atomic<bool> Abort{false};
    // Bits and Byte carry the unfinished byte from one row to the next. The MH encoder takes
    // neither, as its rows end on byte boundaries.
    int32_t Bits = 0;
    uint8_t Byte = 0;
    std::vector<uint8_t> Ref;
    std::vector<const uint8_t*> Calls;  // every row, then nullptr to end the strip
    for (const Bytes& R : In) Calls.push_back(R.data());
    Calls.push_back(nullptr);
    for (const uint8_t* Row : Calls) {
        switch (C) {
            case Coding::MH: CCITTHuffmanPutLine(Row, Width, S, FillOrder, &Abort); break;
            case Coding::G3: CCITTHuffmanPutLineG3(Row, Width, S, FillOrder, &Abort, Bits, Byte); break;
            case Coding::G3_2D: CCITTHuffmanPutLineG32D(Row, Width, S, FillOrder, &Abort, Ref, Bits, Byte); break;
            case Coding::G4: CCITTHuffmanPutLineG4(Row, Width, S, FillOrder, &Abort, Ref, Bits, Byte); break;
        }
    }
    // After the closing call nothing may be left over: no pending bits, and no reference row that
    // could leak into the next strip. MH never receives Bits or Ref, so for it the last two checks
    // hold by themselves.
    EXPECT_FALSE(Abort.load());
    EXPECT_EQ(Bits, 0);
    EXPECT_TRUE(Ref.empty());
    return StreamBytes(S);
}

// Count rows of a strip, turned back to 1 for black. Ends holds the bit position after each row.
Rows DecodeStrip(Coding C, const Bytes& Strip, int32_t Width, size_t Count, int32_t FillOrder, bool EOLFlag,
                 std::vector<int64_t>* Ends = nullptr) {
    Rows Out;
    // The decoders write 1 for white, so 0xFF makes the reference row all white. Two-dimensional
    // coding assumes such an imaginary white line above the first row of a strip.
    Bytes Row(size_t(RowBytes(Width))), Ref(Row.size(), 0xFF);
    int64_t Bit = 0;
    // Data and Left move on only for MH. For the other codings they keep describing the whole
    // strip, and Bit counts from its first bit.
    const uint8_t* Data = Strip.data();
    int32_t Left = int32_t(Strip.size());
    for (size_t r = 0; r < Count; ++r) {
        switch (C) {
            case Coding::MH: {
                const int32_t Used = CCITTHuffmanGetLine(Row.data(), Data, Left, FillOrder, Width);
                EXPECT_GE(Used, 0);
                EXPECT_LE(Used, Left);
                Data += Used;
                Left -= Used;
                Bit += int64_t(Used) * 8;
                break;
            }
            case Coding::G3: Bit = _CCITTHuffmanGetLine(Row.data(), Data, Left, FillOrder, Bit, Width); break;
            case Coding::G3_2D:
            case Coding::G4:
                Bit = CCITT3_2D_GetLine(Row.data(), Data, Left, EOLFlag, FillOrder, Bit, Ref.data(), Width);
                // The decoder has to leave the finished row in Ref, since the next row is coded as
                // differences from it. A mismatch here would surface only one row later.
                EXPECT_EQ(Ref, Row);
                break;
        }
        Bytes Black(Row.size());
        for (size_t i = 0; i < Row.size(); ++i) Black[i] = uint8_t(~Row[i]);
        // The inversion turns padding bits of unknown value into data, so they are cleared to
        // match rows built by RunsRow. For width 13, 0xFF00 >> 5 is 0x07F8, whose low byte 0xF8
        // keeps the 5 used bits.
        if (Width % 8) Black.back() &= uint8_t(0xFF00 >> (Width % 8));
        Out.push_back(Black);
        if (Ends) Ends->push_back(Bit);
    }
    return Out;
}

// Where two sets of rows first differ ("" when equal), to keep failure messages short.
std::string Difference(const Rows& A, const Rows& B) {
    if (A.size() != B.size()) return std::to_string(A.size()) + " rows against " + std::to_string(B.size());
    // Running to the longer row makes a difference in length count too: rows of 2 and 3 bytes that
    // agree in the first two give "byte 2".
    for (size_t r = 0; r < A.size(); ++r)
        for (size_t i = 0; i < std::max(A[r].size(), B[r].size()); ++i)
            if (i >= A[r].size() || i >= B[r].size() || A[r][i] != B[r][i])
                return "row " + std::to_string(r) + " byte " + std::to_string(i);
    return "";
}

// Bits written as text, '0' and '1', any other character ignored; the last byte zero-filled.
Bytes FromBits(const std::string& Text) {
    // Fills each byte from its highest bit, which is fill order 1. "0111 10 1000" becomes 0x7A
    // 0x00: eight bits, then two more with six zeros behind them.
    Bytes B;
    int N = 0;
    for (char c : Text) {
        if (c != '0' && c != '1') continue;
        if (N % 8 == 0) B.push_back(0);
        if (c == '1') B.back() |= uint8_t(0x80 >> (N % 8));
        ++N;
    }
    return B;
}

// Mirrors the bits inside each byte and keeps the order of the bytes, which is the whole
// difference between fill orders 1 and 2. 0x4D (01001101) becomes 0xB2 (10110010).
Bytes Reversed(Bytes B) {
    for (auto& b : B) {
        uint8_t r = 0;
        for (int i = 0; i < 8; ++i)
            if (b & (1 << i)) r |= uint8_t(0x80 >> i);
        b = r;
    }
    return B;
}

// A row of the given runs, white first, 1 for black.
Bytes RunsRow(int32_t Width, const std::vector<int32_t>& Runs) {
    // Pixels that no run reaches stay white, and runs past Width are cut off. A run of 0 only
    // switches the colour, which is how a row starts black: {0, 3, 5} at width 8 gives 0xE0.
    Bytes R(size_t(RowBytes(Width)), 0);
    int32_t X = 0;
    bool Black = false;
    for (int32_t Run : Runs) {
        for (int32_t i = 0; i < Run && X < Width; ++i, ++X)
            if (Black) R[size_t(X / 8)] |= uint8_t(0x80 >> (X % 8));
        Black = !Black;
    }
    return R;
}

// Runs of every short length and the lengths around each make-up step, in both colours, then
// rows that call for the vertical, pass and horizontal modes.
Rows CoverageImage(int32_t Width) {
    std::vector<int32_t> Lengths(200);
    std::iota(Lengths.begin(), Lengths.end(), 0);
    // Make-up codes go in steps of 64 up to 2560, so a run from 2624 on needs two of them before
    // its terminating code: 2687 is 2560 + 64 + 63.
    for (int32_t M = 64; M <= 2624; M += 64)
        for (int32_t d : {-1, 0, 1, 63}) Lengths.push_back(M + d);
    // The fixed seed gives the same picture on every call, so a failing row can be found again.
    std::mt19937 G(99);
    std::shuffle(Lengths.begin(), Lengths.end(), G);
    Rows Img;
    // Each length once as a white run and once as a black run.
    std::vector<int32_t> Runs;
    for (size_t i = 0; i < Lengths.size(); ++i) {
        Runs.push_back(Lengths[i]);
        Runs.push_back(Lengths[(i + 7) % Lengths.size()]);
    }
    std::vector<int32_t> Row;
    int32_t Used = 0;
    for (int32_t Run : Runs) {
        // A row is closed when the next run no longer fits, and its remainder stays white. The
        // test for an empty Row keeps a run longer than Width from producing a blank row first;
        // RunsRow then cuts that run.
        if (Used + Run > Width && !Row.empty()) {
            if (Row.size() % 2) Row.push_back(0);  // keep the colours in step across rows
            Img.push_back(RunsRow(Width, Row));
            Row.clear();
            Used = 0;
        }
        Row.push_back(Run);
        Used += Run;
    }
    // The loop adds a run after each clear, so the last row is never empty here and still has to
    // be stored.
    Img.push_back(RunsRow(Width, Row));
    Img.push_back(RunsRow(Width, {Width}));        // all white
    Img.push_back(RunsRow(Width, {0, Width}));     // all black
    Img.push_back(RunsRow(Width, {0, 5, 10, 7}));  // starts black
    // Edges moving by -3..3 from row to row, short runs that vanish (pass mode) and noise.
    Bytes Prev;
    for (int32_t y = 0; y < 40; ++y) {
        std::vector<int32_t> R;
        for (int32_t x = 0; x < Width;) {
            // The remainder of a negative number is negative in C++, so 40 is added and the
            // remainder taken again. With x = 0, y = 2 and a factor of -3, -6 becomes 34 and the
            // run 37. Runs thus lie in 3..42, and the inner loop moves on at every step.
            const int32_t Run = 3 + int32_t((x * 7 + y * (int32_t(G() % 7) - 3)) % 40 + 40) % 40;
            R.push_back(Run);
            x += Run;
        }
        Img.push_back(RunsRow(Width, R));
        if (y % 5 == 0) {
            Bytes N(size_t(RowBytes(Width)));
            for (auto& b : N) b = uint8_t(G() & G());  // more white than black
            // DecodeStrip returns cleared padding bits, so noise left in them would fail the
            // comparison although the pixels agree.
            if (Width % 8) N.back() &= uint8_t(0xFF00 >> (Width % 8));
            Img.push_back(N);
        }
    }
    return Img;
}

// Ties a coding to the TIFF tag values that announce it. Bit 0 of T4Options marks two-dimensional
// Group 3, and the tests also pass it to DecodeStrip as EOLFlag.
struct CodingCase {
    Coding C;
    int32_t Compression;
    int32_t T4Options;
};

const std::vector<CodingCase> AllCodings{
    {Coding::MH, 2, 0}, {Coding::G3, 3, 0}, {Coding::G3_2D, 3, 1}, {Coding::G4, 4, 0}};

}  // namespace

// Coded bits against the code tables of the fax standards.
TEST(CCITTFax, EncodesRowsAsTheCodeTablesSay) {
    struct Case {
        const char* Name;
        Coding C;
        int32_t Width;
        std::vector<std::vector<int32_t>> RowRuns;
        std::string Want;
    };
    // Eleven zeros and a one. Two of these in a row form the EOFB that ends a Group 4 strip.
    const std::string EOL = "000000000001";
    // The 3000 white pixels split into 2560 + 384 + 56, one code each. In the vertical case the
    // first row is horizontal mode (001, white 4, black 12); then the edge moves from 4 to 5 (011)
    // and back (010), each row closing with V0 (1). The strip endings differ as well: Group 3 2D
    // adds one EOL, Group 4 adds EOFB, and plain Group 3 adds only zero fill.
    const std::vector<Case> Cases{
        {"1728 white, one row", Coding::MH, 1728, {{1728}}, "010011011 00110101"},
        {"3000 white", Coding::MH, 3000, {{3000}}, "000000011111 00110111 01011001"},
        {"a row that starts black", Coding::MH, 8, {{0, 3, 5}}, "00110101 10 1100"},
        {"each row byte-aligned", Coding::MH, 4, {{4}, {1, 3}}, "1011 0000 000111 10"},
        {"Group 3 rows each after an EOL", Coding::G3, 4, {{4}, {4}}, EOL + "1011" + EOL + "1011"},
        {"Group 3 2D: tag 1 then tag 0", Coding::G3_2D, 4, {{4}, {4}}, EOL + "1" + "1011" + EOL + "0" + "1" + EOL},
        {"Group 4: V0 and EOFB", Coding::G4, 4, {{4}}, "1" + EOL + EOL},
        {"Group 4: vertical right 1 and left 1",
         Coding::G4,
         16,
         {{4, 12}, {5, 11}, {4, 12}},
         "001 1011 0000111  011 1  010 1" + EOL + EOL},
        {"Group 4: pass mode", Coding::G4, 16, {{4, 2, 10}, {16}}, "001 1011 11 1  0001 1" + EOL + EOL},
    };
    for (const Case& K : Cases) {
        SCOPED_TRACE(K.Name);
        Rows In;
        for (const auto& R : K.RowRuns) In.push_back(RunsRow(K.Width, R));
        EXPECT_EQ(EncodeStrip(K.C, In, K.Width, 1), FromBits(K.Want));
        EXPECT_EQ(EncodeStrip(K.C, In, K.Width, 2), Reversed(FromBits(K.Want)));
        // Decodes the bits written by hand, not the encoder's output, so a mistake shared by both
        // directions cannot cancel out.
        EXPECT_EQ(DecodeStrip(K.C, FromBits(K.Want), K.Width, In.size(), 1, K.C == Coding::G3_2D), In);
    }
}

// MH rows carry no marker and no bit position, so the returned byte count is the only way to find
// the next row. The seven zeros after the 17 code bits fill up the third byte.
TEST(CCITTFax, ModifiedHuffmanRowsReportTheBytesTheyUse) {
    // 1728 white is 17 bits: 3 bytes; the next row starts at byte 3.
    const Bytes Two = FromBits(
        "010011011 00110101 0000000"
        "1011 0000");
    Bytes Row(216);
    EXPECT_EQ(CCITTHuffmanGetLine(Row.data(), Two.data(), int32_t(Two.size()), 1, 1728), 3);
    Bytes Small(1);
    EXPECT_EQ(CCITTHuffmanGetLine(Small.data(), Two.data() + 3, int32_t(Two.size()) - 3, 1, 4), 1);
    // Only the upper four bits belong to the row of width 4, and white is 1 in decoder output.
    EXPECT_EQ(Small[0] & 0xF0, 0xF0);
}

TEST(CCITTFax, Group3DecodingToleratesEOLsAndFill) {
    const std::string EOL = "000000000001";
    // Width 8: white 2, black 3, white 3.
    const std::string RowBits = "0111 10 1000";
    const Rows Want{RunsRow(8, {2, 3, 3})};
    struct Case {
        const char* Name;
        std::string Bits;
        Rows Want;
    };
    // The string "000000001" has eight zeros before its one, too few for an EOL, and must be
    // skipped. In the last case white 2 is all the data there is, so black fills the other 6
    // pixels.
    const std::vector<Case> Cases{
        {"no EOL", RowBits, Want},
        {"EOL", EOL + RowBits, Want},
        {"EOL after fill zeros", "0000000" + EOL + RowBits, Want},
        {"bits that are no code before the row", "000000001" + RowBits, Want},
        // The second EOL of a return to control ends the row white.
        {"a second EOL", EOL + EOL + RowBits, Rows{RunsRow(8, {8})}},
        // The data ending where a black run is due leaves the rest of the row black.
        {"cut before a black run", "0111", Rows{RunsRow(8, {2, 6})}},
    };
    for (const Case& K : Cases) {
        SCOPED_TRACE(K.Name);
        const Bytes B = FromBits(K.Bits);
        // The last argument has no effect here, because DecodeStrip hands EOLFlag only to the
        // two-dimensional decoder.
        EXPECT_EQ(DecodeStrip(Coding::G3, B, 8, 1, 1, false), K.Want);
        EXPECT_EQ(DecodeStrip(Coding::G3, Reversed(B), 8, 1, 2, false), K.Want);
    }
}

TEST(CCITTFax, TwoDimensionalDecodingFollowsTheModes) {
    const std::string EOL = "000000000001";
    struct Case {
        const char* Name;
        Coding C;
        std::string Bits;
        Rows Want;
    };
    // In the case of the EOL inside a row, 001 opens horizontal mode, 0111 gives white 2 and 10
    // gives black 3. The EOL then cuts the row short and its last 3 pixels are white. The next row
    // finds that EOL, reads tag 1 and takes 10011 as white 8.
    const std::vector<Case> Cases{
        // Uncompressed mode: "1" one black pixel, "01" one white and one black, "0000001" leaves
        // the mode with no white pixel and tag 0 (white next); V0 then runs white to the end.
        {"uncompressed mode", Coding::G4, "0000001111 1 01 0000001 0  1", Rows{RunsRow(8, {0, 1, 1, 1, 5})}},
        {"tag bit 1 announces a one-dimensional row", Coding::G3_2D, EOL + "1" + "0111 10 1000",
         Rows{RunsRow(8, {2, 3, 3})}},
        // An EOL inside a row ends it and is left for the next row, which reads its tag bit.
        {"EOL inside a row", Coding::G3_2D, EOL + "0" + "001 0111 10" + EOL + "1" + "10011",
         Rows{RunsRow(8, {2, 3, 3}), RunsRow(8, {8})}},
        {"fill zeros before the EOL", Coding::G3_2D, "00000" + EOL + "1" + "10011", Rows{RunsRow(8, {8})}},
    };
    for (const Case& K : Cases) {
        SCOPED_TRACE(K.Name);
        const bool EOLFlag = K.C == Coding::G3_2D;
        // The number of wanted rows is also the number decoded, so a second row shows whether the
        // decoder resumed at the right bit.
        EXPECT_EQ(DecodeStrip(K.C, FromBits(K.Bits), 8, K.Want.size(), 1, EOLFlag), K.Want);
        EXPECT_EQ(DecodeStrip(K.C, Reversed(FromBits(K.Bits)), 8, K.Want.size(), 2, EOLFlag), K.Want);
    }
}

TEST(CCITTFax, RoundTripsEveryCodingAndFillOrder) {
    for (int32_t Width : {3000, 13}) {
        // Width 13 leaves three padding bits in the last byte, while 3000 fills its 375 bytes
        // exactly. The narrow rows cover all white, a start in black and an end in black.
        const Rows Img = Width == 13 ? Rows{RunsRow(13, {13}), RunsRow(13, {0, 1, 1, 11}), RunsRow(13, {6, 7})}
                                     : CoverageImage(Width);
        for (const CodingCase& K : AllCodings) {
            SCOPED_TRACE(std::string(Name(K.C)) + " width " + std::to_string(Width));
            const Bytes One = EncodeStrip(K.C, Img, Width, 1);
            const Bytes Two = EncodeStrip(K.C, Img, Width, 2);
            EXPECT_EQ(Two, Reversed(One));
            EXPECT_EQ(Difference(DecodeStrip(K.C, One, Width, Img.size(), 1, K.T4Options & 1), Img), "");
            EXPECT_EQ(Difference(DecodeStrip(K.C, Two, Width, Img.size(), 2, K.T4Options & 1), Img), "");
        }
    }
}

// Runs in both directions: first tiffcp compresses and DecodeStrip reads its strips, then
// EncodeStrip fills the strips and tiffcp decompresses them. This catches errors that a round trip
// through the library's own code would hide.
TEST(CCITTFax, AgreesWithLibtiffBothWays) {
    REQUIRE_TOOL("tiffcp");
    qmtest::TempDir Dir;
    const int32_t Width = 3000;
    const Rows Img = CoverageImage(Width);
    const int32_t RowsPerStrip = 40;
    const std::string Src = Dir.File("src.tif"), Fax = Dir.File("fax.tif"), Plain = Dir.File("plain.tif");
    tifftest::WriteStripFile(Src, tifftest::PlainFile(Width, 1, 1, 0, RowsPerStrip, Img));

    struct ToolCase {
        const char* Option;
        Coding C;
    };
    // "fill" puts zero bits before each EOL so that it ends on a byte boundary.
    for (const ToolCase& T :
         {ToolCase{"g3", Coding::G3}, ToolCase{"g3:fill", Coding::G3}, ToolCase{"g3:2d", Coding::G3_2D},
          ToolCase{"g3:2d:fill", Coding::G3_2D}, ToolCase{"g4", Coding::G4}})
        for (const char* Fill : {"msb2lsb", "lsb2msb"}) {
            SCOPED_TRACE(std::string(T.Option) + " " + Fill);
            // NOLINTNEXTLINE(performance-inefficient-string-concatenation)
            ASSERT_EQ(qmtest::RunCommand("tiffcp -c " + std::string(T.Option) + " -f " + Fill + " -r " +
                                         std::to_string(RowsPerStrip) + " " + Src + " " + Fax),
                      0);
            // NOLINTNEXTLINE(performance-inefficient-string-concatenation)
            ASSERT_EQ(qmtest::RunCommand("tiffcp -c none -f msb2lsb " + Fax + " " + Plain), 0);
            const tifftest::StripFile F = tifftest::ReadStripFile(Fax);
            // The wanted rows are tiffcp's own decoding of the same fax file, so both decoders are
            // judged on identical input.
            const Rows Want = tifftest::PlainRows(tifftest::ReadStripFile(Plain));
            ASSERT_EQ(Want.size(), Img.size());
            EXPECT_EQ(F.FillOrder, std::string(Fill) == "lsb2msb" ? 2 : 1);
            Rows Got;
            for (size_t s = 0; s < F.Strips.size(); ++s) {
                const bool EOLFlag = F.Compression == 3 ? (F.T4Options & 1) != 0 : (F.T4Options & 4) != 0;
                EXPECT_EQ(F.Compression == 3 && (F.T4Options & 1) != 0, T.C == Coding::G3_2D);
                // The row count comes from the file, because the last strip may hold fewer than
                // RowsPerStrip rows.
                const Rows R = DecodeStrip(T.C, F.Strips[s], Width, size_t(F.RowsOfStrip(s)), F.FillOrder, EOLFlag);
                Got.insert(Got.end(), R.begin(), R.end());
            }
            EXPECT_EQ(Difference(Got, Want), "");
        }

    for (const CodingCase& K : AllCodings)
        for (int32_t FillOrder : {1, 2}) {
            SCOPED_TRACE(std::string(Name(K.C)) + " fill order " + std::to_string(FillOrder));
            // Starts from an uncompressed file for its layout, then sets the tags and replaces
            // every strip. Tags and strip data must change together, or tiffcp would decode with
            // the wrong scheme.
            tifftest::StripFile Ours = tifftest::PlainFile(Width, 1, 1, 0, RowsPerStrip, Img);
            Ours.Compression = K.Compression;
            Ours.T4Options = K.T4Options;
            Ours.FillOrder = FillOrder;
            for (size_t s = 0; s < Ours.Strips.size(); ++s) {
                const auto First = Img.begin() + std::ptrdiff_t(s * RowsPerStrip);
                const Rows StripRows(First, First + Ours.RowsOfStrip(s));
                // Each strip is encoded by a call of its own, so its first row never refers to the
                // last row of the strip before.
                Ours.Strips[s] = EncodeStrip(K.C, StripRows, Width, FillOrder);
            }
            tifftest::WriteStripFile(Fax, Ours);
            std::string Messages;
            // NOLINTNEXTLINE(performance-inefficient-string-concatenation)
            ASSERT_EQ(qmtest::RunCommand("tiffcp -c none -f msb2lsb " + Fax + " " + Plain + " 2>&1", &Messages), 0);
            // The command sends error output into Messages too, so a mere warning from tiffcp
            // fails the test even when the pixels come out right.
            EXPECT_EQ(Messages, "");
            EXPECT_EQ(Difference(tifftest::PlainRows(tifftest::ReadStripFile(Plain)), Img), "");
        }
}

namespace {
// A stream that takes no bytes, like a full disk.
class TFullStream : public plat::TStream {
public:
    int64_t Read(void*, int64_t) override { return 0; }
    // Nothing is thrown, so the count of 0 is the only sign of failure an encoder gets.
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Seek(int64_t, plat::TSeekOrigin) override { return 0; }
};
}  // namespace

// The flag is checked after both the row and the closing call, so it does not matter which of them
// first tries to write.
TEST(CCITTFax, ShortWritesSetTheAbortFlag) {
    const Bytes Row = RunsRow(40, {10, 20, 10});
    for (const CodingCase& K : AllCodings) {
        SCOPED_TRACE(Name(K.C));
        TFullStream S;
        std::atomic<bool> Abort{false};
        int32_t Bits = 0;
        uint8_t Byte = 0;
        std::vector<uint8_t> Ref;
        // The cast gives both list elements one type; a bare nullptr would leave the element type
        // of the list undeducible.
        for (const uint8_t* R : {Row.data(), static_cast<const uint8_t*>(nullptr)}) switch (K.C) {
                case Coding::MH: CCITTHuffmanPutLine(R, 40, S, 1, &Abort); break;
                case Coding::G3: CCITTHuffmanPutLineG3(R, 40, S, 1, &Abort, Bits, Byte); break;
                case Coding::G3_2D: CCITTHuffmanPutLineG32D(R, 40, S, 1, &Abort, Ref, Bits, Byte); break;
                case Coding::G4: CCITTHuffmanPutLineG4(R, 40, S, 1, &Abort, Ref, Bits, Byte); break;
            }
        EXPECT_TRUE(Abort.load());
    }
}

TEST(CCITTFax, RandomAndTruncatedDataStayInBounds) {
    std::mt19937 G(2024);
    // Random bytes: every decoder ends each row within the data or just past its last code.
    for (int i = 0; i < 200; ++i) {
        // The length is 0..299, so empty input occurs as well.
        Bytes Data(G() % 300);
        for (auto& b : Data) b = uint8_t(G());
        const int32_t Width = 1 + int32_t(G() % 100);
        for (const CodingCase& K : AllCodings) {
            std::vector<int64_t> Ends;
            // Twenty rows are requested however short the data is, so the decoders are also called
            // with nothing left to read.
            DecodeStrip(K.C, Data, Width, 20, 1 + int32_t(G() % 2), G() % 2, &Ends);
            // A row may end past the data, but by 32 bits at most.
            for (int64_t E : Ends) EXPECT_LE(E, int64_t(Data.size()) * 8 + 32);
        }
    }
    // A strip cut anywhere decodes the rows that lie wholly before the cut as before.
    const Rows Img = CoverageImage(300);
    for (const CodingCase& K : AllCodings) {
        SCOPED_TRACE(Name(K.C));
        const Bytes Strip = EncodeStrip(K.C, Img, 300, 1);
        std::vector<int64_t> Ends;
        // Ends is taken from the uncut strip and holds one position per row, which the loop below
        // uses to tell which rows survive a cut.
        ASSERT_EQ(DecodeStrip(K.C, Strip, 300, Img.size(), 1, K.T4Options & 1, &Ends), Img);
        // The step grows with the cut: every length up to 8, then 10, 12, 14, 16, 19 and so on.
        // Short strips are tried closely without a decode for each byte of a long one.
        for (size_t Cut = 0; Cut < Strip.size(); Cut += 1 + Cut / 8) {
            const Bytes Part(Strip.begin(), Strip.begin() + std::ptrdiff_t(Cut));
            const Rows Got = DecodeStrip(K.C, Part, 300, Img.size(), 1, K.T4Options & 1);
            // Stops at the first row that ends behind the cut; what the decoder returns from there
            // on is left open.
            for (size_t r = 0; r < Img.size() && Ends[r] <= int64_t(Cut) * 8; ++r)
                ASSERT_EQ(Got[r], Img[r]) << "cut " << Cut << " row " << r;
        }
    }
}
