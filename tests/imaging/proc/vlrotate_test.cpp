/*
 * Checks exact quarter and half turns on library bitmaps and on platform bitmaps. Small grids
 * worked by hand fix the direction of a turn and the reduction of the angle; pamflip then supplies
 * the expected picture for each combination of pixel format and storage. The helpers read a whole
 * result back as a grid or a Netpbm picture, so one comparison covers size and content together.
 * The parameterised test changes the global VLTurnBandBytes, which its fixture puts back
 * afterwards. Platform bitmaps are compared pixel by pixel through raw row access, because they
 * have their own depths and colour tables.
 */
#include "imaging/proc/vlrotate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "platform/gdi/bitmap.h"
#include "tests/imaging/proc/geometrysupport.h"

namespace velbrin {
namespace {

using geomtest::FillPattern;
using geomtest::NetpbmOf;
using geomtest::PamflipOf;
using geomtest::TNetpbm;

// Rows of grey levels, top row first.
using Grid = std::vector<std::vector<int>>;

// The 3 x 2 picture   1 2 3   (a b c)
//                     4 5 6   (d e f)
const Grid kPicture = {{1, 2, 3}, {4, 5, 6}};
// Turned a quarter counter-clockwise the right column (c, f) becomes the top row; turned clockwise
// the left column becomes the top row read upwards (d, a).
const Grid kCounterClockwise = {{3, 6}, {2, 5}, {1, 4}};
const Grid kClockwise = {{4, 1}, {5, 2}, {6, 3}};
// A half turn reverses the order of the rows and the order within each row: pixel (x, y) comes
// from (2 - x, 1 - y). The direction makes no difference, so 180 and -180 share this grid.
const Grid kHalfTurn = {{6, 5, 4}, {3, 2, 1}};

// The width comes from the first row, so the grid must have at least one row and its rows must be
// equally long. Levels are cut to 8 bits.
std::unique_ptr<TVLBitmap> GreyBitmap(const Grid& g, TVLLocation Location = vlMemory) {
    auto b = geomtest::MakeBitmap(Location, int32_t(g[0].size()), int32_t(g.size()), vl8g);
    for (size_t y = 0; y < g.size(); ++y)
        for (size_t x = 0; x < g[y].size(); ++x) b->SetPixels_vl8(int32_t(x), int32_t(y), uint8_t(g[y][x]));
    return b;
}

// The grid takes its shape from the bitmap, so comparing it with an expected grid also catches
// swapped or wrong dimensions.
Grid GreyOf(TVLBitmap& b) {
    Grid g(size_t(b.GetHeight()), std::vector<int>(size_t(b.GetWidth())));
    for (int32_t y = 0; y < b.GetHeight(); ++y)
        for (int32_t x = 0; x < b.GetWidth(); ++x) g[size_t(y)][size_t(x)] = b.GetPixels_vl8(x, y);
    return g;
}

// ---------------------------------------------------------------- direction

TEST(Rot90Ex, TurnsA3x2PictureCounterClockwiseAndRot90oExClockwise) {
    const struct {
        const char* Name;
        std::function<void(TVLBitmap&, TVLBitmap&)> Turn;
        Grid Want;
    } cases[] = {
        {"_Rot90Ex", _Rot90Ex, kCounterClockwise},
        {"_Rot90oEx", _Rot90oEx, kClockwise},
        {"_Rot90Ex8", _Rot90Ex8, kCounterClockwise},
        {"_Rot90oEx8", _Rot90oEx8, kClockwise},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto src = GreyBitmap(kPicture);
        // Starts without size or format; the turn has to give it both.
        TVLBitmap dst;
        c.Turn(*src, dst);
        EXPECT_EQ(dst.GetPixelFormat(), vl8g);
        EXPECT_EQ(GreyOf(dst), c.Want);
        // A turn into a second bitmap must leave its source as it was.
        EXPECT_EQ(GreyOf(*src), kPicture);
    }
}

// The angle is cut to thousandths of a degree and taken modulo 360; positive turns counter-clockwise.
TEST(RotateEx, QuarterTurnsByAngle) {
    // -90.0009 separates cutting from rounding down: cut towards zero it is -90000 thousandths, an
    // exact quarter turn, while rounding down would give -90001. 90e6 degrees are 9e10
    // thousandths, too many for 32 bits, and 250000 full circles, so the picture comes back
    // unchanged.
    const struct {
        double Angle;
        Grid Want;
    } cases[] = {
        {0, kPicture},
        {360, kPicture},
        {-720, kPicture},
        {90, kCounterClockwise},
        {-270, kCounterClockwise},
        {450, kCounterClockwise},
        {90.0004, kCounterClockwise},
        {-90, kClockwise},
        {270, kClockwise},
        {-90.0009, kClockwise},
        {180, kHalfTurn},
        {-180, kHalfTurn},
        {540, kHalfTurn},
        {90e6, kPicture},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "angle " << c.Angle);
        auto b = GreyBitmap(kPicture);
        _RotateEx(*b, c.Angle, false, TRGB{0, 0, 0});
        EXPECT_EQ(GreyOf(*b), c.Want);
    }
}

TEST(RotateEx, AnglesThatAreNotNumbersChangeNothing) {
    // None of these has a remainder modulo 360, and converting one to an integer is undefined in
    // C++, so the rotation has to turn them away before reducing the angle.
    for (double a : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()}) {
        auto b = GreyBitmap(kPicture);
        _RotateEx(*b, a, true, TRGB{0, 0, 0});
        EXPECT_EQ(GreyOf(*b), kPicture);
    }
    // With no pixels to turn, even a valid angle must leave the bitmap empty.
    TVLBitmap empty;
    _RotateEx(empty, 90, false, TRGB{0, 0, 0});
    EXPECT_TRUE(empty.IsEmpty());
}

