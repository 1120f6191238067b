/*
 * Checks a process-wide table of named 3 x 3 filters and the file format that stores one filter.
 * The table can grow but the tests never shrink it, so they count from the size they find instead
 * of assuming nine entries. The file tests compare saved bytes with a hand-built array, load them
 * back, and then feed in damaged files, where the caller's filter must keep its old values.
 */
#include "imaging/proc/vlfilterpresets.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/rtl/sysutils.h"
#include "tests/support/testsupport.h"

namespace velbrin {
namespace {

TEST(FilterPresets, NinePresetsInOrder) {
    struct Preset {
        const char* Name;
        std::array<int32_t, 9> Values;
        int32_t Divisor;
    };
    const Preset want[] = {
        {"None", {0, 0, 0, 0, 1, 0, 0, 0, 0}, 0},
        {"Blur", {1, 1, 1, 1, 1, 1, 1, 1, 1}, 9},
        {"Edges", {1, 1, 1, 1, -8, 1, 1, 1, 1}, 1},
        {"Emboss", {-1, 0, 1, -1, 1, 1, -1, 0, 1}, 1},
        {"High Pass 1", {0, -1, 0, -1, 5, -1, 0, -1, 0}, 1},
        {"High Pass 2", {-1, -1, -1, -1, 9, -1, -1, -1, -1}, 1},
        {"High Pass 3", {1, -2, 1, -2, 5, -2, 1, -2, 1}, 1},
        {"Low Pass 1", {1, 1, 1, 1, 1, 1, 1, 1, 1}, 10},
        {"Low Pass 2", {1, 2, 1, 2, 4, 2, 1, 2, 1}, 16},
    };
    // At least nine, not exactly nine, because AddedFilterAppends may have run earlier in the same
    // process. Stopping here keeps the loop from reading past the table.
    ASSERT_GE(VLGetFiltersCount(), 9);
    for (int32_t i = 0; i < 9; ++i) {
        EXPECT_EQ(VLGetFilterName(i), want[i].Name);
        EXPECT_EQ(VLGetFilter(i).Values, want[i].Values) << want[i].Name;
        EXPECT_EQ(VLGetFilter(i).Divisor, want[i].Divisor) << want[i].Name;
    }
    // An index below the table yields an empty name, not an exception.
    EXPECT_EQ(VLGetFilterName(-1), "");
}

TEST(FilterPresets, AddedFilterAppends) {
    const int32_t before = VLGetFiltersCount();
    TGraphFilter f;
    f.Values = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    f.Divisor = 45;
    // The returned index equals the old count, since a new filter goes at the end.
    EXPECT_EQ(VLAddNewFilter(f, "Mine"), before);
    EXPECT_EQ(VLGetFiltersCount(), before + 1);
    EXPECT_EQ(VLGetFilter(before), f);
    EXPECT_EQ(VLGetFilterName(before), "Mine");
}

TEST(FilterFile, WrittenBytesAndRoundTrip) {
    qmtest::TempDir dir;
    const std::string path = dir.File("user.flt");
    TGraphFilter f;
    // 300 is 0x12C and needs two bytes (2C 01), which exposes a wrong byte order; the negative
    // values check that the sign fills all four bytes.
    f.Values = {-1, 0, 1, -2, 300, 2, -1, 0, 1};
    f.Divisor = -7;
    SaveFilterToFile(path, f);
    // 1, 3, 3, then nine little-endian int32 values and the divisor, built by hand.
    const std::vector<uint8_t> want = {1,    3,    3,                                //
                                       0xFF, 0xFF, 0xFF, 0xFF, 0,    0,    0,    0,  //
                                       1,    0,    0,    0,    0xFE, 0xFF, 0xFF, 0xFF, 0x2C, 1,   0,
                                       0,    2,    0,    0,    0,    0xFF, 0xFF, 0xFF, 0xFF, 0,   0,
                                       0,    0,    1,    0,    0,    0,    0xF9, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(qmtest::ReadFileBytes(path), want);
    TGraphFilter back;
    EXPECT_TRUE(LoadFilterFromFile(path, back));
    EXPECT_EQ(back, f);
    // Saving again replaces the file whole.
    f.Divisor = 3;
    SaveFilterToFile(path, f);
    // 3 header bytes + 9 x 4 + 4 = 43. Appending instead of replacing would give 86.
    EXPECT_EQ(qmtest::ReadFileBytes(path).size(), 43u);
}

TEST(FilterFile, ForeignOrDamagedFilesLeaveTheFilter) {
    qmtest::TempDir dir;
    TGraphFilter good;
    good.Values = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    good.Divisor = 9;
    std::vector<uint8_t> whole = {1, 3, 3};
    whole.resize(43, 0x11);
    struct Case {
        const char* Name;
        std::vector<uint8_t> Bytes;
    };
    std::vector<uint8_t> fiveByFive = whole;
    // The length stays at 43, so only the kernel size in the header can cause the rejection.
    fiveByFive[1] = fiveByFive[2] = 5;
    const Case cases[] = {
        {"OtherKernelSize", fiveByFive},
        {"Short", std::vector<uint8_t>(whole.begin(), whole.begin() + 20)},
        {"HeaderOnly", {1, 3, 3}},
        {"Empty", {}},
    };
    for (const Case& c : cases) {
        const std::string path = dir.File(std::string(c.Name) + ".flt");
        qmtest::WriteFileBytes(path, c.Bytes);
        // A fresh copy for each case, so a load that fails after writing some of the values is
        // caught by the comparison below.
        TGraphFilter f = good;
        EXPECT_FALSE(LoadFilterFromFile(path, f)) << c.Name;
        EXPECT_EQ(f, good) << c.Name;
    }
    TGraphFilter f = good;
    // A file that cannot be opened throws, whereas one with unsuitable content returns false; both
    // leave the filter as it was.
    EXPECT_THROW(LoadFilterFromFile(dir.File("missing.flt"), f), plat::EFOpenError);
    EXPECT_EQ(f, good);
}

}  // namespace
}  // namespace velbrin
