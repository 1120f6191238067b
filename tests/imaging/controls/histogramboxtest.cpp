// The histogram control: bar heights against ImageMagick's own counts of each channel, the column
// to level mapping at two widths, the colour bar, the drawing order of channels, small counts
// beside a large maximum, and the attachment to the processing component.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/controls/histogrambox.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/proc/velbrinproc.h"
#include "platform/gdi/colors.h"
#include "tests/support/testsupport.h"

using namespace velbrin;
using namespace plat;

namespace {

// A picture with uneven counts in every channel.
void FillUnevenPicture(TVLBitmap& B, int W, int H) {
    B.Allocate(W, H, vl24RGB);
    for (int y = 0; y < H; ++y) {
        uint8_t* row = B.GetScanLine(y);
        for (int x = 0; x < W; ++x) {
            row[3 * x + 2] = static_cast<uint8_t>((x * 7 + y * 13) % 256);  // red
            row[3 * x + 1] = static_cast<uint8_t>((x * x + y) % 97 + 80);   // green
            row[3 * x + 0] = static_cast<uint8_t>((x / 4 + y * 3) % 256);   // blue
        }
    }
}

void WritePpm(TVLBitmap& B, const std::string& Path) {
    std::string data = "P6\n" + std::to_string(B.GetWidth()) + " " + std::to_string(B.GetHeight()) + "\n255\n";
    for (int y = 0; y < B.GetHeight(); ++y) {
        const uint8_t* row = B.GetScanLine(y);
        for (int x = 0; x < B.GetWidth(); ++x)
            data += {char(row[ptrdiff_t(x) * 3 + 2]), char(row[ptrdiff_t(x) * 3 + 1]), char(row[ptrdiff_t(x) * 3])};
    }
    qmtest::WriteFileBytes(Path, std::vector<uint8_t>(data.begin(), data.end()));
}

// ImageMagick's count of every level of one channel ("R", "G" or "B").
std::map<int, uint32_t> MagickCounts(const std::string& Path, const char* Channel) {
    std::string out;
    qmtest::RunCommand("convert " + Path + " -channel " + Channel + " -separate +channel -format %c histogram:info:-",
                       &out);
    std::map<int, uint32_t> counts;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        uint32_t count = 0;
        int level = 0;
        if (std::sscanf(line.c_str(), " %u: (%d", &count, &level) == 2) counts[level] = count;
    }
    return counts;
}

uint32_t PixelAt(const TBitmap& B, int x, int y) {
    const uint8_t* p = B.ScanLine(y) + ptrdiff_t(x) * 3;
    return RGB(p[2], p[1], p[0]);
}

// The height of the bar of column x: pixels of Colour counted up from row Bottom.
int BarHeight(const TBitmap& B, int x, int Bottom, TColor Colour) {
    int h = 0;
    while (Bottom - h >= 0 && PixelAt(B, x, Bottom - h) == ColorToRGB(Colour)) ++h;
    return h;
}

struct HistogramScene {
    TVLBitmap Picture;
    std::unique_ptr<TVelbrinProc> Proc = std::make_unique<TVelbrinProc>(nullptr);
    THistogramBox Box{nullptr};
    HistogramScene(int W, int H) {
        FillUnevenPicture(Picture, W, H);
        Proc->SetAttachedVLBitmap(&Picture);
        Box.SetAIEP(Proc.get());
        Box.SetLabels({});
        Box.SetCompBar(false);
    }
};

}  // namespace

TEST(HistogramBox, BarsMatchImageMagicksCounts) {
    REQUIRE_TOOL("convert");
    HistogramScene s(120, 90);
    qmtest::TempDir dir;
    WritePpm(s.Picture, dir.File("p.ppm"));
    struct Case {
        THistogramKindItem kind;
        const char* channel;
        TColor colour;
    };
    for (const Case& c : std::vector<Case>{{hkRed, "R", clRed}, {hkGreen, "G", clGreen}, {hkBlue, "B", clBlue}}) {
        SCOPED_TRACE(c.channel);
        const std::map<int, uint32_t> counts = MagickCounts(dir.File("p.ppm"), c.channel);
        ASSERT_FALSE(counts.empty());
        uint32_t max = 0;
        for (const auto& [level, n] : counts) max = std::max(max, n);
        s.Box.SetHistogramKind(THistogramKind{c.kind});
        const int h = s.Box.Height();
        for (int level = 0; level < 256; ++level) {
            const auto it = counts.find(level);
            const uint32_t n = it == counts.end() ? 0 : it->second;
            int expected = static_cast<int>(std::nearbyint(double(n) / max * h));
            if (n > 0 && expected < 1) expected = 1;
            ASSERT_EQ(BarHeight(s.Box.BackBitmap(), level, h - 1, c.colour), expected) << "level " << level;
        }
    }
}