// ---------------------------------------------------------------- every format against pamflip

using TurnParam = std::tuple<TVLPixelFormat, TVLLocation>;

// VLTurnBandBytes is a global that the test changes for each size. Restoring it in TearDown, which
// also runs after a failed ASSERT, keeps a tiny band from leaking into later tests.
class TurnEveryFormat : public ::testing::TestWithParam<TurnParam> {
protected:
    void SetUp() override { FSavedBand = VLTurnBandBytes; }
    void TearDown() override { VLTurnBandBytes = FSavedBand; }

private:
    int64_t FSavedBand = 0;
};

struct Size {
    int32_t W, H;
};
// Widths 10 and 17 are not multiples of 8, so 1-bit rows end inside a byte: 10 pixels use 2 bits
// of the second byte, 17 use 1 bit of the third. The one-pixel sizes cover single rows and
// columns.
const std::vector<Size> kSizes = {{1, 1}, {3, 2}, {2, 3}, {10, 3}, {17, 4}, {1, 5}};

// A picture and what pamflip makes of it and of its alpha channel.
struct Expectation {
    TNetpbm Image, Alpha;
};

// Must run before the bitmap is turned, since it reads the current pixels. The alpha channel is
// requested only when expected, because the tests below use GetAlphaChannel to give a bitmap one.
Expectation Pamflip(TVLBitmap& b, const char* Args, bool WithAlpha) {
    Expectation e{PamflipOf(b, Args), {}};
    if (WithAlpha) e.Alpha = PamflipOf(*b.GetAlphaChannel(), Args);
    return e;
}

// A failed ASSERT leaves just this helper, and the calling test goes on with its next check.
void ExpectTurned(TVLBitmap& b, TVLPixelFormat Format, const Expectation& Want, bool WithAlpha) {
    ASSERT_EQ(b.GetPixelFormat(), Format);
    EXPECT_EQ(NetpbmOf(b), Want.Image);
    ASSERT_EQ(b.GetHasAlphaChannel(), WithAlpha);
    if (WithAlpha) {
        ASSERT_EQ(b.GetAlphaChannel()->GetWidth(), b.GetWidth());
        ASSERT_EQ(b.GetAlphaChannel()->GetHeight(), b.GetHeight());
        EXPECT_EQ(NetpbmOf(*b.GetAlphaChannel()), Want.Alpha);
    }
    // The turn must also carry the palette over. The expected entries follow a formula in i whose
    // last component wraps at 256: entry 100 is 100, 155 and 700 - 512 = 188.
    if (Format != vl8p) return;
    for (int32_t i = 0; i < 256; ++i)
        ASSERT_EQ(b.GetPalette(i), (TRGB{uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)})) << "palette " << i;
}

