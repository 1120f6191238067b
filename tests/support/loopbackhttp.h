// A small HTTP server on 127.0.0.1 for tests and benchmarks: it listens on an ephemeral port,
// reads each request's head, records it and hands the connection to a handler that writes the
// answer (or misbehaves on purpose). One connection at a time, on its own thread.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace qmtest {

struct HttpRequestHead {
    std::string RequestLine;                     // "GET /x.jpg HTTP/1.1"
    std::map<std::string, std::string> Headers;  // names in lower case
};

class LoopbackHttpServer {
public:
    // Handler writes the whole answer to the connection Socket (closed after it returns).
    using Handler = std::function<void(const HttpRequestHead& Request, int Socket)>;

    explicit LoopbackHttpServer(Handler H) : FHandler(std::move(H)) {
        FListen = socket(AF_INET, SOCK_STREAM, 0);
        if (FListen < 0) throw std::runtime_error("no socket");
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        socklen_t len = sizeof a;
        if (bind(FListen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(FListen, 8) != 0 ||
            getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
            close(FListen);
            throw std::runtime_error("cannot listen on 127.0.0.1");
        }
        FPort = ntohs(a.sin_port);
        FThread = std::thread([this] { Serve(); });
    }
    ~LoopbackHttpServer() {
        FStop = true;
        FThread.join();
        close(FListen);
    }
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    int Port() const { return FPort; }
    std::string Url(const std::string& Path) const { return "http://127.0.0.1:" + std::to_string(FPort) + Path; }
    std::vector<HttpRequestHead> Requests() {
        std::lock_guard<std::mutex> lock(FLock);
        return FRequests;
    }
    // True while the server is asked to stop (for handlers that wait).
    bool Stopping() const { return FStop; }

    // Writes all of Data; false when the peer went away first.
    static bool SendAll(int Socket, const void* Data, size_t Count) {
        const char* p = static_cast<const char*>(Data);
        while (Count > 0) {
            const ssize_t n = send(Socket, p, Count, MSG_NOSIGNAL);
            if (n <= 0) return false;
            p += n;
            Count -= size_t(n);
        }
        return true;
    }
    static bool SendAll(int Socket, const std::string& Text) { return SendAll(Socket, Text.data(), Text.size()); }

    // A port on 127.0.0.1 on which nothing listens (a connection is refused).
    static int ClosedPort() {
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        const bool Bound = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                           getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0;
        close(s);
        return Bound ? ntohs(a.sin_port) : 0;
    }

private:
    void Serve() {
        while (!FStop) {
            pollfd p{FListen, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            const int c = accept(FListen, nullptr, nullptr);
            if (c < 0) continue;
            HttpRequestHead head;
            if (ReadHead(c, head)) {
                {
                    std::lock_guard<std::mutex> lock(FLock);
                    FRequests.push_back(head);
                }
                FHandler(head, c);
            }
            close(c);
        }
    }

    static bool ReadHead(int Socket, HttpRequestHead& Head) {
        std::string text;
        char buffer[1024];
        while (text.find("\r\n\r\n") == std::string::npos) {
            pollfd p{Socket, POLLIN, 0};
            if (poll(&p, 1, 10000) <= 0) return false;
            const ssize_t n = recv(Socket, buffer, sizeof buffer, 0);
            if (n <= 0 || text.size() > 65536) return false;
            text.append(buffer, size_t(n));
        }
        size_t start = 0, end = text.find("\r\n");
        Head.RequestLine = text.substr(0, end);
        for (start = end + 2; (end = text.find("\r\n", start)) != start && end != std::string::npos; start = end + 2) {
            const std::string line = text.substr(start, end - start);
            const size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::string name = line.substr(0, colon);
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char ch) { return char(std::tolower(ch)); });
            size_t v = colon + 1;
            while (v < line.size() && line[v] == ' ') ++v;
            Head.Headers[name] = line.substr(v);
        }
        return true;
    }

    Handler FHandler;
    int FListen = -1;
    int FPort = 0;
    std::atomic<bool> FStop{false};
    std::mutex FLock;
    std::vector<HttpRequestHead> FRequests;
    std::thread FThread;
};

}  // namespace qmtest
