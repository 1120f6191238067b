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

const std::string kCharsetUTF8Value = "\x1B%G";
const std::string kZurichInUTF8 = "Z\xC3\xBCrich";
const std::string kZurichInLatin1 = "Z\xFCrich";

struct TCharsetItem {
    int32_t Record, DataSet;
    std::string Data;
    bool operator==(const TCharsetItem&) const = default;
};

std::ostream& operator<<(std::ostream& os, const TCharsetItem& d) {
    return os << d.Record << ":" << d.DataSet << " \"" << d.Data << "\"";
}

std::vector<TCharsetItem> CharsetListItems(const TVLIPTCInfoList& L) {
    std::vector<TCharsetItem> Out;
    Out.reserve(size_t(L.GetCount()));
    for (int32_t i = 0; i < L.GetCount(); ++i) Out.push_back({L.GetRecordNumber(i), L.GetDataSet(i), L.GetStrings(i)});
    return Out;
}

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
    FillCharsetList(L, {{2, 90, kZurichInUTF8 + " \xE8"}, {2, 0, "\x00\x04"s}});
    EXPECT_FALSE(VLIPTCDeclaresUTF8(L));
    EXPECT_EQ(VLIPTCText(L, 0), "Z\xC3\x83\xC2\xBCrich \xC3\xA8");
    L.InsertStringItem(0, 1, 90, kCharsetUTF8Value);
    EXPECT_TRUE(VLIPTCDeclaresUTF8(L));
    EXPECT_EQ(VLIPTCText(L, 1), kZurichInUTF8 + " \xC3\xA8");
    EXPECT_EQ(VLIPTCText(L, 2), "\x00\x04"s);  // binary: as it is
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
        {"Latin-1 text of an older file converted with it",
         {{2, 95, kZurichInLatin1}, City, Preview},
         true,
         {Charset, {2, 95, kZurichInUTF8}, City, Preview}},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        TVLIPTCInfoList L, Old;
        FillCharsetList(L, C.Before);
        FillCharsetList(Old, C.Before);
        EXPECT_EQ(VLMarkIPTCCharset(L), C.Changed);
        EXPECT_EQ(CharsetListItems(L), C.After);
        // what the list reads is what it read before
        for (size_t i = 0; i < C.Before.size(); ++i) {
            const TCharsetItem& D = C.Before[i];
            if (!VLIPTCIsText(D.Record, D.DataSet)) continue;
            const int32_t Now = L.IndexOf(D.Record, D.DataSet);
            EXPECT_EQ(VLIPTCText(L, Now), VLIPTCText(Old, Old.IndexOf(D.Record, D.DataSet))) << D;
        }
    }
}

}  // namespace
}  // namespace velbrin
