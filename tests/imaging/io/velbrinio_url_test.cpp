// Loading from an "http://" address against a server of the test's own on 127.0.0.1.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/io/velbrinio.h"
#include "imaging/io/vlhttpaddress.h"
#include "platform/devices/httpget.h"
#include "tests/support/loopbackhttp.h"
#include "tests/support/testsupport.h"
#include "tests/support/threadedsuites.h"

using namespace velbrin;
using qmtest::HttpRequestHead;
using qmtest::LoopbackHttpServer;

namespace {

TEST(HttpAddress, SplitsHostPortAndPath) {
    struct Case {
        const char* URL;
        bool Ok;
        const char* Host;
        int32_t Port;
        const char* Path;
    };
    for (const Case& c :
         {Case{"HTTP://Example/a/b.jpg", true, "Example", 80, "/a/b.jpg"},
          Case{"http://host:8080/x", true, "host", 8080, "/x"}, Case{"http://host:abc/x", true, "host", 80, "/x"},
          Case{"http://host:/x", true, "host", 80, "/x"}, Case{"http://host:99999/x", true, "host", 80, "/x"},
          Case{"http://host/x y?q=1", true, "host", 80, "/x y?q=1"}, Case{"http://host", false, "", 0, ""},
          Case{"https://host/x", false, "", 0, ""}}) {
        SCOPED_TRACE(c.URL);
        TVLHttpAddress a;
        ASSERT_EQ(VLParseHttpAddress(c.URL, a), c.Ok);
        if (!c.Ok) continue;
        EXPECT_EQ(a.Host, c.Host);
        EXPECT_EQ(a.Port, c.Port);
        EXPECT_EQ(a.Path, c.Path);
    }
}

QM_THREADED_SUITE(URLLoad);

// A JPEG of 100,000 bytes (the coded picture, then zeros after its end), and its file.
class URLLoad : public ::testing::Test {
protected:
    void SetUp() override {
        TVelbrinIO io(nullptr);
        TVLBitmap& b = *io.GetVLBitmap();
        b.Allocate(64, 48, vl24RGB);
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64 * 3; ++x) b.GetScanLine(y)[x] = uint8_t(x * 3 + y * 5);
        FFile = FDir.File("pic.jpg");
        io.SaveToFile(FFile);
        ASSERT_FALSE(io.AbortRequested) << io.AbortReason();
        FJpeg = qmtest::ReadFileBytes(FFile);
        ASSERT_LT(FJpeg.size(), 100000u);
        FJpeg.resize(100000, 0);
        qmtest::WriteFileBytes(FFile, FJpeg);
    }

    // A component whose picture is a 2 x 2 grey square, counting finishes and recording progress.
    std::unique_ptr<TVelbrinIO> Component() {
        auto io = std::make_unique<TVelbrinIO>(nullptr);
        io->GetVLBitmap()->Allocate(2, 2, vl8g);
        io->OnFinishWork = [this](plat::TObject*) { ++FFinishes; };
        io->OnProgress = [this](plat::TObject*, int Percent) { FProgress.push_back(Percent); };
        return io;
    }
    void ExpectUntouched(TVelbrinIO& IO) {
        EXPECT_EQ(IO.GetVLBitmap()->GetPixelFormat(), vl8g);
        EXPECT_EQ(IO.GetVLBitmap()->GetWidth(), 2);
    }
    void ExpectSamePixelsAsTheFile(TVelbrinIO& IO) {
        TVelbrinIO file(nullptr);
        file.LoadFromFile(FFile);
        TVLBitmap &a = *IO.GetVLBitmap(), &b = *file.GetVLBitmap();
        ASSERT_EQ(a.GetPixelFormat(), b.GetPixelFormat());
        ASSERT_EQ(a.GetWidth(), 64);
        ASSERT_EQ(a.GetHeight(), b.GetHeight());
        for (int y = 0; y < a.GetHeight(); ++y)
            ASSERT_EQ(std::memcmp(a.GetScanLine(y), b.GetScanLine(y), size_t(64) * 3), 0);
    }
    // The answer with the picture, with or without its length.
    void ServePicture(int Socket, bool WithLength) {
        std::string head = "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nConnection: close\r\n";
        if (WithLength) head += "Content-Length: " + std::to_string(FJpeg.size()) + "\r\n";
        LoopbackHttpServer::SendAll(Socket, head + "\r\n");
        LoopbackHttpServer::SendAll(Socket, FJpeg.data(), FJpeg.size());
    }

