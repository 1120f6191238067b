// Mix modes of shapes and lines, and raster operations of blits, checked pixel by pixel against
// the operations' definitions on a pen or brush colour P, a picture colour S and the colour D
// already there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/platform/gdi/metafiledraw.h"
#include "tests/support/emfbuilder.h"
#include "tests/support/wmfbuilder.h"

namespace plat::roptests {
namespace {

using mftest::PixelAt;
using qmtest::TEmfBuilder;
using qmtest::TWmfBuilder;

// Colours (0x00BBGGRR) whose bits differ in every way between the three.
constexpr uint32_t P = 0x00C05A3C, S = 0x0096F00F, D = 0x0033CCAA;
constexpr uint32_t kMask = 0xFFFFFF;

struct TMixCase {
    int Mode;
    uint32_t Expected;
};

// The 16 mix modes by their definitions.
const TMixCase kMixes[] = {
    {1, 0},                  // R2_BLACK
    {2, ~(P | D) & kMask},   // R2_NOTMERGEPEN
    {3, ~P& D},              // R2_MASKNOTPEN
    {4, ~P& kMask},          // R2_NOTCOPYPEN
    {5, P & ~D& kMask},      // R2_MASKPENNOT
    {6, ~D& kMask},          // R2_NOT
    {7, P ^ D},              // R2_XORPEN
    {8, ~(P& D) & kMask},    // R2_NOTMASKPEN
    {9, P& D},               // R2_MASKPEN
    {10, ~(P ^ D) & kMask},  // R2_NOTXORPEN
    {11, D},                 // R2_NOP
    {12, (~P | D) & kMask},  // R2_MERGENOTPEN
    {13, P},                 // R2_COPYPEN
    {14, (P | ~D) & kMask},  // R2_MERGEPENNOT
    {15, P | D},             // R2_MERGEPEN
    {16, kMask},             // R2_WHITE
};

// On a ground of D: a rectangle of brush P without outline over (2,2)-(8,8) and a one-pixel line of
// pen P from (10,5) to (18,5), both in the mix mode; then the mode goes back to copying and a
// rectangle of P at (0,0)-(1,1) shows that later drawing copies again.
TEST(MixModes, ShapesAndLinesCombineWithWhatIsThere) {
    for (const TMixCase& c : kMixes) {
        SCOPED_TRACE("mix mode " + std::to_string(c.Mode));
        TEmfBuilder e;
        e.SolidBrush(1, D);
        e.Select(1);
        e.Select(0x80000008);  // no outline
        e.Rectangle(0, 0, 20, 10);
        e.SolidBrush(2, P);
        e.Select(2);
        e.Pen(3, 0, 0, P);
        e.Record(20, {c.Mode});  // SetROP2
        e.Rectangle(2, 2, 8, 8);
        e.Select(3);
        e.MoveTo(10, 5);
        e.LineTo(18, 5);
        e.Record(20, {13});
        e.Select(0x80000008);
        e.Rectangle(0, 0, 1, 1);

        TWmfBuilder w;
        w.SolidBrush(D);  // 0
        w.Select(0);
        w.Pen(5, 0, 0);  // 1
        w.Select(1);
        w.Rectangle(0, 0, 20, 10);
        w.SolidBrush(P);  // 2
        w.Select(2);
        w.Pen(0, 0, P);              // 3
        w.Record(0x0104, {c.Mode});  // SetROP2
        w.Rectangle(2, 2, 8, 8);
        w.Select(3);
        w.Record(0x0214, {5, 10});  // MoveTo (y, x)
        w.Record(0x0213, {5, 18});  // LineTo
        w.Record(0x0104, {13});
        w.Select(1);
        w.Rectangle(0, 0, 1, 1);

        for (const auto& [name, bytes] : {std::pair<const char*, std::vector<uint8_t>>{"enhanced", e.Bytes(20, 10)},
                                          {"classic", w.Bytes(20, 10, 96)}}) {
            SCOPED_TRACE(name);
            auto b = mftest::FilledBitmap(20, 10);
            const TMetafilePlayReport r = mftest::DrawBytes(bytes, *b);
            EXPECT_FALSE(r.Aborted) << r.Reason;
            EXPECT_EQ(PixelAt(*b, 4, 4), c.Expected);
            EXPECT_EQ(PixelAt(*b, 12, 5), c.Expected);
            EXPECT_EQ(PixelAt(*b, 18, 5), D);  // the line's last point is not drawn
            EXPECT_EQ(PixelAt(*b, 9, 4), D);
            EXPECT_EQ(PixelAt(*b, 0, 0), P);
        }
    }
}

// A 1 x 1 DIB of 24 bits holding S, as a packed DIB's bytes.
std::vector<uint8_t> OnePixelDib() {
    std::vector<uint8_t> d = {40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0};
    d.resize(40, 0);
    d.insert(d.end(), {uint8_t(S >> 16), uint8_t(S >> 8), uint8_t(S), 0});
    return d;
}

std::vector<int> Words(const std::vector<uint8_t>& Bytes) {
    std::vector<int> w;
    for (size_t i = 0; i + 1 < Bytes.size(); i += 2) w.push_back(Bytes[i] | Bytes[i + 1] << 8);
    return w;
}

struct TRopCase {
    const char* Name;
    uint32_t Rop;
    uint32_t Expected;
};

// The common ternary operations by their definitions, and one that has no name of its own.
const TRopCase kRops[] = {
    {"SRCCOPY", 0x00CC0020, S},
    {"SRCPAINT", 0x00EE0086, S | D},
    {"SRCAND", 0x008800C6, S& D},
    {"SRCINVERT", 0x00660046, S ^ D},
    {"SRCERASE", 0x00440328, S & ~D& kMask},
    {"NOTSRCCOPY", 0x00330008, ~S& kMask},
    {"NOTSRCERASE", 0x001100A6, ~(S | D) & kMask},
    {"MERGECOPY", 0x00C000CA, P& S},
    {"MERGEPAINT", 0x00BB0226, (~S | D) & kMask},
    {"PATCOPY", 0x00F00021, P},
    {"PATPAINT", 0x00FB0A09, (P | ~S | D) & kMask},
    {"PATINVERT", 0x005A0049, P ^ D},
    {"DSTINVERT", 0x00550009, ~D& kMask},
    {"BLACKNESS", 0x00000042, 0},
    {"WHITENESS", 0x00FF0062, kMask},
    {"PSDPxax", 0x00B8074A, ((P ^ D) & S) ^ P},
};

// On a ground of D with brush P selected, the picture S stretched over (2,2)-(8,8) with the raster
// operation, by each of the records that blit a picture.
TEST(RasterOperations, BlitsCombinePatternSourceAndDestination) {
    const std::vector<uint8_t> dib = OnePixelDib();
    const std::vector<uint8_t> header(dib.begin(), dib.begin() + 40), bits(dib.begin() + 40, dib.end());
    for (const TRopCase& c : kRops) {
        SCOPED_TRACE(c.Name);
        auto ground = [](TEmfBuilder& e) {
            e.SolidBrush(1, D);
            e.Select(1);
            e.Select(0x80000008);
            e.Rectangle(0, 0, 20, 10);
            e.SolidBrush(2, P);
            e.Select(2);
        };
        TEmfBuilder stretch;
        ground(stretch);
        stretch.Record(81, {0, 0, 0, 0, 2, 2, 0, 0, 1, 1, 80, 40, 120, 4, 0, c.Rop, 6, 6}, dib);  // StretchDIBits
        TEmfBuilder bitblt;
        ground(bitblt);
        bitblt.Record(
            77, {0, 0, 0, 0, 2, 2, 6, 6, c.Rop, 0, 0, 0x3F800000, 0, 0, 0x3F800000, 0, 0, 0, 0, 108, 40, 148, 4, 1, 1},
            dib);  // StretchBlt with a picture

        auto wground = [](TWmfBuilder& w) {
            w.SolidBrush(D);
            w.Select(0);
            w.Pen(5, 0, 0);
            w.Select(1);
            w.Rectangle(0, 0, 20, 10);
            w.SolidBrush(P);
            w.Select(2);
        };
        TWmfBuilder stretchDib;
        wground(stretchDib);
        std::vector<int> words = {int(c.Rop & 0xFFFF), int(c.Rop >> 16), 0, 1, 1, 0, 0, 6, 6, 2, 2};
        for (int v : Words(dib)) words.push_back(v);
        stretchDib.Record(0x0F43, words);  // StretchDIB
        TWmfBuilder dibBitBlt;
        wground(dibBitBlt);
        words = {int(c.Rop & 0xFFFF), int(c.Rop >> 16), 0, 0, 1, 1, 2, 2};
        for (int v : Words(dib)) words.push_back(v);
        dibBitBlt.Record(0x0940, words);  // DIBBitBlt of the 1 x 1 picture at (2,2)

        const std::pair<const char*, std::vector<uint8_t>> files[] = {
            {"StretchDIBits", stretch.Bytes(20, 10)},
            {"StretchBlt", bitblt.Bytes(20, 10)},
            {"classic StretchDIB", stretchDib.Bytes(20, 10, 96)},
            {"classic DIBBitBlt", dibBitBlt.Bytes(20, 10, 96)}};
        for (const auto& [name, bytes] : files) {
            SCOPED_TRACE(name);
            auto b = mftest::FilledBitmap(20, 10);
            const TMetafilePlayReport r = mftest::DrawBytes(bytes, *b);
            EXPECT_FALSE(r.Aborted) << r.Reason;
            EXPECT_EQ(r.Skipped, 0);
            EXPECT_EQ(PixelAt(*b, 2, 2), c.Expected);
            EXPECT_EQ(PixelAt(*b, 1, 2), D);
            if (std::string(name) != "classic DIBBitBlt") {
                EXPECT_EQ(PixelAt(*b, 7, 7), c.Expected);
                EXPECT_EQ(PixelAt(*b, 8, 8), D);
            }
        }
    }
}

// Operations that read no picture, by the records that fill with the brush alone; an operation
// that would read a picture where there is none copies the brush.
TEST(RasterOperations, PatternBlitsUseTheBrush) {
    struct TCase {
        uint32_t Rop, Expected;
    };
    const TCase cases[] = {{0x00F00021, P},     {0x005A0049, P ^ D}, {0x00550009, ~D & kMask}, {0x00000042, 0},
                           {0x00FF0062, kMask}, {0x00A000C9, P & D}, {0x00CC0020, P}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Rop);
        TEmfBuilder e;
        e.SolidBrush(1, D);
        e.Select(1);
        e.Select(0x80000008);
        e.Rectangle(0, 0, 20, 10);
        e.SolidBrush(2, P);
        e.Select(2);
        // BitBlt without a picture.
        e.Record(76, {0, 0, 0, 0, 2, 2, 6, 6, c.Rop, 0, 0, 0x3F800000, 0, 0, 0x3F800000, 0, 0, 0, 0, 0, 0, 0, 0});
        TWmfBuilder w;
        w.SolidBrush(D);
        w.Select(0);
        w.Pen(5, 0, 0);
        w.Select(1);
        w.Rectangle(0, 0, 20, 10);
        w.SolidBrush(P);
        w.Select(2);
        w.Record(0x061D, {int(c.Rop & 0xFFFF), int(c.Rop >> 16), 6, 6, 2, 2});  // PatBlt
        for (const auto& [name, bytes] : {std::pair<const char*, std::vector<uint8_t>>{"BitBlt", e.Bytes(20, 10)},
                                          {"PatBlt", w.Bytes(20, 10, 96)}}) {
            SCOPED_TRACE(name);
            auto b = mftest::FilledBitmap(20, 10);
            const TMetafilePlayReport r = mftest::DrawBytes(bytes, *b);
            EXPECT_FALSE(r.Aborted) << r.Reason;
            EXPECT_EQ(PixelAt(*b, 2, 2), c.Expected);
            EXPECT_EQ(PixelAt(*b, 7, 7), c.Expected);
            EXPECT_EQ(PixelAt(*b, 8, 7), D);
        }
    }
}

}  // namespace
}  // namespace plat::roptests
