// The built program on a virtual X display (Xvfb), driven with xdotool: the window appears with
// its title, the folder tree starts at "/", a row's help shows as a tooltip, the window is
// resized, the semicolon is chosen in the options dialog, and a click on "Exit" ends the program
// and writes the settings file. The screenshots are kept under the build folder (artefacts/) and
// their pixels are checked.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/mainform.h"
#include "tests/support/oracles.h"
#include "tests/support/testsupport.h"

namespace {

using Image = qmtest::TPpmImage;
using qmtest::ReadPpm;

// "key=value" lines.
std::map<std::string, std::string> ReadState(const std::string& Path) {
    std::map<std::string, std::string> out;
    std::ifstream f(Path);
    std::string line;
    while (std::getline(f, line)) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
}

std::vector<int> Numbers(const std::string& Text) {
    std::istringstream in(Text);
    std::vector<int> out;
    for (int v; in >> v;) out.push_back(v);
    return out;
}

// A screenshot's path under the build folder (artefacts/), where it is kept; the one of an earlier
// run is removed.
std::string Artefact(const std::string& Name) {
    std::filesystem::create_directories(QM_ARTEFACT_DIR);
    std::string path = std::string(QM_ARTEFACT_DIR) + "/" + Name;
    std::filesystem::remove(path);
    return path;
}

// The screenshot Png read through a PPM copy at Ppm; false when either step fails.
bool ReadScreenshot(const std::string& Png, const std::string& Ppm, Image& Out) {
    return qmtest::RunCommand("convert '" + Png + "' -depth 8 '" + Ppm + "'") == 0 && ReadPpm(Ppm, Out);
}

// A folder "photos" in Dir holding copies of the two camera pictures; its path.
std::string TwoCameraPictures(const qmtest::TempDir& Dir, const std::string& S40, const std::string& Eos) {
    std::string photos = Dir.File("photos");
    std::filesystem::create_directories(photos);
    qmtest::CopyWritable(S40, photos + "/canon_s40.jpg");
    qmtest::CopyWritable(Eos, photos + "/canon_40d.jpg");
    return photos;
}

// The program run once on a virtual display by a shell script, with its settings under Dir's
// "cfg" and its state file at Dir's "state". The script begins with Start() and ends with End();
// Run() runs it and keeps what it printed. Besides the functions of qmtest::RunOnVirtualDisplay
// the script finds:
//   window VAR NAME       waits for a shown window whose name matches the pattern NAME, into $VAR
//   gone NAME             waits until no shown window's name matches NAME
//   state PATTERN WHAT    waits for a line of the state file to match PATTERN
//   menu KEYS... -- WHAT  gives the keys or mouse actions that open a menu (xdotool's words), and
//                         waits for the menu's window to show
class TDisplayRun {
    const qmtest::TempDir& FDir;  // first: the paths below are made from it

public:
    explicit TDisplayRun(const qmtest::TempDir& Dir) : FDir(Dir) {}
    const std::string Cfg = FDir.File("cfg"), State = FDir.File("state"), Log = FDir.File("run.log");
    // The "key=value" lines the script printed, and all of its output.
    std::map<std::string, std::string> Values;
    std::string Output;