    qmtest::TempDir FDir;
    std::string FFile;
    std::vector<uint8_t> FJpeg;
    int FFinishes = 0;
    std::vector<int> FProgress;
};

TEST_F(URLLoad, LoadsThePictureWithAndWithoutALength) {
    LoopbackHttpServer server([this](const HttpRequestHead& R, int S) {
        if (R.RequestLine.find("/slow.jpg") == std::string::npos)
            return ServePicture(S, R.RequestLine.find("/len.jpg") != std::string::npos);
        // A slow server: the picture in ten pieces with pauses between them.
        LoopbackHttpServer::SendAll(S, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
        for (size_t at = 0; at < FJpeg.size(); at += 10000) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            LoopbackHttpServer::SendAll(S, FJpeg.data() + at, 10000);
        }
    });

    // Progress of a file load, for comparison: the URL load reports the same after its own.
    std::vector<int> fileProgress;
    {
        TVelbrinIO file(nullptr);
        file.OnProgress = [&](plat::TObject*, int Percent) { fileProgress.push_back(Percent); };
        file.LoadFromFile(FFile);
    }

    auto io = Component();
    io->LoadFromURL(server.Url("/len.jpg"));
    ASSERT_FALSE(io->AbortRequested) << io->AbortReason();
    EXPECT_EQ(io->Params().FileType, VLFileTypeJPEG);
    ExpectSamePixelsAsTheFile(*io);
    EXPECT_EQ(FFinishes, 1);
    // One report after the first 64 KiB block, one at the end.
    std::vector<int> want{65, 100};
    want.insert(want.end(), fileProgress.begin(), fileProgress.end());
    EXPECT_EQ(FProgress, want);

    auto noLength = Component();
    FProgress.clear();
    noLength->LoadFromFile(server.Url("/nolen.jpg"));  // through the generic load
    ASSERT_FALSE(noLength->AbortRequested) << noLength->AbortReason();
    ExpectSamePixelsAsTheFile(*noLength);
    EXPECT_EQ(FProgress, fileProgress);  // nothing reported while downloading

    auto slow = Component();
    slow->LoadFromURL(server.Url("/slow.jpg"));
    ASSERT_FALSE(slow->AbortRequested) << slow->AbortReason();
    ExpectSamePixelsAsTheFile(*slow);

    // In asynchronous mode the download runs on an I/O thread.
    TVLBitmap target;
    TVelbrinIO async(nullptr);
    async.SetAttachedVLBitmap(&target);
    async.SetAsyncEnabled(true);
    async.LoadFromURL(server.Url("/len.jpg"));
    async.WaitThreads(false);
    EXPECT_FALSE(async.AbortRequested) << async.AbortReason();
    EXPECT_EQ(target.GetWidth(), 64);
    async.SetAsyncEnabled(false);

    const std::vector<HttpRequestHead> requests = server.Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].RequestLine, "GET /len.jpg HTTP/1.1");
    EXPECT_EQ(requests[0].Headers.at("user-agent"), "Mozilla/4.*");
    EXPECT_EQ(requests[0].Headers.count("proxy-authorization"), 0u);
}

