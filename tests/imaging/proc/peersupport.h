// Checks of processing results against ImageMagick: portable any-map files (P5/P6, 8 or 16 bits)
// written from and read into library bitmaps without the project's codecs, and the tool's runs.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "tests/support/testsupport.h"

namespace velbrin::peertest {

// ImageMagick itself, not a wrapper in front of it.
inline const std::string kConvert = "/usr/bin/convert-im6.q16";
inline const std::string kIdentify = "/usr/bin/identify-im6.q16";

// Has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper
// function it would leave only the helper and the test would run on. The do/while makes it one
// statement, and the leading :: lets it work from any namespace.
#define REQUIRE_IMAGEMAGICK()                                                                                        \
    do {                                                                                                             \
        if (!::qmtest::ToolAvailable(::velbrin::peertest::kConvert)) GTEST_SKIP() << "ImageMagick is not installed"; \
    } while (0)

// vl24RGB and vl48RGB as P6, vl8g and vl16g as P5 (16-bit samples big-endian, maxval 65535).
inline void WritePnm(const std::string& Path, TVLBitmap& B) {
    const TVLPixelFormat f = B.GetPixelFormat();
    const bool colour = f == vl24RGB || f == vl48RGB, wide = f == vl16g || f == vl48RGB;
    const int32_t w = B.GetWidth(), h = B.GetHeight();
    // A 40 x 25 vl24RGB bitmap gets "P6", "40 25" and "255" on three lines, 13 bytes in all,
    // followed by 40 * 25 * 3 = 3000 sample bytes.
    std::string head = std::string(colour ? "P6" : "P5") + "\n" + std::to_string(w) + " " + std::to_string(h) + "\n" +
                       (wide ? "65535" : "255") + "\n";
    std::vector<uint8_t> out(head.begin(), head.end());
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            switch (f) {
                case vl24RGB: {
                    const TRGB p = B.GetPixels_vl24RGB(x, y);
                    out.insert(out.end(), {p.r, p.g, p.b});
                    break;
                }
                case vl8g: out.push_back(B.GetPixels_vl8(x, y)); break;
                case vl16g: {
                    const uint16_t v = B.GetPixels_vl16g(x, y);
                    // High byte first: 0x1234 is written as 0x12, 0x34, whatever the byte order of
                    // the machine.
                    out.insert(out.end(), {uint8_t(v >> 8), uint8_t(v)});
                    break;
                }
                case vl48RGB: {
                    const TRGB48 p = B.GetPixels_vl48RGB(x, y);
                    for (uint16_t v : {p.r, p.g, p.b}) out.insert(out.end(), {uint8_t(v >> 8), uint8_t(v)});
                    break;
                }
                // FAIL returns from this function only, so no file is written but the calling test
                // goes on. A bitmap without pixels never gets here and yields a bare header.
                default: FAIL() << "no any-map form for format " << int(f);
            }
        }
    qmtest::WriteFileBytes(Path, out);
}

