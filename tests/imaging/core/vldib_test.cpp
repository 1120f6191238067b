/*
 * Tests the import of device-independent bitmaps into TVLBitmap and platform bitmaps, their export
 * as packed blocks, and the gamma change on such blocks. Import tests build a block in order
 * (header, then table or masks, then rows), load it and compare the pixels with the top row first.
 * Export tests read the result at fixed offsets, with the table or the pixels starting at byte 40.
 * Round trips join both directions, and ImageMagick serves as an independent reader and writer.
 * Blocks that declare more than they hold must raise a read error.
 */
#include "imaging/core/vldib.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlprintlog.h"
#include "imaging/core/vlyuv.h"
#include "platform/gdi/bitmap.h"
#include "tests/imaging/core/dibtestsupport.h"
#include "tests/support/oracles.h"
#include "tests/support/paramprint.h"

namespace velbrin {
namespace {

using namespace dibtest;

constexpr Rgb kBlack{0, 0, 0}, kWhite{255, 255, 255};

// Imports a packed block, where table and pixels follow the header. The result is the importer's
// own, which the tests compare with the bit count of the header.
int32_t Import(const Bytes& Dib, TVLBitmap& Bmp) { return _CopyDIB2BitmapEx(Dib.data(), Dib.size(), Bmp); }

// Joins the bytes one at a time, so the result depends neither on the alignment of p nor on the
// byte order of the machine.
uint32_t LE32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
// Width and height are signed fields: a height of -2 is stored as FE FF FF FF and means that the
// top row comes first.
int32_t S32(const uint8_t* p) { return static_cast<int32_t>(LE32(p)); }
uint16_t LE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// ---------------------------------------------------------------- header bytes

TEST(BitmapInfoHeaderBytes, AreLittleEndianInThePublishedOrder) {
    // The fields hold values whose bytes show a wrong order or a wrong offset: 0x01020304 must
    // come out as 4, 3, 2, 1, and 7874 = 0x1EC2 as C2 1E. The height is negative to cover the sign
    // as well.
    plat::TBitmapInfoHeader h;
    h.biSize = 40;
    h.biWidth = 0x01020304;
    h.biHeight = -2;
    h.biPlanes = 1;
    h.biBitCount = 24;
    h.biCompression = VLFourCC("YUY2");
    h.biSizeImage = 0xA0B0C0D0;
    h.biXPelsPerMeter = 7874;
    h.biYPelsPerMeter = 2835;
    h.biClrUsed = 256;
    h.biClrImportant = 7;
    Bytes b(40);
    VLWriteBitmapInfoHeader(h, b.data());
    const Bytes want = {40,   0,    0,   0,   4,   3,   2,    1,    0xFE, 0xFF, 0xFF, 0xFF, 1, 0,
                        24,   0,    'Y', 'U', 'Y', '2', 0xD0, 0xC0, 0xB0, 0xA0, 0xC2, 0x1E, 0, 0,
                        0x13, 0x0B, 0,   0,   0,   1,   0,    0,    7,    0,    0,    0};
    EXPECT_EQ(b, want);
    plat::TBitmapInfoHeader back;
    ASSERT_TRUE(VLReadBitmapInfoHeader(b.data(), b.size(), back));
    EXPECT_EQ(back, h);
    // The header takes 40 bytes, so a block of 39 is refused instead of being read in part.
    EXPECT_FALSE(VLReadBitmapInfoHeader(b.data(), 39, back));
}

// ---------------------------------------------------------------- import of RGB DIBs

// A 10 x 3 1-bit DIB with the given two table entries; stored rows (bottom first) 1100110011,
// 0000011111, 1010101010.
Bytes OneBitDib(Rgb Entry0, Rgb Entry1, int32_t Height = 3) {
    // Ten pixels take 10 bits, so the pixels of a row fill one byte and the top two bits of the
    // next; rows are padded to 4 bytes. 0xCC 0xC0 reads 11001100 11. The junk 0xAB 0xCD in the
    // first row shows up if the importer takes padding for pixels.
    Bytes d = Header(10, Height, 1, 0);
    Quad(d, Entry0);
    Quad(d, Entry1);
    Append(d, {0xCC, 0xC0, 0xAB, 0xCD});  // padding bytes carry junk
    Append(d, {0x07, 0xC0, 0x00, 0x00});
    Append(d, {0xAA, 0x80, 0x00, 0x00});
    return d;
}

// One colour table and its effect on the bits. The importer has to follow the brightness of the
// entries: Invert is for a table with the lighter entry first, AllWhite and AllBlack for tables
// whose two entries are equal. In the cases below at most one flag is set.
struct OneBitCase {
    const char* Name;
    Rgb Entry0, Entry1;
    bool Invert, AllWhite, AllBlack;
};
void PrintTo(const OneBitCase& C, std::ostream* Os) { *Os << qmtest::Printable(C.Name); }

class OneBitImport : public ::testing::TestWithParam<std::tuple<OneBitCase, bool>> {};

TEST_P(OneBitImport, CopiesRowByRowAndFollowsTheColourTable) {
    const auto& [c, inFile] = GetParam();
    // Declared before the bitmaps, so it is destroyed after them and covers their whole life in
    // both the memory and the file variant.
    Storage storage(inFile);
    // Top row first, which is the reverse of the stored order in OneBitDib. The flags of the case
    // then rewrite these strings, so one list serves all tables.
    std::vector<std::string> want = {"1010101010", "0000011111", "1100110011"};
    for (std::string& row : want)
        for (char& ch : row) {
            if (c.Invert) ch = ch == '1' ? '0' : '1';
            if (c.AllWhite) ch = '1';
            if (c.AllBlack) ch = '0';
        }
    TVLBitmap bmp;
    EXPECT_EQ(Import(OneBitDib(c.Entry0, c.Entry1), bmp), 1);
    ASSERT_EQ(bmp.GetPixelFormat(), vl1g);
    EXPECT_EQ(Bits(bmp), want);
    // A negative height stores the top row first.
    TVLBitmap topDown;
    Import(OneBitDib(c.Entry0, c.Entry1, -3), topDown);
    // With a negative height the first stored row is the top one, so the same rows are expected in
    // the opposite order, with the table handled as before.
    std::reverse(want.begin(), want.end());
    EXPECT_EQ(Bits(topDown), want);
}

// Five tables, each run in memory and in a file. Yellow has grey (21 + 71) * 255 div 100 = 234 and
// red 53, so the red and yellow table keeps its bits just as black and white does.
INSTANTIATE_TEST_SUITE_P(
    Tables, OneBitImport,
    ::testing::Combine(::testing::Values(OneBitCase{"BlackWhite", kBlack, kWhite, false, false, false},
                                         OneBitCase{"WhiteBlack", kWhite, kBlack, true, false, false},
                                         // red is dark (grey 53), yellow light (grey 234)
                                         OneBitCase{"RedYellow", Rgb{255, 0, 0}, Rgb{255, 255, 0}, false, false, false},
                                         OneBitCase{"WhiteWhite", kWhite, kWhite, false, true, false},
                                         OneBitCase{"BlackBlack", kBlack, kBlack, false, false, true}),
                       ::testing::Bool()),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).Name) + (std::get<1>(info.param) ? "_file" : "_memory");
    });

