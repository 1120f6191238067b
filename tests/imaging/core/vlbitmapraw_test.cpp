/*
 * Checks the raw record that TVLBitmap writes and reads: its exact bytes, the round trip through
 * buffer and stream, and what a refused load leaves behind. Fill gives a bitmap recognisable
 * contents, Save turns it into a record, and ExpectSame compares the source with the loaded copy.
 * The parameterised suites run with bitmaps held in memory and again with bitmaps held in files,
 * chosen by a StorageScope that is set up before the bitmaps. An unrecognised record loads as
 * false, a damaged one raises plat::EReadError, and in both cases the target must stay as it was.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "tests/imaging/core/bitmapstorage.h"
#include "tests/support/testsupport.h"

namespace velbrin {
namespace {

using storagetest::StorageScope;

using storagetest::kAllFormats;

using Bytes = std::vector<uint8_t>;

// Every byte of every row (alignment bytes too) and the settings get distinct values.
void Fill(TVLBitmap& B, int Seed, bool Alpha) {
    for (int y = 0; y < B.GetHeight(); ++y) {
        uint8_t* row = B.GetScanLine(y);
        // The sum is cut to a byte: x = 40, y = 2, Seed = 99 gives 333, stored as 77.
        for (int x = 0; x < B.GetRowLen(); ++x) row[x] = static_cast<uint8_t>(x * 5 + y * 17 + Seed);
    }
    for (int i = 0; i < B.GetPaletteLen(); ++i)
        B.SetPalette(i, TRGB{uint8_t(i), uint8_t(255 - i), uint8_t(i * 3 + Seed)});
    if (Alpha) {
        // GetAlphaChannel creates the channel if the bitmap has none, so this call is what gives B
        // its alpha.
        TVLBitmap* a = B.GetAlphaChannel();
        for (int y = 0; y < a->GetHeight(); ++y)
            for (int x = 0; x < a->GetRowLen(); ++x) a->GetScanLine(y)[x] = static_cast<uint8_t>(x + 40 * y + Seed);
        a->Full = false;
    }
    B.Full = Seed % 2 == 0;
    B.QuantizeColorCount = 16 + Seed;
    B.BlackValue = -0.5 * Seed;
    B.WhiteValue = 1e10 + Seed;
    // The last value is the lowest int32, written as a subtraction because 2147483648 does not fit
    // an int.
    B.ChannelOffset = {Seed, -Seed, 3, -2147483647 - 1};
    B.EnableChannelOffset = true;
    B.Contrast = -7;
}

Bytes Save(TVLBitmap& B) {
    // The buffer has exactly the announced size: too small a CalcRAWSize makes the save throw, too
    // large a one leaves zeros at the end that a comparison with the stream form reveals.
    Bytes out(static_cast<size_t>(B.CalcRAWSize()));
    B.SaveRAWToBufferOrStream(out.data(), static_cast<int64_t>(out.size()), nullptr);
    return out;
}

Bytes SaveToStream(TVLBitmap& B) {
    plat::TMemoryStream s;
    B.SaveRAWToBufferOrStream(nullptr, 0, &s);
    const auto* p = static_cast<const uint8_t*>(s.Memory());
    return Bytes(p, p + s.Size());
}

// One row as bytes. In a file-held bitmap each GetScanLine invalidates the previous pointer.
Bytes ScanLineBytes(TVLBitmap& B, int Y) {
    const uint8_t* p = B.GetScanLine(Y);
    return Bytes(p, p + B.GetRowLen());
}

// Compares everything a record carries.
void ExpectSame(TVLBitmap& A, TVLBitmap& B) {
    // ASSERT leaves only this helper, not the calling test. The geometry comes first because the
    // loops below use A's bounds for both bitmaps.
    ASSERT_EQ(A.GetWidth(), B.GetWidth());
    ASSERT_EQ(A.GetHeight(), B.GetHeight());
    ASSERT_EQ(A.GetPixelFormat(), B.GetPixelFormat());
    ASSERT_EQ(A.GetRowLen(), B.GetRowLen());
    EXPECT_EQ(A.BitAlignment(), B.BitAlignment());
    for (int y = 0; y < A.GetHeight(); ++y) {
        EXPECT_EQ(ScanLineBytes(A, y), ScanLineBytes(B, y)) << "row " << y;
    }
    ASSERT_EQ(A.GetPaletteLen(), B.GetPaletteLen());
    for (int i = 0; i < A.GetPaletteLen(); ++i) EXPECT_EQ(A.GetPalette(i), B.GetPalette(i));
    EXPECT_EQ(A.Full, B.Full);
    EXPECT_EQ(A.QuantizeColorCount, B.QuantizeColorCount);
    EXPECT_EQ(A.BlackValue, B.BlackValue);
    EXPECT_EQ(A.WhiteValue, B.WhiteValue);
    EXPECT_EQ(A.ChannelOffset, B.ChannelOffset);
    EXPECT_EQ(A.EnableChannelOffset, B.EnableChannelOffset);
    EXPECT_EQ(A.Contrast, B.Contrast);
    ASSERT_EQ(A.GetHasAlphaChannel(), B.GetHasAlphaChannel());
    if (A.GetHasAlphaChannel()) {
        // Fetched only once both sides are known to have alpha, since asking for a missing channel
        // would create it.
        TVLBitmap& a = *A.GetAlphaChannel();
        TVLBitmap& b = *B.GetAlphaChannel();
        EXPECT_EQ(a.Full, b.Full);
        for (int y = 0; y < a.GetHeight(); ++y)
            EXPECT_EQ(ScanLineBytes(a, y), ScanLineBytes(b, y)) << "alpha row " << y;
    }
}

// The parameter selects the storage: true keeps bitmaps in files, false in memory.
class RawRoundTrip : public ::testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(Storage, RawRoundTrip, ::testing::Values(false, true),
                         [](const auto& I) { return I.param ? "File" : "Memory"; });

TEST_P(RawRoundTrip, EveryFormatWithAndWithoutAlpha) {
    StorageScope scope(GetParam());
    for (TVLPixelFormat f : kAllFormats)
        for (bool alpha : {false, true}) {
            SCOPED_TRACE(std::to_string(int(f)) + (alpha ? " with alpha" : ""));
            // Seven pixels do not fill a 32-bit aligned row in the 8-bit formats (7 bytes, padded
            // to 8), so alignment bytes take part in the round trip.
            TVLBitmap src(7, 3, f);
            Fill(src, int(f), alpha);
            const Bytes rec = Save(src);
            const int64_t n = int64_t(3) * src.GetPaletteLen();
            const int64_t rows = 3 * int64_t(src.GetRowLen());
            // The 76 fixed bytes include the alpha flag. Alpha adds three rows of 7 one-byte
            // pixels padded to 8, plus one byte for the channel's own Full.
            EXPECT_EQ(int64_t(rec.size()), 76 + n + rows + (alpha ? 3 * 8 + 1 : 0));
            EXPECT_EQ(SaveToStream(src), rec);  // both forms write the same bytes

            // The target starts with another size and an alpha channel, so the load has to replace
            // the geometry and, for a record without alpha, drop the old channel.
            TVLBitmap fromBuffer(2, 2, vl24RGB);
            fromBuffer.GetAlphaChannel();
            ASSERT_TRUE(fromBuffer.LoadRAWFromBufferOrStream(rec.data(), int64_t(rec.size()), nullptr));
            ExpectSame(src, fromBuffer);

            plat::TMemoryStream s;
            s.WriteBuffer(rec.data(), int64_t(rec.size()));
            s.WriteBuffer("tail", 4);  // data after the record stays unread
            s.SetPosition(0);
            TVLBitmap fromStream;
            ASSERT_TRUE(fromStream.LoadRAWFromBufferOrStream(nullptr, 0, &s));
            EXPECT_EQ(s.Position(), int64_t(rec.size()));
            ExpectSame(src, fromStream);
            EXPECT_EQ(fromStream.Location(), GetParam() ? vlFile : vlMemory);
        }
}

TEST_P(RawRoundTrip, StoredAlignmentIsKept) {
    StorageScope scope(GetParam());
    TVLBitmap src;
    // Set before Allocate, which derives the row length from it: 5 x 3 = 15 bytes here, where
    // 32-bit alignment would give 16.
    src.SetBitAlignment(8);
    src.Allocate(5, 2, vl24RGB);
    ASSERT_EQ(src.GetRowLen(), 15);
    Fill(src, 3, true);
    const Bytes rec = Save(src);
    // The alpha rows do not follow the 8-bit alignment: 5 pixels still take 8 bytes each.
    EXPECT_EQ(rec.size(), 76u + 2 * 15 + 2 * 8 + 1);
    TVLBitmap dst(9, 9, vl8g);
    ASSERT_TRUE(dst.LoadRAWFromBufferOrStream(rec.data(), int64_t(rec.size()), nullptr));
    EXPECT_EQ(dst.BitAlignment(), 8);
    ExpectSame(src, dst);
}

// The record of a 2 x 2 vl24RGB bitmap without alpha, field by field.
TEST(RawRecord, LayoutOfASmallRecord) {
    StorageScope scope(false);
    TVLBitmap b(2, 2, vl24RGB);
    // Two pixels take 6 bytes and are padded to 8; the loop sets the padding too, because the
    // record stores it.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 8; ++x) b.GetScanLine(y)[x] = static_cast<uint8_t>(16 * y + x);
    // Four different bytes make the byte order visible: the record holds them as 4, 3, 2, 1.
    b.QuantizeColorCount = 0x01020304;
    b.WhiteValue = 1.0;  // 3F F0 00 00 00 00 00 00
    b.Contrast = -2;
    // After the 12 magic bytes come version 0, palette length 0, width 2, height 2, the format
    // byte, Full and QuantizeColorCount.
    Bytes want = {'T', 'V', 'L', 'B', 'I', 'T', 'M', 'A', 'P', 'R', 'A', 'W', 0, 0, 0, 0, 0,
                  0,   0,   0,   2,   0,   0,   0,   2,   0,   0,   0,   5,   0, 4, 3, 2, 1};
    want.insert(want.end(), 8, 0);  // BlackValue
    const Bytes white = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
    want.insert(want.end(), white.begin(), white.end());
    want.insert(want.end(), 16, 0);                            // ChannelOffset
    want.push_back(0);                                         // EnableChannelOffset
    const Bytes tail = {0xFE, 0xFF, 0xFF, 0xFF, 32, 0, 0, 0};  // Contrast, BitAlignment
    want.insert(want.end(), tail.begin(), tail.end());
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 8; ++x) want.push_back(static_cast<uint8_t>(16 * y + x));  // top row first
    want.push_back(0);                                                                 // no alpha
    // 76 fixed bytes and 2 rows of 8.
    EXPECT_EQ(b.CalcRAWSize(), 92);
    EXPECT_EQ(Save(b), want);
}

// A record written by an independent program (python's struct module) loads as written.
TEST(RawRecord, LoadsARecordBuiltElsewhere) {
    REQUIRE_TOOL("python3");
    // The '<' in each pack format means little-endian without padding, so the second pack yields
    // 55 bytes and the pixels start at 20 + 768 + 55 = 843. Each row of three pixels carries one
    // alignment byte; the two single bytes are the alpha flag and the channel's Full.
    const std::string script =
        "import struct,sys\n"
        "pal=b''.join(bytes([i,255-i,i//2]) for i in range(256))\n"
        "rec=b'TVLBITMAPRAW'+struct.pack('<ii',0,256)+pal\n"
        "rec+=struct.pack('<iiBBiddiiiiBii',3,2,2,1,17,0.25,0.75,1,-2,3,-4,1,-5,32)\n"
        "rec+=bytes([1,2,3,0,4,5,6,0])+b'\\x01'+bytes([10,20,30,0,40,50,60,0])+b'\\x01'\n"
        "sys.stdout.buffer.write(rec)\n";
    qmtest::TempDir dir;
    qmtest::WriteFileBytes(dir.File("make.py"), Bytes(script.begin(), script.end()));
    std::string out;
    ASSERT_EQ(qmtest::RunCommand("python3 '" + dir.File("make.py") + "'", &out), 0);
    StorageScope scope(false);
    TVLBitmap b;
    // The output is binary and contains zero bytes, so its length has to come from size().
    ASSERT_TRUE(b.LoadRAWFromBufferOrStream(out.data(), int64_t(out.size()), nullptr));
    EXPECT_EQ(b.GetPixelFormat(), vl8p);
    EXPECT_EQ(b.GetWidth(), 3);
    EXPECT_EQ(b.GetHeight(), 2);
    EXPECT_EQ(b.GetScanLine(0)[0], 1);
    EXPECT_EQ(b.GetScanLine(1)[2], 6);
    // Entry 10 was written as 10, 255 - 10, 10 / 2, in the field order of TRGB.
    EXPECT_EQ(b.GetPalette(10), (TRGB{10, 245, 5}));
    EXPECT_TRUE(b.Full);
    EXPECT_EQ(b.QuantizeColorCount, 17);
    EXPECT_EQ(b.BlackValue, 0.25);
    EXPECT_EQ(b.WhiteValue, 0.75);
    EXPECT_EQ(b.ChannelOffset, (std::array<int32_t, 4>{1, -2, 3, -4}));
    EXPECT_TRUE(b.EnableChannelOffset);
    EXPECT_EQ(b.Contrast, -5);
    ASSERT_TRUE(b.GetHasAlphaChannel());
    EXPECT_EQ(b.GetAlphaChannel()->GetScanLine(1)[1], 50);
    EXPECT_TRUE(b.GetAlphaChannel()->Full);
}

// A bitmap to load into, and the proof that a failed load left it alone.
class RawRejects : public ::testing::TestWithParam<bool> {
protected:
    // FTarget and FRecord differ in size, format and contents, so even a partly applied load shows
    // up. FRecord is valid here; the tests damage it or a copy.
    void SetUp() override {
        FTarget.Allocate(4, 3, vl16g);
        Fill(FTarget, 99, true);
        FBefore = Save(FTarget);
        TVLBitmap src(3, 2, vl8p);
        Fill(src, 5, true);
        FRecord = Save(src);  // 76 + 768 + 2 x 4 + 2 x 4 + 1 bytes
    }
    // Saving again compares pixels, alignment bytes, palette, settings and alpha in one step. The
    // location is not part of the record and is checked separately.
    void ExpectUnchanged() {
        EXPECT_EQ(Save(FTarget), FBefore);
        EXPECT_EQ(FTarget.Location(), GetParam() ? vlFile : vlMemory);
    }
    // Writes V in the record's little-endian order: 257 becomes 01 01 00 00. The cast to unsigned
    // gives negative values a defined bit pattern, so -1 becomes four FF bytes.
    void Put32(size_t Offset, int32_t V) {
        for (int i = 0; i < 4; ++i) FRecord[Offset + i] = static_cast<uint8_t>(static_cast<uint32_t>(V) >> (8 * i));
    }
    // Members are built in the order of declaration and destroyed in reverse, so the scope must
    // stay above FTarget to be in force for its whole life.
    StorageScope FScope{GetParam()};
    TVLBitmap FTarget;
    Bytes FBefore, FRecord;
};
INSTANTIATE_TEST_SUITE_P(Storage, RawRejects, ::testing::Values(false, true),
                         [](const auto& I) { return I.param ? "File" : "Memory"; });

TEST_P(RawRejects, WrongMagicOrNegativeVersionLoadsAsFalse) {
    Bytes other = FRecord;
    other[3] = 'X';
    EXPECT_FALSE(FTarget.LoadRAWFromBufferOrStream(other.data(), int64_t(other.size()), nullptr));
    ExpectUnchanged();
    // The version follows the 12 magic bytes. FRecord still has its proper magic, because the step
    // above altered a copy.
    Put32(12, -1);
    EXPECT_FALSE(FTarget.LoadRAWFromBufferOrStream(FRecord.data(), int64_t(FRecord.size()), nullptr));
    ExpectUnchanged();
    Put32(12, 7);  // any other version is accepted
    EXPECT_TRUE(FTarget.LoadRAWFromBufferOrStream(FRecord.data(), int64_t(FRecord.size()), nullptr));
}

TEST_P(RawRejects, EveryTruncationIsRejected) {
    ASSERT_EQ(FRecord.size(), 76u + 768 + 8 + 8 + 1);
    // Runs through the lengths 0 to 860 of an 861-byte record, by buffer and by stream. Length 0
    // with a valid pointer throws too, unlike a load given neither buffer nor stream.
    for (size_t len = 0; len < FRecord.size(); ++len) {
        SCOPED_TRACE(len);
        EXPECT_THROW(FTarget.LoadRAWFromBufferOrStream(FRecord.data(), int64_t(len), nullptr), plat::EReadError);
        plat::TMemoryStream s;
        s.WriteBuffer(FRecord.data(), int64_t(len));
        s.SetPosition(0);
        EXPECT_THROW(FTarget.LoadRAWFromBufferOrStream(nullptr, 0, &s), plat::EReadError);
    }
    // One check after the loop is enough: no load in it succeeds, so nothing would put a damaged
    // target right again.
    ExpectUnchanged();
}

// The palette starts at 20 and takes 3 x 256 bytes, which puts the width at 788. The alignment
// lies 51 bytes further, behind height, format, Full and the other settings.
TEST_P(RawRejects, HostileFieldsAreRejected) {
    // Offsets in a record with 256 palette entries.
    constexpr size_t kN = 16, kWidth = 788, kHeight = 792, kFormat = 796, kAlign = 839;
    // Byte marks a field one byte wide. Put32 on the format would also overwrite Full and part of
    // QuantizeColorCount behind it.
    struct Case {
        const char* What;
        size_t Offset;
        int32_t Value;
        bool Byte;
    };
    // Several values are valid in themselves and fail only against the 18 bytes after the header.
    // A vl48RGB row of 3 pixels needs 18 bytes, padded to 20, so two rows take 40. At alignment 64
    // two rows use 16 bytes, which leaves too few for the alpha.
    const Case cases[] = {
        {"negative palette length", kN, -1, false},
        {"palette longer than 256", kN, 257, false},
        {"huge palette", kN, 0x7FFFFFFF, false},
        {"huge width", kWidth, 0x7FFFFFFF, false},
        {"huge height", kHeight, 0x7FFFFFFF, false},
        {"more rows than bytes", kHeight, 3, false},
        {"negative width", kWidth, -3, false},
        {"negative height", kHeight, -1, false},
        {"format after the last", kFormat, 10, true},
        {"format 255", kFormat, 255, true},
        {"wider pixels than stored", kFormat, vl48RGB, true},
        {"alignment 0", kAlign, 0, false},
        {"alignment not in bytes", kAlign, 12, false},
        {"negative alignment", kAlign, -32, false},
        {"huge alignment", kAlign, 1 << 30, false},
        {"alignment wider than stored", kAlign, 64, false},
    };
    const Bytes good = FRecord;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        // Each case starts from the intact record, so exactly one field is wrong.
        FRecord = good;
        if (c.Byte)
            FRecord[c.Offset] = static_cast<uint8_t>(c.Value);
        else
            Put32(c.Offset, c.Value);
        EXPECT_THROW(FTarget.LoadRAWFromBufferOrStream(FRecord.data(), int64_t(FRecord.size()), nullptr),
                     plat::EReadError);
        ExpectUnchanged();
    }
    // A short palette: the record claims 256 entries but ends inside them.
    FRecord = good;
    // Keeps the 20 bytes up to the palette and 300 of its 768 bytes, which is 100 entries.
    FRecord.resize(20 + 300);
    EXPECT_THROW(FTarget.LoadRAWFromBufferOrStream(FRecord.data(), int64_t(FRecord.size()), nullptr), plat::EReadError);
    ExpectUnchanged();
}

// A record without alpha does not itself remove the channel; a change of geometry does.
TEST_P(RawRejects, RecordWithoutAlphaKeepsTheAlphaChannelOfAnUnchangedImage) {
    TVLBitmap same(4, 3, vl16g);  // same geometry as the target, no alpha
    Fill(same, 1, false);
    const Bytes rec = Save(same);
    ASSERT_TRUE(FTarget.LoadRAWFromBufferOrStream(rec.data(), int64_t(rec.size()), nullptr));
    ASSERT_TRUE(FTarget.GetHasAlphaChannel());
    // Row 0, byte 1 still holds what Fill wrote with seed 99 in SetUp: 1 + 40 x 0 + 99 = 100.
    EXPECT_EQ(FTarget.GetAlphaChannel()->GetScanLine(0)[1], static_cast<uint8_t>(1 + 99));
    // This load brings another size and its own alpha, so the last step again starts with a
    // channel that could be lost.
    ASSERT_TRUE(FTarget.LoadRAWFromBufferOrStream(FRecord.data(), int64_t(FRecord.size()), nullptr));
    TVLBitmap other(5, 3, vl16g);
    const Bytes rec2 = Save(other);
    ASSERT_TRUE(FTarget.LoadRAWFromBufferOrStream(rec2.data(), int64_t(rec2.size()), nullptr));
    EXPECT_FALSE(FTarget.GetHasAlphaChannel());  // a new size drops it
}

TEST(RawRecord, PlatformBitmapTargets) {
    StorageScope scope(false);
    TVLBitmap target(2, 2, vl8g);
    target.SetLocation(vlTBitmap);
    const Bytes before = Save(target);
    TVLBitmap cmyk(3, 3, vlCMYK);
    const Bytes rec = Save(cmyk);
    // A CMYK record is well formed but cannot go into a target located at vlTBitmap, hence
    // EVLBitmapError and not a read error. The target must keep its contents.
    EXPECT_THROW(target.LoadRAWFromBufferOrStream(rec.data(), int64_t(rec.size()), nullptr), EVLBitmapError);
    EXPECT_EQ(Save(target), before);

    TVLBitmap rgb(3, 2, vl24RGB);
    Fill(rgb, 4, true);
    const Bytes rec2 = Save(rgb);
    ASSERT_TRUE(target.LoadRAWFromBufferOrStream(rec2.data(), int64_t(rec2.size()), nullptr));
    EXPECT_EQ(target.Location(), vlTBitmap);
    ExpectSame(rgb, target);

    TVLBitmap empty;
    const Bytes rec3 = Save(empty);
    // An empty record clears pixels and alpha, yet the target keeps its location.
    ASSERT_TRUE(target.LoadRAWFromBufferOrStream(rec3.data(), int64_t(rec3.size()), nullptr));
    EXPECT_TRUE(target.IsEmpty());
    EXPECT_FALSE(target.GetHasAlphaChannel());
    EXPECT_EQ(target.Location(), vlTBitmap);
}

TEST(RawRecord, SavingNeedsRoomAndATarget) {
    TVLBitmap b(2, 2, vl8g);
    Bytes small(50);
    // The record needs at least 76 + 2 x 4 = 84 bytes, so 50 are too few.
    EXPECT_THROW(b.SaveRAWToBufferOrStream(small.data(), 50, nullptr), plat::EWriteError);
    // With neither buffer nor stream, saving does nothing and loading returns false; neither
    // throws.
    EXPECT_NO_THROW(b.SaveRAWToBufferOrStream(nullptr, 0, nullptr));
    EXPECT_FALSE(b.LoadRAWFromBufferOrStream(nullptr, 0, nullptr));
    TVLBitmap empty;
    // An empty bitmap has no palette, rows or alpha, which leaves just the fixed part.
    EXPECT_EQ(empty.CalcRAWSize(), 76);
    const Bytes rec = Save(empty);
    TVLBitmap c(3, 3, vl8g);
    ASSERT_TRUE(c.LoadRAWFromBufferOrStream(rec.data(), int64_t(rec.size()), nullptr));
    EXPECT_TRUE(c.IsEmpty());
}

}  // namespace
}  // namespace velbrin