// P6 as vl24RGB or vl48RGB, P5 as vl8g or vl16g, by the maxval; nullptr for anything else.
inline std::unique_ptr<TVLBitmap> ReadPnm(const std::string& Path) {
    const std::vector<uint8_t> d = qmtest::ReadFileBytes(Path);
    size_t pos = 0;
    // Returns the next header word, skipping white space and # comments before it, or an empty
    // string at the end of the data. The white space that ends a word is left unread, which the
    // step to the pixel data relies on.
    auto token = [&] {
        std::string t;
        while (pos < d.size()) {
            const char c = char(d[pos]);
            if (c == '#') {
                while (pos < d.size() && d[pos] != '\n') ++pos;
            } else if (std::isspace(static_cast<unsigned char>(c))) {
                if (!t.empty()) break;
                ++pos;
            } else {
                t += c;
                ++pos;
            }
        }
        return t;
    };
    const std::string magic = token();
    if (magic != "P5" && magic != "P6") return nullptr;
    // Separate declarators are evaluated from left to right, so the words are taken as width,
    // height and maxval; as arguments of one call their order would be unspecified.
    const int32_t w = std::stoi(token()), h = std::stoi(token()), max = std::stoi(token());
    // Steps over exactly one white-space character after the maxval. Skipping more would be wrong,
    // since a first sample of 10 or 32 looks like white space.
    ++pos;
    const bool colour = magic == "P6", wide = max > 255;
    const size_t sample = wide ? 2 : 1, channels = colour ? 3 : 1;
    // Widened before multiplying, so large sizes do not overflow int32_t. Bytes beyond the last
    // sample are tolerated.
    if (d.size() < pos + size_t(w) * size_t(h) * sample * channels) return nullptr;
    auto b = std::make_unique<TVLBitmap>(w, h, colour ? (wide ? vl48RGB : vl24RGB) : (wide ? vl16g : vl8g));
    // Takes the index of a sample, not of a byte: with 16-bit samples, k = 5 reads the bytes at
    // pos + 10 and pos + 11.
    auto at = [&](size_t k) -> uint16_t {
        return wide ? uint16_t(d[pos + 2 * k] << 8 | d[pos + 2 * k + 1]) : d[pos + k];
    };
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            // Index of the pixel's first sample: in a colour image 10 wide, (2, 1) gives (1 * 10 +
            // 2) * 3 = 36.
            const size_t k = (size_t(y) * size_t(w) + size_t(x)) * channels;
            if (colour && wide)
                b->SetPixels_vl48RGB(x, y, TRGB48{at(k), at(k + 1), at(k + 2)});
            else if (colour)
                b->SetPixels_vl24RGB(x, y, TRGB{uint8_t(at(k + 2)), uint8_t(at(k + 1)), uint8_t(at(k))});
            else if (wide)
                b->SetPixels_vl16g(x, y, at(k));
            else
                b->SetPixels_vl8(x, y, uint8_t(at(k)));
        }
    return b;
}

// Runs convert on In with Arguments into Out; false (with the command reported) when it fails.
inline bool Convert(const std::string& In, const std::string& Arguments, const std::string& Out,
                    std::string* Printed = nullptr) {
    // Arguments go in unquoted so that they can hold several options; the paths are quoted and
    // must not contain a single quote. An empty Out adds no output name, for arguments that
    // already give one.
    const std::string cmd = kConvert + " '" + In + "' " + Arguments + (Out.empty() ? "" : " '" + Out + "'");
    const int rc = qmtest::RunCommand(cmd, Printed);
    // EXPECT rather than ASSERT, which would need a function returning void.
    EXPECT_EQ(rc, 0) << cmd;
    return rc == 0;
}

// "count: (a,b,c) ..." lines of histogram:info: as colour (r << 16 | g << 8 | b, or the grey
// level for one value) -> count.
inline std::map<int32_t, int64_t> ParseHistogramInfo(const std::string& Text) {
    std::map<int32_t, int64_t> out;
    std::istringstream in(Text);
    std::string line;
    while (std::getline(in, line)) {
        const size_t colon = line.find(':'), open = line.find('('), close = line.find(')');
        if (colon == std::string::npos || open == std::string::npos || close == std::string::npos) continue;
        const int64_t count = std::stoll(line.substr(0, colon));
        std::vector<int32_t> v;
        std::istringstream values(line.substr(open + 1, close - open - 1));
        std::string part;
        while (std::getline(values, part, ',')) v.push_back(std::stoi(part));
        // "12: (255,0,0)" gives key 255 << 16 = 16711680 with count 12. A lone grey 200 has the
        // same key as the colour (0,0,200), so one text should hold only one kind. Values after
        // the third are ignored.
        const int32_t key = v.size() >= 3 ? (v[0] << 16 | v[1] << 8 | v[2]) : v.at(0);
        // Added, not assigned, because lines that differ only in an ignored value, such as alpha,
        // share a key.
        out[key] += count;
    }
    return out;
}

}  // namespace velbrin::peertest