TEST(DibImport, FourBitRowsOfOddWidthConvertEveryPixel) {
    // 3 pixels take 2 bytes of each 4-byte row; the low nibble of the second byte is unused.
    Bytes d = Header(3, 2, 4, 0);
    // The header declares no table length, so all 16 entries of a 4-bit table are present. Each
    // channel follows its own formula, so a wrong index or exchanged channels change the result:
    // entry 10 is (160, 245, 10).
    for (int i = 0; i < 16; ++i) Quad(d, Rgb{uint8_t(i * 16), uint8_t(255 - i), uint8_t(i)});
    Append(d, {0x12, 0x3F, 0xEE, 0xEE});  // bottom row: entries 1, 2, 3
    Append(d, {0xF0, 0xA5, 0x00, 0x00});  // top row: entries 15, 0, 10
    TVLBitmap bmp;
    EXPECT_EQ(Import(d, bmp), 4);
    ASSERT_EQ(bmp.GetPixelFormat(), vl24RGB);
    const Rows want = {{Rgb{240, 240, 15}, Rgb{0, 255, 0}, Rgb{160, 245, 10}},
                       {Rgb{16, 254, 1}, Rgb{32, 253, 2}, Rgb{48, 252, 3}}};
    EXPECT_EQ(Pixels(bmp), want);
}

TEST(DibImport, EightBitIndicesOutsideAShortTableAreBlack) {
    Bytes d = Header(4, 1, 8, 0, 3);  // biClrUsed 3: the pixels follow three entries
    Quad(d, Rgb{10, 20, 30});
    Quad(d, Rgb{40, 50, 60});
    Quad(d, Rgb{70, 80, 90});
    // Four one-byte pixels fill the 4-byte row without padding. Index 5 lies past the three
    // entries and must give black, not bytes read from behind the table.
    Append(d, {2, 0, 5, 1});
    TVLBitmap bmp;
    EXPECT_EQ(Import(d, bmp), 8);
    const Rows want = {{Rgb{70, 80, 90}, Rgb{10, 20, 30}, kBlack, Rgb{40, 50, 60}}};
    EXPECT_EQ(Pixels(bmp), want);
}

// A single 16-bit pixel and the colour it must give. Masks stays empty for compression 0, where
// the fields are fixed at 5-5-5 and nothing stands between header and pixels.
struct FieldCase {
    const char* Name;
    uint32_t Compression;
    std::vector<uint32_t> Masks;  // red, green, blue after a 40-byte header (BI_BITFIELDS)
    uint32_t Pixel;
    Rgb Want;
};
void PrintTo(const FieldCase& C, std::ostream* Os) { *Os << qmtest::Printable(C.Name); }

class SixteenBitImport : public ::testing::TestWithParam<FieldCase> {};

TEST_P(SixteenBitImport, ScalesEachFieldToEightBits) {
    const FieldCase& c = GetParam();
    Bytes d = Header(1, 1, 16, c.Compression);
    // With bit fields the three masks follow the 40-byte header directly, in the order red, green,
    // blue, and the pixel comes after them.
    for (uint32_t m : c.Masks) PutLE(d, m, 4);
    PutLE(d, c.Pixel, 2);
    // Two padding bytes: the one 2-byte pixel has to fill a row of 4 bytes.
    PutLE(d, 0, 2);
    TVLBitmap bmp;
    EXPECT_EQ(Import(d, bmp), 16);
    EXPECT_EQ(Pixels(bmp), Rows{{c.Want}});
}

// A field is moved to the top of its byte and the low bits stay zero, so full intensity is not
// 255: five bits give 31 * 8 = 248, six bits 63 * 4 = 252, four bits 15 * 16 = 240. In 0x0F5A the
// fields 15, 5 and 10 become 240, 80 and 160. A mask of zero gives 0 for its channel.
INSTANTIATE_TEST_SUITE_P(
    Masks, SixteenBitImport,
    ::testing::Values(FieldCase{"Rgb555White", 0, {}, 0x7FFF, Rgb{248, 248, 248}},
                      FieldCase{"Rgb555Red", 0, {}, 0x7C00, Rgb{248, 0, 0}},
                      FieldCase{"Rgb555Green", 0, {}, 0x03E0, Rgb{0, 248, 0}},
                      FieldCase{"Rgb555Blue", 0, {}, 0x001F, Rgb{0, 0, 248}},
                      FieldCase{"Rgb555Ones", 0, {}, 0x0421, Rgb{8, 8, 8}},
                      FieldCase{"Rgb555TopBitIgnored", 0, {}, 0x8000, kBlack},
                      FieldCase{"Bitfields565Green", 3, {0xF800, 0x07E0, 0x001F}, 0x07E0, Rgb{0, 252, 0}},
                      FieldCase{"Bitfields565White", 3, {0xF800, 0x07E0, 0x001F}, 0xFFFF, Rgb{248, 252, 248}},
                      FieldCase{"Bitfields555", 3, {0x7C00, 0x03E0, 0x001F}, 0x7C1F, Rgb{248, 0, 248}},
                      // fields that do not end at bit 0 still land on the top bits
                      FieldCase{"Bitfields5551Blue", 3, {0xF800, 0x07C0, 0x003E}, 0x003E, Rgb{0, 0, 248}},
                      FieldCase{"Bitfields5551Green", 3, {0xF800, 0x07C0, 0x003E}, 0x0040, Rgb{0, 8, 0}},
                      FieldCase{"Bitfields444", 3, {0x0F00, 0x00F0, 0x000F}, 0x0F5A, Rgb{240, 80, 160}},
                      FieldCase{"NoMasks", 3, {0, 0, 0}, 0xFFFF, kBlack}),
    [](const auto& info) { return std::string(info.param.Name); });

class StorageTest : public ::testing::TestWithParam<bool> {};

TEST_P(StorageTest, TwentyFourBitRowsKeepTheirBytesInEitherRowOrder) {
    Storage storage(GetParam());
    Bytes d = Header(2, 2, 24, 0);
    Append(d, {1, 2, 3, 4, 5, 6, 0xEE, 0xEE});  // stored first
    Append(d, {7, 8, 9, 10, 11, 12, 0xEE, 0xEE});
    TVLBitmap bmp;
    EXPECT_EQ(Import(d, bmp), 24);
    // Bytes are stored blue, green, red, so 7, 8, 9 is the colour (9, 8, 7). The height is
    // positive, so the row stored last is the top one. Each row has 6 pixel bytes and 2 of
    // padding.
    const Rows bottomUp = {{Rgb{9, 8, 7}, Rgb{12, 11, 10}}, {Rgb{3, 2, 1}, Rgb{6, 5, 4}}};
    EXPECT_EQ(Pixels(bmp), bottomUp);
    d[8] = 0xFE;  // biHeight -2
    d[9] = d[10] = d[11] = 0xFF;
    // Loads into the bitmap that still holds the first result, so a repeated import into the same
    // object is covered too.
    Import(d, bmp);
    EXPECT_EQ(Pixels(bmp), (Rows{bottomUp[1], bottomUp[0]}));
}

