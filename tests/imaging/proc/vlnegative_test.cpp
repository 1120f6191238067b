// The negative in every pixel format, of raw bytes and of 1-bit platform bitmaps, and against
// ImageMagick's -negate.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "imaging/core/colorspace.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/proc/velbrinproc.h"
#include "imaging/proc/vlnegative.h"
#include "platform/gdi/bitmap.h"
#include "tests/imaging/proc/peersupport.h"
#include "tests/imaging/proc/proctestsupport.h"

namespace velbrin {
namespace {

TEST(Negative, EveryPixelFormat) {
    // vl1g: only the rectangle's bits, counted from the most significant one.
    TVLBitmap bw(11, 2, vl1g);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 11; ++x) bw.SetPixels_vl1g(x, y, x == 3);
    // The right and bottom bounds are exclusive: only x = 2 to 5 of row 1 change, and row 0 has to
    // stay as drawn.
    _Negative(bw, 2, 1, 6, 2);
    for (int32_t x = 0; x < 11; ++x) {
        EXPECT_EQ(bw.GetPixels_vl1g(x, 0), x == 3) << x;
        // Unequal acts as an exclusive or. Inside the rectangle the set pixel 3 is cleared and 2,
        // 4 and 5 are set; outside, each bit keeps its value.
        EXPECT_EQ(bw.GetPixels_vl1g(x, 1), (x >= 2 && x < 6) != (x == 3)) << x;
    }

    TVLBitmap grey(3, 1, vl8g);
    for (int32_t x = 0; x < 3; ++x) grey.SetPixels_vl8(x, 0, uint8_t(x * 100));
    _Negative(grey, 0, 0, 3, 1);
    EXPECT_EQ(proctest::PixelBytes(grey), (std::vector<uint8_t>{255, 155, 55}));

    TVLBitmap g16(2, 1, vl16g);
    g16.SetPixels_vl16g(0, 0, 0);
    g16.SetPixels_vl16g(1, 0, 1000);
    _Negative(g16, 0, 0, 2, 1);
    EXPECT_EQ(g16.GetPixels_vl16g(0, 0), 65535);
    EXPECT_EQ(g16.GetPixels_vl16g(1, 0), 64535);

    TVLBitmap g48(1, 1, vl48RGB);
    g48.SetPixels_vl48RGB(0, 0, TRGB48{0, 1000, 65535});
    _Negative(g48, 0, 0, 1, 1);
    EXPECT_EQ(g48.GetPixels_vl48RGB(0, 0), (TRGB48{65535, 64535, 0}));

    TVLBitmap f(1, 1, vl32f);
    // For floating point the complement is taken from 1.
    f.SetPixels_vl32f(0, 0, 0.25f);
    _Negative(f, 0, 0, 1, 1);
    EXPECT_FLOAT_EQ(f.GetPixels_vl32f(0, 0), 0.75f);

    // The palette is complemented, the indexes stay.
    TVLBitmap pal(2, 1, vl8p);
    pal.SetPalette(0, TRGB{10, 20, 30});
    pal.SetPalette(1, TRGB{255, 0, 128});
    pal.SetPixels_vl8(0, 0, 1);
    pal.SetPixels_vl8(1, 0, 0);
    // The rectangle covers one pixel only, yet both palette entries change: a palette belongs to
    // the whole image and cannot be complemented for a part of it.
    _Negative(pal, 0, 0, 1, 1);
    EXPECT_EQ(pal.GetPalette(0), (TRGB{245, 235, 225}));
    EXPECT_EQ(pal.GetPalette(1), (TRGB{0, 255, 127}));
    EXPECT_EQ(pal.GetPixels_vl8(0, 0), 1);
    EXPECT_EQ(pal.GetPixels_vl8(1, 0), 0);

