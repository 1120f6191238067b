/*
 * Checks the memory, handle and file streams through their common calls: raw Read, Write and Seek,
 * the Buffer variants that raise on a short transfer, and CopyFrom. Put writes through WriteBuffer
 * and Get reads through a single Read, both moving the stream's position, while Contents looks
 * straight at a memory stream's block. Steps within a test often build on the position and size
 * left by earlier ones. NarrowStream and Pipe supply two special conditions: a write cut short,
 * and a source with neither size nor seeking.
 */
#include "platform/rtl/streams.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "platform/rtl/files.h"
#include "platform/rtl/sysutils.h"
#include "tests/support/testsupport.h"

namespace plat {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::HasSubstr;
using testing::ThrowsMessage;

// Copies the block itself, so the position neither matters nor moves. An empty stream is answered
// without using the pointer.
Bytes Contents(TCustomMemoryStream& S) {
    auto* p = static_cast<const uint8_t*>(S.Memory());
    return S.Size() == 0 ? Bytes() : Bytes(p, p + S.Size());
}

void Put(TStream& S, const std::string& Text) { S.WriteBuffer(Text.data(), static_cast<int64_t>(Text.size())); }

// One Read, not ReadBuffer: the result is cut to the count delivered, so asking for 10 with 2 left
// gives 2 characters. A negative count becomes 0 and so an empty string.
std::string Get(TStream& S, int64_t N) {
    std::string out(static_cast<size_t>(N), '\0');
    out.resize(static_cast<size_t>(std::max<int64_t>(S.Read(out.data(), N), 0)));
    return out;
}

Bytes PatternBytes(size_t N) {
    Bytes b(N);
    // The i / 256 term shifts the sequence by one each 256 bytes: index 0 gives 0 and index 256
    // gives 7936 + 1, which is 1 as a byte. Without it every block of 256 would be the same.
    for (size_t i = 0; i < N; ++i) b[i] = uint8_t(i * 31 + i / 256);
    return b;
}

// A stream that takes at most Room bytes in all.
class NarrowStream : public TMemoryStream {
public:
    int64_t Room = 0;
    int64_t Write(const void* Buffer, int64_t Count) override {
        // With Room 2 and Count 3 only 2 bytes reach the base class, whose result is returned, so
        // the caller sees a short write. A negative Count passes through and leaves Room as it is.
        int64_t n = std::min(Count, Room);
        Room -= std::max<int64_t>(n, 0);
        return TMemoryStream::Write(Buffer, n);
    }
};

TEST(MemoryStream, WriteReadSeek) {
    TMemoryStream s;
    Put(s, "hello");
    EXPECT_EQ(s.Position(), 5);
    EXPECT_EQ(s.Size(), 5);
    s.SetPosition(0);
    EXPECT_EQ(Get(s, 5), "hello");
    EXPECT_EQ(Get(s, 1), "");
    EXPECT_EQ(s.Seek(-2, soEnd), 3);  // size + offset
    EXPECT_EQ(Get(s, 10), "lo");
    EXPECT_EQ(s.Seek(-4, soCurrent), 1);
    EXPECT_EQ(Get(s, 2), "el");
    s.SetPosition(1);
    Put(s, "EL");  // overwrites in place
    EXPECT_EQ(Contents(s), (Bytes{'h', 'E', 'L', 'l', 'o'}));
    EXPECT_EQ(s.Size(), 5);
}

// Small pieces, and pieces of 64 KiB into megabytes (where the block moves from the C heap into a
// mapping of its own and grows by remapping).
TEST(MemoryStream, GrowsKeepingEveryByte) {
    // Neither size is a multiple of its piece, so the last write is a short one: 1 byte for 100003
    // by 7, 19281 bytes for 5000017 by 65536.
    for (const auto& [Size, Piece] : {std::pair<size_t, size_t>{100003, 7}, {5000017, 65536}}) {
        TMemoryStream s;
        const Bytes want = PatternBytes(Size);
        for (size_t i = 0; i < want.size(); i += Piece)
            s.WriteBuffer(want.data() + i, static_cast<int64_t>(std::min(Piece, want.size() - i)));
        EXPECT_EQ(s.Size(), int64_t(Size));
        EXPECT_GE(s.Capacity(), s.Size());
        EXPECT_EQ(Contents(s), want);
    }
}

TEST(MemoryStream, GapsAndGrowthReadAsZeros) {
    TMemoryStream s;
    Put(s, "hello");
    s.Seek(8, soBeginning);
    // Writing at 8 with 5 bytes in the stream leaves a gap at 5 to 7, which must read as zeros.
    Put(s, "x");
    EXPECT_EQ(Contents(s), (Bytes{'h', 'e', 'l', 'l', 'o', 0, 0, 0, 'x'}));

    // Bytes cut off by SetSize never come back.
    s.SetSize(2);
    EXPECT_EQ(s.Position(), 2);  // the position follows a shrink
    s.SetSize(4);
    EXPECT_EQ(Contents(s), (Bytes{'h', 'e', 0, 0}));
    s.SetSize(1);
    s.Seek(3, soBeginning);
    Put(s, "Z");
    EXPECT_EQ(Contents(s), (Bytes{'h', 0, 0, 'Z'}));
    // A growth past the capacity after a shrink: the bytes cut off read as zeros there too.
    s.SetSize(1);
    // Sized from Capacity so that the present block can't be enough, whatever the growth step is.
    s.SetSize(s.Capacity() + 100);
    const Bytes Grown = Contents(s);
    ASSERT_EQ(Grown.size(), size_t(s.Size()));
    EXPECT_EQ(Grown[0], 'h');
    EXPECT_EQ(std::count(Grown.begin() + 1, Grown.end(), 0), std::ptrdiff_t(Grown.size()) - 1);

    s.SetSize(-1);
    EXPECT_EQ(s.Size(), 0);
    s.Clear();
    EXPECT_EQ(s.Size(), 0);
    EXPECT_EQ(s.Position(), 0);
}

TEST(MemoryStream, PositionsOutsideTheDataMoveNothing) {
    TMemoryStream s;
    Put(s, "abc");
    char c;
    // Seek accepts a position before the data; it is Read and Write that then move nothing.
    s.Seek(-1, soBeginning);
    EXPECT_EQ(s.Read(&c, 1), 0);
    EXPECT_EQ(s.Write("z", 1), 0);
    s.Seek(INT64_MAX - 1, soBeginning);  // no room to write even one more byte than fits
    EXPECT_EQ(s.Write("zzzz", 4), 0);
    EXPECT_EQ(s.Read(&c, 1), 0);
    EXPECT_EQ(s.Size(), 3);
    // Here the end position still fits in 64 bits, so the write gets as far as asking for memory,
    // and that raises. The size must still be 3 afterwards.
    s.Seek(int64_t(1) << 61, soBeginning);
    EXPECT_THROW(s.Write("z", 1), EOutOfMemory);
    EXPECT_EQ(s.Size(), 3);
    // A size no machine can give is refused with the reason, and the stream keeps its bytes.
    EXPECT_THAT([&] { s.SetSize(int64_t(1) << 41); },
                ThrowsMessage<EOutOfMemory>(HasSubstr("Out of memory while expanding memory stream")));
    EXPECT_EQ(Contents(s), (Bytes{'a', 'b', 'c'}));
}

TEST(MemoryStream, LoadFromStreamTakesTheWholeSource) {
    TMemoryStream src, dst;
    Put(src, "0123456789");
    src.SetPosition(4);
    Put(dst, "old contents that are longer");
    dst.LoadFromStream(src);
    EXPECT_EQ(Contents(dst), (Bytes{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}));
    EXPECT_EQ(dst.Position(), 0);
}

TEST(MemoryStream, SavesAndLoadsFiles) {
    qmtest::TempDir dir;
    TMemoryStream s;
    const Bytes want = PatternBytes(5000);
    s.WriteBuffer(want.data(), 5000);
    s.SaveToFile(dir.File("m.bin"));
    EXPECT_EQ(qmtest::ReadFileBytes(dir.File("m.bin")), want);
    TMemoryStream back;
    back.LoadFromFile(dir.File("m.bin"));
    EXPECT_EQ(Contents(back), want);
}

TEST(StreamTransfers, ShortTransfersRaise) {
    TMemoryStream s;
    Put(s, "abc");
    s.SetPosition(1);
    char buf[4];
    // Two bytes are left after position 1, so a request for 3 must raise.
    EXPECT_THAT([&] { s.ReadBuffer(buf, 3); }, ThrowsMessage<EReadError>(testing::StrEq("Stream read error")));
    s.SetPosition(0);
    s.ReadBuffer(buf, 3);
    s.ReadBuffer(buf, 0);  // nothing to move: no error

    NarrowStream narrow;
    narrow.Room = 2;
    EXPECT_THAT([&] { narrow.WriteBuffer("abc", 3); },
                ThrowsMessage<EWriteError>(testing::StrEq("Stream write error")));
    narrow.WriteBuffer("abc", 0);
}

TEST(StreamTransfers, CopyFrom) {
    const Bytes data = PatternBytes(200000);  // several internal chunks
    TMemoryStream src;
    src.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));

    TMemoryStream all;
    src.SetPosition(123);
    EXPECT_EQ(all.CopyFrom(src, 0), 200000);  // 0: everything, from the beginning
    EXPECT_EQ(Contents(all), data);

    TMemoryStream part;
    src.SetPosition(10);
    EXPECT_EQ(part.CopyFrom(src, 5), 5);
    EXPECT_EQ(Contents(part), Bytes(data.begin() + 10, data.begin() + 15));
    EXPECT_EQ(src.Position(), 15);

    // A negative count copies nothing and isn't taken for 0, which would copy everything.
    EXPECT_EQ(part.CopyFrom(src, -5), 0);
    EXPECT_EQ(part.Size(), 5);

    src.SetPosition(199990);
    EXPECT_THROW(part.CopyFrom(src, 20), EReadError);  // the source has 10
}