    // The script's output goes to the log; the program starts (opening Folder when one is given)
    // and the script waits for its main window: $W is the window, $pid the program.
    std::string Start(const std::string& Folder = "") const {
        std::string folder;
        if (!Folder.empty()) folder = "QUILLMARK_TEST_FOLDER='" + Folder + "' ";
        return "exec > '" + Log + "' 2>&1\n" + "export XDG_CONFIG_HOME='" + Cfg + "' QUILLMARK_STATE_FILE='" + State +
               "'\n" +
               "shown() { xdotool search --onlyvisible --name \"$1\" 2>/dev/null | head -1; }\n"
               "showing() { [ -n \"$(shown \"$1\")\" ]; }\n"
               "window() { qm_wait \"a window named $2\" showing \"$2\"; eval \"$1=$(shown \"$2\")\"; }\n"
               "none() { [ -z \"$(shown \"$1\")\" ]; }\n"
               "gone() { qm_wait \"the window named $1 to close\" none \"$1\"; }\n"
               "state() { qm_wait \"$2 in the state file\" grep -q \"$1\" '" +
               State +
               "'; }\n"
               "more() { [ \"$(qm_windows)\" -gt \"$1\" ]; }\n"
               "menu() {\n"
               "  m=$(qm_windows); a=; while [ \"$1\" != -- ]; do a=\"$a $1\"; shift; done; shift\n"
               "  xdotool $a; qm_wait \"$* to open\" more \"$m\"\n"
               "}\n" +
               folder + "'" QM_QUILLMARK "' & pid=$!\n" + "window W '^Quillmark$'\n";
    }
    // Start() on the folder of the two camera pictures, going on once the list holds both and the
    // window has the focus.
    std::string StartOnTwoPictures(const std::string& Folder) const {
        return Start(Folder) + "state '^list.count=2' 'the file list holding both pictures'\n" +
               "xdotool windowfocus --sync \"$W\"\n";
    }
    // A click in the middle of the "Exit" button; the script waits for the program to end and
    // prints its exit code.
    std::string End() const {
        return "set -- $(sed -n 's/^exit=//p' '" + State + "')\n" +
               "xdotool mousemove $(( $1 + $3 / 2 )) $(( $2 + $4 / 2 )) click 1\n" +
               "ended() { ! kill -0 $pid 2>/dev/null; }\n" +
               "qm_wait 'the program to end after the click on Exit' ended\n" + "wait $pid; echo \"exit.code=$?\"\n";
    }
    // Runs Script on a virtual display; "" when it ran through, else what went wrong.
    std::string Run(const std::string& Script) {
        std::string failed = qmtest::RunOnVirtualDisplay(FDir, Script);
        Values = ReadState(Log);
        std::ifstream logText(Log);
        Output.assign(std::istreambuf_iterator<char>(logText), std::istreambuf_iterator<char>());
        return failed;
    }
};

TEST(QuillmarkOnADisplay, StartsShowsTheRootAndWritesItsSettingsWhenClosed) {
    REQUIRE_TOOL("Xvfb");
    REQUIRE_TOOL("xdotool");
    REQUIRE_TOOL("import");
    REQUIRE_TOOL("convert");
    qmtest::TempDir dir;
    TDisplayRun program(dir);
    const std::string& state = program.State;
    const std::string ini = program.Cfg + "/Brackwater/Quillmark.ini";
    const std::string png = Artefact("quillmark-window.png");
    const std::string resized = Artefact("quillmark-window-resized.png");
    const std::string options = Artefact("quillmark-options.png");
    const std::string helpMenu = Artefact("quillmark-help-menu.png");
    const std::string about = Artefact("quillmark-about.png");
    std::ostringstream script;
    script << program.Start() << "echo \"window=$W\"\n"
           << "echo \"name=$(xdotool getwindowname \"$W\")\"\n"
           << "state '^title=' 'the window reported'\n"
           << "[ -f '" << ini << "' ] && echo 'ini.before=yes'\n"
           << "qm_grab '" << png
           << "' \"$W\"\n"
           // The mouse over a row with help (SamplesPerPixel, the sixth) shows it in a tooltip; over
           // a row without (FileType, the second) the tooltip goes. Tooltips need the window active.
           // The tooltip's pale background is counted on the screen: waited for, then waited to go;
           // the last grab follows once the tooltip had the time to come back (a second).
           << "tip() { import -window root \"$1\" && convert \"$1\" -fill black +opaque '#FFFFDC' -fill white "
              "-opaque '#FFFFDC' -format '%[fx:round(mean*w*h)]' info:; }\n"
           << "tipshown() { [ \"$(tip '" << dir.File("hint.png") << "')\" -gt 2000 ]; }\n"
           << "tipgone() { [ \"$(tip '" << dir.File("nohint.png") << "')\" -eq 0 ]; }\n"
           << "xdotool windowfocus --sync \"$W\"\n"
           << "set -- $(sed -n 's/^common=//p' '" << state << "')\n"
           << "xdotool mousemove $(( $1 + 60 )) $(( $2 + 118 )) mousemove $(( $1 + 64 )) $(( $2 + 120 ))\n"
           << "qm_wait 'the tooltip of SamplesPerPixel' tipshown\n"
           << "xdotool mousemove $(( $1 + 64 )) $(( $2 + 46 ))\n"
           << "qm_wait 'the tooltip to go over FileType' tipgone\nsleep 1\n"
           << "import -window root '" << dir.File("nohint.png")
           << "'\n"
           // The window made larger, as the user would: the state is written again.
           << "cp '" << state << "' '" << dir.File("state.first") << "'\n"
           << "xdotool windowsize \"$W\" 900 740\n"
           << "state '^client=.* 900 ' 'the client area 900 wide'\n"
           << "qm_grab '" << resized
           << "' \"$W\"\n"
           // "Tools" > "Options": the semicolon chosen and OK pressed, all with the mouse.
           << "set -- $(sed -n 's/^client=//p' '" << state << "')\n"
           << "menu mousemove $(( $1 + 60 )) $(( $2 - 8 )) click 1 -- the Tools menu\n"
           << "xdotool key Down Return\n"
           << "window O '^Options$'\necho \"options=$O\"\n"
           << "qm_grab '" << options << "' \"$O\"\n"
           << "eval $(xdotool getwindowgeometry --shell \"$O\")\n"
           << "xdotool mousemove $(( X + 24 )) $(( Y + 68 )) click 1\n"
           << "xdotool mousemove $(( X + 136 )) $(( Y + 111 )) click 1\n"
           << "gone '^Options$'\n"
           // "Help" opened: its items show their icons; "About ..." shows the about box, which its OK
           // button closes (it has no close box).
           << "set -- $(sed -n 's/^client=//p' '" << state << "')\n"
           << "menu mousemove $(( $1 + 100 )) $(( $2 - 8 )) click 1 -- the Help menu\n"
           << "qm_grab '" << helpMenu << "'\n"
           << "xdotool key Down Down Return\n"
           << "window A '^About \"Quillmark\"$'\necho \"about=$A\"\n"
           << "qm_grab '" << about << "' \"$A\"\n"
           << "eval $(xdotool getwindowgeometry --shell \"$A\")\n"
           << "xdotool mousemove $(( X + 160 )) $(( Y + 408 )) click 1\n"
           << "gone '^About'\n"
           << program.End();
    ASSERT_EQ(program.Run(script.str()), "") << program.Output;
    const auto& run = program.Values;
    const std::string& all = program.Output;

    // The window appeared with its title and its tree at the root.
    ASSERT_FALSE(run.count("window") == 0 || run.at("window").empty()) << all;
    EXPECT_EQ(run.at("name"), "Quillmark");
    const auto shown = ReadState(dir.File("state.first"));
    ASSERT_FALSE(shown.empty()) << "the program never reported its window\n" << all;
    EXPECT_EQ(shown.at("title"), "Quillmark");
    EXPECT_EQ(shown.at("tree.root"), "/");
    EXPECT_EQ(shown.at("tree.selected"), "/");
    EXPECT_EQ(shown.at("list.folder"), "/");
    EXPECT_EQ(shown.at("list.mask"), "*.*");
    EXPECT_EQ(shown.at("filter.index"), "1");

    // The options dialog came up from the menu and went with its OK button.
    EXPECT_FALSE(run.count("options") == 0 || run.at("options").empty()) << all;
    EXPECT_TRUE(std::filesystem::exists(options));
    // So did the about box, from the "Help" menu, which showed the icons of its two items.
    EXPECT_FALSE(run.count("about") == 0 || run.at("about").empty()) << all;
    EXPECT_TRUE(std::filesystem::exists(about));
    {
        Image shot;
        ASSERT_TRUE(ReadScreenshot(helpMenu, dir.File("help.ppm"), shot));
        int book = 0, sign = 0;
        for (int y = 0; y < shot.H; ++y)
            for (int x = 0; x < shot.W; ++x) {
                book += shot.At(x, y) == 0x2850AAu;  // the help book's cover
                sign += shot.At(x, y) == 0x326EC8u;  // the information sign
            }
        EXPECT_GT(book, 30) << "the icon of \"Contents\"";
        EXPECT_GT(sign, 30) << "the icon of \"About ...\"";
    }

    // The click on "Exit" ended the program, which wrote its setting, the semicolon chosen in the
    // options dialog, then and not before.
    EXPECT_EQ(run.count("ini.before"), 0u);
    EXPECT_EQ(run.at("exit.code"), "0");
    std::ifstream iniFile(ini);
    const std::string iniText((std::istreambuf_iterator<char>(iniFile)), std::istreambuf_iterator<char>());
    EXPECT_EQ(iniText, "[Options]\nCellDelim=1\n");

    // The screenshot: the whole window, not blank, with its parts where the window put them.
    Image img;
    ASSERT_TRUE(ReadScreenshot(png, dir.File("shot.ppm"), img));
    const std::vector<int> client = Numbers(shown.at("client")), ok = Numbers(shown.at("exit"));
    ASSERT_EQ(client.size(), 4u);
    ASSERT_EQ(ok.size(), 4u);
    EXPECT_EQ(client[2], quillmark::kMainClientWidth);
    EXPECT_EQ(client[3], quillmark::kMainClientHeight);
    ASSERT_EQ(img.W, client[2]);
    const int menu = img.H - client[3];
    ASSERT_GT(menu, 10) << "the menu bar above the client area";
    std::set<uint32_t> colours;
    for (int y = 0; y < img.H; y += 2)
        for (int x = 0; x < img.W; x += 2) colours.insert(img.At(x, y));
    EXPECT_GT(colours.size(), 20u) << "a blank or nearly blank window";
    // Form background at the gap between the bottom controls.
    EXPECT_EQ(img.At(500, menu + 705), 0xF0F0F0u);
    // The "Exit" button differs from the background around it, and so does the filter combo.
    auto differs = [&](int X0, int Y0, int W, int H) {
        int n = 0;
        for (int y = Y0; y < Y0 + H; ++y)
            for (int x = X0; x < X0 + W; ++x) n += img.At(x, y) != 0xF0F0F0u;
        return n;
    };
    const int okX = ok[0] - client[0], okY = ok[1] - client[1] + menu;
    ASSERT_TRUE(okX >= 0 && okY >= 0 && okX + ok[2] <= img.W && okY + ok[3] <= img.H);
    ASSERT_GE(img.H, menu + 720);
    EXPECT_GT(differs(okX, okY, ok[2], ok[3]), ok[2] * ok[3] / 4) << "the Exit button";
    EXPECT_GT(differs(8, menu + 693, 349, 20), 349 * 20 / 4) << "the filter combo";
    // The tree's selected root row is highlighted: a run of one saturated colour near its top.
    std::map<uint32_t, int> rowColours;
    for (int y = menu + 230; y < menu + 300; ++y)
        for (int x = 20; x < 340; ++x) ++rowColours[img.At(x, y)];
    bool highlight = false;
    for (const auto& [c, n] : rowColours) {
        const int r = int(c >> 16), g = int((c >> 8) & 0xFF), b = int(c & 0xFF);
        highlight = highlight || (n > 3000 && std::max({r, g, b}) - std::min({r, g, b}) > 60);
    }
    EXPECT_TRUE(highlight) << "the selected root row of the tree";

    // The tooltip: its pale background shows while the mouse is over the row with help, and is
    // gone over the row without.
    auto tooltipPixels = [&](const std::string& Png) {
        Image shot;
        if (!ReadScreenshot(Png, Png + ".ppm", shot)) return -1;
        int n = 0;
        for (int y = 0; y < shot.H; ++y)
            for (int x = 0; x < shot.W; ++x) n += shot.At(x, y) == 0xFFFFDCu;
        return n;
    };
    EXPECT_GT(tooltipPixels(dir.File("hint.png")), 2000) << "the help of SamplesPerPixel";
    EXPECT_EQ(tooltipPixels(dir.File("nohint.png")), 0) << "FileType has no help";

    // Made larger, the window keeps the bottom row at its edges: the button 96 pixels from the
    // right and 30 from the bottom, drawn there.
    const auto after = ReadState(state);
    const std::vector<int> client2 = Numbers(after.at("client")), ok2 = Numbers(after.at("exit"));
    ASSERT_EQ(client2.size(), 4u);
    ASSERT_EQ(ok2.size(), 4u);
    EXPECT_EQ(client2[2], 900);
    EXPECT_EQ(ok2[0] - client2[0], client2[2] - 96);
    EXPECT_EQ(ok2[1] - client2[1], client2[3] - 30);
    Image big;
    ASSERT_TRUE(ReadScreenshot(resized, dir.File("resized.ppm"), big));
    ASSERT_EQ(big.W, 900);
    ASSERT_EQ(big.H, 740) << "the window stays on the screen";
    const int okX2 = ok2[0] - client2[0], okY2 = ok2[1] - client2[1] + (big.H - client2[3]);
    ASSERT_TRUE(okX2 >= 0 && okY2 >= 0 && okX2 + ok2[2] <= big.W && okY2 + ok2[3] <= big.H);
    int drawn = 0;
    for (int y = okY2; y < okY2 + ok2[3]; ++y)
        for (int x = okX2; x < okX2 + ok2[2]; ++x) drawn += big.At(x, y) != 0xF0F0F0u;
    EXPECT_GT(drawn, ok2[2] * ok2[3] / 4) << "the Exit button at its new place";
}

}  // namespace

