// The drawing records beyond shapes and lines: each is built byte by byte into a 20 x 20 picture
// (enhanced ones on a frame whose reference pixels are the bitmap's, classic ones at one unit a
// pixel), played on white, and the pixels it must paint and leave are computed by hand from the
// record's definition.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/platform/gdi/metafiledraw.h"
#include "tests/support/emfbuilder.h"
#include "tests/support/wmfbuilder.h"

namespace plat::recordtests {
namespace {

using mftest::PixelAt;
using qmtest::TEmfBuilder;
using qmtest::TWmfBuilder;

constexpr uint32_t kWhite = 0xFFFFFF, kBlack = 0, kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000;

void Put32(std::vector<uint8_t>& B, uint32_t V) {
    for (int k = 0; k < 32; k += 8) B.push_back(uint8_t(V >> k));
}

// A DIB of 24 (or, with Alpha, 32) bits whose rows are given top first (colours 0x00BBGGRR; the
// alpha of 32-bit pixels in bits 24..31): its 40-byte header, then its bottom-up rows.
std::vector<uint8_t> Dib(const std::vector<std::vector<uint32_t>>& Rows, bool Alpha = false) {
    const int w = int(Rows[0].size()), h = int(Rows.size()), bpp = Alpha ? 32 : 24;
    std::vector<uint8_t> d;
    for (uint32_t v : {40u, uint32_t(w), uint32_t(h), 1u | uint32_t(bpp) << 16, 0u, 0u, 0u, 0u, 0u, 0u}) Put32(d, v);
    for (int y = h - 1; y >= 0; --y) {
        size_t row = 0;
        for (uint32_t c : Rows[size_t(y)]) {
            d.insert(d.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
            if (Alpha) d.push_back(uint8_t(c >> 24));
            row += Alpha ? 4 : 3;
        }
        while (row % 4) d.push_back(0), ++row;
    }
    return d;
}

// A two-colour DIB header of W x H (no colour table) and its rows of one 32-bit word each, given top first.
std::vector<uint8_t> MonoDib(int W, const std::vector<uint8_t>& RowsTopFirst) {
    std::vector<uint8_t> d;
    const uint32_t h = uint32_t(RowsTopFirst.size());
    for (uint32_t v : {40u, uint32_t(W), h, 1u | 1u << 16, 0u, 0u, 0u, 0u, 0u, 0u}) Put32(d, v);
    for (size_t y = RowsTopFirst.size(); y-- > 0;) d.insert(d.end(), {RowsTopFirst[y], 0, 0, 0});
    return d;
}

uint32_t FloatBits(float F) {
    uint32_t v;
    std::memcpy(&v, &F, 4);
    return v;
}

// Enhanced records with a DIB at the end: the fixed values, then the header and the bits.
void EmfWithDib(TEmfBuilder& B, uint32_t Type, const std::vector<int64_t>& Values,
                const std::vector<uint8_t>& DibBytes) {
    std::vector<uint8_t> tail;
    for (int64_t v : Values) Put32(tail, uint32_t(v));
    tail.insert(tail.end(), DibBytes.begin(), DibBytes.end());
    B.Record(Type, {}, tail);
}

// The fixed part of the blits that share the layout of EMR_ALPHABLEND and EMR_TRANSPARENTBLT:
// destination (X, Y, W, H), operation, source (0, 0, SW, SH), an identity transform, the DIB
// right after (108 bytes in).
std::vector<int64_t> BlitValues(int X, int Y, int W, int H, uint32_t Op, int SW, int SH, uint32_t DibBytes) {
    return {
        0,  0, 0, 0, X, Y, W, H, Op, 0, 0, FloatBits(1), 0, 0, FloatBits(1), 0, 0, 0, 0, 108, 40, 148, DibBytes - 40,
        SW, SH};
}

struct TRow {
    const char* Name;
    bool Enhanced;
    std::function<void(TEmfBuilder&)> Emf;
    std::function<void(TWmfBuilder&)> Wmf;
    std::vector<std::tuple<int, int, uint32_t>> Pixels;  // x, y, colour (0x00BBGGRR)
};

// Installs a text painter that keeps the texts it is given, for its life.
struct TTextKeeper {
    std::vector<TMetafileText> Texts;
    TTextKeeper() {
        SetMetafileTextPainter([this](TBitmap&, const TMetafileText& T) { Texts.push_back(T); });
    }
    ~TTextKeeper() { SetMetafileTextPainter(nullptr); }
};

void NoOutline(TEmfBuilder& B) { B.Select(0x80000008); }

const std::vector<TRow>& Rows() {
    static const std::vector<TRow> rows = {
        {"EMR_SETPIXELV",
         true,
         [](TEmfBuilder& b) {
             b.Record(15, {3, 4, kRed});
         },
         nullptr,
         {{3, 4, kRed}, {4, 4, kWhite}, {3, 5, kWhite}}},
        // A vertical hatch starts at the brush origin: columns 3, 11 and 19.
        {"EMR_SETBRUSHORGEX",
         true,
         [](TEmfBuilder& b) {
             b.Record(39, {1, 2, kBlue, 1});  // CreateBrushIndirect: hatched, HS_VERTICAL
             b.Select(1);
             NoOutline(b);
             b.Record(13, {3, 0});  // SetBrushOrgEx
             b.Rectangle(0, 0, 20, 20);
         },
         nullptr,
         {{3, 5, kBlue}, {11, 5, kBlue}, {19, 0, kBlue}, {0, 5, kWhite}, {8, 5, kWhite}, {4, 5, kWhite}}},
        // Red at x = 0 to blue at x = 20 over rows 0..9: the pixel centre 9.5 is 0.475 of the way:
        // red 255 x 0.525 = 133.9, blue 255 x 0.475 = 121.1.
        {"EMR_GRADIENTFILL rectangle",
         true,
         [](TEmfBuilder& b) {
             b.Record(118, {0, 0, 20, 10, 2, 1, 0,  // bounds, 2 vertices, 1 rectangle, GRADIENT_FILL_RECT_H
                            0, 0, 0xFF00, 0, 20, 10, 0, 0xFF00,  // (0,0) red; (20,10) blue
                            0, 1});
         },
         nullptr,
         {{9, 0, 0x790086}, {9, 9, 0x790086}, {9, 10, kWhite}}},
        // Red (0,0), green (20,0), blue (0,20): at the centre (9.5, 0.5) the weights are 0.5, 0.475
        // and 0.025: 127.5, 121.1 and 6.4.
        {"EMR_GRADIENTFILL triangle",
         true,
         [](TEmfBuilder& b) {
             b.Record(118, {0, 0, 20,     20, 3,      1, 2,  // 3 vertices, 1 triangle, GRADIENT_FILL_TRIANGLE
                            0, 0, 0xFF00, 0,  20,     0, 0xFF00 << 16,
                            0, 0, 20,     0,  0xFF00, 0, 1,
                            2});
         },
         nullptr,
         {{9, 0, 0x067980}, {15, 15, kWhite}}},
        // A 32-bit red picture at constant alpha 128 over white: red 255, green and blue
        // 255 x 127 / 255 = 127.
        {"EMR_ALPHABLEND constant",
         true,
         [](TEmfBuilder& b) {
             const auto dib = Dib({{kRed, kRed}}, true);
             EmfWithDib(b, 114, BlitValues(2, 2, 10, 10, 128 << 16, 2, 1, uint32_t(dib.size())), dib);
         },
         nullptr,
         {{2, 2, 0x7F7FFF}, {11, 11, 0x7F7FFF}, {12, 11, kWhite}, {1, 2, kWhite}}},
        // Premultiplied (100, 0, 0) of alpha 100 with its own alpha: red 100 + 255 x 155 / 255 =
        // 255, green and blue 155.
        {"EMR_ALPHABLEND own alpha",
         true,
         [](TEmfBuilder& b) {
             const auto dib = Dib({{0x64000064, 0x64000064}}, true);
             EmfWithDib(b, 114, BlitValues(0, 0, 10, 10, 1u << 24 | 255 << 16, 2, 1, uint32_t(dib.size())), dib);
         },
         nullptr,
         {{5, 5, 0x9B9BFF}, {15, 5, kWhite}}},
        // Green is the transparent colour: the left half is red, the right half stays white.
        {"EMR_TRANSPARENTBLT",
         true,
         [](TEmfBuilder& b) {
             const auto dib = Dib({{kRed, kGreen}});
             EmfWithDib(b, 116, BlitValues(0, 0, 10, 10, kGreen, 2, 1, uint32_t(dib.size())), dib);
         },
         nullptr,
         {{2, 5, kRed}, {7, 5, kWhite}, {12, 5, kWhite}}},
        // The picture (red, green) copied as it is, without stretching: the mask's 1 (left) copies
        // the source, its 0 (right) keeps the surface.
        {"EMR_MASKBLT",
         true,
         [](TEmfBuilder& b) {
             const auto dib = Dib({{kRed, kGreen}}), mask = MonoDib(2, {0x80});
             std::vector<uint8_t> both = dib;
             both.insert(both.end(), mask.begin(), mask.end());
             const uint32_t maskAt = 128 + uint32_t(dib.size());
             EmfWithDib(b, 78,
                        {0,
                         0,
                         0,
                         0,
                         3,
                         4,
                         2,
                         1,
                         0xAACC0020,
                         0,
                         0,
                         FloatBits(1),
                         0,
                         0,
                         FloatBits(1),
                         0,
                         0,
                         0,
                         0,
                         128,
                         40,
                         168,
                         uint32_t(dib.size()) - 40,
                         0,
                         0,
                         0,
                         maskAt,
                         40,
                         maskAt + 40,
                         4},
                        both);
         },
         nullptr,
         {{3, 4, kRed}, {4, 4, kWhite}, {2, 4, kWhite}, {3, 5, kWhite}}},
        // The parallelogram with its first corner at (10,0), the second at (0,0) and the third at
        // (10,10): the picture mirrored, its right (green) pixel on the left.
        {"EMR_PLGBLT",
         true,
         [](TEmfBuilder& b) {
             const auto dib = Dib({{kRed, kGreen}});
             EmfWithDib(b, 79,
                        {0,
                         0,
                         0,
                         0,
                         10,
                         0,
                         0,
                         0,
                         10,
                         10,
                         0,
                         0,
                         2,
                         1,
                         FloatBits(1),
                         0,
                         0,
                         FloatBits(1),
                         0,
                         0,
                         0,
                         0,
                         140,
                         40,
                         180,
                         uint32_t(dib.size()) - 40,
                         0,
                         0,
                         0,
                         0,
                         0,
                         0,
                         0},
                        dib);
         },
         nullptr,
         {{0, 5, kGreen}, {4, 9, kGreen}, {5, 0, kRed}, {9, 5, kRed}, {15, 5, kWhite}, {5, 10, kWhite}}},
        {"EMR_SETDIBITSTODEVICE",
         true,
         [](TEmfBuilder& b) {
             const auto dib = Dib({{kRed, kGreen}});
             EmfWithDib(b, 80, {0, 0, 0, 0, 4, 4, 0, 0, 2, 1, 76, 40, 116, uint32_t(dib.size()) - 40, 0, 0, 1}, dib);
         },
         nullptr,
         {{4, 4, kRed}, {5, 4, kGreen}, {6, 4, kWhite}, {4, 5, kWhite}}},
        // A line from (2,10) to the arc's start (15,10), then half a circle of radius 5 over the
        // top to (5,10), where a line to (5,18) goes on.
        {"EMR_ANGLEARC",
         true,
         [](TEmfBuilder& b) {
             b.MoveTo(2, 10);
             b.Record(41, {10, 10, 5, FloatBits(0), FloatBits(180)});
             b.LineTo(5, 18);
         },
         nullptr,
         {{8, 10, kBlack}, {10, 5, kBlack}, {10, 15, kWhite}, {10, 9, kWhite}, {5, 15, kBlack}}},
        // Move, line, line and close: the triangle's three sides.
        {"EMR_POLYDRAW",
         true,
         [](TEmfBuilder& b) {
             b.Record(56, {0, 0, 0, 0, 3, 2, 2, 17, 2, 17, 17}, {6, 2, 3});
         },
         nullptr,
         {{10, 2, kBlack}, {17, 10, kBlack}, {10, 10, kBlack}, {5, 15, kWhite}, {12, 6, kWhite}}},
        {"EMR_POLYDRAW16",
         true,
         [](TEmfBuilder& b) {
             b.Record(92, {0, 0, 0, 0, 3, 2 | 2 << 16, 17 | 2 << 16, 17 | 17 << 16}, {6, 2, 3});
         },
         nullptr,
         {{10, 2, kBlack}, {17, 10, kBlack}, {10, 10, kBlack}, {5, 15, kWhite}}},
        // Opaque: its rectangle (0,0)-(5,5) in the background colour; the text to the painter.
        {"EMR_SMALLTEXTOUT",
         true,
         [](TEmfBuilder& b) {
             b.Record(25, {kBlue});  // SetBkColor
             b.Record(108, {3, 4, 2, 0x200 | 2, 1, 0, 0, 0, 0, 5, 5}, {'H', 'i'});
         },
         nullptr,
         {{2, 2, kBlue}, {4, 4, kBlue}, {5, 5, kWhite}}},
        // The clip rectangle (0,0)-(5,5) moved by (10,10).
        {"EMR_OFFSETCLIPRGN",
         true,
         [](TEmfBuilder& b) {
             b.SolidBrush(1, kRed);
             b.Select(1);
             NoOutline(b);
             b.Record(30, {0, 0, 5, 5});  // IntersectClipRect
             b.Record(26, {10, 10});
             b.Rectangle(0, 0, 20, 20);
         },
         nullptr,
         {{10, 10, kRed}, {14, 14, kRed}, {2, 2, kWhite}, {15, 15, kWhite}, {9, 12, kWhite}}},
        // Inside a black frame up to its border in red; then the white outside of it in blue.
        {"EMR_EXTFLOODFILL",
         true,
         [](TEmfBuilder& b) {
             b.Select(0x80000005);  // hollow brush
             b.Rectangle(2, 2, 12, 12);
             b.SolidBrush(1, kRed);
             b.Select(1);
             b.Record(53, {5, 5, kBlack, 0});  // FLOODFILLBORDER
             b.SolidBrush(2, kBlue);
             b.Select(2);
             b.Record(53, {15, 15, kWhite, 1});  // FLOODFILLSURFACE
         },
         nullptr,
         {{5, 5, kRed},
          {10, 10, kRed},
          {2, 5, kBlack},
          {11, 11, kBlack},
          {15, 15, kBlue},
          {0, 0, kBlue},
          {19, 3, kBlue}}},
        // A rectangle in a path, flattened, filled.
        {"EMR_FLATTENPATH",
         true,
         [](TEmfBuilder& b) {
             b.SolidBrush(1, kRed);
             b.Select(1);
             b.Record(59, {});
             b.Rectangle(2, 2, 10, 10);
             b.Record(60, {});
             b.Record(65, {});
             b.Record(62, {0, 0, 0, 0});
         },
         nullptr,
         {{2, 2, kRed}, {9, 9, kRed}, {10, 10, kWhite}}},
        // A line (2,10)-(18,10) widened by a 4-pixel pen and filled: rows 9..11 about its centre
        // row 10.5, the round caps 2 pixels past its ends.
        {"EMR_WIDENPATH",
         true,
         [](TEmfBuilder& b) {
             b.Pen(1, 0, 4, 0);
             b.Select(1);
             b.SolidBrush(2, kRed);
             b.Select(2);
             b.Record(59, {});
             b.MoveTo(2, 10);
             b.LineTo(18, 10);
             b.Record(60, {});
             b.Record(66, {});
             b.Record(62, {0, 0, 0, 0});
         },
         nullptr,
         {{10, 10, kRed}, {10, 9, kRed}, {10, 11, kRed}, {1, 10, kRed}, {10, 7, kWhite}, {10, 13, kWhite}}},
        // Viewport and window halved and doubled: the rectangle of the whole picture covers a quarter.
        {"EMR_SCALEVIEWPORTEXTEX",
         true,
         [](TEmfBuilder& b) {
             b.Record(17, {8});  // MM_ANISOTROPIC
             b.Record(9, {20, 20});
             b.Record(11, {20, 20});
             b.Record(31, {1, 2, 1, 2});
             b.SolidBrush(1, kRed);
             b.Select(1);
             NoOutline(b);
             b.Rectangle(0, 0, 20, 20);
         },
         nullptr,
         {{0, 0, kRed}, {9, 9, kRed}, {10, 10, kWhite}, {15, 5, kWhite}}},
        {"EMR_SCALEWINDOWEXTEX",
         true,
         [](TEmfBuilder& b) {
             b.Record(17, {8});
             b.Record(9, {20, 20});
             b.Record(11, {20, 20});
             b.Record(32, {2, 1, 2, 1});
             b.SolidBrush(1, kRed);
             b.Select(1);
             NoOutline(b);
             b.Rectangle(0, 0, 20, 20);
         },
         nullptr,
         {{0, 0, kRed}, {9, 9, kRed}, {10, 10, kWhite}, {5, 15, kWhite}}},
        // --- classic records ---
        {"META_SETPIXEL",
         false,
         nullptr,
         [](TWmfBuilder& b) {
             b.Record(0x041F, {int(kRed & 0xFFFF), int(kRed >> 16), 4, 3});
         },
         {{3, 4, kRed}, {4, 4, kWhite}}},
        {"META_OFFSETCLIPRGN",
         false,
         nullptr,
         [](TWmfBuilder& b) {
             b.SolidBrush(kRed);
             b.Select(0);
             b.Pen(5, 0, 0);
             b.Select(1);
             b.Record(0x0416, {5, 5, 0, 0});  // IntersectClipRect (0,0)-(5,5)
             b.Record(0x0220, {10, 10});
             b.Rectangle(0, 0, 20, 20);
         },
         {{10, 10, kRed}, {14, 14, kRed}, {2, 2, kWhite}, {15, 15, kWhite}}},
        // Colour usage, scan count, first scan, source y and x, height, width, destination y and x.
        {"META_SETDIBTODEV",
         false,
         nullptr,
         [](TWmfBuilder& b) {
             std::vector<int> words = {0, 1, 0, 0, 0, 1, 2, 4, 4};
             const auto dib = Dib({{kRed, kGreen}});
             for (size_t i = 0; i < dib.size(); i += 2) words.push_back(dib[i] | dib[i + 1] << 8);
             b.Record(0x0D33, words);
         },
         {{4, 4, kRed}, {5, 4, kGreen}, {6, 4, kWhite}}},
        // A two-colour device bitmap "01": its 0 in the text colour (red), its 1 in the
        // background colour (blue).
        {"META_BITBLT",
         false,
         nullptr,
         [](TWmfBuilder& b) {
             b.Record(0x0209, {int(kRed & 0xFFFF), int(kRed >> 16)});    // SetTextColor
             b.Record(0x0201, {int(kBlue & 0xFFFF), int(kBlue >> 16)});  // SetBkColor
             // SRCCOPY, source (0,0), 2 x 1 at (4,4); the bitmap: type, 2 x 1, 2 bytes a row, 1 plane, 1 bit.
             b.Record(0x0922, {0x0020, 0x00CC, 0, 0, 1, 2, 4, 4, 0, 2, 1, 2, 0x0101, 0x0040});
         },
         {{4, 4, kRed}, {5, 4, kBlue}, {6, 4, kWhite}}},
        {"META_STRETCHBLT",
         false,
         nullptr,
         [](TWmfBuilder& b) {
             b.Record(0x0209, {int(kRed & 0xFFFF), int(kRed >> 16)});
             b.Record(0x0201, {int(kBlue & 0xFFFF), int(kBlue >> 16)});
             // Source 2 x 1 at (0,0) over 10 x 10 at (0,0).
             b.Record(0x0B23, {0x0020, 0x00CC, 1, 2, 0, 0, 10, 10, 0, 0, 0, 2, 1, 2, 0x0101, 0x0040});
         },
         {{2, 5, kRed}, {7, 5, kBlue}, {12, 5, kWhite}, {2, 10, kWhite}}},
    };
    return rows;
}

TEST(MetafileRecords, EachRecordIsPlayedAndPaintsItsPixels) {
    for (const TRow& r : Rows()) {
        SCOPED_TRACE(r.Name);
        TTextKeeper texts;
        std::vector<uint8_t> bytes;
        if (r.Enhanced) {
            TEmfBuilder b;
            r.Emf(b);
            bytes = b.Bytes(20, 20);
        } else {
            TWmfBuilder b;
            r.Wmf(b);
            bytes = b.Bytes(20, 20, 96);
        }
        auto bmp = mftest::FilledBitmap(20, 20);
        const TMetafilePlayReport report = mftest::DrawBytes(bytes, *bmp);
        EXPECT_FALSE(report.Aborted) << report.Reason;
        EXPECT_EQ(report.Skipped, 0) << "a record passed over";
        for (const auto& [x, y, color] : r.Pixels)
            EXPECT_EQ(PixelAt(*bmp, x, y), color) << "pixel (" << x << ", " << y << ")";
        if (std::string(r.Name) == "EMR_SMALLTEXTOUT") {
            ASSERT_EQ(texts.Texts.size(), 1u);
            EXPECT_EQ(texts.Texts[0].Text, "Hi");
            EXPECT_DOUBLE_EQ(texts.Texts[0].X, 3);
            EXPECT_DOUBLE_EQ(texts.Texts[0].Y, 4);
        }
    }
}

// A brush of a two-colour 8 x 8 pattern: its top row all 1, the other rows 0 in the left four
// columns and 1 in the right four. Its 0 pixels take the text colour (red) and its 1 pixels the
// background colour (blue) current when it paints, from the brush origin on.
TEST(MetafileRecords, MonoBrushPaintsInTheTextAndBackgroundColours) {
    const std::vector<uint8_t> pattern = MonoDib(8, {0xFF, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F});
    struct TCase {
        const char* Name;
        int OriginX;
        uint32_t Text, Back;
    };
    for (const TCase& c :
         {TCase{"at the surface's origin", 0, kRed, kBlue}, TCase{"origin moved right by 2", 2, kRed, kBlue},
          TCase{"other colours", 0, kGreen, kBlack}}) {
        SCOPED_TRACE(c.Name);
        // Handle 1, DIB_PAL_MONO, the header at 32 (40 bytes), the bits at 72 (32 bytes).
        TEmfBuilder e;
        std::vector<uint8_t> record;
        for (int64_t v : {1, 2, 32, 40, 72, 32}) Put32(record, uint32_t(v));
        record.insert(record.end(), pattern.begin(), pattern.end());
        e.Record(93, {}, record);
        e.Record(24, {c.Text});  // SetTextColor
        e.Record(25, {c.Back});  // SetBkColor
        e.Record(13, {c.OriginX, 0});
        e.Select(1);
        NoOutline(e);
        e.Rectangle(0, 0, 20, 20);
        auto bmp = mftest::FilledBitmap(20, 20);
        const TMetafilePlayReport report = mftest::DrawBytes(e.Bytes(20, 20), *bmp);
        EXPECT_FALSE(report.Aborted) << report.Reason;
        EXPECT_EQ(report.Skipped, 0);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x) {
                const int px = ((x - c.OriginX) % 8 + 8) % 8;
                const uint32_t expected = y % 8 == 0 || px >= 4 ? c.Back : c.Text;
                ASSERT_EQ(PixelAt(*bmp, x, y), expected) << "pixel (" << x << ", " << y << ")";
            }
    }
}

}  // namespace
}  // namespace plat::recordtests
