// Helpers the benchmarks share: where the qmread command is, and a temporary folder that is
// removed however the run ends (normal end, an error, an exception leaving main).
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace qmbench {

// The qmread command built beside the benchmark programs.
inline std::string OurCommand() {
    std::error_code E;
    const std::filesystem::path Self = std::filesystem::read_symlink("/proc/self/exe", E);
    return E ? std::string("qmread") : (Self.parent_path() / "qmread").string();
}

// A fresh folder under the temporary folder, removed with everything in it when the guard goes.
// Keep one in main (or in a fixture) rather than in a static: a static's clean-up registered
// from inside its own initialiser runs after the static is gone.
class TempFolder {
public:
    explicit TempFolder(const std::string& Prefix)
        : FPath(std::filesystem::temp_directory_path() / (Prefix + "_" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(FPath);
    }
    ~TempFolder() {
        std::error_code E;
        std::filesystem::remove_all(FPath, E);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& Path() const { return FPath; }

private:
    std::filesystem::path FPath;
};

// Our command and the peer's as whole processes, one after the other in every iteration so that
// both see the same machine. Counters: ours_ms, peer_ms (means) and ratio (ours / peer, below 1
// when ours is faster). Run the benchmark pinned (taskset -c N): the commands inherit it.
inline void OursAgainstPeer(benchmark::State& State, const std::string& Ours, const std::string& Peer) {
    double OurSeconds = 0, PeerSeconds = 0;
    for (auto _ : State) {
        const auto t0 = std::chrono::steady_clock::now();
        const int a = std::system(Ours.c_str());
        const auto t1 = std::chrono::steady_clock::now();
        const int b = std::system(Peer.c_str());
        const auto t2 = std::chrono::steady_clock::now();
        if (a != 0) State.SkipWithError(("failed: " + Ours).c_str());
        if (b != 0) State.SkipWithError(("failed: " + Peer).c_str());
        OurSeconds += std::chrono::duration<double>(t1 - t0).count();
        PeerSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    const double n = State.iterations() > 0 ? double(State.iterations()) : 1;
    State.counters["ours_ms"] = OurSeconds / n * 1e3;
    State.counters["peer_ms"] = PeerSeconds / n * 1e3;
    State.counters["ratio"] = PeerSeconds > 0 ? OurSeconds / PeerSeconds : 0;
}

}  // namespace qmbench
