// The view on a real X server (Xvfb) showing the test camera's frames as they arrive: the screen
// grab shows the seven colour bars where the view draws the picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/support/testsupport.h"

TEST(ViewScreen, CapturedFramesShowTheTestCamerasColourBars) {
    REQUIRE_TOOL("xvfb-run");
    REQUIRE_TOOL("import");
    REQUIRE_TOOL("convert");
    qmtest::TempDir dir;
    const std::string ready = dir.File("ready"), quit = dir.File("quit"), png = dir.File("screen.png");
    std::ofstream(dir.File("lsan.supp")) << "leak:libdbus-1.so\nleak:_dl_init\nleak:libpulse.so\n";
    std::ofstream(dir.File("run.sh")) << "LSAN_OPTIONS=suppressions='" << dir.File("lsan.supp")
                                      << "' QT_QPA_PLATFORM=xcb '" QM_CAPTURE_DEMO "' '" << ready << "' '" << quit
                                      << "' &\npid=$!\ni=0\nwhile [ ! -f '" << ready
                                      << "' ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done\n"
                                      << "sleep 0.3\nimport -window root '" << png << "'\ntouch '" << quit
                                      << "'\nwait $pid\n";
    ASSERT_EQ(qmtest::RunCommand("xvfb-run -a -s '-screen 0 640x480x24' sh '" + dir.File("run.sh") + "' 2>/dev/null"),
              0);
    int x = -1, y = -1, offX = 0, offY = 0, w = 0, h = 0, frames = 0;
    std::ifstream(ready) >> x >> y >> offX >> offY >> w >> h >> frames;
    ASSERT_GE(x, 0) << "the demo never showed frames";
    EXPECT_GE(frames, 5);
    ASSERT_EQ(w, 320);
    ASSERT_EQ(h, 240);
    qmtest::RunCommand("mkdir -p '" QM_ARTEFACT_DIR "' && cp '" + png + "' '" QM_ARTEFACT_DIR "/capture-view.png'");
    ASSERT_EQ(qmtest::RunCommand("convert '" + png + "' -depth 8 '" + dir.File("screen.ppm") + "'"), 0);
    qmtest::TPpmImage screen;
    ASSERT_TRUE(qmtest::ReadPpm(dir.File("screen.ppm"), screen));
    const uint32_t bars[7] = {0xFFFFFF, 0xFFFF00, 0x00FFFF, 0x00FF00, 0xFF00FF, 0xFF0000, 0x0000FF};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(screen.At(x + offX + w * (2 * i + 1) / 14, y + offY + 20), bars[i]) << "bar " << i;
    // Below the bars, the pattern's dark blue strip at the left of its bottom part.
    EXPECT_EQ(screen.At(x + offX + 10, y + offY + h - 10), 0x000080u);
}
