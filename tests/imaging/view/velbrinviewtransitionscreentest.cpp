// A transition on a real X server (Xvfb): the demonstration form wipes from picture A to picture B
// in 4 seconds; the screen is grabbed before, during and after the run. Each grab during the run
// shows B left of one column and A right of it, the column moving right; the last one shows only
// B. Grabs are kept as PNG files under the build folder (artefacts/).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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
    REQUIRE_TOOL("Xvfb");
    REQUIRE_TOOL("import");
    REQUIRE_TOOL("convert");
    qmtest::TempDir dir;
    const std::string& d = dir.Path();
    // The screen is grabbed again and again while the wipe runs (as often as the machine allows,
    // a tenth of a second apart), and once more when it has ended and the screen has settled.
    const int kMaxGrabs = 100;
    std::ostringstream script;
    script << "'" QM_TRANSITION_DEMO "' '" << d << "' &\npid=$!\n"
           << "qm_wait 'the transition demo to report its view in the ready file' test -f '" << d << "/ready'\n"
           << "qm_grab '" << d << "/before.png'\ntouch '" << d << "/go'\nn=0\n"
           << "while [ ! -f '" << d << "/done' ] && [ $n -lt " << kMaxGrabs << " ]; do\n"
           << "  n=$((n+1)); import -window root -depth 8 '" << d << "/run'$n.ppm; sleep 0.1\ndone\n"
           << "qm_wait 'the transition demo to report the wipe done' test -f '" << d << "/done'\n"
           << "qm_grab '" << d << "/after.png'\ntouch '" << d << "/quit'\nwait $pid\n";
    ASSERT_EQ(qmtest::RunOnVirtualDisplay(dir, script.str(), "640x480x24"), "");
    int x = -1, y = -1, w = 0, h = 0;
    std::ifstream(dir.File("ready")) >> x >> y >> w >> h;
    ASSERT_GE(x, 0) << "the form never reported that it was shown";
    ASSERT_EQ(w, 330);

    const auto column = [&](const std::string& Grab) {
        std::string ppm = Grab;
        if (Grab.ends_with(".png")) {
            ppm = Grab + ".ppm";
            if (qmtest::RunCommand("convert '" + Grab + "' -depth 8 '" + ppm + "'") != 0) return -3;
        }
        qmtest::TPpmImage screen;
        if (!qmtest::ReadPpm(ppm, screen)) return -3;
        return WipeColumn(screen, x, y, w, h);
    };
    EXPECT_EQ(column(dir.File("before.png")), 0) << "only A before the wipe";
    EXPECT_EQ(column(dir.File("after.png")), w) << "only B after it";
    // Every grab during the run shows B left of a column and A right of it, the column moving
    // right; a grab may catch a frame half written to the screen, but most do not.
    std::vector<int> moving;
    int torn = 0, previous = 0;
    for (int k = 1; k <= kMaxGrabs && std::filesystem::exists(dir.File("run" + std::to_string(k) + ".ppm")); ++k) {
        const int c = column(dir.File("run" + std::to_string(k) + ".ppm"));
        if (c < 0) {
            ++torn;
            continue;
        }
        EXPECT_GE(c, previous) << "grab " << k << " during the run";
        previous = c;
        if (c > 0 && c < w && (moving.empty() || c != moving.back())) moving.push_back(c);
    }
    EXPECT_GE(moving.size(), 2u) << "grabs during the run with the column between the edges";
    EXPECT_LE(torn, int(moving.size())) << "grabs that were no wipe";
    std::filesystem::create_directories(QM_ARTEFACT_DIR);
    if (!moving.empty())
        for (int k = 1; std::filesystem::exists(dir.File("run" + std::to_string(k) + ".ppm")); ++k)
            if (column(dir.File("run" + std::to_string(k) + ".ppm")) == moving[moving.size() / 2]) {
                qmtest::RunCommand("convert '" + dir.File("run" + std::to_string(k) + ".ppm") +
                                   "' '" QM_ARTEFACT_DIR "/transition-middle.png'");
                break;
            }
    for (const char* shot : {"before", "after"})
        std::filesystem::copy_file(dir.File(std::string(shot) + ".png"),
                                   std::string(QM_ARTEFACT_DIR) + "/transition-" + shot + ".png",
                                   std::filesystem::copy_options::overwrite_existing);

    // The steps grow with the time, and the last one comes no sooner than the run's 4 seconds
    // after its start. (A busy machine shows fewer frames and may end the run late: neither is
    // bounded here.)
    uint32_t started = 0;
    std::ifstream(dir.File("started")) >> started;
    ASSERT_GT(started, 0u) << "the demo wrote when the run started";
    std::ifstream steps(dir.File("steps"));
    uint32_t t = 0;
    int step = 0, last = -1, count = 0;
    while (steps >> t >> step) {
        ++count;
        EXPECT_GE(step, last);
        last = step;
    }
    EXPECT_GE(count, 2);
    EXPECT_GE(t - started, 3990u);
}
