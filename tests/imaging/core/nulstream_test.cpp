#include "imaging/core/nulstream.h"

#include <gtest/gtest.h>

namespace velbrin {
namespace {

TEST(NulStream, CountsWithoutStoring) {
    TNulStream s;
    EXPECT_EQ(s.Position(), 0);
    EXPECT_EQ(s.Size(), 0);

    EXPECT_EQ(s.Write(nullptr, 100), 100);  // no data is touched
    EXPECT_EQ(s.Seek(10, plat::soBeginning), 10);
    EXPECT_EQ(s.Write(nullptr, 5), 5);
    EXPECT_EQ(s.Position(), 15);
    EXPECT_EQ(s.Size(), 100);

    // From the end the offset counts backwards.
    EXPECT_EQ(s.Seek(0, plat::soEnd), 100);
    EXPECT_EQ(s.Seek(30, plat::soEnd), 70);
    EXPECT_EQ(s.Size(), 100);

    // Moving beyond the end grows the size, whatever the means.
    EXPECT_EQ(s.Seek(150, plat::soBeginning), 150);
    EXPECT_EQ(s.Size(), 150);
    EXPECT_EQ(s.Seek(10, plat::soCurrent), 160);
    EXPECT_EQ(s.Size(), 160);
    char buf[5];
    EXPECT_EQ(s.Read(buf, 5), 5);
    EXPECT_EQ(s.Size(), 165);

    EXPECT_EQ(s.Write(nullptr, -7), 0);
    EXPECT_EQ(s.Read(buf, 0), 0);
    EXPECT_EQ(s.Position(), 165);
}

TEST(NulStream, MeasuresWholeTransfers) {
    TNulStream s;
    const uint8_t data[300] = {};
    s.WriteBuffer(data, sizeof data);
    s.WriteBuffer(data, 12);
    EXPECT_EQ(s.Size(), 312);
}

}  // namespace
}  // namespace velbrin