TEST(HistogramBox, WiderPlotGivesEachLevelTwoColumnsAndRampsTheColourBar) {
    HistogramScene s(64, 64);
    s.Box.SetBounds(0, 0, 512, 105);
    s.Box.SetHistogramKind(THistogramKind{hkBlue});
    s.Box.SetCompBar(true);
    const TBitmap& b = s.Box.BackBitmap();
    const int bar = 13;  // Trunc(11 x 1.2)
    const int plotBottom = 105 - bar - 2 - 1;
    for (int e = 0; e < 512; e += 2)
        ASSERT_EQ(BarHeight(b, e, plotBottom, clBlue), BarHeight(b, e + 1, plotBottom, clBlue)) << e;
    // The colour bar: black to blue, Round(e / 512 x 256), at most 255.
    for (int y = 105 - bar; y < 105; ++y) {
        EXPECT_EQ(PixelAt(b, 0, y), RGB(0, 0, 0));
        EXPECT_EQ(PixelAt(b, 256, y), RGB(0, 0, 128));
        EXPECT_EQ(PixelAt(b, 511, y), RGB(0, 0, 255));
        EXPECT_EQ(PixelAt(b, 510, y), RGB(0, 0, 255));
    }
    EXPECT_EQ(PixelAt(b, 5, 105 - bar - 1), ColorToRGB(clWhite));  // the gap above the bar
}

TEST(HistogramBox, ChannelOrderLabelsAndTinyCounts) {
    // A grey picture: the red and grey counts agree, and grey is drawn over red.
    HistogramScene s(16, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            uint8_t* p = s.Picture.GetScanLine(y) + ptrdiff_t(x) * 3;
            p[0] = p[1] = p[2] = static_cast<uint8_t>(x * 16);
        }
    s.Box.SetHistogramKind(THistogramKind{hkRed, hkGray});
    s.Box.SetCompBar(true);
    const TBitmap& b = s.Box.BackBitmap();
    const int plotBottom = 105 - 13 - 2 - 1;
    EXPECT_EQ(PixelAt(b, 16, plotBottom), ColorToRGB(clBlack));
    EXPECT_EQ(BarHeight(b, 16, plotBottom, clRed), 0);
    EXPECT_EQ(PixelAt(b, 128, 104), RGB(128, 128, 128));  // grey ramp
    // The labels take a column for the pixel count's text and a row for the levels.
    EXPECT_EQ(s.Box.HistogramXPos(), 0);
    s.Box.SetLabels({hlVertical, hlHorizontal});
    EXPECT_GT(s.Box.HistogramXPos(), 2);

    // One pixel of level 200 beside a million of level 0 still shows.
    HistogramScene big(1000, 1001);
    for (int y = 0; y < 1001; ++y) std::fill_n(big.Picture.GetScanLine(y), 3000, 0);
    big.Picture.GetScanLine(500)[3 * 7 + 2] = 200;
    big.Box.SetHistogramKind(THistogramKind{hkRed});
    EXPECT_EQ(BarHeight(big.Box.BackBitmap(), 200, 104, clRed), 1);
    EXPECT_EQ(BarHeight(big.Box.BackBitmap(), 0, 104, clRed), 105);
}

TEST(HistogramBox, WithoutAPictureOnlyTheBackgroundIsDrawn) {
    HistogramScene s(10, 10);
    auto allBackground = [&](TColor Colour) {
        const TBitmap& b = s.Box.BackBitmap();
        for (int y = 0; y < b.Height(); ++y)
            for (int x = 0; x < b.Width(); ++x)
                if (PixelAt(b, x, y) != ColorToRGB(Colour)) return false;
        return true;
    };
    s.Box.SetBackground(clYellow);
    EXPECT_FALSE(allBackground(clYellow));
    s.Proc.reset();  // freeing the component detaches it
    EXPECT_EQ(s.Box.AttachedVelbrinProc(), nullptr);
    s.Box.Update();
    EXPECT_TRUE(allBackground(clYellow));
    THistogramBox lone(nullptr);
    EXPECT_EQ(PixelAt(lone.BackBitmap(), 100, 50), ColorToRGB(clWhite));
}
