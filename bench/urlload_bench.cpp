// Downloading a 20 MB picture (a 2600 x 2600 24-bit BMP written by the library) from an HTTP
// server on 127.0.0.1 run by the benchmark itself:
//   Fetch/ours_vs_curl   `qmread fetch URL` (LoadFromURL: the request, the body collected in
//                        memory with its progress reports, the picture not read) next to
//                        `curl -s -o /dev/null URL`, both as whole processes;
//   Fetch/ours_vs_curl_to_memory  the same next to curl writing the body into a file in memory
//                        (/dev/shm), which like ours keeps all 20 MB;
//   Download             the same download inside this process, for the time without start-up;
//   LoadFromURL          download and reading of the picture, for comparison with
//   LoadFromFile         the reading of the same file from disk.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/benchsupport.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/io/velbrinio.h"
#include "platform/rtl/streams.h"
#include "tests/support/loopbackhttp.h"

namespace {

using namespace velbrin;

struct Served {
    qmbench::TempFolder Folder{"urlload_bench"};
    std::string File;
    std::vector<uint8_t> Bytes;
    std::unique_ptr<qmtest::LoopbackHttpServer> Server;

    Served() {
        File = (Folder.Path() / "big.bmp").string();
        TVelbrinIO io(nullptr);
        TVLBitmap& b = *io.GetVLBitmap();
        b.Allocate(2600, 2600, vl24RGB);
        for (int y = 0; y < 2600; ++y)
            for (int x = 0; x < 2600 * 3; ++x) b.GetScanLine(y)[x] = uint8_t(x * 7 + y * 3);
        io.SaveToFile(File);
        plat::TFileStream f(File, plat::fmOpenRead);
        Bytes.resize(size_t(f.Size()));
        f.ReadBuffer(Bytes.data(), int64_t(Bytes.size()));
        Server = std::make_unique<qmtest::LoopbackHttpServer>([this](const qmtest::HttpRequestHead&, int S) {
            qmtest::LoopbackHttpServer::SendAll(S, "HTTP/1.1 200 OK\r\nContent-Type: image/bmp\r\nContent-Length: " +
                                                       std::to_string(Bytes.size()) + "\r\n\r\n");
            qmtest::LoopbackHttpServer::SendAll(S, Bytes.data(), Bytes.size());
        });
    }
    std::string Url() const { return Server->Url("/big.bmp"); }
};

// Made on first use and kept until the program ends (its folder and server go with it).
Served& TheServed() {
    static Served s;
    return s;
}

class TFetcher : public TVelbrinIO {
public:
    using TVelbrinIO::TVelbrinIO;
    void LoadFromStream(plat::TStream& Stream) override { Bytes = Stream.Size(); }
    int64_t Bytes = 0;
};

void Fetch(benchmark::State& State, bool PeerKeepsBody) {
    if (std::system("command -v curl > /dev/null 2>&1") != 0) {
        State.SkipWithError("curl is not installed");
        return;
    }
    const std::string url = TheServed().Url();
    const std::string sink = PeerKeepsBody ? "/dev/shm/urlload_bench_" + std::to_string(::getpid()) : "/dev/null";
    qmbench::OursAgainstPeer(State, "'" + qmbench::OurCommand() + "' fetch '" + url + "'",
                             "curl -s -o '" + sink + "' '" + url + "'");
    if (PeerKeepsBody) std::remove(sink.c_str());
    State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(TheServed().Bytes.size()));
}
BENCHMARK_CAPTURE(Fetch, ours_vs_curl, false)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK_CAPTURE(Fetch, ours_vs_curl_to_memory, true)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

void Download(benchmark::State& State) {
    for (auto _ : State) {
        TFetcher io(nullptr);
        io.LoadFromURL(TheServed().Url());
        if (io.AbortRequested || io.Bytes != int64_t(TheServed().Bytes.size())) State.SkipWithError("download failed");
    }
    State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(TheServed().Bytes.size()));
}
BENCHMARK(Download)->Unit(benchmark::kMillisecond)->UseRealTime();

template <bool FromURL>
void Load(benchmark::State& State) {
    TVelbrinIO io(nullptr);
    for (auto _ : State) {
        if (FromURL)
            io.LoadFromURL(TheServed().Url());
        else
            io.LoadFromFile(TheServed().File);
        if (io.AbortRequested) State.SkipWithError("load failed");
    }
}
BENCHMARK(Load<true>)->Name("LoadFromURL")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Load<false>)->Name("LoadFromFile")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
