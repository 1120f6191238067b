// The memo control on a real X server (Xvfb): formatted text grabbed before and after xdotool types
// into it, the typed characters reaching the memo's text; and a memo object edited in place. The
// screenshots go to the artefacts folder for looking at.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/testsupport.h"

namespace {

std::string ReadText(const std::string& Path) {
    std::ifstream f(Path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace

TEST(MemoScreen, TypingIntoFormattedTextShowsOnTheScreen) {
    REQUIRE_TOOL("Xvfb");
    REQUIRE_TOOL("xdotool");
    REQUIRE_TOOL("import");
    REQUIRE_TOOL("convert");
    qmtest::TempDir dir;
    const std::string ready = dir.File("ready"), quit = dir.File("quit"), text = dir.File("text");
    const std::string before = dir.File("before.png"), after = dir.File("after.png");
    const std::string expected =
        "Harbour notes\nBoats leave at seven when the wind is calm; the red ones carry post, the blue ones carry "
        "fish and ice to the market across the bay.\nSigned: the harbour master, at noon!\nP.S. Rain.";
    // Click right of the last line (the caret goes to the text's end), type, a new line, type
    // again; the after grab waits for the memo's text to have taken every key. One grab each, once
    // the demo has handled what came before (the blinking caret keeps the screen from settling).
    // Only keys of the display's keyboard: a character xdotool maps a key for on the fly races
    // with the program reading the new keyboard map (typed text outside ASCII is tested in the
    // process, through the same key events).
    std::ostringstream script;
    script << "'" QM_MEMO_DEMO "' '" << ready << "' '" << quit << "' '" << text << "' &\npid=$!\n"
           << "qm_wait 'the memo demo to report its box in the ready file' test -f '" << ready << "'\n"
           << "read X Y W H < '" << ready << "'\n"
           << "qm_shot '" << before << "'\n"
           << "xdotool mousemove $((X+W-5)) $((Y+H-20)) click 1\n"
           << "xdotool type --delay 40 ', at noon!'\n"
           << "xdotool key Return\n"
           << "xdotool type --delay 40 'P.S. Rain.'\n"
           << "typed() { [ \"$(wc -c < '" << text << "')\" -ge " << expected.size() << " ]; }\n"
           << "qm_wait 'the memo text to reach " << expected.size() << " bytes' typed\n"
           << "qm_shot '" << after << "'\n"
           << "touch '" << quit << "'\nwait $pid\n";
    ASSERT_EQ(qmtest::RunOnVirtualDisplay(dir, script.str()), "");
    EXPECT_EQ(ReadText(text), expected);

    std::filesystem::create_directories(QM_ARTEFACT_DIR);
    for (const std::string& png : {before, after})
        std::filesystem::copy_file(
            png, std::string(QM_ARTEFACT_DIR) + "/memo-" + std::filesystem::path(png).filename().string(),
            std::filesystem::copy_options::overwrite_existing);

    // The typed text changed the memo's pixels, and nothing outside it.
    int x = 0, y = 0, w = 0, h = 0;
    std::ifstream(ready) >> x >> y >> w >> h;
    ASSERT_GT(w, 0);
    ASSERT_EQ(qmtest::RunCommand("convert '" + before + "' '" + dir.File("before.ppm") + "'"), 0);
    ASSERT_EQ(qmtest::RunCommand("convert '" + after + "' '" + dir.File("after.ppm") + "'"), 0);
    qmtest::TPpmImage a, b;
    ASSERT_TRUE(qmtest::ReadPpm(dir.File("before.ppm"), a));
    ASSERT_TRUE(qmtest::ReadPpm(dir.File("after.ppm"), b));
    ASSERT_EQ(a.W, b.W);
    int inside = 0, outside = 0;
    for (int py = 0; py < a.H; ++py)
        for (int px = 0; px < a.W; ++px) {
            if (a.At(px, py) == b.At(px, py)) continue;
            const bool in = px >= x && px < x + w && py >= y && py < y + h;
            ++(in ? inside : outside);
        }
    EXPECT_GT(inside, 100) << "the typed characters are drawn";
    EXPECT_EQ(outside, 0);
    // Typed characters take the format before the caret: the grey of the signature line.
    int grey = 0;
    for (int py = y; py < y + h; ++py)
        for (int px = x; px < x + w; ++px)
            if (b.At(px, py) == 0x3C3C3C && a.At(px, py) != 0x3C3C3C) ++grey;
    EXPECT_GT(grey, 20);
}

TEST(MemoScreen, AMemoObjectIsEditedInPlace) {
    REQUIRE_TOOL("Xvfb");
    REQUIRE_TOOL("xdotool");
    REQUIRE_TOOL("import");
    REQUIRE_TOOL("convert");
    qmtest::TempDir dir;
    // A double click on the memo starts the edit; a click at its bottom right puts the caret at
    // the end; typed text; Escape ends the edit and the view draws the memo again.
    qmtest::TScreenEdit e;
    const std::string failed =
        qmtest::RunScreenEdit(dir, QM_MEMO_EDIT_DEMO,
                              "xdotool mousemove $((X+W/2)) $((Y+H-10)) click --repeat 2 --delay 80 1\n"
                              "qm_handled\nxdotool mousemove $((X+W-8)) $((Y+H-8)) click 1\n"
                              "xdotool type --delay 40 ' Buoys moved.'",
                              "Escape", std::string(QM_ARTEFACT_DIR) + "/memo-object-", e);
    ASSERT_EQ(failed, "");
    EXPECT_EQ(e.Text, "Tide table\nHigh water at 6:40 and 19:05, low water at 12:55. Buoys moved.");
    const int x = e.X, y = e.Y, w = e.W, h = e.H;
    const qmtest::TPpmImage shot[3] = {e.Before, e.Editing, e.After};
    // Pixels of the memo's box that differ between two shots.
    const auto changed = [&](const qmtest::TPpmImage& A, const qmtest::TPpmImage& B) {
        int n = 0;
        for (int py = y; py < y + h; ++py)
            for (int px = x; px < x + w; ++px) n += A.At(px, py) != B.At(px, py);
        return n;
    };
    EXPECT_GT(changed(shot[0], shot[1]), 100) << "the typed text shows in the editor";
    EXPECT_GT(changed(shot[0], shot[2]), 100) << "and in the memo drawn afterwards";
    // The editor over the memo looks as the memo drawn by the view: only the caret differs.
    EXPECT_LT(changed(shot[1], shot[2]), h);
}
