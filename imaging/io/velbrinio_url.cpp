// Loading a picture from an "http://" address: one GET request, the body collected in memory, then
// the content-detecting stream load.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "imaging/core/vlgrowingbuffer.h"
#include "imaging/core/vlimagesize.h"
#include "imaging/core/vlmemstream.h"
#include "imaging/io/velbrinio.h"
#include "imaging/io/vlhttpaddress.h"
#include "platform/devices/httpget.h"
#include "platform/rtl/sysutils.h"

namespace velbrin {

namespace {

constexpr int64_t URLBlockSize = 65536;  // progress is reported once per block
const char* const URLUserAgent = "Mozilla/4.*";

// Text that is empty, longer than five characters, not all digits or outside 1 to 65535 gives port
// 80: "8080" gives 8080, "70000" gives 80. The length limit also keeps atoi within int32_t range.
int32_t PortOf(const std::string& Text) {
    if (Text.empty() || Text.size() > 5 ||
        !std::all_of(Text.begin(), Text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 80;
    const int32_t port = std::atoi(Text.c_str());
    return port >= 1 && port <= 65535 ? port : 80;
}

}  // namespace

plat::THttpGetRequest VLHttpRequest(const TVLHttpAddress& Address, const std::string& UserAgent,
                                    const std::string& Proxy, const std::string& ProxyUser,
                                    const std::string& ProxyPassword) {
    plat::THttpGetRequest Request;
    Request.Host = Address.Host;
    Request.Port = Address.Port;
    Request.Path = Address.Path;
    Request.UserAgent = UserAgent;
    Request.Proxy = Proxy;
    Request.ProxyUser = ProxyUser;
    Request.ProxyPassword = ProxyPassword;
    // A general ceiling for callers that set none; LoadFromURL overwrites it with its MaxBytes.
    Request.MaxBodyBytes = VLMaxImageFileBytes;
    return Request;
}

bool VLParseHttpAddress(const std::string& URL, TVLHttpAddress& Address) {
    if (plat::LowerCase(URL.substr(0, 7)) != "http://") return false;
    const std::string rest = URL.substr(7);
    const size_t slash = rest.find('/');
    if (slash == std::string::npos) return false;
    std::string host = rest.substr(0, slash);
    Address.Path = rest.substr(slash);
    Address.Port = 80;
    if (const size_t colon = host.find(':'); colon != std::string::npos) {
        Address.Port = PortOf(host.substr(colon + 1));
        host.erase(colon);
    }
    Address.Host = host;
    return true;
}

void TVelbrinIO::LoadFromURL(const std::string& URL, int64_t MaxBytes) {
    ForgetAbortReason();
    std::string why;
    if (!plat::HttpClientBind(&why)) {
        Refuse(why);
        return;
    }
    // The thread's method carries only the URL, so the lambda captures MaxBytes to repeat the call
    // with the same limit. The checks and the reset of AbortRequested below are left to that call.
    if (RunsOnThread()) {
        TVLIOThread::Create(this, IOThreads(), TVLIOMethodType_LoadFromURL([this, MaxBytes](const std::string& U) {
                                LoadFromURL(U, MaxBytes);
                            }),
                            URL, 0.0);
        return;
    }
    AbortRequested = false;
    if (plat::LowerCase(URL.substr(0, 7)) != "http://") return EndFailed("only http:// addresses can be loaded");
    TVLHttpAddress address;
    if (!VLParseHttpAddress(URL, address)) {
        DoFinishWork();  // no path after the host: nothing to ask for
        return;
    }

    plat::THttpGetRequest request = VLHttpRequest(address, URLUserAgent, UrlProxy, UrlProxyUser, UrlProxyPassword);
    request.MaxBodyBytes = MaxBytes;
    // The request polls the same flag that the progress record points to, so an abort raised by
    // the progress handler also ends the transfer.
    request.Cancelled = [this] { return AbortRequested.load(); };

    TProgressRec progress;
    progress.ProgressEvent = InternalProgress;
    progress.Sender = this;
    progress.AbortFlag = &AbortRequested;
    TVLGrowingBuffer data(MaxBytes);   // read in place by the stream load afterwards
    int64_t nextBlock = URLBlockSize;  // the byte count at which the next progress is due
    bool noMemory = false;
    // Runs for each piece of the body; returning false stops the transfer. Without a declared
    // length nothing is reserved and no progress is reported.
    auto onData = [&](const uint8_t* Bytes, size_t Count, int64_t Length) {
        if (data.Size() == 0 && Length > 0) data.Reserve(Length);  // else it grows as the body comes
        if (!data.Append(Bytes, Count)) {
            // Recorded apart because the false below looks like any other stop to HttpGet; the
            // flag lets the code after the request name the real cause.
            noMemory = true;
            return false;
        }
        if (Length > 0) {
            // As if the body were read in whole blocks: one report per block, and one at the end.
            const int64_t got = data.Size();
            // One piece may span several blocks, hence a loop. With Length 200000 the reports are
            // 32, 65 and 98, and the step after the loop adds 100. The product is computed in 64
            // bits, so large lengths don't overflow before the division.
            while (got >= nextBlock && nextBlock < Length && !AbortRequested) {
                if (progress.ProgressEvent) progress.ProgressEvent(this, int32_t(nextBlock * 100 / Length));
                nextBlock += URLBlockSize;
            }
            if (got >= Length && !AbortRequested && progress.ProgressEvent)
                progress.ProgressEvent(this, int32_t(got * 100 / Length));
        }
        return !AbortRequested.load();
    };
    const plat::THttpGetResult result = plat::HttpGet(request, onData, &why);

    // The order of these tests matters: the size limit and the memory failure are reported first,
    // then a user's abort returns without an error, and only after that is the remaining result
    // turned into a message.
    if (result == plat::THttpGetResult::TooLarge)
        return EndFailed("the download is larger than any picture that can be read: " + why);
    if (noMemory) return EndFailed("no memory for the download");
    if (AbortRequested) return;  // stopped by the progress handler: the data is dropped
    switch (result) {
        case plat::THttpGetResult::Complete: break;
        case plat::THttpGetResult::NoConnection: return EndFailed("cannot reach the server: " + why);
        case plat::THttpGetResult::Truncated:
            return EndFailed("the download ended before the length the server declared");
        case plat::THttpGetResult::TooLarge:
        case plat::THttpGetResult::Stopped:
        case plat::THttpGetResult::Failed: return EndFailed("the download failed: " + why);
    }
    // An empty body still gives the stream a valid address, with size 0, and LoadFromStream
    // decides what to make of it.
    static const uint8_t Empty = 0;
    TVLMemStream stream(data.Size() == 0 ? &Empty : data.Data(), data.Size());
    LoadFromStream(stream);
}

}  // namespace velbrin