TEST_P(StorageTest, ThirtyTwoBitPixelsTakeBlueGreenRedOrTheirMasks) {
    Storage storage(GetParam());
    Bytes plain = Header(2, 1, 32, 0);
    // The fourth byte of each pixel, 99, must not appear in any channel.
    Append(plain, {1, 2, 3, 99, 4, 5, 6, 99});
    TVLBitmap bmp;
    EXPECT_EQ(Import(plain, bmp), 32);
    EXPECT_EQ(Pixels(bmp), (Rows{{Rgb{3, 2, 1}, Rgb{6, 5, 4}}}));
    // Masks red 0xFF, green 0xFF00, blue 0xFF0000: bytes red, green, blue, alpha.
    Bytes rgba = Header(2, 1, 32, 3);
    PutLE(rgba, 0x000000FF, 4);
    PutLE(rgba, 0x0000FF00, 4);
    PutLE(rgba, 0x00FF0000, 4);
    Append(rgba, {1, 2, 3, 99, 4, 5, 6, 99});
    Import(rgba, bmp);
    EXPECT_EQ(Pixels(bmp), (Rows{{Rgb{1, 2, 3}, Rgb{4, 5, 6}}}));
    // A 124-byte header holds the masks at byte 40; the pixels follow it directly.
    Bytes v5 = Header(2, 1, 32, 3, 0, 124);
    const uint32_t masks[3] = {0x00FF0000, 0x0000FF00, 0x000000FF};
    // Writes each mask with its low byte first: red, 0x00FF0000, becomes 00 00 FF 00 at bytes 40
    // to 43.
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 4; ++k) v5[40 + size_t(4) * i + k] = static_cast<uint8_t>(masks[i] >> (8 * k));
    Append(v5, {1, 2, 3, 99, 4, 5, 6, 99});
    Import(v5, bmp);
    EXPECT_EQ(Pixels(bmp), (Rows{{Rgb{3, 2, 1}, Rgb{6, 5, 4}}}));
}

INSTANTIATE_TEST_SUITE_P(Storage, StorageTest, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "File" : "Memory"); });

// The return value is the bit count of the header even when no pixel was copied, so a caller
// cannot tell from it whether the combination was read.
TEST(DibImport, CombinationsItDoesNotReadLeaveTheAllocatedBitmapUnfilled) {
    struct Case {
        const char* Name;
        uint16_t BitCount;
        uint32_t Compression;
    };
    const Case cases[] = {{"24-bit bit fields", 24, 3},
                          {"2 bits", 2, 0},
                          {"16-bit run lengths", 16, 1},
                          {"JPEG compression", 24, 4},
                          {"unknown code", 24, VLFourCC("MJPG")}};
    for (const Case& c : cases) {
        Bytes d = Header(2, 2, c.BitCount, c.Compression);
        // A 2 x 2 image of 24 bits needs 16 bytes, so 64 are enough to pass the size check. Their
        // value 0x11 differs from the fill colour in green and blue, so copied pixels would be
        // noticed.
        d.resize(d.size() + 64, 0x11);
        TVLBitmap bmp(2, 2, vl24RGB);
        bmp.Fill(0x00332211);
        bmp.ForceReallocate = false;  // the allocation keeps these pixels
        EXPECT_EQ(Import(d, bmp), c.BitCount) << c.Name;
        EXPECT_EQ(bmp.GetWidth(), 2);
        EXPECT_EQ(bmp.GetHeight(), 2);
        EXPECT_EQ(Pixels(bmp), (Rows(2, {Rgb{0x11, 0x22, 0x33}, Rgb{0x11, 0x22, 0x33}}))) << c.Name;
    }
}

// Four ways to hand over the same image: one packed block, info and pixels apart, a header record
// with its colours, and a TVLPackedDIB. The table is inverted, so each way also has to carry the
// table correctly.
TEST(DibImport, SeparatePixelBytesAndHeaderRecordsReadTheSame) {
    const Bytes packed = OneBitDib(kWhite, kBlack);
    // 48 bytes are the 40-byte header and two table entries of 4 bytes; the rows start right after
    // them.
    const Bytes info(packed.begin(), packed.begin() + 48);
    const Bytes bits(packed.begin() + 48, packed.end());
    TVLBitmap fromPacked, fromParts, fromRecord;
    Import(packed, fromPacked);
    EXPECT_EQ(_CopyDIB2BitmapEx(info.data(), info.size(), fromParts, bits.data(), bits.size()), 1);
    plat::TBitmapInfo record;
    VLReadBitmapInfoHeader(info.data(), info.size(), record.bmiHeader);
    record.bmiColors = {plat::TRGBQuad{255, 255, 255, 0}, plat::TRGBQuad{0, 0, 0, 0}};
    EXPECT_EQ(_CopyDIB2BitmapEx(record, fromRecord, bits.data(), bits.size()), 1);
    EXPECT_EQ(Bits(fromParts), Bits(fromPacked));
    EXPECT_EQ(Bits(fromRecord), Bits(fromPacked));
    // Packing the record must give back exactly the header and table bytes it was built from.
    EXPECT_EQ(VLPackBitmapInfo(record), info);
    // The handle form reads the same block.
    TVLBitmap fromHandle;
    EXPECT_EQ(_CopyDIB2BitmapEx(TVLPackedDIB(packed), fromHandle), 1);
    EXPECT_EQ(Bits(fromHandle), Bits(fromPacked));
}

TEST(DibImport, VideoFramesTakeTheirRowOrderFromTheHeightSign) {
    // A 2 x 2 4:2:2 frame: first stored row black, white; second red, red.
    const Bytes frame = {128, 16, 128, 235, 90, 81, 240, 81};
    // For the UYVY codes a positive height means that the first stored row is the top one, the
    // opposite of RGB DIBs. The code "cyuv" works the other way round, as the cases below show.
    const Rows stored = {{kBlack, kWhite}, {Rgb{254, 0, 0}, Rgb{254, 0, 0}}};
    const Rows reversed = {stored[1], stored[0]};
    struct Case {
        const char* Code;
        int32_t Height;
        // A reference to one of the two row lists above, which therefore have to outlive the case
        // table.
        const Rows& Want;
    };
    const Case cases[] = {
        {"UYVY", 2, stored}, {"UYVY", -2, reversed}, {"UYNV", 2, stored}, {"cyuv", 2, reversed}, {"cyuv", -2, stored}};
    // Puts the first character in the lowest byte, so that the four characters stand in reading
    // order in the little-endian header.
    auto code = [](const char* s) {
        return uint32_t(s[0]) | uint32_t(s[1]) << 8 | uint32_t(s[2]) << 16 | uint32_t(s[3]) << 24;
    };
    for (const Case& c : cases) {
        const Bytes h = Header(2, c.Height, 16, code(c.Code));
        TVLBitmap bmp;
        EXPECT_EQ(_CopyDIB2BitmapEx(h.data(), h.size(), bmp, frame.data(), frame.size()), 16);
        EXPECT_EQ(Pixels(bmp), c.Want) << c.Code << " " << c.Height;
    }
    // "Y41P" (8 pixels from 12 bytes) flips like "cyuv".
    const Bytes y41p = {128, 16,  128, 16,  128, 16,  128, 16,  16,  16,  16,  16,
                        128, 235, 128, 235, 128, 235, 128, 235, 235, 235, 235, 235};
    for (int32_t height : {1, -1}) {
        const Bytes h = Header(8, 2 * height, 12, VLFourCC("Y41P"));
        TVLBitmap bmp;
        _CopyDIB2BitmapEx(h.data(), h.size(), bmp, y41p.data(), y41p.size());
        EXPECT_EQ(Pixels(bmp)[0][0], height < 0 ? kBlack : kWhite) << height;
    }
}

