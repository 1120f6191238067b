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

}  // namespace

TEST(ViewScreen, AFittedJpegOnScreenMatchesTheLibrarysResampling) {
    REQUIRE_TOOL("xvfb-run");
    REQUIRE_TOOL("import");
    REQUIRE_TOOL("convert");
    REQUIRE_FIXTURE(fixture, "jpeg/orientation/landscape_1.jpg");
    qmtest::TempDir dir;
    const std::string picture = dir.File("picture.jpg");
    qmtest::CopyWritable(fixture, picture);
    const std::string ready = dir.File("ready"), quit = dir.File("quit"), png = dir.File("screen.png");
    std::ofstream(dir.File("lsan.supp")) << "leak:libdbus-1.so\n";
    std::ofstream(dir.File("run.sh")) << "LSAN_OPTIONS=suppressions='" << dir.File("lsan.supp")
                                      << "' QT_QPA_PLATFORM=xcb '" QM_VIEW_DEMO "' '" << picture << "' '" << ready
                                      << "' '" << quit << "' &\npid=$!\ni=0\nwhile [ ! -f '" << ready
                                      << "' ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done\nimport -window root '"
                                      << png << "'\ntouch '" << quit << "'\nwait $pid\n";
    const int rc =
        qmtest::RunCommand("xvfb-run -a -s '-screen 0 640x480x24' sh '" + dir.File("run.sh") + "' 2>/dev/null");
    ASSERT_EQ(rc, 0);
    int x = -1, y = -1, offX = 0, offY = 0, w = 0, h = 0;
    std::ifstream(ready) >> x >> y >> offX >> offY >> w >> h;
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
            const uint8_t* e = expected.GetScanLine(j) + 3 * i;   // blue, green, red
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
