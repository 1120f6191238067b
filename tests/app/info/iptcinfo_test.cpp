/*
 * Checks how the IPTC tab is built from a list of datasets, without reading a file: datasets are
 * put by hand into the list of a fresh parameter record, and the rows that come back are compared
 * with the expected texts. The first test fixes the order of the field table, and the later ones
 * rely on it, since they address rows by index. The rows and columns of a tab run parallel to that
 * table, one for each field, whether or not there is a value for it.
 */
#include "app/info/iptcinfo.h"

#include <gtest/gtest.h>

#include <string>

#include "imaging/metadata/vliptcinfolist.h"

namespace quillmark {
namespace {

using velbrin::TIOParamsVals;
using namespace std::string_literals;

TEST(IptcFieldTable, ThirtyOneDatasetsOfRecordTwo) {
    // A dataset's position here is its row on the tab, so moving one shifts the indexes used
    // below: 2:25 is row 2 and 2:90 is row 8.
    const int Order[] = {5, 120, 25, 40, 55, 60, 80, 85, 90, 95, 100, 101, 103, 110, 115, 122,
                         7, 10,  15, 20, 22, 30, 35, 45, 47, 50, 65,  70,  75,  116, 130};
    for (size_t i = 0; i < IptcFieldTable.size(); ++i) {
        EXPECT_EQ(IptcFieldTable[i].RecordNumber, 2);
        EXPECT_EQ(IptcFieldTable[i].DataSet, Order[i]) << i;
    }
    EXPECT_STREQ(IptcFieldTable[5].Label, "Time Created (HHMMSS\xC2\xB1HHMM)");
    EXPECT_STREQ(IptcFieldTable[6].Label, "By-line");
    EXPECT_STREQ(IptcFieldTable[7].Label, "By-line");
    EXPECT_STREQ(IptcFieldTable[28].Label, "Object Cycle (a-morning, b-evening, c-both)");
}

TEST(BuildIptcInfo, WithoutIptcThirtyOneEmptyEditableRows) {
    TIOParamsVals P(nullptr);
    const TInfoTab Tab = BuildIptcInfo(P);
    ASSERT_EQ(Tab.Rows.size(), 31u);
    ASSERT_EQ(Tab.Columns.size(), 31u);
    for (size_t i = 0; i < 31; ++i) {
        EXPECT_EQ(Tab.Rows[i].Name, IptcFieldTable[i].Label);
        EXPECT_EQ(Tab.Rows[i].Value, "");
        EXPECT_FALSE(Tab.Rows[i].ReadOnly);
        EXPECT_FALSE(Tab.Rows[i].Ellipsis);
        EXPECT_EQ(Tab.Columns[i].Name, IptcFieldTable[i].Label);
        EXPECT_EQ(Tab.Columns[i].Value, "");
        EXPECT_FALSE(Tab.Columns[i].Trim);
    }
}

TEST(BuildIptcInfo, JoinsTheDatasetsOfARowInListOrder) {
    TIOParamsVals P(nullptr);
    auto& L = *P.IPTC_Info;
    L.AddStringItem(1, 90, "\x1B%G");    // record 1: not shown
    // The s suffix keeps the leading zero byte; as a plain C string the value would end before its
    // first character.
    L.AddStringItem(2, 0, "\x00\x02"s);  // record version: not in the table
    L.AddStringItem(2, 25, "a");
    L.AddStringItem(2, 90, "Z\xC3\xBCrich");  // UTF-8
    L.AddStringItem(2, 25, "b");
    L.AddStringItem(2, 12, "subject");  // not in the table
    L.AddStringItem(2, 85, "Photographer");
    L.AddStringItem(2, 80, "Someone");
    L.AddStringItem(2, 25, "c");
    L.AddStringItem(2, 120, "  spaced caption \n");
    L.AddStringItem(2, 95, "Genf\xE8ve");  // Latin-1
    L.AddStringItem(2, 80, "Another");
    const TInfoTab Tab = BuildIptcInfo(P);
    auto Value = [&](size_t Row) { return Tab.Rows[Row].Value; };
    // The three values are joined although datasets of other rows stand between them in the list.
    EXPECT_EQ(Value(2), "a; b; c");
    EXPECT_EQ(Value(6), "Someone; Another");  // 2:80
    EXPECT_EQ(Value(7), "Photographer");      // 2:85, the same label
    EXPECT_EQ(Value(8), "Z\xC3\xBCrich");
    EXPECT_EQ(Value(9), "Genf\xC3\xA8ve");
    EXPECT_EQ(Value(1), "  spaced caption \n");  // kept as it is, on screen and in the file
    EXPECT_EQ(Tab.Columns[1].Value, "  spaced caption \n");
    // Six rows hold text: 1, 2, 6, 7, 8 and 9.
    size_t Filled = 0;
    for (const TInfoRow& R : Tab.Rows) Filled += !R.Value.empty();
    EXPECT_EQ(Filled, 6u);  // 1:90, 2:0 and 2:12 appear nowhere
    for (size_t i = 0; i < 31; ++i) EXPECT_EQ(Tab.Columns[i].Value, Tab.Rows[i].Value);
}

TEST(BuildIptcInfo, ReadsTheTextsByTheirDeclaredCharacterSet) {
    // UTF-8 with a stray Latin-1 byte: declared UTF-8 keeps the UTF-8 and reads the byte as Latin-1;
    // undeclared, the text is not UTF-8 and is read as Latin-1 throughout.
    const std::string Mixed = "Z\xC3\xBCrich \xE8";
    for (const bool Declared : {true, false}) {
        SCOPED_TRACE(Declared);
        TIOParamsVals P(nullptr);
        auto& L = *P.IPTC_Info;
        if (Declared) L.AddStringItem(1, 90, "\x1B%G");
        L.AddStringItem(2, 90, Mixed);
        L.AddStringItem(2, 95, "Gen\xC3\xA8ve");
        const TInfoTab Tab = BuildIptcInfo(P);
        EXPECT_EQ(Tab.Rows[8].Value, Declared ? "Z\xC3\xBCrich \xC3\xA8" : "Z\xC3\x83\xC2\xBCrich \xC3\xA8");
        // The choice is made for each text by itself: this one is valid UTF-8, so even undeclared
        // it stays as it is, beside a city read as Latin-1.
        EXPECT_EQ(Tab.Rows[9].Value, "Gen\xC3\xA8ve");
    }
}

}  // namespace
}  // namespace quillmark
