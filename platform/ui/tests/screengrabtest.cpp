// The demonstration form on a real X server (Xvfb): the screen is grabbed by ImageMagick and the
// pixels of each base control are checked where the form says its client area is.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/testsupport.h"

namespace {

using Image = qmtest::TPpmImage;
using qmtest::ReadPpm;

TEST(ScreenGrab, TheDemonstrationFormShowsItsControls) {
    REQUIRE_TOOL("Xvfb");
    REQUIRE_TOOL("import");
    qmtest::TempDir dir;
    const std::string ready = dir.File("ready"), quit = dir.File("quit"), png = dir.File("screen.png");
    // The form runs in the background; the screen is grabbed once it reports being shown.
    ASSERT_EQ(qmtest::RunOnVirtualDisplay(
                  dir,
                  "'" QM_CONTROLS_DEMO "' '" + ready + "' '" + quit + "' &\npid=$!\n" +
                      "qm_wait 'the demonstration form to report it is shown in the ready file' test -f '" + ready +
                      "'\nqm_grab '" + png + "'\ntouch '" + quit + "'\nwait $pid\n",
                  "640x480x24"),
              "");
    std::ifstream r(ready);
    int ox = -1, oy = -1;
    r >> ox >> oy;
    ASSERT_GE(ox, 0) << "the form never reported that it was shown";
    ASSERT_EQ(qmtest::RunCommand("convert '" + png + "' -depth 8 '" + dir.File("screen.ppm") + "'"), 0);
    Image img;
    ASSERT_TRUE(ReadPpm(dir.File("screen.ppm"), img));
    ASSERT_EQ(img.W, 640);
    auto px = [&](int X, int Y) { return img.At(ox + X, oy + Y); };

    EXPECT_EQ(px(300, 205), 0xF0F0F0u) << "form background";
    EXPECT_EQ(px(90, 50), 0x0000C8u) << "custom control fill";
    EXPECT_EQ(px(12, 60), 0xFF0000u) << "custom control frame, pen width 3";
    EXPECT_EQ(px(230, 50), 0x00A000u) << "graphic control: disc";
    EXPECT_EQ(px(192, 12), 0xFFFF00u) << "graphic control: corner";
    EXPECT_EQ(px(60, 160), 0xFF00FFu) << "scrolled control fill";
    EXPECT_NE(px(203, 160), 0xFF00FFu) << "the scroll bar takes the right edge of the client area";
    EXPECT_NE(px(203, 160), 0xF0F0F0u);
    EXPECT_EQ(img.At(630, 470), 0x000000u) << "the desktop outside the form";
    int white = 0;
    for (int y = 10; y < 32; ++y)
        for (int x = 12; x < 110; ++x) white += px(x, y) == 0xFFFFFFu;
    EXPECT_GT(white, 40) << "the caption text";
    int yellow = 0;
    for (int y = 75; y < 85; ++y)
        for (int x = 25; x < 145; ++x) yellow += px(x, y) == 0xFFFF00u;
    EXPECT_GT(yellow, 100) << "the hatched band";
}

}  // namespace
