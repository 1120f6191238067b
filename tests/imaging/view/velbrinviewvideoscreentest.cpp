// The view on a real X server (Xvfb) showing the test camera's frames as they arrive: the screen
// grab shows the seven colour bars where the view draws the picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/support/testsupport.h"

TEST(ViewScreen, CapturedFramesShowTheTestCamerasColourBars) {
    REQUIRE_TOOL("Xvfb");
    REQUIRE_TOOL("import");
    REQUIRE_TOOL("convert");
    qmtest::TempDir dir;
    const std::string ready = dir.File("ready"), quit = dir.File("quit"), png = dir.File("screen.png");
    // The frames keep coming: one grab once the demo has reported them.
    ASSERT_EQ(qmtest::RunOnVirtualDisplay(
                  dir,
                  "'" QM_CAPTURE_DEMO "' '" + ready + "' '" + quit + "' &\npid=$!\n" +
                      "qm_wait 'the capture demo to report frames shown in the ready file' test -f '" + ready + "'\n" +
                      "qm_shot '" + png + "'\ntouch '" + quit + "'\nwait $pid\n",
                  "640x480x24"),
              "");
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
