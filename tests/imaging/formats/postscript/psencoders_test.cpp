/*
 * Checks the ASCII85 and run-length encoders against fixed outputs and by decoding what they
 * wrote. Small wrappers size the output buffer with the encoder's own bound function, run it and
 * cut the result to the count it answers. ASCII85 text is decoded by the library's decoder and by
 * Python's, so a mistake shared by our encoder and decoder would still show. Run-length data goes
 * through a decoder written here for the same reason. Random input comes from fixed seeds, so a
 * failure can be repeated.
 */
#include "imaging/formats/postscript/psencoders.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/imaging/formats/formatstestsupport.h"
#include "tests/support/paramprint.h"

using namespace velbrin;

namespace {

// Counted is the number of digits, without line breaks and end mark, while Answer is the number of
// bytes written. For 200 bytes of value 1 they are 250 and 260.
struct A85Result {
    std::string Text;
    int32_t Counted = 0;
    int32_t Answer = 0;
};

A85Result A85(const std::vector<uint8_t>& Bytes) {
    A85Result r;
    std::vector<uint8_t> Out(size_t(VLASCII85EncodeBound(int64_t(Bytes.size()))));
    const uint8_t* Src = Bytes.data();
    uint8_t* Dst = Out.data();
    r.Answer = VLASCII85EncodeBlock(Src, int32_t(Bytes.size()), Dst, r.Counted);
    // The encoder moves both pointers: the source must end behind the last input byte, and the
    // target must have moved by exactly the answered count.
    EXPECT_EQ(Src, Bytes.data() + Bytes.size());
    EXPECT_EQ(Dst, Out.data() + r.Answer);
    r.Text.assign(reinterpret_cast<char*>(Out.data()), size_t(r.Answer));
    return r;
}

std::vector<uint8_t> UnA85(const std::string& Text) {
    // One character yields at most four bytes, the case of "z", so four per character is enough.
    // The extra four keep the buffer from being empty when the text is.
    std::vector<uint8_t> Out(Text.size() * 4 + 4);
    const auto* Src = reinterpret_cast<const uint8_t*>(Text.data());
    uint8_t* Dst = Out.data();
    Out.resize(size_t(VLASCII85DecodeBlock(Src, int32_t(Text.size()), Dst)));
    return Out;
}

std::vector<uint8_t> RLE(const std::vector<uint8_t>& Bytes) {
    std::vector<uint8_t> Out(size_t(VLPSRunLengthBound(int64_t(Bytes.size()))));
    Out.resize(size_t(VLPSRunLengthEncode(Bytes.data(), int32_t(Bytes.size()), Out.data())));
    return Out;
}

// RunLengthDecode as the PostScript manual describes it; empty on malformed data.
std::vector<uint8_t> UnRLE(const std::vector<uint8_t>& Coded, bool& EndMark) {
    std::vector<uint8_t> Out;
    EndMark = false;
    for (size_t i = 0; i < Coded.size();) {
        const uint8_t L = Coded[i++];
        if (L == 128) {
            // The mark counts only as the last byte, so data left behind it is reported as false.
            // Input that runs out without a mark leaves it false too.
            EndMark = i == Coded.size();
            break;
        }
        if (L < 128) {
            // A length byte L below 128 announces L + 1 literal bytes, so 2 is followed by three.
            if (i + L + 1 > Coded.size()) return {};
            Out.insert(Out.end(), Coded.begin() + long(i), Coded.begin() + long(i + L + 1));
            i += L + 1;
        } else {
            if (i >= Coded.size()) return {};
            // Above 128 the next byte is repeated 257 - L times: 253 gives four copies and 255
            // gives two.
            Out.insert(Out.end(), size_t(257 - L), Coded[i++]);
        }
    }
    return Out;
}

// A small alphabet makes neighbouring bytes equal often and so produces runs, while 256 gives
// mostly literals. The standard fixes the generator's output, and taking the remainder keeps the
// bytes the same on every platform.
std::vector<uint8_t> RandomBytes(size_t n, unsigned Seed, int Alphabet) {
    std::mt19937 Gen(Seed);
    std::vector<uint8_t> b(n);
    for (auto& v : b) v = uint8_t(Gen() % unsigned(Alphabet));
    return b;
}

}  // namespace

