#include "imaging/metadata/vliptccharset.h"

#include <algorithm>
#include <vector>

#include "imaging/core/vlutf.h"
#include "imaging/metadata/vliptcinfolist.h"

namespace velbrin {

namespace {

// The length of the UTF-8 sequence a lead byte starts, 0 for a byte that starts none.
size_t SequenceLength(uint8_t Lead) {
    if (Lead < 0x80) return 1;
    if ((Lead & 0xE0) == 0xC0) return 2;
    if ((Lead & 0xF0) == 0xE0) return 3;
    if ((Lead & 0xF8) == 0xF0) return 4;
    return 0;
}

// UTF-8 sequences as they are, each byte that starts none taken as Latin-1.
std::string Utf8KeepingStrayBytes(std::string_view Bytes) {
    std::string Out;
    Out.reserve(Bytes.size());
    for (size_t i = 0; i < Bytes.size();) {
        const size_t Length = SequenceLength(uint8_t(Bytes[i]));
        if (Length > 0 && Length <= Bytes.size() - i && VLIsValidUtf8(Bytes.substr(i, Length))) {
            Out.append(Bytes.substr(i, Length));
            i += Length;
        } else {
            VLAppendUtf8(Out, uint8_t(Bytes[i]));
            ++i;
        }
    }
    return Out;
}

std::string Latin1ToUtf8(std::string_view Bytes) {
    std::string Out;
    Out.reserve(Bytes.size() * 2);
    for (const char c : Bytes) VLAppendUtf8(Out, uint8_t(c));
    return Out;
}

bool IsAscii(std::string_view Bytes) {
    return std::all_of(Bytes.begin(), Bytes.end(), [](char c) { return uint8_t(c) < 0x80; });
}

// Well-formed UTF-8 text in Latin-1, as readers read a record declared so (or one without
// declaration); false when a character does not fit (beyond U+00FF, or a C1 control, which the
// readers take for a code page's letters), or when the bytes would read as UTF-8 by chance.
bool Utf8ToLatin1(std::string_view Utf8, std::string& Out) {
    Out.clear();
    for (size_t i = 0; i < Utf8.size();) {
        const size_t Length = std::max<size_t>(SequenceLength(uint8_t(Utf8[i])), 1);
        uint32_t C = Length == 1 ? uint8_t(Utf8[i]) : uint8_t(Utf8[i]) & (0x7Fu >> Length);
        for (size_t k = 1; k < Length && i + k < Utf8.size(); ++k) C = C << 6 | (uint8_t(Utf8[i + k]) & 0x3Fu);
        if (C > 0xFF || (C >= 0x80 && C < 0xA0)) return false;
        Out.push_back(char(C));
        i += Length;
    }
    return !VLIsValidUtf8(Out);
}

// The text for a refusal: its first characters when it is long.
std::string Quoted(std::string_view Utf8) {
    constexpr size_t kShown = 40;
    if (Utf8.size() <= kShown) return "\"" + std::string(Utf8) + "\"";
    size_t Cut = kShown;
    while (Cut > 0 && (uint8_t(Utf8[Cut]) & 0xC0) == 0x80) --Cut;
    return "\"" + std::string(Utf8.substr(0, Cut)) + "...\"";
}

// Whether item Index of List is a dataset Held holds byte for byte.
bool HeldAsIs(const TVLIPTCInfoList& List, int32_t Index, const TVLIPTCInfoList* Held) {
    if (Held == nullptr) return false;
    const int32_t Record = List.GetRecordNumber(Index), DataSet = List.GetDataSet(Index);
    const std::string Data = List.GetStrings(Index);
    for (int32_t k = 0; k < Held->GetCount(); ++k)
        if (Held->GetRecordNumber(k) == Record && Held->GetDataSet(k) == DataSet && Held->GetStrings(k) == Data)
            return true;
    return false;
}

TVLIPTCCharset CharsetOf(std::string_view Value) {
    if (Value.starts_with(VLIPTCCharsetUTF8)) return TVLIPTCCharset::UTF8;
    bool UpperLatin1 = false;
    for (size_t i = 0; i < Value.size(); i += 3) {
        if (Value.size() - i < 3 || Value[i] != '\x1B') return TVLIPTCCharset::Other;
        const std::string_view Designation = Value.substr(i + 1, 2);
        if (Designation == "-A" || Designation == ".A" || Designation == "/A")
            UpperLatin1 = true;
        else if (Designation != "(B")
            return TVLIPTCCharset::Other;
    }
    return UpperLatin1 ? TVLIPTCCharset::Latin1 : TVLIPTCCharset::Other;
}

}  // namespace

bool VLIPTCIsText(int32_t RecordNumber, int32_t DataSet) {
    return RecordNumber == 2 && DataSet != 0 && (DataSet < 200 || DataSet > 202);
}

bool VLIPTCDeclaresUTF8(const TVLIPTCInfoList& List) {
    const int32_t Index = List.IndexOf(VLIPTCCharsetRecord, VLIPTCCharsetDataSet);
    return Index >= 0 && List.GetStrings(Index).starts_with(VLIPTCCharsetUTF8);
}

std::string VLIPTCTextToUTF8(std::string_view Bytes, bool DeclaredUTF8) {
    if (DeclaredUTF8) return Utf8KeepingStrayBytes(Bytes);
    if (VLIsValidUtf8(Bytes)) return std::string(Bytes);
    return Latin1ToUtf8(Bytes);
}

std::string VLIPTCText(const TVLIPTCInfoList& List, int32_t Index) {
    std::string Bytes = List.GetStrings(Index);
    if (Index < 0 || Index >= List.GetCount() || !VLIPTCIsText(List.GetRecordNumber(Index), List.GetDataSet(Index)))
        return Bytes;
    return VLIPTCTextToUTF8(Bytes, VLIPTCDeclaresUTF8(List));
}

int32_t VLIPTCCharsetPlace(const TVLIPTCInfoList& List) {
    int32_t At = 0;
    while (At < List.GetCount() && List.GetRecordNumber(At) == VLIPTCCharsetRecord &&
           List.GetDataSet(At) < VLIPTCCharsetDataSet)
        ++At;
    return At;
}

TVLIPTCCharset VLIPTCDeclaredCharset(const TVLIPTCInfoList& List) {
    const int32_t Index = List.IndexOf(VLIPTCCharsetRecord, VLIPTCCharsetDataSet);
    return Index < 0 ? TVLIPTCCharset::Undeclared : CharsetOf(List.GetStrings(Index));
}

std::string VLIPTCCharsetName(std::string_view Value) {
    std::string Name;
    for (const char c : Value) {
        if (!Name.empty()) Name += ' ';
        if (c == '\x1B') {
            Name += "ESC";
        } else if (uint8_t(c) > 0x20 && uint8_t(c) < 0x7F) {
            Name += c;
        } else {
            static const char kHex[] = "0123456789ABCDEF";
            Name += "0x";
            Name += kHex[uint8_t(c) >> 4];
            Name += kHex[uint8_t(c) & 15];
        }
    }
    return Name.empty() ? "an empty one" : Name;
}

bool VLMarkIPTCCharset(TVLIPTCInfoList& List) {
    if (List.IndexOf(VLIPTCCharsetRecord, VLIPTCCharsetDataSet) >= 0) return false;
    bool Utf8Beyond = false;
    for (int32_t i = 0; i < List.GetCount(); ++i) {
        if (!VLIPTCIsText(List.GetRecordNumber(i), List.GetDataSet(i))) continue;
        const std::string S = List.GetStrings(i);
        if (!VLIsValidUtf8(S)) return false;  // a set the list does not name: declaring UTF-8 would misread it
        Utf8Beyond = Utf8Beyond || !IsAscii(S);
    }
    if (!Utf8Beyond) return false;
    List.InsertStringItem(VLIPTCCharsetPlace(List), VLIPTCCharsetRecord, VLIPTCCharsetDataSet, VLIPTCCharsetUTF8);
    return true;
}

bool VLEncodeIPTCTexts(TVLIPTCInfoList& List, const TVLIPTCInfoList* Held, std::string& Why) {
    Why.clear();
    // The declaration that stands: the list's, else the one of the file written over.
    const int32_t Declared = List.IndexOf(VLIPTCCharsetRecord, VLIPTCCharsetDataSet);
    const int32_t HeldDeclared = Held ? Held->IndexOf(VLIPTCCharsetRecord, VLIPTCCharsetDataSet) : -1;
    const std::string Declaration = Declared >= 0       ? List.GetStrings(Declared)
                                    : HeldDeclared >= 0 ? Held->GetStrings(HeldDeclared)
                                                        : std::string();
    const TVLIPTCCharset Set = Declared >= 0 || HeldDeclared >= 0 ? CharsetOf(Declaration) : TVLIPTCCharset::Undeclared;
    if (Set == TVLIPTCCharset::UTF8) return true;

    // The new texts beyond ASCII (UTF-8, as the editors give them) and what the others are.
    std::vector<int32_t> New;
    bool OthersAscii = true, AllUtf8 = true;
    for (int32_t i = 0; i < List.GetCount(); ++i) {
        if (!VLIPTCIsText(List.GetRecordNumber(i), List.GetDataSet(i))) continue;
        const std::string S = List.GetStrings(i);
        const bool Utf8 = VLIsValidUtf8(S);
        AllUtf8 = AllUtf8 && Utf8;
        if (IsAscii(S)) continue;
        if (Utf8 && !HeldAsIs(List, i, Held))
            New.push_back(i);
        else
            OthersAscii = false;
    }
    if (New.empty()) return true;

    // The new texts in Latin-1, when every one fits it; Unfit: the first that does not.
    std::vector<std::string> Latin1(New.size());
    std::string Unfit;
    for (size_t k = 0; k < New.size() && Unfit.empty(); ++k)
        if (!Utf8ToLatin1(List.GetStrings(New[k]), Latin1[k])) Unfit = List.GetStrings(New[k]);
    const auto WriteLatin1 = [&] {
        for (size_t k = 0; k < New.size(); ++k) List.SetStrings(New[k], Latin1[k]);
        return true;
    };
    // UTF-8 declared in place of the set that stood, the texts that are not UTF-8 read from
    // Latin-1 as VLIPTCText reads them.
    const auto DeclareUTF8 = [&] {
        for (int32_t i = 0; i < List.GetCount(); ++i) {
            if (!VLIPTCIsText(List.GetRecordNumber(i), List.GetDataSet(i))) continue;
            const std::string S = List.GetStrings(i);
            if (!VLIsValidUtf8(S)) List.SetStrings(i, Latin1ToUtf8(S));
        }
        if (Declared >= 0)
            List.SetStrings(Declared, VLIPTCCharsetUTF8);
        else
            List.InsertStringItem(VLIPTCCharsetPlace(List), VLIPTCCharsetRecord, VLIPTCCharsetDataSet,
                                  VLIPTCCharsetUTF8);
        return true;
    };
    switch (Set) {
        case TVLIPTCCharset::Latin1: return Unfit.empty() ? WriteLatin1() : DeclareUTF8();
        case TVLIPTCCharset::Undeclared:
            if (AllUtf8) return DeclareUTF8();
            if (Unfit.empty()) return WriteLatin1();
            Why = "the IPTC texts of the file are in a character set it does not declare (not UTF-8), beside which " +
                  Quoted(Unfit) + " cannot be written";
            return false;
        default:
            if (OthersAscii) return DeclareUTF8();
            Why = "the IPTC data declare their texts in the character set " + VLIPTCCharsetName(Declaration) +
                  ", which this editor does not write: " + Quoted(List.GetStrings(New.front())) +
                  " cannot be written beside them";
            return false;
    }
}

}  // namespace velbrin
