/*
 * Checks how a maker note is taken out of a TIFF into a handler that holds its own block of bytes.
 * NoteFile wraps a note from BuildNote in a one-entry TIFF of either byte order and loads its
 * tags. The tests pass the resulting Env to TIFFReadMakerNote and then question the handler.
 * Whoever changes the block through Data() must call Update afterwards, so that the tags are read
 * again from the new bytes.
 */
#include "imaging/metadata/vltagshandler.h"

#include <gtest/gtest.h>

#include "imaging/metadata/vltiftagsreader.h"
#include "tests/imaging/metadata/tiffbuilder.h"

using namespace velbrin;
using tifftest::Entry;
using tifftest::MakeStream;
using tifftest::TiffBuilder;

namespace {

constexpr uint16_t kMakerNote = 37500;

// A bare IFD (count, entries, next offset 0, values) meant to lie at absolute position At.
std::vector<uint8_t> BuildNote(const TiffBuilder& T, uint32_t At, const std::vector<Entry>& Entries) {
    std::vector<uint8_t> B, Values;
    // Offsets count from the start of the file, so At is part of the sum: seven entries at 26 put
    // the first outside value at 26 + 2 + 84 + 4 = 116.
    const size_t DataAt = At + 2 + 12 * Entries.size() + 4;
    T.Put16(B, uint16_t(Entries.size()));
    for (const Entry& E : Entries) {
        T.Put16(B, E.Tag);
        T.Put16(B, E.Type);
        T.Put32(B, E.Count);
        // A value of up to 4 bytes sits in the entry itself, padded with zeros. A longer one goes
        // behind the directory and the entry holds its offset.
        if (E.Value.size() <= 4) {
            std::vector<uint8_t> F = E.Value;
            F.resize(4, 0);
            B.insert(B.end(), F.begin(), F.end());
        } else {
            T.Put32(B, uint32_t(DataAt + Values.size()));
            Values.insert(Values.end(), E.Value.begin(), E.Value.end());
        }
    }
    T.Put32(B, 0);
    B.insert(B.end(), Values.begin(), Values.end());
    return B;
}

// A TIFF whose only IFD holds the maker note built from NoteEntries (EditNote may spoil it).
struct NoteFile {
    std::vector<uint8_t> Bytes;
    std::unique_ptr<plat::TMemoryStream> Stream;
    TTIFFEnv Env;
    int32_t Pages = 0;

    // This is the note after EditNote, as it went into the file, for comparison with the bytes a
    // handler keeps.
    std::vector<uint8_t> Note;