namespace {

// A folder of two camera pictures opened through QUILLMARK_TEST_FOLDER: the first row clicked shows its thumbnail and
// its tabs (the screenshot is kept); a new make typed into the Exif tab's cell and, with the cell
// still being edited, "&Info" > "Save Changes" chosen; "&Info" > "Export" > "CSV ..." chosen with
// the keyboard, a file name typed into the save dialog, the program ended with "Exit". exiftool
// reads the new make, and the CSV file reads back in Python's csv module with the file's row.
TEST(QuillmarkOnADisplay, ShowsACameraPictureAndExportsItsCsv) {
    REQUIRE_TOOL("Xvfb");
    REQUIRE_TOOL("xdotool");
    REQUIRE_TOOL("import");
    REQUIRE_TOOL("python3");
    REQUIRE_TOOL("exiftool");
    REQUIRE_FIXTURE(s40, "jpeg/camera/Canon_PowerShot_S40.jpg");
    REQUIRE_FIXTURE(eos, "jpeg/camera/Canon_40D.jpg");
    qmtest::TempDir dir;
    const std::string photos = TwoCameraPictures(dir, s40, eos), csv = dir.File("out.csv");
    TDisplayRun program(dir);
    const std::string& state = program.State;
    const std::string png = Artefact("quillmark-camera-selected.png");
    const std::string exifPng = Artefact("quillmark-camera-exif.png");
    std::ostringstream script;
    const std::string photo = photos + "/canon_40d.jpg";
    script << program.StartOnTwoPictures(photos)
           // The list's first row (canon_40d.jpg in the list's order), under its header.
           << "set -- $(sed -n 's/^files=//p' '" << state << "')\n"
           << "xdotool mousemove $(( $1 + 40 )) $(( $2 + 30 )) click 1\n"
           << "state '^shown=/' 'a file shown'\n"
           << "echo \"shown=$(sed -n 's/^shown=//p' '" << state << "')\"\n"
           << "qm_grab '" << png
           << "' \"$W\"\n"
           // The "Exif Info" tab, the value cell of EXIF_Make (the second row), the new make typed.
           << "set -- $(sed -n 's/^common=//p' '" << state << "')\n"
           << "xdotool mousemove $(( $1 + 230 )) $(( $2 - 12 )) click 1\n"
           << "state '^tab=2' 'the Exif Info tab'\n"
           << "xdotool mousemove $(( $1 + 235 )) $(( $2 + 41 )) click 1\n"
           << "xdotool type --delay 30 'Canon Quill'\n"
           << "qm_grab '" << exifPng
           << "' \"$W\"\n"
           // "&Info" opens on its first item, "Save Changes": the file is replaced.
           << "before=$(stat -c '%i %y' '" << photo << "')\n"
           << "saved() { [ \"$(stat -c '%i %y' '" << photo << "')\" != \"$before\" ]; }\n"
           << "menu key alt+i -- the Info menu\nxdotool key Return\n"
           << "qm_wait 'the picture saved' saved\n"
           // "&Info", then "Export" (below "Save Changes"), its sub-menu and "CSV ...".
           << "menu key alt+i -- the Info menu\nmenu key Down Right -- the Export menu\nxdotool key Return\n"
           << "window D '^Save As$'\necho \"dialog=$D\"\n"
           << "qm_grab '" << dir.File("dialog.png") << "' \"$D\"\n"
           << "xdotool windowfocus --sync \"$D\"\n"
           << "xdotool type --delay 20 '" << csv << "'; xdotool key Return\n"
           << "gone '^Save As$'\n"
           << "written() { [ -s '" << csv << "' ]; }\nqm_wait 'the CSV file' written\n"
           << program.End();
    ASSERT_EQ(program.Run(script.str()), "") << program.Output;
    const auto& run = program.Values;
    const std::string& all = program.Output;
    EXPECT_EQ(run.count("shown") ? run.at("shown") : "", photos + "/canon_40d.jpg") << all;
    EXPECT_FALSE(run.count("dialog") == 0 || run.at("dialog").empty()) << all;
    EXPECT_EQ(run.count("exit.code") ? run.at("exit.code") : "", "0") << all;

    // The screenshot: the thumbnail, fitted into the preview, is drawn.
    Image img;
    ASSERT_TRUE(ReadScreenshot(png, dir.File("shot.ppm"), img));
    const int menu = img.H - quillmark::kMainClientHeight;
    std::set<uint32_t> preview;
    for (int y = menu + 20; y < menu + 190; y += 2)
        for (int x = 100; x < 250; x += 2) preview.insert(img.At(x, y));
    EXPECT_GT(preview.size(), 500u) << "a picture in the preview";

    // The CSV file: a header and one row of 167 cells (each followed by the delimiter).
    ASSERT_TRUE(std::filesystem::exists(csv)) << all;
    std::ofstream(dir.File("check.py"))
        << "import csv, sys\n"
        << "rows = list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8')))\n"
        << "print(len(rows), *sorted({len(r) for r in rows}), rows[1][0], rows[1][2], rows[0][86], rows[1][86])\n";
    std::string out;
    ASSERT_EQ(qmtest::RunCommand("python3 '" + dir.File("check.py") + "' '" + csv + "'", &out), 0) << out;
    EXPECT_EQ(out, "2 168 canon_40d.jpg 100 EXIF_ImageDescription \n");

    // The typed make was saved, and the export read the saved file.
    EXPECT_EQ(qmtest::ExiftoolValues(photos + "/canon_40d.jpg", "-IFD0:Make"), "Canon Quill");
    std::ofstream(dir.File("make.py")) << "import csv, sys\n"
                                       << "rows = list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8')))\n"
                                       << "print(rows[0][87], rows[1][87])\n";
    std::string column;
    ASSERT_EQ(qmtest::RunCommand("python3 '" + dir.File("make.py") + "' '" + csv + "'", &column), 0) << column;
    EXPECT_EQ(column, "EXIF_Make Canon Quill\n");
}

}  // namespace

