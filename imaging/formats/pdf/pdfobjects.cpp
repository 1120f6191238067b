/*
 * Turns a tree of PDF objects into file text and keeps the numbering that ties the objects
 * together. An object added to the list gets its position there as its number, and references
 * carry only that number, so they can be made before the target is written. Writing runs in a
 * fixed order: the header, then the indirect objects, which records their offsets, then the
 * footer, which builds the cross-reference table from those offsets. The list's order therefore
 * has to stay as it is once objects are numbered, with the catalog in first place.
 */
#include "imaging/formats/pdf/pdfobjects.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace velbrin {

namespace {

// Plain decimal text of a number (PDF has no exponent form).
std::string NumberText(double V) {
    if (!std::isfinite(V)) return "0";
    // The largest double has 309 digits before the point, which this buffer holds with sign and
    // terminator.
    char Buf[400];
    if (V == std::trunc(V)) {
        std::snprintf(Buf, sizeof Buf, "%.0f", V);
    } else {
        // 2.5 is printed as 2.500000 and trimmed to 2.5. A tiny value such as -0.0000001 is
        // trimmed to "-0" and ends as "0". The loop stops at the decimal point at the latest,
        // which this format always prints.
        std::snprintf(Buf, sizeof Buf, "%.6f", V);
        std::string s = Buf;
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
        if (s == "-0") s = "0";
        return s;
    }
    return Buf;
}

// The code points of a UTF-8 text; a byte that starts no valid sequence is taken as Latin-1.
std::vector<uint32_t> CodePoints(const std::string& S) {
    std::vector<uint32_t> Out;
    const auto* p = reinterpret_cast<const uint8_t*>(S.data());
    const size_t n = S.size();
    for (size_t i = 0; i < n;) {
        const uint8_t c = p[i];
        // The lead byte gives the sequence length, and 0 marks a byte that can't start one. For E2
        // 82 AC the length is 3, the lead leaves 2, and the two following bytes make it 0x82 and
        // then 0x20AC.
        int32_t Len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        uint32_t cp = Len == 1 ? c : Len == 2 ? c & 0x1F : Len == 3 ? c & 0x0F : c & 0x07;
        bool Valid = Len > 0 && i + Len <= n;
        for (int32_t k = 1; Valid && k < Len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) Valid = false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        static const uint32_t MinOf[] = {0, 0, 0x80, 0x800, 0x10000};
        // Rejects overlong forms, values past the Unicode range and lone surrogates. C0 80, for
        // example, decodes to 0, below the minimum of 0x80 for two bytes.
        if (Valid && (cp < MinOf[Len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) Valid = false;
        if (!Valid) {
            // Only one byte is consumed, so a valid sequence that starts at the next byte is still
            // recognised.
            Out.push_back(c);
            ++i;
        } else {
            Out.push_back(cp);
            i += Len;
        }
    }
    return Out;
}

// The bytes of a string object's content: the text itself when it is ASCII, else UTF-16BE with
// the byte-order mark.
std::string StringBytes(const std::string& S) {
    bool Ascii = true;
    for (unsigned char c : S) Ascii = Ascii && c < 0x80;
    if (Ascii) return S;
    std::string Out = "\xFE\xFF";
    auto Unit = [&Out](uint32_t u) {
        Out += static_cast<char>(u >> 8);
        Out += static_cast<char>(u & 0xFF);
    };
    for (uint32_t cp : CodePoints(S)) {
        if (cp >= 0x10000) {
            // Code points above 0xFFFF need a surrogate pair: 0x1F600 less 0x10000 is 0xF600,
            // which gives 0xD83D and 0xDE00.
            cp -= 0x10000;
            Unit(0xD800 | (cp >> 10));
            Unit(0xDC00 | (cp & 0x3FF));
        } else {
            Unit(cp);
        }
    }
    return Out;
}

}  // namespace

void vlpdf_Write(plat::TStream& Stream, const std::string& Text) {
    Stream.WriteBuffer(Text.data(), static_cast<int64_t>(Text.size()));
}

void vlpdf_WriteLn(plat::TStream& Stream, const std::string& Text) { vlpdf_Write(Stream, Text + "\n"); }

void TVLPDFRefObject::Write(plat::TStream& Stream) {
    Offset = Stream.Position();
    vlpdf_Write(Stream, std::to_string(RefNumber) + " " + std::to_string(RefGeneration) + " R");
}

void TVLPDFBooleanObject::Write(plat::TStream& Stream) {
    Offset = Stream.Position();
    vlpdf_Write(Stream, Value ? "true" : "false");
}

void TVLPDFNumericObject::Write(plat::TStream& Stream) {
    Offset = Stream.Position();
    vlpdf_Write(Stream, NumberText(Value));
}

void TVLPDFStringObject::Write(plat::TStream& Stream) {
    Offset = Stream.Position();
    std::string Out = "(";
    // Escaping works on the converted bytes, since half of a UTF-16 unit can equal a special
    // character. U+010D has the low byte 0x0D, which a reader would take as a line end and change
    // if it stood there unescaped.
    for (char c : StringBytes(Value)) {
        switch (c) {
            case '\b': Out += "\\b"; break;
            case '\t': Out += "\\t"; break;
            case '\n': Out += "\\n"; break;
            case '\f': Out += "\\f"; break;
            case '\r': Out += "\\r"; break;
            case '(': Out += "\\("; break;
            case ')': Out += "\\)"; break;
            case '\\': Out += "\\\\"; break;
            default: Out += c;
        }
    }
    Out += ")";
    vlpdf_Write(Stream, Out);
}

void TVLPDFNameObject::Write(plat::TStream& Stream) {
    Offset = Stream.Position();
    std::string Out = "/";
    for (unsigned char c : Value) {
        // The unsigned type keeps the hexadecimal form at two digits, and the first test catches a
        // zero byte before strchr could match its own terminator. "A B" is written as /A#20B.
        if (c < '!' || c > '~' || std::strchr("#()<>[]{}/%", c) != nullptr) {
            char Hex[4];
            std::snprintf(Hex, sizeof Hex, "#%02X", c);
            Out += Hex;
        } else {
            Out += static_cast<char>(c);
        }
    }
    vlpdf_Write(Stream, Out);
}

void TVLPDFArrayObject::Write(plat::TStream& Stream) {
    Offset = Stream.Position();
    vlpdf_Write(Stream, "[");
    for (const PVLPDFObject& Item : Items) {
        // Items are written in place and must not be null; an object that stands elsewhere in the
        // file goes in as a vlpdf_Ref.
        Item->Write(Stream);
        vlpdf_Write(Stream, " ");
    }
    vlpdf_Write(Stream, "]");
}

void TVLPDFDictionaryObject::Write(plat::TStream& Stream) {
    Offset = Stream.Position();
    vlpdf_Write(Stream, "<< ");
    for (auto& [Key, Value] : Items) {
        vlpdf_Write(Stream, "/" + Key + " ");
        Value->Write(Stream);
        vlpdf_Write(Stream, "\n");
    }
    vlpdf_Write(Stream, ">>");
}

void TVLPDFDictionaryObject::Add(const std::string& Key, PVLPDFObject Value) {
    Items.emplace_back(Key, std::move(Value));
}

void TVLPDFDictionaryObject::Set(const std::string& Key, PVLPDFObject Value) {
    // The first entry with the key is the one replaced, which is also the one Find answers.
    for (auto& Item : Items)
        if (Item.first == Key) {
            Item.second = std::move(Value);
            return;
        }
    Add(Key, std::move(Value));
}

void TVLPDFDictionaryObject::Insert(size_t Index, const std::string& Key, PVLPDFObject Value) {
    // An index past the end appends instead of failing.
    if (Index > Items.size()) Index = Items.size();
    Items.insert(Items.begin() + static_cast<std::ptrdiff_t>(Index), {Key, std::move(Value)});
}

PVLPDFObject TVLPDFDictionaryObject::Find(const std::string& Key) const {
    for (const auto& Item : Items)
        if (Item.first == Key) return Item.second;
    return nullptr;
}

TVLPDFStreamObject::TVLPDFStreamObject() : Dictionary(std::make_shared<TVLPDFDictionaryObject>()) {
    // The entry is made at once so that Length has a fixed place, ahead of whatever callers add;
    // Write then only exchanges its value.
    Dictionary->Add("Length", vlpdf_Num(0));
}

TVLPDFStreamObject::TVLPDFStreamObject(const void* Bytes, int64_t Count) : TVLPDFStreamObject() {
    const auto* p = static_cast<const uint8_t*>(Bytes);
    Data.assign(p, p + Count);
    Size = Count;
}

TVLPDFStreamObject::TVLPDFStreamObject(std::vector<uint8_t> Bytes) : TVLPDFStreamObject() {
    Data = std::move(Bytes);
    Size = static_cast<int64_t>(Data.size());
}

void TVLPDFStreamObject::Write(plat::TStream& Stream) {
    Offset = Stream.Position();
    // Size, not the length of Data, decides both the entry and the bytes written, so code that
    // changes Data must keep the two in step. The line feed before "endstream" is not counted.
    Dictionary->Set("Length", vlpdf_Num(static_cast<double>(Size)));
    Dictionary->Write(Stream);
    vlpdf_Write(Stream, "\nstream\n");
    Stream.WriteBuffer(Data.data(), Size);
    vlpdf_Write(Stream, "\nendstream");
}

PVLPDFObject vlpdf_Ref(int32_t Number) { return std::make_shared<TVLPDFRefObject>(Number); }
PVLPDFObject vlpdf_Name(const std::string& Name) { return std::make_shared<TVLPDFNameObject>(Name); }
PVLPDFObject vlpdf_Num(double Value) { return std::make_shared<TVLPDFNumericObject>(Value); }
PVLPDFObject vlpdf_Str(const std::string& Text) { return std::make_shared<TVLPDFStringObject>(Text); }
PVLPDFObject vlpdf_Bool(bool Value) { return std::make_shared<TVLPDFBooleanObject>(Value); }

void vlpdf_WriteHeader(plat::TStream& Stream) {
    vlpdf_WriteLn(Stream, "%PDF-1.4");
    vlpdf_WriteLn(Stream, "%\xC8\xD2\xF0\xFE");
}

PVLPDFObject vlpdf_AddIndirectObject(TVLPDFObjectList& List, PVLPDFObject Object) {
    List.push_back(Object);
    // Numbers start at 1 because entry 0 of the cross-reference table is reserved. Adding an
    // object a second time would change its number and leave earlier references pointing to the
    // old entry.
    Object->ObjectNumber = static_cast<int32_t>(List.size());
    return Object;
}

void vlpdf_WriteIndirectObjects(plat::TStream& Stream, TVLPDFObjectList& List) {
    for (PVLPDFObject& Object : List) {
        const int64_t At = Stream.Position();
        vlpdf_WriteLn(Stream, std::to_string(Object->ObjectNumber) + " 0 obj");
        Object->Write(Stream);
        vlpdf_WriteLn(Stream, "");
        vlpdf_WriteLn(Stream, "endobj");
        // Set after Write, which has stored the position behind the "n 0 obj" line; the
        // cross-reference table needs the start of that line. Positions are the stream's own, so
        // the header has to begin at position 0.
        Object->Offset = At;
    }
}

void vlpdf_WriteFooter(plat::TStream& Stream, TVLPDFObjectList& List, const TVLPDFObject& Info) {
    const int64_t XRef = Stream.Position();
    // One more than the list, for the free entry 0.
    const std::string Count = std::to_string(List.size() + 1);
    vlpdf_WriteLn(Stream, "xref");
    vlpdf_WriteLn(Stream, "0 " + Count);
    vlpdf_WriteLn(Stream, "0000000000 65535 f ");
    for (const PVLPDFObject& Object : List) {
        char Entry[32];
        // Readers compute an entry's place from its number, so each must be exactly 20 bytes,
        // including the blank before the line feed. The first object follows 15 bytes of header
        // and gives "0000000015 00000 n ".
        std::snprintf(Entry, sizeof Entry, "%010lld 00000 n \n", static_cast<long long>(Object->Offset));
        vlpdf_Write(Stream, Entry);
    }
    vlpdf_WriteLn(Stream, "trailer");
    vlpdf_WriteLn(Stream, "<< /Size " + Count);
    vlpdf_WriteLn(Stream, "/Root 1 0 R");
    vlpdf_WriteLn(Stream, "/Info " + std::to_string(Info.ObjectNumber) + " 0 R");
    vlpdf_WriteLn(Stream, ">>");
    vlpdf_WriteLn(Stream, "startxref");
    vlpdf_WriteLn(Stream, std::to_string(XRef));
    vlpdf_WriteLn(Stream, "%%EOF");
}

// Has to be the first object added, since the footer names object 1 as the root.
PVLPDFDictionary vlpdf_AddCatalog(TVLPDFObjectList& List) {
    auto Catalog = std::make_shared<TVLPDFDictionaryObject>();
    Catalog->Add("Type", vlpdf_Name("Catalog"));
    vlpdf_AddIndirectObject(List, Catalog);
    return Catalog;
}

PVLPDFDictionary vlpdf_AddPageTree(TVLPDFObjectList& List, std::vector<PVLPDFDictionary>& Pages) {
    auto Tree = std::make_shared<TVLPDFDictionaryObject>();
    // The tree is numbered before the loop because each page's Parent refers to it. The pages
    // already have their numbers from vlpdf_AddPage.
    vlpdf_AddIndirectObject(List, Tree);
    Tree->Add("Type", vlpdf_Name("Pages"));
    auto Kids = std::make_shared<TVLPDFArrayObject>();
    for (const PVLPDFDictionary& Page : Pages) {
        Kids->Items.push_back(vlpdf_Ref(Page->ObjectNumber));
        // Add appends without looking for an existing key, so the tree is to be built once, after
        // the last page.
        Page->Add("Parent", vlpdf_Ref(Tree->ObjectNumber));
    }
    Tree->Add("Kids", Kids);
    Tree->Add("Count", vlpdf_Num(static_cast<double>(Pages.size())));
    if (!List.empty())
        if (auto* Catalog = dynamic_cast<TVLPDFDictionaryObject*>(List.front().get()))
            Catalog->Add("Pages", vlpdf_Ref(Tree->ObjectNumber));
    return Tree;
}

int32_t vlpdf_AddPage(TVLPDFObjectList& List, std::vector<PVLPDFDictionary>& Pages, const TVLPDFObject* Resources,
                      int32_t ContentNumber, PVLPDFObject MediaBox) {
    auto Page = std::make_shared<TVLPDFDictionaryObject>();
    Page->Add("Type", vlpdf_Name("Page"));
    // The resources must already be in the list, or the reference would carry the number 0.
    if (Resources != nullptr) Page->Add("Resources", vlpdf_Ref(Resources->ObjectNumber));
    Page->Add("MediaBox", std::move(MediaBox));
    Page->Add("Contents", vlpdf_Ref(ContentNumber));
    vlpdf_AddIndirectObject(List, Page);
    Pages.push_back(Page);
    return static_cast<int32_t>(Pages.size()) - 1;
}

}  // namespace velbrin
