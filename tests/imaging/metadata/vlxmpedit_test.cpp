// Properties of an XMP packet edited in place: only the bytes of the edited values change, the
// padding absorbs the change of size, and a packet that is no XML is left alone.
#include "imaging/metadata/vlxmpedit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/testsupport.h"

namespace velbrin {
namespace {

// The start tag of rdf:Description is left open so that a test can append attributes to it;
// Packet() writes the closing bracket.
const std::string kHead =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
    "xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\"";
const std::string kTail = "</rdf:Description></rdf:RDF></x:xmpmeta>";

// Attributes are pasted straight after the last namespace declaration, so a non-empty string must
// begin with a space.
std::string Packet(const std::string& Attributes, const std::string& Body) {
    return kHead + Attributes + ">" + Body + kTail;
}

// Values are the wanted contents and Removed names array items to take out. For a simple property,
// an empty list and a single empty string both ask for its removal.
TXMPEdit Edit(const char* Ns, const char* Name, TXMPForm Form, std::vector<std::string> Values,
              std::vector<std::string> Removed = {}) {
    return {Ns, Name, Form, std::move(Values), std::move(Removed)};
}

// A date edit that keeps the time zone of the value it replaces.
TXMPEdit DateEdit(const char* Name, const char* Value) {
    TXMPEdit E{VLXMPNamespacePhotoshop, Name, TXMPForm::Simple, {Value}, {}};
    E.KeepZone = true;
    return E;
}

TEST(XMPEdit, ChangesOnlyTheEditedValues) {
    const char* DC = VLXMPNamespaceDC;
    const char* PS = VLXMPNamespacePhotoshop;
    // The x-default item comes second, so an edit that simply took the first item would change the
    // German text and be noticed.
    const std::string Alt =
        "<dc:description><rdf:Alt><rdf:li xml:lang=\"de\">Alt</rdf:li><rdf:li xml:lang=\"x-default\">Old</rdf:li>"
        "</rdf:Alt></dc:description>";
    // Line breaks and indentation are part of this sample, so the expected results also fix the
    // layout: a new item gets a line and indent like its neighbours, and a removed one takes its
    // line along.
    const std::string Bag =
        "<dc:subject>\n <rdf:Bag>\n  <rdf:li>a</rdf:li>\n  <rdf:li>b</rdf:li>\n </rdf:Bag>\n</dc:subject>";
    struct Case {
        const char* Name;
        std::string Before;
        // Edits to the same property are applied so that the later one counts: B then C leaves C.
        std::vector<TXMPEdit> Edits;
        std::string After;  // empty: nothing changes
    };
    // Array edits merge with the packet and do not replace it. From a, b the values b, c with a
    // removed give b, c, while the value new alone gives a, b, new. In an ordered array the
    // packet's own items come first and the edit's follow in its order: X, own, Y with values Z, Y
    // and X removed gives own, Z, Y. Text is escaped for its place, and a byte that is not UTF-8
    // is taken as Latin-1: FC becomes C3 BC, and the control character 01 is dropped.
    const Case Cases[] = {
        {"text of an element",
         Packet("", "<photoshop:City>Lyon</photoshop:City>"),
         {Edit(PS, "City", TXMPForm::Simple, {"Nice & <Co>"})},
         Packet("", "<photoshop:City>Nice &amp; &lt;Co&gt;</photoshop:City>")},
        {"text of an attribute",
         Packet(" photoshop:City='Lyon'", ""),
         {Edit(PS, "City", TXMPForm::Simple, {"l'\"x\""})},
         Packet(" photoshop:City='l&apos;&quot;x&quot;'", "")},
        {"attribute removed",
         Packet(" photoshop:City=\"Lyon\" photoshop:State=\"Rhone\"", ""),
         {Edit(PS, "City", TXMPForm::Simple, {""})},
         Packet(" photoshop:State=\"Rhone\"", "")},
        {"x-default item, other language kept",
         Packet("", Alt),
         {Edit(DC, "description", TXMPForm::LangAlt, {"New"})},
         Packet("",
                "<dc:description><rdf:Alt><rdf:li xml:lang=\"de\">Alt</rdf:li><rdf:li "
                "xml:lang=\"x-default\">New</rdf:li></rdf:Alt></dc:description>")},
        {"element removed with its line",
         Packet("", "\n <photoshop:City>Lyon</photoshop:City>\n <dc:x>1</dc:x>"),
         {Edit(PS, "City", TXMPForm::Simple, {})},
         Packet("", "\n <dc:x>1</dc:x>")},
        {"array item added and removed, layout kept",
         Packet("", Bag),
         {Edit(DC, "subject", TXMPForm::Bag, {"b", "c"}, {"a"})},
         Packet("",
                "<dc:subject>\n <rdf:Bag>\n  <rdf:li>b</rdf:li>\n  <rdf:li>c</rdf:li>\n </rdf:Bag>\n</dc:subject>")},
        {"array items only the packet has stay",
         Packet("", Bag),
         {Edit(DC, "subject", TXMPForm::Bag, {"new"})},
         Packet("",
                "<dc:subject>\n <rdf:Bag>\n  <rdf:li>a</rdf:li>\n  <rdf:li>b</rdf:li>\n  <rdf:li>new</rdf:li>\n "
                "</rdf:Bag>\n</dc:subject>")},
        {"ordered array takes the order of the edit",
         Packet("", "<dc:creator><rdf:Seq><rdf:li>X</rdf:li><rdf:li>Y</rdf:li></rdf:Seq></dc:creator>"),
         {Edit(DC, "creator", TXMPForm::Seq, {"Y", "X"})},
         Packet("", "<dc:creator><rdf:Seq><rdf:li>Y</rdf:li><rdf:li>X</rdf:li></rdf:Seq></dc:creator>")},
        {"ordered array: the edit's items in its order after the packet's own item",
         Packet("",
                "<dc:creator><rdf:Seq><rdf:li>X</rdf:li><rdf:li>own</rdf:li><rdf:li>Y</rdf:li></rdf:Seq>"
                "</dc:creator>"),
         {Edit(DC, "creator", TXMPForm::Seq, {"Z", "Y"}, {"X"})},
         Packet("",
                "<dc:creator><rdf:Seq><rdf:li>own</rdf:li><rdf:li>Z</rdf:li><rdf:li>Y</rdf:li></rdf:Seq>"
                "</dc:creator>")},
        {"ordered array holding an item twice keeps its order",
         Packet("",
                "<dc:creator><rdf:Seq><rdf:li>X</rdf:li><rdf:li>Y</rdf:li><rdf:li>X</rdf:li></rdf:Seq></dc:creator>"),
         {Edit(DC, "creator", TXMPForm::Seq, {"Y", "X"})},
         ""},
        {"unordered array keeps its order", Packet("", Bag), {Edit(DC, "subject", TXMPForm::Bag, {"b", "a"})}, ""},
        {"array emptied", Packet("", Bag), {Edit(DC, "subject", TXMPForm::Bag, {}, {"a", "b"})}, Packet("", "")},
        {"empty array filled",
         Packet("", "<dc:subject><rdf:Bag/></dc:subject>"),
         {Edit(DC, "subject", TXMPForm::Bag, {"k"})},
         Packet("", "<dc:subject><rdf:Bag><rdf:li>k</rdf:li></rdf:Bag></dc:subject>")},
        {"same value: untouched",
         Packet("", "<photoshop:City>Lyon</photoshop:City>"),
         {Edit(PS, "City", TXMPForm::Simple, {"Lyon"})},
         ""},
        {"absent property: not added", Packet("", ""), {Edit(PS, "City", TXMPForm::Simple, {"Lyon"})}, ""},
        {"the last of two edits wins",
         Packet("", "<photoshop:City>A</photoshop:City>"),
         {Edit(PS, "City", TXMPForm::Simple, {"B"}), Edit(PS, "City", TXMPForm::Simple, {"C"})},
         Packet("", "<photoshop:City>C</photoshop:City>")},
        {"Latin-1 text and control characters",
         Packet("", "<photoshop:City>A</photoshop:City>"),
         {Edit(PS, "City", TXMPForm::Simple, {"Z\xFCrich\x01"})},
         Packet("", "<photoshop:City>Z\xC3\xBCrich</photoshop:City>")},
        {"other prefixes",
         "<r:RDF xmlns:r=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><r:Description "
         "xmlns:p=\"http://ns.adobe.com/photoshop/1.0/\"><p:City/></r:Description></r:RDF>",
         {Edit(PS, "City", TXMPForm::Simple, {"Nice"})},
         "<r:RDF xmlns:r=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><r:Description "
         "xmlns:p=\"http://ns.adobe.com/photoshop/1.0/\"><p:City>Nice</p:City></r:Description></r:RDF>"},
        {"date: the zone it had stays",
         Packet("", "<photoshop:DateCreated>2008-05-01T10:00:00+02:00</photoshop:DateCreated>"),
         {DateEdit("DateCreated", "2021-03-04T05:06:07")},
         Packet("", "<photoshop:DateCreated>2021-03-04T05:06:07+02:00</photoshop:DateCreated>")},
        {"date in an attribute keeps its UTC mark, fractions of a second go",
         Packet(" photoshop:DateCreated=\"2008-05-01T10:00:00.25Z\"", ""),
         {DateEdit("DateCreated", "2021-03-04T05:06:07")},
         Packet(" photoshop:DateCreated=\"2021-03-04T05:06:07Z\"", "")},
        {"date: the edit's own zone wins",
         Packet("", "<photoshop:DateCreated>2008-05-01T10:00:00+02:00</photoshop:DateCreated>"),
         {DateEdit("DateCreated", "2021-03-04T05:06:07-05:00")},
         Packet("", "<photoshop:DateCreated>2021-03-04T05:06:07-05:00</photoshop:DateCreated>")},
        {"date without a time takes no zone",
         Packet("", "<photoshop:DateCreated>2008-05-01T10:00:00+02:00</photoshop:DateCreated>"),
         {DateEdit("DateCreated", "2021-03-04")},
         Packet("", "<photoshop:DateCreated>2021-03-04</photoshop:DateCreated>")},
        {"date that had no zone gets none",
         Packet("", "<photoshop:DateCreated>2008-05-01T10:00:00</photoshop:DateCreated>"),
         {DateEdit("DateCreated", "2021-03-04T05:06:07")},
         Packet("", "<photoshop:DateCreated>2021-03-04T05:06:07</photoshop:DateCreated>")},
        {"same date and time in its zone: untouched",
         Packet("", "<photoshop:DateCreated>2008-05-01T10:00:00-03:30</photoshop:DateCreated>"),
         {DateEdit("DateCreated", "2008-05-01T10:00:00")},
         ""},
        {"date emptied: removed",
         Packet(" photoshop:DateCreated=\"2008-05-01T10:00:00+02:00\" photoshop:City=\"A\"", ""),
         {DateEdit("DateCreated", "")},
         Packet(" photoshop:City=\"A\"", "")},
        {"not XML", "<x:xmpmeta><rdf:RDF>", {Edit(PS, "City", TXMPForm::Simple, {"Nice"})}, ""},
        {"a document type",
         "<!DOCTYPE x [<!ENTITY a \"b\">]>" + Packet("", "<photoshop:City>A</photoshop:City>"),
         {Edit(PS, "City", TXMPForm::Simple, {"Nice"})},
         ""},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        std::string Out;
        // The return value tells whether the packet changed, so an edit that finds its value
        // already there counts as no change, just like a packet that cannot be parsed.
        EXPECT_EQ(VLEditXMPPacket(C.Before, C.Edits, Out), !C.After.empty());
        // Out is new for each case and After is empty where nothing changes, so this also checks
        // that no text is handed out without a change.
        EXPECT_EQ(Out, C.After);
    }
}

TEST(XMPEdit, ThePaddingTakesUpTheChangeOfSize) {
    const std::string Begin = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>";
    const std::string End = "<?xpacket end=\"w\"?>";
    // The padding is a run of spaces between two line breaks, after the XML and before the closing
    // instruction. The same lambda builds input and expected output, so they differ in nothing but
    // the city and the number of spaces.
    auto Make = [&](const std::string& City, size_t Padding) {
        return Begin + Packet("", "<photoshop:City>" + City + "</photoshop:City>") + "\n" + std::string(Padding, ' ') +
               "\n" + End;
    };
    struct Case {
        const char* Name;
        size_t Padding;
        std::string City;
        std::string After;
    };
    // Lyon has 4 bytes and Lyon-Villeurbanne 17, a growth of 13, so 100 spaces become 87. With L
    // the text shrinks by 3 and the spaces become 103. Five spaces cannot take up 13 bytes; they
    // are then left whole and the packet grows.
    const Case Cases[] = {
        {"longer, padding enough", 100, "Lyon-Villeurbanne", Make("Lyon-Villeurbanne", 87)},
        {"shorter", 100, "L", Make("L", 103)},
        {"longer than the padding: the packet grows", 5, "Lyon-Villeurbanne", Make("Lyon-Villeurbanne", 5)},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::string Before = Make("Lyon", C.Padding);
        std::string Out;
        ASSERT_TRUE(VLEditXMPPacket(Before, {Edit(VLXMPNamespacePhotoshop, "City", TXMPForm::Simple, {C.City})}, Out));
        EXPECT_EQ(Out, C.After);
        // Holds for the two rows with 100 spaces. In the row with 5 the packet has to grow, so
        // equal size is not expected there.
        if (C.Padding > C.City.size()) {
            EXPECT_EQ(Out.size(), Before.size());
        }
        // Reading the value back shows that the edited packet still parses and that the property
        // is found in it.
        std::vector<std::string> City;
        ASSERT_TRUE(VLReadXMPProperty(Out, VLXMPNamespacePhotoshop, "City", TXMPForm::Simple, City));
        EXPECT_EQ(City, std::vector<std::string>{C.City});
    }
}

}  // namespace
}  // namespace velbrin