TEST(DibImport, IntoAPlatformBitmapReshapesIt) {
    plat::TBitmap target;
    // Format and size differ from those of the DIB on purpose: the import has to replace both.
    target.SetPixelFormat(plat::pf32bit);
    target.SetSize(9, 9);
    Bytes d = Header(2, 1, 24, 0);
    Append(d, {1, 2, 3, 4, 5, 6, 0, 0});
    EXPECT_EQ(_CopyDIB2Bitmap(d.data(), d.size(), target), 24);
    EXPECT_EQ(target.PixelFormat(), plat::pf24bit);
    ASSERT_EQ(target.Width(), 2);
    ASSERT_EQ(target.Height(), 1);
    const uint8_t* row = target.ScanLine(0);
    // The platform row keeps the stored byte order, blue first, without any exchange.
    EXPECT_EQ(Bytes(row, row + 6), (Bytes{1, 2, 3, 4, 5, 6}));

    EXPECT_EQ(_CopyDIB2Bitmap(TVLPackedDIB(OneBitDib(kBlack, kWhite)), target), 1);
    EXPECT_EQ(target.PixelFormat(), plat::pf1bit);
    EXPECT_EQ(target.ScanLine(0)[0], 0xAA);  // the top row is the last stored one

    // The byte cut off is only row padding, since the 6 pixel bytes are still there. Rows count
    // with their padding, so the block is short all the same. The checks below expect the 1-bit
    // image, 10 pixels wide, from the import before.
    d.resize(d.size() - 1);  // one pixel byte short: the platform bitmap stays as it is
    EXPECT_THROW(_CopyDIB2Bitmap(d.data(), d.size(), target), plat::EReadError);
    EXPECT_EQ(target.PixelFormat(), plat::pf1bit);
    EXPECT_EQ(target.Width(), 10);
}

// ---------------------------------------------------------------- hostile input

struct HostileCase {
    const char* Name;
    Bytes Dib;
    Bytes Bits;  // separate pixel bytes when not empty
    bool UseBits;
};

// Appends Extra bytes with the value 0x5A, which stand for table, masks or pixels. D is taken by
// value, so the caller's block is unchanged.
Bytes WithTail(Bytes D, size_t Extra) {
    D.resize(D.size() + Extra, 0x5A);
    return D;
}

std::vector<HostileCase> HostileCases() {
    std::vector<HostileCase> v;
    // The valid block from which several cases are derived: two rows of 6 bytes padded to 8 make
    // 16, after a 40-byte header.
    const Bytes ok24 = WithTail(Header(2, 2, 24, 0), 16);
    v.push_back({"empty block", {}, {}, false});
    v.push_back({"39 bytes", Bytes(ok24.begin(), ok24.begin() + 39), {}, false});
    Bytes core = ok24;
    core[0] = 12;  // a 12-byte core header
    v.push_back({"header size 12", core, {}, false});
    Bytes longer = ok24;
    // The size field now reads 00 01 00 00, which is 256, while the block has 56 bytes.
    longer[0] = 0;
    longer[1] = 1;  // 256 > block
    v.push_back({"header size past the block", longer, {}, false});
    v.push_back({"header size 0xFFFFFFFF",
                 [&] {
                     Bytes b = ok24;
                     b[0] = b[1] = b[2] = b[3] = 0xFF;
                     return b;
                 }(),
                 {},
                 false});
    v.push_back({"negative width", WithTail(Header(-2, 2, 24, 0), 16), {}, false});
    // INT32_MIN has no positive counterpart in 32 bits, so taking the absolute value of this
    // height would overflow.
    v.push_back({"height INT32_MIN", WithTail(Header(2, INT32_MIN, 24, 0), 16), {}, false});
    v.push_back({"one pixel byte short", Bytes(ok24.begin(), ok24.end() - 1), {}, false});
    // The pixels would need 100000 * 100000 = 10000000000 bytes, more than 32 bits can hold. A
    // product cut to 32 bits would still be wrong, so the size has to be computed wider.
    v.push_back({"huge size, small block", WithTail(Header(100000, 100000, 8, 0), 1024 + 64), {}, false});
    // This height can be negated, but rows of 8589934588 bytes times 2147483647 rows come to 2^64
    // - 2^34 + 4, which exceeds a signed 64-bit number.
    v.push_back({"huge top-down size", WithTail(Header(INT32_MAX, -INT32_MAX, 32, 0), 64), {}, false});
    // 33 bits take 5 bytes, padded to 8. Four rows and the 8-byte table need 40 bytes, and one is
    // taken away.
    v.push_back({"1-bit rows short", WithTail(Header(33, 4, 1, 0), 8 + 8 * 4 - 1), {}, false});
    // 0x40000000 entries of 4 bytes are 2^32 bytes, which becomes 0 in 32-bit arithmetic and would
    // make the table look as if it fitted.
    v.push_back({"table past the block", WithTail(Header(1, 1, 8, 0, 0x40000000), 64), {}, false});
    v.push_back({"table count 0xFFFFFFFF", WithTail(Header(1, 1, 24, 0, 0xFFFFFFFF), 64), {}, false});
    // A full 8-bit table has 256 * 4 = 1024 bytes; 1020 is one entry short. In the next case 8
    // bytes hold only two of the three masks.
    v.push_back({"full 8-bit table missing", WithTail(Header(1, 1, 8, 0), 1020), {}, false});
    v.push_back({"masks past the block", WithTail(Header(1, 1, 16, 3), 8), {}, false});
    // Rows of 12 bytes times 4 are 48, so 47 separate bytes are one too few.
    v.push_back({"separate bits short", Header(4, 4, 24, 0), Bytes(47), true});
    v.push_back({"separate bits missing", Header(4, 4, 24, 0), Bytes(), true});
    // The 64 bytes behind the header would be plenty for the 8-byte frame, but video frames are
    // read only from separate pixel bytes.
    v.push_back({"video frame without bits", WithTail(Header(2, 2, 16, VLFourCC("YUY2")), 64), {}, false});
    v.push_back({"video frame short", Header(4, 2, 16, VLFourCC("YUY2")), Bytes(15), true});
    // A 4 x 4 planar frame has 16 luma bytes and two colour planes of 4 bytes each: 24 in all, one
    // more than given.
    v.push_back({"planar frame short", Header(4, 4, 12, VLFourCC("I420")), Bytes(23), true});
    v.push_back({"huge video frame", Header(INT32_MAX, INT32_MAX, 16, VLFourCC("IYU2")), Bytes(64), true});
    // Combinations that are not read are still allocated: their declared size is bounded too.
    v.push_back({"huge unread combination", Header(30000, 30000, 24, 4), {}, false});
    v.push_back({"unread combination beyond its bytes", WithTail(Header(2000, 2000, 2, 0), 64), {}, false});
    return v;
}

