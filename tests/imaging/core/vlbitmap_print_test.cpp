// Stretching a rectangle into another bitmap, drawing and printing on a canvas (the memory
// canvas), packed DIBs on canvases and the DIB drawer's handles.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vldib.h"
#include "imaging/core/vldibdraw.h"
#include "imaging/core/vlprintlog.h"
#include "platform/gdi/bitmapcanvas.h"
#include "tests/support/testsupport.h"

using namespace velbrin;

namespace {

// TRGB is initialised blue first, so this helper takes the channels in the usual red, green, blue
// order and swaps them. Writing TRGB{R, G, B} directly in a test would exchange red and blue.
TRGB Rgb(uint8_t R, uint8_t G, uint8_t B) { return TRGB{B, G, R}; }

// A 24-bit platform bitmap filled with one colour, and its memory canvas.
struct Page {
    // Bitmap has to stay declared before Canvas: members are built in declaration order, and
    // Canvas is constructed from Bitmap.
    plat::TBitmap Bitmap;
    plat::TBitmapCanvas Canvas{Bitmap};
    // The default fill RGB(1, 2, 3) marks pixels that nothing has drawn on. Tests compare against
    // it to prove that a call left a place alone, so drawn pictures should not use that colour.
    Page(int W, int H, plat::TColor Fill = plat::RGB(1, 2, 3)) {
        Bitmap.SetPixelFormat(plat::pf24bit);
        Bitmap.SetSize(W, H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) Canvas.SetPixels(x, y, Fill);
    }
};

// Returns the log's lines without the part up to the first " : ", which lets tests compare
// messages without their prefix. A later " : " inside a message survives, a line without the
// separator is kept whole, and a file that can't be opened gives an empty list.
std::vector<std::string> LogMessages(const std::string& Path) {
    std::ifstream in(Path);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) {
        const auto at = line.find(" : ");
        out.push_back(at == std::string::npos ? line : line.substr(at + 3));
    }
    return out;
}

// The arguments after the bitmap are the destination's left, top, width and height, then the same
// four for the source, the filter and the transparency. Doubling 2 x 2 to 4 x 4 at (1, 1) gives
// each source pixel a 2 x 2 block, so destination (3, 1) shows source (1, 0), red 20.
TEST(StretchRectTo, NearestPixelsAndTransparencyOverTheDrawnArea) {
    TVLBitmap src(2, 2, vl24RGB);
    src.SetPixels_vl24RGB(0, 0, Rgb(10, 0, 0));
    src.SetPixels_vl24RGB(1, 0, Rgb(20, 0, 0));
    src.SetPixels_vl24RGB(0, 1, Rgb(30, 0, 0));
    src.SetPixels_vl24RGB(1, 1, Rgb(40, 0, 0));
    TVLBitmap dest(6, 5, vl24RGB);
    dest.Fill(0);
    src.StretchRectTo(dest, 1, 1, 4, 4, 0, 0, 2, 2, rfNone, 200);
    // Red values expected per pixel. The source uses no zero, so a zero here stands for a pixel
    // outside the drawn area, and the alpha check below relies on that.
    const int want[5][6] = {{0, 0, 0, 0, 0, 0},
                            {0, 10, 10, 20, 20, 0},
                            {0, 10, 10, 20, 20, 0},
                            {0, 30, 30, 40, 40, 0},
                            {0, 30, 30, 40, 40, 0}};
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) {
            EXPECT_EQ(dest.GetPixels_vl24RGB(x, y).r, want[y][x]) << x << "," << y;
            const bool drawn = want[y][x] != 0;
            // Drawn pixels take the transparency 200 as their alpha; pixels outside the rectangle
            // stay opaque at 255.
            EXPECT_EQ(dest.GetAlphaChannel()->GetPixels_vl8(x, y), drawn ? 200 : 255) << x << "," << y;
        }
}

