/*
 * Draws on small bitmaps through TBitmapCanvas and compares the result as rows of letters, one
 * letter per known colour. Filled prepares the target, Info and Dib24 build the source picture in
 * memory, StretchDIBits or SetPixels changes the target, and Grid reads it back through Pixels.
 * Expected pictures can therefore be written as text, and a pixel of an unexpected colour shows as
 * '?'. The canvas works directly on the bitmap it is given, so some tests also look at the raw
 * bytes.
 */
#include "platform/gdi/bitmapcanvas.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace plat {
namespace {

// No byte value occurs twice among these five colours, so swapped channels or a pixel read from a
// wrong offset cannot pass for another named colour.
constexpr TColor kA = RGB(0x11, 0x22, 0x33), kB = RGB(0x44, 0x55, 0x66), kC = RGB(0x77, 0x88, 0x99),
                 kD = RGB(0xAA, 0xBB, 0xCC), kBack = RGB(0x12, 0x34, 0x56);

// A bitmap of the given format filled with one colour (the fourth byte of 32-bit pixels 0x77).
std::unique_ptr<TBitmap> Filled(TPixelFormat F, int W, int H, TColor C) {
    auto bp = std::make_unique<TBitmap>();
    TBitmap& b = *bp;
    b.SetPixelFormat(F);
    b.SetSize(W, H);
    // F must be a format of 24 or 32 bits: three bytes are stored per pixel, and with a smaller n
    // they would run into the neighbouring pixels.
    const int n = b.BitsPerPixel() / 8;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            uint8_t* p = b.ScanLine(y) + ptrdiff_t(x) * n;
            p[0] = GetBValue(C);
            p[1] = GetGValue(C);
            p[2] = GetRValue(C);
            if (n == 4) p[3] = 0x77;
        }
    return bp;
}

// The canvas as rows of letters: each pixel is the letter of its colour in Names, '?' otherwise.
std::vector<std::string> Grid(TBitmapCanvas& C, const std::vector<std::pair<char, TColor>>& Names) {
    // A position that Pixels cannot read gives CLR_INVALID, which matches no name and stays '?'.
    // If two names share a colour, the later one wins.
    std::vector<std::string> rows;
    for (int y = 0; y < C.Bitmap().Height(); ++y) {
        std::string r;
        for (int x = 0; x < C.Bitmap().Width(); ++x) {
            char ch = '?';
            for (const auto& [letter, color] : Names)
                if (C.Pixels(x, y) == color) ch = letter;
            r += ch;
        }
        rows.push_back(r);
    }
    return rows;
}

const std::vector<std::pair<char, TColor>> kNames = {{'.', kBack}, {'a', kA}, {'b', kB}, {'c', kC}, {'d', kD}};

// A negative H describes a top-down DIB, a positive one a bottom-up DIB. Colors is needed only for
// pictures of 8 bits or less, whose pixels are indices into it.
TBitmapInfo Info(int W, int H, int Bits, std::vector<TRGBQuad> Colors = {}) {
    TBitmapInfo i;
    i.bmiHeader.biWidth = W;
    i.bmiHeader.biHeight = H;
    i.bmiHeader.biBitCount = static_cast<uint16_t>(Bits);
    i.bmiColors = std::move(Colors);
    return i;
}

// The table entry holds blue first and red third, the reverse of the argument order of RGB.
TRGBQuad Quad(TColor C) { return TRGBQuad{GetBValue(C), GetGValue(C), GetRValue(C), 0}; }

// A 2 x 2 picture  a b / c d  as a 24-bit DIB, bottom-up or top-down (rows padded to 8 bytes).
std::vector<uint8_t> Dib24(bool BottomUp) {
    auto px = [](TColor c) { return std::vector<uint8_t>{GetBValue(c), GetGValue(c), GetRValue(c)}; };
    std::vector<uint8_t> top, bottom;
    for (TColor c : {kA, kB})
        for (uint8_t v : px(c)) top.push_back(v);
    for (TColor c : {kC, kD})
        for (uint8_t v : px(c)) bottom.push_back(v);
    // Two pixels take 6 bytes, and the 2 bytes of padding are 0xEE, so a reader that forgets the
    // padding produces a colour that Grid shows as '?'.
    top.resize(8, 0xEE);
    bottom.resize(8, 0xEE);
    // The lower picture row comes first in memory for a bottom-up DIB, the upper one for a
    // top-down DIB.
    std::vector<uint8_t> bits = BottomUp ? bottom : top;
    const auto& second = BottomUp ? top : bottom;
    bits.insert(bits.end(), second.begin(), second.end());
    return bits;
}