    // Make and EditNote are plain function pointers, so lambdas passed here cannot capture
    // anything.
    NoteFile(bool Intel, const std::vector<Entry>& (*Make)(const TiffBuilder&),
             void (*EditNote)(const TiffBuilder&, std::vector<uint8_t>&) = nullptr) {
        TiffBuilder T(Intel);
        // The sum is 26 and holds for a directory of one entry only. With a second entry the note
        // would lie further back and the offsets inside it would be wrong.
        const uint32_t NoteAt = 8 + 2 + 12 + 4;  // the value right after the one-entry IFD
        Note = BuildNote(T, NoteAt, Make(T));
        if (EditNote) EditNote(T, Note);
        T.AddIFD({TiffBuilder::Bytes(kMakerNote, Note, 7)});
        Bytes = T.Data();
        Stream = MakeStream(Bytes);
        EXPECT_TRUE(TIFFLoadTags(*Stream, Pages, 0, Env));
    }
};

const std::vector<Entry>& SevenEntries(const TiffBuilder& T) {
    // The vector is refilled on each call because the bytes depend on the byte order of T, so a
    // returned reference shows the entries of the latest call.
    static std::vector<Entry> E;
    // The explicit length 8 keeps the closing NUL in the text. Tag 6 fills the 4 inline bytes
    // exactly, while the 6 bytes of tag 5 go outside, so both ways of storing SHORTs are covered.
    E = {
        T.Shorts(1, {7}),
        T.Longs(2, {9}),
        TiffBuilder::Ascii(3, std::string("Camera1\0", 8)),
        T.Rationals(4, {{3, 4}}),
        T.Shorts(5, {1, 2, 3}),
        T.Shorts(6, {5, 6}),
        TiffBuilder::Bytes(7, {0x11, 0x22}),
    };
    return E;
}

// The top byte is widened before the shift, since in a signed int it could reach the sign bit.
uint32_t LE32(const uint8_t* P) { return P[0] | P[1] << 8 | P[2] << 16 | uint32_t(P[3]) << 24; }

// The parameter is the byte order of the source file, true for little-endian.
class MakerNote : public ::testing::TestWithParam<bool> {};

TEST_P(MakerNote, BecomesASelfContainedLittleEndianBlock) {
    NoteFile F(GetParam(), SevenEntries);
    auto Copy = std::make_unique<TVLTagsHandler>();
    {
        TVLTagsHandler H;
        TIFFReadMakerNote(F.Env, kMakerNote, H);
        ASSERT_EQ(H.Env().NumTags, 7);
        // The block's own bytes are little-endian and its offsets count from its start.
        const auto* B = static_cast<const uint8_t*>(H.Data().Memory());
        const int64_t Size = H.Data().Size();
        EXPECT_EQ(B[0] | B[1] << 8, 7);
        // The fourth entry starts at 2 + 12 * 3 = 38, and its value field lies 8 bytes further on.
        const uint8_t* Rational = B + 2 + ptrdiff_t(12) * 3;
        EXPECT_EQ(Rational[0] | Rational[1] << 8, 4);
        const uint32_t At = LE32(Rational + 8);
        ASSERT_LE(int64_t(At) + 8, Size);
        EXPECT_EQ(LE32(B + At), 3u);
        EXPECT_EQ(LE32(B + At + 4), 4u);
        Copy->Data().LoadFromStream(H.Data());
        Copy->Update();
    }
    F.Stream.reset();  // the copy needs neither the source nor the first handler
    TVLTagsHandler& H = *Copy;
    EXPECT_TRUE(H.Env().Intel);
    EXPECT_EQ(H.GetInteger(1), 7);
    EXPECT_EQ(H.GetInteger(2), 9);
    std::string S;
    H.GetString(3, S);
    EXPECT_EQ(S, "Camera1");
    EXPECT_DOUBLE_EQ(H.GetRational(4), 0.75);
    std::vector<int32_t> V;
    EXPECT_EQ(H.GetIntegerArray(5, V), 3);
    EXPECT_EQ(V, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(H.GetIntegerIndexed(6, 0), 5);
    EXPECT_EQ(H.GetIntegerIndexed(6, 1), 6);
    EXPECT_EQ(H.GetRawData(7), (std::vector<uint8_t>{0x11, 0x22}));
    // The length counts values and not bytes: three SHORTs give 3 though they take 6 bytes.
    EXPECT_EQ(H.TagLength(5), 3u);
}

// A note that is not a bare directory is kept as the file has it (and offers no entries), so a
// save can write it back whole; a directory keeps the entries that lie inside the file.
TEST_P(MakerNote, NotesThatAreNoIFDAreKeptAsTheirBytes) {
    constexpr int Original = -2;
    struct Case {
        const char* Name;
        const std::vector<Entry>& (*Make)(const TiffBuilder&);
        void (*Edit)(const TiffBuilder&, std::vector<uint8_t>&);
        int WantSize;  // bytes in the handler's block; -1: a block of count WantCount; Original
        int WantCount;
    };
    static auto Many = [](const TiffBuilder& T) -> const std::vector<Entry>& {
        static std::vector<Entry> E;
        E.clear();
        for (uint16_t i = 1; i <= 257; ++i) E.push_back(T.Shorts(i, {i}));
        return E;
    };
    static auto None = [](const TiffBuilder&) -> const std::vector<Entry>& {
        static std::vector<Entry> E;
        return E;
    };
    // Entry i starts at 2 + 12 * i, with its type at +2, its count at +4 and its value or offset
    // at +8, so N[4] and N[5] are the type of the first entry. A wrong first type or a directory
    // count that is too large turns the whole note into plain bytes. A bad offset, value or count
    // in one entry costs that entry alone and leaves 6 of 7.
    const Case Cases[] = {
        {"257 entries", +Many, nullptr, Original, 0},
        {"first entry of type 13", SevenEntries,
         [](const TiffBuilder& T, std::vector<uint8_t>& N) {
             std::vector<uint8_t> W;
             T.Put16(W, 13);
             N[4] = W[0];
             N[5] = W[1];
         },
         Original, 0},
        {"count larger than the note", SevenEntries,
         [](const TiffBuilder& T, std::vector<uint8_t>& N) {
             std::vector<uint8_t> W;
             T.Put16(W, 200);
             N[0] = W[0];
             N[1] = W[1];
         },
         Original, 0},
        {"no entries", +None, nullptr, 2, 0},
        {"third entry at offset 0", SevenEntries,
         [](const TiffBuilder& T, std::vector<uint8_t>& N) { T.Set32(N, 2 + 12 * 2 + 8, 0); }, -1, 6},
        {"first entry's inline value 0", SevenEntries,
         [](const TiffBuilder& T, std::vector<uint8_t>& N) { T.Set32(N, 2 + 8, 0); }, -1, 6},
        {"rational past the end", SevenEntries,
         [](const TiffBuilder& T, std::vector<uint8_t>& N) { T.Set32(N, 2 + 12 * 3 + 8, 0x7FFFFFF0u); }, -1, 6},
        {"huge count of a LONG", SevenEntries,
         [](const TiffBuilder& T, std::vector<uint8_t>& N) {
             T.Set32(N, 2 + 12 * 1 + 4, 0x40000001u);  // 4 G bytes in 64 bits, not 4
         },
         -1, 6},
    };
    for (const Case& c : Cases) {
        NoteFile F(GetParam(), c.Make, c.Edit);
        TVLTagsHandler H;
        // The handler starts with other content, to show that the read replaces it.
        H.Data().WriteBuffer("stale", 5);
        H.Update();
        TIFFReadMakerNote(F.Env, kMakerNote, H);
        EXPECT_EQ(H.OriginalBytes(), c.WantSize == Original) << c.Name;
        EXPECT_EQ(H.Env().NumTags, c.WantCount) << c.Name;
        if (c.WantSize == Original) {
            const auto* B = static_cast<const uint8_t*>(H.Data().Memory());
            EXPECT_EQ(std::vector<uint8_t>(B, B + H.Data().Size()), F.Note) << c.Name;
            continue;
        }
        if (c.WantSize >= 0) {
            EXPECT_EQ(H.Data().Size(), c.WantSize) << c.Name;
        }
        if (H.Data().Size() >= 2) {
            const auto* B = static_cast<const uint8_t*>(H.Data().Memory());
            // The count stored in the block must be that of the entries kept, not the one in the
            // source note.
            EXPECT_EQ(B[0] | B[1] << 8, c.WantCount) << c.Name;
        }
    }
}

TEST_P(MakerNote, AbsentOrNegativeNoteGivesAnEmptyHandler) {
    NoteFile F(GetParam(), SevenEntries);
    TVLTagsHandler H;
    TIFFReadMakerNote(F.Env, 999, H);
    EXPECT_EQ(H.Data().Size(), 0);
    // Taken as a signed 32-bit number, this position is negative.
    F.Env.Tags[0].DataPos = 0x80000000u;
    TIFFReadMakerNote(F.Env, kMakerNote, H);
    EXPECT_EQ(H.Data().Size(), 0);
    EXPECT_FALSE(H.TagExists(1));
}

INSTANTIATE_TEST_SUITE_P(Tiff, MakerNote, ::testing::Values(true, false),
                         [](const auto& I) { return I.param ? std::string("II") : std::string("MM"); });

TEST(TagsHandler, ClearingTheBlockForgetsEveryTag) {
    NoteFile F(true, SevenEntries);
    TVLTagsHandler H;
    EXPECT_EQ(H.Env().NumTags, 0);
    TIFFReadMakerNote(F.Env, kMakerNote, H);
    ASSERT_TRUE(H.TagExists(1));
    H.Data().Clear();
    H.Update();
    for (uint16_t Tag = 0; Tag < 10; ++Tag) EXPECT_FALSE(H.TagExists(Tag));
    // An integer read of an absent tag gives 0.
    EXPECT_EQ(H.GetInteger(1), 0);
}

TEST(TagsHandler, BlockWhoseEntriesDoNotFitHasNoEntries) {
    TVLTagsHandler H;
    // Three entries would need 2 + 36 = 38 bytes and the block has 14, so even the entry that is
    // present does not count.
    const uint8_t Block[] = {3, 0, 1, 0, 3, 0, 1, 0, 0, 0, 5, 0, 0, 0};  // 3 entries announced, 1 present
    H.Data().WriteBuffer(Block, sizeof Block);
    H.Update();
    EXPECT_FALSE(H.TagExists(1));
    H.Data().Clear();
    // The block ends right after its entry, without a next offset, and is still read.
    const uint8_t One[] = {1, 0, 1, 0, 3, 0, 1, 0, 0, 0, 5, 0, 0, 0};
    H.Data().WriteBuffer(One, sizeof One);
    H.Update();
    EXPECT_EQ(H.GetInteger(1), 5);
}

}  // namespace
