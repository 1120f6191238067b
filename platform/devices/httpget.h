// HTTP GET over libcurl, bound at run time on first use: a program that never downloads never
// needs the library. The binding is process-wide and kept until HttpClientUnload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace plat {

// Binds the HTTP library on first use (once, whichever thread comes first); false when it cannot
// be loaded, with Error saying why.
bool HttpClientBind(std::string* Error = nullptr);
// Ends the binding when it was made (at process end): the library's own clean-up runs, the library
// file stays loaded until the process ends or another file is bound. A later call binds again.
void HttpClientUnload();
// True while the library is bound.
bool HttpClientBound();
// The library file the binding loads ("libcurl.so.4"); changing it affects the next binding only.
void HttpClientSetLibraryName(const std::string& FileName);

struct THttpGetRequest {
    std::string Host;
    int32_t Port = 80;
    std::string Path;  // from the first '/' on, sent as it is
    std::string UserAgent;
    std::string Proxy;      // "host:port"; empty: a direct connection (the environment's
                            // proxy settings are never used)
    std::string ProxyUser;  // the proxy's credentials, sent when ProxyUser is not empty
    std::string ProxyPassword;
    // Asked about once a second and with every piece of the body; true stops the transfer
    // (Stopped), also while the server sends nothing.
    std::function<bool()> Cancelled;
    // The longest body taken; -1 for no limit. A declared length above it ends the transfer before
    // the body, and a body without one is stopped by the piece that would pass it, which is not
    // delivered (TooLarge).
    int64_t MaxBodyBytes = -1;
};

enum class THttpGetResult {
    Complete,      // the whole body arrived (its declared length, or up to the end of the connection)
    Stopped,       // OnData answered false
    Truncated,     // the connection ended before the declared length
    TooLarge,      // the body is longer than the request's MaxBodyBytes
    NoConnection,  // the server could not be reached or the request could not be sent
    Failed         // any other failure of the transfer
};

// What the server's answer said about itself, filled once the transfer ends: the status code (0
// when no answer head arrived) and the Content-Type header as sent (empty without one).
struct THttpGetResponse {
    int32_t Status = 0;
    std::string ContentType;
};

// Receives the body piece by piece, in the order it arrives. ContentLength is the length the
// server declared, -1 when it declared none. Answer false to stop the transfer.
using THttpDataEvent = std::function<bool(const uint8_t* Data, size_t Count, int64_t ContentLength)>;

// One GET request with HTTP/1.1; the answer's status is not looked at: whatever body the server
// sends is delivered. Redirects are not followed. A connection that cannot be made within 30
// seconds, or a server that sends nothing for 60 seconds, ends the transfer (NoConnection, Failed).
// Error says why a result is not Complete. Without a binding: NoConnection. Response, when given,
// receives the answer's status and content type whatever the result.
THttpGetResult HttpGet(const THttpGetRequest& Request, const THttpDataEvent& OnData, std::string* Error = nullptr,
                       THttpGetResponse* Response = nullptr);

}  // namespace plat