TEST(DibImport, RejectsHostileHeadersAndLeavesTheBitmapAlone) {
    for (const HostileCase& c : HostileCases()) {
        SCOPED_TRACE(c.Name);
        // A small bitmap with a known format, size and value. All three must survive the failed
        // import, which requires the importer to check the block before it changes the target.
        TVLBitmap bmp(3, 1, vl8g);
        bmp.Fill(42);
        if (c.UseBits)
            EXPECT_THROW(_CopyDIB2BitmapEx(c.Dib.data(), c.Dib.size(), bmp, c.Bits.empty() ? nullptr : c.Bits.data(),
                                           c.Bits.size()),
                         plat::EReadError);
        else
            EXPECT_THROW(Import(c.Dib, bmp), plat::EReadError);
        EXPECT_EQ(bmp.GetPixelFormat(), vl8g);
        EXPECT_EQ(bmp.GetWidth(), 3);
        EXPECT_EQ(bmp.GetPixels_vl8(2, 0), 42);
    }
}

TEST(DibImport, NeverReadsOutsideAMangledBlock) {
    // Every single-byte change and every cut of small valid DIBs either loads or raises a read
    // error; the address sanitizer build checks that nothing outside the block is touched.
    std::vector<Bytes> seeds;
    seeds.push_back(OneBitDib(kBlack, kWhite));
    // The table length is declared as 2, so the entries and the rows are close together and a
    // changed index quickly points outside the table.
    Bytes d4 = Header(3, 2, 4, 0, 2);
    Quad(d4, kWhite);
    Quad(d4, kBlack);
    Append(d4, {0x10, 0x10, 0, 0, 0x01, 0x00, 0, 0});
    seeds.push_back(d4);
    Bytes d16 = Header(3, 2, 16, 3);
    PutLE(d16, 0xF800, 4);
    PutLE(d16, 0x07E0, 4);
    PutLE(d16, 0x001F, 4);
    // Three 16-bit pixels take 6 bytes, padded to 8; two rows need the 16 bytes added here.
    seeds.push_back(WithTail(d16, 16));
    seeds.push_back(WithTail(Header(3, -2, 32, 0), 24));
    // The fixed seed gives the same cuts in each run, so a failure can be repeated.
    std::mt19937 rng(5);
    const uint8_t values[] = {0x00, 0x01, 0x03, 0x7F, 0x80, 0xFF};
    for (const Bytes& seed : seeds) {
        for (size_t cut = 0; cut < seed.size(); ++cut) {
            // Each cut is copied to a vector of its own. A read past the cut then leaves the
            // allocation and is seen by the sanitizer, which it would not be inside the longer
            // seed.
            const Bytes prefix(seed.begin(), seed.begin() + static_cast<std::ptrdiff_t>(cut));
            TVLBitmap bmp;
            try {
                Import(prefix, bmp);
            } catch (const plat::EReadError&) {}
        }
        // Only the first 48 bytes are changed, one at a time and to the six values above. They
        // cover the 40-byte header and the start of the table, masks or pixels behind it.
        for (size_t pos = 0; pos < 48 && pos < seed.size(); ++pos)
            for (uint8_t value : values) {
                Bytes mangled = seed;
                mangled[pos] = value;
                TVLBitmap bmp;
                // A changed width or height may also ask for more memory than there is, so that
                // error is accepted here beside the read error. An exception of another type
                // leaves the test and fails it.
                try {
                    Import(Bytes(mangled.begin(),
                                 mangled.begin() + static_cast<std::ptrdiff_t>(rng() % mangled.size() + 1)),
                           bmp);
                    Import(mangled, bmp);
                } catch (const plat::EReadError&) {
                } catch (const plat::EOutOfMemory&) {}
            }
    }
    SUCCEED();
}

// ---------------------------------------------------------------- export

TEST(DibExport, ARectangleOfAColourBitmapGivesItsColumns) {
    TVLBitmap bmp(30, 2, vl24RGB);
    for (int x = 0; x < 30; ++x)
        for (int y = 0; y < 2; ++y) bmp.SetPixels_vl24RGB(x, y, TRGB{uint8_t(x), uint8_t(y), uint8_t(100 + x)});
    // The right and lower edges are exclusive: columns 10 to 19 and row 0, so the image is 10 x 1.
    const TVLPackedDIB dib = _CopyBitmaptoDIBEx(bmp, 10, 0, 20, 1);
    ASSERT_EQ(dib.Size(), 32u + 44u);  // one 30-byte row padded to 32, plus 44
    const uint8_t* p = dib.Data();
    EXPECT_EQ(LE32(p), 40u);
    EXPECT_EQ(S32(p + 4), 10);
    EXPECT_EQ(S32(p + 8), 1);
    EXPECT_EQ(LE16(p + 12), 1);
    EXPECT_EQ(LE16(p + 14), 24);
    EXPECT_EQ(LE32(p + 16), 0u);
    EXPECT_EQ(LE32(p + 20), 0u);
    // 7874 pixels per metre are 200 dots per inch, since 7874 * 0.0254 = 199.9996.
    EXPECT_EQ(S32(p + 24), 7874);
    EXPECT_EQ(S32(p + 28), 7874);
    EXPECT_EQ(LE32(p + 32), 0u);
    EXPECT_EQ(LE32(p + 36), 0u);
    // The values given to TRGB come out in the same order, blue first: column 10 was set to 10, 0,
    // 110 and gives exactly these bytes.
    for (int x = 0; x < 10; ++x) {
        EXPECT_EQ(p[40 + 3 * x], 10 + x);
        EXPECT_EQ(p[40 + 3 * x + 1], 0);
        EXPECT_EQ(p[40 + 3 * x + 2], 110 + x);
    }
    EXPECT_EQ(p[70], 0);  // row padding and the four spare bytes are zero
    EXPECT_EQ(p[75], 0);
}

TEST(DibExport, OneBitRowsStartAtAnyBitWithABlackWhiteTable) {
    TVLBitmap bmp(12, 2, vl1g);
    const char* rows[2] = {"101100111000", "000011110101"};  // top row first
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 12; ++x) bmp.SetPixels_vl1g(x, y, rows[y][x] == '1');
    // A right or lower edge of 0 stands for the edge of the image, so columns 3 to 11 are
    // exported. Starting at bit 3 means that the first output byte needs bits from two source
    // bytes.
    const TVLPackedDIB dib = _CopyBitmaptoDIBEx(bmp, 3, 0, 0, 0);
    ASSERT_EQ(dib.Size(), 8u + 2 * 4 + 44);
    const uint8_t* p = dib.Data();
    EXPECT_EQ(S32(p + 4), 9);
    EXPECT_EQ(S32(p + 8), 2);
    EXPECT_EQ(LE16(p + 14), 1);
    EXPECT_EQ(Bytes(p + 40, p + 48), (Bytes{0, 0, 0, 0, 255, 255, 255, 255}));
    // Bottom row 011110101 first, then the top row 100111000.
    EXPECT_EQ(Bytes(p + 48, p + 56), (Bytes{0x7A, 0x80, 0, 0, 0x9C, 0x00, 0, 0}));
}