    // CMYK and L*a*b*: the pixel's colour complemented, in the format's own form.
    const TCMYK ink{40, 90, 200, 230};
    TVLBitmap cmyk(1, 1, vlCMYK);
    cmyk.SetPixels_vlCMYK(0, 0, ink);
    _Negative(cmyk, 0, 0, 1, 1);
    // The expected value takes the same route through RGB: convert, subtract each channel from
    // 255, convert back. Subtracting in CMYK or L*a*b* directly would give another result.
    const TRGB c = VLCMYK2RGB(ink);
    EXPECT_EQ(cmyk.GetPixels_vlCMYK(0, 0),
              VLRGB2CMYK(TRGB{uint8_t(255 - c.b), uint8_t(255 - c.g), uint8_t(255 - c.r)}));
    const TCIELab lab{150, -20, 33};
    TVLBitmap l(1, 1, vlCIELab);
    l.SetPixels_vlCIELab(0, 0, lab);
    _Negative(l, 0, 0, 1, 1);
    const TRGB d = VLCIELAB2RGB(lab);
    EXPECT_EQ(l.GetPixels_vlCIELab(0, 0),
              VLRGB2CIELAB(TRGB{uint8_t(255 - d.b), uint8_t(255 - d.g), uint8_t(255 - d.r)}));
}

TEST(Negative, BuffersAndOneBitPlatformBitmaps) {
    std::vector<uint8_t> bytes{0, 1, 0x5A, 255};
    _NegativeBuffer(bytes.data(), bytes.size());
    EXPECT_EQ(bytes, (std::vector<uint8_t>{255, 254, 0xA5, 0}));

    plat::TBitmap b;
    b.SetPixelFormat(plat::pf1bit);
    b.SetSize(20, 3);
    b.ScanLine(1)[0] = 0xF0;
    _Negative1Bit(b);
    EXPECT_EQ(b.ScanLine(1)[0], 0x0F);
    // A row of 20 pixels uses only four bits of its third byte. The expected 0xFF shows that whole
    // bytes are complemented, padding bits included.
    EXPECT_EQ(b.ScanLine(2)[2], 0xFF);
    plat::TBitmap rgb;
    rgb.SetPixelFormat(plat::pf24bit);
    rgb.SetSize(1, 1);
    _Negative1Bit(rgb);  // not 1-bit: left alone
    EXPECT_EQ(rgb.ScanLine(0)[0], 0);
}

TEST(Negative, ThePaletteMethodChangesOnlyThePaletteAndKeepsTheUndoEntry) {
    auto pal = std::make_unique<TVLBitmap>(3, 3, vl8p);
    pal->SetPalette(0, TRGB{1, 2, 3});
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 3; ++x) pal->SetPixels_vl8(x, y, 0);
    TVelbrinProc proc(nullptr);
    proctest::FinishLog log(proc);
    proc.SetAttachedVLBitmap(pal.get());
    proc.Negative();
    EXPECT_EQ(pal->GetPixelFormat(), vl8p);
    EXPECT_EQ(pal->GetPalette(0), (TRGB{254, 253, 252}));
    EXPECT_EQ(proc.GetUndoCaptions(0), "Negative");
    EXPECT_EQ(log.Finishes(), 1);
    // Undo has to bring back the palette, as the pixels are indexes and did not change.
    proc.Undo();
    EXPECT_EQ(pal->GetPalette(0), (TRGB{1, 2, 3}));
}

TEST(NegativePeer, AgreesExactlyWithImageMagick) {
    REQUIRE_IMAGEMAGICK();
    qmtest::TempDir dir;
    for (TVLPixelFormat format : {vl24RGB, vl8g, vl16g, vl48RGB}) {
        TVLBitmap b(37, 5, format);
        // The generator restarts from the same value for each format and wraps in 32 bits, so each
        // run tests the same pixels.
        uint32_t s = 99;
        for (int32_t y = 0; y < 5; ++y)
            for (int32_t x = 0; x < 37; ++x) {
                s = s * 1664525u + 1013904223u;
                switch (format) {
                    case vl24RGB:
                        b.SetPixels_vl24RGB(x, y, TRGB{uint8_t(s >> 8), uint8_t(s >> 16), uint8_t(s >> 24)});
                        break;
                    case vl8g: b.SetPixels_vl8(x, y, uint8_t(s >> 24)); break;
                    case vl16g: b.SetPixels_vl16g(x, y, uint16_t(s >> 16)); break;
                    // Reached for vl48RGB, the one format left in the list. The three channels
                    // come from overlapping parts of the same 32-bit number.
                    default: b.SetPixels_vl48RGB(x, y, TRGB48{uint16_t(s >> 16), uint16_t(s), uint16_t(s >> 8)}); break;
                }
            }
        // The file must be written before _Negative runs, since that changes b in place and
        // ImageMagick needs the untouched pixels as its input.
        peertest::WritePnm(dir.File("in.pnm"), b);
        ASSERT_TRUE(peertest::Convert(dir.File("in.pnm"), "-negate", dir.File("out.pnm")));
        auto want = peertest::ReadPnm(dir.File("out.pnm"));
        ASSERT_TRUE(want);
        // The bounds span the full 37 x 5 image because -negate works on the entire picture. The
        // comparison allows no tolerance: a complement involves no rounding in these integer
        // formats.
        _Negative(b, 0, 0, 37, 5);
        EXPECT_TRUE(proctest::SameImage(b, *want)) << "format " << int(format);
    }
}

}  // namespace
}  // namespace velbrin
