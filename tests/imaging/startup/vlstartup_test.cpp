// A program that makes its application object and calls the library's two start-up calls and
// nothing else finds every extension point filled that the start-ups and the application object
// fill. The points are taken from the start-up header's list, which must agree with the header's
// table, row for row. This program is of its own: other test programs empty hooks on purpose.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/dialogs/vlstartdialogs.h"
#include "imaging/io/vlstartup.h"

using namespace velbrin;

namespace {

const char* FillerText(TVLExtensionFiller F) {
    switch (F) {
        case vlefImaging: return "imaging";
        case vlefDialogs: return "dialogs";
        case vlefApplication: return "application";
        case vlefProgram: return "program";
    }
    return "?";
}

struct TTableRow {
    std::string Header, Filler, WhileEmpty;
};

std::string Trimmed(const std::string& S) {
    const size_t a = S.find_first_not_of(' ');
    if (a == std::string::npos) return {};
    return S.substr(a, S.find_last_not_of(' ') - a + 1);
}

// The rows of the table in the header's comment, by point name, in their order.
std::vector<std::pair<std::string, TTableRow>> TableOfStartupHeader() {
    const char* source = std::getenv("QM_SOURCE_DIR");
    std::ifstream in(std::string(source ? source : ".") + "/imaging/io/vlstartup.h");
    std::vector<std::pair<std::string, TTableRow>> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("// | ", 0) != 0) continue;
        std::vector<std::string> cells;
        std::stringstream cellText(line.substr(3));
        std::string cell;
        while (std::getline(cellText, cell, '|')) cells.push_back(Trimmed(cell));
        // "| a | b | c | d |" splits into an empty first cell and four.
        if (cells.size() < 5 || cells[1] == "point" || cells[1].rfind("---", 0) == 0) continue;
        rows.push_back({cells[1], TTableRow{cells[2], cells[3], cells[4]}});
    }
    return rows;
}

TEST(LibraryStartup, FillsEveryExtensionPointOfItsList) {
    VLStartImagingDialogs();
    VLStartImagingDialogs();  // again: nothing changes
    const std::vector<TVLExtensionPoint>& points = VLExtensionPoints();
    ASSERT_FALSE(points.empty());
    int checked = 0;
    for (const TVLExtensionPoint& p : points) {
        if (p.FilledBy == vlefProgram) {
            EXPECT_EQ(p.Filled, nullptr) << p.Name << ": a program's point has no query";
            continue;
        }
        ASSERT_NE(p.Filled, nullptr) << p.Name;
        EXPECT_TRUE(p.Filled()) << p.Name << " (declared in " << p.Header << ") is empty";
        ++checked;
    }
    EXPECT_GE(checked, 25);
}

TEST(LibraryStartup, HeadlessStartFillsItsOwnRows) {
    VLStartImaging();
    const std::vector<TVLExtensionPoint>& headless = VLImagingExtensionPoints();
    ASSERT_FALSE(headless.empty());
    for (const TVLExtensionPoint& p : headless) {
        EXPECT_EQ(p.FilledBy, vlefImaging) << p.Name;
        ASSERT_NE(p.Filled, nullptr) << p.Name;
        EXPECT_TRUE(p.Filled()) << p.Name;
    }
    // The full list starts with them.
    const std::vector<TVLExtensionPoint>& all = VLExtensionPoints();
    ASSERT_GE(all.size(), headless.size());
    for (size_t i = 0; i < headless.size(); ++i) EXPECT_STREQ(all[i].Name, headless[i].Name);
}

// The comment table and the list name the same points, in the same order, with the same header
// and filler; every row says what happens while the point is empty.
TEST(LibraryStartup, HeaderTableAndListAgree) {
    const auto table = TableOfStartupHeader();
    const std::vector<TVLExtensionPoint>& points = VLExtensionPoints();
    ASSERT_EQ(table.size(), points.size()) << "rows of the table in imaging/io/vlstartup.h";
    std::map<std::string, int> seen;
    for (size_t i = 0; i < points.size(); ++i) {
        const TVLExtensionPoint& p = points[i];
        EXPECT_EQ(table[i].first, p.Name) << "row " << i;
        EXPECT_EQ(table[i].second.Header, p.Header) << p.Name;
        EXPECT_EQ(table[i].second.Filler, FillerText(p.FilledBy)) << p.Name;
        EXPECT_FALSE(table[i].second.WhileEmpty.empty()) << p.Name;
        EXPECT_EQ(++seen[p.Name], 1) << p.Name << " listed twice";
    }
}

}  // namespace
