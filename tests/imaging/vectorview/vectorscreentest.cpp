// The vector view on a real X server (Xvfb): objects of every kind over a picture, grabbed from
// the screen by ImageMagick, and objects drawn and moved with the mouse driven by xdotool; the
// grabs are kept among the build's artefacts for looking at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "tests/support/testsupport.h"

namespace {

// The demo runs in the background and talks to the script through two files: it writes the screen
// positions of its two boxes to the ready file, and the quit file tells it to end. The colours are
// read afterwards from the grabbed picture, so the checks need no display.
TEST(VectorScreen, ObjectsOverAPictureOnScreen) {
    REQUIRE_TOOL("Xvfb");
    REQUIRE_TOOL("import");
    REQUIRE_TOOL("convert");
    qmtest::TempDir dir;
    const std::string ready = dir.File("ready"), quit = dir.File("quit"), png = dir.File("screen.png");
    // Order matters here: a grab before the ready file exists could miss the form, and the quit
    // file may be touched only after the grab. The final wait keeps the script from returning
    // while the demo still runs.
    std::ostringstream script;
    script << "'" QM_VECT_DEMO "' '" << ready << "' '" << quit << "' &\npid=$!\n"
           << "qm_wait 'the vector demo to report its boxes in the ready file' test -f '" << ready << "'\n"
           << "qm_grab '" << png << "'\ntouch '" << quit << "'\nwait $pid\n";
    ASSERT_EQ(qmtest::RunOnVirtualDisplay(dir, script.str()), "");
    // A ready file that is missing or empty leaves these at -1, because a read that finds no input
    // doesn't touch its target. That is how the check of rx below notices a form that never came
    // up.
    int rx = -1, ry = -1, bx = -1, by = -1;
    std::ifstream(ready) >> rx >> ry >> bx >> by;
    ASSERT_GE(rx, 0) << "the form never reported that it was shown";
    ASSERT_EQ(qmtest::RunCommand("convert '" + png + "' -depth 8 '" + dir.File("screen.ppm") + "'"), 0);
    qmtest::TPpmImage screen;
    ASSERT_TRUE(qmtest::ReadPpm(dir.File("screen.ppm"), screen));
    // The reported positions are used as indices into the grabbed picture, so they are compared
    // with its size before a pixel is read.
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
    // Pure blue painted opaquely would read 0 in the red channel and fail this bound; the upper
    // bound below fails if the picture shows with hardly any blue over it.
    EXPECT_GT(blue[0], 30) << "the picture shows through";
    EXPECT_LT(blue[0], 200);
    // The copy stands after the colour checks, which are EXPECTs and don't end the test, so a
    // picture with wrong colours is still kept. Without overwrite_existing, copy_file would fail
    // on the second run.
    std::filesystem::create_directories(QM_ARTEFACT_DIR);
    std::filesystem::copy_file(png, std::string(QM_ARTEFACT_DIR) + "/vector-objects.png",
                               std::filesystem::copy_options::overwrite_existing);
}

// A box and a line drawn with the mouse, then the box moved: the two screens after drawing and
// after moving.
TEST(VectorScreen, ObjectsDrawnAndMovedWithTheMouse) {
    REQUIRE_TOOL("Xvfb");
    REQUIRE_TOOL("import");
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("xdotool");
    qmtest::TempDir dir;
    const std::string ready = dir.File("ready"), quit = dir.File("quit"), out = dir.File("out");
    const std::string drawn = dir.File("drawn.png"), moved = dir.File("moved.png");
    // A drag in picture pixels: press, five steps, release. The screen is grabbed once the demo has
    // reported the objects drawn and handled the last gesture.
    auto drag = [](int X1, int Y1, int X2, int Y2) {
        // X and Y stay shell variables, since the picture's origin is known only once the script
        // has read the ready file. Multiplying before dividing makes the fifth step land exactly
        // on the end: for 100 to 300 the steps are 140, 180, 220, 260 and 300. The brackets around
        // the differences keep a negative one valid in shell arithmetic.
        std::ostringstream s;
        s << "xdotool mousemove $((X+" << X1 << ")) $((Y+" << Y1 << ")) mousedown 1\n"
          << "for s in 1 2 3 4 5; do xdotool mousemove $((X+" << X1 << "+(" << X2 - X1 << ")*s/5)) $((Y+" << Y1 << "+("
          << Y2 - Y1 << ")*s/5)); done\n"
          << "xdotool mouseup 1\n";
        return s.str();
    };
    std::ostringstream script;
    // The demo's standard output goes to a file, and the script counts its lines to know when both
    // objects exist. The third drag starts at (200, 160), the middle of the finished box, so it
    // takes hold of the box instead of drawing another object. The pointer is parked at (2, 2)
    // before both grabs to keep it off the objects.
    script << "'" QM_VECT_DEMO "' '" << ready << "' '" << quit << "' draw > '" << out << "' &\npid=$!\n"
           << "qm_wait 'the vector demo to report its picture in the ready file' test -f '" << ready << "'\n"
           << "read X Y < '" << ready << "'\n"
           << drag(100, 100, 300, 220) << drag(400, 100, 600, 300) << "two() { [ \"$(wc -l < '" << out
           << "')\" -ge 2 ]; }\n"
           << "qm_wait 'the demo to report two objects drawn' two\n"
           << "xdotool mousemove 2 2\nqm_grab '" << drawn << "'\n"
           << drag(200, 160, 260, 360) << "xdotool mousemove 2 2\nqm_grab '" << moved << "'\n"
           << "touch '" << quit << "'\nwait $pid\n";
    ASSERT_EQ(qmtest::RunOnVirtualDisplay(dir, script.str()), "");
    int x = -1, y = -1;
    std::ifstream(ready) >> x >> y;
    ASSERT_GE(x, 0) << "the form never reported that it was shown";
    std::ifstream made(out);
    const std::string all((std::istreambuf_iterator<char>(made)), std::istreambuf_iterator<char>());
    // The whole output is compared, so this also shows that the third drag moved the box without
    // reporting a new object.
    EXPECT_EQ(all, "new 2 100 100 300 220\nnew 1 400 100 600 300\n") << "a box, then a line, as dragged";
    qmtest::TPpmImage a, b;
    ASSERT_EQ(qmtest::RunCommand("convert '" + drawn + "' -depth 8 '" + dir.File("drawn.ppm") + "'"), 0);
    ASSERT_EQ(qmtest::RunCommand("convert '" + moved + "' -depth 8 '" + dir.File("moved.ppm") + "'"), 0);
    ASSERT_TRUE(qmtest::ReadPpm(dir.File("drawn.ppm"), a));
    ASSERT_TRUE(qmtest::ReadPpm(dir.File("moved.ppm"), b));
    auto is = [](const uint8_t* P, int R, int G, int B) {
        return std::abs(P[0] - R) <= 8 && std::abs(P[1] - G) <= 8 && std::abs(P[2] - B) <= 8;
    };
    // Picture positions need the origin x, y added to become screen positions. The box spans 100
    // to 300 by 100 to 220, so (200, 160) is its middle; the line's middle is ((400 + 600) / 2,
    // (100 + 300) / 2) = (500, 200).
    EXPECT_TRUE(is(a.Pixel(x + 200, y + 160), 255, 128, 0)) << "the box's brush";
    EXPECT_TRUE(is(a.Pixel(x + 500, y + 200), 0, 0, 128)) << "the line's middle";
    // This point near the box's corner is chosen for the second picture: the moved box spans 160
    // to 360 by 300 to 420 and no longer covers it, so the same point must change colour.
    EXPECT_TRUE(is(a.Pixel(x + 120, y + 120), 255, 128, 0));
    EXPECT_TRUE(is(b.Pixel(x + 260, y + 360), 255, 128, 0)) << "the box moved by (60, 200)";
    EXPECT_FALSE(is(b.Pixel(x + 120, y + 120), 255, 128, 0)) << "and left its old place";
    EXPECT_TRUE(is(b.Pixel(x + 500, y + 200), 0, 0, 128)) << "the line stayed";
    std::filesystem::create_directories(QM_ARTEFACT_DIR);
    for (const auto& [from, to] :
         {std::pair{drawn, "vector-mouse-drawn.png"}, std::pair{moved, "vector-mouse-moved.png"}})
        std::filesystem::copy_file(from, std::string(QM_ARTEFACT_DIR) + "/" + to,
                                   std::filesystem::copy_options::overwrite_existing);
}

// An angle placed by three clicks, grabbed while its second arm follows the mouse, then a
// polyline's vertex dragged.
TEST(VectorScreen, AnAngleClickedAndAPolylineVertexDragged) {
    REQUIRE_TOOL("Xvfb");
    REQUIRE_TOOL("import");
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("xdotool");
    qmtest::TempDir dir;
    const std::string ready = dir.File("ready"), quit = dir.File("quit"), out = dir.File("out");
    const std::string placing = dir.File("placing.png"), edited = dir.File("edited.png");
    auto click = [](int X, int Y) {
        // Press and release happen at one spot, unlike in a drag, so each call places one point of
        // the angle.
        std::ostringstream s;
        s << "xdotool mousemove $((X+" << X << ")) $((Y+" << Y << ")) click 1\n";
        return s.str();
    };
    // The clicks of the angle lie far apart, so no two of them make a double click.
    std::ostringstream script;
    // After two clicks the pointer moves to (400, 400) with no button down, and the grab catches
    // the unfinished angle. The third click then fixes the arm at that same point. The script
    // waits for the angle's line before it presses on the polyline's vertex at (700, 100), so that
    // press can't be taken as part of the angle. The vertex ends at 700 + 20 * 5 = 800 and 100 +
    // 20 * 5 = 200.
    script << "'" QM_VECT_DEMO "' '" << ready << "' '" << quit << "' edit > '" << out << "' &\npid=$!\n"
           << "qm_wait 'the vector demo to report its picture in the ready file' test -f '" << ready << "'\n"
           << "read X Y < '" << ready << "'\n"
           << click(100, 400) << click(250, 250)
           << "xdotool mousemove $((X+380)) $((Y+380)) mousemove $((X+400)) $((Y+400))\n"
           << "qm_grab '" << placing << "'\n"
           << click(400, 400) << "qm_wait 'the demo to report the angle placed' grep -q '^angle' '" << out << "'\n"
           << "xdotool mousemove $((X+700)) $((Y+100)) mousedown 1\n"
           << "for s in 1 2 3 4 5; do xdotool mousemove $((X+700+20*s)) $((Y+100+20*s)); done\n"
           << "xdotool mouseup 1 mousemove 2 2\n"
           << "qm_wait 'the demo to report the polyline edited' grep -q '^polyline' '" << out << "'\n"
           << "qm_grab '" << edited << "'\n"
           << "touch '" << quit << "'\nwait $pid\n";
    ASSERT_EQ(qmtest::RunOnVirtualDisplay(dir, script.str()), "");
    int x = -1, y = -1;
    std::ifstream(ready) >> x >> y;
    ASSERT_GE(x, 0) << "the form never reported that it was shown";
    std::ifstream made(out);
    const std::string all((std::istreambuf_iterator<char>(made)), std::istreambuf_iterator<char>());
    // The middle point of the polyline is the dragged one, now (800, 200); the other two must come
    // back unchanged.
    EXPECT_EQ(all, "angle 100 400 250 250 400 400\npolyline 500 100 800 200 700 300\n");
    qmtest::TPpmImage a, b;
    ASSERT_EQ(qmtest::RunCommand("convert '" + placing + "' -depth 8 '" + dir.File("placing.ppm") + "'"), 0);
    ASSERT_EQ(qmtest::RunCommand("convert '" + edited + "' -depth 8 '" + dir.File("edited.ppm") + "'"), 0);
    ASSERT_TRUE(qmtest::ReadPpm(dir.File("placing.ppm"), a));
    ASSERT_TRUE(qmtest::ReadPpm(dir.File("edited.ppm"), b));
    // The tolerance is 40 levels here against 8 in the test above, still far too narrow to confuse
    // the dark blue of the angle with the red of the polyline.
    auto is = [](const uint8_t* P, int R, int G, int B) {
        return std::abs(P[0] - R) <= 40 && std::abs(P[1] - G) <= 40 && std::abs(P[2] - B) <= 40;
    };
    // The points checked are middles of segments: (100, 400) to (250, 250) gives (175, 325), and
    // (250, 250) to (400, 400) gives (325, 325).
    EXPECT_TRUE(is(a.Pixel(x + 175, y + 325), 0, 0, 128)) << "the first arm";
    EXPECT_TRUE(is(a.Pixel(x + 325, y + 325), 0, 0, 128)) << "the second arm, to the mouse";
    EXPECT_TRUE(is(b.Pixel(x + 650, y + 150), 255, 0, 0)) << "the polyline to its dragged vertex";
    // The old segment ran level at y = 100 from 500 to 700. The new one has already dropped to
    // about y = 133 at x = 600, so red here would mean the old segment was still painted.
    EXPECT_FALSE(is(b.Pixel(x + 600, y + 100), 255, 0, 0)) << "not along its old segment";
    EXPECT_TRUE(is(b.Pixel(x + 750, y + 250), 255, 0, 0)) << "and on to its last vertex, which stayed";
    std::filesystem::create_directories(QM_ARTEFACT_DIR);
    for (const auto& [from, to] :
         {std::pair{placing, "vector-angle-placing.png"}, std::pair{edited, "vector-vertex-dragged.png"}})
        std::filesystem::copy_file(from, std::string(QM_ARTEFACT_DIR) + "/" + to,
                                   std::filesystem::copy_options::overwrite_existing);
}

}  // namespace