TEST_F(URLLoad, FailuresLoadNothing) {
    LoopbackHttpServer server([this](const HttpRequestHead& R, int S) {
        const std::string& line = R.RequestLine;
        if (line.find("/missing") != std::string::npos) {
            const std::string page = "<html><body>Not here</body></html>";
            LoopbackHttpServer::SendAll(S, "HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\nContent-Length: " +
                                               std::to_string(page.size()) + "\r\n\r\n" + page);
        } else if (line.find("/cut") != std::string::npos) {
            LoopbackHttpServer::SendAll(S, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
            LoopbackHttpServer::SendAll(S, FJpeg.data(), 50000);  // then the connection closes
        } else if (line.find("/huge") != std::string::npos) {
            LoopbackHttpServer::SendAll(S, "HTTP/1.1 200 OK\r\nContent-Length: 4294967296\r\n\r\n");
            LoopbackHttpServer::SendAll(S, FJpeg.data(), FJpeg.size());
        }
    });
    const std::string refused = "http://127.0.0.1:" + std::to_string(LoopbackHttpServer::ClosedPort()) + "/pic.jpg";
    struct Case {
        std::string URL;
        int Finishes;  // the error page goes to the stream load, which finds no format and ends there
    };
    for (const Case& c : {Case{server.Url("/missing.jpg"), 0}, Case{refused, 1}, Case{server.Url("/cut.jpg"), 1},
                          Case{server.Url("/huge.jpg"), 1}, Case{"https://127.0.0.1/pic.jpg", 1}}) {
        SCOPED_TRACE(c.URL);
        FFinishes = 0;
        auto io = Component();
        io->LoadFromURL(c.URL);
        EXPECT_TRUE(io->AbortRequested);
        EXPECT_FALSE(io->AbortReason().empty());
        EXPECT_EQ(FFinishes, c.Finishes);
        ExpectUntouched(*io);
    }

    // No path after the host: nothing asked, nothing refused.
    FFinishes = 0;
    auto io = Component();
    io->LoadFromURL("http://127.0.0.1:" + std::to_string(server.Port()));
    EXPECT_FALSE(io->AbortRequested);
    EXPECT_EQ(FFinishes, 1);
    ExpectUntouched(*io);
    EXPECT_EQ(server.Requests().size(), 3u);
}

TEST_F(URLLoad, GoesThroughTheProxyWithItsCredentials) {
    LoopbackHttpServer proxy([this](const HttpRequestHead&, int S) { ServePicture(S, true); });
    // The address itself is a closed port: only the proxy can answer.
    const std::string url = "http://127.0.0.1:" + std::to_string(LoopbackHttpServer::ClosedPort()) + "/via.jpg";
    auto io = Component();
    io->UrlProxy = "127.0.0.1:" + std::to_string(proxy.Port());
    io->UrlProxyUser = "alice";
    io->UrlProxyPassword = "s3cret";
    io->LoadFromURL(url);
    ASSERT_FALSE(io->AbortRequested) << io->AbortReason();
    ExpectSamePixelsAsTheFile(*io);
    const std::vector<HttpRequestHead> requests = proxy.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].RequestLine, "GET " + url + " HTTP/1.1");
    EXPECT_EQ(requests[0].Headers.at("proxy-authorization"), "Basic YWxpY2U6czNjcmV0");  // alice:s3cret
}

TEST_F(URLLoad, TheProgressHandlerStopsTheDownload) {
    constexpr size_t Total = 32 << 20;
    std::atomic<bool> sentAll{false};
    {
        LoopbackHttpServer server([&](const HttpRequestHead&, int S) {
            LoopbackHttpServer::SendAll(S, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(Total) + "\r\n\r\n");
            const std::vector<uint8_t> block(65536, 0);
            size_t sent = 0;
            while (sent < Total && LoopbackHttpServer::SendAll(S, block.data(), block.size())) sent += block.size();
            sentAll = sent == Total;
        });
        auto io = Component();
        io->OnProgress = [&](plat::TObject*, int Percent) {
            FProgress.push_back(Percent);
            io->AbortRequested = true;
        };
        io->LoadFromURL(server.Url("/big.jpg"));
        EXPECT_TRUE(io->AbortRequested);
        EXPECT_EQ(FProgress, std::vector<int>{0});  // 65,536 of 32 MiB
        EXPECT_EQ(FFinishes, 0);
        ExpectUntouched(*io);
    }  // the server has finished its answer
    EXPECT_FALSE(sentAll);
}

// Peak resident memory of the process so far, in bytes.
int64_t PeakMemory() {
    rusage Usage{};
    getrusage(RUSAGE_SELF, &Usage);
    return int64_t(Usage.ru_maxrss) * 1024;
}