namespace {

// Each splitter dragged with the mouse (the preview's, the folder tree's and the left column's),
// then a tab and a file clicked: the drags apply, the mouse is free after each of them (no other
// program is kept from taking the pointer), and the clicks land: the tab changes and the file's
// information fills it. The screenshots are kept.
TEST(QuillmarkOnADisplay, ClicksLandAfterEachSplitterIsDragged) {
    REQUIRE_TOOL("Xvfb");
    REQUIRE_TOOL("xdotool");
    REQUIRE_TOOL("import");
    REQUIRE_TOOL("convert");
    REQUIRE_FIXTURE(s40, "jpeg/camera/Canon_PowerShot_S40.jpg");
    REQUIRE_FIXTURE(eos, "jpeg/camera/Canon_40D.jpg");
    qmtest::TempDir dir;
    const std::string photos = TwoCameraPictures(dir, s40, eos);
    TDisplayRun program(dir);
    const std::string& state = program.State;
    const std::string dragged = Artefact("quillmark-splitters-dragged.png");
    const std::string clicked = Artefact("quillmark-clicked-after-drags.png");
    std::ostringstream script;
    script << program.StartOnTwoPictures(photos) << "echo \"sizes.before=$(sed -n 's/^sizes=//p' '" << state
           << "')\"\n"
           // A drag with the left button from the splitter's middle by (dx, dy), in two moves; the
           // state file is waited for until the sizes changed.
           << "drag() {\n"
           << "  key=$1; dx=$2; dy=$3; before=$(sed -n 's/^sizes=//p' '" << state << "')\n"
           << "  set -- $(sed -n \"s/^$key=//p\" '" << state << "')\n"
           << "  cx=$(( $1 + $3 / 2 )); cy=$(( $2 + $4 / 2 ))\n"
           << "  xdotool mousemove $cx $cy mousedown 1 mousemove $(( cx + dx / 2 )) $(( cy + dy / 2 )) \\\n"
           << "    mousemove $(( cx + dx )) $(( cy + dy )) mouseup 1\n"
           << "  moved() { [ \"$(sed -n 's/^sizes=//p' '" << state << "')\" != \"$before\" ]; }\n"
           << "  qm_wait \"the sizes to change after $key was dragged\" moved\n"
           // Another program asks for the pointer (ImageMagick's import grabs it to let the user
           // pick a window): refused at once while the program still holds it, else import waits
           // for a click that never comes and is stopped.
           << "  timeout 2 import '" << dir.File("pick.png") << "' 2> '" << dir.File("pick.err") << "'\n"
           << "  grep -qi grab '" << dir.File("pick.err") << "' && echo \"grabbed.$key=yes\"\n"
           << "  echo \"sizes.$key=$(sed -n 's/^sizes=//p' '" << state << "')\"\n"
           << "}\n"
           << "drag split2 0 30\n"
           << "drag split1 0 -40\n"
           << "drag split4 40 0\n"
           << "qm_grab '" << dragged
           << "' \"$W\"\n"
           // The "Exif Info" tab, then the list's first row.
           << "set -- $(sed -n 's/^common=//p' '" << state << "')\n"
           << "xdotool mousemove $(( $1 + 230 )) $(( $2 - 12 )) click 1\n"
           << "state '^tab=2' 'the Exif Info tab'\n"
           << "set -- $(sed -n 's/^files=//p' '" << state << "')\n"
           << "xdotool mousemove $(( $1 + 40 )) $(( $2 + 30 )) click 1\n"
           << "state '^shown=/' 'a file shown'\n"
           << "qm_grab '" << clicked << "' \"$W\"\n"
           << "echo \"tab=$(sed -n 's/^tab=//p' '" << state << "')\"\n"
           << "echo \"shown=$(sed -n 's/^shown=//p' '" << state << "')\"\n"
           << "echo \"exif.rows=$(sed -n 's/^exif.rows=//p' '" << state << "')\"\n"
           << program.End();
    ASSERT_EQ(program.Run(script.str()), "") << program.Output;
    const auto& run = program.Values;
    const std::string& all = program.Output;
    auto value = [&](const std::string& Key) { return run.count(Key) ? run.at(Key) : std::string("?"); };

    // Preview height, tree height, left column width: at the start, then after each drag.
    EXPECT_EQ(Numbers(value("sizes.before")), (std::vector<int>{200, 226, 353})) << all;
    EXPECT_EQ(Numbers(value("sizes.split2")), (std::vector<int>{230, 226, 353})) << all;
    EXPECT_EQ(Numbers(value("sizes.split1")), (std::vector<int>{230, 186, 353})) << all;
    EXPECT_EQ(Numbers(value("sizes.split4")), (std::vector<int>{230, 186, 393})) << all;
    for (const char* key : {"grabbed.split2", "grabbed.split1", "grabbed.split4"})
        EXPECT_EQ(run.count(key), 0u) << key << " still held the pointer\n" << all;
    // The clicks landed: the tab changed, the file shows with its Exif rows.
    EXPECT_EQ(value("tab"), "2") << all;
    EXPECT_EQ(value("shown"), photos + "/canon_40d.jpg") << all;
    EXPECT_EQ(value("exif.rows"), "50") << all;
    EXPECT_EQ(value("exit.code"), "0") << all;

    // The last screenshot shows the Exif rows: many dark text pixels right of the left column.
    Image img;
    ASSERT_TRUE(ReadScreenshot(clicked, dir.File("clicked.ppm"), img));
    int dark = 0;
    for (int y = 60; y < img.H - 60; ++y)
        for (int x = 420; x < img.W - 10; ++x)
            dark += (img.At(x, y) & 0xFFu) < 80 && ((img.At(x, y) >> 8) & 0xFFu) < 80;
    EXPECT_GT(dark, 2000) << "the Exif rows' text";
}

}  // namespace

