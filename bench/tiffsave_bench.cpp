// "Save Changes" of a multi-page LZW TIFF (qmread tiffsave: its metadata read, the copyright of
// the first page set, the file replaced after every page was checked to read the same picture)
// next to exiftool -overwrite_original -Copyright=... on a copy of the same file, as whole
// processes in turn in every iteration. Each process's peak resident memory is taken from the
// kernel's account of it (wait4). Ours flushes the file it writes to disk before the rename;
// exiftool is run with every file it writes flushed as it closes it (the qmflushonclose library
// preloaded into its process).
//
// The files are made at start in a temporary folder: one RGB page of 3200 x 3200 pixels, a
// gradient with noise so that LZW does not collapse it (about 25 MB with ImageMagick's LZW and
// horizontal predictor), put together into files of 1, 4 and 10 pages by the library's TIFF
// editor (the page's strips copied as they are). Without ImageMagick or exiftool every benchmark
// is skipped. Counters: ours_ms and peer_ms (median wall clock), ratio (their ratio), ours_MiB
// and peer_MiB (the largest peak of the runs; a child starts from its parent's resident size,
// which is kept small: the files are put together in a process of their own).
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
#include "imaging/metadata/tiff/tiffhandler.h"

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

struct TFiles {
    std::string Error;
    std::map<int, std::string> Ours, Peer;  // by page count
};

// The folder of the generated files, removed at the end of main.
qmbench::TempFolder* gFolder = nullptr;

const TFiles& Files() {
    static const TFiles F = [] {
        TFiles Out;
        if (!gFolder) {
            Out.Error = "no temporary folder";
            return Out;
        }
        if (std::system("command -v convert > /dev/null 2>&1") != 0 ||
            std::system("command -v exiftool > /dev/null 2>&1") != 0) {
            Out.Error = "ImageMagick's convert or exiftool is not installed";
            return Out;
        }
        const fs::path Dir = gFolder->Path();
        const std::string Page = (Dir / "page.tif").string();
        if (std::system(("convert -size 3200x3200 -seed 1 gradient:navy-orange -attenuate 0.3 +noise Gaussian "
                         "-depth 8 -compress lzw '" +
                         Page + "'")
                            .c_str()) != 0) {
            Out.Error = "the page could not be made";
            return Out;
        }
        // Put together in a process of its own: a child process starts with the resident size of
        // its parent as its peak, so the benchmark's own stays small.
        const pid_t Maker = ::fork();
        if (Maker == 0) {
            int Status = 0;
            try {
                for (const int Pages : {1, 4, 10}) {
                    velbrin::TVLTIFFHandler H;
                    for (int i = 0; i < Pages && Status == 0; ++i)
                        if (!H.InsertTIFFFile(Page, H.GetPagesCount())) Status = 1;
                    if (Status != 0) break;
                    const std::string Name = (Dir / ("pages" + std::to_string(Pages))).string();
                    H.WriteFile(Name + ".tif");
                    fs::copy_file(Name + ".tif", Name + "-peer.tif", fs::copy_options::overwrite_existing);
                }
            } catch (...) {
                Status = 1;
            }
            ::_exit(Status);
        }
        int Status = 1;
        if (Maker < 0 || ::waitpid(Maker, &Status, 0) != Maker || !WIFEXITED(Status) || WEXITSTATUS(Status) != 0) {
            Out.Error = "the files of several pages could not be made";
            return Out;
        }
        for (const int Pages : {1, 4, 10}) {
            const std::string Name = (Dir / ("pages" + std::to_string(Pages))).string();
            Out.Ours[Pages] = Name + ".tif";
            Out.Peer[Pages] = Name + "-peer.tif";
        }
        return Out;
    }();
    return F;
}

// exiftool with every file it writes flushed to disk as it closes it.
std::string FlushingExiftool() {
    const fs::path Library = fs::path(qmbench::OurCommand()).parent_path() / "libqmflushonclose.so";
    return "LD_PRELOAD='" + Library.string() + "' exec exiftool";
}

void TiffSaveAgainstExiftool(benchmark::State& State) {
    const TFiles& F = Files();
    if (!F.Error.empty()) return State.SkipWithError(F.Error.c_str());
    const int Pages = int(State.range(0));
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
    ->Arg(1)
    ->Arg(4)
    ->Arg(10)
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
