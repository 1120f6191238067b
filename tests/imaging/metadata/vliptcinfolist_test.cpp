/*
 * Checks how a list of IPTC datasets is written to and read from binary blocks, and how the list's
 * own operations behave. Save turns a list into a plain or a Photoshop-framed block, Parse reads a
 * block into a fresh list, and Items copies a list into plain values for comparison. The two forms
 * differ in the record version 2:0, which the plain one carries and the Photoshop one leaves out;
 * Without20 evens this out. Hand-written bytes fix the layout, a table of blocks covers damaged
 * input, and the last tests compare the result with what exiftool reads from the same JPEG.
 */
#include "imaging/metadata/vliptcinfolist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/rtl/sysutils.h"
#include "tests/support/oracles.h"
#include "tests/support/paramprint.h"
#include "tests/support/testsupport.h"

namespace velbrin {
namespace {

using Bytes = std::vector<uint8_t>;

// Data holds raw bytes in a string, zero bytes included, so its size and not a terminator marks
// the end.
struct Dataset {
    int32_t Record, DataSet;
    std::string Data;
    bool operator==(const Dataset& o) const { return Record == o.Record && DataSet == o.DataSet && Data == o.Data; }
};

// The size is printed too, because zero bytes in the data are not visible in the text.
std::ostream& operator<<(std::ostream& os, const Dataset& d) {
    return os << d.Record << ":" << d.DataSet << " (" << d.Data.size() << " bytes) \"" << d.Data << "\"";
}

std::vector<Dataset> Items(const TVLIPTCInfoList& L) {
    std::vector<Dataset> r;
    r.reserve(size_t(L.GetCount()));
    for (int32_t i = 0; i < L.GetCount(); ++i) r.push_back({L.GetRecordNumber(i), L.GetDataSet(i), L.GetStrings(i)});
    return r;
}

Bytes Save(const TVLIPTCInfoList& L, bool Photoshop) {
    std::unique_ptr<uint8_t[]> buf;
    // Starts at -1 so that a length never set is not taken for the 0 of an empty list.
    int32_t len = -1;
    L.SaveToStandardBuffer(buf, len, Photoshop);
    // No bytes must also mean no buffer, so a caller can test either of the two.
    if (len == 0) {
        EXPECT_EQ(buf, nullptr);
        return {};
    }
    return Bytes(buf.get(), buf.get() + len);
}

// A new list each time, so nothing of the list that was saved can leak into the result.
std::vector<Dataset> Parse(const Bytes& Block) {
    TVLIPTCInfoList L;
    L.LoadFromStandardBuffer(Block.data(), int32_t(Block.size()));
    return Items(L);
}

// Works on its own copy and drops each 2:0 item, whatever its value and position.
std::vector<Dataset> Without20(std::vector<Dataset> v) {
    std::erase_if(v, [](const Dataset& d) { return d.Record == 2 && d.DataSet == 0; });
    return v;
}

// 22 bytes: the 14 of the signature with its zero, "8BIM", the resource number 0x0404 and an empty
// name padded to two bytes. The four-byte resource size follows at offset 22 and the datasets
// begin at 26, the offsets used by the tests below.
const Bytes kPhotoshopHead = {'P', 'h', 'o', 't', 'o', 's', 'h', 'o',  'p',  ' ', '3',
                              '.', '0', 0,   '8', 'B', 'I', 'M', 0x04, 0x04, 0,   0};

// ---- building the block ------------------------------------------------------------------------

TEST(IPTCStandardBuffer, EmptyListGivesNoBlockInBothForms) {
    TVLIPTCInfoList L;
    // With no items, not even the record version or the Photoshop head is written.
    EXPECT_TRUE(Save(L, false).empty());
    EXPECT_TRUE(Save(L, true).empty());
}

TEST(IPTCStandardBuffer, PlainFormOfOneCaption) {
    TVLIPTCInfoList L;
    L.AddStringItem(2, 120, "Hello");
    // Each dataset is a tag byte 1C, the record, the number, a two-byte length with the high byte
    // first, and the data. The version takes 7 bytes and the caption 10, and the 17 in all are
    // padded to 18.
    const Bytes want = {0x1C, 2, 0,    0, 2, 0,   2,                       // record version 2
                        0x1C, 2, 0x78, 0, 5, 'H', 'e', 'l', 'l', 'o', 0};  // pad to even length
    EXPECT_EQ(Save(L, false), want);
}

TEST(IPTCStandardBuffer, PhotoshopFormOfOneCaption) {
    TVLIPTCInfoList L;
    L.AddStringItem(2, 120, "Hello");
    Bytes want = kPhotoshopHead;
    const Bytes rest = {0,    0, 0,    10,  // resource size: the dataset only
                        0x1C, 2, 0x78, 0,  5, 'H', 'e', 'l', 'l', 'o'};
    want.insert(want.end(), rest.begin(), rest.end());
    // 22 bytes of head, 4 of size and 10 of dataset: already even, so no pad byte follows.
    ASSERT_EQ(want.size(), 36u);
    EXPECT_EQ(Save(L, true), want);
}

TEST(IPTCStandardBuffer, PadByteIsNotCountedInTheResourceSize) {
    TVLIPTCInfoList L;
    L.AddStringItem(2, 25, "abcd");  // 26 + 9 bytes: odd
    const Bytes b = Save(L, true);
    ASSERT_EQ(b.size(), 36u);
    // A pad byte counted here would make the size 10, and a reader would take the zero for part of
    // the datasets.
    EXPECT_EQ(Bytes(b.begin() + 22, b.begin() + 26), (Bytes{0, 0, 0, 9}));
    EXPECT_EQ(b.back(), 0);
}

// The list's record version heads the application record once, with its own value (a file's
// version 4 is not made 2); one that is not a 2-byte number gives way to version 2.
TEST(IPTCStandardBuffer, TheRecordVersionIsWrittenOnceAtItsPlaceAndEmptyItemsAreNot) {
    TVLIPTCInfoList L;
    L.AddStringItem(1, 90, "\x1b%G");
    L.AddStringItem(2, 0, std::string("\0\4", 2));
    // Emptied or added empty through the list, an item means a cleared field and leaves no
    // dataset. The two remaining ones take 8 and 7 bytes, and one pad byte makes 16.
    L.AddStringItem(2, 25, "");
    const Bytes plain = {0x1C, 1, 90, 0, 3, 0x1b, '%', 'G', 0x1C, 2, 0, 0, 2, 0, 4, 0};
    EXPECT_EQ(Save(L, false), plain);
    TVLIPTCInfoList Odd;
    // Three bytes cannot be a version number, so 0, 2 is written in its place. The 13 bytes of
    // both datasets are then padded to 14.
    Odd.AddStringItem(2, 0, "abc");
    Odd.AddStringItem(2, 120, "x");
    EXPECT_EQ(Save(Odd, false), (Bytes{0x1C, 2, 0, 0, 2, 0, 2, 0x1C, 2, 120, 0, 1, 'x', 0}));
    // The Photoshop form drops the version as well, which leaves the 8 bytes of the charset
    // dataset behind the 26 of the head.
    const Bytes ps = Save(L, true);
    ASSERT_EQ(ps.size(), 26u + 8u);
    EXPECT_EQ(Bytes(ps.begin() + 22, ps.end()), (Bytes{0, 0, 0, 8, 0x1C, 1, 90, 0, 3, 0x1b, '%', 'G'}));
}

// An empty dataset a block held (an empty keyword another program wrote) is data: the list read
// from the block writes it back at its place, in both forms, also after other items changed. An
// item emptied through the list is a field cleared, and goes.
TEST(IPTCStandardBuffer, EmptyDatasetsReadFromABlockAreWrittenAndEmptiedOnesAreNot) {
    // Four datasets at indices 0 to 3; the second is a keyword of length 0, the one whose fate the
    // rows follow.
    const Bytes Block = {0x1C, 2,   25, 0, 3,   'o', 'n',  'e', 0x1C, 2, 25, 0,   0,   0x1C,
                         2,    120, 0,  2, 'h', 'i', 0x1C, 2,   25,   0, 3,  't', 'w', 'o'};
    // Whether an empty item is written depends on where it came from and not on its text: in "an
    // empty item added" the list holds two empty keywords, and only the one read from the block
    // comes out again.
    const struct {
        const char* Name;
        std::function<void(TVLIPTCInfoList&)> Edit;
        std::vector<Dataset> Want;  // without the record version
    } Rows[] = {
        {"read as it is", [](TVLIPTCInfoList&) {}, {{2, 25, "one"}, {2, 25, ""}, {2, 120, "hi"}, {2, 25, "two"}}},
        {"another item changed",
         [](TVLIPTCInfoList& L) { L.SetStrings(2, "a caption"); },
         {{2, 25, "one"}, {2, 25, ""}, {2, 120, "a caption"}, {2, 25, "two"}}},
        {"another item emptied",
         [](TVLIPTCInfoList& L) { L.SetStrings(0, ""); },
         {{2, 25, ""}, {2, 120, "hi"}, {2, 25, "two"}}},
        {"the empty item set empty",
         [](TVLIPTCInfoList& L) { L.SetStrings(1, ""); },
         {{2, 25, "one"}, {2, 120, "hi"}, {2, 25, "two"}}},
        {"an empty item added",
         [](TVLIPTCInfoList& L) { L.AddStringItem(2, 25, ""); },
         {{2, 25, "one"}, {2, 25, ""}, {2, 120, "hi"}, {2, 25, "two"}}},
        {"copied to another list",
         [](TVLIPTCInfoList& L) {
             // The copy has to carry over which empty items came from a block; going there and
             // back would lose the keyword if either direction forgot it.
             TVLIPTCInfoList Copy;
             Copy.Assign(&L);
             L.Assign(&Copy);
         },
         {{2, 25, "one"}, {2, 25, ""}, {2, 120, "hi"}, {2, 25, "two"}}},
    };
    for (const auto& Row : Rows) {
        SCOPED_TRACE(Row.Name);
        TVLIPTCInfoList L;
        L.LoadFromStandardBuffer(Block.data(), int32_t(Block.size()));
        ASSERT_EQ(L.GetCount(), 4);
        Row.Edit(L);
        // The plain form puts in a record version that the block did not have, so it is taken out
        // before comparing. The Photoshop form has none and is compared as it is.
        EXPECT_EQ(Without20(Parse(Save(L, false))), Row.Want);
        EXPECT_EQ(Parse(Save(L, true)), Row.Want);
    }
}

// Texts are written in the set the list declares: Latin-1 where they fit it, else UTF-8 declared
// in its place; a set the list does not name, beside which a text cannot be written, is refused.
TEST(IPTCStandardBuffer, TextsAreWrittenInTheDeclaredSet) {
    const Bytes Latin1 = {0x1C, 1, 90, 0, 3, 0x1B, '-', 'A'}, Utf8 = {0x1C, 1, 90, 0, 3, 0x1B, '%', 'G'};
    const Bytes Version = {0x1C, 2, 0, 0, 2, 0, 2};
    TVLIPTCInfoList L;
    // The list names no record version, so version 2 is put between the charset and the caption
    // when saving.
    L.AddStringItem(1, 90, "\x1B-A");
    L.AddStringItem(2, 120, "Caf\xC3\xA9");
    Bytes Want = Latin1;
    Want.insert(Want.end(), Version.begin(), Version.end());
    // The accented e takes the single byte E9 in Latin-1, so the length is 4 although the list
    // holds 5 bytes of UTF-8.
    Want.insert(Want.end(), {0x1C, 2, 120, 0, 4, 'C', 'a', 'f', 0xE9});
    EXPECT_EQ(Save(L, false), Want);
    // The list still declares Latin-1; the switch to UTF-8 is made in the written block.
    L.SetStrings(1, "\xE6\xBC\xA2\xE5\xAD\x97");  // two kanji: beyond Latin-1
    Want = Utf8;
    Want.insert(Want.end(), Version.begin(), Version.end());
    Want.insert(Want.end(), {0x1C, 2, 120, 0, 6, 0xE6, 0xBC, 0xA2, 0xE5, 0xAD, 0x97});
    EXPECT_EQ(Save(L, false), Want);
    // undeclared, beside a text that is not UTF-8
    TVLIPTCInfoList Undeclared;
    // FC alone is not valid UTF-8 and no set is declared, so there is no set in which both this
    // text and the kanji could be written.
    Undeclared.AddStringItem(2, 90, "Z\xFCrich");
    Undeclared.AddStringItem(2, 120, "\xE6\xBC\xA2\xE5\xAD\x97");
    std::unique_ptr<uint8_t[]> Buffer;
    int32_t Length = 0;
    try {
        Undeclared.SaveToStandardBuffer(Buffer, Length, false);
        // Reached only when no exception was thrown. The try block is used so that the wording can
        // be examined as well.
        ADD_FAILURE() << "written";
    } catch (const plat::EConvertError& E) {
        EXPECT_NE(std::string(E.what()).find("does not declare"), std::string::npos) << E.what();
    }
}

TEST(IPTCStandardBuffer, TextBeyondASCIIIsDeclaredUTF8AfterTheEnvelopeDatasets) {
    const Bytes City = {0x1C, 2, 90, 0, 7, 'Z', 0xC3, 0xBC, 'r', 'i', 'c', 'h'};
    const Bytes Charset = {0x1C, 1, 90, 0, 3, 0x1B, '%', 'G'};
    const Bytes Envelope = {0x1C, 1, 0, 0, 2, 0, 4};
    const Bytes Version = {0x1C, 2, 0, 0, 2, 0, 2};
    // Adds the pad byte as the writer does. The 26 bytes before the datasets are an even number,
    // so the parity of the datasets alone decides in the Photoshop form too: 7 + 8 + 12 makes 27
    // and gets one zero.
    auto Concat = [](std::initializer_list<Bytes> Parts) {
        Bytes Out;
        for (const Bytes& P : Parts) Out.insert(Out.end(), P.begin(), P.end());
        if (Out.size() & 1) Out.push_back(0);
        return Out;
    };
    TVLIPTCInfoList L;
    L.AddStringItem(1, 0, std::string("\0\4", 2));
    L.AddStringItem(2, 90, "Z\xC3\xBCrich");
    EXPECT_EQ(Save(L, false), Concat({Envelope, Charset, Version, City}));
    const Bytes Ps = Save(L, true);
    ASSERT_GT(Ps.size(), 26u);
    EXPECT_EQ(Bytes(Ps.begin() + 26, Ps.end()), Concat({Envelope, Charset, City}));
    // The declaration is added on the way out and not to the list, so repeated saves do not pile
    // up charset items.
    EXPECT_EQ(L.GetCount(), 2);  // the list itself stays as it is
    // ASCII text: no character set
    L.SetStrings(1, "Zurich");
    const Bytes Ascii = {0x1C, 2, 90, 0, 6, 'Z', 'u', 'r', 'i', 'c', 'h'};
    // Once the text is ASCII the charset dataset disappears again, since it was never part of the
    // list.
    EXPECT_EQ(Save(L, false), Concat({Envelope, Version, Ascii}));
}

TEST(IPTCStandardBuffer, LongDatasetUsesTheExtendedLengthAndReadsBack) {
    std::string big(40000, '\0');
    // The factor 7 is odd, so the pattern runs through all 256 byte values, the tag byte 1C among
    // them. A reader that searched for tags instead of using the length would go astray.
    for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 7 + 3);
    TVLIPTCInfoList L;
    L.AddStringItem(2, 202, big);
    L.AddStringItem(2, 5, "after");
    for (bool ps : {false, true}) {
        const Bytes b = Save(L, ps);
        // The dataset begins after the 7 bytes of the record version in the plain form, or after
        // the head and size in the other.
        const size_t at = ps ? 26 : 7;
        ASSERT_GT(b.size(), at + 9);
        // A set high bit in the length field means that its remaining bits give the size of the
        // real length: 0x8004 says four bytes follow, and 00 00 9C 40 is 40000. The short form
        // ends at 32767.
        EXPECT_EQ(Bytes(b.begin() + at, b.begin() + at + 9), (Bytes{0x1C, 2, 202, 0x80, 0x04, 0, 0, 0x9C, 0x40}));
        std::vector<Dataset> want = {{2, 202, big}, {2, 5, "after"}};
        // The list has no version of its own, so the plain block gains version 2 at the front.
        if (!ps) want.insert(want.begin(), Dataset{2, 0, std::string("\0\2", 2)});
        EXPECT_EQ(Parse(b), want);
        if (ps) {
            // 40000 + 9 and 5 + 5 bytes of datasets
            EXPECT_EQ(Bytes(b.begin() + 22, b.begin() + 26), (Bytes{0, 0, 0x9C, 0x53}));
        }
    }
}

TEST(IPTCStandardBuffer, BlocksReadBackAsWritten) {
    TVLIPTCInfoList L;
    L.AddStringItem(1, 90, "\x1b%G");
    L.AddStringItem(2, 25, "one");
    L.AddStringItem(2, 25, "two");
    // The length is given because a string made from the literal alone would end at the zero byte.
    L.AddStringItem(2, 120, std::string("zero\0inside", 11));
    // Added last on purpose: saving has to bring it to the head of record 2.
    L.AddStringItem(2, 0, std::string("\0\4", 2));
    const std::vector<Dataset> items = Items(L);
    // the plain block's record version (the list's) heads the application record, after the
    // envelope record
    std::vector<Dataset> plainWant = Without20(items);
    plainWant.insert(plainWant.begin() + 1, {2, 0, std::string("\0\4", 2)});
    EXPECT_EQ(Parse(Save(L, false)), plainWant);
    EXPECT_EQ(Parse(Save(L, true)), Without20(items));
}

// ---- reading the block -------------------------------------------------------------------------

struct ParseCase {
    // Also serves as the name of the generated test, so it must be unique and consist of letters,
    // digits and underscores.
    const char* Name;
    Bytes Block;
    std::vector<Dataset> Want;
    const char* InPart = nullptr;  // a word of why only part was read; nullptr: all was read
};
// The test library uses this for the parameter instead of dumping its raw bytes.
void PrintTo(const ParseCase& C, std::ostream* Os) { *Os << qmtest::Printable(C.Name); }

class IPTCParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(IPTCParse, ReadsWhatIsSoundAndStopsQuietly) {
    const ParseCase& c = GetParam();
    TVLIPTCInfoList L;
    // An item that must be gone afterwards, even when the block is empty; it also sets Modified,
    // which loading has to clear.
    L.AddStringItem(9, 9, "replaced");
    L.LoadFromStandardBuffer(c.Block.empty() ? nullptr : c.Block.data(), int32_t(c.Block.size()));
    EXPECT_EQ(Items(L), c.Want);
    EXPECT_FALSE(L.Modified);
    // Stopping is not by itself a partial read: a block that ends in front of a byte that is no
    // tag gives no reason, while a dataset that announces more than is there does.
    if (c.InPart == nullptr)
        EXPECT_EQ(L.ReadInPart, "");
    else
        EXPECT_NE(L.ReadInPart.find(c.InPart), std::string::npos) << L.ReadInPart;
}

// A dataset counts only if all its data lies inside its block. In the case bounded by its size the
// resource claims 7 bytes but the dataset needs 5 + 3, so nothing is read although the bytes are
// there. In a sound walk the data of other resources is stepped over, tag bytes included, and odd
// data is followed by a pad byte. If the walk fails, the bytes are searched for tags directly and
// the reason names the image resources.
INSTANTIATE_TEST_SUITE_P(
    Blocks, IPTCParse,
    ::testing::Values(
        ParseCase{"Empty", {}, {}}, ParseCase{"NoTagByte", {1, 2, 3, 4, 5, 6, 7}, {}},
        ParseCase{"LeadingBytesAndARunOfTags", {'x', 'y', 0x1C, 0x1C, 0x1C, 2, 5, 0, 2, 'o', 'k'}, {{2, 5, "ok"}}},
        ParseCase{"DataPastTheEndKeepsEarlierDatasets",
                  {0x1C, 2, 5, 0, 1, 'a', 0x1C, 2, 6, 0, 9, 'b', 'c'},
                  {{2, 5, "a"}},
                  "cut short"},
        ParseCase{"StopsAtAByteThatIsNoTag", {0x1C, 2, 5, 0, 1, 'a', 0, 0x1C, 2, 6, 0, 1, 'b'}, {{2, 5, "a"}}},
        ParseCase{
            "ZeroLengthDatasetInsideIsRead", {0x1C, 2, 5, 0, 0, 0x1C, 2, 6, 0, 1, 'b'}, {{2, 5, ""}, {2, 6, "b"}}},
        ParseCase{"ZeroLengthDatasetEndingTheBlockIsRead",
                  {0x1C, 2, 6, 0, 1, 'b', 0x1C, 2, 5, 0, 0},
                  {{2, 6, "b"}, {2, 5, ""}}},
        ParseCase{"HeaderCutByTheEndEnds", {0x1C, 2, 6, 0, 1, 'b', 0x1C, 2, 5, 0}, {{2, 6, "b"}}, "cut short"},
        ParseCase{"ExtendedLengthOfTwoBytes",
                  {0x1C, 2, 7, 0x80, 0x02, 0, 3, 'a', 'b', 'c', 0x1C, 2, 8, 0, 1, 'd'},
                  {{2, 7, "abc"}, {2, 8, "d"}}},
        ParseCase{"ExtendedLengthOfOneByte", {0x1C, 2, 7, 0x80, 0x01, 2, 'a', 'b'}, {{2, 7, "ab"}}},
        ParseCase{"ExtendedLengthFieldOfZeroBytesEnds",
                  {0x1C, 2, 5, 0, 1, 'a', 0x1C, 2, 7, 0x80, 0x00, 'x', 'y'},
                  {{2, 5, "a"}},
                  "cut short"},
        ParseCase{
            "ExtendedLengthFieldOfFiveBytesEnds", {0x1C, 2, 7, 0x80, 0x05, 0, 0, 0, 0, 1, 'x', 'y'}, {}, "cut short"},
        ParseCase{"ExtendedLengthFieldCutShortEnds", {0x1C, 2, 7, 0x80, 0x04, 0, 0}, {}, "cut short"},
        // 0xFFFFFFFF is read unsigned: it does not wrap to a small length.
        ParseCase{
            "HugeExtendedLengthEnds", {0x1C, 2, 7, 0x80, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 'a', 'b'}, {}, "cut short"},
        ParseCase{"ResourceOtherThanIPTCIsSkipped",
                  // a resource 0x040C whose data holds a tag byte, then the IPTC resource
                  {'P',  'h',  'o',  't',  'o', 's', 'h', 'o', 'p',  ' ', '3', '.', '0',  0,   '8', 'B', 'I', 'M',
                   0x04, 0x0C, 0,    0,    0,   0,   0,   7,   0x1C, 9,   9,   0,   1,    'z', 'q', 0,   '8', 'B',
                   'I',  'M',  0x04, 0x04, 3,   'a', 'b', 'c', 0,    0,   0,   6,   0x1C, 2,   5,   0,   1,   'k'},
                  {{2, 5, "k"}}},
        ParseCase{"ResourceOfAnotherKindIsWalkedPast",
                  // a "MeSa" record whose data holds a tag byte, then the IPTC resource
                  {'P', 'h',  'o',  't',  'o', 's', 'h', 'o', 'p', ' ',  '3',  '.', '0', 0, 'M', 'e', 'S',
                   'a', 0x04, 0x0C, 0,    0,   0,   0,   0,   6,   0x1C, 9,    9,   0,   1, 'z', '8', 'B',
                   'I', 'M',  0x04, 0x04, 0,   0,   0,   0,   0,   6,    0x1C, 2,   5,   0, 1,   'k'},
                  {{2, 5, "k"}}},
        ParseCase{"ResourcesWithoutIPTCGiveNone",
                  {'P', 'h', 'o',  't',  'o', 's', 'h', 'o', 'p', ' ', '3',  '.', '0', 0, '8', 'B',
                   'I', 'M', 0x03, 0xED, 0,   0,   0,   0,   0,   6,   0x1C, 2,   5,   0, 1,   'k'},
                  {}},
        ParseCase{"IPTCResourceIsBoundedByItsSize",
                  {'P', 'h',  'o',  't', 'o', 's', 'h', 'o', 'p', ' ',  '3', '.', '0', 0, '8', 'B', 'I',
                   'M', 0x04, 0x04, 0,   0,   0,   0,   0,   7,   0x1C, 2,   5,   0,   3, 'a', 'b', 'c'},
                  {},
                  "cut short"},
        ParseCase{"ResourceNamePastTheEndIsScannedPlain",
                  {'P', 'h', 'o', 't', 'o',  's',  'h', 'o', 'p',  ' ', '3', '.', '0', 0,
                   '8', 'B', 'I', 'M', 0x04, 0x04, 40,  'a', 0x1C, 2,   5,   0,   1,   'k'},
                  {{2, 5, "k"}},
                  "image resources"},
        // An odd-sized last resource whose pad byte is missing still ends a sound walk.
        ParseCase{"LastResourceWithoutItsPadByteEndsTheWalk",
                  {'P', 'h',  'o',  't', 'o', 's', 'h', 'o', 'p', ' ',  '3', '.', '0', 0, '8', 'B', 'I',
                   'M', 0x03, 0xED, 0,   0,   0,   0,   0,   7,   0x1C, 2,   5,   0,   1, 'k', 'z'},
                  {}},
        // Zero bytes after the datasets or after the last resource are padding: all was read.
        ParseCase{"ZeroBytesAfterTheDatasets", {0x1C, 2, 5, 0, 1, 'a', 0, 0, 0}, {{2, 5, "a"}}},
        ParseCase{"ZeroBytesAfterTheLastResource",
                  {'P', 'h',  'o',  't', 'o', 's', 'h', 'o', 'p', ' ', '3', '.', '0', 0,   '8', 'B', 'I',
                   'M', 0x03, 0xED, 0,   0,   0,   0,   0,   6,   'a', 'b', 'c', 'd', 'e', 'f', 0,   0},
                  {}},
        // A resource that runs past the payload, before the IPTC one is reached.
        ParseCase{"ResourceRunsPastThePayload",
                  {'P', 'h', 'o',  't',  'o', 's', 'h', 'o', 'p', ' ', '3',  '.', '0', 0, '8', 'B',
                   'I', 'M', 0x04, 0x04, 0,   0,   0,   0,   0,   9,   0x1C, 2,   5,   0, 1,   'k'},
                  {{2, 5, "k"}},
                  "image resources"},
        ParseCase{"MalformedResourcesAreScannedPlain",
                  {'P', 'h', 'o', 't', 'o', 's', 'h',  'o', 'p', ' ', '3', '.',
                   '0', 0,   'J', 'U', 'N', 'K', 0x1C, 2,   5,   0,   1,   'k'},
                  {{2, 5, "k"}},
                  "image resources"}),
    [](const ::testing::TestParamInfo<ParseCase>& i) { return std::string(i.param.Name); });

// Why a read took only part of the datasets stays with the list until it is read again or cleared,
// and goes with it when it is copied.
TEST(IPTCParse, AReadInPartIsToldUntilTheListIsReadAgainOrCleared) {
    // The second dataset announces 9 bytes and has one, so only the first is read.
    const Bytes Cut = {0x1C, 2, 5, 0, 1, 'a', 0x1C, 2, 6, 0, 9, 'b'};
    const Bytes Whole = {0x1C, 2, 5, 0, 1, 'a'};
    TVLIPTCInfoList L, Copy;
    L.LoadFromStandardBuffer(Cut.data(), int32_t(Cut.size()));
    EXPECT_EQ(L.ReadInPart, "a dataset is cut short or malformed");
    // Taken before L is read again, so the copy shows that it keeps the reason independently.
    Copy.Assign(&L);
    EXPECT_EQ(Copy.ReadInPart, L.ReadInPart);
    L.LoadFromStandardBuffer(Whole.data(), int32_t(Whole.size()));
    EXPECT_EQ(L.ReadInPart, "");
    Copy.Clear();
    EXPECT_EQ(Copy.ReadInPart, "");
    // Bare image resources (a TIFF's) the same way.
    const Bytes Resources = {'8',  'B', 'I', 'M', 0x04, 0x04, 0,    0, 0, 0, 0, 12,
                             0x1C, 2,   5,   0,   1,    'a',  0x1C, 2, 6, 0, 9, 'b'};
    L.LoadFromImageResources(Resources.data(), int32_t(Resources.size()));
    EXPECT_EQ(Items(L), (std::vector<Dataset>{{2, 5, "a"}}));
    EXPECT_EQ(L.ReadInPart, "a dataset is cut short or malformed");
    // The resource claims 40 bytes and 6 are there. Unlike LoadFromStandardBuffer, this way of
    // reading does not fall back to searching for tags, so the list stays empty although a whole
    // dataset is present.
    const Bytes Damaged = {'8', 'B', 'I', 'M', 0x04, 0x04, 0, 0, 0, 0, 0, 40, 0x1C, 2, 5, 0, 1, 'a'};
    L.LoadFromImageResources(Damaged.data(), int32_t(Damaged.size()));
    EXPECT_EQ(L.GetCount(), 0);
    EXPECT_EQ(L.ReadInPart, "the image resources that hold it are cut or damaged");
}

TEST(IPTCParseTruncated, EveryPrefixGivesAPrefixOfTheDatasets) {
    TVLIPTCInfoList L;
    L.AddStringItem(1, 90, "\x1b%G");
    L.AddStringItem(2, 25, "keyword");
    // Over 32767 bytes, so cuts can also fall into a dataset with the extended length.
    L.AddStringItem(2, 120, std::string(33000, 'c'));  // extended length
    L.AddStringItem(2, 80, "by");
    for (bool ps : {false, true}) {
        const Bytes full = Save(L, ps);
        const std::vector<Dataset> all = Parse(full);
        // The plain form has the record version in addition to the four items.
        ASSERT_EQ(all.size(), ps ? 4u : 5u);
        for (size_t n = 0; n <= full.size(); n += (n < 40 || n + 40 > full.size()) ? 1 : 997) {
            const Bytes cut(full.begin(), full.begin() + long(n));
            const std::vector<Dataset> got = Parse(cut);
            // Checked first because the comparison below walks through as many entries of all as
            // were read.
            ASSERT_LE(got.size(), all.size()) << n;
            // A dataset hit by the cut is dropped whole, never given with shortened data, so what
            // is left matches the beginning of the full list.
            EXPECT_TRUE(std::equal(got.begin(), got.end(), all.begin())) << "prefix of " << n << " bytes";
        }
    }
}

// ---- list operations ---------------------------------------------------------------------------

TEST(TVLIPTCInfoList, ItemsKeepNumbersAndBytes) {
    TVLIPTCInfoList L;
    EXPECT_FALSE(L.Modified);
    // Adding returns the index of the new item.
    EXPECT_EQ(L.AddStringItem(2, 25, "first"), 0);
    const uint8_t raw[] = {0, 1, 0, 2};
    // The length is passed along, so the zero bytes inside are kept.
    EXPECT_EQ(L.AddBufferItem(2, 10, raw, 4), 1);
    EXPECT_EQ(L.GetStrings(1), std::string("\0\1\0\2", 4));
    // Reading a text outside the list gives an empty string on both sides of the range, whereas
    // the record number of a missing item throws, as checked further down.
    EXPECT_EQ(L.GetStrings(-1), "");
    EXPECT_EQ(L.GetStrings(2), "");

    L.InsertStringItem(0, 1, 90, "cs");
    ASSERT_EQ(L.GetCount(), 3);
    EXPECT_EQ(Items(L), (std::vector<Dataset>{{1, 90, "cs"}, {2, 25, "first"}, {2, 10, std::string("\0\1\0\2", 4)}}));
    EXPECT_EQ(L.IndexOf(2, 10), 2);
    EXPECT_EQ(L.IndexOf(2, 99), -1);

    L.SetStrings(1, "longer text");
    L.SetRecordNumber(2, 3);
    L.SetDataSet(2, 11);
    // Comes after the edits because it moves all later items down by one.
    L.DeleteItem(0);
    EXPECT_EQ(Items(L), (std::vector<Dataset>{{2, 25, "longer text"}, {3, 11, std::string("\0\1\0\2", 4)}}));
    // Two items are left, so index 2 is the first one out of range.
    EXPECT_THROW(L.GetRecordNumber(2), plat::EListError);
    EXPECT_THROW(L.InsertStringItem(3, 2, 5, "x"), plat::EListError);

    TVLIPTCInfoList Copy;
    Copy.AddStringItem(7, 7, "gone");
    // A null source is ignored and leaves the items in place; only the next call replaces them.
    Copy.Assign(nullptr);
    EXPECT_EQ(Copy.GetCount(), 1);
    Copy.Assign(&L);
    EXPECT_EQ(Items(Copy), Items(L));
    // The texts are copies, so a change in the source must not reach the other list.
    L.SetStrings(0, "changed");
    EXPECT_EQ(Copy.GetStrings(0), "longer text");
}

TEST(TVLIPTCInfoList, EveryChangeSetsModifiedAndReadingAFileClearsIt) {
    // Each entry runs against a fresh list with one item, so index 0 is valid in all of them.
    const std::vector<std::pair<const char*, std::function<void(TVLIPTCInfoList&)>>> changes = {
        {"SetStrings", [](TVLIPTCInfoList& L) { L.SetStrings(0, "x"); }},
        {"SetRecordNumber", [](TVLIPTCInfoList& L) { L.SetRecordNumber(0, 1); }},
        {"SetDataSet", [](TVLIPTCInfoList& L) { L.SetDataSet(0, 1); }},
        {"AddStringItem", [](TVLIPTCInfoList& L) { L.AddStringItem(2, 5, "x"); }},
        {"AddBufferItem", [](TVLIPTCInfoList& L) { L.AddBufferItem(2, 5, "x", 1); }},
        {"InsertStringItem", [](TVLIPTCInfoList& L) { L.InsertStringItem(0, 2, 5, "x"); }},
        {"DeleteItem", [](TVLIPTCInfoList& L) { L.DeleteItem(0); }},
        {"Clear", [](TVLIPTCInfoList& L) { L.Clear(); }},
        {"Assign",
         [](TVLIPTCInfoList& L) {
             // Taking over an empty list counts as a change too.
             TVLIPTCInfoList o;
             L.Assign(&o);
         }},
        {"LoadFromStream",
         [](TVLIPTCInfoList& L) {
             plat::TMemoryStream s;
             // Even the stream of an empty list sets Modified when it is loaded. This differs from
             // LoadFromStandardBuffer, which clears it.
             TVLIPTCInfoList().SaveToStream(s);
             s.SetPosition(0);
             L.LoadFromStream(s);
         }},
    };
    const Bytes block = {0x1C, 2, 25, 0, 1, 'k'};
    for (const auto& [name, change] : changes) {
        TVLIPTCInfoList L;
        L.LoadFromStandardBuffer(block.data(), int32_t(block.size()));
        // Without a cleared flag at the start, the check after the change would prove nothing.
        ASSERT_FALSE(L.Modified) << name;
        change(L);
        EXPECT_TRUE(L.Modified) << name;
    }
}

TEST(TVLIPTCInfoList, StreamFormIsTheDocumentedLayoutAndReadsBack) {
    TVLIPTCInfoList L;
    L.AddStringItem(2, 25, "ab");
    // This form keeps an empty item added through the list, with length 0, while the standard
    // block leaves it out.
    L.AddStringItem(1, 90, "");
    plat::TMemoryStream s;
    L.SaveToStream(s);
    // Four zero bytes, then the count, then for each item its record, number, length and data. All
    // numbers take four bytes with the low byte first, which makes 8 + 14 + 12 = 34 bytes.
    const Bytes want = {0, 0, 0, 0,   2,   0, 0, 0, 2, 0,  0, 0, 25, 0, 0, 0, 2,
                        0, 0, 0, 'a', 'b', 1, 0, 0, 0, 90, 0, 0, 0,  0, 0, 0, 0};
    const auto* p = static_cast<const uint8_t*>(s.Memory());
    EXPECT_EQ(Bytes(p, p + s.Size()), want);

    TVLIPTCInfoList R;
    R.AddStringItem(5, 5, "dropped");
    s.SetPosition(0);
    R.LoadFromStream(s);
    EXPECT_EQ(Items(R), Items(L));
}

TEST(TVLIPTCInfoList, HostileStreamsRaiseReadErrors) {
    // The lengths and counts must be checked against the stream before they are used: an
    // allocation failure from the huge count would be another exception type and fail the test.
    const Bytes cases[] = {
        {0, 0, 0, 0},                                                              // count missing
        {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF},                                      // negative count
        {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F},                                      // count beyond the stream
        {0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 5, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF},  // negative length
        {0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 5, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F},  // data past the end
    };
    for (const Bytes& c : cases) {
        plat::TMemoryStream s;
        s.WriteBuffer(c.data(), int64_t(c.size()));
        s.SetPosition(0);
        TVLIPTCInfoList L;
        EXPECT_THROW(L.LoadFromStream(s), plat::EReadError) << c.size();
    }
}

// ---- agreement with exiftool -------------------------------------------------------------------

// The payload of the first APP13 segment of a JPEG file, or empty when there is none.
Bytes App13Payload(const Bytes& Jpeg) {
    // Starts behind the two bytes of the SOI marker, which the next line checks; the size test
    // goes first so that the indexing stays in range.
    size_t pos = 2;
    if (Jpeg.size() < 4 || Jpeg[0] != 0xFF || Jpeg[1] != 0xD8) return {};
    while (pos + 4 <= Jpeg.size() && Jpeg[pos] == 0xFF) {
        const uint8_t type = Jpeg[pos + 1];
        // Behind SOS comes coded image data without segment lengths, and EOI ends the image, so
        // the walk cannot go on past either.
        if (type == 0xDA || type == 0xD9) break;
        // The high byte comes first, and the length includes its own two bytes but not the marker.
        const size_t len = size_t(Jpeg[pos + 2]) << 8 | Jpeg[pos + 3];
        if (len < 2 || pos + 2 + len > Jpeg.size()) break;
        // The payload begins 4 bytes after the marker's start and is len - 2 bytes long. A block
        // spread over several APP13 segments is not joined.
        if (type == 0xED) return Bytes(Jpeg.begin() + long(pos) + 4, Jpeg.begin() + long(pos + 2 + len));
        pos += 2 + len;
    }
    return {};
}

// The JPEG with its APP13 segments replaced by one holding Payload, right after SOI.
Bytes WithApp13(const Bytes& Jpeg, const Bytes& Payload) {
    // The segment length is the payload plus its own two bytes: a block of 36 bytes gives 0x0026.
    // The field has 16 bits, so the payload may have at most 65533 bytes.
    Bytes out = {0xFF, 0xD8, 0xFF, 0xED, uint8_t((Payload.size() + 2) >> 8), uint8_t(Payload.size() + 2)};
    out.insert(out.end(), Payload.begin(), Payload.end());
    size_t pos = 2;
    while (pos + 4 <= Jpeg.size() && Jpeg[pos] == 0xFF && Jpeg[pos + 1] != 0xDA) {
        const size_t len = size_t(Jpeg[pos + 2]) << 8 | Jpeg[pos + 3];
        // Other segments are copied in their order, marker and length included; every old APP13 is
        // left out, not just the first.
        if (Jpeg[pos + 1] != 0xED) out.insert(out.end(), Jpeg.begin() + long(pos), Jpeg.begin() + long(pos + 2 + len));
        pos += 2 + len;
    }
    // From SOS on, everything is taken over unread, as it has no segment structure to follow.
    out.insert(out.end(), Jpeg.begin() + long(pos), Jpeg.end());
    return out;
}

bool IsHexByte(const std::string& T) {
    // The casts matter because the character functions are undefined for negative values, which
    // plain char can hold above 0x7F.
    return T.size() == 2 && std::isxdigit(uint8_t(T[0])) && std::isxdigit(uint8_t(T[1]));
}

// The bytes of a dump line "  | |     7b93: 1b 25 47    [.%G]"; false for any other line.
bool DumpLineBytes(const std::string& Line, std::string& Out) {
    // Skips the indentation of blanks and bars; a line made of nothing else becomes empty and
    // fails the address test.
    std::istringstream in(
        Line.substr(Line.find_first_not_of(" |") == std::string::npos ? Line.size() : Line.find_first_not_of(" |")));
    std::string addr, tok;
    if (!(in >> addr) || addr.size() < 2 || addr.back() != ':') return false;
    // All but the closing colon must be hex digits, which keeps ordinary lines with a colon from
    // passing as dump lines.
    for (size_t i = 0; i + 1 < addr.size(); ++i)
        if (!std::isxdigit(uint8_t(addr[i]))) return false;
    // Reading stops at the first word that is not two hex digits, such as the text column in
    // brackets. The sample line above thus gives the three bytes 1B 25 47.
    Out.clear();
    while (in >> tok && IsHexByte(tok)) Out += char(std::stoi(tok, nullptr, 16));
    return !Out.empty();
}

// The IPTC datasets as exiftool's byte dump shows them: record, dataset and the exact data bytes.
std::vector<Dataset> ExiftoolDatasets(const std::string& Path) {
    const std::string out = qmtest::ExiftoolVerbose(Path, 5);
    EXPECT_FALSE(out.empty());
    // Gives the record number for the name that stands between "IPTC" and "record" in the output.
    static const std::map<std::string, int32_t> records = {
        {"Envelope", 1},   {"Application", 2},    {"NewsPhoto", 3},    {"PreObjectData", 7},
        {"ObjectData", 8}, {"PostObjectData", 9}, {"FotoStation", 240}};
    std::vector<Dataset> r;
    std::istringstream in(out);
    std::string line, bytes;
    // Says whether the lines being read still belong to the dataset opened last; it is set only
    // after an item was added, so r.back() exists wherever it is used.
    bool inData = false;
    size_t want = 0;
    while (std::getline(in, line)) {
        // "- Tag 0x0078, IPTCApplication record (87 bytes, string[0,2000]):"
        const size_t tag = line.find("- Tag 0x");
        const size_t rec = line.find(", IPTC");
        const size_t recEnd = line.find(" record (");
        // The distance of 12 is the 8 characters of "- Tag 0x" and four hex digits, which ties
        // both parts to one tag line.
        if (tag != std::string::npos && rec == tag + 12 && recEnd != std::string::npos && recEnd > rec) {
            const auto found = records.find(line.substr(rec + 6, recEnd - rec - 6));
            EXPECT_NE(found, records.end()) << line;
            // An unknown name gets record -1 and is not dropped, so the comparison of the lists
            // fails at its place as well.
            r.push_back({found == records.end() ? -1 : found->second,
                         int32_t(std::stoi(line.substr(tag + 8, 4), nullptr, 16)), ""});
            // The number follows the 9 characters of " record (", and the conversion ends at the
            // blank behind it: "87 bytes" gives 87.
            want = std::stoul(line.substr(recEnd + 9));
            inData = true;
        } else if (inData && r.back().Data.size() < want && DumpLineBytes(line, bytes)) {
            // Adds at most what is missing from the announced size, so a hex-like word from the
            // text column cannot make the data too long.
            r.back().Data += bytes.substr(0, want - r.back().Data.size());
        } else {
            // Any other line closes the dataset, and dump lines after it are ignored until the
            // next tag line.
            inData = false;
        }
    }
    return r;
}

void CheckAgainstExiftool(const std::string& Path) {
    const Bytes jpeg = qmtest::ReadFileBytes(Path);
    const Bytes app13 = App13Payload(jpeg);
    ASSERT_FALSE(app13.empty()) << Path;
    TVLIPTCInfoList L;
    L.LoadFromStandardBuffer(app13.data(), int32_t(app13.size()));
    const std::vector<Dataset> want = ExiftoolDatasets(Path);
    ASSERT_FALSE(want.empty()) << Path;
    // Order, numbers and data bytes all have to agree, not just the set of tags.
    EXPECT_EQ(Items(L), want) << Path;

    // The APP13 block built from the list parses to the same datasets, here and in exiftool
    // (the record version 2:0 is not part of that form).
    const Bytes rebuilt = Save(L, true);
    EXPECT_EQ(Parse(rebuilt), Without20(want)) << Path;
    qmtest::TempDir dir;
    const std::string copy = dir.File("rewritten.jpg");
    // The rebuilt block replaces the old one in an otherwise equal JPEG, so exiftool serves as a
    // second reader for what was written and not only for what was read.
    qmtest::WriteFileBytes(copy, WithApp13(jpeg, rebuilt));
    EXPECT_EQ(ExiftoolDatasets(copy), Without20(want)) << Path;
}

TEST(IPTCAgainstExiftool, FixtureJpegs) {
    REQUIRE_TOOL("exiftool");
    for (const char* rel : {"jpeg/xmp/BlueSquare.jpg", "jpeg/xmp/no_exif.jpg", "jpeg/orientation/landscape_1.jpg",
                            "jpeg/bad/type_error_a.jpg"}) {
        const std::string path = qmtest::FixturePath(rel);
        // One missing sample skips the rest of the test, including the files that come after it.
        if (path.empty()) GTEST_SKIP() << ::qmtest::kSamplesAbsent;
        SCOPED_TRACE(rel);
        CheckAgainstExiftool(path);
    }
}

TEST(IPTCAgainstExiftool, JpegWrittenByExiftool) {
    REQUIRE_TOOL("exiftool");
    REQUIRE_TOOL("convert");
    qmtest::TempDir dir;
    const std::string path = dir.File("a.jpg");
    // A small image made on the spot, so this test needs no sample files.
    ASSERT_EQ(qmtest::RunCommand("convert -size 8x8 xc:red '" + path + "'"), 0);
    ASSERT_EQ(qmtest::ExiftoolWrite(path,
                                    "-IPTC:Keywords=alpha -IPTC:Keywords=beta "
                                    "-IPTC:Keywords='gamma delta' -IPTC:Caption-Abstract='A caption, with commas.' "
                                    "-IPTC:By-line=Someone -IPTC:City=Zurich -IPTC:DateCreated=2024:05:06"),
              0);
    // Keywords given three times become three datasets of the same number, and the date set as
    // 2024:05:06 is expected as the eight digits 20240506.
    const std::vector<Dataset> ours = [&] {
        TVLIPTCInfoList L;
        const Bytes app13 = App13Payload(qmtest::ReadFileBytes(path));
        L.LoadFromStandardBuffer(app13.data(), int32_t(app13.size()));
        return Items(L);
    }();
    // The texts set above are found as datasets of the application record.
    for (const Dataset& d : std::vector<Dataset>{{2, 25, "alpha"},
                                                 {2, 25, "beta"},
                                                 {2, 25, "gamma delta"},
                                                 {2, 120, "A caption, with commas."},
                                                 {2, 80, "Someone"},
                                                 {2, 90, "Zurich"},
                                                 {2, 55, "20240506"}})
        EXPECT_NE(std::find(ours.begin(), ours.end(), d), ours.end()) << d;
    // The search above finds only the texts that were set; this compares the complete list, and
    // the rebuilt block too.
    CheckAgainstExiftool(path);
}

}  // namespace
}  // namespace velbrin