struct ASCII85Case {
    std::vector<uint8_t> Bytes;
    std::string Text;
    int32_t Counted;
};
void PrintTo(const ASCII85Case& C, std::ostream* Os) { *Os << qmtest::Printable(C.Text); }

class ASCII85Encode : public ::testing::TestWithParam<ASCII85Case> {};

TEST_P(ASCII85Encode, WritesTheGroupsAndTheEndMark) {
    const ASCII85Case& c = GetParam();
    const A85Result r = A85(c.Bytes);
    EXPECT_EQ(r.Text, c.Text);
    EXPECT_EQ(r.Counted, c.Counted);
    EXPECT_EQ(r.Answer, int32_t(c.Text.size()));
}

// A digit is written as its value plus 33. The largest group, 4294967295, has the base-85 digits
// 82, 23, 54, 12 and 0, which gives "s8W-!".
INSTANTIATE_TEST_SUITE_P(
    Cases, ASCII85Encode,
    ::testing::Values(ASCII85Case{{0, 0, 0, 0}, "z~>\r\n", 1},                  // a zero group is "z"
                      ASCII85Case{{0}, "!!~>\r\n", 2},                          // a short group: n + 1 digits
                      ASCII85Case{{'M', 'a', 'n', ' '}, "9jqo^~>\r\n", 5},      // the published example
                      ASCII85Case{{0, 0, 0}, "!!!!~>\r\n", 4},                  // a short zero group is no "z"
                      ASCII85Case{{0xFF, 0xFF, 0xFF, 0xFF}, "s8W-!~>\r\n", 5},  // the largest group
                      ASCII85Case{{}, "~>\r\n", 0}));

TEST(ASCII85, BreaksLinesAfterMoreThan74Characters) {
    const A85Result r = A85(std::vector<uint8_t>(200, 1));  // 50 groups of 5 characters
    // 15 groups make 75 characters: a break follows; 50 groups give 3 full lines and 5 groups.
    const std::string Line(75, 0);
    size_t At = 0;
    for (int n = 0; n < 3; ++n) {
        const size_t Break = r.Text.find("\r\n", At);
        ASSERT_NE(Break, std::string::npos);
        EXPECT_EQ(Break - At, 75u);
        At = Break + 2;
    }
    // Three full lines hold 225 of the 250 digits, so 25 are left, and the end mark follows them
    // on the same line.
    EXPECT_EQ(r.Text.substr(At), r.Text.substr(At, 25) + "~>\r\n");
    EXPECT_EQ(r.Counted, 250);
    EXPECT_EQ(r.Answer, 250 + 3 * 2 + 4);
}

TEST(ASCII85, AgreesWithPythonsDecoder) {
    REQUIRE_TOOL("python3");
    for (size_t n : {1u, 2u, 3u, 4u, 5u, 77u, 1000u}) {
        std::vector<uint8_t> Bytes = RandomBytes(n, unsigned(n), 256);
        // Offset 100 is a multiple of 4, so the zeros fill 25 whole groups, each of which becomes
        // a "z".
        if (n == 1000) std::fill(Bytes.begin() + 100, Bytes.begin() + 200, 0);  // "z" groups
        const A85Result r = A85(Bytes);
        std::vector<uint8_t> Out;
        // With adobe=True Python wants the text to end in "~>", so the final line break is cut
        // off. Breaks inside the text are covered by ignorechars.
        const std::string Text = "<~" + r.Text.substr(0, r.Text.size() - 2);  // Adobe framing
        ASSERT_EQ(qmtest::RunWithInput("python3 -c \"import sys,base64;sys.stdout.buffer.write("
                                       "base64.a85decode(sys.stdin.buffer.read(),adobe=True,ignorechars=b' \\r\\n'))\"",
                                       std::vector<uint8_t>(Text.begin(), Text.end()), Out),
                  0);
        EXPECT_EQ(Out, Bytes) << n << " bytes";
        EXPECT_EQ(UnA85(r.Text), Bytes) << n << " bytes";
    }
}

