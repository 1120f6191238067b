// MPEG-4 Part 2 AVI files with packed B-frames, made from ffmpeg's own (which it writes unpacked).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "imaging/core/vlbytes.h"

namespace qmtest {

// The AVI file Bytes (one MPEG-4 Part 2 video stream, ffmpeg's layout: its data list, then its
// index) with its B-frames packed as many writers of the codec's AVI files pack them: the chunk
// of a reference VOP followed by a B-VOP's chunk holds both, the B-VOP's chunk a placeholder (a VOP
// not coded), and the first chunk's user data states the packing, as theirs does.
inline std::vector<uint8_t> PackBFrames(const std::vector<uint8_t>& Bytes) {
    std::vector<size_t> at;  // the video chunks' headers
    const char* movi = "movi";
    const size_t list = size_t(std::search(Bytes.begin(), Bytes.end(), movi, movi + 4) - Bytes.begin()) - 8;
    for (size_t a = list + 12; a + 8 <= Bytes.size();) {
        const uint32_t size = velbrin::VLGetLE32(&Bytes[a + 4]);
        if (std::memcmp(&Bytes[a], "idx1", 4) == 0) break;
        if (std::memcmp(&Bytes[a], "00d", 3) == 0) at.push_back(a);
        a += 8 + size + (size & 1);
    }
    std::vector<std::vector<uint8_t>> chunks;
    chunks.reserve(at.size());
    for (const size_t a : at)
        chunks.emplace_back(Bytes.begin() + std::ptrdiff_t(a + 8),
                            Bytes.begin() + std::ptrdiff_t(a + 8 + velbrin::VLGetLE32(&Bytes[a + 4])));
    const char* idx1 = "idx1";
    const auto index = size_t(std::find_end(Bytes.begin(), Bytes.end(), idx1, idx1 + 4) - Bytes.begin());
    std::vector<uint32_t> flags;
    for (size_t e = index + 8; e + 16 <= Bytes.size(); e += 16)
        if (std::memcmp(&Bytes[e], "00d", 3) == 0) flags.push_back(velbrin::VLGetLE32(&Bytes[e + 4]));
    if (chunks.empty() || flags.size() != chunks.size()) return {};
    const uint8_t vop[] = {0, 0, 1, 0xB6};
    const auto type = [&](const std::vector<uint8_t>& C) {
        const auto v = std::search(C.begin(), C.end(), vop, vop + 4);
        return v + 4 < C.end() ? *(v + 4) >> 6 : -1;
    };
    const std::string user(
        "\0\0\1\xB2"
        "DivX503b1393p",
        17);
    auto& first = chunks[0];
    first.insert(std::search(first.begin(), first.end(), vop, vop + 4), user.begin(), user.end());
    // Type P, time 0 (5 bits at 25 frames a second), not coded, stuffing.
    const std::vector<uint8_t> placeholder = {0, 0, 1, 0xB6, 0x50, 0x4F, 0x7F};
    std::vector<std::pair<std::vector<uint8_t>, uint32_t>> packed;
    for (size_t k = 0; k < chunks.size(); ++k) {
        const int t = type(chunks[k]);
        if ((t == 0 || t == 1) && k + 1 < chunks.size() && type(chunks[k + 1]) == 2) {
            std::vector<uint8_t> both = chunks[k];
            both.insert(both.end(), chunks[k + 1].begin(), chunks[k + 1].end());
            packed.emplace_back(both, flags[k]);
            packed.emplace_back(placeholder, 0);
            ++k;
        } else {
            packed.emplace_back(chunks[k], flags[k]);
        }
    }
    std::vector<uint8_t> out(Bytes.begin(), Bytes.begin() + std::ptrdiff_t(list));
    const auto put = [&](const char* Code, uint32_t Value) {
        out.insert(out.end(), Code, Code + 4);
        uint8_t le[4];
        velbrin::VLPutLE32(le, Value);
        out.insert(out.end(), le, le + 4);
    };
    std::vector<uint8_t> entries;
    size_t size = 4;
    for (const auto& [data, flag] : packed) size += 8 + data.size() + (data.size() & 1);
    put("LIST", uint32_t(size));
    out.insert(out.end(), movi, movi + 4);
    uint32_t offset = 4;
    for (const auto& [data, flag] : packed) {
        uint8_t entry[16] = {'0', '0', 'd', 'c'};
        velbrin::VLPutLE32(entry + 4, flag);
        velbrin::VLPutLE32(entry + 8, offset);
        velbrin::VLPutLE32(entry + 12, uint32_t(data.size()));
        entries.insert(entries.end(), entry, entry + 16);
        put("00dc", uint32_t(data.size()));
        out.insert(out.end(), data.begin(), data.end());
        if (data.size() & 1) out.push_back(0);
        offset += uint32_t(8 + data.size() + (data.size() & 1));
    }
    put("idx1", uint32_t(entries.size()));
    out.insert(out.end(), entries.begin(), entries.end());
    velbrin::VLPutLE32(&out[4], uint32_t(out.size() - 8));
    return out;
}

}  // namespace qmtest