// The alpha written is the smaller of the source's alpha and the transparency: min(50, 100) = 50
// and min(240, 100) = 100. Sizes are equal and the filter is rfNone, so no resampling blurs the
// two values.
TEST(StretchRectTo, SourceAlphaIsLimitedByTransparency) {
    TVLBitmap src(2, 1, vl24RGB);
    src.Fill(0x00FFFFFF);
    src.SetAlpha(0, 0, 50);
    src.SetAlpha(1, 0, 240);
    TVLBitmap dest(2, 1, vl24RGB);
    src.StretchRectTo(dest, 0, 0, 2, 1, 0, 0, 2, 1, rfNone, 100);
    EXPECT_EQ(dest.GetAlpha(0, 0), 50);
    EXPECT_EQ(dest.GetAlpha(1, 0), 100);
}

TEST(StretchRectTo, OneBitSourcesBecomeBlackAndWhiteOrGreyWhenReduced) {
    TVLBitmap src(2, 2, vl1g);
    src.Fill(0);
    src.SetPixels_vl1g(0, 0, true);
    src.SetPixels_vl1g(1, 1, true);
    TVLBitmap same(2, 2, vl24RGB);
    // At equal size a set bit becomes white and a clear bit black, with no grey between them.
    src.StretchRectTo(same, 0, 0, 2, 2, 0, 0, 2, 2, rfNone, 255);
    EXPECT_EQ(same.GetPixels_vl24RGB(0, 0), Rgb(255, 255, 255));
    EXPECT_EQ(same.GetPixels_vl24RGB(1, 0), Rgb(0, 0, 0));
    // A reduced 1-bit picture without alpha is averaged, even for a projection filter:
    // two set pixels of four give 255 * 2 div 4.
    TVLBitmap reduced(1, 1, vl24RGB);
    src.StretchRectTo(reduced, 0, 0, 1, 1, 0, 0, 2, 2, rfProjectBW, 255);
    EXPECT_EQ(reduced.GetPixels_vl24RGB(0, 0), Rgb(127, 127, 127));
}

// Each pixel holds palette index 3, so the colour is the same everywhere and interpolation can't
// change it. The expected value therefore proves that the index went through the palette:
// averaging indices would not give (90, 60, 30).
TEST(StretchRectTo, ResamplesOtherFormatsThroughTwentyFourBits) {
    TVLBitmap src(2, 2, vl8p);
    src.SetPalette(3, Rgb(90, 60, 30));
    src.Fill(3);
    TVLBitmap dest(4, 4, vl24RGB);
    dest.Fill(0);
    src.StretchRectTo(dest, 0, 0, 4, 4, 0, 0, 2, 2, rfTriangle, 255);
    EXPECT_EQ(dest.GetPixels_vl24RGB(2, 2), Rgb(90, 60, 30));
}

TEST(StretchRectTo, ASourceRectanglePastTheImageReadsNothingOutside) {
    TVLBitmap src(2, 2, vl24RGB);
    // Fill takes the colour as a number with red in its lowest byte, the reverse of how the hex
    // digits of a web colour read.
    src.Fill(0x0000FF);  // red
    TVLBitmap dest(4, 4, vl24RGB);
    dest.Fill(0);
    // Source and destination rectangles are both 4 x 4, so destination (x, y) reads source (x - 2,
    // y - 2). Pixel (3, 3) gets source (1, 1), which is red, while (0, 0) would need (-2, -2) and
    // keeps its black.
    src.StretchRectTo(dest, 0, 0, 4, 4, -2, -2, 4, 4, rfNone, 255);
    EXPECT_EQ(dest.GetPixels_vl24RGB(0, 0), Rgb(0, 0, 0));
    EXPECT_EQ(dest.GetPixels_vl24RGB(3, 3), Rgb(255, 0, 0));
    src.StretchRectTo(dest, 0, 0, 4, 4, 100000, 5, 8, 8, rfNone, 255);  // wholly outside
    src.StretchRectTo(src, 0, 0, 2, 2, 0, 0, 2, 2, rfNone, 255);        // into itself: refused
    src.StretchRectTo(dest, 0, 0, 0, 4, 0, 0, 2, 2, rfNone, 255);       // empty: nothing
    // Still black after all three calls. The empty one names a source rectangle that lies inside
    // the red image, so any drawing at the destination's corner would show up here.
    EXPECT_EQ(dest.GetPixels_vl24RGB(0, 0), Rgb(0, 0, 0));
}

