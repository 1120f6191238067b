// The multi-image view on a real X server (Xvfb): the camera pictures shown as thumbnails, grabbed
// from the screen by ImageMagick. The grab is kept in the artefacts folder for looking at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "tests/support/testsupport.h"

namespace {

using Ppm = qmtest::TPpmImage;

}  // namespace

TEST(MViewScreen, AFolderOfCameraPicturesShowsAsThumbnails) {
    REQUIRE_TOOL("Xvfb");
    REQUIRE_TOOL("import");
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("xdotool");
    REQUIRE_FIXTURE(sample, "jpeg/camera/Canon_40D.jpg");
    const std::string folder = std::filesystem::path(sample).parent_path().string();
    qmtest::TempDir dir;
    const std::string ready = dir.File("ready"), quit = dir.File("quit"), png = dir.File("screen.png"),
                      scrolled = dir.File("scrolled.png");
    std::ostringstream script;
    script << "'" QM_MVIEW_DEMO "' '" << folder << "' '" << ready << "' '" << quit << "' &\npid=$!\n"
           << "qm_wait 'the demo to report its thumbnails shown in the ready file' test -f '" << ready << "'\n"
           << "qm_grab '" << png << "'\n"
           << "read X Y REST < '" << ready << "'\nxdotool mousemove $((X+200)) $((Y+200)) click 5\n"
           << "qm_grab '" << scrolled << "'\ntouch '" << quit << "'\nwait $pid\n";
    ASSERT_EQ(qmtest::RunOnVirtualDisplay(dir, script.str(), "640x480x24"), "");
    int x = -1, y = -1, count = 0, tw = 0, th = 0, hb = 0, vb = 0, cols = 0;
    std::ifstream(ready) >> x >> y >> count >> tw >> th >> hb >> vb >> cols;
    ASSERT_GE(x, 0) << "the form never reported that it was shown";
    EXPECT_GE(count, 10) << "pictures shown";
    ASSERT_GT(cols, 1);
    std::filesystem::create_directories(QM_ARTEFACT_DIR);
    std::filesystem::copy_file(png, std::string(QM_ARTEFACT_DIR) + "/mview-thumbnails.png",
                               std::filesystem::copy_options::overwrite_existing);
    ASSERT_EQ(qmtest::RunCommand("convert '" + png + "' -depth 8 '" + dir.File("screen.ppm") + "'"), 0);
    Ppm screen;
    ASSERT_TRUE(qmtest::ReadPpm(dir.File("screen.ppm"), screen));

    // The gap left of the first column is the view's background (60, 64, 72).
    EXPECT_EQ(screen.At(x + 1, y + 50), 0x3C4048u);
    // Every cell of the first two rows holds a picture: many colours in its middle, and the
    // middle differs from cell to cell.
    std::set<uint32_t> middles;
    for (int i = 0; i < std::min(count, 2 * cols); ++i) {
        const int cx = x + hb + (i % cols) * (tw + hb), cy = y + vb + (i / cols) * (th + vb);
        std::set<uint32_t> colours;
        for (int j = 30; j < 70; ++j)
            for (int k = 30; k < 100; k += 2) colours.insert(screen.At(cx + k, cy + j));
        EXPECT_GT(colours.size(), 40u) << "cell " << i;
        middles.insert(screen.At(cx + tw / 2, cy + th / 3));
    }
    EXPECT_GT(middles.size(), size_t(std::min(count, 2 * cols)) / 2);

    // A wheel notch towards the user scrolls the cells up: most of the view's pixels change.
    ASSERT_EQ(qmtest::RunCommand("convert '" + scrolled + "' -depth 8 '" + dir.File("scrolled.ppm") + "'"), 0);
    Ppm after;
    ASSERT_TRUE(qmtest::ReadPpm(dir.File("scrolled.ppm"), after));
    int changed = 0, total = 0;
    for (int j = 0; j < 2 * (th + vb); j += 3)
        for (int k = 0; k < cols * (tw + hb); k += 3, ++total)
            changed += screen.At(x + k, y + j) != after.At(x + k, y + j);
    EXPECT_GT(changed, total / 3);
}
