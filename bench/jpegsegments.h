// Small helpers the benchmarks use to prepare their JPEG files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace qmbench {

using Bytes = std::vector<uint8_t>;

inline Bytes ReadAll(const std::filesystem::path& Path) {
    std::ifstream In(Path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(In), {});
}

// The file's first APP1 segment, marker and length included; empty when it has none.
inline Bytes FirstApp1(const Bytes& J) {
    for (size_t Pos = 2; Pos + 4 <= J.size() && J[Pos] == 0xFF;) {
        const size_t Length = size_t(J[Pos + 2]) << 8 | J[Pos + 3];
        if (J[Pos + 1] == 0xDA || Pos + 2 + Length > J.size()) break;
        if (J[Pos + 1] == 0xE1) return Bytes(J.begin() + long(Pos), J.begin() + long(Pos + 2 + Length));
        Pos += 2 + Length;
    }
    return {};
}

}  // namespace qmbench
