// Every entry of a classic TIFF structure as a line of text, for comparing a file before and after
// a save: each page's directory, the sub-image directories it names and the ones their next links
// chain, and its EXIF, GPS and interoperability directories; for each entry its tag, type, count
// and value, and a digest of the bytes it locates (strips, tiles, an interchange stream, old-style
// JPEG tables, and the value of an unknown type as a reader takes it: count bytes at the field's
// offset). The offsets themselves are left out of the lines when Offsets is false.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace qmtest {

inline std::vector<std::string> TiffEntries(const std::vector<uint8_t>& F, bool Offsets) {
    std::vector<std::string> Lines;
    if (F.size() < 8 || F[0] != F[1] || (F[0] != 'I' && F[0] != 'M')) return Lines;
    const bool LE = F[0] == 'I';
    const auto U16 = [&](uint64_t At) -> uint32_t {
        return At + 2 > F.size() ? 0 : LE ? F[At] | F[At + 1] << 8 : F[At] << 8 | F[At + 1];
    };
    const auto U32 = [&](uint64_t At) -> uint32_t {
        return LE ? U16(At) | U16(At + 2) << 16 : U16(At) << 16 | U16(At + 2);
    };
    const auto Bytes = [&](uint64_t At, uint64_t N) {
        return At + N > F.size() ? std::string("<outside>")
                                 : std::string(F.begin() + long(At), F.begin() + long(At + N));
    };
    const auto Digest = [](const std::string& S) { return std::to_string(std::hash<std::string>{}(S)); };
    static constexpr uint8_t Sizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    std::set<uint32_t> Seen;
    std::function<void(uint32_t, const std::string&, uint32_t&)> Directory;
    Directory = [&](uint32_t Off, const std::string& Where, uint32_t& Next) {
        Next = 0;
        if (!Seen.insert(Off).second || uint64_t(Off) + 2 > F.size()) return;
        const uint32_t n = U16(Off);
        const auto Field = [&](uint32_t i) { return uint64_t(Off) + 2 + 12 * uint64_t(i); };
        const auto Find = [&](uint16_t Tag) -> int64_t {
            for (uint32_t i = 0; i < n; ++i)
                if (U16(Field(i)) == Tag) return int64_t(Field(i));
            return -1;
        };
        // Element k of the SHORT or LONG entry at E.
        const auto Element = [&](int64_t E, uint32_t k) -> uint32_t {
            const uint32_t Type = U16(uint64_t(E) + 2), Count = U32(uint64_t(E) + 4), Size = Type == 3 ? 2 : 4;
            const uint64_t At = uint64_t(Count) * Size <= 4 ? uint64_t(E) + 8 : U32(uint64_t(E) + 8);
            return Size == 2 ? U16(At + uint64_t(k) * 2) : U32(At + uint64_t(k) * 4);
        };
        for (uint32_t i = 0; i < n; ++i) {
            const uint64_t E = Field(i);
            const uint16_t Tag = uint16_t(U16(E)), Type = uint16_t(U16(E + 2));
            const uint32_t Count = U32(E + 4);
            const uint64_t Size = uint64_t(Count) * (Type < sizeof(Sizes) ? Sizes[Type] : 1);
            const bool Unknown = Type == 0 || Type >= sizeof(Sizes);
            std::string Value = Size <= 4 ? Bytes(E + 8, 4) : Bytes(U32(E + 8), Size);
            std::string Located;
            const bool Locates = Tag == 273 || Tag == 324 || Tag == 513 || (Tag >= 519 && Tag <= 521);
            const bool Points = Locates || Tag == 330 || Tag == 34665 || Tag == 34853 || Tag == 40965;
            if (Locates) {
                const int64_t Sizes2 = Find(Tag == 273 ? 279 : Tag == 324 ? 325 : Tag == 513 ? 514 : 0);
                for (uint32_t k = 0; k < Count && k < 4096; ++k) {
                    const uint32_t At = Element(int64_t(E), k);
                    uint64_t Length = Tag == 519 ? 64 : Sizes2 >= 0 ? Element(Sizes2, k) : 64;
                    if (Tag == 520 || Tag == 521) {
                        Length = 16;
                        for (uint32_t c = 0; c < 16 && uint64_t(At) + c < F.size(); ++c) Length += F[At + c];
                    }
                    Located += Bytes(At, Length);
                }
            } else if (Unknown && Count > 4) {
                Located = Bytes(U32(E + 8), Count);
            }
            if (Points && !Offsets) Value = "(offsets)";
            if (Unknown) Value = Bytes(E + 8, 4);  // the field as it is
            Lines.push_back(Where + " tag " + std::to_string(Tag) + " type " + std::to_string(Type) + " count " +
                            std::to_string(Count) + " value " + Digest(Value) +
                            (Located.empty() ? "" : " locates " + Digest(Located)));
            if (Tag == 330 || Tag == 34665 || Tag == 34853 || Tag == 40965) {
                for (uint32_t k = 0; k < Count && k < 64; ++k) {
                    uint32_t Link = 0;
                    const uint32_t At = Element(int64_t(E), k);
                    const std::string Sub = Where + " > " + std::to_string(Tag) + "." + std::to_string(k);
                    Directory(At, Sub, Link);
                    // A sub-image directory's next link chains more of them.
                    for (int c = 1; Tag == 330 && Link != 0 && c < 64; ++c) {
                        uint32_t After = 0;
                        Directory(Link, Sub + " chained " + std::to_string(c), After);
                        Link = After;
                    }
                }
            }
        }
        Next = U32(uint64_t(Off) + 2 + 12 * uint64_t(n));
    };
    uint32_t Page = U32(4);
    for (int p = 0; Page != 0 && p < 64; ++p) {
        uint32_t Next = 0;
        Directory(Page, "page " + std::to_string(p), Next);
        Page = Next;
    }
    return Lines;
}

}  // namespace qmtest
