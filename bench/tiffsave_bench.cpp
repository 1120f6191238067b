// "Save Changes" of a multi-page TIFF (qmread tiffsave: its metadata read, the copyright of the
// first page set, the file replaced after every page was checked to read the same picture) next to
// exiftool -overwrite_original -Copyright=... on a copy of the same file, as whole processes in
// turn in every iteration. Each process's peak resident memory is taken from the kernel's account
// of it (wait4). Ours flushes the file it writes to disk before the rename; exiftool is run with
// every file it writes flushed as it closes it (the qmflushonclose library preloaded into its
// process). Run it pinned to one core (taskset -c N): both tools then have one core each in turn.
//
// The files are made in a temporary folder as a layout is first asked for (those of the layout
// before are removed): one RGB page of 4000 x 3000 pixels, a gradient with noise so that the
// coders do not collapse it (ImageMagick), written by libtiff's tiffcp 4, 10 and 20 times into one
// file in the layout's coding: LZW in strips of 80 rows, LZW in one strip a page, LZW in tiles of
// 256 x 256, Deflate in strips of 80 rows. Without ImageMagick, tiffcp or exiftool every benchmark
// is skipped. Arguments: the pages, the layout (0 to 3). Counters: ours_ms and peer_ms (median wall
// clock), ratio (their ratio), ours_MiB and peer_MiB (the largest peak of the runs; a child starts
// from its parent's resident size, which stays small), file_MB.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/benchsupport.h"

namespace {

namespace fs = std::filesystem;

struct TRun {
    double Seconds = 0;
    double PeakMiB = 0;
    bool Ok = false;
};

// Runs Command through the shell; a command that starts the tool with "exec" has the shell
// replaced by it, so that the account the kernel gives of the child is the tool's own.
TRun Measured(const std::string& Command) {
    TRun R;
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t Child = ::fork();
    if (Child == 0) {
        ::execl("/bin/sh", "sh", "-c", Command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (Child < 0) return R;
    int Status = 0;
    struct rusage Usage {};
    if (::wait4(Child, &Status, 0, &Usage) != Child) return R;
    R.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    R.PeakMiB = double(Usage.ru_maxrss) / 1024.0;  // KiB on Linux
    R.Ok = WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
    return R;
}

struct TLayout {
    const char* Name;
    const char* Coding;  // tiffcp's options
};
constexpr TLayout kLayouts[] = {
    {"LZW, 80 rows a strip", "-c lzw -r 80"},
    {"LZW, one strip a page", "-c lzw -r 3000"},
    {"LZW, tiles of 256 x 256", "-c lzw -t -w 256 -l 256"},
    {"Deflate, 80 rows a strip", "-c zip -r 80"},
};
constexpr int kPageCounts[] = {4, 10, 20};

struct TFiles {
    std::string Error;
    std::map<int, std::string> Ours, Peer;  // by page count
};

// The folder of the generated files, removed at the end of main.
qmbench::TempFolder* gFolder = nullptr;

bool Run(const std::string& Command) { return std::system(Command.c_str()) == 0; }

// The files of one layout; those of the layout asked for before are removed.
const TFiles& Files(int Layout) {
    static int Made = -1;
    static TFiles F;
    if (Made == Layout) return F;
    Made = Layout;
    F = TFiles();
    if (!gFolder) {
        F.Error = "no temporary folder";
        return F;
    }
    if (!Run("command -v convert > /dev/null 2>&1") || !Run("command -v tiffcp > /dev/null 2>&1") ||
        !Run("command -v exiftool > /dev/null 2>&1")) {
        F.Error = "ImageMagick's convert, tiffcp or exiftool is not installed";
        return F;
    }
    const fs::path Dir = gFolder->Path();
    for (const auto& Entry : fs::directory_iterator(Dir))
        if (Entry.path().filename() != "page.tif") fs::remove(Entry.path());
    const std::string Page = (Dir / "page.tif").string();
    if (!fs::exists(Page) &&
        !Run("convert -size 4000x3000 -seed 1 gradient:navy-orange -attenuate 0.3 +noise Gaussian -depth 8 "
             "-compress none '" +
             Page + "'")) {
        F.Error = "the page could not be made";
        return F;
    }
    for (const int Pages : kPageCounts) {
        const std::string Name = (Dir / ("pages" + std::to_string(Pages))).string();
        std::string Command = std::string("tiffcp ") + kLayouts[Layout].Coding;
        for (int i = 0; i < Pages; ++i) Command += " '" + Page + "'";
        Command += " '" + Name + ".tif'";
        std::string Copy = "cp '" + Name + ".tif'";
        Copy += " '" + Name + "-peer.tif'";
        if (!Run(Command) || !Run(Copy)) {
            F.Error = "the files of several pages could not be made";
            return F;
        }
        F.Ours[Pages] = Name + ".tif";
        F.Peer[Pages] = Name + "-peer.tif";
    }
    return F;
}

// exiftool with every file it writes flushed to disk as it closes it.
std::string FlushingExiftool() {
    const fs::path Library = fs::path(qmbench::OurCommand()).parent_path() / "libqmflushonclose.so";
    return "LD_PRELOAD='" + Library.string() + "' exec exiftool";
}

void TiffSaveAgainstExiftool(benchmark::State& State) {
    const int Pages = int(State.range(0)), Layout = int(State.range(1));
    const TFiles& F = Files(Layout);
    if (!F.Error.empty()) return State.SkipWithError(F.Error.c_str());
    State.SetLabel(kLayouts[Layout].Name);
    std::vector<double> Ours, Peer;
    double OurPeak = 0, PeerPeak = 0;
    int Turn = 0;
    for (auto _ : State) {
        // Another value each time, so that both really write.
        const std::string Value = "Copyright " + std::to_string(++Turn);
        const TRun A =
            Measured("exec " + qmbench::OurCommand() + " tiffsave '" + Value + "' '" + F.Ours.at(Pages) + "'");
        const TRun B = Measured(FlushingExiftool() + " -q -q -overwrite_original '-Copyright=" + Value + "' '" +
                                F.Peer.at(Pages) + "' > /dev/null");
        if (!A.Ok || !B.Ok) return qmbench::Fail(State, A.Ok ? "exiftool failed" : "qmread tiffsave failed");
        Ours.push_back(A.Seconds);
        Peer.push_back(B.Seconds);
        OurPeak = std::max(OurPeak, A.PeakMiB);
        PeerPeak = std::max(PeerPeak, B.PeakMiB);
    }
    const double OurMs = qmbench::Median(Ours) * 1e3, PeerMs = qmbench::Median(Peer) * 1e3;
    State.counters["ours_ms"] = OurMs;
    State.counters["peer_ms"] = PeerMs;
    State.counters["ratio"] = PeerMs > 0 ? OurMs / PeerMs : 0;
    State.counters["ours_MiB"] = OurPeak;
    State.counters["peer_MiB"] = PeerPeak;
    State.counters["file_MB"] = double(fs::file_size(F.Ours.at(Pages))) / 1e6;
}

}  // namespace

BENCHMARK(TiffSaveAgainstExiftool)
    ->ArgsProduct({{4, 10, 20}, {0, 1, 2, 3}})  // the pages vary first: each layout's files are made once
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

int main(int argc, char** argv) {
    qmbench::TempFolder Folder("tiffsave_bench");
    gFolder = &Folder;
    const int Status = qmbench::RunBenchmarks(argc, argv);
    gFolder = nullptr;
    return Status;
}
