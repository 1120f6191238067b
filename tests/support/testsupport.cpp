/*
 * Gives tests their outside world: scratch folders, shell commands, files read and written whole,
 * and sessions on a private X display. Programs are started through RunCommand, and results come
 * back as an exit status, as captured stdout or through files in a TempDir. RunScreenEdit builds a
 * shell script and hands it to RunOnVirtualDisplay, which wraps it in two generated scripts and
 * answers with a reason text, empty for success. After that the session's files are read back and
 * its grabs decoded with ReadPpm. The TempDir passed in must outlive the call, since scripts, logs
 * and results all live there.
 */
#include "tests/support/testsupport.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/rtl/files.h"

namespace qmtest {

namespace fs = std::filesystem;

// mkdtemp replaces the six X's in place and creates the folder, so it needs a writable,
// null-terminated copy of the template. A failure throws, so a constructed TempDir has a folder.
TempDir::TempDir() {
    std::string tmpl = plat::GetTempDirectory() + "qmtest-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    FPath = buf.data();
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload reports a failed removal through ec instead of throwing out of the
    // destructor.
    fs::remove_all(FPath, ec);
}

bool ToolAvailable(const std::string& Tool) { return RunCommand("command -v " + Tool + " >/dev/null 2>&1") == 0; }

// Answers -1 when the shell could not be started or was ended by a signal, so 0 means a normal,
// successful exit. What is printed is appended to Output, after anything it already holds.
int RunCommand(const std::string& Command, std::string* Output) {
    FILE* p = ::popen(Command.c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    // The pipe is drained even without an Output: closing it early could end a command that is
    // still printing with SIGPIPE and change its status.
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        if (Output) Output->append(buf, n);
    int status = ::pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string SelfCommand(const std::string& Filter) {
    // readlink writes no terminating null; the zeroed buffer and the one byte held back supply it.
    char exe[4096] = {};
    // "false" is itself a shell command that exits with 1, so a caller that runs the answer sees a
    // failure.
    if (::readlink("/proc/self/exe", exe, sizeof exe - 1) <= 0) return "false";
    // The single quotes keep the shell from expanding a filter's wildcards, such as the * in
    // Suite.*.
    return "env -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_INDEX '" + std::string(exe) + "' '--gtest_filter=" + Filter + "'";
}

// Goes through files on both sides, so a large input and a large output cannot block each other as
// two pipes could. Output has to be read before dir goes out of scope and removes the files.
int RunWithInput(const std::string& Command, const std::vector<uint8_t>& Input, std::vector<uint8_t>& Output) {
    TempDir dir;
    std::string in = dir.File("in.bin"), out = dir.File("out.bin");
    WriteFileBytes(in, Input);
    int rc = RunCommand(Command + " < '" + in + "' > '" + out + "'");
    Output = ReadFileBytes(out);
    return rc;
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
// RunOnVirtualDisplay relies on this: no "failed" file means no recorded reason.
std::vector<uint8_t> ReadFileBytes(const std::string& Path) {
    std::ifstream f(Path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& Path, const std::vector<uint8_t>& Data) {
    std::ofstream f(Path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(Data.data()), static_cast<std::streamsize>(Data.size()));
}

std::string FixturePath(const std::string& Relative) {
    const char* src = std::getenv("QM_SOURCE_DIR");
    std::string root = src ? src : ".";
    std::string path = root + "/../shared/fixtures/images/" + Relative;
    // The empty string is what REQUIRE_FIXTURE tests to skip; TestDataPath, by contrast, answers
    // its path without looking whether the file exists.
    return fs::exists(path) ? path : std::string();
}

void CopyWritable(const std::string& Source, const std::string& Dest) {
    fs::copy_file(Source, Dest, fs::copy_options::overwrite_existing);
    // copy_file carries the source's permissions over, so the copy of a read-only file starts
    // read-only too.
    fs::permissions(Dest, fs::perms::owner_write, fs::perm_options::add);
}

std::string TestDataPath(const std::string& Relative) {
    const char* src = std::getenv("QM_SOURCE_DIR");
    return std::string(src ? src : ".") + "/tests/data/" + Relative;
}

bool ReadPpm(const std::string& Path, TPpmImage& Out) {
    std::ifstream f(Path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    f >> magic >> Out.W >> Out.H >> maxval;
    if (magic != "P6" || maxval != 255 || Out.W <= 0 || Out.H <= 0) return false;
    // Reading maxval stops before the single whitespace byte that ends the header; it is consumed
    // here, or every sample would be shifted by one byte.
    f.get();
    Out.Rgb.resize(size_t(Out.W) * size_t(Out.H) * 3);
    // A read that comes up short sets the stream's fail state, which the return turns into false.
    // A 2 by 2 picture needs 2 * 2 * 3 = 12 bytes.
    f.read(reinterpret_cast<char*>(Out.Rgb.data()), std::streamsize(Out.Rgb.size()));
    return bool(f);
}

std::string RunOnVirtualDisplay(const TempDir& Dir, const std::string& Script, const std::string& Screen) {
    const std::string failed = Dir.File("failed"), ticks = Dir.File("ticks");
    std::error_code ec;
    // Dir may have served an earlier run: an old "failed" would be reported as this run's reason,
    // and an old tick file would make qm_handled wait on a count that no program may be advancing.
    fs::remove(failed, ec);
    fs::remove(ticks, ec);
    // What the desktop bus, font, sound and loader libraries keep until exit is no leak of the sanitized
    // programs.
    std::ofstream(Dir.File("lsan.supp"))
        << "leak:libdbus-1.so\nleak:libfontconfig.so\nleak:_dl_init\nleak:libpulse.so\n";
    // The session's script: settings and helper functions first, then the caller's lines, whose
    // last status becomes the script's. qm_handled waits for the present count plus three, so with
    // 17 in the tick file it waits for 20; without a tick file it returns at once. qm_grab keeps
    // the newer grab as the next one to compare against until two are identical.
    std::ofstream(Dir.File("display.sh"))
        << "export LSAN_OPTIONS=suppressions=" << ShellQuoted(Dir.File("lsan.supp")) << "\n"
        << "export QT_QPA_PLATFORM=xcb\n"
        << "export QM_DEMO_TICK_FILE=" << ShellQuoted(ticks) << "\n"
        << "QM_WAIT_S=${QM_WAIT_S:-120}\n"
        // With QM_SCREEN_TRACE naming a file, every line run goes there with its time.
        << "[ -n \"$QM_SCREEN_TRACE\" ] && { PS4='+ $(date +%T.%N) '; exec 2>>\"$QM_SCREEN_TRACE\"; set -x; }\n"
        << "pid=\n"
        << "qm_fail() { printf '%s\\n' \"$*\" > " << ShellQuoted(failed)
        << "; [ -n \"$pid\" ] && kill \"$pid\" 2>/dev/null; exit 3; }\n"
        << "qm_wait() {\n"
        << "  qm_what=$1; shift; qm_end=$(( $(date +%s) + QM_WAIT_S ))\n"
        << "  until \"$@\"; do\n"
        << "    [ \"$(date +%s)\" -ge $qm_end ] && qm_fail \"timed out after $QM_WAIT_S s waiting for $qm_what\"\n"
        << "    sleep 0.05\n"
        << "  done\n"
        << "}\n"
        << "qm_windows() { xdotool search --onlyvisible --name '' 2>/dev/null | wc -l; }\n"
        << "qm_ticks() { cat \"$QM_DEMO_TICK_FILE\" 2>/dev/null || echo 0; }\n"
        << "qm_ticked() { [ \"$(qm_ticks)\" -ge \"$1\" ]; }\n"
        << "qm_handled() {\n"
        << "  [ -f \"$QM_DEMO_TICK_FILE\" ] || return 0\n"
        << "  qm_wait \"the demo program to handle what was sent to it\" qm_ticked $(( $(qm_ticks) + 3 ))\n"
        << "}\n"
        << "qm_shot() {\n"
        << "  qm_handled\n"
        << "  import -window \"${2:-root}\" \"$1\" || qm_fail \"the screen could not be grabbed for $1\"\n"
        << "}\n"
        << "qm_grab() {\n"
        << "  qm_handled\n"
        << "  import -window \"${2:-root}\" \"$1.a.ppm\" || qm_fail \"the screen could not be grabbed for $1\"\n"
        << "  qm_end=$(( $(date +%s) + QM_WAIT_S ))\n"
        << "  while sleep 0.1; import -window \"${2:-root}\" \"$1.b.ppm\"; ! cmp -s \"$1.a.ppm\" \"$1.b.ppm\"; do\n"
        << "    mv \"$1.b.ppm\" \"$1.a.ppm\"\n"
        << "    [ \"$(date +%s)\" -ge $qm_end ] && qm_fail \"timed out after $QM_WAIT_S s waiting for the screen to "
           "settle for $1\"\n"
        << "  done\n"
        << "  convert \"$1.b.ppm\" \"$1\"; rm -f \"$1.a.ppm\" \"$1.b.ppm\"\n"
        << "}\n"
        << Script << "\n";
    // The server picks a free display itself and names it once it takes clients (-displayfd):
    // several such runs at once never race for a display number.
    const std::string number = Dir.File("display");
    // The wait loop below takes any non-empty number file as a server that is ready, so a number
    // left from an earlier run could send the session to the wrong display.
    fs::remove(number, ec);
    // Starts the server in the background and polls for its display number, giving up when the
    // process is gone or after 1200 sleeps of 0.05 s, about 60 s. The session's status is saved in
    // rc before the server is stopped, so that kill and wait do not replace it.
    std::ofstream(Dir.File("server.sh")) << "Xvfb -displayfd 3 -screen 0 " << Screen << " -nolisten tcp 3>"
                                         << ShellQuoted(number) << " 2>" << ShellQuoted(Dir.File("xvfb.err"))
                                         << " &\nxvfb=$!\ni=0\n"
                                         << "until [ -s " << ShellQuoted(number) << " ]; do\n"
                                         << "  if ! kill -0 $xvfb 2>/dev/null || [ $i -ge 1200 ]; then\n"
                                         << "    echo 'the X server did not start' > " << ShellQuoted(failed)
                                         << "; kill $xvfb 2>/dev/null; exit 3\n"
                                         << "  fi\n"
                                         << "  sleep 0.05; i=$((i+1))\n"
                                         << "done\n"
                                         << "DISPLAY=:$(cat " << ShellQuoted(number) << ") sh "
                                         << ShellQuoted(Dir.File("display.sh")) << "\nrc=$?\n"
                                         << "kill $xvfb; wait $xvfb\nexit $rc\n";
    const int rc =
        RunCommand("sh " + ShellQuoted(Dir.File("server.sh")) + " 2>" + ShellQuoted(Dir.File("display.err")));
    // The recorded reason goes before the status, because qm_fail exits with a bare 3 and only its
    // text tells what happened.
    const std::string why = TextOf(ReadFileBytes(failed));
    if (!why.empty()) return why.substr(0, why.find_last_not_of('\n') + 1);
    if (rc != 0) return "the session on the X server ended with status " + std::to_string(rc);
    return {};
}

std::string RunScreenEdit(const TempDir& Dir, const std::string& Demo, const std::string& Actions,
                          const std::string& EndKey, const std::string& ArtefactPrefix, TScreenEdit& Out) {
    const std::string ready = Dir.File("ready"), quit = Dir.File("quit"), text = Dir.File("text");
    const std::string shots[3] = {Dir.File("before.png"), Dir.File("editing.png"), Dir.File("after.png")};
    // Each grab follows once the demo has handled what came before it; one grab each, as the
    // caret's blinking keeps the screen from settling.
    std::ostringstream script;
    // pid is set right after the demo starts, so that qm_fail can stop it. The closing wait makes
    // the demo's exit status the script's own, and ensures the demo has ended before its text file
    // is read.
    script << ShellQuoted(Demo) << ' ' << ShellQuoted(ready) << ' ' << ShellQuoted(quit) << ' ' << ShellQuoted(text)
           << " &\npid=$!\n"
           << "qm_wait 'the demo to report its object in the ready file' test -f " << ShellQuoted(ready) << '\n'
           << "read X Y W H < " << ShellQuoted(ready) << '\n'
           << "qm_shot " << ShellQuoted(shots[0]) << '\n'
           << Actions << '\n'
           << "qm_shot " << ShellQuoted(shots[1]) << '\n'
           << "xdotool key " << EndKey << '\n'
           << "qm_shot " << ShellQuoted(shots[2]) << '\n'
           << "touch " << ShellQuoted(quit) << "\nwait $pid\n";
    std::string failed = RunOnVirtualDisplay(Dir, script.str());
    if (!failed.empty()) return failed;
    Out.Text = TextOf(ReadFileBytes(text));
    std::ifstream(ready) >> Out.X >> Out.Y >> Out.W >> Out.H;
    if (Out.W <= 0 || Out.H <= 0) return "the demo wrote no box";
    // A prefix without a folder part has an empty parent and needs no folder made. With
    // "out/edit-" the folder is "out" and the first grab becomes "out/edit-before.png".
    const std::string artefacts = fs::path(ArtefactPrefix).parent_path().string();
    if (!artefacts.empty()) fs::create_directories(artefacts);
    TPpmImage* images[3] = {&Out.Before, &Out.Editing, &Out.After};
    for (int i = 0; i < 3; ++i) {
        const std::string name = fs::path(shots[i]).filename().string();
        // Copied before decoding, so a grab that cannot be read is still there to look at.
        fs::copy_file(shots[i], ArtefactPrefix + name, fs::copy_options::overwrite_existing);
        const std::string ppm = shots[i] + ".ppm";
        // Eight bits a channel gives the maxval of 255 that ReadPpm insists on.
        if (RunCommand("convert " + ShellQuoted(shots[i]) + " -depth 8 " + ShellQuoted(ppm)) != 0 ||
            !ReadPpm(ppm, *images[i]))
            return "the grab " + name + " could not be read";
    }
    return {};
}

}  // namespace qmtest