// The memory the process's anonymous in-memory files hold now, in bytes: the pages written into
// such a file count as the process's only once they are read through a mapping. Asked with every
// piece the server sends, it allocates nothing, so that it adds nothing to the peak it measures.
int64_t InMemoryFileBytes() {
    int64_t Bytes = 0;
    DIR* Folder = ::opendir("/proc/self/fd");
    if (!Folder) return 0;
    while (const dirent* Entry = ::readdir(Folder)) {
        char Target[64] = {};
        const ssize_t n = ::readlinkat(::dirfd(Folder), Entry->d_name, Target, sizeof Target - 1);
        struct stat Info {};
        if (n > 0 && std::strncmp(Target, "/memfd:", 7) == 0 &&
            ::fstatat(::dirfd(Folder), Entry->d_name, &Info, 0) == 0)
            Bytes += int64_t(Info.st_blocks) * 512;
    }
    ::closedir(Folder);
    return Bytes;
}

// A body without a length in endless chunks is stopped by the piece that passes the limit (24 MiB
// here instead of VLMaxImageFileBytes) and refused with its reason, and on its way it is held
// once: in a fresh process the peak memory (resident, and the largest in-memory file seen while
// the body arrives) grows by little more than the limit, where a body copied as it grows would
// hold up to twice as much.
TEST_F(URLLoad, ABodyWithoutALengthIsStoppedAtTheLimitAndHeldOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            constexpr int64_t Limit = int64_t(24) << 20;
            std::atomic<int64_t> sent{0};
            std::atomic<int64_t> inFiles{0};
            int64_t grown = 0;
            std::string reason;
            bool refused = false;
            {
                LoopbackHttpServer server([&](const HttpRequestHead&, int S) {
                    LoopbackHttpServer::SendAll(S, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
                    const std::string chunk = "10000\r\n" + std::string(0x10000, 'x') + "\r\n";
                    while (sent < 16 * Limit && LoopbackHttpServer::SendAll(S, chunk)) {
                        sent += 0x10000;
                        inFiles = std::max(inFiles.load(), InMemoryFileBytes());
                    }
                    LoopbackHttpServer::SendAll(S, "0\r\n\r\n");
                });
                auto io = Component();
                plat::HttpClientBind();  // the HTTP library's own memory is no part of the body's
                const int64_t before = PeakMemory();
                io->LoadFromURL(server.Url("/endless.jpg"), Limit);
                grown = PeakMemory() - before;
                grown += inFiles;
                reason = io->AbortReason();
                refused = io->AbortRequested && reason.find("larger than") != std::string::npos && FFinishes == 1 &&
                          io->GetVLBitmap()->GetWidth() == 2;
            }  // the server has seen the connection close
            std::fprintf(stderr,
                         "reason \"%s\", peak memory grown by %lld bytes (in-memory files %lld), %lld bytes sent\n",
                         reason.c_str(), static_cast<long long>(grown), static_cast<long long>(inFiles.load()),
                         static_cast<long long>(sent.load()));
            // Besides the body: the HTTP library's buffers and, under the sanitizers, their
            // allocator's own (measured up to 6.05 MiB with eight such processes at once); a
            // second copy of the body would add 24 MiB.
            std::_Exit(refused && grown < Limit + (8 << 20) && sent < 4 * Limit ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(URLLoadBinding, AMissingHTTPLibrarySetsTheAbortFlagOnly) {
    plat::HttpClientUnload();
    plat::HttpClientSetLibraryName("libqm-no-such-http-library.so");
    TVelbrinIO io(nullptr);
    int finishes = 0;
    io.OnFinishWork = [&](plat::TObject*) { ++finishes; };
    io.LoadFromURL("http://127.0.0.1:1/pic.jpg");
    plat::HttpClientSetLibraryName("libcurl.so.4");
    EXPECT_TRUE(io.AbortRequested);
    EXPECT_NE(io.AbortReason().find("cannot be loaded"), std::string::npos) << io.AbortReason();
    EXPECT_EQ(finishes, 0);
    EXPECT_FALSE(plat::HttpClientBound());
}

}  // namespace
