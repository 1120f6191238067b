// A transition on a real X server (Xvfb): the demonstration form wipes from picture A to picture B
// in 4 seconds; the screen is grabbed early, in the middle and after the end. Each grab shows B
// left of one column and A right of it, the column moving right; the last one shows only B. The
// grabs are kept as PNG files under the build folder (artefacts/).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/testsupport.h"

namespace {

enum Kind { kA, kB, kOther };

Kind Classify(const uint8_t* P) {
    if (P[0] == 20 && P[1] == 60 && P[2] >= 120 && P[2] <= 220) return kA;  // blue gradient
    if ((P[0] == 90 && P[1] == 40 && P[2] == 20) || (P[0] == 240 && P[1] == 150 && P[2] == 30)) return kB;
    return kOther;
}

// The column where B (left) gives way to A (right) on every one of several rows; -1 when a row
// is not B then A, or the rows disagree.
int WipeColumn(const qmtest::TPpmImage& S, int X, int Y, int W, int H) {
    int column = -2;
    for (int row : {1, H / 4, H / 2, 3 * H / 4, H - 2}) {
        int c = 0;
        while (c < W && Classify(S.Pixel(X + c, Y + row)) == kB) ++c;
        for (int x = c; x < W; ++x)
            if (Classify(S.Pixel(X + x, Y + row)) != kA) return -1;
        if (column != -2 && c != column) return -1;
        column = c;
    }
    return column;
}

}  // namespace

TEST(ViewScreen, AWipeRunsOnTheScreenFromTheOldPictureToTheNew) {
    REQUIRE_TOOL("xvfb-run");
    REQUIRE_TOOL("import");
    REQUIRE_TOOL("convert");
    qmtest::TempDir dir;
    const std::string& d = dir.Path();
    std::ofstream(dir.File("lsan.supp")) << "leak:libdbus-1.so\n";
    std::ofstream(dir.File("run.sh"))
        << "LSAN_OPTIONS=suppressions='" << dir.File("lsan.supp") << "' QT_QPA_PLATFORM=xcb '" QM_TRANSITION_DEMO
        << "' '" << d << "' &\npid=$!\ni=0\nwhile [ ! -f '" << d << "/ready' ] && [ $i -lt 400 ]; do sleep 0.05; "
        << "i=$((i+1)); done\ntouch '" << d << "/go'\nsleep 0.7\nimport -window root '" << d
        << "/shot1.png'\nsleep 1.3\nimport -window root '" << d << "/shot2.png'\ni=0\nwhile [ ! -f '" << d
        << "/done' ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done\nsleep 0.5\nimport -window root '" << d
        << "/shot3.png'\ntouch '" << d << "/quit'\nwait $pid\n";
    ASSERT_EQ(qmtest::RunCommand("xvfb-run -a -s '-screen 0 640x480x24' sh '" + dir.File("run.sh") + "' 2>/dev/null"),
              0);
    int x = -1, y = -1, w = 0, h = 0;
    std::ifstream(dir.File("ready")) >> x >> y >> w >> h;
    ASSERT_GE(x, 0) << "the form never reported that it was shown";
    ASSERT_EQ(w, 330);
    ASSERT_TRUE(std::filesystem::exists(dir.File("done"))) << "the transition never ended";

    int columns[3];
    for (int k = 0; k < 3; ++k) {
        const std::string png = dir.File("shot" + std::to_string(k + 1) + ".png");
        std::filesystem::create_directories(QM_ARTEFACT_DIR);
        std::filesystem::copy_file(png, std::string(QM_ARTEFACT_DIR) + "/transition-" + std::to_string(k + 1) + ".png",
                                   std::filesystem::copy_options::overwrite_existing);
        const std::string ppm = dir.File("shot.ppm");
        // NOLINTNEXTLINE(performance-inefficient-string-concatenation)
        ASSERT_EQ(qmtest::RunCommand("convert '" + png + "' -depth 8 '" + ppm + "'"), 0);
        qmtest::TPpmImage screen;
        ASSERT_TRUE(qmtest::ReadPpm(ppm, screen));
        columns[k] = WipeColumn(screen, x, y, w, h);
        EXPECT_GE(columns[k], 0) << "grab " << k + 1 << " is not B left of a column and A right of it";
    }
    // 0.7 s of 4 s: about 58 columns; at 2 s about 165; after the end all 330.
    EXPECT_LT(columns[0], w / 2);
    EXPECT_GT(columns[1], columns[0]);
    EXPECT_GT(columns[1], w / 5);
    EXPECT_LT(columns[1], w * 9 / 10);
    EXPECT_EQ(columns[2], w);

    // The steps grow with the time: the run's frames followed the clock.
    std::ifstream steps(dir.File("steps"));
    uint32_t t0 = 0, t = 0;
    int step = 0, last = -1, count = 0;
    while (steps >> t >> step) {
        if (count++ == 0) t0 = t;
        EXPECT_GE(step, last);
        last = step;
    }
    EXPECT_GT(count, 10);
    EXPECT_GE(t - t0, 3900u);
    EXPECT_LE(t - t0, 4500u);
}
