/*
 * Checks how streams are recognised as TIFF and as DNG from their header and first directory.
 * Build turns a list of tags into a small file, which is wrapped in a stream and passed to
 * IsTIFFStream and then IsDNGStream. Both calls share the stream, so its position is compared
 * after them as well.
 */
#include "imaging/metadata/tiff/tiffdetect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/imaging/metadata/tiffbuilder.h"

namespace velbrin {
namespace {

using tifftest::Entry;
using tifftest::TiffBuilder;

struct DetectCase {
    const char* Name;
    bool Intel;
    std::vector<uint16_t> Tags;  // SHORT tags of IFD 0 with value 1 (sizes get 100)
    bool Tiff;
    bool Dng;
};

// Does not read c.Intel; the byte order is the one T was constructed with. Tags without a branch
// of their own, such as 330 and 37398, become a LONG of 1.
std::vector<uint8_t> Build(const DetectCase& c, TiffBuilder& T) {
    std::vector<Entry> E;
    for (uint16_t Tag : c.Tags) {
        if (Tag == 50706)
            E.push_back(TiffBuilder::Bytes(50706, {1, 4, 0, 0}));
        else if (Tag == 262)
            E.push_back(T.Shorts(262, {32803}));
        else if (Tag == 256 || Tag == 257)
            E.push_back(T.Shorts(Tag, {100}));
        else
            E.push_back(T.Longs(Tag, {1}));
    }
    T.AddIFD(E);
    return T.Data();
}

TEST(IsTIFFStream, TableOfHeaders) {
    // Three ways lead to DNG here: tag 50706, tag 262 with the value 32803, or 330 together with
    // 37398. The last row shows that 330 alone is not enough.
    const DetectCase Cases[] = {
        {"II with both sizes", true, {256, 257}, true, false},
        {"MM with both sizes", false, {256, 257}, true, false},
        {"no ImageLength", true, {256}, false, false},
        {"DNG version", true, {256, 257, 50706}, true, true},
        {"colour-filter array", false, {256, 257, 262}, true, true},
        {"small preview with sub-IFDs and EP ID", true, {256, 257, 330, 37398}, true, true},
        {"sub-IFDs without EP ID", true, {256, 257, 330}, true, false},
    };
    for (const DetectCase& c : Cases) {
        SCOPED_TRACE(c.Name);
        TiffBuilder T(c.Intel);
        auto S = tifftest::MakeStream(Build(c, T));
        // Starting away from 0 shows that detection neither relies on the caller's position nor
        // changes it.
        S->SetPosition(3);
        EXPECT_EQ(IsTIFFStream(*S), c.Tiff);
        EXPECT_EQ(S->Position(), 3);
        EXPECT_EQ(IsDNGStream(*S), c.Dng);
        EXPECT_EQ(S->Position(), 3);
    }
}

TEST(IsTIFFStream, DamagedHeadersAreNotTIFF) {
    TiffBuilder T(true);
    const std::vector<uint8_t> Good = Build({"", true, {256, 257}, true, false}, T);
    struct Case {
        const char* Name;
        std::vector<uint8_t> Bytes;
    };
    std::vector<uint8_t> WrongMark = Good, PastEnd = Good, BigBA = Good;
    WrongMark[0] = 'X';
    // Bytes 4 and 5 are the low half of the little-endian offset of the first directory, so it
    // becomes at least 65535, far behind this small file.
    PastEnd[4] = 0xFF;
    PastEnd[5] = 0xFF;
    BigBA[0] = BigBA[1] = 'M';
    BigBA[8] = 0xBA;
    const Case Cases[] = {
        {"wrong mark", WrongMark},
        {"first IFD past the end", PastEnd},
        {"8 bytes only", std::vector<uint8_t>(Good.begin(), Good.begin() + 8)},
        {"MM followed by 0xBA", BigBA},
        {"empty", {}},
    };
    for (const Case& c : Cases) {
        auto S = tifftest::MakeStream(c.Bytes);
        EXPECT_FALSE(IsTIFFStream(*S)) << c.Name;
        EXPECT_FALSE(IsDNGStream(*S)) << c.Name;
        // The position has to be restored on the failing paths too, including the empty stream.
        EXPECT_EQ(S->Position(), 0) << c.Name;
    }
}

}  // namespace
}  // namespace velbrin
