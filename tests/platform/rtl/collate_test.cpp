// Text comparison without regard to case, in the C locale and in a UTF-8 locale.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "platform/rtl/collate.h"

using plat::AnsiCompareText;

TEST(AnsiCompareText, IgnoresCaseAndOrdersByCharacter) {
    const struct {
        const char *A, *B;
        int Want;
    } cases[] = {
        {"abc", "ABC", 0}, {"abc", "abd", -1}, {"ab", "abc", -1}, {"", "", 0},   {"Zeta", "alpha", 1},
        {"_x", "a", -1},   {"a-b", "a_b", -1}, {"IMG", "img", 0}, {"b", "A", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AnsiCompareText(c.A, c.B), c.Want) << c.A << " vs " << c.B;
        EXPECT_EQ(AnsiCompareText(c.B, c.A), -c.Want) << c.B << " vs " << c.A;
    }
}

TEST(AnsiCompareText, FoldsLettersBeyondAsciiInAUtf8Locale) {
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "C.UTF-8")) GTEST_SKIP() << "no C.UTF-8 locale";
    EXPECT_EQ(AnsiCompareText("\xC3\x84rger", "\xC3\xA4RGER"), 0);  // Ärger, äRGER
    EXPECT_LT(AnsiCompareText("z", "\xC3\xA4"), 0);                 // by code: z before ä
    // Bytes that are no UTF-8 still compare, each as itself.
    EXPECT_NE(AnsiCompareText("a\xFF", "a\xFE"), 0);
    EXPECT_EQ(AnsiCompareText("a\xFF", "A\xFF"), 0);
    std::setlocale(LC_ALL, saved.c_str());
}
