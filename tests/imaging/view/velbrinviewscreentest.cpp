// The view on a real X server (Xvfb): a fixture JPEG fitted into a window, grabbed from the screen
// by ImageMagick and compared with the library's own resampling of the picture to the same size.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlresample.h"
#include "imaging/io/velbrinio.h"
#include "tests/support/testsupport.h"

using namespace velbrin;

namespace {

using Ppm = qmtest::TPpmImage;
using qmtest::ReadPpm;

// Where the view demo showed the picture: the view's client area on the screen, the picture's
// offset in it and its shown size.
struct TShown {
    int X = -1, Y = -1, OffX = 0, OffY = 0, W = 0, H = 0;
};

// Runs the view demo on a virtual display, showing Dir's "picture.jpg" (with Mode, when given, as
// its mouse mode); Script runs once the demo has written where it shows the picture (to Dir's
// "ready"), then the demo is closed. "" when the run went through, else what went wrong; Shown as
// the demo wrote it.
std::string RunViewDemo(const qmtest::TempDir& Dir, const std::string& Mode, const std::string& Script, TShown& Shown) {
    const std::string ready = Dir.File("ready"), quit = Dir.File("quit");
    std::string failed = qmtest::RunOnVirtualDisplay(
        Dir,
        "'" QM_VIEW_DEMO "' '" + Dir.File("picture.jpg") + "' '" + ready + "' '" + quit + "' " + Mode +
            " &\npid=$!\nqm_wait 'the view demo to report the picture shown in the ready file' test -f '" + ready +
            "'\n" + Script + "touch '" + quit + "'\nwait $pid\n",
        "640x480x24");
    std::ifstream(ready) >> Shown.X >> Shown.Y >> Shown.OffX >> Shown.OffY >> Shown.W >> Shown.H;
    return failed;
}

}  // namespace

TEST(ViewScreen, AFittedJpegOnScreenMatchesTheLibrarysResampling) {
    REQUIRE_TOOL("Xvfb");
    REQUIRE_TOOL("import");
    REQUIRE_TOOL("convert");
    REQUIRE_FIXTURE(fixture, "jpeg/orientation/landscape_1.jpg");
    qmtest::TempDir dir;
    const std::string picture = dir.File("picture.jpg");
    qmtest::CopyWritable(fixture, picture);
    const std::string png = dir.File("screen.png");
    TShown shown;
    ASSERT_EQ(RunViewDemo(dir, "", "qm_grab '" + png + "'\n", shown), "");
    const int x = shown.X, y = shown.Y, offX = shown.OffX, offY = shown.OffY, w = shown.W, h = shown.H;
    ASSERT_GE(x, 0) << "the form never reported that it was shown";
    ASSERT_GT(w, 100);
    ASSERT_LT(w, 600) << "the picture was shrunk to fit";
    ASSERT_EQ(qmtest::RunCommand("convert '" + png + "' -depth 8 '" + dir.File("screen.ppm") + "'"), 0);
    Ppm screen;
    ASSERT_TRUE(ReadPpm(dir.File("screen.ppm"), screen));

    // The library's own picture at the size shown.
    TVLBitmap source;
    {
        TVelbrinIO io(nullptr);
        io.SetAttachedVLBitmap(&source);
        io.LoadFromFile(picture);
    }
    ASSERT_EQ(source.GetWidth(), 600);
    TVLBitmap expected(w, h, vl24RGB);
    _ResampleEx(source, expected, rfFastLinear);

    int64_t sum = 0, far = 0;
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            const uint8_t* s = screen.Pixel(x + offX + i, y + offY + j);
            const uint8_t* e = expected.GetScanLine(j) + ptrdiff_t(i) * 3;  // blue, green, red
            for (int c = 0; c < 3; ++c) {
                const int d = std::abs(int(s[c]) - int(e[2 - c]));
                sum += d;
                far += d > 2;
            }
        }
    const double mean = double(sum) / (3.0 * w * h);
    EXPECT_LT(mean, 0.5) << "mean difference per channel";
    EXPECT_LT(far, int64_t(w) * h * 3 / 100) << "channels more than 2 apart";
    // Around the picture, the view's background.
    if (offX > 0) {
        const uint8_t* b = screen.Pixel(x + offX - 1, y + offY + h / 2);
        EXPECT_EQ(int(b[0]), 30);
        EXPECT_EQ(int(b[1]), 30);
    }
}