// A pipe: its end raises no error but has no size and no seeking.
class Pipe {
public:
    Pipe() { EXPECT_EQ(::pipe(FFd), 0); }
    ~Pipe() {
        CloseWriter();
        ::close(FFd[0]);
    }
    int Reader() const { return FFd[0]; }
    int Writer() const { return FFd[1]; }
    void CloseWriter() {
        if (FFd[1] >= 0) ::close(FFd[1]);
        // The -1 marks the end as closed, so the destructor's call after an explicit CloseWriter
        // doesn't close a descriptor number that may belong to something else by then.
        FFd[1] = -1;
    }

private:
    int FFd[2] = {-1, -1};
};

TEST(HandleStream, OverAPipe) {
    Pipe p;
    THandleStream w(p.Writer()), r(p.Reader());
    EXPECT_EQ(w.Handle(), p.Writer());
    Put(w, "through the pipe");
    // The reader meets the end of the data only when no write end is open; without this the
    // ReadBuffer below would wait for more.
    p.CloseWriter();
    EXPECT_EQ(Get(r, 7), "through");
    EXPECT_LT(r.Position(), 0);  // no position to tell
    char rest[32];
    EXPECT_THROW(r.ReadBuffer(rest, 20), EReadError);  // only 9 were left
}

TEST(HandleStream, CopyFromAPipeOfUnknownSize) {
    Pipe p;
    const Bytes data = PatternBytes(3000);
    // Nothing reads until this returns, so the amount has to fit in the pipe's own buffer; a much
    // larger one would block here.
    ASSERT_EQ(::write(p.Writer(), data.data(), data.size()), 3000);
    p.CloseWriter();
    THandleStream r(p.Reader());
    TMemoryStream dst;
    // With no size to ask for and no way back to the beginning, 0 has to mean reading on until the
    // end.
    EXPECT_EQ(dst.CopyFrom(r, 0), 3000);
    EXPECT_EQ(Contents(dst), data);
}