// The strip height is the smaller of 40 MiB and MinFileSize / 4, divided by the bytes of a row,
// then held between 1 and the picture's height. With the largest MinFileSize the 40 MiB limit
// decides: 41,943,040 / 30,000 = 1398, rounded down.
TEST(PrintStrips, StayBelowFortyMebibytesAndAQuarterOfTheStorageThreshold) {
    TVLBitmap b(1, 1, vl24RGB);
    b.MinFileSize = 2147483647;
    EXPECT_EQ(b.PrintStripHeight(10000, 8000), 1398);  // rows of 30,000 bytes
    // A quarter of this threshold is 300,000 bytes, exactly ten rows of 30,000.
    b.MinFileSize = 4 * 30000 * 10;
    EXPECT_EQ(b.PrintStripHeight(10000, 8000), 10);
    b.MinFileSize = 1000;  // a quarter holds no row: one row at a time
    EXPECT_EQ(b.PrintStripHeight(10000, 8000), 1);
    b.MinFileSize = 2147483647;
    // Seven short rows fit far below both limits, so the picture's own height is the result.
    EXPECT_EQ(b.PrintStripHeight(10, 7), 7);
}

class RenderToCanvasGamma : public ::testing::TestWithParam<TResampleFilter> {};

// Gamma 2 maps 64 to 255 * sqrt(64 / 255) = 127.7, rounded to 128, while 0 and 1 leave the value
// alone. The picture covers columns 2 to 7 and rows 1 to 4: two opposite corners are checked, then
// neighbours just outside the left, right and bottom edges.
TEST_P(RenderToCanvasGamma, OneAndZeroKeepThePixelsTwoLifts64To128) {
    TVLBitmap img(6, 4, vl24RGB);
    img.Fill(0x404040);
    for (double gamma : {0.0, 1.0, 2.0}) {
        Page page(10, 8);
        img.RenderToCanvas(&page.Canvas, 2, 1, 6, 4, GetParam(), gamma);
        const uint8_t v = gamma == 2.0 ? 128 : 64;
        EXPECT_EQ(page.Canvas.Pixels(2, 1), plat::RGB(v, v, v)) << gamma;
        EXPECT_EQ(page.Canvas.Pixels(7, 4), plat::RGB(v, v, v)) << gamma;
        EXPECT_EQ(page.Canvas.Pixels(1, 1), plat::RGB(1, 2, 3)) << gamma;
        EXPECT_EQ(page.Canvas.Pixels(8, 4), plat::RGB(1, 2, 3)) << gamma;
        EXPECT_EQ(page.Canvas.Pixels(2, 5), plat::RGB(1, 2, 3)) << gamma;
    }
}

INSTANTIATE_TEST_SUITE_P(NoneAndTriangle, RenderToCanvasGamma, ::testing::Values(rfNone, rfTriangle));

