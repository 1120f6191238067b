// Small TIFF structures built byte by byte in either byte order, for the tag-access tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/rtl/streams.h"

namespace tifftest {

// One entry; Value holds the value bytes in file order (see the encoders of TiffBuilder).
struct Entry {
    uint16_t Tag;
    uint16_t Type;
    uint32_t Count;
    std::vector<uint8_t> Value;
};

class TiffBuilder {
public:
    explicit TiffBuilder(bool Intel) : FIntel(Intel) {}

    bool Intel() const { return FIntel; }

    void Put16(std::vector<uint8_t>& B, uint16_t V) const {
        if (FIntel) {
            B.push_back(uint8_t(V));
            B.push_back(uint8_t(V >> 8));
        } else {
            B.push_back(uint8_t(V >> 8));
            B.push_back(uint8_t(V));
        }
    }
    void Put32(std::vector<uint8_t>& B, uint32_t V) const {
        for (int i = 0; i < 4; ++i) B.push_back(uint8_t(FIntel ? V >> (8 * i) : V >> (24 - 8 * i)));
    }
    void Set32(std::vector<uint8_t>& B, size_t At, uint32_t V) const {
        std::vector<uint8_t> T;
        Put32(T, V);
        std::copy(T.begin(), T.end(), B.begin() + static_cast<std::ptrdiff_t>(At));
    }

    Entry Shorts(uint16_t Tag, const std::vector<uint16_t>& V, uint16_t Type = 3) const {
        Entry E{Tag, Type, uint32_t(V.size()), {}};
        for (auto x : V) Put16(E.Value, x);
        return E;
    }
    Entry Longs(uint16_t Tag, const std::vector<uint32_t>& V, uint16_t Type = 4) const {
        Entry E{Tag, Type, uint32_t(V.size()), {}};
        for (auto x : V) Put32(E.Value, x);
        return E;
    }
    Entry Rationals(uint16_t Tag, const std::vector<std::pair<uint32_t, uint32_t>>& V, uint16_t Type = 5) const {
        Entry E{Tag, Type, uint32_t(V.size()), {}};
        for (auto [n, d] : V) {
            Put32(E.Value, n);
            Put32(E.Value, d);
        }
        return E;
    }
    static Entry Bytes(uint16_t Tag, std::vector<uint8_t> V, uint16_t Type = 1) {
        return Entry{Tag, Type, uint32_t(V.size()), std::move(V)};
    }
    static Entry Ascii(uint16_t Tag, const std::string& S) {  // S holds its terminating zero, if any
        return Entry{Tag, 2, uint32_t(S.size()), std::vector<uint8_t>(S.begin(), S.end())};
    }

    // Appends an IFD (values of more than 4 bytes follow it) and answers its offset. The previous
    // IFD's next offset is linked to it; NextField() gives where each IFD's next offset lies.
    uint32_t AddIFD(const std::vector<Entry>& Entries) {
        if (FData.empty()) {
            FData = FIntel ? std::vector<uint8_t>{'I', 'I'} : std::vector<uint8_t>{'M', 'M'};
            Put16(FData, 42);
            Put32(FData, 0);
        }
        while (FData.size() % 2) FData.push_back(0);
        const uint32_t Pos = uint32_t(FData.size());
        if (FNextFields.empty())
            Set32(FData, 4, Pos);
        else
            Set32(FData, FNextFields.back(), Pos);
        size_t DataAt = Pos + 2 + 12 * Entries.size() + 4;
        Put16(FData, uint16_t(Entries.size()));
        std::vector<uint8_t> Values;
        for (const Entry& E : Entries) {
            Put16(FData, E.Tag);
            Put16(FData, E.Type);
            Put32(FData, E.Count);
            if (E.Value.size() <= 4) {
                std::vector<uint8_t> Field = E.Value;
                Field.resize(4, 0);
                FData.insert(FData.end(), Field.begin(), Field.end());
            } else {
                Put32(FData, uint32_t(DataAt + Values.size()));
                Values.insert(Values.end(), E.Value.begin(), E.Value.end());
                if (Values.size() % 2) Values.push_back(0);
            }
        }
        FNextFields.push_back(FData.size());
        Put32(FData, 0);
        FData.insert(FData.end(), Values.begin(), Values.end());
        return Pos;
    }

    std::vector<uint8_t>& Data() { return FData; }
    size_t NextField(size_t Ifd) const { return FNextFields.at(Ifd); }

private:
    bool FIntel;
    std::vector<uint8_t> FData;
    std::vector<size_t> FNextFields;
};

// An LZW strip of Count Clear codes and End of Information (9 bits each): data that decode to no row.
inline std::vector<uint8_t> LzwClearCodes(size_t Count) {
    std::vector<uint8_t> Out;
    uint32_t Acc = 0;
    int Bits = 0;
    const auto Put = [&](uint32_t Code) {
        Acc = (Acc << 9) | Code;
        for (Bits += 9; Bits >= 8; Bits -= 8) Out.push_back(uint8_t(Acc >> (Bits - 8)));
        Acc &= (1u << Bits) - 1;
    };
    for (size_t i = 0; i < Count; ++i) Put(256);
    Put(257);
    if (Bits > 0) Out.push_back(uint8_t(Acc << (8 - Bits)));
    return Out;
}

inline std::unique_ptr<plat::TMemoryStream> MakeStream(const std::vector<uint8_t>& Bytes) {
    auto S = std::make_unique<plat::TMemoryStream>();
    if (!Bytes.empty()) S->WriteBuffer(Bytes.data(), int64_t(Bytes.size()));
    S->SetPosition(0);
    return S;
}

}  // namespace tifftest
