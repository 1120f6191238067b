#include "imaging/proc/vlflip.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "tests/imaging/proc/geometrysupport.h"

namespace velbrin {
namespace {

using geomtest::FillPattern;
using geomtest::NetpbmOf;
using geomtest::PamflipOf;

struct Size {
    int32_t W, H;
};
// 1-bit rows of 1, 3, 8, 10 and 17 pixels: inside one byte, exactly one byte, and over a byte
// boundary with 6 and 7 unused bits.
const std::vector<Size> kSizes = {{1, 1}, {3, 2}, {8, 3}, {10, 3}, {17, 2}, {1, 4}};

using FlipParam = std::tuple<TVLPixelFormat, TVLLocation>;

class FlipEveryFormat : public ::testing::TestWithParam<FlipParam> {};

// Mirrors small pictures (half of them with an alpha channel) both ways and compares the result
// with what pamflip makes of the same picture; mirroring back must restore the picture exactly.
TEST_P(FlipEveryFormat, MirrorsLikePamflipAndBack) {
    REQUIRE_TOOL("pamflip");
    const auto [format, location] = GetParam();
    geomtest::StorageScope storage(location == vlFile);
    const struct {
        TFlipDir Dir;
        const char* Args;
    } directions[] = {{fdHorizontal, "-lr"}, {fdVertical, "-tb"}};
    for (size_t i = 0; i < kSizes.size(); ++i) {
        const Size s = kSizes[i];
        const bool withAlpha = i % 2 == 1;
        for (const auto& d : directions) {
            SCOPED_TRACE(::testing::Message() << s.W << " x " << s.H << " " << d.Args << (withAlpha ? " alpha" : ""));
            auto b = geomtest::MakeBitmap(location, s.W, s.H, format);
            FillPattern(*b, uint32_t(i));
            if (withAlpha) geomtest::AddAlphaPattern(*b, uint32_t(i) + 100);
            const auto original = NetpbmOf(*b);
            const auto want = PamflipOf(*b, d.Args);
            geomtest::TNetpbm wantAlpha, originalAlpha;
            if (withAlpha) {
                originalAlpha = NetpbmOf(*b->GetAlphaChannel());
                wantAlpha = PamflipOf(*b->GetAlphaChannel(), d.Args);
            }
            std::vector<TRGB> palette(b->Palette(), b->Palette() + b->GetPaletteLen());

            _FlipEx(*b, d.Dir);
            ASSERT_EQ(b->GetPixelFormat(), format);
            EXPECT_EQ(NetpbmOf(*b), want);
            ASSERT_EQ(b->GetHasAlphaChannel(), withAlpha);
            if (withAlpha) {
                EXPECT_EQ(NetpbmOf(*b->GetAlphaChannel()), wantAlpha);
            }
            EXPECT_EQ(std::vector<TRGB>(b->Palette(), b->Palette() + b->GetPaletteLen()), palette);

            _FlipEx(*b, d.Dir);
            EXPECT_EQ(NetpbmOf(*b), original);
            if (withAlpha) {
                EXPECT_EQ(NetpbmOf(*b->GetAlphaChannel()), originalAlpha);
            }
        }
    }
}

std::vector<FlipParam> AllFormatsAndStorages() {
    std::vector<FlipParam> out;
    for (TVLLocation l : {vlMemory, vlFile, vlTBitmap})
        for (int f = vl1g; f < kPixelFormatCount; ++f)
            if (geomtest::HoldsFormat(l, TVLPixelFormat(f))) out.emplace_back(TVLPixelFormat(f), l);
    return out;
}

INSTANTIATE_TEST_SUITE_P(Storages, FlipEveryFormat, ::testing::ValuesIn(AllFormatsAndStorages()),
                         [](const ::testing::TestParamInfo<FlipParam>& info) {
                             return std::string(geomtest::FormatName(std::get<0>(info.param))) + "_" +
                                    geomtest::LocationName(std::get<1>(info.param));
                         });

class Flip1Bit : public ::testing::TestWithParam<bool> {};

// A 10-pixel 1-bit row uses 2 bytes, 6 bits of the second unused. Those bits are set here and must
// not move into the picture: pixel 0 becomes pixel 9 and nothing else is set.
TEST_P(Flip1Bit, UnusedBitsOfTheLastByteStayOutside) {
    geomtest::StorageScope storage(GetParam());
    auto b = geomtest::MakeBitmap(GetParam() ? vlFile : vlMemory, 10, 1, vl1g);
    uint8_t* row = b->GetScanLine(0);
    row[0] = 0x80;  // pixel 0
    row[1] = 0x3F;  // pixels 8 and 9 clear, the six unused bits set
    b->FreeAllMaps();
    _FlipEx(*b, fdHorizontal);
    for (int32_t x = 0; x < 10; ++x) EXPECT_EQ(b->GetPixels_vl1g(x, 0), x == 9) << "pixel " << x;
}

INSTANTIATE_TEST_SUITE_P(Storages, Flip1Bit, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "File" : "Memory"); });

TEST(FlipEx, KeepsFullFlagsAndIgnoresEmptyBitmapsAndUnknownDirections) {
    TVLBitmap b(4, 3, vl24RGB);
    b.Fill(0xFFFFFF);
    b.GetAlphaChannel();  // opaque, Full
    ASSERT_TRUE(b.Full);
    ASSERT_TRUE(b.GetAlphaChannel()->Full);
    _FlipEx(b, fdHorizontal);
    _FlipEx(b, fdVertical);
    EXPECT_TRUE(b.Full);
    EXPECT_TRUE(b.GetAlphaChannel()->Full);

    const auto before = NetpbmOf(b);
    _FlipEx(b, static_cast<TFlipDir>(7));
    EXPECT_EQ(NetpbmOf(b), before);

    TVLBitmap empty;
    _FlipEx(empty, fdHorizontal);
    _FlipEx(empty, fdVertical);
    EXPECT_TRUE(empty.IsEmpty());
}

}  // namespace
}  // namespace velbrin