TEST(DibExport, EightBitBitmapsCarryTheirPaletteOrAGreyTable) {
    TVLBitmap pal(3, 1, vl8p);
    pal.SetPalette(0, TRGB{1, 2, 3});
    pal.SetPalette(7, TRGB{4, 5, 6});
    pal.SetPalette(255, TRGB{7, 8, 9});
    pal.SetPixels_vl8(0, 0, 7);
    pal.SetPixels_vl8(1, 0, 255);
    pal.SetPixels_vl8(2, 0, 0);
    const TVLPackedDIB a = _CopyBitmaptoDIBEx(pal, 0, 0, 0, 0);
    // 256 entries of 4 bytes, one row of 3 pixels padded to 4, and 44 for the header and the spare
    // bytes. The pixels therefore start at 40 + 1024 = 1064.
    ASSERT_EQ(a.Size(), 1024u + 4 + 44);
    const uint8_t* p = a.Data();
    EXPECT_EQ(LE16(p + 14), 8);
    EXPECT_EQ(Bytes(p + 40, p + 44), (Bytes{1, 2, 3, 0}));
    EXPECT_EQ(Bytes(p + 40 + 28, p + 40 + 32), (Bytes{4, 5, 6, 0}));
    EXPECT_EQ(Bytes(p + 40 + 1020, p + 40 + 1024), (Bytes{7, 8, 9, 0}));
    // The pixels stay palette indices; their colours are found only through the table.
    EXPECT_EQ(Bytes(p + 1064, p + 1068), (Bytes{7, 255, 0, 0}));

    TVLBitmap grey(2, 1, vl8g);
    grey.SetPixels_vl8(0, 0, 200);
    grey.SetPixels_vl8(1, 0, 3);
    const TVLPackedDIB g = _CopyBitmaptoDIBEx(grey, 0, 0, 0, 0);
    const uint8_t* q = g.Data();
    // Entry i holds i in all three channels, so the grey value itself serves as the index. Both
    // ends and the middle of the table are sampled.
    for (int i : {0, 1, 128, 255})
        EXPECT_EQ(Bytes(q + 40 + ptrdiff_t(4) * i, q + 44 + ptrdiff_t(4) * i),
                  (Bytes{uint8_t(i), uint8_t(i), uint8_t(i), 0}));
    EXPECT_EQ(Bytes(q + 1064, q + 1068), (Bytes{200, 3, 0, 0}));
}

TEST(DibExport, OtherFormatsGoOutAsTwentyFourBits) {
    // vl16g keeps the high byte of its sample; vl48RGB the high byte of each sample.
    TVLBitmap g16(1, 1, vl16g);
    g16.SetPixels_vl16g(0, 0, 0x1234);
    TVLPackedDIB a = _CopyBitmaptoDIBEx(g16, 0, 0, 0, 0);
    ASSERT_EQ(a.Size(), 4u + 44);
    EXPECT_EQ(LE16(a.Data() + 14), 24);
    EXPECT_EQ(Bytes(a.Data() + 40, a.Data() + 43), (Bytes{0x12, 0x12, 0x12}));
    EXPECT_EQ(g16.GetPixelFormat(), vl16g);  // the bitmap itself is not converted

    TVLBitmap rgb48(2, 1, vl48RGB);
    // TRGB48 is given with red first, unlike TRGB. Its high bytes AB, 12, 00 therefore come out in
    // the opposite order, blue 00 first.
    rgb48.SetPixels_vl48RGB(1, 0, TRGB48{0xABCD, 0x1200, 0x00FF});
    TVLPackedDIB b = _CopyBitmaptoDIBEx(rgb48, 1, 0, 0, 0);
    EXPECT_EQ(S32(b.Data() + 4), 1);
    EXPECT_EQ(Bytes(b.Data() + 40, b.Data() + 43), (Bytes{0x00, 0x12, 0xAB}));

    // An empty bitmap gives the header alone.
    TVLBitmap empty;
    const TVLPackedDIB e = _CopyBitmaptoDIBEx(empty, 0, 0, 0, 0);
    ASSERT_EQ(e.Size(), 44u);
    EXPECT_EQ(LE32(e.Data()), 40u);
    EXPECT_EQ(LE16(e.Data() + 14), 0);
}

TEST(DibExport, RectanglesAreCutToTheImage) {
    TVLBitmap bmp(4, 3, vl24RGB);
    bmp.Fill(0x00FF0000);  // blue
    struct Case {
        int32_t X1, Y1, X2, Y2, Width, Height;
    };
    // Negative starts move to 0 and ends past the image move to its edge: -5 to 2 leaves 2
    // columns. A start at or beyond the end gives width or height 0, and the two are cut
    // independently, so {4, 0, 0, 0} has width 0 but still height 3.
    const Case cases[] = {{0, 0, 0, 0, 4, 3}, {-5, -5, 2, 2, 2, 2}, {1, 1, 100, 100, 3, 2},
                          {4, 0, 0, 0, 0, 3}, {3, 2, 1, 1, 0, 0},   {0, 2, 0, 0, 4, 1}};
    for (const Case& c : cases) {
        const TVLPackedDIB d = _CopyBitmaptoDIBEx(bmp, c.X1, c.Y1, c.X2, c.Y2);
        EXPECT_EQ(S32(d.Data() + 4), c.Width) << c.X1 << "," << c.Y1 << "," << c.X2 << "," << c.Y2;
        EXPECT_EQ(S32(d.Data() + 8), c.Height);
        // The row length is rounded up to whole 32-bit units. For width 3, (72 + 31) / 32 = 3
        // units are 12 bytes; two rows and the 44 bytes make 68.
        EXPECT_EQ(d.Size(), static_cast<size_t>(((c.Width * 24 + 31) / 32) * 4 * c.Height + 44));
        if (c.Width > 0 && c.Height > 0) {
            EXPECT_EQ(d.Data()[40], 255);
        }
    }
}

// Random pixels (with palette) in a bitmap of the format.
void RandomFill(TVLBitmap& B, std::mt19937& Rng) {
    // Runs zero times when the bitmap has no palette entries. The palette has to be random for
    // vl8p because its pixels are compared as colours, not as indices.
    for (int i = 0; i < B.GetPaletteLen(); ++i) B.SetPalette(i, TRGB{uint8_t(Rng()), uint8_t(Rng()), uint8_t(Rng())});
    for (int y = 0; y < B.GetHeight(); ++y)
        for (int x = 0; x < B.GetWidth(); ++x) switch (B.GetPixelFormat()) {
                case vl1g: B.SetPixels_vl1g(x, y, Rng() & 1); break;
                case vl8p:
                case vl8g: B.SetPixels_vl8(x, y, uint8_t(Rng())); break;
                // Formats without a case of their own are written as vl24RGB, so callers pass only
                // vl1g, vl8p, vl8g or vl24RGB.
                default: B.SetPixels_vl24RGB(x, y, TRGB{uint8_t(Rng()), uint8_t(Rng()), uint8_t(Rng())}); break;
            }
}

