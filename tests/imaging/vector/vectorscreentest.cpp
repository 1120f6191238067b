// The vector view on a real X server (Xvfb): objects of every kind over a picture, grabbed from
// the screen by ImageMagick; the grab is kept among the build's artefacts for looking at.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/testsupport.h"

namespace {

TEST(VectorScreen, ObjectsOverAPictureOnScreen) {
    REQUIRE_TOOL("xvfb-run");
    REQUIRE_TOOL("import");
    REQUIRE_TOOL("convert");
    qmtest::TempDir dir;
    const std::string ready = dir.File("ready"), quit = dir.File("quit"), png = dir.File("screen.png");
    std::ofstream(dir.File("lsan.supp")) << "leak:libdbus-1.so\n";
    std::ofstream(dir.File("run.sh")) << "LSAN_OPTIONS=suppressions='" << dir.File("lsan.supp")
                                      << "' QT_QPA_PLATFORM=xcb '" QM_VECT_DEMO "' '" << ready << "' '" << quit
                                      << "' &\npid=$!\ni=0\nwhile [ ! -f '" << ready
                                      << "' ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done\n"
                                      << "sleep 0.3\nimport -window root '" << png << "'\ntouch '" << quit
                                      << "'\nwait $pid\n";
    ASSERT_EQ(qmtest::RunCommand("xvfb-run -a -s '-screen 0 1024x800x24' sh '" + dir.File("run.sh") + "' 2>/dev/null"),
              0);
    int rx = -1, ry = -1, bx = -1, by = -1;
    std::ifstream(ready) >> rx >> ry >> bx >> by;
    ASSERT_GE(rx, 0) << "the form never reported that it was shown";
    ASSERT_EQ(qmtest::RunCommand("convert '" + png + "' -depth 8 '" + dir.File("screen.ppm") + "'"), 0);
    qmtest::TPpmImage screen;
    ASSERT_TRUE(qmtest::ReadPpm(dir.File("screen.ppm"), screen));
    ASSERT_LT(bx, screen.W);
    ASSERT_LT(by, screen.H);
    // The opaque red box shows its brush; the half transparent blue one lets the sky through.
    // (Drawn at twice the size and reduced, so within a step or two of pure red.)
    const uint8_t* red = screen.Pixel(rx, ry);
    EXPECT_GE(red[0], 250);
    EXPECT_LE(red[1], 5);
    EXPECT_LE(red[2], 5);
    const uint8_t* blue = screen.Pixel(bx, by);
    EXPECT_GT(blue[2], 160);
    EXPECT_GT(blue[0], 30) << "the picture shows through";
    EXPECT_LT(blue[0], 200);
    std::filesystem::create_directories(QM_ARTEFACT_DIR);
    std::filesystem::copy_file(png, std::string(QM_ARTEFACT_DIR) + "/vector-objects.png",
                               std::filesystem::copy_options::overwrite_existing);
}

}  // namespace
