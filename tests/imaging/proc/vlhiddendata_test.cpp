// Hidden data in the least significant bits: the carrier layout decoded by hand, capacities, the
// bit rule, truncation, the invalidating header and the component's undo and finish events.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/proc/velbrinproc.h"
#include "imaging/proc/vlhiddendata.h"
#include "tests/imaging/core/bitmapstorage.h"
#include "tests/imaging/proc/proctestsupport.h"

namespace velbrin {
namespace {

using proctest::FinishLog;

// The first Count bytes of the carrier read straight from the rows: colour bytes of each row in
// memory order, 8 carrier bytes per byte, least significant bit first.
std::vector<uint8_t> Decode(TVLBitmap& B, size_t Count) {
    // The row loop tests the bit count only at the start of a row, so it may gather up to a whole
    // row too many. The second loop ignores the surplus.
    std::vector<uint8_t> bits;
    for (int32_t y = 0; y < B.GetHeight() && bits.size() < Count * 8; ++y) {
        const uint8_t* row = B.GetScanLine(y);
        // GetWidth() * 3 stops at the last colour byte, so alignment bytes at the end of a row
        // contribute no bits.
        for (int32_t k = 0; k < B.GetWidth() * 3; ++k) bits.push_back(row[k] & 1);
    }
    // The zero fill matters when the picture has fewer than Count * 8 carrier bytes: the bytes
    // that could not be read come out as 0.
    std::vector<uint8_t> out(Count, 0);
    // Bit i lands in byte i / 8 at position i % 8. The letter 'a' (0x61) therefore comes from
    // eight carriers with the low bits 1, 0, 0, 0, 0, 1, 1, 0.
    for (size_t i = 0; i < Count * 8 && i < bits.size(); ++i) out[i / 8] |= uint8_t(bits[i] << (i % 8));
    return out;
}

// The same picture on every run: the seed is fixed and the unsigned arithmetic wraps modulo 2^32.
// The colours skip bits 0 to 7 of the state, because the low bits of such a generator repeat after
// short periods.
std::unique_ptr<TVLBitmap> Noise(int32_t W, int32_t H) {
    auto b = std::make_unique<TVLBitmap>(W, H, vl24RGB);
    uint32_t s = 3;
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            s = s * 1664525u + 1013904223u;
            b->SetPixels_vl24RGB(x, y, TRGB{uint8_t(s >> 8), uint8_t(s >> 16), uint8_t(s >> 24)});
        }
    return b;
}

class HiddenData : public ::testing::TestWithParam<bool> {
protected:
    // As a fixture member the scope is set up before the test body and ends after it, so the
    // bitmaps local to a body are created and destroyed inside it.
    storagetest::StorageScope FScope{GetParam()};
};

TEST(HiddenDataBits, SettingTheLowBitChangesAByteByAtMostOne) {
    struct Case {
        uint8_t V;
        bool Bit;
        uint8_t Want;
    };
    // An odd value that has to become even goes up by one (1 to 2, 3 to 4). 255 has no room above
    // it and goes down to 254.
    for (const Case& k : {Case{254, false, 254}, Case{254, true, 255}, Case{255, true, 255}, Case{255, false, 254},
                          Case{0, false, 0}, Case{0, true, 1}, Case{1, false, 2}, Case{1, true, 1}, Case{3, false, 4}})
        EXPECT_EQ(VLHiddenBit(k.V, k.Bit), k.Want) << int(k.V) << " " << k.Bit;
}

TEST_P(HiddenData, TextRoundTripInTheDocumentedLayout) {
    auto b = Noise(100, 100);
    TVLBitmap before;
    before.Assign(b.get());
    TVelbrinProc proc(nullptr);
    FinishLog log(proc);
    proc.SetAttachedVLBitmap(b.get());
    EXPECT_EQ(proc.GetHiddenDataSpace(), 3742);  // 30000 div 8 - 8
    EXPECT_EQ(proc.WriteHiddenText("abc"), 3);
    EXPECT_EQ(proc.GetUndoCaptions(0), "WriteHiddenData");
    // The stream opens with eight header bytes: four zeros, then the length 3 as a little-endian
    // 32-bit number. The text follows without a terminator.
    EXPECT_EQ(Decode(*b, 11), (std::vector<uint8_t>{0, 0, 0, 0, 3, 0, 0, 0, 'a', 'b', 'c'}));
    EXPECT_EQ(proc.ReadHiddenText(), "abc");
    std::array<char, 4> buffer{'x', 'x', 'x', 'x'};
    // The result is the stored length, not the number of bytes copied: two bytes fit, 3 comes
    // back, and the rest of the buffer keeps its 'x'.
    EXPECT_EQ(proc.ReadHiddenData(buffer.data(), 2), 3);
    EXPECT_EQ(std::string(buffer.data(), 4), "abxx");
    // With no buffer and size 0 the call only asks for the stored length.
    EXPECT_EQ(proc.ReadHiddenData(nullptr, 0), 3);
    // Every colour byte moved by at most 1.
    int worst = 0;
    // 300 is 100 pixels of three colour bytes. The bytes are promoted to int before the
    // subtraction, so a step down gives -1 and not 255.
    for (int32_t y = 0; y < 100; ++y)
        for (int32_t k = 0; k < 300; ++k)
            worst = std::max(worst, std::abs(b->GetScanLine(y)[k] - before.GetScanLine(y)[k]));
    EXPECT_LE(worst, 1);
    // At least one finish event for each of the four calls above, one write and three reads.
    EXPECT_GE(log.Finishes(), 4);
}

TEST_P(HiddenData, ClearingInvalidatingAndBlackPictures) {
    auto b = Noise(30, 20);
    TVelbrinProc proc(nullptr);
    proc.SetUndoLimit(5);
    proc.SetAttachedVLBitmap(b.get());
    proc.WriteHiddenText("secret");
    // Drops the entry of the write, so the two entries counted below were made after this point,
    // by the clearing.
    proc.ClearAllUndo();
    proc.ClearHiddenText();
    EXPECT_EQ(proc.ReadHiddenText(), "");
    EXPECT_EQ(proc.GetUndoCount(), 2);
    // Eight header bytes and 20 data bytes, more than the six of "secret", so remains of the old
    // text would show up here.
    const std::vector<uint8_t> cleared = Decode(*b, 8 + 20);
    EXPECT_EQ(cleared, std::vector<uint8_t>(28, 0));

    // Size -1: seven header bytes 0xFF (the eighth keeps its bits) hide the data.
    proc.WriteHiddenText("abc");
    EXPECT_EQ(proc.WriteHiddenData(nullptr, -1), 0);
    const std::vector<uint8_t> head = Decode(*b, 11);
    EXPECT_EQ(std::vector<uint8_t>(head.begin(), head.begin() + 7), std::vector<uint8_t>(7, 0xFF));
    // The length 3 left its highest byte 0, and the invalidating write stops just before that
    // byte. The text after it also stays in the picture, but the reads no longer report it.
    EXPECT_EQ(head[7], 0);
    EXPECT_EQ(head[8], 'a');
    EXPECT_EQ(proc.ReadHiddenData(nullptr, 0), 0);
    EXPECT_EQ(proc.ReadHiddenText(), "");

    // All carrier bytes even: a valid header of length 0.
    auto black = std::make_unique<TVLBitmap>(10, 10, vl24RGB);
    black->Fill(0);
    proc.SetAttachedVLBitmap(black.get());
    std::array<uint8_t, 4> buffer{9, 9, 9, 9};
    // A stored length of 0 copies nothing even though the buffer has room for four bytes.
    EXPECT_EQ(proc.ReadHiddenData(buffer.data(), 4), 0);
    EXPECT_EQ(buffer[0], 9);
}

TEST_P(HiddenData, DataBeyondTheCapacityIsCutAndReportedAsStored) {
    // 10 x 10: 300 carrier bytes, 37 stream bytes, 29 of data.
    auto b = Noise(10, 10);
    TVelbrinProc proc(nullptr);
    proc.SetAttachedVLBitmap(b.get());
    std::string text;
    for (int i = 0; i < 40; ++i) text += char('A' + i % 26);
    EXPECT_EQ(proc.WriteHiddenText(text), 29);
    const std::vector<uint8_t> head = Decode(*b, 8);
    // The header records the shortened length 29 and not the requested 40, so a later read stays
    // within what was written.
    EXPECT_EQ(head, (std::vector<uint8_t>{0, 0, 0, 0, 29, 0, 0, 0}));
    EXPECT_EQ(proc.ReadHiddenText(), text.substr(0, 29));
    std::vector<uint8_t> buffer(40, 0);
    // A buffer larger than the data is filled only up to the stored length; byte 29 keeps its 0.
    EXPECT_EQ(proc.ReadHiddenData(buffer.data(), 40), 29);
    EXPECT_EQ(std::memcmp(buffer.data(), text.data(), 29), 0);
    EXPECT_EQ(buffer[29], 0);
}

TEST_P(HiddenData, AlignmentBytesOfTheRowsAreNeverTouched) {
    // Width 5: 15 colour bytes, one alignment byte per row.
    auto b = Noise(5, 40);
    ASSERT_EQ(b->GetRowLen(), 16);
    // If these bytes carried data, those of the first four rows would get stream bits 15, 31, 47
    // and 63. All four are zero bits of the header, so the odd value 0xAB would have to change.
    for (int32_t y = 0; y < 40; ++y) b->GetScanLine(y)[15] = 0xAB;
    TVelbrinProc proc(nullptr);
    proc.SetAttachedVLBitmap(b.get());
    const int32_t space = proc.GetHiddenDataSpace();
    EXPECT_EQ(space, 67);  // 600 div 8 - 8
    const std::vector<uint8_t> ones(size_t(space), 0xFF);
    // 67 data bytes and 8 header bytes make 600 bits, exactly one for each colour byte, so the
    // write runs to the end of the last row.
    EXPECT_EQ(proc.WriteHiddenData(ones.data(), space), space);
    for (int32_t y = 0; y < 40; ++y) EXPECT_EQ(b->GetScanLine(y)[15], 0xAB) << y;
    const std::vector<uint8_t> all = Decode(*b, size_t(space) + 8);
    EXPECT_EQ(std::vector<uint8_t>(all.begin() + 8, all.end()), ones);
}

// Runs each TEST_P of the fixture twice; the parameter selects the storage scope and becomes the
// suffix of the test name.
INSTANTIATE_TEST_SUITE_P(Storage, HiddenData, ::testing::Values(false, true),
                         [](const auto& Info) { return Info.param ? "File" : "Memory"; });

TEST(HiddenDataMethods, BadArgumentsSmallPicturesAndTheGate) {
    auto b = Noise(8, 8);
    TVelbrinProc proc(nullptr);
    FinishLog log(proc);
    proc.SetAttachedVLBitmap(b.get());
    TVLBitmap before;
    before.Assign(b.get());
    // A null pointer is accepted only together with size -1, and -1 is the only negative size with
    // a meaning. Both refusals come before any undo entry, pixel change or finish event.
    EXPECT_EQ(proc.WriteHiddenData(nullptr, 3), 0);
    EXPECT_EQ(proc.WriteHiddenData("abc", -2), 0);
    EXPECT_TRUE(proctest::SameImage(*b, before));
    EXPECT_EQ(proc.GetUndoCount(), 0);
    EXPECT_EQ(log.Finishes(), 0);

    // 4 x 5 = 20 pixels: no room for the header.
    auto tiny = Noise(4, 5);
    TVLBitmap tinyBefore;
    tinyBefore.Assign(tiny.get());
    proc.SetAttachedVLBitmap(tiny.get());
    // 60 colour bytes hold 7 whole stream bytes, one short of the header. The invalidating write
    // is refused as well, although it would set only seven bytes.
    EXPECT_EQ(proc.GetHiddenDataSpace(), 0);
    EXPECT_EQ(proc.WriteHiddenText("a"), 0);
    EXPECT_EQ(proc.WriteHiddenData(nullptr, -1), 0);
    EXPECT_EQ(proc.ReadHiddenText(), "");
    EXPECT_TRUE(proctest::SameImage(*tiny, tinyBefore));

    // A grey picture: refused without conversion, converted with it.
    auto grey = std::make_unique<TVLBitmap>(20, 20, vl8g);
    grey->Fill(100);
    proc.SetAttachedVLBitmap(grey.get());
    proc.SetAutoConvertFormat(false);
    // Forgets the events of the calls so far, so the check below sees only those of the three
    // refused calls.
    log.Events.clear();
    EXPECT_EQ(proc.GetHiddenDataSpace(), 0);
    EXPECT_EQ(proc.WriteHiddenText("abc"), 0);
    EXPECT_EQ(proc.ReadHiddenData(nullptr, 0), 0);
    EXPECT_TRUE(log.Events.empty());
    proc.SetAutoConvertFormat(true);
    EXPECT_EQ(proc.WriteHiddenText("abc"), 3);
    // The conversion is made on the attached bitmap itself and remains after the call.
    EXPECT_EQ(grey->GetPixelFormat(), vl24RGB);
    EXPECT_EQ(proc.ReadHiddenText(), "abc");
}

}  // namespace
}  // namespace velbrin
