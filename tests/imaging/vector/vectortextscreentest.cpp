// A text object of the vector view edited in place on a real X server (Xvfb), driven by xdotool
// and grabbed by ImageMagick before, while and after typing; the grabs are kept among the build's
// artefacts for looking at.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/testsupport.h"

namespace {

std::string ReadWhole(const std::string& Path) {
    std::ifstream f(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

TEST(TextScreen, ATextObjectIsEditedInPlace) {
    REQUIRE_TOOL("xvfb-run");
    REQUIRE_TOOL("xdotool");
    REQUIRE_TOOL("import");
    REQUIRE_TOOL("convert");
    qmtest::TempDir dir;
    const std::string ready = dir.File("ready"), quit = dir.File("quit"), text = dir.File("text");
    const std::string before = dir.File("before.png"), editing = dir.File("editing.png"), after = dir.File("after.png");
    std::ofstream(dir.File("lsan.supp")) << "leak:libdbus-1.so\n";
    // A double click on the text starts the edit; End, typed text; Enter ends the edit and the
    // view draws the text again.
    std::ofstream(dir.File("run.sh")) << "LSAN_OPTIONS=suppressions='" << dir.File("lsan.supp")
                                      << "' QT_QPA_PLATFORM=xcb '" QM_TEXT_EDIT_DEMO "' '" << ready << "' '" << quit
                                      << "' '" << text << "' &\npid=$!\ni=0\n"
                                      << "while [ ! -f '" << ready
                                      << "' ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done\n"
                                      << "read X Y W H < '" << ready << "'\nsleep 0.3\n"
                                      << "import -window root '" << before << "'\n"
                                      << "xdotool mousemove $((X+W/2)) $((Y+H/2)) click --repeat 2 --delay 80 1\n"
                                      << "sleep 0.3\nxdotool key End\nsleep 0.1\n"
                                      << "xdotool type --delay 40 ' north'\nsleep 1\n"
                                      << "import -window root '" << editing << "'\n"
                                      << "xdotool key Return\nsleep 1\n"
                                      << "import -window root '" << after << "'\n"
                                      << "touch '" << quit << "'\nwait $pid\n";
    ASSERT_EQ(qmtest::RunCommand("xvfb-run -a -s '-screen 0 1024x800x24' sh '" + dir.File("run.sh") + "' 2>/dev/null"),
              0);
    EXPECT_EQ(ReadWhole(text), "Harbour entrance north");

    std::filesystem::create_directories(QM_ARTEFACT_DIR);
    for (const std::string& png : {before, editing, after})
        std::filesystem::copy_file(
            png, std::string(QM_ARTEFACT_DIR) + "/text-object-" + std::filesystem::path(png).filename().string(),
            std::filesystem::copy_options::overwrite_existing);

    int x = 0, y = 0, w = 0, h = 0;
    std::ifstream(ready) >> x >> y >> w >> h;
    ASSERT_GT(w, 0);
    qmtest::TPpmImage shot[3];
    int i = 0;
    for (const std::string& png : {before, editing, after}) {
        const std::string ppm = png + ".ppm";
        std::string command = "convert '";
        command += png;
        command += "' -depth 8 '";
        command += ppm;
        command += "'";
        ASSERT_EQ(qmtest::RunCommand(command), 0);
        ASSERT_TRUE(qmtest::ReadPpm(ppm, shot[i++]));
    }
    // Pixels of the text's box that differ between two shots, and the box's right part, where
    // only the typed word goes.
    const auto changed = [&](const qmtest::TPpmImage& A, const qmtest::TPpmImage& B, int FromX) {
        int n = 0;
        for (int py = y + 2; py < y + h - 2; ++py)
            for (int px = FromX; px < x + w - 2; ++px) n += A.At(px, py) != B.At(px, py);
        return n;
    };
    const int right = x + w / 2;
    EXPECT_GT(changed(shot[0], shot[1], right), 30) << "the typed word shows in the edit";
    EXPECT_GT(changed(shot[0], shot[2], right), 30) << "and in the text drawn afterwards";
    // The edit has the object's brush behind the text.
    EXPECT_EQ(shot[1].At(x + w - 4, y + 3), 0xFFFAD7u);
}

}  // namespace
