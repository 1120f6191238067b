/*
 * Checks the print log by writing to files in a temporary folder and reading them back. Each test
 * first sets the log's name, which later writes use until it is set again. The helpers split the
 * file into lines and strip the date and time prefix, so that the tests can compare the bare
 * messages.
 */
#include "imaging/core/vlprintlog.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "platform/rtl/datetime.h"
#include "platform/rtl/sysutils.h"
#include "tests/support/testsupport.h"

namespace velbrin {
namespace {

// Binary mode keeps a carriage return visible in the line where the platform would otherwise
// translate it; getline removes only the line feed.
std::vector<std::string> ReadLines(const std::string& Path) {
    std::ifstream f(Path, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(f, line)) lines.push_back(line);
    return lines;
}

// "<yyyy-mm-dd> <hh:nn:ss> : <message>" with the platform's date and time forms; answers the
// message, or nothing when the line has another shape.
std::optional<std::string> LogMessage(const std::string& Line, char DateSep = '-') {
    // In the shape, 'd' stands for any digit and other characters for themselves, except that '-'
    // is matched against DateSep. The prefix is 22 characters long, and a line of just that length
    // yields an empty message, not nullopt.
    const std::string shape = "dddd-dd-dd dd:dd:dd : ";
    if (Line.size() < shape.size()) return std::nullopt;
    for (size_t i = 0; i < shape.size(); ++i) {
        const char want = shape[i] == '-' ? DateSep : shape[i];
        const bool ok = want == 'd' ? (Line[i] >= '0' && Line[i] <= '9') : Line[i] == want;
        if (!ok) return std::nullopt;
    }
    return Line.substr(shape.size());
}

class VLPrintLogTest : public ::testing::Test {
protected:
    // The log name outlives the test object, so it is cleared here before a later test could write
    // into a deleted folder.
    void TearDown() override { VLSetPrintLogFile(""); }
    qmtest::TempDir Dir;
};

TEST_F(VLPrintLogTest, AppendsDatedLines) {
    const std::string log = Dir.File("print.log");
    qmtest::WriteFileBytes(log, {'o', 'l', 'd', '\n'});
    VLSetPrintLogFile(log);
    EXPECT_EQ(VLPrintLogFile(), log);
    // The date is taken before and after the writes, as midnight may pass between them.
    const std::string dayBefore = plat::DateToStr(plat::Now());
    VLPrintLogWrite("StretchDIBits 10x20");
    VLPrintLogWrite("");
    const std::string dayAfter = plat::DateToStr(plat::Now());

    const auto lines = ReadLines(log);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "old");
    EXPECT_EQ(LogMessage(lines[1]), "StretchDIBits 10x20") << lines[1];
    EXPECT_EQ(LogMessage(lines[2]), "") << lines[2];
    const std::string day = lines[1].substr(0, 10);  // today's date
    EXPECT_TRUE(day == dayBefore || day == dayAfter) << day;
    // Every line ends with a line feed.
    const auto bytes = qmtest::ReadFileBytes(log);
    EXPECT_EQ(bytes.back(), '\n');
}

TEST_F(VLPrintLogTest, FollowsTheDateSeparator) {
    const std::string log = Dir.File("sep.log");
    VLSetPrintLogFile(log);
    const char saved = plat::FormatSettings().DateSeparator;
    plat::FormatSettings().DateSeparator = '/';
    VLPrintLogWrite("x");
    // Restored before the assertions, because a failing ASSERT leaves the test at once and would
    // keep '/' for the tests that follow.
    plat::FormatSettings().DateSeparator = saved;
    const auto lines = ReadLines(log);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(LogMessage(lines[0], '/'), "x") << lines[0];
}

TEST_F(VLPrintLogTest, NothingWithoutANameAndErrorsRaise) {
    VLSetPrintLogFile("");
    EXPECT_NO_THROW(VLPrintLogWrite("dropped"));

    // Setting an unusable name raises nothing; the error comes with the first write.
    VLSetPrintLogFile(Dir.File("no/such/folder/print.log"));
    EXPECT_THROW(VLPrintLogWrite("x"), plat::EInOutError);
    VLSetPrintLogFile(Dir.Path());  // a folder cannot be appended to
    EXPECT_THROW(VLPrintLogWrite("x"), plat::EInOutError);
}

}  // namespace
}  // namespace velbrin