TEST(BitmapCanvas, SetsAndReadsSinglePixelsOn24And32BitBitmaps) {
    for (TPixelFormat f : {pf24bit, pf32bit}) {
        auto bp = Filled(f, 3, 2, kBack);
        TBitmap& b = *bp;
        TBitmapCanvas c(b);
        c.SetPixels(1, 1, RGB(10, 20, 30));
        // Pixel (1, 1) lies one pixel into its row, 4 bytes at 32 bits and 3 bytes at 24 bits.
        const uint8_t* p = b.ScanLine(1) + (f == pf32bit ? 4 : 3);
        EXPECT_EQ(p[0], 30);  // blue, green, red in memory
        EXPECT_EQ(p[1], 20);
        EXPECT_EQ(p[2], 10);
        if (f == pf32bit) {
            EXPECT_EQ(p[3], 0x77);  // the fourth byte is left alone
        }
        EXPECT_EQ(c.Pixels(1, 1), RGB(10, 20, 30));
        EXPECT_EQ(c.Pixels(0, 0), kBack);

        c.SetPixels(2, 0, clBtnFace);  // system colours are resolved
        EXPECT_EQ(static_cast<uint32_t>(c.Pixels(2, 0)), GetSysColor(COLOR_BTNFACE));

        // The bitmap is 3 x 2, so these points lie one step beyond each of its four edges.
        for (auto [x, y] : {std::pair{-1, 0}, {3, 0}, {0, -1}, {0, 2}}) {
            c.SetPixels(x, y, kA);  // ignored
            EXPECT_EQ(c.Pixels(x, y), CLR_INVALID);
        }
        // Only the first two pixels are compared, because pixel 2 of this row now holds the button
        // colour.
        EXPECT_EQ(Grid(c, kNames)[0].substr(0, 2), "..");
    }
}

TEST(BitmapCanvas, OtherBitmapFormatsAreLeftAlone) {
    TBitmap b;
    b.SetPixelFormat(pf8bit);
    b.SetSize(2, 2);
    TBitmapCanvas c(b);
    c.SetPixels(0, 0, clWhite);
    EXPECT_EQ(b.ScanLine(0)[0], 0);
    EXPECT_EQ(c.Pixels(0, 0), CLR_INVALID);
    const auto bits = Dib24(true);
    // A return of 0 means nothing was drawn; the source itself is valid, so the 8-bit target is
    // the cause.
    EXPECT_EQ(c.StretchDIBits(0, 0, 2, 2, 0, 0, 2, 2, bits.data(), Info(2, 2, 24), DIB_RGB_COLORS, SRCCOPY), 0);
}

TEST(BitmapCanvas, StretchModeKeepsTheTwoKnownModes) {
    auto bp = Filled(pf24bit, 1, 1, kBack);
    TBitmap& b = *bp;
    TBitmapCanvas c(b);
    EXPECT_EQ(c.StretchMode(), COLORONCOLOR);
    EXPECT_EQ(c.SetStretchMode(HALFTONE), COLORONCOLOR);
    // The call returns the mode that was in force before it, even for a value it does not know,
    // and HALFTONE is still set afterwards.
    EXPECT_EQ(c.SetStretchMode(99), HALFTONE);
    EXPECT_EQ(c.StretchMode(), HALFTONE);
}

// One stretch of the 2 x 2 picture from Dib24. The source rectangle may reach outside the picture
// and the destination outside the canvas; Want shows what remains visible.
struct StretchCase {
    const char* Name;
    bool BottomUp;
    int XDest, YDest, DestW, DestH, XSrc, YSrc, SrcW, SrcH;
    std::vector<std::string> Want;  // 4 x 4 canvas
};

// The test framework finds this by argument-dependent lookup, so it must stay in the namespace of
// StretchCase; without it, failures would print the raw bytes of the case.
void PrintTo(const StretchCase& c, std::ostream* os) { *os << c.Name; }

class StretchDib24 : public ::testing::TestWithParam<StretchCase> {};

TEST_P(StretchDib24, DrawsTheSourceRectangleUpright) {
    const StretchCase& t = GetParam();
    for (TPixelFormat f : {pf24bit, pf32bit}) {
        // One expected picture serves both modes, so HALFTONE must pick whole source pixels here
        // and not blend them: a blended colour would show as '?'.
        for (int mode : {COLORONCOLOR, HALFTONE}) {
            auto bp = Filled(f, 4, 4, kBack);
            TBitmap& b = *bp;
            TBitmapCanvas c(b);
            c.SetStretchMode(mode);
            const auto bits = Dib24(t.BottomUp);
            const int32_t rows =
                c.StretchDIBits(t.XDest, t.YDest, t.DestW, t.DestH, t.XSrc, t.YSrc, t.SrcW, t.SrcH, bits.data(),
                                Info(2, t.BottomUp ? 2 : -2, 24), DIB_RGB_COLORS, SRCCOPY);
            // The result is the number of source rows asked for, even if clipping leaves few or
            // none of them visible, which keeps a clipped draw apart from a refused one.
            EXPECT_EQ(rows, t.SrcH);
            EXPECT_EQ(Grid(c, kNames), t.Want) << t.Name << " format " << int(f) << " mode " << mode;
        }
    }
}