// Quarter turns into a second bitmap and in place, of small pictures (half of them with an alpha
// channel), compared with pamflip; file-held pictures are turned with one-row bands as well as whole.
TEST_P(TurnEveryFormat, TurnsLikePamflip) {
    REQUIRE_TOOL("pamflip");
    const auto [format, location] = GetParam();
    geomtest::StorageScope storage(location == vlFile);
    for (size_t i = 0; i < kSizes.size(); ++i) {
        const Size s = kSizes[i];
        const bool withAlpha = i % 2 == 1;
        // Sizes 0 and 3 get a 32 MiB band, the others a 1-byte one. Together with the odd-index
        // rule for alpha this covers the four combinations: index 0 is whole without alpha, 1
        // banded with alpha, 2 banded without, 3 whole with alpha.
        VLTurnBandBytes = i % 3 == 0 ? int64_t(32) << 20 : 1;
        SCOPED_TRACE(::testing::Message() << s.W << " x " << s.H << (withAlpha ? " alpha" : ""));
        auto src = geomtest::MakeBitmap(location, s.W, s.H, format);
        // The in-place turns below rebuild this picture from the same seeds, i + 7 and i + 50;
        // change them together or the expectations no longer match.
        FillPattern(*src, uint32_t(i) + 7);
        if (withAlpha) geomtest::AddAlphaPattern(*src, uint32_t(i) + 50);
        const TNetpbm original = NetpbmOf(*src);
        const Expectation ccw = Pamflip(*src, "-r90", withAlpha);
        // pamflip counts counter-clockwise, so 270 degrees is the clockwise quarter turn.
        const Expectation cw = Pamflip(*src, "-r270", withAlpha);
        const Expectation half = Pamflip(*src, "-r180", withAlpha);

        {
            SCOPED_TRACE("_Rot90Ex, then _Rot90oEx back");
            // Begins as 1 x 1, so the turn has to resize it within the same kind of storage.
            auto dst = geomtest::MakeBitmap(location, 1, 1, format);
            _Rot90Ex(*src, *dst);
            ExpectTurned(*dst, format, ccw, withAlpha);
            EXPECT_EQ(NetpbmOf(*src), original);
            auto back = geomtest::MakeBitmap(location, 1, 1, format);
            _Rot90oEx(*dst, *back);
            EXPECT_EQ(NetpbmOf(*back), original);
        }
        {
            SCOPED_TRACE("_Rot90oEx");
            auto dst = geomtest::MakeBitmap(location, 1, 1, format);
            _Rot90oEx(*src, *dst);
            ExpectTurned(*dst, format, cw, withAlpha);
        }
        const struct {
            double Angle;
            const Expectation* Want;
        } inPlace[] = {{90, &ccw}, {-90, &cw}, {180, &half}};
        for (const auto& t : inPlace) {
            SCOPED_TRACE(::testing::Message() << "_RotateEx " << t.Angle);
            auto b = geomtest::MakeBitmap(location, s.W, s.H, format);
            FillPattern(*b, uint32_t(i) + 7);
            if (withAlpha) geomtest::AddAlphaPattern(*b, uint32_t(i) + 50);
            _RotateEx(*b, t.Angle, false, TRGB{0, 0, 0});
            // A quarter turn in place swaps width and height, yet the bitmap must stay in the
            // storage it was created in.
            EXPECT_EQ(b->Location(), location);
            ExpectTurned(*b, format, *t.Want, withAlpha);
        }
    }
}

// Pairs a storage with a format only where HoldsFormat accepts it, so unsupported pairs create no
// test.
std::vector<TurnParam> AllFormatsAndStorages() {
    std::vector<TurnParam> out;
    for (TVLLocation l : {vlMemory, vlFile, vlTBitmap})
        for (int f = vl1g; f < kPixelFormatCount; ++f)
            if (geomtest::HoldsFormat(l, TVLPixelFormat(f))) out.emplace_back(TVLPixelFormat(f), l);
    return out;
}

INSTANTIATE_TEST_SUITE_P(Storages, TurnEveryFormat, ::testing::ValuesIn(AllFormatsAndStorages()),
                         [](const ::testing::TestParamInfo<TurnParam>& info) {
                             return std::string(geomtest::FormatName(std::get<0>(info.param))) + "_" +
                                    geomtest::LocationName(std::get<1>(info.param));
                         });

// ---------------------------------------------------------------- destination and flags

TEST(Rot90Ex, DestinationLosesAStaleAlphaChannelAndMayBeTheSource) {
    // Differs from the result in size, format and alpha, so anything left over from it would show.
    TVLBitmap dst(5, 5, vl24RGB);
    dst.GetAlphaChannel();
    auto src = GreyBitmap(kPicture);
    _Rot90Ex(*src, dst);
    EXPECT_FALSE(dst.GetHasAlphaChannel());
    EXPECT_EQ(GreyOf(dst), kCounterClockwise);

    // Source and destination are one object whose shape changes from 3 x 2 to 2 x 3, so writing
    // results straight over unread pixels would spoil the picture.
    _Rot90oEx(*src, *src);
    EXPECT_EQ(GreyOf(*src), kClockwise);

    // An empty source empties the destination instead of leaving its old 2 x 2 picture.
    TVLBitmap empty, out(2, 2, vl8g);
    _Rot90Ex(empty, out);
    EXPECT_TRUE(out.IsEmpty());
}

TEST(RotateEx, KeepsFullFlags) {
    TVLBitmap b(3, 2, vl1g);
    b.Fill(255);
    b.GetAlphaChannel();
    // Without this the later checks would not show that the flag was kept.
    ASSERT_TRUE(b.Full);
    _RotateEx(b, 90, false, TRGB{0, 0, 0});
    EXPECT_EQ(b.GetWidth(), 2);
    EXPECT_EQ(b.GetHeight(), 3);
    EXPECT_TRUE(b.Full);
    EXPECT_TRUE(b.GetAlphaChannel()->Full);
}

