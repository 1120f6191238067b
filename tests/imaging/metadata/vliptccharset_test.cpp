// The character set of IPTC texts: read by the CodedCharacterSet dataset (1:90), and declared as
// UTF-8 when text beyond ASCII is written.
#include "imaging/metadata/vliptccharset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/metadata/vliptcinfolist.h"

namespace velbrin {
namespace {

using namespace std::string_literals;

// The three bytes 1B 25 47, the escape sequence by which ISO 2022 switches to UTF-8.
const std::string kCharsetUTF8Value = "\x1B%G";
// The same word in both sets: the u with two dots takes the bytes C3 BC here and the single byte
// FC below, which is not valid UTF-8.
const std::string kZurichInUTF8 = "Z\xC3\xBCrich";
const std::string kZurichInLatin1 = "Z\xFCrich";

struct TCharsetItem {
    int32_t Record, DataSet;
    std::string Data;
    bool operator==(const TCharsetItem&) const = default;
};

// Lets the test library print an item readably when two lists differ.
std::ostream& operator<<(std::ostream& os, const TCharsetItem& d) {
    return os << d.Record << ":" << d.DataSet << " \"" << d.Data << "\"";
}

std::vector<TCharsetItem> CharsetListItems(const TVLIPTCInfoList& L) {
    std::vector<TCharsetItem> Out;
    Out.reserve(size_t(L.GetCount()));
    for (int32_t i = 0; i < L.GetCount(); ++i) Out.push_back({L.GetRecordNumber(i), L.GetDataSet(i), L.GetStrings(i)});
    return Out;
}

// Items are appended, so the list has the order of the given values.
void FillCharsetList(TVLIPTCInfoList& L, const std::vector<TCharsetItem>& Items) {
    for (const TCharsetItem& D : Items) L.AddStringItem(D.Record, D.DataSet, D.Data);
}

TEST(IPTCCharset, TextsReadByTheDeclaredSet) {
    struct Case {
        const char* Name;
        std::string Bytes;
        bool Declared;
        std::string Text;
    };
    // Undeclared text is read as UTF-8 only if the whole of it is valid. One stray E8 makes all of
    // it Latin-1, so C3 BC turns into C3 83 C2 BC. Declared text is judged piece by piece: the
    // valid C3 BC stays, and E8 alone becomes C3 A8. The pair C0 AF is an overlong slash and
    // counts as two stray bytes.
    const Case Cases[] = {
        {"ASCII, undeclared", "Zurich", false, "Zurich"},
        {"ASCII, declared", "Zurich", true, "Zurich"},
        {"UTF-8, undeclared", kZurichInUTF8, false, kZurichInUTF8},
        {"UTF-8, declared", kZurichInUTF8, true, kZurichInUTF8},
        {"Latin-1, undeclared", kZurichInLatin1, false, kZurichInUTF8},
        // declared UTF-8: the well-formed sequences stay UTF-8, a stray byte is read as Latin-1
        {"stray byte beside UTF-8, declared", kZurichInUTF8 + " \xE8", true, kZurichInUTF8 + " \xC3\xA8"},
        {"stray byte beside UTF-8, undeclared: all Latin-1", kZurichInUTF8 + " \xE8", false,
         "Z\xC3\x83\xC2\xBCrich \xC3\xA8"},
        {"sequence cut by the end, declared", "ab\xE2\x82", true, "ab\xC3\xA2\xC2\x82"},
        {"overlong form, declared", "\xC0\xAF", true, "\xC3\x80\xC2\xAF"},
        {"zero byte kept", "a\0b"s, true, "a\0b"s},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(VLIPTCTextToUTF8(C.Bytes, C.Declared), C.Text);
    }
}

TEST(IPTCCharset, ListIsReadByItsFirstCharsetTCharsetItem) {
    TVLIPTCInfoList L;
    // No charset dataset yet, so the first item is read as undeclared text.
    FillCharsetList(L, {{2, 90, kZurichInUTF8 + " \xE8"}, {2, 0, "\x00\x04"s}});
    EXPECT_FALSE(VLIPTCDeclaresUTF8(L));
    EXPECT_EQ(VLIPTCText(L, 0), "Z\xC3\x83\xC2\xBCrich \xC3\xA8");
    // Inserting at the front moves the two items to indices 1 and 2, which the checks below use.
    L.InsertStringItem(0, 1, 90, kCharsetUTF8Value);
    EXPECT_TRUE(VLIPTCDeclaresUTF8(L));
    EXPECT_EQ(VLIPTCText(L, 1), kZurichInUTF8 + " \xC3\xA8");
    EXPECT_EQ(VLIPTCText(L, 2), "\x00\x04"s);  // binary: as it is
    // An index past the end gives an empty text and no exception.
    EXPECT_EQ(VLIPTCText(L, 9), "");
    // another set named first (ISO 8859-1) is not UTF-8
    L.InsertStringItem(0, 1, 90, "\x1B.A");
    EXPECT_FALSE(VLIPTCDeclaresUTF8(L));
}

TEST(IPTCCharset, UTF8BeyondASCIIIsDeclaredAtItsPlace) {
    const TCharsetItem Charset{1, 90, kCharsetUTF8Value};
    const TCharsetItem Envelope{1, 0, "\x00\x04"s}, Service{1, 30, "SVC"}, Uno{1, 100, "UNO"};
    const TCharsetItem Version{2, 0, "\x00\x04"s}, City{2, 90, kZurichInUTF8}, Caption{2, 120, "caption"};
    const TCharsetItem Preview{2, 202, "\xFF\xD8\xC3\xBC"};  // binary, valid UTF-8 by chance
    struct Case {
        const char* Name;
        std::vector<TCharsetItem> Before;
        bool Changed;
        std::vector<TCharsetItem> After;
    };
    // The declaration goes behind the record 1 datasets numbered below 90 and before everything
    // later: with 1:0, 1:30 and 1:100 present it lands between 1:30 and 1:100. The flag tells
    // whether the list was changed, and where it is false Before and After are the same.
    const Case Cases[] = {
        {"ASCII only: nothing added", {Version, Caption}, false, {Version, Caption}},
        {"UTF-8: declared before the application record",
         {Version, City, Caption},
         true,
         {Charset, Version, City, Caption}},
        {"between the envelope datasets below and above 90",
         {Envelope, Service, Uno, Version, City},
         true,
         {Envelope, Service, Charset, Uno, Version, City}},
        {"already declared: kept once", {Charset, Version, City}, false, {Charset, Version, City}},
        {"another set declared: left as it is", {{1, 90, "\x1B.A"}, City}, false, {{1, 90, "\x1B.A"}, City}},
        {"binary dataset beyond ASCII: nothing added", {Version, Caption, Preview}, false, {Version, Caption, Preview}},
        {"Latin-1 only: nothing added", {{2, 90, kZurichInLatin1}}, false, {{2, 90, kZurichInLatin1}}},
        // a declaration would read the older text otherwise than it reads now
        {"beside Latin-1 text of an older file: nothing added",
         {{2, 95, kZurichInLatin1}, City, Preview},
         false,
         {{2, 95, kZurichInLatin1}, City, Preview}},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        // Old keeps the same items without the marking, as the measure of how each text read
        // before.
        TVLIPTCInfoList L, Old;
        FillCharsetList(L, C.Before);
        FillCharsetList(Old, C.Before);
        EXPECT_EQ(VLMarkIPTCCharset(L), C.Changed);
        EXPECT_EQ(CharsetListItems(L), C.After);
        // what the list reads is what it read before
        for (size_t i = 0; i < C.Before.size(); ++i) {
            const TCharsetItem& D = C.Before[i];
            // Only texts depend on the declaration; binary data is covered by the comparison of
            // the items above.
            if (!VLIPTCIsText(D.Record, D.DataSet)) continue;
            // Looked up by number and not by position, since an inserted declaration shifts the
            // items. This finds the first match, so a case must not hold two texts of the same
            // number.
            const int32_t Now = L.IndexOf(D.Record, D.DataSet);
            EXPECT_EQ(VLIPTCText(L, Now), VLIPTCText(Old, Old.IndexOf(D.Record, D.DataSet))) << D;
        }
    }
}

// New texts are written in the set that stands (the list's declaration, else the file's): Latin-1
// where every one fits it, else UTF-8 declared in its place with the older texts converted; beside
// texts of a set the file does not name, or of one this editor does not write, a text that cannot
// join them is refused, the list as it was. Whatever is written reads as the list read before.
TEST(IPTCCharset, NewTextsAreWrittenInTheSetThatStands) {
    const std::string Cafe = "Caf\xC3\xA9", Kanji = "\xE6\xBC\xA2\xE5\xAD\x97";
    // ESC - A and ESC . A both call up the right half of Latin-1, as G1 and as G2; ESC ( B in
    // front of the second puts ASCII in G0.
    const TCharsetItem Utf8{1, 90, kCharsetUTF8Value}, Latin1{1, 90, "\x1B-A"}, Latin1G2{1, 90, "\x1B(B\x1B.A"};
    // ESC - B names Latin-2, a set that is recognised but not written.
    const TCharsetItem Latin2{1, 90, "\x1B-B"}, Version{2, 0, "\x00\x04"s};
    const TCharsetItem OldCity{2, 90, kZurichInLatin1}, AsciiCity{2, 90, "Zurich"};
    const TCharsetItem Preview{2, 202, "\xFF\xD8\xC3\xBC"};  // binary, valid UTF-8 by chance
    const auto Caption = [](const std::string& Text) { return TCharsetItem{2, 120, Text}; };
    struct Case {
        const char* Name;
        // Decides which texts count as older: one found here in the same form is held and keeps
        // its bytes, the others are new and get encoded.
        std::vector<TCharsetItem> Held;  // the file's datasets (none: every text is new)
        std::vector<TCharsetItem> Before, After;
        // Null means that the texts must be written. In a refused case After repeats Before, as
        // the list may not be half converted.
        const char* Refused = nullptr;  // a word of the reason
    };
    // The text C3 83 C2 A9 would shrink to C3 A9 in Latin-1, and those two bytes read back as a
    // single accented e, so UTF-8 is declared instead. The Latin-2 word is split into two literals
    // because d is a hex digit and would otherwise be taken into the escape before it.
    const Case Cases[] = {
        {"declared UTF-8: as they are", {}, {Utf8, Caption(Kanji)}, {Utf8, Caption(Kanji)}, nullptr},
        {"declared Latin-1: in Latin-1", {}, {Latin1, Caption(Cafe)}, {Latin1, Caption("Caf\xE9")}, nullptr},
        {"Latin-1 beside ASCII in G0", {}, {Latin1G2, Caption(Cafe)}, {Latin1G2, Caption("Caf\xE9")}, nullptr},
        {"beyond Latin-1: UTF-8 declared, the older text converted",
         {Latin1, OldCity},
         {Latin1, OldCity, Caption(Kanji), Preview},
         {Utf8, {2, 90, kZurichInUTF8}, Caption(Kanji), Preview},
         nullptr},
        {"a C1 control is no Latin-1 letter", {}, {Latin1, Caption("\xC2\x85")}, {Utf8, Caption("\xC2\x85")}, nullptr},
        {"Latin-1 bytes that would read as UTF-8",
         {},
         {Latin1, Caption("\xC3\x83\xC2\xA9")},
         {Utf8, Caption("\xC3\x83\xC2\xA9")},
         nullptr},
        {"the file's declaration stands when the list has none",
         {Latin1, Caption("old")},
         {Version, Caption(Cafe)},
         {Version, Caption("Caf\xE9")},
         nullptr},
        {"the file's Latin-1 replaced by UTF-8 at its place",
         {Latin1, Caption("old")},
         {Version, Caption(Kanji)},
         {Utf8, Version, Caption(Kanji)},
         nullptr},
        {"a held text is not rewritten",
         {Latin1, Caption(Cafe)},
         {Latin1, Caption(Cafe)},
         {Latin1, Caption(Cafe)},
         nullptr},
        {"undeclared UTF-8: declared", {}, {Version, Caption(Cafe)}, {Utf8, Version, Caption(Cafe)}, nullptr},
        {"undeclared beside an older Latin-1 text: in Latin-1, undeclared",
         {OldCity},
         {OldCity, Caption(Cafe)},
         {OldCity, Caption("Caf\xE9")},
         nullptr},
        {"undeclared beside an older Latin-1 text, beyond Latin-1: refused",
         {OldCity},
         {OldCity, Caption(Kanji)},
         {OldCity, Caption(Kanji)},
         "does not declare"},
        {"another set, ASCII beside: UTF-8 in its place",
         {Latin2, AsciiCity},
         {Latin2, AsciiCity, Caption(Kanji)},
         {Utf8, AsciiCity, Caption(Kanji)},
         nullptr},
        {"another set beside its own text: refused naming it",
         {Latin2,
          {2, 90,
           "\xA3\xF3"
           "d\xBC"}},
         {Latin2,
          {2, 90,
           "\xA3\xF3"
           "d\xBC"},
          Caption(Cafe)},
         {Latin2,
          {2, 90,
           "\xA3\xF3"
           "d\xBC"},
          Caption(Cafe)},
         "ESC - B"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        TVLIPTCInfoList L, Held, Old;
        FillCharsetList(L, C.Before);
        FillCharsetList(Old, C.Before);
        FillCharsetList(Held, C.Held);
        std::string Why;
        // An empty Held is passed as null, which stands for having no file to compare with.
        EXPECT_EQ(VLEncodeIPTCTexts(L, C.Held.empty() ? nullptr : &Held, Why), C.Refused == nullptr);
        EXPECT_EQ(CharsetListItems(L), C.After);
        if (C.Refused != nullptr) {
            EXPECT_NE(Why.find(C.Refused), std::string::npos) << Why;
            // Nothing was written, so there is no reading to compare.
            continue;
        }
        EXPECT_EQ(Why, "");
        // each text reads as the list read it, by the declaration that stands
        TVLIPTCInfoList Written, Before;
        std::vector<TCharsetItem> Declared;
        // When the list has no declaration but the file has one, the file's still governs the
        // texts. It is put in front of both lists so that VLIPTCText reads them by it; a
        // declaration in the list itself makes this needless.
        if (L.IndexOf(1, 90) < 0 && Held.IndexOf(1, 90) >= 0)
            Declared.push_back({1, 90, Held.GetStrings(Held.IndexOf(1, 90))});
        FillCharsetList(Written, Declared);
        FillCharsetList(Written, CharsetListItems(L));
        FillCharsetList(Before, Declared);
        FillCharsetList(Before, C.Before);
        for (int32_t i = 0; i < L.GetCount(); ++i) {
            if (!VLIPTCIsText(L.GetRecordNumber(i), L.GetDataSet(i))) continue;
            // The position may have shifted by an inserted declaration, so the earlier text is
            // found by its numbers.
            const int32_t Was = Before.IndexOf(L.GetRecordNumber(i), L.GetDataSet(i));
            EXPECT_EQ(VLIPTCText(Written, Written.IndexOf(L.GetRecordNumber(i), L.GetDataSet(i))),
                      VLIPTCText(Before, Was));
        }
    }
}

}  // namespace
}  // namespace velbrin