class PackedRoundTrip : public ::testing::TestWithParam<std::tuple<TVLPixelFormat, bool>> {};

TEST_P(PackedRoundTrip, KeepsEveryPixel) {
    const auto [format, inFile] = GetParam();
    Storage storage(inFile);
    std::mt19937 rng(11);
    // The widths lie around the packing borders: in a 1-bit image 7 pixels leave a bit of the byte
    // unused, 8 fill it, and 33 need a fifth byte and so a row of 8.
    for (int32_t width : {1, 7, 8, 33}) {
        TVLBitmap src(width, 5, format);
        RandomFill(src, rng);
        const TVLPackedDIB dib = _CopyBitmaptoDIBEx(src, 0, 0, 0, 0);
        TVLBitmap back;
        // An 8-bit DIB reports 8 but is loaded as vl24RGB, so vl8p and vl8g do not come back in
        // their own format. The pixels are compared as colours for this reason.
        EXPECT_EQ(_CopyDIB2BitmapEx(dib, back), format == vl1g ? 1 : (format == vl24RGB ? 24 : 8));
        ASSERT_EQ(back.GetPixelFormat(), format == vl1g ? vl1g : vl24RGB);
        EXPECT_EQ(Pixels(back), Pixels(src)) << width;
        // Left out for the 8-bit formats: their import is a vl24RGB bitmap, which would be
        // exported as a 24-bit DIB with other bytes.
        if (format == vl1g || format == vl24RGB) {  // and the same DIB again, byte for byte
            EXPECT_EQ(_CopyBitmaptoDIBEx(back, 0, 0, 0, 0).Bytes(), dib.Bytes()) << width;
        }
    }
}

std::string PackedFormatName(TVLPixelFormat F) {
    switch (F) {
        case vl1g: return "vl1g";
        case vl8p: return "vl8p";
        case vl8g: return "vl8g";
        default: return "vl24RGB";
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, PackedRoundTrip,
                         ::testing::Combine(::testing::Values(vl1g, vl8p, vl8g, vl24RGB), ::testing::Bool()),
                         [](const auto& info) {
                             return PackedFormatName(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) ? "_file" : "_memory");
                         });

TEST(DibExport, WritesItsStepsToThePrintLog) {
    qmtest::TempDir dir;
    const std::string log = dir.File("print.log");
    VLSetPrintLogFile(log);
    // vl8g is exported directly, while vl16g takes the path through a 24-bit copy, so the log
    // shows both.
    TVLBitmap a(2, 2, vl8g), b(2, 2, vl16g);
    a.Fill(1);
    b.Fill(1);
    _CopyBitmaptoDIBEx(a, 0, 0, 0, 0);
    _CopyBitmaptoDIBEx(b, 0, 0, 0, 0);
    VLSetPrintLogFile("");
    std::ifstream in(log);
    std::vector<std::string> messages;
    for (std::string line; std::getline(in, line);) {
        // Cuts off what precedes the first " : " so that only the message is compared; a line
        // without it is kept whole.
        const auto at = line.find(" : ");
        messages.push_back(at == std::string::npos ? line : line.substr(at + 3));
    }
    // 1076 is the table of 1024, two rows of 4 and 44; 60 is two 24-bit rows of 8 and 44. The
    // second export begins twice because it calls itself with the converted bitmap.
    const std::vector<std::string> want = {
        "_CopyBitmaptoDIBEx: begin",
        "_CopyBitmaptoDIBEx: allocate 1076 bytes",
        "_CopyBitmaptoDIBEx: vl8g or vl8p",
        "_CopyBitmaptoDIBEx: begin",
        "_CopyBitmaptoDIBEx: not supported pixel format, converting to 24bit and recurse",
        "_CopyBitmaptoDIBEx: begin",
        "_CopyBitmaptoDIBEx: allocate 60 bytes",
        "_CopyBitmaptoDIBEx: vl24RGB",
    };
    EXPECT_EQ(messages, want);
}

// ---------------------------------------------------------------- gamma

TEST(DIBGamma, MapsEveryChannelOfTwentyFourBitDibsOnly) {
    TVLBitmap bmp(2, 1, vl24RGB);
    bmp.SetPixels_vl24RGB(0, 0, TRGB{64, 0, 255});
    bmp.SetPixels_vl24RGB(1, 0, TRGB{1, 128, 200});
    const TVLPackedDIB original = _CopyBitmaptoDIBEx(bmp, 0, 0, 0, 0);

    TVLPackedDIB same = original;
    VLDIBGamma(same, 1);
    EXPECT_EQ(same.Bytes(), original.Bytes());

    // 255 * (v / 255)^(1/2), rounded: 64 -> 128 (127.75), 1 -> 16 (15.97), 128 -> 181 (180.67),
    // 200 -> 226 (225.83).
    TVLPackedDIB lifted = original;
    VLDIBGamma(lifted, 2);
    EXPECT_EQ(Bytes(lifted.Data() + 40, lifted.Data() + 46), (Bytes{128, 0, 255, 16, 181, 226}));
    // Only pixel bytes may change; the 40 header bytes stay as they were.
    EXPECT_EQ(Bytes(lifted.Data(), lifted.Data() + 40), Bytes(original.Data(), original.Data() + 40));

    // Zero, negative values and not-a-number have no usable exponent 1 / gamma, and the block is
    // left as it is without an error.
    for (double gamma : {0.0, -1.0, std::nan("")}) {
        TVLPackedDIB d = original;
        VLDIBGamma(d, gamma);
        EXPECT_EQ(d.Bytes(), original.Bytes()) << gamma;
    }

    TVLBitmap grey(2, 1, vl8g);
    grey.Fill(64);
    TVLPackedDIB eight = _CopyBitmaptoDIBEx(grey, 0, 0, 0, 0);
    const Bytes before = eight.Bytes();
    VLDIBGamma(eight, 2);
    EXPECT_EQ(eight.Bytes(), before);

    // The header declares a row of 8 bytes, but only 3 follow it. The block has to be measured
    // before pixels are changed.
    TVLPackedDIB cut(Bytes(original.Data(), original.Data() + 43));
    EXPECT_THROW(VLDIBGamma(cut, 2), plat::EReadError);
}

// ---------------------------------------------------------------- an independent reader and writer

// The packed DIB as a BMP file: the 14-byte file header in front.
Bytes AsBmpFile(const TVLPackedDIB& Dib) {
    const uint32_t bits = LE16(Dib.Data() + 14);
    // The exporter writes the full table for the depth, so its size follows from the bit count: 4
    // << 1 = 8 bytes for 1 bit, 4 << 8 = 1024 for 8 bits, none for 24.
    const uint32_t table = bits <= 8 ? (4u << bits) : 0;
    Bytes f = {'B', 'M'};
    PutLE(f, 14 + Dib.Size(), 4);
    PutLE(f, 0, 4);
    // Where the pixels start, counted from the beginning of the file: 54 for 24 bits, 62 for 1 bit
    // and 1078 for 8 bits.
    PutLE(f, 14 + 40 + table, 4);
    Append(f, Dib.Bytes());
    return f;
}

