/*
 * Checks the byte layout of length-prefixed strings and string lists, how loading copes with
 * damaged input, the failure flag of a guarded write, and a colour count that saturates. Records
 * are written to a memory stream, compared byte by byte or rewound and loaded back. Damaged
 * strings are loaded twice, from memory and through a pipe, because a loader can compare a length
 * with the bytes left only where the stream knows its size. A failed load must throw and leave the
 * caller's string or list as it was.
 */
#include "imaging/core/vlstreamutils.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <limits>
#include <vector>

#include "imaging/core/vlmemstream.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"

namespace velbrin {
namespace {

using Bytes = std::vector<uint8_t>;

// Copies from the start of the block whatever the stream position is, so a test can inspect what
// was just written without rewinding.
Bytes Contents(plat::TMemoryStream& S) {
    auto* p = static_cast<const uint8_t*>(S.Memory());
    return Bytes(p, p + S.Size());
}

// Clearing first keeps the tail of a longer earlier case from following a shorter one, and the
// rewind lets the loader start at the first byte.
void Fill(plat::TMemoryStream& S, const Bytes& B) {
    S.Clear();
    if (!B.empty()) S.WriteBuffer(B.data(), static_cast<int64_t>(B.size()));
    S.SetPosition(0);
}

// The read end of a pipe holding Data; the writer is closed, so reads end there. The stream cannot
// tell its size.
class PipeSource {
public:
    explicit PipeSource(const Bytes& Data) {
        int fd[2];
        if (::pipe(fd) != 0) throw std::runtime_error("pipe failed");
        FRead = fd[0];
        // Nothing reads the pipe yet, so Data has to fit into its buffer or this write would block
        // for good; the cases here are a few bytes long.
        EXPECT_EQ(::write(fd[1], Data.data(), Data.size()), static_cast<ssize_t>(Data.size()));
        ::close(fd[1]);
    }
    ~PipeSource() { ::close(FRead); }
    int Handle() const { return FRead; }

private:
    int FRead;
};

TEST(StringRecords, LayoutIsLengthThenBytes) {
    plat::TMemoryStream s;
    SaveStringToStream(s, "");
    EXPECT_EQ(Contents(s), (Bytes{0, 0, 0, 0}));
    s.Clear();
    SaveStringToStream(s, "abc");
    EXPECT_EQ(Contents(s), (Bytes{3, 0, 0, 0, 'a', 'b', 'c'}));
    s.Clear();
    plat::TStringList list;
    list.Add("x");
    list.Add("");
    SaveStringListToStream(s, list);
    // The list starts with its count, 2, followed by one string record per entry; the empty entry
    // still takes its four length bytes.
    EXPECT_EQ(Contents(s), (Bytes{2, 0, 0, 0, 1, 0, 0, 0, 'x', 0, 0, 0, 0}));
}

TEST(StringRecords, RoundTrip) {
    // "\x9F" "e" is split so that the e is not read as one more hex digit.
    const std::string cases[] = {"", "a",
                                 "Gr\xC3\xBC\xC3\x9F"  // NOLINT(bugprone-suspicious-missing-comma)
                                 "e",
                                 std::string("nul\0inside", 10), std::string(70000, 'q')};
    plat::TMemoryStream s;
    for (const auto& c : cases) SaveStringToStream(s, c);
    s.SetPosition(0);
    for (const auto& c : cases) {
        // Starting from other text shows that loading the empty string replaces the target.
        std::string back = "old";
        LoadStringFromStream(s, back);
        EXPECT_EQ(back, c);
    }
    // The records lie back to back without separators, so each load has to stop exactly where the
    // next length begins.
    EXPECT_EQ(s.Position(), s.Size());

    plat::TStringList list, back;
    for (const auto& c : cases) list.Add(c);
    back.Add("stale");
    s.Clear();
    SaveStringListToStream(s, list);
    s.SetPosition(0);
    LoadStringListFromStream(s, back);
    ASSERT_EQ(back.Count(), list.Count());
    for (int i = 0; i < list.Count(); ++i) EXPECT_EQ(back[i], list[i]);
}

struct HostileCase {
    const char* Name;
    Bytes Data;
};

// The lengths are read as signed 32-bit little-endian numbers: FF FF FF FF is -1, and FF FF FF 7F
// claims 2147483647 bytes where one follows.
TEST(StringRecords, HostileStringsFailCleanly) {
    const HostileCase cases[] = {
        {"empty stream", {}},
        {"truncated length", {1, 0}},
        {"truncated body", {5, 0, 0, 0, 'a', 'b'}},
        {"negative length", {0xFF, 0xFF, 0xFF, 0xFF}},
        {"most negative length", {0, 0, 0, 0x80}},
        {"length far beyond the stream", {0xFF, 0xFF, 0xFF, 0x7F, 'a'}},
    };
    plat::TMemoryStream s;
    for (const auto& c : cases) {
        Fill(s, c.Data);
        std::string target = "keep";
        EXPECT_THROW(LoadStringFromStream(s, target), plat::EReadError) << c.Name;
        EXPECT_EQ(target, "keep") << c.Name;

        PipeSource pipe(c.Data);  // the same bytes from a stream of unknown size
        plat::THandleStream h(pipe.Handle());
        EXPECT_THROW(LoadStringFromStream(h, target), plat::EReadError) << c.Name;
        EXPECT_EQ(target, "keep") << c.Name;
    }
}

TEST(StringRecords, StreamsOfUnknownSizeStillLoad) {
    PipeSource pipe({3, 0, 0, 0, 'd', 'e', 'f'});
    plat::THandleStream h(pipe.Handle());
    std::string s;
    LoadStringFromStream(h, s);
    EXPECT_EQ(s, "def");
}

// A count of E8 03 is 1000, which needs at least 4000 bytes of lengths, but only 8 follow. In the
// last two cases the first string is intact, so entries must not reach the caller's list before
// the whole list has loaded.
TEST(StringRecords, HostileListsLeaveTheListAlone) {
    const HostileCase cases[] = {
        {"truncated count", {2, 0, 0}},
        {"negative count", {0xFF, 0xFF, 0xFF, 0xFF}},
        {"count beyond the stream", {0xE8, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"second string truncated", {2, 0, 0, 0, 1, 0, 0, 0, 'x', 9, 0, 0, 0, 'y'}},
        {"second string missing", {2, 0, 0, 0, 1, 0, 0, 0, 'x'}},
    };
    plat::TMemoryStream s;
    for (const auto& c : cases) {
        Fill(s, c.Data);
        plat::TStringList list;
        list.Add("keep");
        EXPECT_THROW(LoadStringListFromStream(s, list), plat::EReadError) << c.Name;
        ASSERT_EQ(list.Count(), 1) << c.Name;
        EXPECT_EQ(list[0], "keep") << c.Name;
    }
}

TEST(SafeStreamWrite, SetsTheFlagOnlyOnShortWrites) {
    const uint8_t data[3] = {1, 2, 3};
    plat::TMemoryStream good;
    bool failed = false;
    SafeStreamWrite(good, failed, data, 3);
    EXPECT_FALSE(failed);
    EXPECT_EQ(good.Size(), 3);

    TVLMemStream readOnly(data, 3);  // takes no bytes
    SafeStreamWrite(readOnly, failed, data, 3);
    EXPECT_TRUE(failed);
    SafeStreamWrite(good, failed, data, 3);
    EXPECT_TRUE(failed);  // never cleared

    std::atomic<bool> abort{false};
    SafeStreamWrite(good, &abort, data, 3);
    EXPECT_FALSE(abort);
    SafeStreamWrite(readOnly, &abort, data, 3);
    EXPECT_TRUE(abort);
    SafeStreamWrite(readOnly, static_cast<std::atomic<bool>*>(nullptr), data, 3);  // nobody to tell
}

// The result is 2 to the power Bits * Samples, for example 8 * 3 = 24 gives 16777216; a product of
// zero or less gives 1.
TEST(GetNumCol, PowersOfTwoIn64Bits) {
    struct Case {
        int32_t Bits, Samples;
        int64_t Want;
    };
    const Case cases[] = {
        {1, 1, 2},
        {4, 1, 16},
        {8, 0, 1},
        {8, 1, 256},
        {8, 3, 16777216},
        {8, 4, 4294967296LL},                          // one past 32 bits
        {16, 3, 281474976710656LL},                    // 2^48
        {16, 4, std::numeric_limits<int64_t>::max()},  // 2^64 saturates
        {0, 3, 1},
        {-2, 3, 1},
        {8, -1, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(_GetNumCol(c.Bits, c.Samples), c.Want) << c.Bits << " x " << c.Samples;
}

}  // namespace
}  // namespace velbrin