namespace {

// Another program (exiftool) rewrites the shown picture's Software while the window shows it: the
// Exif tab shows the new value. Copyright is typed into its cell; another rewrite (of
// ImageDescription) comes while the typed text is pending and leaves it; "Save Changes" then
// writes Copyright and nothing else: exiftool reads all three values, and every other tag of the
// file is as the other program left it. The screenshots are kept.
TEST(QuillmarkOnADisplay, AnotherProgramsEditOfTheShownFileSurvivesSaveChanges) {
    REQUIRE_TOOL("Xvfb");
    REQUIRE_TOOL("xdotool");
    REQUIRE_TOOL("import");
    REQUIRE_TOOL("exiftool");
    REQUIRE_FIXTURE(s40, "jpeg/camera/Canon_PowerShot_S40.jpg");
    REQUIRE_FIXTURE(eos, "jpeg/camera/Canon_40D.jpg");
    qmtest::TempDir dir;
    const std::string photos = TwoCameraPictures(dir, s40, eos), photo = photos + "/canon_40d.jpg";
    ASSERT_EQ(qmtest::ExiftoolValues(photo, "-IFD0:Software"), "GIMP 2.4.5");
    TDisplayRun program(dir);
    const std::string& state = program.State;
    const std::string otherPng = Artefact("quillmark-read-again.png");
    const std::string typedPng = Artefact("quillmark-read-again-typed-kept.png");
    const std::string savedPng = Artefact("quillmark-read-again-saved.png");
    const std::string exiftool = "exiftool -q -overwrite_original ";
    std::ostringstream script;
    script << program.StartOnTwoPictures(photos) << "set -- $(sed -n 's/^files=//p' '" << state << "')\n"
           << "xdotool mousemove $(( $1 + 40 )) $(( $2 + 30 )) click 1\n"
           << "state '^shown=.*canon_40d.jpg$' 'canon_40d.jpg shown'\n"
           << "set -- $(sed -n 's/^common=//p' '" << state << "')\n"
           << "xdotool mousemove $(( $1 + 230 )) $(( $2 - 12 )) click 1\n"
           << "state '^tab=2' 'the Exif Info tab'\n"
           << "state '^exif.EXIF_Software=GIMP 2.4.5$' 'the Software of the file'\n"
           // The other program's edit, nothing typed here: the tab follows.
           << exiftool << "'-Software=OtherSoft 1.0' '" << photo << "'\n"
           << "state '^exif.EXIF_Software=OtherSoft 1.0$' 'the other Software in the tab'\n"
           << "state '^status=.*read again' 'the status line telling'\n"
           << "qm_grab '" << otherPng << "' \"$W\"\n"
           << "echo \"status.first=$(sed -n 's/^status=//p' '" << state
           << "')\"\n"
           // The value cell of EXIF_Make (the second row), then down to EXIF_Copyright, typed into.
           << "xdotool mousemove $(( $1 + 235 )) $(( $2 + 41 )) click 1\n"
           << "state '^exif.current=EXIF_Make$' 'the Make row'\n"
           << "current() { sed -n 's/^exif.current=//p' '" << state << "'; }\n"
           << "moved() { [ \"$(current)\" != \"$was\" ]; }\n"
           << "for i in $(seq 49); do [ \"$(current)\" = EXIF_Copyright ] && break; was=$(current); xdotool key Down; "
              "qm_wait \"the row below $was\" moved; done\n"
           << "state '^exif.current=EXIF_Copyright$' 'the Copyright row'\n"
           << "xdotool type --delay 30 'Quill Copyright'\n"
           << "state '^exif.EXIF_Copyright=Quill Copyright$' 'the typed Copyright'\n"
           // Another edit by the other program while the typed text is pending.
           << exiftool << "'-ImageDescription=From elsewhere' '" << photo << "'\n"
           << "state '^exif.EXIF_ImageDescription=From elsewhere$' 'the other ImageDescription'\n"
           << "echo \"copyright.kept=$(sed -n 's/^exif.EXIF_Copyright=//p' '" << state << "')\"\n"
           << "echo \"software.kept=$(sed -n 's/^exif.EXIF_Software=//p' '" << state << "')\"\n"
           << "echo \"status.typed=$(sed -n 's/^status=//p' '" << state << "')\"\n"
           << "qm_grab '" << typedPng << "' \"$W\"\n"
           << "cp '" << photo << "' '" << dir.File("before-save.jpg")
           << "'\n"
           // "&Info" > "Save Changes".
           << "before=$(stat -c '%i %y' '" << photo << "')\n"
           << "saved() { [ \"$(stat -c '%i %y' '" << photo << "')\" != \"$before\" ]; }\n"
           << "menu key alt+i -- the Info menu\nxdotool key Return\n"
           << "qm_wait 'the picture saved' saved\n"
           << "state '^status=$' 'the status line cleared'\n"
           << "qm_grab '" << savedPng << "' \"$W\"\n"
           << program.End();
    ASSERT_EQ(program.Run(script.str()), "") << program.Output;
    const auto& run = program.Values;
    const std::string& all = program.Output;
    auto value = [&](const std::string& Key) { return run.count(Key) ? run.at(Key) : std::string("?"); };
    EXPECT_EQ(value("status.first"), "\"canon_40d.jpg\" was changed by another program and read again.") << all;
    EXPECT_EQ(value("copyright.kept"), "Quill Copyright") << all;
    EXPECT_EQ(value("software.kept"), "OtherSoft 1.0") << all;
    EXPECT_EQ(value("status.typed"),
              "\"canon_40d.jpg\" was changed by another program and read again; the changes typed here are kept.")
        << all;
    EXPECT_EQ(value("exit.code"), "0") << all;

    // Both programs' changes are in the file, as exiftool reads it.
    std::string dump;
    ASSERT_EQ(qmtest::RunCommand(
                  "exiftool -a -G1 -s -IFD0:Software -IFD0:ImageDescription -IFD0:Copyright '" + photo + "'", &dump),
              0);
    EXPECT_EQ(dump,
              "[IFD0]          Software                        : OtherSoft 1.0\n"
              "[IFD0]          ImageDescription                : From elsewhere\n"
              "[IFD0]          Copyright                       : Quill Copyright\n");
    // And nothing else of what the other program left changed (the longer first directory moves,
    // the thumbnail stays where it was; its bytes are compared).
    const auto before = qmtest::ExiftoolStoredTags(dir.File("before-save.jpg"));
    const auto after = qmtest::ExiftoolStoredTags(photo);
    EXPECT_EQ(qmtest::DumpDifferences(before, after), (std::set<std::string>{"IFD0:Copyright"}));
    EXPECT_EQ(qmtest::ExiftoolBinary(photo, "ThumbnailImage"),
              qmtest::ExiftoolBinary(dir.File("before-save.jpg"), "ThumbnailImage"));
}

}  // namespace