namespace velbrin {
namespace {

// Text in another encoding, as a test writes it (every character below U+10000).
std::string Encoded(const std::string& Utf8, bool Wide32, bool Little, bool Mark) {
    // Decodes the UTF-8 into code points first, so that one loop can write them in any width and
    // byte order. The input must be well-formed, as continuation bytes are fetched without a
    // check.
    std::u32string Chars;
    for (size_t i = 0; i < Utf8.size();) {
        const auto b = uint8_t(Utf8[i]);
        const size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        // The shift leaves the payload bits of the lead byte: for two bytes the mask is 0x1F. C3
        // A9 gives 3, then 3 << 6 | 0x29, which is 0xE9.
        char32_t C = n == 1 ? b : b & (0x7F >> n);
        for (size_t k = 1; k < n; ++k) C = C << 6 | (uint8_t(Utf8[i + k]) & 0x3F);
        Chars += C;
        i += n;
    }
    // The mark is added as an ordinary character, so the loop below gives it the right byte order:
    // FE FF in big-endian UTF-16, FF FE in little-endian.
    if (Mark) Chars.insert(Chars.begin(), U'\uFEFF');
    std::string Out;
    const size_t Size = Wide32 ? 4 : 2;
    // Takes the lowest byte first for little-endian and the highest first otherwise: 0xE9 in
    // big-endian UTF-16 becomes 00 E9. A character is written as a single unit without surrogate
    // pairs, hence the limit on the input.
    for (const char32_t C : Chars)
        for (size_t k = 0; k < Size; ++k) Out += char(uint8_t(C >> (8 * (Little ? k : Size - 1 - k))));
    return Out;
}

// A packet in UTF-16 or UTF-32, of either byte order, with or without its byte-order mark, is
// edited in its own encoding: the result is the UTF-8 packet's edit in that encoding, its length
// kept by the padding, for values of odd and even length and beyond ASCII; a packet that is not
// well-formed in its encoding (a lone surrogate, an odd length) is left alone.
TEST(XMPEdit, APacketIsEditedInItsOwnEncoding) {
    const std::string Begin = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>";
    // One edited value is an attribute and the other an element, so both kinds of place are
    // rewritten in a single call. The 40 spaces are more than any of the captions needs.
    const std::string Utf8 = Begin +
                             Packet(" photoshop:City=\"Lyon\"",
                                    "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">Old caption</rdf:li>"
                                    "</rdf:Alt></dc:description>") +
                             "\n" + std::string(40, ' ') + "\n<?xpacket end=\"w\"?>";
    const std::string& Body = Utf8;
    struct Encoding {
        const char* Name;
        bool Wide32, Little, Mark;
    };
    // In the rows without a mark, nothing but the bytes of the text tells the encoding.
    const Encoding Encodings[] = {{"UTF-16 BE with a mark", false, false, true}, {"UTF-16 BE", false, false, false},
                                  {"UTF-16 LE with a mark", false, true, true},  {"UTF-16 LE", false, true, false},
                                  {"UTF-32 BE with a mark", true, false, true},  {"UTF-32 LE", true, true, false}};
    for (const Encoding& E : Encodings) {
        // The old caption has 11 characters; these have 11, 12 and 6, so the text stays equal,
        // grows and shrinks.
        for (const std::string Caption : {"Odd caption", "Even caption", "Caf\xC3\xA9 \xE6\x97\xA5"}) {
            SCOPED_TRACE(std::string(E.Name) + ", " + Caption);
            const std::vector<TXMPEdit> Edits = {Edit(VLXMPNamespaceDC, "description", TXMPForm::LangAlt, {Caption}),
                                                 Edit(VLXMPNamespacePhotoshop, "City", TXMPForm::Simple, {"Nice"})};
            std::string Plain, Out;
            // The UTF-8 edit serves as the reference for the encoded ones, so this test relies on
            // the plain case being right.
            ASSERT_TRUE(VLEditXMPPacket(Body, Edits, Plain));
            const std::string Before = Encoded(Body, E.Wide32, E.Little, E.Mark);
            ASSERT_TRUE(VLEditXMPPacket(Before, Edits, Out));
            // (beyond ASCII the padding takes up the change in the encoding's units, not UTF-8's)
            const bool Ascii = std::all_of(Caption.begin(), Caption.end(), [](char c) { return uint8_t(c) < 0x80; });
            // The last caption takes 9 bytes in UTF-8 but 6 units in the wide encodings. Against
            // the 11 of the old one the padding gains 2 spaces in the first case and 5 in the
            // second, so the two results cannot be compared byte for byte.
            if (Ascii) {
                EXPECT_EQ(Out, Encoded(Plain, E.Wide32, E.Little, E.Mark));
            }
            // This holds beyond ASCII as well, since the padding is counted in the packet's own
            // units.
            EXPECT_EQ(Out.size(), Before.size());
            std::vector<std::string> Read;
            // Values are read back as UTF-8 whatever the packet's encoding, so the caption
            // compares directly.
            ASSERT_TRUE(VLReadXMPProperty(Out, VLXMPNamespaceDC, "description", TXMPForm::LangAlt, Read));
            EXPECT_EQ(Read, std::vector<std::string>{Caption});
        }
    }
    std::string Out;
    const std::vector<TXMPEdit> Edits = {Edit(VLXMPNamespacePhotoshop, "City", TXMPForm::Simple, {"Nice"})};
    std::string LoneSurrogate = Encoded(Body, false, false, true);
    // Twenty bytes are ten whole UTF-16 units, so the insertion keeps the alignment and the length
    // stays even. D8 01 is a high surrogate in big-endian order, and an ordinary character follows
    // it where the second half of a pair would have to be.
    LoneSurrogate.insert(LoneSurrogate.size() - 20, std::string("\xD8\x01", 2));
    EXPECT_FALSE(VLEditXMPPacket(LoneSurrogate, Edits, Out));
    EXPECT_TRUE(Out.empty());
    // One extra byte makes the length odd, so the last unit is incomplete.
    EXPECT_FALSE(VLEditXMPPacket(Encoded(Body, false, true, true) + "x", Edits, Out));
}

// Properties are removed whatever they hold (text, structures, attributes), every one of a
// namespace or those named; a packet without them is left alone.
TEST(XMPEdit, PropertiesAreRemovedWhateverTheyHold) {
    const std::string Camera = "http://ns.google.com/photos/1.0/camera/";
    const std::string Container = "http://ns.google.com/photos/1.0/container/";
    // Like kHead this leaves the start tag open. The Item namespace begins with the whole
    // Container address, so the two differ just by their ending.
    const std::string Head =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<rdf:Description rdf:about=\"\" xmlns:GCamera=\"" +
        Camera + "\" xmlns:Container=\"" + Container + "\" xmlns:Item=\"" + Container + "item/\"";
    // The property holds a nested structure and not plain text, so its removal has to take out the
    // element with all its content.
    const std::string Directory =
        "<Container:Directory><rdf:Seq><rdf:li rdf:parseType=\"Resource\"><Container:Item Item:Mime=\"image/jpeg\" "
        "Item:Semantic=\"Primary\"/></rdf:li></rdf:Seq></Container:Directory>";
    const std::string Before =
        Head + " GCamera:MicroVideo=\"1\" GCamera:MicroVideoOffset=\"300\" GCamera:Other=\"x\">" + Directory + kTail;
    std::string Out;
    // One name is the beginning of the other and both are asked for; GCamera:Other shares their
    // namespace but is not named, so it stays.
    ASSERT_TRUE(VLRemoveXMPProperties(Before, Camera, {"MicroVideo", "MicroVideoOffset"}, Out));
    EXPECT_EQ(Out, Head + " GCamera:Other=\"x\">" + Directory + kTail);
    // An empty list of names stands for every property of the namespace. The expected text still
    // has the xmlns declarations, which are no properties, and the GCamera attributes.
    ASSERT_TRUE(VLRemoveXMPProperties(Before, Container, {}, Out));
    EXPECT_EQ(Out, Head + " GCamera:MicroVideo=\"1\" GCamera:MicroVideoOffset=\"300\" GCamera:Other=\"x\">" + kTail);
    // Out still holds the result of the call before, so the check after this one shows that a call
    // that removes nothing empties it.
    EXPECT_FALSE(VLRemoveXMPProperties(Before, VLXMPNamespaceDC, {}, Out));
    EXPECT_TRUE(Out.empty());
    EXPECT_FALSE(VLRemoveXMPProperties("not xml", Camera, {}, Out));
}

}  // namespace
}  // namespace velbrin