// ---------------------------------------------------------------- platform bitmaps

// Pixel n of a platform bitmap row as an integer (the bytes of wider pixels little-endian).
uint32_t RawPixel(const uint8_t* Row, int32_t n, int32_t Bits) {
    // The leftmost pixel sits in the highest bit: pixel 10 is in byte 1, shifted down by 5. With 4
    // bits the even pixel takes the high half of the byte.
    if (Bits == 1) return (Row[n / 8] >> (7 - n % 8)) & 1;
    if (Bits == 4) return n % 2 ? Row[n / 2] & 15 : Row[n / 2] >> 4;
    uint32_t v = 0;
    // Goes from the last byte down, so bytes 11 22 33 (hex) read as 0x332211.
    for (int32_t k = Bits / 8 - 1; k >= 0; --k) v = (v << 8) | Row[n * (Bits / 8) + k];
    return v;
}

// Inverse of RawPixel. Below 8 bits the neighbours share the byte, so their bits are masked out
// and kept.
void SetRawPixel(uint8_t* Row, int32_t n, int32_t Bits, uint32_t v) {
    if (Bits == 1) {
        Row[n / 8] = uint8_t((Row[n / 8] & ~(0x80 >> (n % 8))) | ((v & 1) << (7 - n % 8)));
    } else if (Bits == 4) {
        Row[n / 2] = n % 2 ? uint8_t((Row[n / 2] & 0xF0) | (v & 15)) : uint8_t((Row[n / 2] & 0x0F) | (v << 4));
    } else {
        for (int32_t k = 0; k < Bits / 8; ++k) Row[n * (Bits / 8) + k] = uint8_t(v >> (8 * k));
    }
}

class Rot90Platform : public ::testing::TestWithParam<plat::TPixelFormat> {};

// Destination pixel (x, y) = source (W - 1 - y, x) counter-clockwise and (y, H - 1 - x) clockwise.
TEST_P(Rot90Platform, TurnsEveryDepthWithItsColourTable) {
    const plat::TPixelFormat pf = GetParam();
    plat::TBitmap src;
    src.SetPixelFormat(pf);
    src.SetSize(10, 3);
    const int32_t bits = src.BitsPerPixel();
    for (int32_t i = 0; i < src.PaletteSize(); ++i)
        src.SetPaletteEntry(i, plat::TPaletteEntry{uint8_t(i), uint8_t(3 * i), uint8_t(255 - i), 0});
    // Shifting a 32-bit value by 32 is undefined, so the full mask is given separately.
    const uint32_t mask = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 10; ++x) SetRawPixel(src.ScanLine(y), x, bits, geomtest::Mix(x, y, 0, 3) & mask);

    for (bool clockwise : {false, true}) {
        SCOPED_TRACE(clockwise ? "_Rot90o" : "_Rot90");
        plat::TBitmap dst;
        clockwise ? _Rot90o(src, dst) : _Rot90(src, dst);
        ASSERT_EQ(dst.PixelFormat(), pf);
        ASSERT_EQ(dst.Width(), 3);
        ASSERT_EQ(dst.Height(), 10);
        for (int32_t i = 0; i < src.PaletteSize(); ++i) EXPECT_EQ(dst.GetPaletteEntry(i), src.GetPaletteEntry(i));
        for (int32_t y = 0; y < 10; ++y)
            for (int32_t x = 0; x < 3; ++x) {
                // Destination (0, 0) comes from source (9, 0) counter-clockwise and from (0, 2)
                // clockwise.
                const int32_t sx = clockwise ? y : 10 - 1 - y, sy = clockwise ? 3 - 1 - x : x;
                ASSERT_EQ(RawPixel(dst.ScanLine(y), x, bits), RawPixel(src.ScanLine(sy), sx, bits))
                    << "pixel " << x << ", " << y;
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, Rot90Platform,
                         ::testing::Values(plat::pf1bit, plat::pf4bit, plat::pf8bit, plat::pf16bit, plat::pf24bit,
                                           plat::pf32bit));

// The grey levels 1 to 6 serve as whole 24-bit values, so the hand-worked grid applies here too.
TEST(Rot90Platform, A24BitPictureTurnedInPlace) {
    plat::TBitmap b;
    b.SetPixelFormat(plat::pf24bit);
    b.SetSize(3, 2);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x) SetRawPixel(b.ScanLine(y), x, 24, uint32_t(kPicture[size_t(y)][size_t(x)]));
    _Rot90(b, b);
    ASSERT_EQ(b.Width(), 2);
    ASSERT_EQ(b.Height(), 3);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 2; ++x)
            EXPECT_EQ(RawPixel(b.ScanLine(y), x, 24), uint32_t(kCounterClockwise[size_t(y)][size_t(x)]));
}

}  // namespace
}  // namespace velbrin
