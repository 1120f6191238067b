// Helpers shared by the tests: temporary folders, independent tools, sample pictures.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qmtest {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return FPath; }
    std::string File(const std::string& Name) const { return FPath + "/" + Name; }

private:
    std::string FPath;
};

bool ToolAvailable(const std::string& Tool);
// Runs a shell command; answers its exit status and fills Output with what it printed on stdout.
int RunCommand(const std::string& Command, std::string* Output = nullptr);
// The command that runs this test program again with the tests Filter names, as a whole run: a
// shard of the suite (GTEST_TOTAL_SHARDS) does not pass its share on to the new process.
std::string SelfCommand(const std::string& Filter);
// Runs a command feeding Input on its stdin; answers its exit status and stdout.
int RunWithInput(const std::string& Command, const std::vector<uint8_t>& Input, std::vector<uint8_t>& Output);

std::vector<uint8_t> ReadFileBytes(const std::string& Path);
void WriteFileBytes(const std::string& Path, const std::vector<uint8_t>& Data);

// Path of a sample picture under the shared fixtures folder, or "" when absent.
std::string FixturePath(const std::string& Relative);
// The one reason every test that needs the shared sample pictures gives when they are absent, so
// that the skip summary counts them under one cause.
inline constexpr const char* kSamplesAbsent = "the shared sample pictures (../shared/fixtures/images) are absent";
// Copies Source to Dest and gives the copy its owner's write permission (the fixtures are
// read-only, and the library refuses to replace read-only files).
void CopyWritable(const std::string& Source, const std::string& Dest);
// Path of a file under the project's tests/data folder (from QM_SOURCE_DIR).
std::string TestDataPath(const std::string& Relative);

// S in single quotes for a shell command line (S holds no single quote).
inline std::string ShellQuoted(const std::string& S) { return "'" + S + "'"; }

// Bytes as a string, byte for byte.
inline std::string TextOf(const std::vector<uint8_t>& Bytes) { return std::string(Bytes.begin(), Bytes.end()); }

// Whether Part occurs anywhere in Text.
inline bool Contains(const std::string& Text, const std::string& Part) { return Text.find(Part) != std::string::npos; }

// An 8-bit RGB picture read from a binary PPM (P6, maxval 255), as the screen grabs give them.
struct TPpmImage {
    int W = 0, H = 0;
    std::vector<uint8_t> Rgb;
    // The pixel's red, green and blue bytes.
    const uint8_t* Pixel(int X, int Y) const { return &Rgb[(size_t(Y) * size_t(W) + size_t(X)) * 3]; }
    // The pixel as 0xRRGGBB.
    uint32_t At(int X, int Y) const {
        const uint8_t* p = Pixel(X, Y);
        return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    }
};
// False when the file is not such a PPM or is cut short.
bool ReadPpm(const std::string& Path, TPpmImage& Out);

// Runs the shell lines Script on a virtual X display of its own (Xvfb, Screen as "WxHxD") and
// answers "" when they ran through, else what went wrong. The lines find these shell functions:
//   qm_wait WHAT COMMAND...  tries COMMAND every 50 ms until it succeeds; after QM_WAIT_S seconds
//                            (120 unless set) the run fails with "timed out ... waiting for WHAT"
//   qm_handled               waits until a demo program has turned its event loop three times more:
//                            input sent to it before has been handled and painted
//   qm_grab OUT.png [WINDOW] qm_handled, then grabs the screen (or the X window) until two grabs
//                            in a row agree
//   qm_shot OUT.png [WINDOW] qm_handled, then one grab (for a screen that moves by itself)
//   qm_windows               prints how many windows are shown (a menu that opens is one more)
//   qm_fail TEXT             ends the run with TEXT as its failure
// Before a background program is started with "&", pid=$! lets a failure stop it. The demo
// programs count their event loop's turns in $QM_DEMO_TICK_FILE, which is set; Qt programs started
// there use the display (QT_QPA_PLATFORM=xcb).
std::string RunOnVirtualDisplay(const TempDir& Dir, const std::string& Script,
                                const std::string& Screen = "1024x800x24");

// An object edited in place on a real X server (Xvfb), driven by xdotool. The demo program is
// started with the files "ready", "quit" and "text" of the folder; once it has written its
// object's box ("X Y W H") to ready, the screen is grabbed, the shell lines Actions run (with X,
// Y, W and H set to the box, and the functions of RunOnVirtualDisplay), the screen is grabbed
// again once the demo has handled them, the key EndKey ends the edit and a third grab follows;
// then the demo quits, writing the object's text. The grabs are copied to
// <ArtefactPrefix>before.png, editing.png and after.png for looking at.
struct TScreenEdit {
    int X = 0, Y = 0, W = 0, H = 0;
    TPpmImage Before, Editing, After;
    std::string Text;
};
// Empty when the session ran and every grab was read, else what went wrong.
std::string RunScreenEdit(const TempDir& Dir, const std::string& Demo, const std::string& Actions,
                          const std::string& EndKey, const std::string& ArtefactPrefix, TScreenEdit& Out);

}  // namespace qmtest

// Skips the test with a reason when the tool is not installed.
#define REQUIRE_TOOL(tool)                                                            \
    do {                                                                              \
        if (!::qmtest::ToolAvailable(tool)) GTEST_SKIP() << tool " is not installed"; \
    } while (0)

#define REQUIRE_FIXTURE(var, relative)                 \
    std::string var = ::qmtest::FixturePath(relative); \
    if ((var).empty()) GTEST_SKIP() << ::qmtest::kSamplesAbsent