// Two cases worth tracing: a 2 x 2 destination at (-1, -1) has only its lower right pixel on the
// canvas, so d lands at (0, 0). A source of columns 1 to 3 in a picture 2 wide has only column 1,
// so b is drawn once and the other two destination pixels keep the background.
INSTANTIATE_TEST_SUITE_P(
    Cases, StretchDib24,
    ::testing::Values(
        StretchCase{"bottom-up 1:1", true, 1, 1, 2, 2, 0, 0, 2, 2, {"....", ".ab.", ".cd.", "...."}},
        StretchCase{"top-down 1:1", false, 1, 1, 2, 2, 0, 0, 2, 2, {"....", ".ab.", ".cd.", "...."}},
        StretchCase{"doubled", true, 0, 0, 4, 4, 0, 0, 2, 2, {"aabb", "aabb", "ccdd", "ccdd"}},
        StretchCase{"widened only", false, 0, 1, 4, 2, 0, 0, 2, 2, {"....", "aabb", "ccdd", "...."}},
        // Bottom-up source rows count from the bottom row: row 0 is  c d.
        StretchCase{"bottom-up source row 0", true, 0, 0, 2, 1, 0, 0, 2, 1, {"cd..", "....", "....", "...."}},
        StretchCase{"top-down source row 0", false, 0, 0, 2, 1, 0, 0, 2, 1, {"ab..", "....", "....", "...."}},
        StretchCase{"one pixel enlarged", true, 1, 1, 3, 2, 1, 1, 1, 1, {"....", ".bbb", ".bbb", "...."}},
        StretchCase{"halved", true, 0, 0, 1, 1, 0, 0, 2, 2, {"a...", "....", "....", "...."}},
        StretchCase{"clipped at the top left", true, -1, -1, 2, 2, 0, 0, 2, 2, {"d...", "....", "....", "...."}},
        StretchCase{"clipped at the bottom right", false, 3, 3, 2, 2, 0, 0, 2, 2, {"....", "....", "....", "...a"}},
        StretchCase{"source partly outside the DIB", false, 0, 0, 3, 1, 1, 0, 3, 1, {"b...", "....", "....", "...."}},
        StretchCase{"wholly outside the canvas", true, 4, 0, 2, 2, 0, 0, 2, 2, {"....", "....", "....", "...."}}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so "doubled" stays as it is
        // and "bottom-up 1:1" becomes "bottom_up_1_1". Two case names must not become equal this
        // way.
        std::string s = info.param.Name;
        for (char& ch : s)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return s;
    });

TEST(BitmapCanvas, ReadsIndexedDibsThroughTheirColourTable) {
    // 1 bit, 10 pixels wide: a row crossing a byte, most significant bit first.
    {
        auto bp = Filled(pf24bit, 10, 1, kBack);
        TBitmap& b = *bp;
        TBitmapCanvas c(b);
        const std::vector<uint8_t> bits = {0xA0, 0x40, 0, 0};  // 1010 0000 01..
        EXPECT_EQ(c.StretchDIBits(0, 0, 10, 1, 0, 0, 10, 1, bits.data(), Info(10, 1, 1, {Quad(kA), Quad(kB)}),
                                  DIB_RGB_COLORS, SRCCOPY),
                  1);
        EXPECT_EQ(Grid(c, kNames)[0], "babaaaaaab");
    }
    // 4 bits: the high nibble is the left pixel.
    {
        auto bp = Filled(pf24bit, 3, 1, kBack);
        TBitmap& b = *bp;
        TBitmapCanvas c(b);
        // The nibbles are 2, 1 and 3, giving c, b and d; the low nibble of the second byte lies
        // beyond the width of 3.
        const std::vector<uint8_t> bits = {0x21, 0x30, 0, 0};
        c.StretchDIBits(0, 0, 3, 1, 0, 0, 3, 1, bits.data(), Info(3, 1, 4, {Quad(kA), Quad(kB), Quad(kC), Quad(kD)}),
                        DIB_RGB_COLORS, SRCCOPY);
        EXPECT_EQ(Grid(c, kNames)[0], "cbd");
    }
    // 8 bits, with an index past the table (black) and a 32-bit DIB beside it.
    {
        auto bp = Filled(pf32bit, 3, 2, kBack);
        TBitmap& b = *bp;
        TBitmapCanvas c(b);
        // Index 7 is past the two entries of the table given below, so it must come out black and
        // not read beyond the table.
        const std::vector<uint8_t> bits = {1, 0, 7, 0};
        c.StretchDIBits(0, 0, 3, 1, 0, 0, 3, 1, bits.data(), Info(3, 1, 8, {Quad(kA), Quad(kB)}), DIB_RGB_COLORS,
                        SRCCOPY);
        EXPECT_EQ(Grid(c, {{'.', kBack}, {'a', kA}, {'b', kB}, {'k', clBlack}})[0], "bak");
        const std::vector<uint8_t> bits32 = {0xCC, 0xBB, 0xAA, 0x00};
        c.StretchDIBits(2, 1, 1, 1, 0, 0, 1, 1, bits32.data(), Info(1, 1, 32), DIB_RGB_COLORS, SRCCOPY);
        EXPECT_EQ(c.Pixels(2, 1), kD);
    }
}

