// A synthetic Canon CRW file: a CIFF heap naming the camera and the sensor size, code table pair
// 0, and entropy-coded blocks of 64 values. Only the first value of a block has a difference, so
// the even values of block b are 512 + CrwLevel(b) and the odd ones 512 (the first difference
// carries from block to block and the even predictor runs on along a row: the coded difference
// is the second difference of the levels). No separate low bits: the first blocks alternate
// between 510 and 0, which puts stuffed 0xFF bytes among the tested bytes. Shared by the tests
// and the benchmark.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace qmsynth {

inline std::vector<std::pair<uint32_t, int>> CanonicalCodes(const uint8_t* Table) {
    std::vector<std::pair<uint32_t, int>> Codes(256, {0, 0});
    uint32_t Code = 0;
    size_t k = 16;
    for (int Len = 1; Len <= 16; Len++) {
        for (int n = 0; n < Table[Len - 1]; n++, k++) Codes[Table[k]] = {Code++, Len};
        Code <<= 1;
    }
    return Codes;
}

// The level of block b (-500..510).
inline int CrwLevel(int64_t Block) {
    if (Block < 16) return Block % 2 == 0 ? 510 : 0;
    return int(300 * std::sin(double(Block) * 0.01));
}

inline std::vector<uint8_t> SyntheticCrw(int W, int H, const std::string& Model) {
    static const uint8_t First[29] = {0, 1, 4, 2, 3, 1, 2, 0, 0, 0, 0, 0,  0,  0,  0,
                                      0, 4, 3, 5, 6, 2, 7, 1, 8, 9, 0, 10, 11, 255};
    static const uint8_t Second[180] = {
        0x00, 0x02, 0x02, 0x02, 0x01, 0x04, 0x02, 0x01, 0x02, 0x05, 0x01, 0x01, 0x00, 0x00, 0x00, 0x8b, 0x03, 0x04,
        0x02, 0x05, 0x01, 0x06, 0x07, 0x08, 0x12, 0x13, 0x11, 0x14, 0x09, 0x15, 0x22, 0x00, 0x21, 0x16, 0x0a, 0xf0,
        0x23, 0x17, 0x24, 0x31, 0x32, 0x18, 0x19, 0x33, 0x25, 0x41, 0x34, 0x42, 0x35, 0x51, 0x36, 0x37, 0x38, 0x29,
        0x79, 0x26, 0x1a, 0x39, 0x56, 0x57, 0x28, 0x27, 0x52, 0x55, 0x58, 0x43, 0x76, 0x59, 0x77, 0x54, 0x61, 0xf9,
        0x71, 0x78, 0x75, 0x96, 0x97, 0x49, 0xb7, 0x53, 0xd7, 0x74, 0xb6, 0x98, 0x47, 0x48, 0x95, 0x69, 0x99, 0x91,
        0xfa, 0xb8, 0x68, 0xb5, 0xb9, 0xd6, 0xf7, 0xd8, 0x67, 0x46, 0x45, 0x94, 0x89, 0xf8, 0x81, 0xd5, 0xf6, 0xb4,
        0x88, 0xb1, 0x2a, 0x44, 0x72, 0xd9, 0x87, 0x66, 0xd4, 0xf5, 0x3a, 0xa7, 0x73, 0xa9, 0xa8, 0x86, 0x62, 0xc7,
        0x65, 0xc8, 0xc9, 0xa1, 0xf4, 0xd1, 0xe9, 0x5a, 0x92, 0x85, 0xa6, 0xe7, 0x93, 0xe8, 0xc1, 0xc6, 0x7a, 0x64,
        0xe1, 0x4a, 0x6a, 0xe6, 0xb3, 0xf1, 0xd3, 0xa5, 0x8a, 0xb2, 0x9a, 0xba, 0x84, 0xa4, 0x63, 0xe5, 0xc5, 0xf3,
        0xd2, 0xc4, 0x82, 0xaa, 0xda, 0xe4, 0xf2, 0xca, 0x83, 0xa3, 0xa2, 0xc3, 0xea, 0xc2, 0xe2, 0xe3, 0xff, 0xff};
    const auto C1 = CanonicalCodes(First), C2 = CanonicalCodes(Second);
    std::vector<uint8_t> Data;
    uint32_t Acc = 0;
    int Bits = 0;
    auto Put = [&](uint32_t V, int N) {
        for (int i = N - 1; i >= 0; i--) {
            Acc = (Acc << 1) | ((V >> i) & 1);
            if (++Bits == 8) {
                Data.push_back(uint8_t(Acc));
                if (uint8_t(Acc) == 0xFF) Data.push_back(0);
                Acc = 0;
                Bits = 0;
            }
        }
    };
    int Carry = 0, Prev = 0;
    const int64_t Blocks = int64_t(W) * H / 64, PerRow = W / 64;
    for (int64_t b = 0; b < Blocks; b++) {
        const int Level = CrwLevel(b);
        const int Step = Level - (b % PerRow == 0 ? 0 : Prev);  // the even predictor restarts each row
        const int D = Step - Carry;
        Prev = Level;
        Carry = Step;
        int Len = 0;
        while ((D < 0 ? -D : D) >> Len) Len++;
        Put(C1[size_t(Len)].first, C1[size_t(Len)].second);
        if (Len) Put(uint32_t(D > 0 ? D : D + (1 << Len) - 1), Len);
        Put(C2[0].first, C2[0].second);  // the end of the block
    }
    while (Bits) Put(0, 1);
    Data.insert(Data.end(), 16, 0);

    std::vector<uint8_t> Heap(514, 0);
    const std::string Names = std::string("Canon") + '\0' + Model + '\0';
    std::memcpy(Heap.data(), Names.data(), Names.size());
    auto LE = [](std::vector<uint8_t>& B, size_t At, uint32_t V, int N) {
        for (int k = 0; k < N; k++) B[At + size_t(k)] = uint8_t(V >> (8 * k));
    };
    LE(Heap, 202, uint32_t(W), 2);
    LE(Heap, 204, uint32_t(H), 2);
    Heap.insert(Heap.end(), Data.begin(), Data.end());
    const uint32_t Records[][3] = {
        {0x080A, uint32_t(Names.size()), 0}, {0x1031, 6, 200}, {0x1835, 4, 300}, {0x2005, uint32_t(Data.size()), 514}};
    const size_t Table = Heap.size();
    Heap.resize(Table + 2 + size_t{4} * 10 + 4);
    LE(Heap, Table, 4, 2);
    for (size_t i = 0; i < 4; i++) {
        LE(Heap, Table + 2 + 10 * i, Records[i][0], 2);
        LE(Heap, Table + 4 + 10 * i, Records[i][1], 4);
        LE(Heap, Table + 8 + 10 * i, Records[i][2], 4);
    }
    LE(Heap, Heap.size() - 4, uint32_t(Table), 4);
    std::vector<uint8_t> F = {'I', 'I', 26, 0, 0, 0, 'H', 'E', 'A', 'P', 'C', 'C', 'D', 'R'};
    F.resize(26, 0);
    F.insert(F.end(), Heap.begin(), Heap.end());
    return F;
}

}  // namespace qmsynth
