#include "app/info/inforows.h"

#include <gtest/gtest.h>

#include <string>

namespace quillmark {
namespace {

using namespace std::string_literals;

TEST(FileText, KeepsUtf8AndReadsOtherBytesAsLatin1) {
    struct Case {
        std::string In, Want;
    };
    const Case Cases[] = {
        {"Canon", "Canon"},
        {"", ""},
        {"caf\xC3\xA9", "caf\xC3\xA9"},            // valid UTF-8 stays
        {"\xE2\x82\xAC 5", "\xE2\x82\xAC 5"},      // three-byte form
        {"\xF0\x9F\x93\xB7", "\xF0\x9F\x93\xB7"},  // four-byte form
        {"caf\xE9", "caf\xC3\xA9"},                // Latin-1 e acute
        {"\xB1"
         "5",
         "\xC2\xB1"
         "5"},                                                     // a lone continuation byte
        {"\xC0\x80", "\xC3\x80\xC2\x80"},                          // overlong NUL
        {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},              // a surrogate
        {"\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"},  // above U+10FFFF
        {"ab\xC3", "ab\xC3\x83"},                                  // cut sequence at the end
        {"Canon\0\0\0"s, "Canon"},                                 // a zero byte ends the text
        {"a\0b"s, "a"},
        {"\xE9\0\xC3\xA9"s, "\xC3\xA9"},  // only the bytes before the zero count
    };
    for (const Case& c : Cases) EXPECT_EQ(FileText(c.In), c.Want) << c.In;
}

}  // namespace
}  // namespace quillmark
