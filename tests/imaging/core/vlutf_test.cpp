/*
 * Checks the conversion from UTF-16 to UTF-8 at two levels: whole sequences of units, and single
 * code points where the encoded length changes. Each sequence is converted once from 16-bit units
 * and then again from raw bytes in both byte orders, and all three results must agree.
 */
#include "imaging/core/vlutf.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace velbrin {
namespace {

TEST(Utf16ToUtf8, PairsSurrogatesAndReplacesLoneOnes) {
    // The pair D83D DE00 stands for 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600, which takes four
    // bytes. A surrogate without its partner becomes EF BF BD, the replacement character, and the
    // unit after it is still converted.
    struct Case {
        const char* Name;
        std::vector<uint16_t> Units;
        bool StopAtZero;
        std::string Expected;
    } cases[] = {
        {"ASCII", {'A', 'b'}, false, "Ab"},
        {"two and three bytes", {0x00E9, 0x20AC}, false, "\xC3\xA9\xE2\x82\xAC"},
        {"pair", {0xD83D, 0xDE00}, false, "\xF0\x9F\x98\x80"},
        {"lone high at the end", {'a', 0xD83D}, false, "a\xEF\xBF\xBD"},
        {"high before a non-low",
         {0xD83D, 'b'},
         false,
         "\xEF\xBF\xBD"
         "b"},
        {"lone low",
         {0xDE00, 'c'},
         false,
         "\xEF\xBF\xBD"
         "c"},
        {"zero kept", {'a', 0, 'b'}, false, std::string("a\0b", 3)},
        {"zero ends", {'a', 0, 'b'}, true, "a"},
        {"empty", {}, false, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VLUtf16ToUtf8(c.Units.data(), c.Units.size(), c.StopAtZero), c.Expected) << c.Name;
        for (bool Little : {true, false}) {
            std::vector<uint8_t> Bytes;
            for (uint16_t u : c.Units) {
                // For 0x20AC the bytes are AC 20 in little-endian order and 20 AC in big-endian
                // order.
                Bytes.push_back(uint8_t(Little ? u : u >> 8));
                Bytes.push_back(uint8_t(Little ? u >> 8 : u));
            }
            Bytes.push_back(0x41);  // an odd last byte is no unit
            EXPECT_EQ(VLUtf16BytesToUtf8(Bytes.data(), Bytes.size(), Little, c.StopAtZero), c.Expected) << c.Name;
        }
    }
}

TEST(Utf16ToUtf8, CodePointsAtTheEncodingBoundaries) {
    struct Case {
        uint32_t C;
        std::string Expected;
    } cases[] = {{0x7F, "\x7F"},
                 {0x80, "\xC2\x80"},
                 {0x7FF, "\xDF\xBF"},
                 {0x800, "\xE0\xA0\x80"},
                 {0xFFFF, "\xEF\xBF\xBF"},
                 {0x10000, "\xF0\x90\x80\x80"},
                 {0x10FFFF, "\xF4\x8F\xBF\xBF"}};
    for (const Case& c : cases) {
        std::string s;
        VLAppendUtf8(s, c.C);
        EXPECT_EQ(s, c.Expected) << std::hex << c.C;
    }
}

}  // namespace
}  // namespace velbrin