TEST(ViewScreen, ARectangleDraggedWithTheMouseShowsItsMarchingOutline) {
    REQUIRE_TOOL("Xvfb");
    REQUIRE_TOOL("import");
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("xdotool");
    REQUIRE_FIXTURE(fixture, "jpeg/orientation/landscape_1.jpg");
    qmtest::TempDir dir;
    qmtest::CopyWritable(fixture, dir.File("picture.jpg"));
    const std::string before = dir.File("before.png"), after = dir.File("after.png");
    // The drag goes from (40, 30) to (140, 100) of the shown picture.
    const std::string drag =
        "read X Y OX OY W H < '" + dir.File("ready") + "'\nqm_grab '" + before + "'\n" +
        "xdotool mousemove $((X+OX+40)) $((Y+OY+30)) mousedown 1\n" +
        "for s in 20 40 60 80 100; do xdotool mousemove $((X+OX+40+s)) $((Y+OY+30+s*70/100)); done\n" +
        "xdotool mouseup 1 mousemove 5 5\nqm_shot '" + after + "'\n";
    TShown shown;
    ASSERT_EQ(RunViewDemo(dir, "select", drag, shown), "");
    const int x = shown.X, y = shown.Y, offX = shown.OffX, offY = shown.OffY, w = shown.W, h = shown.H;
    ASSERT_GE(x, 0) << "the form never reported that it was shown";
    if (const char* keep = std::getenv("QM_KEEP_SCREENS")) {
        qmtest::RunCommand("cp '" + before + "' '" + std::string(keep) + "/drag-before.png'");
        qmtest::RunCommand("cp '" + after + "' '" + std::string(keep) + "/drag-after.png'");
    }
    Ppm a, b;
    ASSERT_EQ(qmtest::RunCommand("convert '" + before + "' -depth 8 '" + dir.File("before.ppm") + "'"), 0);
    ASSERT_EQ(qmtest::RunCommand("convert '" + after + "' -depth 8 '" + dir.File("after.ppm") + "'"), 0);
    ASSERT_TRUE(ReadPpm(dir.File("before.ppm"), b));
    ASSERT_TRUE(ReadPpm(dir.File("after.ppm"), a));
    const int x0 = x + offX, y0 = y + offY;
    const auto changed = [&](int i, int j) {
        const uint8_t *p = a.Pixel(x0 + i, y0 + j), *q = b.Pixel(x0 + i, y0 + j);
        return p[0] != q[0] || p[1] != q[1] || p[2] != q[2];
    };
    // Near (one pixel either way: the picture is shrunk, so client and bitmap pixels do not map
    // one to one) the selection's edge (columns 40..139, rows 30..99) the outline is drawn over.
    const auto near = [&](int i, int j, bool Horizontal) {
        for (int d = -1; d <= 1; ++d)
            if (Horizontal ? changed(i, j + d) : changed(i + d, j)) return 1;
        return 0;
    };
    int edge = 0, inside = 0, outside = 0;
    for (int i = 42; i < 138; ++i) edge += near(i, 30, true) + near(i, 99, true);
    for (int j = 32; j < 98; ++j) edge += near(40, j, false) + near(139, j, false);
    for (int j = 40; j < 90; ++j)
        for (int i = 50; i < 130; ++i) inside += changed(i, j);
    for (int j = 110; j < std::min(h, 160); ++j)
        for (int i = 150; i < std::min(w, 250); ++i) outside += changed(i, j);
    EXPECT_GT(edge, (2 * 96 + 2 * 66) * 9 / 10)
        << "most edge pixels show the outline; view at " << x << "," << y << " picture at " << offX << "," << offY;
    EXPECT_EQ(inside, 0) << "the selected pixels stay as they were";
    EXPECT_EQ(outside, 0);
}