// The first half goes through the rfNone path, which stretches the picture in one piece. The
// second uses rfTriangle with a small MinFileSize, which resamples first and then prints strip by
// strip. The log tells the two paths apart.
TEST(RenderToCanvas, StretchesOneDibOrSendsStripsAndLogsEachStep) {
    qmtest::TempDir dir;
    const std::string log = dir.File("print.log");
    TVLBitmap img(2, 2, vl24RGB);
    img.SetPixels_vl24RGB(0, 0, Rgb(255, 0, 0));
    img.SetPixels_vl24RGB(1, 0, Rgb(0, 255, 0));
    img.SetPixels_vl24RGB(0, 1, Rgb(0, 0, 255));
    img.SetPixels_vl24RGB(1, 1, Rgb(255, 255, 255));
    Page page(8, 8);
    VLSetPrintLogFile(log);
    img.DrawToCanvas(&page.Canvas, 1, 1);
    // The 2 x 2 picture fills columns 4 to 7 and rows 3 to 7. Five rows can't be shared evenly
    // between two source rows, and the middle one, row 5, goes to the top row.
    img.RenderToCanvas(&page.Canvas, 4, 3, 4, 5, rfNone, 0);
    VLSetPrintLogFile("");
    EXPECT_EQ(page.Canvas.Pixels(1, 1), plat::RGB(255, 0, 0));
    EXPECT_EQ(page.Canvas.Pixels(2, 2), plat::RGB(255, 255, 255));
    EXPECT_EQ(page.Canvas.Pixels(6, 5), plat::RGB(0, 255, 0)) << "stretched: rows 3..5 show the top row";
    EXPECT_EQ(page.Canvas.Pixels(4, 7), plat::RGB(0, 0, 255));
    std::vector<std::string> m = LogMessages(log);
    // Stops the test before m[1] is read if the log is missing or too short.
    ASSERT_GE(m.size(), 4u);
    EXPECT_EQ(m.front(), "TVLBitmap.RenderToCanvas: begin");
    EXPECT_EQ(m[1], "TVLBitmap.RenderToCanvas: filter=none, gamma=1, gamma=0");
    EXPECT_EQ(m.back(), "TVLBitmap.RenderToCanvas: end");

    // Strips: rows of 4 pixels take 12 bytes; a quarter of 96 bytes holds two of them.
    TVLBitmap wide(4, 5, vl24RGB);
    wide.Fill(0x808080);
    wide.MinFileSize = 96;
    Page strips(4, 5);
    VLSetPrintLogFile(log);
    // The log is compared in full below, so the first half's messages have to be gone before the
    // second rendering starts.
    std::remove(log.c_str());
    VLSetPrintLogFile(log);
    wide.RenderToCanvas(&strips.Canvas, 0, 0, 4, 5, rfTriangle, 0);
    VLSetPrintLogFile("");
    m = LogMessages(log);
    // Keeps the messages that start with one of the two prefixes, since rfind(prefix, 0) == 0
    // tests the start of a string. Messages from other sources may appear in the log without
    // breaking the comparison.
    std::vector<std::string> ours;
    for (const std::string& s : m)
        if (s.rfind("TVLBitmap.", 0) == 0 || s.rfind("PrintPict:", 0) == 0) ours.push_back(s);
    // Five rows in strips of two give strips at y = 0, 2 and 4, the last with a single row. The
    // picture is resampled once, before the first strip, and a strip's DIB is freed before the
    // next one is built.
    const std::vector<std::string> want = {"TVLBitmap.RenderToCanvas: begin",
                                           "TVLBitmap.RenderToCanvas: stripHeight=2",
                                           "TVLBitmap.RenderToCanvas: allocating 4x5",
                                           "TVLBitmap.RenderToCanvas: _ResampleEx",
                                           "TVLBitmap.RenderToCanvas: PrintPict y=0",
                                           "PrintPict: calling _CopyBitmaptoDIBEx",
                                           "PrintPict: calling _DIBDrawTo",
                                           "PrintPict: calling GlobalFree",
                                           "TVLBitmap.RenderToCanvas: PrintPict y=2",
                                           "PrintPict: calling _CopyBitmaptoDIBEx",
                                           "PrintPict: calling _DIBDrawTo",
                                           "PrintPict: calling GlobalFree",
                                           "TVLBitmap.RenderToCanvas: PrintPict y=4",
                                           "PrintPict: calling _CopyBitmaptoDIBEx",
                                           "PrintPict: calling _DIBDrawTo",
                                           "PrintPict: calling GlobalFree",
                                           "TVLBitmap.RenderToCanvas: end"};
    EXPECT_EQ(ours, want);
    // Reads the last column in all five rows, so a gap or a wrong offset where two strips meet
    // would be noticed.
    for (int y = 0; y < 5; ++y) EXPECT_EQ(strips.Canvas.Pixels(3, y), plat::RGB(128, 128, 128)) << y;
}

// Both calls return after writing their first message, so no "end" line follows. Code that pairs
// begin and end messages in a log has to allow for that.
TEST(RenderToCanvas, AnEmptyImageOrDestinationLogsOnlyItsBeginning) {
    qmtest::TempDir dir;
    const std::string log = dir.File("print.log");
    Page page(4, 4);
    TVLBitmap empty;
    TVLBitmap img(2, 2, vl24RGB);
    VLSetPrintLogFile(log);
    empty.RenderToCanvas(&page.Canvas, 0, 0, 4, 4, rfTriangle, 0);
    img.RenderToCanvas(&page.Canvas, 0, 0, 0, 4, rfNone, 0);
    VLSetPrintLogFile("");
    EXPECT_EQ(LogMessages(log),
              (std::vector<std::string>{"TVLBitmap.RenderToCanvas: begin", "TVLBitmap.RenderToCanvas: begin"}));
    EXPECT_EQ(page.Canvas.Pixels(0, 0), plat::RGB(1, 2, 3));
}

