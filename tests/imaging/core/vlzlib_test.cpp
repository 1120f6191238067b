/*
 * Checks zlib compression and decompression through memory blocks, strings, stream-to-stream
 * routines and the two stream classes. Generators with fixed seeds supply the data, and helpers
 * push it through the stream classes in chosen piece sizes. Results are compared by round trip and
 * with python3's zlib in both directions. Later tests cover progress events, the position of the
 * underlying stream, seek rules, and corrupt, truncated or dictionary input. A compression stream
 * writes its last output in its destructor, so tests that need the complete result close its scope
 * before reading the target.
 */
#include "imaging/core/vlzlib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/rtl/streams.h"
#include "tests/support/testsupport.h"

namespace velbrin {
namespace {

using Bytes = std::vector<uint8_t>;

// Deterministic test data: random stretches, repeated text and zero runs, so that the
// compressed output of every level crosses the 32,768- and 65,536-byte buffer sizes.
Bytes MixedData(size_t Size, uint32_t Seed = 1) {
    // The standard fixes the output of mt19937, and the draws are used directly instead of through
    // a distribution, so a seed gives the same bytes on each platform.
    std::mt19937 rng(Seed);
    Bytes out;
    out.reserve(Size);
    const std::string text = "The quick brown fox jumps over the lazy dog. ";
    while (out.size() < Size) {
        // A stretch is 1000 to 20999 bytes long, and the last one is cut so that the result has
        // exactly Size bytes.
        size_t len = std::min<size_t>(Size - out.size(), 1000 + rng() % 20000);
        switch (rng() % 3) {
            case 0:
                for (size_t i = 0; i < len; ++i) out.push_back(static_cast<uint8_t>(rng()));
                break;
            case 1:
                for (size_t i = 0; i < len; ++i) out.push_back(static_cast<uint8_t>(text[i % text.size()]));
                break;
            default: out.insert(out.end(), len, 0);
        }
    }
    return out;
}

// Bytes without a pattern, which deflate cannot shrink. They make compressed output at least about
// as long as the input.
Bytes RandomData(size_t Size, uint32_t Seed = 7) {
    std::mt19937 rng(Seed);
    Bytes out(Size);
    for (auto& b : out) b = static_cast<uint8_t>(rng());
    return out;
}

Bytes StreamBytes(plat::TMemoryStream& S) {
    // Takes the whole content whatever the stream position is, so callers need not rewind first.
    const auto* p = static_cast<const uint8_t*>(S.Memory());
    return Bytes(p, p + S.Size());
}

// Leaves the position behind the written bytes. A stream that is to be read next has to be
// repositioned by the caller.
void Put(plat::TMemoryStream& S, const Bytes& B) { S.WriteBuffer(B.data(), static_cast<int64_t>(B.size())); }

Bytes Concat(std::initializer_list<Bytes> Parts) {
    Bytes out;
    for (const auto& p : Parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Runs an independent zlib (python3's) once over several inputs: each input goes in with a 4-byte
// little-endian length, Expr makes a list of results from it (named p), and each result comes
// back the same way. One run for many inputs keeps the interpreter start-ups few.
std::vector<Bytes> PythonZlib(const std::string& Expr, const std::vector<Bytes>& Inputs) {
    qmtest::TempDir dir;
    const std::string script = dir.File("z.py");
    // Expr lands in a Python for loop, so it must yield bytes objects. It may give several results
    // per input, as the list over three levels does, and they come back in order.
    const std::string text =
        "import sys,zlib\n"
        "b=sys.stdin.buffer.read();o=sys.stdout.buffer;i=0\n"
        "while i<len(b):\n"
        "  n=int.from_bytes(b[i:i+4],'little');p=b[i+4:i+4+n];i+=4+n\n"
        "  for r in " +
        Expr +
        ":\n"
        "    o.write(len(r).to_bytes(4,'little')+r)\n";
    qmtest::WriteFileBytes(script, Bytes(text.begin(), text.end()));
    Bytes in, out;
    auto putLen = [&](size_t n) {
        for (int k = 0; k < 4; ++k) in.push_back(static_cast<uint8_t>(n >> (8 * k)));
    };
    for (const Bytes& b : Inputs) {
        putLen(b.size());
        in.insert(in.end(), b.begin(), b.end());
    }
    // A fatal assertion is not possible in a function that returns a value. After a failed run the
    // parsing goes on with whatever came back, and callers check the number of results before
    // indexing.
    EXPECT_EQ(qmtest::RunWithInput("python3 '" + script + "'", in, out), 0) << Expr;
    std::vector<Bytes> results;
    for (size_t i = 0; i + 4 <= out.size();) {
        // The top byte is widened first, since 0x80 or more shifted by 24 would not fit a 32-bit
        // int.
        size_t n = out[i] | out[i + 1] << 8 | out[i + 2] << 16 | size_t(out[i + 3]) << 24;
        // A result that was cut off ends the list instead of being read past the end of the
        // output.
        if (i + 4 + n > out.size()) break;
        results.emplace_back(out.begin() + i + 4, out.begin() + i + 4 + n);
        i += 4 + n;
    }
    return results;
}

Bytes CompressWithStream(const Bytes& Data, TZCompressionLevel Level, size_t WriteSize) {
    plat::TMemoryStream target;
    {
        // The inner scope ends before the target is read, because the destructor still has output
        // to write.
        TZCompressionStream z(target, Level);
        // For empty data the loop does not run, and the destructor alone has to produce a valid
        // empty zlib stream. With 300000 bytes in pieces of 65536 there are four full writes and
        // one of 37856.
        for (size_t i = 0; i < Data.size(); i += WriteSize)
            EXPECT_EQ(z.Write(Data.data() + i, static_cast<int64_t>(std::min(WriteSize, Data.size() - i))),
                      static_cast<int64_t>(std::min(WriteSize, Data.size() - i)));
        // The position counts the uncompressed bytes written, not the compressed output.
        EXPECT_EQ(z.Position(), static_cast<int64_t>(Data.size()));
    }
    return StreamBytes(target);
}

// Reads Source through a decompression stream in pieces of ReadSize until a short read.
Bytes DecompressWithStream(plat::TStream& Source, size_t ReadSize) {
    TZDecompressionStream z(Source);
    Bytes out, buf(ReadSize);
    for (;;) {
        // A full read does not tell whether more follows. 300000 bytes in pieces of 1000 take 300
        // full reads and one more that returns 0.
        int64_t n = z.Read(buf.data(), static_cast<int64_t>(ReadSize));
        // Just the first n bytes are new; the rest of the buffer may hold leftovers from the read
        // before.
        out.insert(out.end(), buf.begin(), buf.begin() + n);
        if (n < static_cast<int64_t>(ReadSize)) break;
    }
    return out;
}

Bytes DecompressWithStream(const Bytes& Compressed, size_t ReadSize) {
    plat::TMemoryStream src;
    Put(src, Compressed);
    src.SetPosition(0);
    return DecompressWithStream(src, ReadSize);
}

const TZCompressionLevel kLevels[] = {zcNone, zcFastest, zcDefault, zcMax};
// Matches kLevels index by index, with -1 as zlib's own default. It only labels failures, so a
// change to kLevels has to be repeated here by hand.
const int kZlibLevel[] = {0, 1, -1, 9};

const Bytes& BigData() {
    // Built once on first use and shared by reference, so tests must work on copies when they want
    // to change it.
    static const Bytes data = MixedData(300000);
    return data;
}

// Nothing, a single byte, mixed data and incompressible data. The 140000 random bytes are more
// than two 65,536-byte buffers, so their compressed form spans several as well.
std::vector<Bytes> RoundTripInputs() { return {Bytes{}, Bytes{0x5A}, BigData(), RandomData(140000)}; }

// --- Round trips -------------------------------------------------------------------------------

TEST(ZLibRoundTrip, MemoryBlocksAndStrings) {
    for (const Bytes& data : RoundTripInputs()) {
        for (auto level : kLevels) {
            SCOPED_TRACE(testing::Message() << "size " << data.size() << " level " << level);
            Bytes packed = ZCompress(data.data(), data.size(), level);
            // The last argument is an estimate of the unpacked size. Zero, exact and far too small
            // must give the same result, so a wrong estimate may not cut the output.
            EXPECT_EQ(ZDecompress(packed.data(), packed.size(), 0), data);
            EXPECT_EQ(ZDecompress(packed.data(), packed.size(), data.size() + 1), data);  // exact estimate
            EXPECT_EQ(ZDecompress(packed.data(), packed.size(), 1), data);                // estimate too small

            // Built from a range, so zero bytes in the data stay in the string instead of ending
            // it.
            std::string s(data.begin(), data.end());
            std::string packedStr = ZCompressStr(s, level);
            EXPECT_EQ(packedStr, std::string(packed.begin(), packed.end()));
            EXPECT_EQ(ZDecompressStr(packedStr), s);
        }
    }
}

TEST(ZLibRoundTrip, StreamRoutinesFromTheCurrentPosition) {
    const Bytes prefix = {'H', 'D', 'R'};
    for (const Bytes& data : RoundTripInputs()) {
        for (auto level : kLevels) {
            SCOPED_TRACE(testing::Message() << "size " << data.size() << " level " << level);
            plat::TMemoryStream in, packed, out;
            Put(in, Concat({prefix, data}));
            // Compression has to begin here and not at the start of the stream, or "HDR" would
            // turn up in the unpacked data.
            in.SetPosition(static_cast<int64_t>(prefix.size()));
            ZCompressStream(in, packed, level);
            EXPECT_EQ(ZDecompress(packed.Memory(), static_cast<size_t>(packed.Size()), 0), data);

            // Compressing left the position at the end of the output, and decompression also
            // begins at the current position.
            packed.SetPosition(0);
            ZDecompressStream(packed, out);
            EXPECT_EQ(StreamBytes(out), data);
        }
    }
}

TEST(ZLibRoundTrip, StreamClassesInVariousPieceSizes) {
    // One size below, one equal to and one above the 65,536-byte buffer, used for writing as well
    // as for reading.
    const size_t pieces[] = {1000, 65536, 100000};
    for (const Bytes& data : RoundTripInputs()) {
        for (auto level : kLevels) {
            for (size_t piece : pieces) {
                SCOPED_TRACE(testing::Message() << "size " << data.size() << " level " << level << " piece " << piece);
                Bytes packed = CompressWithStream(data, level, piece);
                EXPECT_EQ(ZDecompress(packed.data(), packed.size(), 0), data);
                EXPECT_EQ(DecompressWithStream(packed, piece), data);
            }
        }
    }
}

// --- Interchange with an independent zlib ----------------------------------------------------------

TEST(ZLibInterop, PythonInflatesWhatWeDeflate) {
    REQUIRE_TOOL("python3");
    const Bytes& data = BigData();
    std::vector<Bytes> ours;  // three ways of deflating per level, then an empty input
    // The order of the pushes matters: the comparison at the end of the test finds the ZCompress
    // result of level k at index 3 * k.
    for (auto level : kLevels) {
        ours.push_back(ZCompress(data.data(), data.size(), level));
        ours.push_back(CompressWithStream(data, level, 50000));
        plat::TMemoryStream in, out;
        Put(in, data);
        in.SetPosition(0);
        ZCompressStream(in, out, level);
        ours.push_back(StreamBytes(out));
    }
    // A null pointer with length 0 counts as empty input and must still give a complete zlib
    // stream.
    ours.push_back(ZCompress(nullptr, 0, zcDefault));
    std::vector<Bytes> theirs = PythonZlib("[zlib.decompress(p)]", ours);
    ASSERT_EQ(theirs.size(), ours.size());
    // Stops before the last entry, which came from the empty input and is checked separately.
    for (size_t i = 0; i + 1 < theirs.size(); ++i) EXPECT_EQ(theirs[i], data) << "stream " << i;
    EXPECT_EQ(theirs.back(), Bytes{});

    // The same zlib with the same level gives the same bytes (stored blocks may be cut
    // differently, so level 0 is left out).
    std::vector<Bytes> python = PythonZlib("[zlib.compress(p,l) for l in (1,-1,9)]", {data});
    ASSERT_EQ(python.size(), 3u);
    // Skips the three results of zcNone: index 3 is zcFastest against level 1, index 6 zcDefault
    // against -1, index 9 zcMax against 9.
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(ours[3 * (i + 1)], python[i]) << "level " << kZlibLevel[i + 1];
}

TEST(ZLibInterop, WeInflateWhatPythonDeflates) {
    REQUIRE_TOOL("python3");
    const Bytes& data = BigData();
    // Only labels failures, and has to list the same levels in the same order as the Python
    // expression below.
    const int levels[] = {0, 1, 6, 9};
    std::vector<Bytes> packed = PythonZlib("[zlib.compress(p,l) for l in (0,1,6,9)]", {data});
    ASSERT_EQ(packed.size(), std::size(levels));
    for (size_t i = 0; i < packed.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "python level " << levels[i]);
        EXPECT_EQ(ZDecompress(packed[i].data(), packed[i].size(), 0), data);
        EXPECT_EQ(DecompressWithStream(packed[i], 40000), data);
        plat::TMemoryStream in, out;
        Put(in, packed[i]);
        in.SetPosition(0);
        ZDecompressStream(in, out);
        EXPECT_EQ(StreamBytes(out), data);
    }
}

// --- Compression stream ----------------------------------------------------------------------------

TEST(ZCompressionStream, OutputAppearsWhenTheStreamIsDestroyed) {
    plat::TMemoryStream target;
    const Bytes prefix = {1, 2, 3, 4};
    // Leaves the target at position 4, which is where the compressed data has to begin.
    Put(target, prefix);
    {
        TZCompressionStream z(target, zcDefault);
        const uint8_t one = 'x';
        EXPECT_EQ(z.Write(&one, 1), 1);
        EXPECT_EQ(target.Size(), 4);  // nothing yet: the output waits in the buffer
        target.SetPosition(0);        // someone else uses the target in between
    }
    // By now the destructor has written the output. It has to return to its own place in the
    // target first; writing at position 0 would overwrite the prefix.
    Bytes all = StreamBytes(target);
    ASSERT_GT(all.size(), prefix.size());
    EXPECT_EQ(Bytes(all.begin(), all.begin() + 4), prefix);  // written behind the prefix
    Bytes packed(all.begin() + 4, all.end());
    EXPECT_EQ(ZDecompress(packed.data(), packed.size(), 0), Bytes{'x'});
    if (qmtest::ToolAvailable("python3")) {
        EXPECT_EQ(PythonZlib("[zlib.decompress(p)]", {packed}), std::vector<Bytes>{Bytes{'x'}});
    }
}

TEST(ZCompressionStream, CompressionRate) {
    plat::TMemoryStream t1, t2;
    TZCompressionStream stored(t1, zcNone), packed(t2, zcMax);
    // The rate behaves as the percentage saved: 0 without input, negative when the output is
    // larger than the input, and near 100 for long runs of zeros.
    EXPECT_EQ(stored.GetCompressionRate(), 0.0f);  // before any input
    // Stored blocks add their headers to incompressible data: more comes out than goes in.
    const Bytes random = RandomData(300000);
    stored.Write(random.data(), static_cast<int64_t>(random.size()));
    EXPECT_LT(stored.GetCompressionRate(), 0.0f);
    const Bytes zeros(1 << 20, 0);
    packed.Write(zeros.data(), static_cast<int64_t>(zeros.size()));
    EXPECT_GT(packed.GetCompressionRate(), 90.0f);
}

TEST(ZCompressionStream, ProgressOncePerFullBuffer) {
    plat::TMemoryStream target;
    int events = 0;
    {
        TZCompressionStream z(target, zcNone);
        // Set before the first write, since an event from an earlier full buffer would be missing
        // from the count.
        z.OnProgress = [&](plat::TObject* Sender) {
            EXPECT_EQ(Sender, &z);
            ++events;
        };
        const Bytes data = RandomData(300000);
        for (size_t i = 0; i < data.size(); i += 7000)
            z.Write(data.data() + i, static_cast<int64_t>(std::min<size_t>(7000, data.size() - i)));
        // Only whole 65,536-byte buffers have reached the target so far, one event each.
        EXPECT_GE(events, 4);
        // Ties the events to what was written: a partly filled buffer sent early, or a buffer sent
        // without an event, breaks the equality.
        EXPECT_EQ(target.Size(), int64_t(events) * 65536);
    }
    EXPECT_GT(target.Size(), 300000);  // the destructor wrote the rest
}

TEST(ZCompressionStream, UnsupportedOperationsRaise) {
    plat::TMemoryStream target;
    TZCompressionStream z(target, zcDefault);
    uint8_t b = 0;
    z.Write("abc", 3);
    // Moving by 0 from the current position is the one seek allowed here, as a way to ask for the
    // position. Even going to the beginning with offset 0 is refused below.
    EXPECT_EQ(z.Seek(0, plat::soCurrent), 3);
    auto expectInvalid = [](auto&& Op) {
        try {
            Op();
            ADD_FAILURE() << "no exception";
        } catch (const EZCompressionError& e) {
            EXPECT_EQ(e.Message(), "Invalid ZStream operation!");
        }
    };
    expectInvalid([&] { z.Read(&b, 1); });
    expectInvalid([&] { z.Seek(0, plat::soBeginning); });
    expectInvalid([&] { z.Seek(1, plat::soCurrent); });
    expectInvalid([&] { z.Seek(0, plat::soEnd); });
}

// --- Decompression stream --------------------------------------------------------------------------

class ZDecompressionStreamTest : public testing::Test {
protected:
    // The source holds 1000 bytes of 0xEE, the compressed data and then "TAIL", and starts at the
    // compressed data. A decompression stream that mistakes its start or end therefore meets bytes
    // that do not belong to it.
    void SetUp() override {
        Packed = ZCompress(Data.data(), Data.size(), zcDefault);
        Put(Source, Concat({Prefix, Packed, Suffix}));
        Source.SetPosition(static_cast<int64_t>(Prefix.size()));
    }
    Bytes ReadN(TZDecompressionStream& Z, size_t N) {
        Bytes out(N);
        // Shrinks the result to the bytes delivered, so a short read shows as a shorter vector in
        // the comparison.
        out.resize(static_cast<size_t>(Z.Read(out.data(), static_cast<int64_t>(N))));
        return out;
    }
    Bytes Part(size_t From, size_t Count) { return Bytes(Data.begin() + From, Data.begin() + From + Count); }

    const Bytes Data = MixedData(200000, 3);
    const Bytes Prefix = Bytes(1000, 0xEE);
    const Bytes Suffix = {'T', 'A', 'I', 'L'};
    Bytes Packed;
    // A member, so it outlives the decompression stream that each test creates over it as a local.
    plat::TMemoryStream Source;
};

TEST_F(ZDecompressionStreamTest, LeavesTheSourceJustBehindTheCompressedData) {
    TZDecompressionStream z(Source);
    // Asks for more than there is, so the stream has to reach the end of the compressed data and
    // not just the last data byte.
    EXPECT_EQ(ReadN(z, Data.size() + 10), Data);
    // The source is read in large blocks that can take in the suffix too, so the stream has to
    // move the position back to the exact end.
    EXPECT_EQ(Source.Position(), static_cast<int64_t>(Prefix.size() + Packed.size()));
    EXPECT_EQ(ReadN(z, 10), Bytes{});  // the end stays the end
    Bytes tail(Suffix.size());
    Source.ReadBuffer(tail.data(), static_cast<int64_t>(tail.size()));
    EXPECT_EQ(tail, Suffix);
}

TEST_F(ZDecompressionStreamTest, RestoresTheSourcePositionWhenMovedInBetween) {
    TZDecompressionStream z(Source);
    EXPECT_EQ(ReadN(z, 5000), Part(0, 5000));
    // Someone else moves the source. The next read must still go on at byte 5000 of the data.
    Source.SetPosition(0);
    EXPECT_EQ(ReadN(z, 5000), Part(5000, 5000));
}

TEST_F(ZDecompressionStreamTest, RewindReturnsToTheStartOfTheCompressedData) {
    TZDecompressionStream z(Source);
    EXPECT_EQ(ReadN(z, 150000), Part(0, 150000));
    // The beginning means source position 1000, where the stream was created, and not position 0
    // of the source, which holds the prefix.
    EXPECT_EQ(z.Seek(0, plat::soBeginning), 0);
    EXPECT_EQ(z.Position(), 0);
    EXPECT_EQ(ReadN(z, Data.size() + 1), Data);
    // Also after the end was reached.
    EXPECT_EQ(z.Seek(0, plat::soBeginning), 0);
    EXPECT_EQ(ReadN(z, 100), Part(0, 100));
}

TEST_F(ZDecompressionStreamTest, SeekRules) {
    TZDecompressionStream z(Source);
    EXPECT_EQ(z.Size(), static_cast<int64_t>(Data.size()));  // from the start: read through, then rewound
    EXPECT_EQ(z.Position(), 0);
    EXPECT_EQ(z.Seek(10, plat::soCurrent), 10);
    EXPECT_EQ(ReadN(z, 5), Part(10, 5));
    // The position is 15 here, so the stream gets to 70000 by unpacking and dropping the bytes in
    // between.
    EXPECT_EQ(z.Seek(70000, plat::soBeginning), 70000);  // forward from the beginning
    EXPECT_EQ(z.Seek(70000, plat::soBeginning), 70000);  // where it is already
    EXPECT_EQ(ReadN(z, 5), Part(70000, 5));

    auto expectInvalid = [](auto&& Op) {
        try {
            Op();
            ADD_FAILURE() << "no exception";
        } catch (const EZDecompressionError& e) {
            EXPECT_EQ(e.Message(), "Invalid ZStream operation!");
        }
    };
    expectInvalid([&] { z.Seek(-1, plat::soCurrent); });
    // The position is 70005. Going back is possible only as a full rewind to 0, not to a point in
    // between.
    expectInvalid([&] { z.Seek(100, plat::soBeginning); });  // backwards
    expectInvalid([&] { z.Seek(-1, plat::soEnd); });
    expectInvalid([&] { z.Seek(-5, plat::soBeginning); });
    expectInvalid([&] { z.Write("x", 1); });
    EXPECT_EQ(z.Position(), 70005);  // refused seeks do not move

    // From the end, offset 0 is accepted and unpacks everything that is left; the offset of -1
    // above is refused.
    EXPECT_EQ(z.Seek(0, plat::soEnd), static_cast<int64_t>(Data.size()));
    // Moving forward is a valid operation in itself, so running out of data raises a read error
    // and not the invalid-operation message.
    EXPECT_THROW(z.Seek(1, plat::soCurrent), plat::EReadError);  // skipping past the end
}

TEST_F(ZDecompressionStreamTest, ProgressOncePerSourceRead) {
    TZDecompressionStream z(Source);
    int events = 0;
    z.OnProgress = [&](plat::TObject* Sender) {
        EXPECT_EQ(Sender, &z);
        ++events;
    };
    // The extra byte makes the stream read on to the end, so the last source piece is counted.
    ReadN(z, Data.size() + 1);
    // The source is read in pieces of 65,536 bytes from the start of the compressed data until
    // the piece that holds its end.
    EXPECT_EQ(events, static_cast<int>((Packed.size() + 65535) / 65536));
}

// --- Bad input ---------------------------------------------------------------------------------------

template <typename E>
void ExpectRaises(const std::function<void()>& Op, const std::string& Message) {
    // Catches E alone, so an exception of another type leaves the function and fails the test.
    try {
        Op();
        ADD_FAILURE() << "no exception, expected \"" << Message << "\"";
    } catch (const E& e) {
        EXPECT_EQ(e.Message(), Message);
    }
}

TEST(ZLibBadInput, CorruptDataRaisesDataError) {
    const Bytes data = MixedData(100000, 5);
    const Bytes good = ZCompress(data.data(), data.size(), zcDefault);
    struct Corruption {
        const char* What;
        size_t Index;
        uint8_t Value;
    };
    // Each change trips a different check. Flipping the lowest bit of byte 1 breaks the rule that
    // the two header bytes form a multiple of 31. 0x07 as the first deflate byte selects the
    // reserved block type 3. The last byte belongs to the Adler-32 checksum, which can be compared
    // only after all the data has been unpacked.
    const Corruption cases[] = {
        {"header check", 1, static_cast<uint8_t>(good[1] ^ 1)},
        {"invalid block type", 2, 0x07},
        {"checksum", good.size() - 1, static_cast<uint8_t>(good.back() ^ 0xFF)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        Bytes bad = good;
        bad[c.Index] = c.Value;
        ExpectRaises<EZDecompressionError>([&] { ZDecompress(bad.data(), bad.size(), 0); }, "data error");
        ExpectRaises<EZDecompressionError>([&] { ZDecompressStr(std::string(bad.begin(), bad.end())); }, "data error");
        ExpectRaises<EZDecompressionError>(
            [&] {
                plat::TMemoryStream in, out;
                Put(in, bad);
                in.SetPosition(0);
                ZDecompressStream(in, out);
            },
            "data error");
        ExpectRaises<EZDecompressionError>([&] { DecompressWithStream(bad, 65536); }, "data error");
    }
}

TEST(ZLibBadInput, TruncatedDataRaisesOrReadsShort) {
    const Bytes& data = BigData();
    const Bytes good = ZCompress(data.data(), data.size(), zcFastest);
    // The cuts leave nothing, half the header, the bare header, about half of the stream, and
    // everything but the last checksum byte.
    for (size_t keep : {size_t(0), size_t(1), size_t(2), good.size() / 2, good.size() - 1}) {
        SCOPED_TRACE(testing::Message() << "keeping " << keep << " of " << good.size());
        Bytes cut(good.begin(), good.begin() + keep);
        EXPECT_THROW(ZDecompress(cut.data(), cut.size(), 0), EZDecompressionError);
        // With the full size as estimate the output has enough room, but the missing end must
        // still be noticed.
        EXPECT_THROW(ZDecompress(cut.data(), cut.size(), data.size()), EZDecompressionError);
        plat::TMemoryStream in, out;
        Put(in, cut);
        in.SetPosition(0);
        EXPECT_THROW(ZDecompressStream(in, out), EZDecompressionError);

        // The stream class delivers what it could and then answers short reads (all of the data
        // when only the checksum is cut).
        Bytes got = DecompressWithStream(cut, 50000);
        // True for each cut but the last. With only a checksum byte missing, all of the data may
        // already have been delivered.
        if (keep < good.size() / 2 + 1) {
            EXPECT_LT(got.size(), data.size());
        }
        EXPECT_LE(got.size(), data.size());
        // Whatever arrives has to be the beginning of the real data, without gaps or made-up
        // bytes.
        EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin()));
    }
}

TEST(ZLibBadInput, PresetDictionaryIsRefusedNotLoopedOn) {
    // A zlib header announcing a preset dictionary (FDICT), its identifier, then data.
    const Bytes withDict = {0x78, 0xBB, 0x00, 0x01, 0x02, 0x03, 0x4B, 0x04, 0x00};
    ExpectRaises<EZDecompressionError>([&] { ZDecompress(withDict.data(), withDict.size(), 0); }, "need dictionary");
    ExpectRaises<EZDecompressionError>(
        [&] {
            plat::TMemoryStream in, out;
            Put(in, withDict);
            in.SetPosition(0);
            ZDecompressStream(in, out);
        },
        "need dictionary");
    ExpectRaises<EZDecompressionError>([&] { DecompressWithStream(withDict, 100); }, "need dictionary");
}

TEST(ZLibBadInput, StreamRoutineLeavesTrailingDataInTheInput) {
    const Bytes data = MixedData(50000, 9);
    const Bytes packed = ZCompress(data.data(), data.size(), zcMax);
    plat::TMemoryStream in, out;
    Put(in, Concat({packed, Bytes{'M', 'O', 'R', 'E'}}));
    in.SetPosition(0);
    ZDecompressStream(in, out);
    EXPECT_EQ(StreamBytes(out), data);
    // The input is smaller than one read block, so "MORE" can be taken in with the compressed
    // data. The routine has to set the position back for a caller that reads on from there.
    EXPECT_EQ(in.Position(), static_cast<int64_t>(packed.size()));
}

}  // namespace
}  // namespace velbrin