TEST(BitmapCanvas, SrcInvertCombinesByExclusiveOr) {
    auto bp = Filled(pf32bit, 3, 1, kBack);
    TBitmap& b = *bp;
    TBitmapCanvas c(b);
    const std::vector<uint8_t> bits = {0x60, 0, 0, 0};  // black, white, white
    const TBitmapInfo info = Info(3, 1, 1, {TRGBQuad{0, 0, 0, 0}, TRGBQuad{255, 255, 255, 0}});
    EXPECT_EQ(c.StretchDIBits(0, 0, 3, 1, 0, 0, 3, 1, bits.data(), info, DIB_RGB_COLORS, SRCINVERT), 1);
    EXPECT_EQ(c.Pixels(0, 0), kBack);
    // White flips every bit of the background: 0x12 becomes 0xED, 0x34 becomes 0xCB and 0x56
    // becomes 0xA9. Black leaves its pixel as it was.
    EXPECT_EQ(c.Pixels(1, 0), RGB(0xED, 0xCB, 0xA9));
    // Byte 7 is the fourth byte of pixel 1, one of the inverted pixels.
    EXPECT_EQ(b.ScanLine(0)[7], 0x77);  // the fourth byte stays
    // Twice inverted is the original again.
    c.StretchDIBits(0, 0, 3, 1, 0, 0, 3, 1, bits.data(), info, DIB_RGB_COLORS, SRCINVERT);
    EXPECT_EQ(Grid(c, kNames)[0], "...");
}

TEST(BitmapCanvas, RefusesWhatItCannotDrawAndLeavesTheBitmapAlone) {
    const auto bits = Dib24(true);
    // The default members describe a call that draws, so a row of the table needs to name only
    // what it spoils and the members before it.
    struct Bad {
        const char* Name;
        TBitmapInfo I;
        uint32_t Usage = DIB_RGB_COLORS, Rop = SRCCOPY;
        int DestW = 2, SrcH = 2;
        bool NoBits = false;
    };
    std::vector<Bad> cases = {
        {"no bits", Info(2, 2, 24), DIB_RGB_COLORS, SRCCOPY, 2, 2, true},
        {"zero destination width", Info(2, 2, 24), DIB_RGB_COLORS, SRCCOPY, 0},
        {"negative source height", Info(2, 2, 24), DIB_RGB_COLORS, SRCCOPY, 2, -2},
        {"palette indices", Info(2, 2, 24), DIB_PAL_COLORS},
        {"other raster operation", Info(2, 2, 24), DIB_RGB_COLORS, 0x00EE0086},
        {"zero width", Info(0, 2, 24)},
        {"zero height", Info(2, 0, 24)},
        {"16 bits", Info(2, 2, 16)},
        {"odd bit count", Info(2, 2, 7)},
    };
    // Compression is not a parameter of Info, so this case is finished by hand; it has 8 bits
    // because BI_RLE8 encodes 8-bit pixels.
    Bad rle{"compressed", Info(2, 2, 8)};
    rle.I.bmiHeader.biCompression = BI_RLE8;
    cases.push_back(rle);
    for (const Bad& t : cases) {
        auto bp = Filled(pf24bit, 4, 4, kBack);
        TBitmap& b = *bp;
        TBitmapCanvas c(b);
        EXPECT_EQ(
            c.StretchDIBits(0, 0, t.DestW, 2, 0, 0, 2, t.SrcH, t.NoBits ? nullptr : bits.data(), t.I, t.Usage, t.Rop),
            0)
            << t.Name;
        // The target is new for each case, so a partial draw before the refusal would show here
        // under the name of its case.
        EXPECT_EQ(Grid(c, kNames), (std::vector<std::string>{"....", "....", "....", "...."})) << t.Name;
    }
}

}  // namespace
}  // namespace plat