// The pixels of a picture file as ImageMagick reads them, top row first.
Rows ReadWithImageMagick(const std::string& Path, int32_t Width, int32_t Height) {
    std::string out;
    EXPECT_EQ(qmtest::RunCommand("convert '" + Path + "' -depth 8 rgb:-", &out), 0);
    Rows rows;
    // A wrong length is reported and an empty list returned, since the loop below indexes the
    // output by width and height. ASSERT macros cannot be used in a function that returns a value.
    if (out.size() != size_t(3) * Width * Height) {
        ADD_FAILURE() << "ImageMagick gave " << out.size() << " bytes";
        return rows;
    }
    for (int32_t y = 0; y < Height; ++y) {
        std::vector<Rgb> row;
        for (int32_t x = 0; x < Width; ++x) {
            const size_t i = 3 * (size_t(y) * Width + x);
            row.push_back(Rgb{uint8_t(out[i]), uint8_t(out[i + 1]), uint8_t(out[i + 2])});
        }
        rows.push_back(row);
    }
    return rows;
}

TEST(DibInterop, ImageMagickReadsOurPackedDibs) {
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("identify");
    qmtest::TempDir dir;
    std::mt19937 rng(3);
    // With 13 pixels a row ends inside a byte at 1 bit and needs padding in the other formats, so
    // a wrong row length would shift the rows that ImageMagick reads.
    for (TVLPixelFormat format : {vl1g, vl8p, vl8g, vl24RGB}) {
        TVLBitmap bmp(13, 4, format);
        RandomFill(bmp, rng);
        const TVLPackedDIB dib = _CopyBitmaptoDIBEx(bmp, 0, 0, 0, 0);
        const std::string path = dir.File("f" + std::to_string(int(format)) + ".bmp");
        qmtest::WriteFileBytes(path, AsBmpFile(dib));
        EXPECT_EQ(ReadWithImageMagick(path, 13, 4), Pixels(bmp)) << int(format);
        const std::string res = qmtest::Identify(path, "%w %h %x", "-units PixelsPerInch").value_or("");
        EXPECT_EQ(res.substr(0, 6), "13 4 2") << res;  // 200 dots per inch
        // "13 4 " takes five characters, so the resolution starts at index 5. The tolerance is
        // needed because 7874 pixels per metre are not exactly 200 dots per inch.
        EXPECT_NEAR(std::stod(res.substr(5)), 200.0, 0.01) << res;
    }
}

// Writes a PPM of distinct colours and has ImageMagick turn it into a BMP with Options.
struct MagickCase {
    const char* Name;
    const char* Options;
    int32_t Width, Height;
    uint16_t BitCount;
    uint8_t Mask5, Mask6;  // our 5- and 6-bit fields keep these top bits of ImageMagick's values
};
void PrintTo(const MagickCase& C, std::ostream* Os) { *Os << qmtest::Printable(C.Name); }

class ImageMagickBmp : public ::testing::TestWithParam<MagickCase> {};

TEST_P(ImageMagickBmp, ImportsLikeImageMagickReadsIt) {
    REQUIRE_TOOL("convert");
    const MagickCase& c = GetParam();
    qmtest::TempDir dir;
    Bytes ppm;
    const std::string head = "P6\n" + std::to_string(c.Width) + " " + std::to_string(c.Height) + "\n255\n";
    ppm.assign(head.begin(), head.end());
    // The factors keep neighbouring pixels and channels apart: the second pixel of the top row is
    // 53, 144, 235, so exchanged channels or shifted rows are noticed.
    for (int y = 0; y < c.Height; ++y)
        for (int x = 0; x < c.Width; ++x)
            for (int k = 0; k < 3; ++k) ppm.push_back(static_cast<uint8_t>((x * 53 + k * 91 + y * 29) % 256));
    qmtest::WriteFileBytes(dir.File("in.ppm"), ppm);
    const std::string bmpPath = dir.File("out.bmp");
    ASSERT_EQ(qmtest::RunCommand("convert '" + dir.File("in.ppm") + "' " + c.Options + "'" + bmpPath + "'"), 0);
    const Bytes file = qmtest::ReadFileBytes(bmpPath);
    ASSERT_GT(file.size(), 54u);
    // Behind the 14-byte file header the file is a packed DIB, which the importer reads directly.
    const Bytes packed(file.begin() + 14, file.end());
    // Stops here if the tool chose another depth, since the test would then cover a different
    // import path from the one the case names.
    ASSERT_EQ(LE16(packed.data() + 14), c.BitCount) << "ImageMagick wrote another depth";
    TVLBitmap bmp;
    EXPECT_EQ(Import(packed, bmp), c.BitCount);
    Rows want = ReadWithImageMagick(bmpPath, c.Width, c.Height);
    // ImageMagick spreads a 5-bit field over the full range, so 31 reads as 255, while the
    // importer gives 248. Masking with 0xF8 keeps the bits both share: 255 & 0xF8 = 248.
    // Full-depth cases use 0xFF and are compared unchanged.
    for (auto& row : want)
        for (Rgb& px : row) {
            px.r &= c.Mask5;
            px.b &= c.Mask5;
            px.g &= c.Mask6;
        }
    EXPECT_EQ(Pixels(bmp), want);
    // Our pixels start where the file header says they do.
    const uint32_t offBits = LE32(file.data() + 10);
    ASSERT_LT(offBits, file.size());
    TVLBitmap viaOffset;
    // The offset counts from the start of the file, so the header and its table or masks take
    // offBits - 14 bytes. Equal pixels show that the importer finds the same start on its own in
    // the packed block.
    _CopyDIB2BitmapEx(packed.data(), offBits - 14, viaOffset, file.data() + offBits, file.size() - offBits);
    EXPECT_EQ(Pixels(viaOffset), Pixels(bmp));
}

// Odd widths make most rows need padding: 5 pixels at 4 bits take 3 bytes of 4, and 7 at 24 bits
// take 21 of 24. Nine colours are too many for fewer than 4 bits and few enough to fit 16 entries.
INSTANTIATE_TEST_SUITE_P(
    Subtypes, ImageMagickBmp,
    ::testing::Values(MagickCase{"Bilevel", "-threshold 50% -type bilevel bmp3:", 11, 3, 1, 0xFF, 0xFF},
                      MagickCase{"Palette16", "-colors 9 -compress none -type palette bmp3:", 5, 3, 4, 0xFF, 0xFF},
                      MagickCase{"Palette256", "-compress none -type palette bmp3:", 7, 5, 8, 0xFF, 0xFF},
                      MagickCase{"Truecolor", "-type truecolor bmp3:", 7, 5, 24, 0xFF, 0xFF},
                      MagickCase{"Rgb555", "-define bmp:subtype=RGB555 bmp:", 7, 5, 16, 0xF8, 0xF8},
                      MagickCase{"Rgb565", "-define bmp:subtype=RGB565 bmp:", 7, 5, 16, 0xF8, 0xFC},
                      MagickCase{"Argb8888", "-alpha set -define bmp:subtype=ARGB8888 bmp:", 7, 5, 32, 0xFF, 0xFF}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace velbrin