TEST(PackedDib, DrawnOnACanvasOnlyWhenWhollyInsideItsBlock) {
    TVLBitmap img(3, 2, vl8g);
    img.Fill(77);
    // With four zeros the whole picture is copied: the draw below finds its last pixel, (2, 1).
    TVLPackedDIB dib = _CopyBitmaptoDIBEx(img, 0, 0, 0, 0);
    Page page(4, 4);
    VLDrawPackedDIB(&page.Canvas, dib, 0, 0, 3, 2, 0, 0, 3, 2);
    EXPECT_EQ(page.Canvas.Pixels(2, 1), plat::RGB(77, 77, 77));
    Page other(4, 4);
    // Pixel rows come last in a packed DIB, so dropping 12 bytes from the end leaves a header that
    // promises more pixels than the block holds. The draw is refused as a whole, not clipped to
    // the rows that remain.
    std::vector<uint8_t> cut(dib.Bytes().begin(), dib.Bytes().end() - 12);
    VLDrawPackedDIB(&other.Canvas, TVLPackedDIB(cut), 0, 0, 3, 2, 0, 0, 3, 2);
    // Twenty bytes are half of the 40-byte info header, so not even the dimensions can be relied
    // on. Both refused draws share one page, which must keep its fill.
    std::vector<uint8_t> header(dib.Bytes().begin(), dib.Bytes().begin() + 20);
    VLDrawPackedDIB(&other.Canvas, TVLPackedDIB(header), 0, 0, 3, 2, 0, 0, 3, 2);
    EXPECT_EQ(other.Canvas.Pixels(0, 0), plat::RGB(1, 2, 3));
}

TEST(DibDrawer, HandlesAreOpenedClosedAndChecked) {
    TVLBitmap img(2, 2, vl24RGB);
    img.Fill(0x102030);
    TVLPackedDIB dib = _CopyBitmaptoDIBEx(img, 0, 0, 0, 0);
    plat::TBitmapInfo info;
    ASSERT_TRUE(VLReadBitmapInfoHeader(dib.Data(), dib.Size(), info.bmiHeader));
    // A 24-bit DIB has no colour table here, so the pixels follow the header directly. The pointer
    // leads into dib's own block, so dib must live until the last draw.
    const uint8_t* bits = dib.Data() + plat::SizeOfBitmapInfoHeader;
    const TDrawDibHandle h = VLDrawDibOpen();
    EXPECT_NE(h, 0u);
    // Two handles open at the same time differ, and zero is not a valid one.
    EXPECT_NE(VLDrawDibOpen(), h);
    Page page(4, 4);
    EXPECT_TRUE(VLDrawDibDraw(h, &page.Canvas, 0, 0, 2, 2, info, bits, 0, 0, 2, 2, 0));
    // Fill(0x102030) has red in the low byte, hence red 0x30, green 0x20 and blue 0x10.
    EXPECT_EQ(page.Canvas.Pixels(1, 1), plat::RGB(0x30, 0x20, 0x10));
    EXPECT_EQ(VLDrawDibRealize(h, &page.Canvas, false), 0u);
    EXPECT_TRUE(VLDrawDibClose(h));
    // A closed handle is refused by a second close and by a draw, both of which return false.
    EXPECT_FALSE(VLDrawDibClose(h));
    EXPECT_FALSE(VLDrawDibDraw(h, &page.Canvas, 0, 0, 2, 2, info, bits, 0, 0, 2, 2, 0));
    Page emu(4, 4);
    // This entry draws with handle 0, so it needs no VLDrawDibOpen before it. The 2 x 2 picture at
    // (2, 2) ends at pixel (3, 3), the one checked.
    DrawDibDrawEmu(0, &emu.Canvas, 2, 2, 2, 2, info, bits, 0, 0, 2, 2, 0);
    EXPECT_EQ(emu.Canvas.Pixels(3, 3), plat::RGB(0x30, 0x20, 0x10));
    EXPECT_EQ(emu.Canvas.StretchMode(), plat::COLORONCOLOR) << "the drawer leaves the canvas's mode";
}

}  // namespace