TEST(FileStream, CreateWriteReopenRead) {
    qmtest::TempDir dir;
    const std::string name = dir.File("f.bin");
    {
        // Each block closes its stream before the file is looked at or opened again.
        TFileStream f(name, fmCreate);
        EXPECT_EQ(f.FileName(), name);
        Put(f, "file contents");
        EXPECT_EQ(f.Size(), 13);
    }
    EXPECT_EQ(FileSize(name), 13);
    {
        TFileStream f(name, fmOpenRead | fmShareDenyWrite);
        EXPECT_EQ(f.Size(), 13);
        EXPECT_EQ(f.Seek(-8, soEnd), 5);
        EXPECT_EQ(Get(f, 100), "contents");
        EXPECT_THROW(Put(f, "x"), EWriteError);  // opened for reading only
    }
    {
        // fmOpenReadWrite keeps the contents, so 8 bytes written at 5 replace the second word
        // only.
        TFileStream f(name, fmOpenReadWrite);
        f.SetPosition(5);
        Put(f, "CONTENTS");
    }
    const std::string back(reinterpret_cast<const char*>(qmtest::ReadFileBytes(name).data()), 13);
    EXPECT_EQ(back, "file CONTENTS");
}

TEST(FileStream, CreateTruncatesAndSetSizeResizes) {
    qmtest::TempDir dir;
    const std::string name = dir.File("t.bin");
    qmtest::WriteFileBytes(name, PatternBytes(50));
    {
        TFileStream f(name, fmCreate);
        EXPECT_EQ(f.Size(), 0);
        Put(f, "abcdef");
        f.SetSize(100);
        EXPECT_EQ(f.Size(), 100);
        EXPECT_EQ(f.Position(), 6);
        f.SetSize(3);
        EXPECT_EQ(f.Size(), 3);
        EXPECT_EQ(f.Position(), 3);  // the position follows a shrink
        // Growing again must give zeros at 3 and 4, not the old d and e.
        f.SetSize(5);
    }
    EXPECT_EQ(qmtest::ReadFileBytes(name), (Bytes{'a', 'b', 'c', 0, 0}));
}

TEST(FileStream, OpenFailuresNameTheFile) {
    qmtest::TempDir dir;
    const std::string missing = dir.File("missing.jpg");
    EXPECT_THAT([&] { TFileStream f(missing, fmOpenRead); }, ThrowsMessage<EFOpenError>(HasSubstr(missing)));
    const std::string nofolder = dir.File("no/such/folder.bin");
    EXPECT_THAT([&] { TFileStream f(nofolder, fmCreate); }, ThrowsMessage<EFCreateError>(HasSubstr(nofolder)));
    // A folder is not a file.
    EXPECT_THAT([&] { TFileStream f(dir.Path(), fmOpenRead); }, ThrowsMessage<EFOpenError>(HasSubstr(dir.Path())));
}

}  // namespace
}  // namespace plat
