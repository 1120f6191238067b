/*
 * Serialises PDF objects into a memory stream and compares the exact text, first for single
 * objects and then for a small complete file. The single-object tests share one helper, which also
 * checks that an object records where it was written. The last test depends on that record: it
 * builds a catalog, a content stream, a page, a page tree and an information dictionary in a fixed
 * order, writes header, objects and footer, and follows each cross-reference entry back to its
 * object.
 */
#include "imaging/formats/pdf/pdfobjects.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/imaging/formats/formatstestsupport.h"
#include "tests/support/paramprint.h"

using namespace velbrin;

namespace {

// Two bytes go into the stream first, so that Offset must be the real start position 2 and not
// just a leftover 0. They are cut off again before the text is returned.
std::string Written(TVLPDFObject& Object) {
    plat::TMemoryStream S;
    S.WriteBuffer("xx", 2);
    Object.Write(S);
    EXPECT_EQ(Object.Offset, 2);
    const std::vector<uint8_t> b = qmtest::StreamBytes(S);
    return std::string(b.begin() + 2, b.end());
}

}  // namespace

struct PDFNumberCase {
    double Value;
    const char* Text;
};
void PrintTo(const PDFNumberCase& C, std::ostream* Os) { *Os << qmtest::Printable(C.Text); }

class PDFNumber : public ::testing::TestWithParam<PDFNumberCase> {};

TEST_P(PDFNumber, IsPlainDecimal) {
    TVLPDFNumericObject n(GetParam().Value);
    EXPECT_EQ(Written(n), GetParam().Text);
}

INSTANTIATE_TEST_SUITE_P(Values, PDFNumber,
                         ::testing::Values(PDFNumberCase{595, "595"}, PDFNumberCase{-1, "-1"}, PDFNumberCase{0, "0"},
                                           PDFNumberCase{0.5, "0.5"}, PDFNumberCase{-2.25, "-2.25"},
                                           PDFNumberCase{1e20, "100000000000000000000"},  // never "1E20"
                                           PDFNumberCase{1e-9, "0"}, PDFNumberCase{2.0 / 3, "0.666667"}));

struct PDFTextCase {
    const char* Value;
    // A std::string and not a C string, because UTF-16 text holds zero bytes that would end it
    // early.
    std::string Text;
};
void PrintTo(const PDFTextCase& C, std::ostream* Os) { *Os << qmtest::Printable(C.Value); }

class PDFString : public ::testing::TestWithParam<PDFTextCase> {};

TEST_P(PDFString, EscapesAndEncodes) {
    TVLPDFStringObject s(GetParam().Value);
    EXPECT_EQ(Written(s), GetParam().Text);
}

// The explicit lengths keep those zero bytes: the first UTF-16 text is a parenthesis, two mark
// bytes, three characters of two bytes and a parenthesis, 10 in all. For U+1F600 the rest after
// 0x10000 is 0xF600, which splits into D83D and DE00.
INSTANTIATE_TEST_SUITE_P(
    Texts, PDFString,
    ::testing::Values(PDFTextCase{"A (b) c\\d", "(A \\(b\\) c\\\\d)"}, PDFTextCase{"\b\t\n\f\r", "(\\b\\t\\n\\f\\r)"},
                      PDFTextCase{"", "()"},
                      // not ASCII: UTF-16BE with the byte-order mark
                      PDFTextCase{"\xC3\xA9t\xC3\xA9", std::string("(\xFE\xFF\0\xE9\0t\0\xE9)", 10)},
                      // outside the basic plane: a surrogate pair
                      PDFTextCase{"\xF0\x9F\x98\x80", std::string("(\xFE\xFF\xD8\x3D\xDE\x00)", 8)},
                      // a byte that starts no UTF-8 sequence is a Latin-1 character; a UTF-16
                      // byte that is a parenthesis is escaped
                      PDFTextCase{"\xE9(", std::string("(\xFE\xFF\0\xE9\0\\()", 9)}));

