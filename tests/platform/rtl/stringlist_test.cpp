/*
 * Checks how a string list turns text into items and back, and how it is edited by index. Items
 * copies a list into a plain vector through Count and the index operator, so that whole lists can
 * be compared in one expectation. Each test fills its own lists, so no state passes between them.
 */
#include "platform/rtl/stringlist.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/rtl/sysutils.h"

namespace plat {
namespace {

std::vector<std::string> Items(const TStringList& L) {
    std::vector<std::string> out;
    out.reserve(size_t(L.Count()));
    for (int i = 0; i < L.Count(); ++i) out.push_back(L[i]);
    return out;
}

TEST(StringList, SetTextSplitsAtAnyLineBreak) {
    struct Case {
        const char* Text;
        std::vector<std::string> Want;
    };
    const Case cases[] = {
        {"", {}},
        {"x", {"x"}},
        {"a\nb\n", {"a", "b"}},
        {"a\r\nb\rc\n", {"a", "b", "c"}},
        {"\n\n", {"", ""}},
        {"a\n\nb", {"a", "", "b"}},
        {"a\n\r", {"a", ""}},  // LF then a lone CR: two breaks
    };
    for (const auto& c : cases) {
        TStringList l;
        // SetText must replace what was there, not add to it; with the empty text of the first
        // case no item may be left.
        l.Add("stale");
        l.SetText(c.Text);
        EXPECT_EQ(Items(l), c.Want) << '"' << c.Text << '"';
    }
}

TEST(StringList, TextRoundTrip) {
    const std::vector<std::vector<std::string>> lists = {
        {}, {""}, {"one"}, {"a", "", "b"}, {"", ""}, {"x", ""}, {"tabs\tand spaces "}};
    for (const auto& items : lists) {
        TStringList l;
        for (const auto& s : items) l.Add(s);
        // Text ends each item with a break, so an empty list gives no text and a single empty item
        // gives one break; that keeps the two apart on the way back.
        std::string text = l.Text();
        TStringList back;
        back.SetText(text);
        EXPECT_EQ(Items(back), items) << '"' << text << '"';
    }
    TStringList l;
    l.Add("a");
    l.Add("b");
    EXPECT_EQ(l.Text(), "a\nb\n");
}

TEST(StringList, EditingAndBounds) {
    TStringList l;
    EXPECT_EQ(l.Add("Alpha"), 0);
    EXPECT_EQ(l.Add("beta"), 1);
    l.Insert(0, "first");
    l.Insert(3, "last");  // at Count: appends
    EXPECT_EQ(Items(l), (std::vector<std::string>{"first", "Alpha", "beta", "last"}));
    EXPECT_EQ(l.IndexOf("ALPHA"), 1);
    EXPECT_EQ(l.IndexOf("gamma"), -1);
    l.SetStrings(2, "Beta");
    l.Delete(0);
    EXPECT_EQ(Items(l), (std::vector<std::string>{"Alpha", "Beta", "last"}));
    EXPECT_THROW(l.Strings(3), EListError);
    EXPECT_THROW(l.Strings(-1), EListError);
    // Insert allows an index up to Count, here 3; the other calls stop at 2.
    EXPECT_THROW(l.Insert(5, "x"), EListError);
    EXPECT_THROW(l.Delete(3), EListError);
    EXPECT_THROW(l.SetStrings(-1, "x"), EListError);
    l.Clear();
    EXPECT_EQ(l.Count(), 0);
}

}  // namespace
}  // namespace plat
