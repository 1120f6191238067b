// The PDF object model: the object kinds of a PDF file, each writing its own syntax, and the
// helpers that number objects, lay out the file (header, objects, cross-reference table,
// trailer) and build catalog, page tree and pages. Objects are held by shared pointers: a
// container keeps its items alive, and an object held by several containers (the shared
// resources) lives as long as any of them. Writes go through Stream.WriteBuffer and raise
// plat::EWriteError when the stream takes fewer bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/rtl/streams.h"

namespace velbrin {

class TVLPDFObject {
public:
    virtual ~TVLPDFObject() = default;
    // Writes the object's syntax at the stream's position; stores that position in Offset first.
    virtual void Write(plat::TStream& Stream) = 0;

    int32_t ObjectNumber = 0;  // 0 until the object becomes indirect
    int64_t Offset = 0;        // where it was last written
    bool Shared = false;       // held by more than one container
};
using PVLPDFObject = std::shared_ptr<TVLPDFObject>;

// "n g R"
class TVLPDFRefObject : public TVLPDFObject {
public:
    TVLPDFRefObject(int32_t Number, int32_t Generation = 0) : RefNumber(Number), RefGeneration(Generation) {}
    void Write(plat::TStream& Stream) override;
    int32_t RefNumber;
    int32_t RefGeneration;
};

// "true" or "false"
class TVLPDFBooleanObject : public TVLPDFObject {
public:
    explicit TVLPDFBooleanObject(bool V) : Value(V) {}
    void Write(plat::TStream& Stream) override;
    bool Value;
};

// A number in plain decimal: whole numbers without decimals, others with up to 6 decimals and no
// trailing zeros; never an exponent form.
class TVLPDFNumericObject : public TVLPDFObject {
public:
    explicit TVLPDFNumericObject(double V) : Value(V) {}
    void Write(plat::TStream& Stream) override;
    double Value;
};

// A literal string "(...)": backspace, tab, line feed, form feed, carriage return, "(", ")" and
// backslash escaped. Value is UTF-8; a text with a byte above 127 is written as UTF-16BE with
// its byte-order mark (bytes that are no valid UTF-8 taken as Latin-1 characters).
class TVLPDFStringObject : public TVLPDFObject {
public:
    explicit TVLPDFStringObject(std::string V) : Value(std::move(V)) {}
    void Write(plat::TStream& Stream) override;
    std::string Value;
};

// "/" and the name; bytes outside "!" to "~", "#" and the delimiters ()<>[]{}/% written as "#"
// and two upper-case hexadecimal digits.
class TVLPDFNameObject : public TVLPDFObject {
public:
    explicit TVLPDFNameObject(std::string V) : Value(std::move(V)) {}
    void Write(plat::TStream& Stream) override;
    std::string Value;
};

// "[" and each item followed by one blank, then "]".
class TVLPDFArrayObject : public TVLPDFObject {
public:
    void Write(plat::TStream& Stream) override;
    std::vector<PVLPDFObject> Items;
};

// "<< ", each entry as "/" key, a blank, the value and a line feed, then ">>". Entries keep
// their insertion order; keys are written as they are.
class TVLPDFDictionaryObject : public TVLPDFObject {
public:
    void Write(plat::TStream& Stream) override;
    // Appends an entry (a key already there gets a second entry; use Set to replace).
    void Add(const std::string& Key, PVLPDFObject Value);
    // Replaces the value of Key in its place, or appends the entry.
    void Set(const std::string& Key, PVLPDFObject Value);
    // Inserts an entry at Index (0 the top).
    void Insert(size_t Index, const std::string& Key, PVLPDFObject Value);
    // The value of Key, nullptr when there is none.
    PVLPDFObject Find(const std::string& Key) const;
    std::vector<std::pair<std::string, PVLPDFObject>> Items;
};
using PVLPDFDictionary = std::shared_ptr<TVLPDFDictionaryObject>;

// A stream: its dictionary (created holding "Length" 0, which Write replaces by Size), a line
// feed, "stream", a line feed, the Size bytes of Data, a line feed and "endstream".
class TVLPDFStreamObject : public TVLPDFObject {
public:
    TVLPDFStreamObject();
    TVLPDFStreamObject(const void* Bytes, int64_t Count);  // copies the bytes
    explicit TVLPDFStreamObject(std::vector<uint8_t> Bytes);
    void Write(plat::TStream& Stream) override;
    std::vector<uint8_t> Data;
    int64_t Size = 0;
    PVLPDFDictionary Dictionary;
};

// Object makers.
PVLPDFObject vlpdf_Ref(int32_t Number);
PVLPDFObject vlpdf_Name(const std::string& Name);
PVLPDFObject vlpdf_Num(double Value);
PVLPDFObject vlpdf_Str(const std::string& Text);
PVLPDFObject vlpdf_Bool(bool Value);

using TVLPDFObjectList = std::vector<PVLPDFObject>;

// Writes Text; plus a line feed.
void vlpdf_Write(plat::TStream& Stream, const std::string& Text);
void vlpdf_WriteLn(plat::TStream& Stream, const std::string& Text);
// "%PDF-1.4" and a comment line of four bytes above 127 (the file holds binary data).
void vlpdf_WriteHeader(plat::TStream& Stream);
// Appends Object to the list and numbers it by the new list length (from 1); answers it.
PVLPDFObject vlpdf_AddIndirectObject(TVLPDFObjectList& List, PVLPDFObject Object);
// Writes every object as "n 0 obj", the object, a line feed and "endobj"; each Offset becomes
// the position of its "n 0 obj" line.
void vlpdf_WriteIndirectObjects(plat::TStream& Stream, TVLPDFObjectList& List);
// The cross-reference table (20 bytes an entry) and the trailer naming object 1 as the root and
// Info as the information dictionary.
void vlpdf_WriteFooter(plat::TStream& Stream, TVLPDFObjectList& List, const TVLPDFObject& Info);
// A new indirect "Type" /Catalog dictionary.
PVLPDFDictionary vlpdf_AddCatalog(TVLPDFObjectList& List);
// A new indirect "Type" /Pages dictionary with "Kids" (a reference to each page) and "Count";
// every page gets "Parent" and the first object of the list (the catalog) "Pages".
PVLPDFDictionary vlpdf_AddPageTree(TVLPDFObjectList& List, std::vector<PVLPDFDictionary>& Pages);
// A new indirect "Type" /Page dictionary: "Resources" (a reference, only with Resources),
// "MediaBox", "Contents" (a reference); appended to Pages. Answers its index there.
int32_t vlpdf_AddPage(TVLPDFObjectList& List, std::vector<PVLPDFDictionary>& Pages, const TVLPDFObject* Resources,
                      int32_t ContentNumber, PVLPDFObject MediaBox);

}  // namespace velbrin