TEST(ASCII85, DecodeSkipsForeignCharactersAndStopsAtTheEndMark) {
    EXPECT_EQ(UnA85("z"), std::vector<uint8_t>(4, 0));
    EXPECT_EQ(UnA85("9jq\r\no^ ~>!!!!!"), (std::vector<uint8_t>{'M', 'a', 'n', ' '}));
    EXPECT_EQ(UnA85("!!~>"), std::vector<uint8_t>{0});
    EXPECT_EQ(UnA85("!~>"), std::vector<uint8_t>{});  // a lone digit gives nothing
    // The source pointer stops behind the end mark.
    const std::string Text = "z~>rest";
    const auto* Src = reinterpret_cast<const uint8_t*>(Text.data());
    uint8_t Buf[32];
    uint8_t* Dst = Buf;
    EXPECT_EQ(VLASCII85DecodeBlock(Src, int32_t(Text.size()), Dst), 4);
    // Three characters are consumed, "z~>", so a caller can go on reading right behind the encoded
    // data.
    EXPECT_EQ(Src - reinterpret_cast<const uint8_t*>(Text.data()), 3);
}

struct RunLengthCase {
    std::vector<uint8_t> Bytes, Coded;
};
void PrintTo(const RunLengthCase& C, std::ostream* Os) { *Os << C.Bytes.size() << " bytes to " << C.Coded.size(); }

class RunLength : public ::testing::TestWithParam<RunLengthCase> {};

TEST_P(RunLength, CodesRunsAndLiterals) { EXPECT_EQ(RLE(GetParam().Bytes), GetParam().Coded); }

// The 300 equal bytes split into 128, 128 and 44, and 257 minus these gives the length bytes 129,
// 129 and 213. Empty input still yields the end mark 128.
INSTANTIATE_TEST_SUITE_P(Cases, RunLength,
                         ::testing::Values(RunLengthCase{{5, 5, 5, 5}, {253, 5, 128}},
                                           RunLengthCase{{1, 2, 3}, {2, 1, 2, 3, 128}}, RunLengthCase{{}, {128}},
                                           // a literal takes the first byte of the repeat after it
                                           RunLengthCase{{1, 2, 2, 2}, {1, 1, 2, 255, 2, 128}},
                                           // runs stop at 128 bytes
                                           RunLengthCase{std::vector<uint8_t>(300, 7), {129, 7, 129, 7, 213, 7, 128}}));

// No two neighbours are equal, so the 200 bytes become literals of 128 and 72 with length bytes
// 127 and 71. The second length byte is at 1 + 128 = 129, and the two length bytes and the end
// mark make the 3 extra.
TEST(RunLength, LiteralsStopAt128Bytes) {
    std::vector<uint8_t> Bytes(200);
    for (size_t i = 0; i < Bytes.size(); ++i) Bytes[i] = uint8_t(i);
    const std::vector<uint8_t> Coded = RLE(Bytes);
    ASSERT_EQ(Coded.size(), 200u + 3);
    EXPECT_EQ(Coded[0], 127);
    EXPECT_EQ(Coded[129], 71);
}

TEST(RunLength, DecodesBackToTheSameBytes) {
    for (int Alphabet : {2, 3, 256})
        for (size_t n : {1u, 2u, 129u, 5000u}) {
            const std::vector<uint8_t> Bytes = RandomBytes(n, unsigned(n * Alphabet), Alphabet);
            const std::vector<uint8_t> Coded = RLE(Bytes);
            EXPECT_LE(int64_t(Coded.size()), VLPSRunLengthBound(int64_t(n)));
            bool EndMark = false;
            EXPECT_EQ(UnRLE(Coded, EndMark), Bytes) << n << " bytes of " << Alphabet << " values";
            EXPECT_TRUE(EndMark);
        }
}

TEST(WriteStrLn, EndsWithCarriageReturnAndLineFeed) {
    plat::TMemoryStream S;
    // Both percent signs must arrive, so the text is written as it stands and not taken as a
    // format string.
    VLWriteStrLn(S, "%%EOF");
    const std::vector<uint8_t> b = qmtest::StreamBytes(S);
    EXPECT_EQ(std::string(b.begin(), b.end()), "%%EOF\r\n");
}
