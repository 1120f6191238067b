/*
 * Checks that small reads and writes are gathered into buffers while the bytes, positions and
 * results stay those of the plain stream underneath. Reading tests wrap a source of counting
 * bytes, so each expected value is also its offset, and a read counter shows how often the source
 * is asked. Writing tests wrap an empty memory target and look at it before and after flushes,
 * seeks and destruction, since bytes wait in the buffer until then. A limit on the target makes
 * its writes come up short.
 */
#include "imaging/core/bufferedstreams.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "imaging/core/vlstreamutils.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"

namespace velbrin {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::StrEq;
using testing::ThrowsMessage;

// A memory stream that counts its reads and can refuse to grow beyond a limit.
class ProbeStream : public plat::TMemoryStream {
public:
    int Reads = 0;
    int64_t Limit = -1;  // -1: no limit
    int64_t Read(void* Buffer, int64_t Count) override {
        ++Reads;
        return TMemoryStream::Read(Buffer, Count);
    }
    int64_t Write(const void* Buffer, int64_t Count) override {
        // Cuts a write short instead of throwing: at position 4 with a limit of 5, a request for 4
        // bytes becomes 1. The inner maximum keeps the count from going negative once the position
        // is past the limit.
        if (Limit >= 0) Count = std::min(Count, std::max<int64_t>(Limit - Position(), 0));
        return TMemoryStream::Write(Buffer, Count);
    }
    Bytes Contents() {
        auto* p = static_cast<const uint8_t*>(Memory());
        return Bytes(p, p + Size());
    }
};

// A source holding 0, 1, ..., N-1.
std::unique_ptr<ProbeStream> Counting(int N) {
    auto s = std::make_unique<ProbeStream>();
    for (int i = 0; i < N; ++i) {
        uint8_t b = uint8_t(i);
        s->WriteBuffer(&b, 1);
    }
    // Writing leaves the position at the end, so rewind before handing the source out. The counter
    // is cleared too, so tests see just the reads made after this point.
    s->SetPosition(0);
    s->Reads = 0;
    return s;
}

Bytes ReadN(plat::TStream& S, int64_t N, int64_t* Got = nullptr) {
    Bytes b(static_cast<size_t>(N));
    int64_t got = S.Read(b.data(), N);
    // Shrinks the result to what was really read; a negative count becomes an empty vector, while
    // Got still receives the raw value.
    b.resize(static_cast<size_t>(std::max<int64_t>(got, 0)));
    if (Got) *Got = got;
    return b;
}

TEST(BufferedReadStream, ReadLargerThanTheBufferThenEnd) {
    auto src = Counting(10);
    TVLBufferedReadStream s(*src, 4);
    EXPECT_EQ(ReadN(s, 10), (Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(s.Position(), 10);
    int64_t got = -1;
    EXPECT_TRUE(ReadN(s, 10, &got).empty());
    EXPECT_EQ(got, 0);
}

TEST(BufferedReadStream, SmallReadsCostOneSourceReadPerBuffer) {
    auto src = Counting(10);
    TVLBufferedReadStream s(*src, 4);
    Bytes all;
    // Two reads more than there are bytes. They return nothing and must not ask the source again,
    // or the count below would exceed 3.
    for (int i = 0; i < 12; ++i) {
        Bytes b = ReadN(s, 1);
        all.insert(all.end(), b.begin(), b.end());
    }
    EXPECT_EQ(all, (Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(src->Reads, 3);  // buffers at 0, 4 and 8
}

TEST(BufferedReadStream, ReadsAcrossBuffersAndAfterDirectReads) {
    auto src = Counting(20);
    TVLBufferedReadStream s(*src, 4);
    EXPECT_EQ(ReadN(s, 3), (Bytes{0, 1, 2}));
    EXPECT_EQ(ReadN(s, 3), (Bytes{3, 4, 5}));
    EXPECT_EQ(ReadN(s, 9), (Bytes{6, 7, 8, 9, 10, 11, 12, 13, 14}));  // direct
    EXPECT_EQ(s.Position(), 15);
    // A buffer left over from before the direct read would show here as old bytes or a gap.
    EXPECT_EQ(ReadN(s, 2), (Bytes{15, 16}));
    EXPECT_EQ(ReadN(s, 100), (Bytes{17, 18, 19}));  // short: what was there
}

TEST(BufferedReadStream, StartsAtTheSourcePosition) {
    auto src = Counting(10);
    src->SetPosition(6);
    TVLBufferedReadStream s(*src, 3);
    // Positions are those of the source, not counted from where the wrapper was created.
    EXPECT_EQ(s.Position(), 6);
    EXPECT_EQ(s.Size(), 10);
    EXPECT_EQ(ReadN(s, 2), (Bytes{6, 7}));
}

TEST(BufferedReadStream, SeeksCountFromTheEndBackwards) {
    auto src = Counting(10);
    TVLBufferedReadStream s(*src, 4);
    EXPECT_EQ(s.Seek(7, plat::soBeginning), 7);
    EXPECT_EQ(ReadN(s, 2), (Bytes{7, 8}));
    EXPECT_EQ(s.Seek(-5, plat::soCurrent), 4);
    EXPECT_EQ(ReadN(s, 1), (Bytes{4}));
    // The offset is subtracted from the size: 10 - 2 = 8. A positive offset therefore moves back
    // into the data.
    EXPECT_EQ(s.Seek(2, plat::soEnd), 8);
    EXPECT_EQ(ReadN(s, 5), (Bytes{8, 9}));
    EXPECT_EQ(s.Seek(0, plat::soEnd), 10);
    EXPECT_TRUE(ReadN(s, 1).empty());
    // Outside the source: nothing is read, and reading resumes after a seek back.
    EXPECT_EQ(s.Seek(-4, plat::soBeginning), -4);
    EXPECT_TRUE(ReadN(s, 3).empty());
    EXPECT_EQ(s.Seek(30, plat::soBeginning), 30);
    EXPECT_TRUE(ReadN(s, 3).empty());
    // Position 30 was accepted without an error, so a valid seek is enough to make reading work
    // again.
    s.SetPosition(1);
    EXPECT_EQ(ReadN(s, 2), (Bytes{1, 2}));
}

TEST(BufferedReadStream, RefusesToWriteAndLeavesTheSourceOpen) {
    auto src = Counting(4);
    {
        TVLBufferedReadStream s(*src, 0);  // a buffer of at least one byte
        EXPECT_EQ(ReadN(s, 4), (Bytes{0, 1, 2, 3}));
        const uint8_t b = 1;
        EXPECT_THAT([&] { s.Write(&b, 1); },
                    ThrowsMessage<plat::EStreamError>(StrEq("TVLBufferedReadStream cannot write!")));
    }
    // The wrapper is destroyed by now, and the source must still answer seeks and reads.
    src->SetPosition(2);
    EXPECT_EQ(ReadN(*src, 2), (Bytes{2, 3}));
}

TEST(BufferedWriteStream, PassesBytesOnWhenFullAndOnDestruction) {
    ProbeStream target;
    {
        TVLBufferedWriteStream s(target, 4);
        const uint8_t a[3] = {1, 2, 3}, b[3] = {4, 5, 6};
        EXPECT_EQ(s.Write(a, 3), 3);
        EXPECT_EQ(target.Size(), 0);
        // 3 + 3 bytes are 6: one full buffer of 4 goes to the target and 2 stay waiting.
        EXPECT_EQ(s.Write(b, 3), 3);
        EXPECT_EQ(target.Contents(), (Bytes{1, 2, 3, 4}));
        const uint8_t big[9] = {7, 8, 9, 10, 11, 12, 13, 14, 15};
        EXPECT_EQ(s.Write(big, 9), 9);  // 2 + 9 waiting: two full buffers pass on, 3 wait
        EXPECT_EQ(target.Size(), 12);
    }
    EXPECT_EQ(target.Contents(), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
}

TEST(BufferedWriteStream, SeekFlushesFirst) {
    ProbeStream target;
    {
        TVLBufferedWriteStream s(target, 8);
        const uint8_t ab[2] = {'a', 'b'};
        s.WriteBuffer(ab, 2);
        // The waiting bytes must reach the target before its position moves. Flushed later, they
        // would land after the seek and overwrite the wrong place.
        EXPECT_EQ(s.Seek(0, plat::soBeginning), 0);
        EXPECT_EQ(target.Contents(), (Bytes{'a', 'b'}));
        const uint8_t z = 'Z';
        s.WriteBuffer(&z, 1);
        // One byte is still buffered, yet the reported position includes it.
        EXPECT_EQ(s.Seek(0, plat::soCurrent), 1);
    }
    EXPECT_EQ(target.Contents(), (Bytes{'Z', 'b'}));
}

TEST(BufferedWriteStream, RefusesToRead) {
    ProbeStream target;
    TVLBufferedWriteStream s(target, 4);
    uint8_t b;
    EXPECT_THAT([&] { s.Read(&b, 1); },
                ThrowsMessage<plat::EStreamError>(StrEq("TVLBufferedWriteStream cannot read!")));
}

TEST(BufferedWriteStream, ShortTargetWritesAreReported) {
    ProbeStream target;
    target.Limit = 5;
    TVLBufferedWriteStream s(target, 4);
    const uint8_t d[4] = {1, 2, 3, 4};
    bool failed = false;
    SafeStreamWrite(s, failed, d, 4);  // fills the buffer; 4 bytes reach the target
    EXPECT_FALSE(failed);
    // The target already holds 4 bytes and its limit is 5, so this flush is short and the helper
    // sets the flag.
    SafeStreamWrite(s, failed, d, 4);  // the target takes 1 of them
    EXPECT_TRUE(failed);
    EXPECT_FALSE(s.FlushData());
    EXPECT_EQ(s.Write(d, 1), 0);  // the failure sticks
}

TEST(BufferedWriteStream, FailureInTheFinalFlushIsVisibleBeforeDestruction) {
    ProbeStream target;
    target.Limit = 1;
    // Held by pointer so that the test decides when the destructor runs.
    auto s = std::make_unique<TVLBufferedWriteStream>(target, 16);
    const uint8_t d[3] = {1, 2, 3};
    EXPECT_EQ(s->Write(d, 3), 3);  // only buffered so far
    // An explicit flush is how a caller learns of the loss, because the destructor reports
    // nothing.
    EXPECT_FALSE(s->FlushData());
    s.reset();  // no exception escapes the destructor
    EXPECT_EQ(target.Size(), 1);
}

}  // namespace
}  // namespace velbrin
