/*
 * Checks a stream laid over memory the caller owns: reads and seeks move through that memory
 * directly, while writing and resizing leave both it and the stream's size and position alone.
 */
#include "imaging/core/vlmemstream.h"

#include <gtest/gtest.h>

#include "platform/rtl/sysutils.h"

namespace velbrin {
namespace {

TEST(VLMemStream, ReadsTheCallersMemoryInPlace) {
    uint8_t mem[6] = {10, 11, 12, 13, 14, 15};
    TVLMemStream s(mem, sizeof mem);
    EXPECT_EQ(s.Memory(), mem);
    EXPECT_EQ(s.Size(), 6);

    uint8_t out[8] = {};
    EXPECT_EQ(s.Read(out, 4), 4);
    EXPECT_EQ(out[3], 13);
    EXPECT_EQ(s.Read(out, 8), 2);  // only what is left
    EXPECT_EQ(out[1], 15);
    EXPECT_EQ(s.Read(out, 1), 0);

    // The platform convention from the end: size + offset.
    EXPECT_EQ(s.Seek(-2, plat::soEnd), 4);
    EXPECT_EQ(s.Read(out, 1), 1);
    EXPECT_EQ(out[0], 14);
    mem[5] = 99;  // no copy was taken
    EXPECT_EQ(s.Read(out, 1), 1);
    EXPECT_EQ(out[0], 99);
}

TEST(VLMemStream, IgnoresWritesAndResizing) {
    uint8_t mem[4] = {1, 2, 3, 4};
    TVLMemStream s(mem, sizeof mem);
    const uint8_t junk[3] = {7, 7, 7};
    EXPECT_EQ(s.Write(junk, 3), 0);
    // Write reports 0 bytes taken, whereas WriteBuffer insists on the full count and turns the
    // same refusal into an exception.
    EXPECT_THROW(s.WriteBuffer(junk, 3), plat::EWriteError);
    s.SetSize(100);
    EXPECT_EQ(s.Size(), 4);
    EXPECT_EQ(mem[0], 1);
    EXPECT_EQ(s.Position(), 0);
}

TEST(VLMemStream, NoMemoryIsAnEmptyStream) {
    // The stated size of 50 must not survive a null pointer, or the read below would follow it.
    TVLMemStream s(nullptr, 50);
    uint8_t b;
    EXPECT_EQ(s.Size(), 0);
    EXPECT_EQ(s.Read(&b, 1), 0);
    // Here the pointer is valid and the size alone makes the stream empty.
    TVLMemStream negative("x", -3);
    EXPECT_EQ(negative.Size(), 0);
}

}  // namespace
}  // namespace velbrin
