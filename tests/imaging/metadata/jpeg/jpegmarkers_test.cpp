/*
 * Walks small JPEG byte sequences held in memory and checks each result together with the position
 * reached. Reading moves forward only: a marker is found, its length field is read, and its
 * payload is skipped or copied before the next marker is sought. The second test covers data that
 * ends or contradicts itself at each of these steps.
 */
#include "imaging/metadata/jpeg/jpegmarkers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/rtl/streams.h"

namespace velbrin {
namespace {

void Fill(plat::TMemoryStream& S, const std::vector<uint8_t>& Bytes, int64_t Start = 0) {
    if (!Bytes.empty()) S.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
    // Writing leaves the position after the last byte, so it is set back to where the walk begins.
    S.SetPosition(Start);
}

TEST(JpegMarkerWalker, MarkersSegmentsAndThePassedOverBytes) {
    // junk, SOI, APP0 with 2 payload bytes, fill bytes before DQT (3 bytes), a stray byte, EOI
    const std::vector<uint8_t> Bytes = {0x00, 0x12, 0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0xAA, 0xBB, 0xFF,
                                        0xFF, 0xFF, 0xDB, 0x00, 0x05, 1,    2,    3,    0x7E, 0xFF, 0xD9};
    plat::TMemoryStream S;
    // Starting at 1 leaves out the leading 0x00, so only 0x12 is reported as passed over.
    Fill(S, Bytes, 1);
    TVLJpegMarkerWalker W(S);
    std::vector<uint8_t> Passed;
    uint8_t m = 0;
    ASSERT_TRUE(W.NextMarker(m, &Passed));
    EXPECT_EQ(m, 0xD8);
    EXPECT_EQ(Passed, (std::vector<uint8_t>{0x12}));
    EXPECT_TRUE(TVLJpegMarkerWalker::IsStandAlone(m));
    ASSERT_TRUE(W.NextMarker(m));
    EXPECT_EQ(m, 0xE0);
    EXPECT_FALSE(TVLJpegMarkerWalker::IsStandAlone(m));
    int32_t Length = 0;
    ASSERT_TRUE(W.PayloadLength(Length));
    // The field 00 04 counts its own two bytes: 4 - 2 = 2.
    EXPECT_EQ(Length, 2);
    ASSERT_TRUE(W.Skip(Length));
    Passed.clear();
    ASSERT_TRUE(W.NextMarker(m, &Passed));
    EXPECT_EQ(m, 0xDB);
    // Of the three FF bytes before DB, the last belongs to the marker.
    EXPECT_EQ(Passed, (std::vector<uint8_t>{0xFF, 0xFF}));
    ASSERT_TRUE(W.PayloadLength(Length));
    uint8_t Payload[3];
    // Length is 5 - 2 = 3, the size of Payload.
    ASSERT_TRUE(W.Bytes(Payload, Length));
    EXPECT_EQ(Payload[2], 3);
    Passed.clear();
    ASSERT_TRUE(W.NextMarker(m, &Passed));
    EXPECT_EQ(m, 0xD9);
    EXPECT_EQ(Passed, (std::vector<uint8_t>{0x7E}));
    EXPECT_EQ(W.Position(), static_cast<int64_t>(Bytes.size()));
    EXPECT_FALSE(W.NextMarker(m));
}

TEST(JpegMarkerWalker, TheEndOfTheDataIsAClearFailure) {
    struct Case {
        const char* Name;
        std::vector<uint8_t> Bytes;
        std::vector<uint8_t> Passed;  // by NextMarker at the end
    } cases[] = {
        {"nothing", {}, {}},
        {"a lone FF", {0x01, 0xFF}, {0x01, 0xFF}},
        {"fill bytes only", {0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        plat::TMemoryStream S;
        Fill(S, c.Bytes);
        TVLJpegMarkerWalker W(S);
        std::vector<uint8_t> Passed;
        uint8_t m = 0;
        EXPECT_FALSE(W.NextMarker(m, &Passed)) << c.Name;
        // With no marker code after it, even the last FF counts as passed over.
        EXPECT_EQ(Passed, c.Passed) << c.Name;
    }
    // A length field that does not hold itself, one cut short, and a skip past the end.
    for (const std::vector<uint8_t>& Bytes : {std::vector<uint8_t>{0x00, 0x01}, std::vector<uint8_t>{0x00}}) {
        plat::TMemoryStream S;
        Fill(S, Bytes);
        TVLJpegMarkerWalker W(S);
        int32_t Length = 0;
        EXPECT_FALSE(W.PayloadLength(Length));
    }
    plat::TMemoryStream S;
    Fill(S, {0x00, 0x10, 1, 2});
    TVLJpegMarkerWalker W(S);
    int32_t Length = 0;
    ASSERT_TRUE(W.PayloadLength(Length));
    // 00 10 promises 16 - 2 = 14 payload bytes, but two remain.
    EXPECT_FALSE(W.Skip(Length));
    // The failed skip ends at the end of the data, not at offset 2 where it began.
    EXPECT_EQ(W.Position(), 4);
}

}  // namespace
}  // namespace velbrin
