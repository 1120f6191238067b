#include "imaging/metadata/vlxmpedit.h"

#include <expat.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <type_traits>

#include "imaging/core/vlutf.h"
#include "imaging/metadata/vlxmpencoding.h"

namespace velbrin {

namespace {

constexpr char kRDF[] = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr char kXMLNamespace[] = "http://www.w3.org/XML/1998/namespace";
constexpr char kSeparator = '\x01';

// An attribute of an element: its name, its value as the parser gives it, and where its bytes lie
// (the whole attribute, and its value without the quotes).
struct TAttribute {
    std::string Namespace, Name, Value;
    size_t Begin = 0, End = 0, ValueBegin = 0, ValueEnd = 0;
};

struct TElement {
    std::string Namespace, Name, Prefix;
    int Parent = -1;
    std::vector<int> Children;
    size_t StartBegin = 0, StartEnd = 0;  // the start tag
    size_t EndBegin = 0, EndEnd = 0;      // the end tag; both StartEnd for an empty-element tag
    bool SelfClosed = false;
    bool AttributesPlaced = false;       // the attributes' byte ranges are known
    std::vector<TAttribute> Attributes;  // namespace declarations left out
    std::string Text;                    // the character data directly inside

    std::string QName() const { return Prefix.empty() ? Name : Prefix + ":" + Name; }
    bool Is(const char* Ns, const char* Local) const { return Namespace == Ns && Name == Local; }
    const TAttribute* Attribute(const char* Ns, const char* Local) const {
        for (const TAttribute& A : Attributes)
            if (A.Namespace == Ns && A.Name == Local) return &A;
        return nullptr;
    }
};

struct TDocument {
    const std::string* Text = nullptr;
    std::vector<TElement> Elements;
    std::vector<int> Open;
    int Root = -1;
    size_t TrailerBegin = std::string::npos;  // the "<?xpacket end=...?>" instruction
    bool Refused = false;                     // a document type declaration: not a packet
};

// Splits the parser's "namespace<sep>name<sep>prefix" form.
void SplitName(const char* Full, std::string& Namespace, std::string& Name, std::string& Prefix) {
    const std::string S(Full);
    const size_t First = S.find(kSeparator);
    if (First == std::string::npos) {
        Namespace.clear();
        Name = S;
        Prefix.clear();
        return;
    }
    Namespace = S.substr(0, First);
    const size_t Second = S.find(kSeparator, First + 1);
    Name = S.substr(First + 1, Second == std::string::npos ? std::string::npos : Second - First - 1);
    Prefix = Second == std::string::npos ? std::string() : S.substr(Second + 1);
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Finds the byte ranges of the attributes in the (well-formed) start tag of E, in their order,
// and pairs them with the parser's attributes, which come in the same order.
void PlaceAttributes(const std::string& Text, TElement& E) {
    size_t i = E.StartBegin + 1;
    while (i < E.StartEnd && !IsSpace(Text[i]) && Text[i] != '>' && Text[i] != '/') ++i;
    size_t k = 0;
    for (;;) {
        const size_t Begin = i;
        while (i < E.StartEnd && IsSpace(Text[i])) ++i;
        if (i >= E.StartEnd || Text[i] == '>' || Text[i] == '/') break;
        const size_t NameBegin = i;
        while (i < E.StartEnd && !IsSpace(Text[i]) && Text[i] != '=') ++i;
        const std::string QName = Text.substr(NameBegin, i - NameBegin);
        while (i < E.StartEnd && Text[i] != '"' && Text[i] != '\'') ++i;
        if (i >= E.StartEnd) return;
        const char Quote = Text[i];
        const size_t ValueBegin = ++i;
        while (i < E.StartEnd && Text[i] != Quote) ++i;
        if (i >= E.StartEnd) return;
        const size_t ValueEnd = i++;
        if (QName == "xmlns" || QName.rfind("xmlns:", 0) == 0) continue;
        if (k >= E.Attributes.size()) return;
        TAttribute& A = E.Attributes[k++];
        A.Begin = Begin;
        A.End = i;
        A.ValueBegin = ValueBegin;
        A.ValueEnd = ValueEnd;
    }
    E.AttributesPlaced = k == E.Attributes.size();
}

void XMLCALL OnStart(void* Data, const XML_Char* Name, const XML_Char** Attributes) {
    auto& D = *static_cast<TDocument*>(Data);
    TElement E;
    SplitName(Name, E.Namespace, E.Name, E.Prefix);
    for (const XML_Char** A = Attributes; A[0] != nullptr; A += 2) {
        TAttribute At;
        std::string Prefix;
        SplitName(A[0], At.Namespace, At.Name, Prefix);
        At.Value = A[1];
        E.Attributes.push_back(std::move(At));
    }
    E.Parent = D.Open.empty() ? -1 : D.Open.back();
    const int Index = int(D.Elements.size());
    if (E.Parent >= 0)
        D.Elements[size_t(E.Parent)].Children.push_back(Index);
    else if (D.Root < 0)
        D.Root = Index;
    D.Elements.push_back(std::move(E));
    D.Open.push_back(Index);
}

void XMLCALL OnEnd(void* Data, const XML_Char*) {
    auto& D = *static_cast<TDocument*>(Data);
    if (!D.Open.empty()) D.Open.pop_back();
}

void XMLCALL OnText(void* Data, const XML_Char* Text, int Length) {
    auto& D = *static_cast<TDocument*>(Data);
    if (!D.Open.empty()) D.Elements[size_t(D.Open.back())].Text.append(Text, size_t(Length));
}

// The parser and the positions it reports: the handlers above record the elements, these
// wrappers their byte ranges.
struct TParse {
    XML_Parser Parser;
    TDocument* Doc;
};

void XMLCALL OnStartPlaced(void* Data, const XML_Char* Name, const XML_Char** Attributes) {
    auto& P = *static_cast<TParse*>(Data);
    OnStart(P.Doc, Name, Attributes);
    TElement& E = P.Doc->Elements.back();
    E.StartBegin = size_t(XML_GetCurrentByteIndex(P.Parser));
    E.StartEnd = E.StartBegin + size_t(XML_GetCurrentByteCount(P.Parser));
    PlaceAttributes(*P.Doc->Text, E);
}

void XMLCALL OnEndPlaced(void* Data, const XML_Char* Name) {
    auto& P = *static_cast<TParse*>(Data);
    if (P.Doc->Open.empty()) return;
    TElement& E = P.Doc->Elements[size_t(P.Doc->Open.back())];
    const int Count = XML_GetCurrentByteCount(P.Parser);
    if (Count == 0) {  // the end of an empty-element tag
        E.SelfClosed = true;
        E.EndBegin = E.EndEnd = E.StartEnd;
    } else {
        E.EndBegin = size_t(XML_GetCurrentByteIndex(P.Parser));
        E.EndEnd = E.EndBegin + size_t(Count);
    }
    OnEnd(P.Doc, Name);
}

void XMLCALL OnTextPlaced(void* Data, const XML_Char* Text, int Length) {
    OnText(static_cast<TParse*>(Data)->Doc, Text, Length);
}

void XMLCALL OnInstruction(void* Data, const XML_Char* Target, const XML_Char* Content) {
    auto& P = *static_cast<TParse*>(Data);
    if (std::string(Target) == "xpacket" && std::string(Content).rfind("end", 0) == 0 && P.Doc->Root >= 0 &&
        P.Doc->Open.empty())
        P.Doc->TrailerBegin = size_t(XML_GetCurrentByteIndex(P.Parser));
}

void XMLCALL OnDoctype(void* Data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    auto& P = *static_cast<TParse*>(Data);
    P.Doc->Refused = true;
    XML_StopParser(P.Parser, XML_FALSE);
}

bool Parse(const std::string& Text, TDocument& Doc) {
    Doc.Text = &Text;
    std::unique_ptr<std::remove_pointer_t<XML_Parser>, void (*)(XML_Parser)> Parser(
        XML_ParserCreateNS("UTF-8", kSeparator), XML_ParserFree);
    if (!Parser) return false;
    TParse P{Parser.get(), &Doc};
    XML_SetReturnNSTriplet(Parser.get(), 1);
    XML_SetUserData(Parser.get(), &P);
    XML_SetElementHandler(Parser.get(), OnStartPlaced, OnEndPlaced);
    XML_SetCharacterDataHandler(Parser.get(), OnTextPlaced);
    XML_SetProcessingInstructionHandler(Parser.get(), OnInstruction);
    XML_SetStartDoctypeDeclHandler(Parser.get(), OnDoctype);
    if (Text.size() > size_t(std::numeric_limits<int>::max())) return false;
    const XML_Status Status = XML_Parse(Parser.get(), Text.data(), int(Text.size()), XML_TRUE);
    return Status == XML_STATUS_OK && !Doc.Refused && Doc.Root >= 0;
}

// --- values ---------------------------------------------------------------------------------------

// The text as XML can hold it: UTF-8 (Latin-1 taken for text that is not UTF-8), without the
// control characters XML forbids.
std::string Clean(const std::string& S) {
    std::string Utf8;
    if (VLIsValidUtf8(S)) {
        Utf8 = S;
    } else {
        for (const char c : S) {
            const auto b = uint8_t(c);
            if (b < 0x80) {
                Utf8 += c;
            } else {
                Utf8 += char(0xC0 | b >> 6);
                Utf8 += char(0x80 | (b & 0x3F));
            }
        }
    }
    std::string Out;
    for (const char c : Utf8)
        if (uint8_t(c) >= 0x20 || c == '\t' || c == '\n' || c == '\r') Out += c;
    return Out;
}

std::string EscapeText(const std::string& S) {
    std::string Out;
    for (const char c : S) {
        switch (c) {
            case '&': Out += "&amp;"; break;
            case '<': Out += "&lt;"; break;
            case '>': Out += "&gt;"; break;
            case '\r': Out += "&#xD;"; break;
            default: Out += c;
        }
    }
    return Out;
}

std::string EscapeAttribute(const std::string& S) {
    std::string Out;
    for (const char c : S) {
        switch (c) {
            case '&': Out += "&amp;"; break;
            case '<': Out += "&lt;"; break;
            case '"': Out += "&quot;"; break;
            case '\'': Out += "&apos;"; break;
            case '\t': Out += "&#x9;"; break;
            case '\n': Out += "&#xA;"; break;
            case '\r': Out += "&#xD;"; break;
            default: Out += c;
        }
    }
    return Out;
}

bool IsContainer(const TElement& E) { return E.Is(kRDF, "Bag") || E.Is(kRDF, "Seq") || E.Is(kRDF, "Alt"); }

// Where a property lies: an element child of a description, or an attribute of one.
struct TFound {
    int Element = -1;
    int Description = -1;
    const TAttribute* Attribute = nullptr;
};

TFound FindProperty(const TDocument& D, const std::string& Ns, const std::string& Name) {
    for (size_t i = 0; i < D.Elements.size(); ++i) {
        const TElement& Desc = D.Elements[i];
        if (!Desc.Is(kRDF, "Description") || Desc.Parent < 0 || !D.Elements[size_t(Desc.Parent)].Is(kRDF, "RDF"))
            continue;
        for (const int c : Desc.Children) {
            const TElement& E = D.Elements[size_t(c)];
            if (E.Namespace == Ns && E.Name == Name) return {c, int(i), nullptr};
        }
        for (const TAttribute& A : Desc.Attributes)
            if (A.Namespace == Ns && A.Name == Name) return {-1, int(i), &A};
    }
    return {};
}

// The one container (rdf:Bag, rdf:Seq or rdf:Alt) an element holds, -1 when it holds another
// structure or none.
int ContainerOf(const TDocument& D, const TElement& E) {
    if (E.Children.size() != 1) return -1;
    const TElement& C = D.Elements[size_t(E.Children[0])];
    return IsContainer(C) ? E.Children[0] : -1;
}

// The item of a language alternative that stands for its value: "x-default", else the first.
int DefaultItem(const TDocument& D, const TElement& Container) {
    int First = -1;
    for (const int c : Container.Children) {
        const TElement& Li = D.Elements[size_t(c)];
        if (!Li.Is(kRDF, "li")) continue;
        if (First < 0) First = c;
        const TAttribute* Lang = Li.Attribute(kXMLNamespace, "lang");
        if (Lang && Lang->Value == "x-default") return c;
    }
    return First;
}

// The property's texts; nullopt when it is held in a form these edits do not read.
std::optional<std::vector<std::string>> CurrentValues(const TDocument& D, const TFound& F, TXMPForm Form) {
    if (F.Attribute) return std::vector<std::string>{F.Attribute->Value};
    const TElement& E = D.Elements[size_t(F.Element)];
    if (E.Children.empty()) {
        if (E.Attribute(kRDF, "resource") || E.Attribute(kRDF, "parseType")) return std::nullopt;
        return std::vector<std::string>{E.Text};
    }
    const int C = ContainerOf(D, E);
    if (C < 0) return std::nullopt;
    const TElement& Container = D.Elements[size_t(C)];
    std::vector<std::string> Items;
    if (Form == TXMPForm::Simple || Form == TXMPForm::LangAlt) {
        const int Item = DefaultItem(D, Container);
        if (Item < 0) return std::vector<std::string>{};
        if (!D.Elements[size_t(Item)].Children.empty()) return std::nullopt;
        return std::vector<std::string>{D.Elements[size_t(Item)].Text};
    }
    for (const int c : Container.Children) {
        const TElement& Li = D.Elements[size_t(c)];
        if (!Li.Is(kRDF, "li") || !Li.Children.empty()) return std::nullopt;
        Items.push_back(Li.Text);
    }
    return Items;
}

// The time zone that ends an XMP date with a time: "Z", "+hh:mm" or "-hh:mm"; empty when the
// date has no time or no zone.
std::string ZoneOf(const std::string& Date) {
    const size_t T = Date.find('T');
    if (T == std::string::npos) return {};
    if (Date.back() == 'Z') return "Z";
    const size_t N = Date.size();
    auto Digit = [&](size_t i) { return Date[i] >= '0' && Date[i] <= '9'; };
    if (N < T + 7 || (Date[N - 6] != '+' && Date[N - 6] != '-') || !Digit(N - 5) || !Digit(N - 4) ||
        Date[N - 3] != ':' || !Digit(N - 2) || !Digit(N - 1))
        return {};
    return Date.substr(N - 6);
}

// New, a date from an edit, with the zone of Old appended when New has a time but no zone.
std::string WithZoneOf(const std::string& New, const std::string& Old) {
    const size_t T = New.find('T');
    if (T == std::string::npos || New.find_first_of("Z+-", T) != std::string::npos) return New;
    return New + ZoneOf(Old);
}

struct TSplice {
    size_t Begin, End;
    std::string With;
};

// The start tag of a self-closed element as an opening tag ("<a x='1'/>" -> "<a x='1'>").
std::string OpeningOf(const std::string& Text, const TElement& E) {
    std::string Tag = Text.substr(E.StartBegin, E.StartEnd - E.StartBegin);
    if (E.SelfClosed && Tag.size() >= 2) {
        Tag.resize(Tag.size() - 2);  // "/>"
        while (!Tag.empty() && IsSpace(Tag.back())) Tag.pop_back();
        Tag += '>';
    }
    return Tag;
}

// Replaces the content of the element (which holds text only, or nothing) by Content.
TSplice SetContent(const std::string& Text, const TElement& E, const std::string& Content) {
    if (E.SelfClosed) return {E.StartBegin, E.EndEnd, OpeningOf(Text, E) + Content + "</" + E.QName() + ">"};
    return {E.StartEnd, E.EndBegin, Content};
}

// Removes the bytes from Begin to End with the blanks before them back to the line's start.
TSplice Removal(const std::string& Text, size_t Begin, size_t End) {
    size_t From = Begin;
    while (From > 0 && (Text[From - 1] == ' ' || Text[From - 1] == '\t')) --From;
    if (From > 0 && Text[From - 1] == '\n') {
        --From;
        if (From > 0 && Text[From - 1] == '\r') --From;
    } else {
        From = Begin;
        while (From > 0 && IsSpace(Text[From - 1])) --From;  // an attribute: the blanks before it
    }
    return {From, End, std::string()};
}

std::string QNameOf(const std::string& Prefix, const char* Name) {
    return Prefix.empty() ? std::string(Name) : Prefix + ":" + Name;
}

std::string WhitespaceBetween(const std::string& Text, size_t Begin, size_t End) {
    if (End <= Begin) return std::string();
    const std::string S = Text.substr(Begin, End - Begin);
    return std::all_of(S.begin(), S.end(), IsSpace) ? S : std::string();
}

// The splices that make the property hold Values; none when it is held in a form not edited here.
std::vector<TSplice> EditProperty(const TDocument& D, const TFound& F, const TXMPEdit& Edit,
                                  const std::vector<std::string>& Values) {
    const std::string& Text = *D.Text;
    const TElement& Desc = D.Elements[size_t(F.Description)];
    const bool Array = Edit.Form == TXMPForm::Bag || Edit.Form == TXMPForm::Seq;
    if (Values.empty()) {
        if (F.Attribute) return {Removal(Text, F.Attribute->Begin, F.Attribute->End)};
        const TElement& E = D.Elements[size_t(F.Element)];
        return {Removal(Text, E.StartBegin, E.EndEnd)};
    }
    if (F.Attribute) {
        if (Array || !Desc.AttributesPlaced) return {};
        return {{F.Attribute->ValueBegin, F.Attribute->ValueEnd, EscapeAttribute(Values[0])}};
    }
    const TElement& E = D.Elements[size_t(F.Element)];
    const int C = ContainerOf(D, E);
    const std::string RdfPrefix = C >= 0 ? D.Elements[size_t(C)].Prefix : Desc.Prefix;
    if (!Array) {
        if (C < 0) return {SetContent(Text, E, EscapeText(Values[0]))};
        const TElement& Container = D.Elements[size_t(C)];
        const int Item = DefaultItem(D, Container);
        if (Item >= 0) return {SetContent(Text, D.Elements[size_t(Item)], EscapeText(Values[0]))};
        const std::string Li = "<" + QNameOf(RdfPrefix, "li") + " xml:lang=\"x-default\">" + EscapeText(Values[0]) +
                               "</" + QNameOf(RdfPrefix, "li") + ">";
        if (Container.SelfClosed)
            return {{Container.StartBegin, Container.EndEnd,
                     OpeningOf(Text, Container) + Li + "</" + Container.QName() + ">"}};
        return {{Container.EndBegin, Container.EndBegin, Li}};
    }
    // An array: its items are written anew, laid out as the first one was.
    std::string ItemName = QNameOf(RdfPrefix, "li"), Indent, Closing;
    if (C >= 0) {
        const TElement& Container = D.Elements[size_t(C)];
        if (!Container.Children.empty()) {
            const TElement& First = D.Elements[size_t(Container.Children.front())];
            const TElement& Last = D.Elements[size_t(Container.Children.back())];
            ItemName = First.QName();
            Indent = WhitespaceBetween(Text, Container.StartEnd, First.StartBegin);
            Closing = WhitespaceBetween(Text, Last.EndEnd, Container.EndBegin);
        }
    }
    std::string Items;
    const std::string Open = "<" + ItemName + ">", Close = "</" + ItemName + ">";
    for (const std::string& V : Values) Items.append(Indent).append(Open).append(EscapeText(V)).append(Close);
    Items += Closing;
    if (C >= 0) return {SetContent(Text, D.Elements[size_t(C)], Items)};
    const std::string Container = QNameOf(RdfPrefix, Edit.Form == TXMPForm::Bag ? "Bag" : "Seq");
    return {SetContent(Text, E, "<" + Container + ">" + Items + "</" + Container + ">")};
}

}  // namespace

bool VLReadXMPProperty(const std::string& Packet, const std::string& Namespace, const std::string& Name, TXMPForm Form,
                       std::vector<std::string>& Values) {
    std::string Utf8;
    if (!VLXMPPacketToUtf8(Packet, VLXMPPacketEncoding(Packet), Utf8)) return false;
    TDocument D;
    if (!Parse(Utf8, D)) return false;
    const TFound F = FindProperty(D, Namespace, Name);
    if (F.Description < 0) return false;
    const auto Current = CurrentValues(D, F, Form);
    if (!Current) return false;
    Values = *Current;
    return true;
}

namespace {

// VLEditXMPPacket on the packet as UTF-8 text; Encoding is the one it is written back in, in
// whose code units the padding takes up the change of size.
bool EditPacket(const std::string& Packet, const std::vector<TXMPEdit>& Edits, TXMPEncoding Encoding,
                std::string& Out) {
    Out.clear();
    TDocument D;
    if (!Parse(Packet, D)) return false;

    std::vector<TSplice> Splices;
    for (size_t k = 0; k < Edits.size(); ++k) {
        const TXMPEdit& Edit = Edits[k];
        const bool LaterEdit = std::any_of(Edits.begin() + std::ptrdiff_t(k) + 1, Edits.end(), [&](const TXMPEdit& L) {
            return L.Namespace == Edit.Namespace && L.Name == Edit.Name;
        });
        if (LaterEdit) continue;
        const TFound F = FindProperty(D, Edit.Namespace, Edit.Name);
        if (F.Description < 0) continue;
        std::vector<std::string> Values;
        for (const std::string& V : Edit.Values) Values.push_back(Clean(V));
        const bool Array = Edit.Form == TXMPForm::Bag || Edit.Form == TXMPForm::Seq;
        if (!Array && Values.size() > 1) Values.resize(1);
        if (!Array && Values.size() == 1 && Values[0].empty()) Values.clear();
        const auto Current = CurrentValues(D, F, Edit.Form);
        if (!Current) {
            // A text emptied removes the property, whatever structure it holds.
            if (!Array && Values.empty())
                for (TSplice& S : EditProperty(D, F, Edit, Values)) Splices.push_back(std::move(S));
            continue;
        }
        if (Edit.KeepZone && Edit.Form == TXMPForm::Simple && Values.size() == 1 && Current->size() == 1)
            Values[0] = WithZoneOf(Values[0], Current->front());
        if (Array) {
            // The array's own items, less the removed ones, then the new ones it lacks.
            std::vector<std::string> Removed;
            for (const std::string& V : Edit.Removed) Removed.push_back(Clean(V));
            std::vector<std::string> Items;
            for (const std::string& Item : *Current)
                if (std::find(Removed.begin(), Removed.end(), Item) == Removed.end()) Items.push_back(Item);
            for (const std::string& V : Values)
                if (!V.empty() && std::find(Items.begin(), Items.end(), V) == Items.end()) Items.push_back(V);
            if (Edit.Form == TXMPForm::Seq) {
                // An ordered array: the places its items of the edit hold take them in the edit's order.
                std::vector<std::string> Ordered;
                for (const std::string& V : Values)
                    if (!V.empty() && std::find(Ordered.begin(), Ordered.end(), V) == Ordered.end())
                        Ordered.push_back(V);
                auto InEdit = [&](const std::string& Item) {
                    return std::find(Ordered.begin(), Ordered.end(), Item) != Ordered.end();
                };
                // An array that holds one of them twice keeps its order: which place is whose is unclear.
                if (size_t(std::count_if(Items.begin(), Items.end(), InEdit)) == Ordered.size()) {
                    size_t Next = 0;
                    for (std::string& Item : Items)
                        if (InEdit(Item)) Item = Ordered[Next++];
                }
            }
            Values = std::move(Items);
        }
        if (*Current == Values) continue;
        for (TSplice& S : EditProperty(D, F, Edit, Values)) Splices.push_back(std::move(S));
    }
    if (Splices.empty()) return false;

    std::sort(Splices.begin(), Splices.end(), [](const TSplice& A, const TSplice& B) { return A.Begin < B.Begin; });
    std::string Result;
    size_t At = 0;
    for (const TSplice& S : Splices) {
        if (S.Begin < At) return false;  // overlapping edits: cannot happen for distinct properties
        Result.append(Packet, At, S.Begin - At);
        Result += S.With;
        At = S.End;
    }
    // The padding between the root element and the trailer takes up the change of size.
    const size_t RootEnd = D.Elements[size_t(D.Root)].EndEnd;
    const std::string Padding =
        D.TrailerBegin == std::string::npos ? std::string() : WhitespaceBetween(Packet, RootEnd, D.TrailerBegin);
    if (!Padding.empty() && At <= RootEnd) {
        Result.append(Packet, At, RootEnd - At);
        const int64_t Grown =
            int64_t(VLXMPCodeUnits(Result, Encoding)) - int64_t(VLXMPCodeUnits(Packet.substr(0, RootEnd), Encoding));
        std::string NewPadding = Padding;
        if (Grown > 0 && int64_t(Padding.size()) > Grown) {
            // a line break stays ahead of the trailer
            NewPadding.erase(NewPadding.size() - 1 - size_t(Grown), size_t(Grown));
        } else if (Grown < 0) {
            NewPadding.insert(NewPadding.size() - 1, size_t(-Grown), ' ');
        }
        Result += NewPadding;
        At = D.TrailerBegin;
    }
    Result.append(Packet, At, std::string::npos);
    Out = std::move(Result);
    return true;
}

}  // namespace

std::string VLXMPPacketUnreadable(const std::string& Packet) {
    const TXMPEncoding Encoding = VLXMPPacketEncoding(Packet);
    std::string Utf8;
    if (!VLXMPPacketToUtf8(Packet, Encoding, Utf8))
        return std::string("the XMP packet is not well-formed ") + VLXMPEncodingName(Encoding);
    TDocument D;
    if (!Parse(Utf8, D)) return "the XMP packet is not well-formed XML";
    return {};
}

bool VLRemoveXMPProperties(const std::string& Packet, const std::string& Namespace,
                           const std::vector<std::string>& Names, std::string& Out) {
    Out.clear();
    std::string Utf8;
    TDocument D;
    if (!VLXMPPacketToUtf8(Packet, VLXMPPacketEncoding(Packet), Utf8) || !Parse(Utf8, D)) return false;
    std::vector<TXMPEdit> Edits;
    const auto Add = [&](const std::string& Ns, const std::string& Name) {
        if (Ns != Namespace || (!Names.empty() && std::find(Names.begin(), Names.end(), Name) == Names.end())) return;
        if (std::none_of(Edits.begin(), Edits.end(), [&](const TXMPEdit& E) { return E.Name == Name; }))
            Edits.push_back({Ns, Name, TXMPForm::Simple, {}, {}});
    };
    for (const TElement& Desc : D.Elements) {
        if (!Desc.Is(kRDF, "Description") || Desc.Parent < 0 || !D.Elements[size_t(Desc.Parent)].Is(kRDF, "RDF"))
            continue;
        for (const int c : Desc.Children) Add(D.Elements[size_t(c)].Namespace, D.Elements[size_t(c)].Name);
        for (const TAttribute& A : Desc.Attributes) Add(A.Namespace, A.Name);
    }
    // Each removal takes the first description holding the property: as many rounds as it is held.
    std::string Current = Packet, Edited;
    bool Changed = false;
    for (size_t Round = 0; !Edits.empty() && Round <= D.Elements.size() && VLEditXMPPacket(Current, Edits, Edited);
         ++Round) {
        Current = std::move(Edited);
        Changed = true;
    }
    if (Changed) Out = std::move(Current);
    return Changed;
}

bool VLEditXMPPacket(const std::string& Packet, const std::vector<TXMPEdit>& Edits, std::string& Out) {
    Out.clear();
    // The packet is edited in its own encoding: never are bytes of another one spliced into it.
    const TXMPEncoding Encoding = VLXMPPacketEncoding(Packet);
    std::string Utf8, Edited;
    if (!VLXMPPacketToUtf8(Packet, Encoding, Utf8) || !EditPacket(Utf8, Edits, Encoding, Edited)) return false;
    Out = VLXMPPacketFromUtf8(Edited, Encoding);
    return true;
}

}  // namespace velbrin
