/*
 * Pins down how an ordered list of typed byte segments behaves when it is edited, assigned, sorted
 * and streamed. Small helpers turn text into bytes, add segments and copy payloads back out, so
 * that checks compare whole byte vectors. Sorting is tested in two ways: exact results for the
 * 0xE1 segments, and a general order check that uses payloads as position tags. The stream tests
 * fix the byte layout in both directions and require a read error for malformed input.
 */
#include "imaging/metadata/vlmarkerlist.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/sysutils.h"

namespace velbrin {
namespace {

using Bytes = std::vector<uint8_t>;

// Takes the string's full length, so an embedded zero byte survives if the argument is already a
// std::string. A plain literal is cut at its first zero.
Bytes B(const std::string& S) { return Bytes(S.begin(), S.end()); }

// Returns a copy, so the result stays valid after the list is edited. A length of 0 gives an empty
// vector.
Bytes Payload(const TVLMarkerList& L, int32_t i) {
    const uint8_t* p = L.GetMarkerData(i);
    return Bytes(p, p + L.GetMarkerLength(i));
}

// The length is narrowed to 16 bits, so Data must not exceed 65535 bytes; 65536 would wrap to 0.
void Add(TVLMarkerList& L, uint8_t Type, const Bytes& Data) {
    L.AddMarker(Type, Data.data(), static_cast<uint16_t>(Data.size()));
}

const Bytes kExif = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42};
// The zero byte is appended as a separate char because inside the literal it would end the
// conversion to std::string.
const Bytes kXmp = B(std::string("http://ns.adobe.com/xap/1.0/") + '\0' + "<x/>");

TEST(TVLMarkerList, EditingKeepsTypesAndPrivateCopies) {
    TVLMarkerList L;
    EXPECT_EQ(L.GetCount(), 0);
    EXPECT_EQ(L.IndexOf(0xE1), -1);

    Bytes com = B("a comment");
    EXPECT_EQ(L.AddMarker(0xFE, com.data(), uint16_t(com.size())), 0);
    com[0] = 'X';  // the list holds its own copy
    EXPECT_EQ(Payload(L, 0), B("a comment"));
    EXPECT_EQ(L.AddMarker(0xE1, kExif.data(), uint16_t(kExif.size())), 1);
    EXPECT_EQ(L.AddMarker(0xE1, kXmp.data(), uint16_t(kXmp.size())), 2);

    const Bytes app0 = B("JFIF");
    // InsertMarker takes the data before the type, the reverse of AddMarker. Inserting at 0 moves
    // the comment to 1, the Exif block to 2 and the XMP block to 3.
    L.InsertMarker(0, app0.data(), 0xE0, uint16_t(app0.size()));
    ASSERT_EQ(L.GetCount(), 4);
    EXPECT_EQ(L.GetMarkerType(0), 0xE0);
    EXPECT_EQ(L.GetMarkerType(1), 0xFE);
    EXPECT_EQ(L.IndexOf(0xE1), 2);  // the first of two
    EXPECT_EQ(L.GetMarkerLength(2), kExif.size());

    // The stream holds the payload and is handed out at position 0.
    plat::TMemoryStream* s = L.GetMarkerStream(2);
    // Moves off the start so that the next call has to rewind the stream for the position check to
    // hold.
    s->SetPosition(3);
    s = L.GetMarkerStream(2);
    EXPECT_EQ(s->Position(), 0);
    EXPECT_EQ(s->Size(), int64_t(kExif.size()));

    // Replacing a payload with bytes taken from itself.
    L.SetMarker(3, 0xED, L.GetMarkerData(3), 4);
    // Marker 3 held kXmp, which begins with "http". Those four bytes survive only if SetMarker
    // reads its source before giving up the old payload.
    EXPECT_EQ(L.GetMarkerType(3), 0xED);
    EXPECT_EQ(Payload(L, 3), B("http"));

    L.DeleteMarker(1);
    ASSERT_EQ(L.GetCount(), 3);
    EXPECT_EQ(L.GetMarkerType(1), 0xE1);
    EXPECT_EQ(L.IndexOf(0xFE), -1);

    // A null pointer is accepted with length 0. Three markers remained, so this one lands at index
    // 3.
    L.AddMarker(0xE2, nullptr, 0);  // an empty payload
    EXPECT_EQ(L.GetMarkerLength(3), 0);

    // With four markers the valid indexes are 0 to 3, so 4 is the first one past the end.
    EXPECT_THROW(L.GetMarkerType(4), plat::EListError);
    EXPECT_THROW(L.DeleteMarker(-1), plat::EListError);

    L.Clear();
    EXPECT_EQ(L.GetCount(), 0);
}

TEST(TVLMarkerList, AssignCopiesEveryMarkerAndIgnoresNil) {
    TVLMarkerList Src, Dst;
    Add(Src, 0xE0, B("JFIF"));
    Add(Src, 0xFE, B("note"));
    Add(Dst, 0xE5, B("old"));

    Dst.Assign(nullptr);
    ASSERT_EQ(Dst.GetCount(), 1);
    EXPECT_EQ(Dst.GetMarkerType(0), 0xE5);

    // Dst already holds one marker, so a count of 2 rather than 3 shows that Assign replaces the
    // contents instead of appending.
    Dst.Assign(&Src);
    ASSERT_EQ(Dst.GetCount(), 2);
    EXPECT_EQ(Dst.GetMarkerType(0), 0xE0);
    EXPECT_EQ(Payload(Dst, 1), B("note"));
    Src.GetMarkerData(1)[0] = 'N';
    EXPECT_EQ(Payload(Dst, 1), B("note"));
}

TEST(TVLMarkerList, SortPutsTheExifApp1FirstAmongApp1) {
    TVLMarkerList L;
    Add(L, 0xE2, B("ICC_PROFILE"));
    Add(L, 0xE1, kXmp);
    Add(L, 0xFE, B("comment"));
    Add(L, 0xE1, kExif);
    Add(L, 0xE0, B("JFIF"));
    L.Sort();
    ASSERT_EQ(L.GetCount(), 5);
    // Types ascend, and within 0xE1 the Exif block must overtake the XMP block that was added
    // before it.
    const uint8_t wantTypes[] = {0xE0, 0xE1, 0xE1, 0xE2, 0xFE};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(L.GetMarkerType(i), wantTypes[i]) << i;
    EXPECT_EQ(Payload(L, 0), B("JFIF"));
    EXPECT_EQ(Payload(L, 1), kExif);
    EXPECT_EQ(Payload(L, 2), kXmp);
    EXPECT_EQ(Payload(L, 3), B("ICC_PROFILE"));
    EXPECT_EQ(Payload(L, 4), B("comment"));
    // With two EXIF blocks the later one (a refreshed block is appended) leads; the rest keep their order.
    Bytes Later = kExif;
    // The extra byte tells this block apart from kExif while keeping the same Exif prefix.
    Later.push_back('2');
    Add(L, 0xE1, Later);
    L.Sort();
    ASSERT_EQ(L.GetCount(), 6);
    EXPECT_EQ(Payload(L, 1), Later);
    EXPECT_EQ(Payload(L, 2), kExif);
    EXPECT_EQ(Payload(L, 3), kXmp);
}

// Segments of one type keep their order: a resource block split over consecutive APP13 segments
// must be written in sequence.
TEST(TVLMarkerList, SortKeepsTheOrderOfSegmentsOfOneType) {
    const std::vector<std::vector<uint8_t>> Cases = {
        {0xED, 0xED},
        {0xED, 0xED, 0xED},
        {0xFE, 0xED, 0xE1, 0xED, 0xE2, 0xED, 0xE0, 0xED},
        {0xED, 0xE2, 0xE2, 0xE2, 0xED, 0xE1, 0xFE, 0xFE},
    };
    for (const auto& Types : Cases) {
        TVLMarkerList L;
        // Each payload is the segment's original index in decimal, which lets the loop below
        // recover where it came from after sorting.
        for (size_t i = 0; i < Types.size(); ++i) Add(L, Types[i], B(std::to_string(i)));
        L.Sort();
        ASSERT_EQ(L.GetCount(), int32_t(Types.size()));
        int32_t Last = -1;  // the original position of the previous segment of the same type
        for (int32_t i = 0; i < L.GetCount(); ++i) {
            const Bytes P = Payload(L, i);
            const int32_t From = std::stoi(std::string(P.begin(), P.end()));
            EXPECT_EQ(L.GetMarkerType(i), Types[size_t(From)]);
            if (i > 0) {
                EXPECT_GE(L.GetMarkerType(i), L.GetMarkerType(i - 1));
                // Positions need to rise only within one type. The last case sorts to original
                // positions 5, 1, 2, 3, 0, 4, 6, 7, where the drop from 3 to 0 is fine because the
                // type changes from 0xE2 to 0xED.
                if (L.GetMarkerType(i) == L.GetMarkerType(i - 1)) {
                    EXPECT_GT(From, Last) << "at " << i;
                }
            }
            Last = From;
        }
    }
}

TEST(TVLMarkerList, SortOfEmptyAndSingleListsIsHarmless) {
    TVLMarkerList L;
    L.Sort();
    EXPECT_EQ(L.GetCount(), 0);
    Add(L, 0xE1, kExif);
    L.Sort();
    ASSERT_EQ(L.GetCount(), 1);
    EXPECT_EQ(Payload(L, 0), kExif);
}

TEST(TVLMarkerList, StreamFormIsTheDocumentedLayoutAndReadsBack) {
    TVLMarkerList L;
    Add(L, 0xFE, B("hi"));
    Add(L, 0xE1, Bytes{});
    plat::TMemoryStream s;
    L.SaveToStream(s);
    // Count and lengths are 32-bit little-endian. The total is 5 header bytes, 7 for the first
    // marker and 5 for the empty one, 17 in all.
    const Bytes want = {0,    2, 0, 0, 0,            // reserved, count
                        0xFE, 2, 0, 0, 0, 'h', 'i',  // type, length, payload
                        0xE1, 0, 0, 0, 0};
    ASSERT_EQ(s.Size(), int64_t(want.size()));
    const auto* p = static_cast<const uint8_t*>(s.Memory());
    EXPECT_EQ(Bytes(p, p + s.Size()), want);

    TVLMarkerList R;
    // Loading must discard this marker, leaving only the two from the stream.
    Add(R, 0xE5, B("dropped"));
    s.SetPosition(0);
    R.LoadFromStream(s);
    ASSERT_EQ(R.GetCount(), 2);
    EXPECT_EQ(R.GetMarkerType(0), 0xFE);
    EXPECT_EQ(Payload(R, 0), B("hi"));
    EXPECT_EQ(R.GetMarkerType(1), 0xE1);
    EXPECT_EQ(R.GetMarkerLength(1), 0);
}

TEST(TVLMarkerList, HostileStreamsRaiseReadErrors) {
    const Bytes cases[] = {
        {},                                             // nothing at all
        {0, 1, 0, 0},                                   // count cut short
        {0, 0xFF, 0xFF, 0xFF, 0xFF},                    // negative count
        {0, 0xFF, 0xFF, 0xFF, 0x7F},                    // count far beyond the stream
        {0, 1, 0, 0, 0, 0xE1, 0xFF, 0xFF, 0xFF, 0xFF},  // negative length
        {0, 1, 0, 0, 0, 0xE1, 10, 0, 0, 0, 'a', 'b'},   // payload past the end
        {0, 1, 0, 0, 0, 0xE1, 0, 0, 1, 0},              // 65536 bytes: more than a segment holds
        {0, 2, 0, 0, 0, 0xE1, 0, 0, 0, 0, 0xE2},        // second marker cut short
    };
    for (const Bytes& c : cases) {
        plat::TMemoryStream s;
        // An empty vector may return a null data pointer, so the write is skipped and the stream
        // stays empty.
        if (!c.empty()) s.WriteBuffer(c.data(), int64_t(c.size()));
        s.SetPosition(0);
        TVLMarkerList L;
        EXPECT_THROW(L.LoadFromStream(s), plat::EReadError) << c.size();
    }
}

}  // namespace
}  // namespace velbrin
