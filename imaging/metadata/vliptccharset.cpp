#include "imaging/metadata/vliptccharset.h"

#include <algorithm>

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

bool VLMarkIPTCCharset(TVLIPTCInfoList& List) {
    if (List.IndexOf(VLIPTCCharsetRecord, VLIPTCCharsetDataSet) >= 0) return false;
    bool Utf8Beyond = false;
    for (int32_t i = 0; i < List.GetCount() && !Utf8Beyond; ++i) {
        if (!VLIPTCIsText(List.GetRecordNumber(i), List.GetDataSet(i))) continue;
        const std::string S = List.GetStrings(i);
        Utf8Beyond = !IsAscii(S) && VLIsValidUtf8(S);
    }
    if (!Utf8Beyond) return false;
    for (int32_t i = 0; i < List.GetCount(); ++i) {
        if (!VLIPTCIsText(List.GetRecordNumber(i), List.GetDataSet(i))) continue;
        const std::string S = List.GetStrings(i);
        if (!VLIsValidUtf8(S)) List.SetStrings(i, Latin1ToUtf8(S));
    }
    List.InsertStringItem(VLIPTCCharsetPlace(List), VLIPTCCharsetRecord, VLIPTCCharsetDataSet, VLIPTCCharsetUTF8);
    return true;
}

}  // namespace velbrin