namespace {

// Cells typed into, then the shown file left: another file, another folder, "Exit" and the window's
// close box (the message a window manager sends). Each way is answered Save (Return), Discard (its
// letter D) and Cancel (Escape): the file is written, left as it was, or stays selected with the
// typing. Without typing, and after Escape, nothing is asked. A filter that hides the shown file
// leaves nothing: it stays shown with its typing, nothing is asked and no other file is shown, Save
// Changes saves it, and the filter that lists it again selects its row. Five runs of the program,
// each ending with "Exit" or the close box; the question's screenshot is kept.
TEST(QuillmarkOnADisplay, TypedCellsAreSavedDiscardedOrKeptAsAnsweredWhenTheFileIsLeft) {
    REQUIRE_TOOL("Xvfb");
    REQUIRE_TOOL("xdotool");
    REQUIRE_TOOL("import");
    REQUIRE_TOOL("python3");
    REQUIRE_TOOL("exiftool");
    REQUIRE_FIXTURE(s40, "jpeg/camera/Canon_PowerShot_S40.jpg");
    REQUIRE_FIXTURE(eos, "jpeg/camera/Canon_40D.jpg");
    const std::string question = Artefact("quillmark-save-question.png");
    std::vector<int> box, client;  // the question's window and the main window's client area
    // Each run: its steps (the functions below), then what it printed and should have.
    const struct {
        const char* Name;
        const char* Steps;
        std::vector<std::pair<std::string, std::string>> Want;
        bool WithTiff = false;  // c.tif beside the two pictures
    } runs[] = {
        {"another file",
         "showa; typecopy 'Saved on leaving'; leave tofile Return; state '^shown=.*/b.jpg$' 'b.jpg shown'\n"
         "note filesave\n"
         "showa; typecopy 'Discarded'; snap; leave tofile d; state '^shown=.*/b.jpg$' 'b.jpg shown'\n"
         "note filediscard\n"
         "showa; typecopy 'Kept by Cancel'; leave tofile Escape; note filecancel\n"
         "leave toexit Return; ended\n",
         {{"filesave.copyright", "Saved on leaving"},
          {"filesave.shown", "b.jpg"},
          {"filediscard.copyright", "Saved on leaving"},
          {"filediscard.same", "yes"},
          {"filediscard.shown", "b.jpg"},
          {"filecancel.shown", "a.jpg"},
          {"filecancel.selected", "a.jpg"},
          {"filecancel.cell", "Kept by Cancel"},
          {"filecancel.copyright", "Saved on leaving"},
          {"end.copyright", "Kept by Cancel"}}},
        {"another folder",
         "showa; typecopy 'Saved on a folder'; leave tofolder Return; state '^tree.selected=.*/other/$' 'other'\n"
         "note foldersave; back\n"
         "showa; typecopy 'Discarded'; snap; leave tofolder d; state '^tree.selected=.*/other/$' 'other'\n"
         "note folderdiscard; back\n"
         "showa; typecopy 'Kept by Cancel'; snap; leave tofolder Escape; note foldercancel\n"
         "leave toclose d; ended\n",
         {{"foldersave.copyright", "Saved on a folder"},
          {"foldersave.tree", "other"},
          {"folderdiscard.copyright", "Saved on a folder"},
          {"folderdiscard.same", "yes"},
          {"folderdiscard.tree", "other"},
          {"foldercancel.tree", "photos"},
          {"foldercancel.shown", "a.jpg"},
          {"foldercancel.selected", "a.jpg"},
          {"foldercancel.cell", "Kept by Cancel"},
          {"end.same", "yes"}}},
        {"Exit and the close box cancelled",
         "showa; typecopy 'Kept by Cancel'; snap; leave toexit Escape; note exitcancel\n"
         "leave toclose Escape; note closecancel\n"
         "leave toexit d; ended\n",
         {{"exitcancel.shown", "a.jpg"},
          {"exitcancel.cell", "Kept by Cancel"},
          {"closecancel.shown", "a.jpg"},
          {"closecancel.cell", "Kept by Cancel"},
          {"end.same", "yes"}}},
        {"nothing typed, or Escape",
         "showa; unasked tofile; state '^shown=.*/b.jpg$' 'b.jpg shown'; note untyped\n"
         "showa; typecopy 'Thrown away'; xdotool key Escape; state '^exif.EXIF_Copyright=$' 'the cell put back'\n"
         "unasked tofile; state '^shown=.*/b.jpg$' 'b.jpg shown'; note escaped\n"
         "showa; typecopy 'Saved on closing'; leave toclose Return; ended\n",
         {{"untyped.windows", "0"},
          {"untyped.shown", "b.jpg"},
          {"escaped.windows", "0"},
          {"escaped.shown", "b.jpg"},
          {"end.copyright", "Saved on closing"}}},
        {"a filter that hides the file",
         "showa; typecopy 'Kept through a filter'; snap; choosefilter 2; state '^list.count=1$' 'c.tif alone'\n"
         "note filtered; unaskedyet; filtershot\n"
         "savechanges; note filtersaved\n"
         "choosefilter 1; state '^list.count=3$' 'every file'; note filterback\n"
         "unasked toexit; ended\n",
         {{"filtered.windows", "0"},
          {"filtered.shown", "a.jpg"},
          {"filtered.selected", ""},
          {"filtered.cell", "Kept through a filter"},
          {"filtered.same", "yes"},
          {"filtersaved.copyright", "Kept through a filter"},
          {"filtersaved.shown", "a.jpg"},
          {"filterback.shown", "a.jpg"},
          {"filterback.selected", "a.jpg"},
          {"filterback.cell", "Kept through a filter"},
          {"end.copyright", "Kept through a filter"}},
         true},
    };
    for (const auto& r : runs) {
        SCOPED_TRACE(r.Name);
        qmtest::TempDir dir;
        const std::string photos = dir.File("pics/photos"), other = dir.File("pics/other");
        std::filesystem::create_directories(photos);
        std::filesystem::create_directories(other);
        qmtest::CopyWritable(eos, photos + "/a.jpg");
        qmtest::CopyWritable(s40, photos + "/b.jpg");
        qmtest::CopyWritable(s40, other + "/c.jpg");
        if (r.WithTiff) qmtest::CopyWritable(qmtest::TestDataPath("tiffedit/interchangestrips.tif"), photos + "/c.tif");
        ASSERT_EQ(qmtest::ExiftoolValues(photos + "/a.jpg", "-IFD0:Copyright"), "");
        const std::string a = photos + "/a.jpg", snap = dir.File("snap.jpg");
        TDisplayRun program(dir);
        const std::string& state = program.State;
        std::ostringstream script;
        script << program.Start(photos) << "state '^list.count=" << (r.WithTiff ? 3 : 2)
               << "$' 'the file list holding every file'\n"
               << "xdotool windowfocus --sync \"$W\"\n"
               << "val() { sed -n \"s/^$1=//p\" '" << state
               << "'; }\n"
               // The list's first row clicked: a.jpg shown.
               << "showa() {\n"
               << "  set -- $(val files); xdotool mousemove $(( $1 + 40 )) $(( $2 + 30 )) click 1\n"
               << "  state '^shown=.*/photos/a.jpg$' 'a.jpg shown'\n"
               << "}\n"
               // The text typed into the Exif tab's Copyright cell (the fifteenth row, 16 pixels each).
               << "typecopy() {\n"
               << "  t=$1; set -- $(val common)\n"
               << "  xdotool mousemove $(( $1 + 230 )) $(( $2 - 12 )) click 1\n"
               << "  state '^tab=2' 'the Exif Info tab'\n"
               << "  xdotool mousemove $(( $1 + 235 )) $(( $2 + 41 + 13 * 16 )) click 1\n"
               << "  state '^exif.current=EXIF_Copyright$' 'the Copyright row'\n"
               << "  xdotool type --delay 20 \"$t\"\n"
               << "  state \"^exif.EXIF_Copyright=$t\\$\" \"the typed Copyright\"\n"
               << "}\n"
               << "snap() { cp '" << a << "' '" << snap
               << "'; }\n"
               // The ways to leave a.jpg: b.jpg (the list's last row), the folder "other" (above
               // "photos" in the tree), "Exit", the close box.
               << "tofile() {\n"
               << "  set -- $(val files); xdotool mousemove $(( $1 + 40 )) $(( $2 + 30 )) click 1\n"
               << "  state '^focus=list$' 'the file list with the keyboard'; xdotool key End\n"
               << "}\n"
               << "ontree() { [ \"$(val focus)\" = tree ] || { xdotool key shift+Tab; sleep 0.2; false; }; }\n"
               << "tofolder() {\n"
               << "  set -- $(val files); xdotool mousemove $(( $1 + 40 )) $(( $2 + 30 )) click 1\n"
               << "  state '^focus=list$' 'the file list with the keyboard'\n"
               << "  qm_wait 'the folder tree with the keyboard' ontree; xdotool key Up\n"
               << "}\n"
               << "toexit() { set -- $(val exit); xdotool mousemove $(( $1 + $3 / 2 )) $(( $2 + $4 / 2 )) click 1; }\n"
               << "toclose() {\n"
               << "  python3 - \"$W\" <<'PY'\n"
               << "import ctypes, sys\n"
               << "x = ctypes.cdll.LoadLibrary('libX11.so.6')\n"
               << "x.XOpenDisplay.restype = ctypes.c_void_p\n"
               << "x.XOpenDisplay.argtypes = [ctypes.c_char_p]\n"
               << "x.XInternAtom.restype = ctypes.c_ulong\n"
               << "x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]\n"
               << "class Message(ctypes.Structure):\n"
               << "    _fields_ = [('type', ctypes.c_int), ('serial', ctypes.c_ulong), ('send_event', ctypes.c_int),\n"
               << "                ('display', ctypes.c_void_p), ('window', ctypes.c_ulong),\n"
               << "                ('message_type', ctypes.c_ulong), ('format', ctypes.c_int), ('l', ctypes.c_long * "
                  "5)]\n"
               << "class Event(ctypes.Union):\n"
               << "    _fields_ = [('xclient', Message), ('pad', ctypes.c_long * 24)]\n"
               << "x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,\n"
               << "                         ctypes.POINTER(Event)]\n"
               << "x.XFlush.argtypes = x.XCloseDisplay.argtypes = [ctypes.c_void_p]\n"
               << "d = x.XOpenDisplay(None)\n"
               << "e = Event()\n"
               << "e.xclient.type = 33  # ClientMessage\n"
               << "e.xclient.window = int(sys.argv[1])\n"
               << "e.xclient.message_type = x.XInternAtom(d, b'WM_PROTOCOLS', 0)\n"
               << "e.xclient.format = 32\n"
               << "e.xclient.l[0] = x.XInternAtom(d, b'WM_DELETE_WINDOW', 0)\n"
               << "x.XSendEvent(d, e.xclient.window, 0, 0, ctypes.byref(e))\n"
               << "x.XFlush(d)\n"
               << "x.XCloseDisplay(d)\n"
               << "PY\n"
               << "}\n"
               // One way to leave, the question waited for and answered with a key; its first
               // screenshot kept.
               << "leave() {\n"
               << "  n=$(qm_windows); $1\n"
               << "  qm_wait 'the question' more \"$n\"\n"
               << "  Q=$(xdotool search --onlyvisible --name '^Quillmark$' | grep -vx \"$W\" | head -1)\n"
               << "  [ -n \"$Q\" ] || qm_fail 'the question has no window of its own'\n"
               << "  if [ ! -f '" << question << "' ]; then\n"
               << "    qm_grab '" << question << "'\n"
               << "    eval $(xdotool getwindowgeometry --shell \"$Q\"); echo \"box=$X $Y $WIDTH $HEIGHT\"\n"
               << "    echo \"main=$(val client)\"\n"
               << "  fi\n"
               << "  xdotool windowfocus --sync \"$Q\"; xdotool key \"$2\"\n"
               << "  closed() { [ \"$(qm_windows)\" -le \"$n\" ]; }\n"
               << "  qm_wait 'the question to close' closed\n"
               << "}\n"
               // A way to leave that asks nothing: no window comes.
               << "unasked() { n=$(qm_windows); $1; }\n"
               // The filter combo box (left in the "Exit" button's row) opened with a click, and
               // its entry Index chosen with the keyboard (the entry shown is "All Files", 1).
               << "choosefilter() {\n"
               << "  n=$(qm_windows); c=$(val client); set -- $1 $(val exit); set -- $1 ${c%% *} $3\n"
               << "  xdotool mousemove $(( $2 + 100 )) $(( $3 + 10 )) click 1; qm_wait 'the filters' more \"$n\"\n"
               << "  if [ \"$1\" -gt 1 ]; then xdotool key Down; else xdotool key Up; fi; xdotool key Return\n"
               << "  state \"^filter.index=$1\\$\" \"filter $1\"\n"
               << "}\n"
               << "unaskedyet() { [ \"$(qm_windows)\" -le \"$n\" ] || qm_fail 'a question came'; }\n"
               << "filtershot() { qm_grab '" << Artefact("quillmark-filter-hides-typed-file.png")
               << "' \"$W\"; }\n"
               // "&Info" > "Save Changes", waited for until the file is written.
               << "savechanges() {\n"
               << "  before=$(stat -c '%i %y' '" << a << "')\n"
               << "  saved() { [ \"$(stat -c '%i %y' '" << a << "')\" != \"$before\" ]; }\n"
               << "  menu key alt+i -- the Info menu; xdotool key Return\n"
               << "  qm_wait 'the picture saved' saved\n"
               << "}\n"
               << "note() {\n"
               << "  sleep 0.3\n"
               << "  echo \"$1.copyright=$(exiftool -s3 -IFD0:Copyright '" << a << "')\"\n"
               << "  echo \"$1.same=$(cmp -s '" << a << "' '" << snap << "' && echo yes || echo no)\"\n"
               << "  echo \"$1.shown=$(basename \"$(val shown)\")\"\n"
               << "  echo \"$1.selected=$(val list.selected)\"\n"
               << "  echo \"$1.cell=$(val exif.EXIF_Copyright)\"\n"
               << "  echo \"$1.tree=$(basename \"$(val tree.selected)\")\"\n"
               << "  echo \"$1.windows=$(( $(qm_windows) - ${n:-0} ))\"\n"
               << "}\n"
               // Back to "photos" from "other" (nothing typed there: nothing asked).
               << "back() { xdotool key Down; state '^tree.selected=.*/photos/$' 'photos again'; "
                  "state '^list.count=2' 'both pictures'; }\n"
               << "ended() {\n"
               << "  gone() { ! kill -0 $pid 2>/dev/null; }\n"
               << "  qm_wait 'the program to end' gone; wait $pid; echo \"exit.code=$?\"\n"
               << "  echo \"end.copyright=$(exiftool -s3 -IFD0:Copyright '" << a << "')\"\n"
               << "  echo \"end.same=$(cmp -s '" << a << "' '" << snap << "' && echo yes || echo no)\"\n"
               << "}\n"
               << r.Steps;
        ASSERT_EQ(program.Run(script.str()), "") << program.Output;
        const auto& run = program.Values;
        auto value = [&](const std::string& Key) { return run.count(Key) ? run.at(Key) : std::string("?"); };
        for (const auto& [key, want] : r.Want) EXPECT_EQ(value(key), want) << key << "\n" << program.Output;
        EXPECT_EQ(value("exit.code"), "0") << program.Output;
        if (run.count("box")) {
            box = Numbers(run.at("box"));
            client = Numbers(value("main"));
        }
    }

    // The question: a window of its own over the main window's client area, drawn (its text and
    // buttons dark on the dialog's grey).
    ASSERT_EQ(box.size(), 4u);
    ASSERT_EQ(client.size(), 4u);
    EXPECT_GE(box[2], 200);
    EXPECT_GE(box[3], 60);
    EXPECT_GE(box[0], client[0]);
    EXPECT_GE(box[1], client[1]);
    EXPECT_LE(box[0] + box[2], client[0] + client[2]);
    EXPECT_LE(box[1] + box[3], client[1] + client[3]);
    Image shot;
    ASSERT_TRUE(ReadScreenshot(question, question + ".ppm", shot));
    ASSERT_LE(box[0] + box[2], shot.W);
    ASSERT_LE(box[1] + box[3], shot.H);
    int grey = 0, dark = 0;
    for (int y = box[1]; y < box[1] + box[3]; ++y)
        for (int x = box[0]; x < box[0] + box[2]; ++x) {
            const uint32_t c = shot.At(x, y);
            const uint32_t r = c >> 16, g = (c >> 8) & 0xFFu, b = c & 0xFFu;
            grey += r == g && g == b && r >= 230 && r <= 245;
            dark += r < 80 && g < 80 && b < 80;
        }
    EXPECT_GT(grey, box[2] * box[3] / 2) << "the dialog's ground";
    EXPECT_GT(dark, 150) << "its text and buttons";
}

}  // namespace
