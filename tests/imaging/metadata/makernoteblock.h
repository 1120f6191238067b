// EXIF structures with a maker note of a chosen layout, built byte by byte: IFD0 with texts, an
// EXIF directory with the maker note, the note's directory behind its signature with values whose
// offsets count from the note (or a point inside it) or from the TIFF header, as the layout says.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace makernotetest {

using Bytes = std::vector<uint8_t>;

struct Layout {
    const char* Name;
    bool BlockIntel;  // the EXIF structure's byte order
    Bytes Prefix;     // the note's bytes before its directory
    bool NoteIntel;   // the note's byte order
    int Base;         // where its offsets count from, counted from the note's start; -1: the TIFF header
};

struct NoteValue {
    uint16_t Tag;
    uint16_t Type;
    uint32_t Count;
    Bytes Value;           // in the note's byte order; up to 4 bytes stand in the entry
    bool Outside = false;  // placed behind the note, in the structure (for offsets from the TIFF header)
};

struct Block {
    Bytes Tiff;  // the TIFF structure (without "Exif" 00 00)
    uint32_t NoteAt = 0;
    Bytes Note;
    std::vector<std::pair<uint32_t, uint32_t>> Texts;  // where IFD0's texts lie
    std::vector<std::pair<uint32_t, uint32_t>>
        Misread;  // the note's values, their offsets counted from the TIFF header
    std::vector<std::pair<uint32_t, Bytes>> OutsideValues;  // where the values behind the note lie
};

inline void Put16(Bytes& B, size_t At, uint16_t V, bool Intel) {
    if (B.size() < At + 2) B.resize(At + 2);
    B[At] = uint8_t(Intel ? V : V >> 8);
    B[At + 1] = uint8_t(Intel ? V >> 8 : V);
}

inline void Put32(Bytes& B, size_t At, uint32_t V, bool Intel) {
    if (B.size() < At + 4) B.resize(At + 4);
    for (size_t i = 0; i < 4; ++i) B[At + i] = uint8_t(Intel ? V >> (8 * i) : V >> (24 - 8 * i));
}

inline size_t Even(size_t X) { return (X + 1) & ~size_t(1); }

// IFD0 with Texts (tag, text without its zero; in tag order) and the EXIF pointer, then the EXIF
// directory with the maker note, then the note, then the values placed behind it.
inline Block Build(const Layout& L, const std::vector<std::pair<uint16_t, std::string>>& Texts,
                   const std::vector<NoteValue>& Values) {
    const bool I = L.BlockIntel;
    Block Out;
    Bytes& T = Out.Tiff;
    T = {I ? uint8_t('I') : uint8_t('M'), I ? uint8_t('I') : uint8_t('M')};
    Put16(T, 2, 42, I);
    Put32(T, 4, 8, I);
    const size_t Entries0 = Texts.size() + 1;
    Put16(T, 8, uint16_t(Entries0), I);
    size_t Data = 8 + 2 + 12 * Entries0 + 4;
    for (size_t k = 0; k < Texts.size(); ++k) {
        const size_t E = 10 + 12 * k;
        const std::string& S = Texts[k].second;
        Put16(T, E, Texts[k].first, I);
        Put16(T, E + 2, 2, I);
        Put32(T, E + 4, uint32_t(S.size() + 1), I);
        Put32(T, E + 8, uint32_t(Data), I);
        T.resize(Data + S.size() + 1, 0);
        std::copy(S.begin(), S.end(), T.begin() + long(Data));
        Out.Texts.emplace_back(uint32_t(Data), uint32_t(Data + S.size() + 1));
        Data = Even(Data + S.size() + 1);
    }
    const size_t Pointer = 10 + 12 * Texts.size();
    Put16(T, Pointer, 0x8769, I);
    Put16(T, Pointer + 2, 4, I);
    Put32(T, Pointer + 4, 1, I);
    Put32(T, Pointer + 8, uint32_t(Data), I);
    Put32(T, Pointer + 12, 0, I);  // no next directory

    // The EXIF directory: the maker note alone.
    const size_t Exif = Data;
    Out.NoteAt = uint32_t(Exif + 2 + 12 + 4);
    const size_t NoteAt = Out.NoteAt;

    // The note: its prefix, its directory, its values inside it.
    Bytes& N = Out.Note;
    N = L.Prefix;
    const size_t Dir = N.size();
    Put16(N, Dir, uint16_t(Values.size()), L.NoteIntel);
    size_t Inside = Dir + 2 + 12 * Values.size() + 4;
    Put32(N, Inside - 4, 0, L.NoteIntel);
    std::vector<size_t> OutsideEntries;
    for (size_t k = 0; k < Values.size(); ++k) {
        const NoteValue& V = Values[k];
        const size_t E = Dir + 2 + 12 * k;
        Put16(N, E, V.Tag, L.NoteIntel);
        Put16(N, E + 2, V.Type, L.NoteIntel);
        Put32(N, E + 4, V.Count, L.NoteIntel);
        if (V.Value.size() <= 4) {
            std::copy(V.Value.begin(), V.Value.end(), N.begin() + long(E + 8));
            continue;
        }
        if (V.Outside) {
            OutsideEntries.push_back(k);
            continue;
        }
        const uint32_t Stored = uint32_t(L.Base >= 0 ? Inside - size_t(L.Base) : NoteAt + Inside);
        Put32(N, E + 8, Stored, L.NoteIntel);
        Out.Misread.emplace_back(Stored, uint32_t(Stored + V.Value.size()));
        N.resize(Inside + V.Value.size(), 0);
        std::copy(V.Value.begin(), V.Value.end(), N.begin() + long(Inside));
        Inside = Even(Inside + V.Value.size());
    }
    N.resize(Inside, 0);

    Put16(T, Exif, 1, I);
    Put16(T, Exif + 2, 0x927C, I);
    Put16(T, Exif + 4, 7, I);
    Put32(T, Exif + 6, uint32_t(N.size()), I);
    Put32(T, Exif + 10, uint32_t(NoteAt), I);
    Put32(T, Exif + 14, 0, I);
    size_t Behind = Even(NoteAt + N.size());
    for (size_t k : OutsideEntries) {
        const NoteValue& V = Values[k];
        Put32(N, Dir + 2 + 12 * k + 8, uint32_t(Behind), L.NoteIntel);
        T.resize(Behind + V.Value.size(), 0);
        std::copy(V.Value.begin(), V.Value.end(), T.begin() + long(Behind));
        Out.OutsideValues.emplace_back(uint32_t(Behind), V.Value);
        Behind = Even(Behind + V.Value.size());
    }
    if (T.size() < NoteAt + N.size()) T.resize(NoteAt + N.size(), 0);
    std::copy(N.begin(), N.end(), T.begin() + long(NoteAt));
    return Out;
}

// Whether the ranges of Misread together cover [Begin, End).
inline bool Covers(const std::vector<std::pair<uint32_t, uint32_t>>& Misread, uint32_t Begin, uint32_t End) {
    for (uint32_t At = Begin; At < End; ++At)
        if (std::none_of(Misread.begin(), Misread.end(),
                         [At](const auto& R) { return R.first <= At && At < R.second; }))
            return false;
    return true;
}

}  // namespace makernotetest