TEST(PDFObjects, NamesArraysDictionariesAndReferences) {
    // A character that may not stand in a name is written as # and its hex code: the blank is 20,
    // the slash 2F and # itself 23.
    TVLPDFNameObject Blank("lm 1");
    EXPECT_EQ(Written(Blank), "/lm#201");
    TVLPDFNameObject Delims("a/b#c");
    EXPECT_EQ(Written(Delims), "/a#2Fb#23c");

    TVLPDFArrayObject Box;
    // Each item is followed by a blank, so one also stands before the closing bracket.
    for (int v : {0, 0, 595, 842}) Box.Items.push_back(vlpdf_Num(v));
    EXPECT_EQ(Written(Box), "[0 0 595 842 ]");

    TVLPDFDictionaryObject d;
    d.Add("Type", vlpdf_Name("Page"));
    d.Add("Parent", vlpdf_Ref(6));
    d.Add("Flag", vlpdf_Bool(false));
    // Entries are written in their stored order. Insert at 0 moves ahead of Type, while Set
    // replaces the value of the existing Flag in its place and adds no second entry.
    d.Insert(0, "First", vlpdf_Num(1));
    d.Set("Flag", vlpdf_Bool(true));
    EXPECT_EQ(Written(d), "<< /First 1\n/Type /Page\n/Parent 6 0 R\n/Flag true\n>>");
    EXPECT_EQ(d.Find("Nothing"), nullptr);
}

TEST(PDFObjects, StreamsWriteTheirLength) {
    // The length counts the three data bytes only, not the line end written before endstream.
    TVLPDFStreamObject s("q\nQ", 3);
    s.Dictionary->Add("Filter", vlpdf_Name("FlateDecode"));
    EXPECT_EQ(Written(s), "<< /Length 3\n/Filter /FlateDecode\n>>\nstream\nq\nQ\nendstream");
}

TEST(PDFObjects, FileLayoutAndCrossReferences) {
    // Numbers follow the order of adding: catalog 1, content 2, page 3, tree 4, information 5. The
    // catalog and the page exist before the tree, yet both must refer to it as object 4 in the
    // file.
    TVLPDFObjectList List;
    vlpdf_AddCatalog(List);
    std::vector<PVLPDFDictionary> Pages;
    auto Box = std::make_shared<TVLPDFArrayObject>();
    auto Content = vlpdf_AddIndirectObject(List, std::make_shared<TVLPDFStreamObject>("Q", 1));
    EXPECT_EQ(vlpdf_AddPage(List, Pages, nullptr, Content->ObjectNumber, Box), 0);
    auto Tree = vlpdf_AddPageTree(List, Pages);
    auto Info = vlpdf_AddIndirectObject(List, std::make_shared<TVLPDFDictionaryObject>());
    EXPECT_EQ(Tree->ObjectNumber, 4);
    EXPECT_EQ(Info->ObjectNumber, 5);

    plat::TMemoryStream S;
    vlpdf_WriteHeader(S);
    vlpdf_WriteIndirectObjects(S, List);
    vlpdf_WriteFooter(S, List, *Info);
    const std::vector<uint8_t> b = qmtest::StreamBytes(S);
    const std::string f(b.begin(), b.end());
    EXPECT_EQ(f.substr(0, 15), "%PDF-1.4\n%\xC8\xD2\xF0\xFE\n");
    EXPECT_NE(f.find("1 0 obj\n<< /Type /Catalog\n/Pages 4 0 R\n>>\nendobj\n"), std::string::npos);
    EXPECT_NE(f.find("3 0 obj\n<< /Type /Page\n/MediaBox []\n/Contents 2 0 R\n/Parent 4 0 R\n>>\nendobj\n"),
              std::string::npos);
    EXPECT_NE(f.find("<< /Type /Pages\n/Kids [3 0 R ]\n/Count 1\n>>"), std::string::npos);
    const size_t XRef = f.find("xref\n0 6\n0000000000 65535 f \n");
    ASSERT_NE(XRef, std::string::npos);
    for (int n = 1; n <= 5; ++n) {
        // The section head "xref\n0 6\n" takes 9 bytes and each entry exactly 20, the free entry 0
        // included, so entry 1 starts 29 bytes after the keyword. Its first ten digits are the
        // byte offset at which "1 0 obj" must stand.
        const std::string Entry = f.substr(XRef + 9 + 20 * size_t(n), 20);
        EXPECT_EQ(Entry.substr(10), " 00000 n \n");
        const size_t At = std::stoul(Entry.substr(0, 10));
        EXPECT_EQ(f.substr(At, std::to_string(n).size() + 6), std::to_string(n) + " 0 obj");
    }
    EXPECT_NE(
        f.find("trailer\n<< /Size 6\n/Root 1 0 R\n/Info 5 0 R\n>>\nstartxref\n" + std::to_string(XRef) + "\n%%EOF\n"),
        std::string::npos);
}
