// A text object of the vector view edited in place on a real X server (Xvfb), driven by xdotool
// and grabbed by ImageMagick before, while and after typing; the grabs are kept among the build's
// artefacts for looking at.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/testsupport.h"

namespace {

TEST(TextScreen, ATextObjectIsEditedInPlace) {
    REQUIRE_TOOL("Xvfb");
    REQUIRE_TOOL("xdotool");
    REQUIRE_TOOL("import");
    REQUIRE_TOOL("convert");
    qmtest::TempDir dir;
    // A double click on the text starts the edit; End, typed text; Enter ends the edit and the
    // view draws the text again.
    qmtest::TScreenEdit e;
    const std::string failed =
        qmtest::RunScreenEdit(dir, QM_TEXT_EDIT_DEMO,
                              "xdotool mousemove $((X+W/2)) $((Y+H/2)) click --repeat 2 --delay 80 1\n"
                              "qm_handled\nxdotool key End\nxdotool type --delay 40 ' north'",
                              "Return", std::string(QM_ARTEFACT_DIR) + "/text-object-", e);
    ASSERT_EQ(failed, "");
    EXPECT_EQ(e.Text, "Harbour entrance north");
    const int x = e.X, y = e.Y, w = e.W, h = e.H;
    const qmtest::TPpmImage shot[3] = {e.Before, e.Editing, e.After};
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
