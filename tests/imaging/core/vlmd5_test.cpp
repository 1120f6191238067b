// The MD5 digest: the test suite of RFC 1321, and lengths around the padding boundaries checked
// against md5sum.
#include "imaging/core/vlmd5.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/testsupport.h"

using namespace velbrin;

namespace {

// Two digits for each byte keep leading zeros, so 0x0C becomes "0c" and the 16 bytes always give
// 32 characters. The buffer holds those two digits and the terminating zero.
std::string Hex(const TVLMD5Digest& D) {
    std::string S;
    char b[3];
    for (uint8_t v : D) {
        std::snprintf(b, sizeof b, "%02x", v);
        S += b;
    }
    return S;
}

std::string DigestOf(const std::string& Text) {
    return Hex(VLMD5(reinterpret_cast<const uint8_t*>(Text.data()), Text.size()));
}

TEST(VLMD5, TestSuiteOfTheRfc) {
    const struct {
        const char* Text;
        const char* Digest;
    } Cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& C : Cases) EXPECT_EQ(DigestOf(C.Text), C.Digest) << '"' << C.Text << '"';
}

TEST(VLMD5, LengthsAroundThePaddingAgreeWithMd5sum) {
    REQUIRE_TOOL("md5sum");
    // MD5 appends one byte and an 8-byte length, so 55 bytes just fill a 64-byte block (55 + 1 +
    // 8) while 56 need a second; 119 and 120 repeat this one block later.
    for (size_t Length : {55u, 56u, 63u, 64u, 65u, 119u, 120u, 128u, 4099u}) {
        SCOPED_TRACE(Length);
        std::vector<uint8_t> Data(Length);
        // The factor 31 is odd, so the bytes repeat only after 256 and neighbouring blocks differ.
        for (size_t i = 0; i < Length; ++i) Data[i] = uint8_t(i * 31 + 7);
        std::vector<uint8_t> Out;
        ASSERT_EQ(qmtest::RunWithInput("md5sum", Data, Out), 0);
        // md5sum prints the file name after the digest, so only the first 32 characters count.
        EXPECT_EQ(Hex(VLMD5(Data.data(), Data.size())), std::string(Out.begin(), Out.begin() + 32));
    }
}

}  // namespace
