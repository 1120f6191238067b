/*
 * Fetches a body over plain HTTP through libcurl, whose functions are looked up in the shared
 * library at run time. HttpClientBind has to succeed before HttpGet, which does not bind by itself
 * and answers NoConnection without a binding. One process-wide binding holds the library, its
 * function table and the name to load, all guarded by one mutex. HttpGet copies the table under
 * that mutex, then transfers without holding it. During the transfer libcurl calls back into
 * WriteBody and TransferInfo, which leave their reason for stopping in a TTransfer that HttpGet
 * reads afterwards to choose the result.
 */
#include "platform/devices/httpget.h"

#include <curl/curl.h>

#include <mutex>

#include "platform/rtl/dynlib.h"

namespace plat {

namespace {

// The entry points of the library, found by name when it is bound.
struct TCurlApi {
    CURLcode (*GlobalInit)(long Flags) = nullptr;
    void (*GlobalCleanup)() = nullptr;
    CURL* (*EasyInit)() = nullptr;
    void (*EasyCleanup)(CURL* Handle) = nullptr;
    // Declared with "..." as in libcurl, because arguments pass unconverted: the caller must
    // supply exactly the type the option expects, such as long or curl_off_t.
    CURLcode (*EasySetopt)(CURL* Handle, CURLoption Option, ...) = nullptr;
    CURLcode (*EasyPerform)(CURL* Handle) = nullptr;
    CURLcode (*EasyGetinfo)(CURL* Handle, CURLINFO Info, ...) = nullptr;
    const char* (*EasyStrerror)(CURLcode Code) = nullptr;
};

// While Bound is true, Library is loaded and Api is completely filled. The reverse does not hold:
// after HttpClientUnload the library is still loaded with Bound false and Api empty.
struct TBinding {
    std::mutex Lock;
    std::string LibraryName = "libcurl.so.4";
    TDynLib Library;
    std::string LoadedName;  // the file Library holds
    TCurlApi Api;
    bool Bound = false;
};

TBinding& Binding() {
    static TBinding* binding = new TBinding;  // never freed: used until the process's last moment
    return *binding;
}

// F is deduced from the table's member, so the cast takes that member's declared type. Nothing
// checks it against the library's function; the declarations in TCurlApi must match.
template <typename F>
bool Find(const TDynLib& Library, const char* Name, F& Out) {
    Out = reinterpret_cast<F>(Library.Symbol(Name));
    return Out != nullptr;
}

// The caller holds B.Lock. A failure leaves Bound false and is not remembered, so the next call
// tries again from the start.
bool BindLocked(TBinding& B, std::string* Error) {
    if (B.Bound) return true;
    // A library kept from an earlier binding is used again when it is still the one named.
    if (B.Library.Loaded() && B.LoadedName != B.LibraryName) B.Library.Unload();
    if (!B.Library.Loaded() && !B.Library.Load(B.LibraryName, /*BindNow=*/false)) {
        if (Error) *Error = "the HTTP library cannot be loaded: " + B.Library.Error();
        return false;
    }
    B.LoadedName = B.LibraryName;
    TCurlApi& a = B.Api;
    const bool all =
        Find(B.Library, "curl_global_init", a.GlobalInit) && Find(B.Library, "curl_global_cleanup", a.GlobalCleanup) &&
        Find(B.Library, "curl_easy_init", a.EasyInit) && Find(B.Library, "curl_easy_cleanup", a.EasyCleanup) &&
        Find(B.Library, "curl_easy_setopt", a.EasySetopt) && Find(B.Library, "curl_easy_perform", a.EasyPerform) &&
        Find(B.Library, "curl_easy_getinfo", a.EasyGetinfo) && Find(B.Library, "curl_easy_strerror", a.EasyStrerror);
    // The short circuit matters: GlobalInit is called only when every lookup succeeded, so it is
    // not null here.
    if (!all || a.GlobalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        if (Error) *Error = "the HTTP library lacks an entry point or cannot start";
        B.Library.Unload();
        B.Api = TCurlApi();
        return false;
    }
    B.Bound = true;
    return true;
}

// What the transfer's callbacks share.
struct TTransfer {
    // Points to HttpGet's local copy of the table, and the pointers below to its arguments, so a
    // TTransfer is valid only while that call runs.
    const TCurlApi* Api;
    CURL* Handle;
    const THttpDataEvent* OnData;
    const std::function<bool()>* Cancelled;
    int64_t MaxBodyBytes;  // -1: no limit
    bool Stopped = false;
    bool TooLarge = false;
    int64_t Received = 0;
    int64_t ContentLength = -2;  // -2 until the first piece asks for it
};

// Takes one piece of the body from libcurl. Returning fewer bytes than were offered makes libcurl
// fail the transfer with a write error, so TooLarge or Stopped is set first to tell HttpGet the
// real cause.
size_t WriteBody(char* Data, size_t Size, size_t Count, void* User) {
    auto* t = static_cast<TTransfer*>(User);
    const size_t n = Size * Count;
    // Asked once and kept: by the first piece the answer's head has been read. An unknown length
    // becomes -1, which cannot exceed a limit in the check below.
    if (t->ContentLength == -2) {
        curl_off_t length = -1;
        if (t->Api->EasyGetinfo(t->Handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) length = -1;
        t->ContentLength = length < 0 ? -1 : int64_t(length);
    }
    // Counted as the body grows: the piece that would pass the limit ends the transfer.
    if (t->MaxBodyBytes >= 0 && (t->ContentLength > t->MaxBodyBytes || int64_t(n) > t->MaxBodyBytes - t->Received)) {
        // With a limit of 100 and 80 received, 20 remain, so a piece of 30 ends here undelivered
        // while one of 20 passes. Subtracting from the limit, instead of adding to Received,
        // avoids overflow.
        t->TooLarge = true;
        return 0;
    }
    t->Received += int64_t(n);
    // Both callables are the caller's and may throw. An exception must not pass through libcurl's
    // C frames, so it is caught here and counts as a stop.
    try {
        if ((*t->Cancelled && (*t->Cancelled)()) ||
            !(*t->OnData)(reinterpret_cast<const uint8_t*>(Data), n, t->ContentLength)) {
            t->Stopped = true;
            return 0;  // a short answer ends the transfer
        }
    } catch (...) {
        t->Stopped = true;
        return 0;
    }
    return n;
}

// libcurl also calls this while no data flows, which lets Cancelled end a transfer that WriteBody
// would not notice.
int TransferInfo(void* User, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<TTransfer*>(User);
    try {
        if (*t->Cancelled && (*t->Cancelled)()) {
            t->Stopped = true;
            return 1;  // non-zero ends the transfer
        }
    } catch (...) {
        t->Stopped = true;
        return 1;
    }
    return 0;
}

}  // namespace

bool HttpClientBind(std::string* Error) {
    TBinding& b = Binding();
    std::lock_guard<std::mutex> lock(b.Lock);
    return BindLocked(b, Error);
}

// Must not run during a transfer: HttpGet does not hold the lock while transferring, and libcurl's
// global clean-up requires that none of its functions are in use.
void HttpClientUnload() {
    TBinding& b = Binding();
    std::lock_guard<std::mutex> lock(b.Lock);
    if (!b.Bound) return;
    b.Api.GlobalCleanup();
    b.Api = TCurlApi();
    // The library stays mapped: closing it unmaps it and its twenty-odd dependencies one by one,
    // which at process end cost more than starting a request; a later binding takes it again.
    b.Bound = false;
}

bool HttpClientBound() {
    TBinding& b = Binding();
    std::lock_guard<std::mutex> lock(b.Lock);
    return b.Bound;
}

void HttpClientSetLibraryName(const std::string& FileName) {
    TBinding& b = Binding();
    std::lock_guard<std::mutex> lock(b.Lock);
    // A current binding is untouched. BindLocked compares this name with LoadedName next time and
    // replaces the kept library if they differ.
    b.LibraryName = FileName;
}

THttpGetResult HttpGet(const THttpGetRequest& Request, const THttpDataEvent& OnData, std::string* Error,
                       THttpGetResponse* Response) {
    TCurlApi api;
    {
        TBinding& b = Binding();
        std::lock_guard<std::mutex> lock(b.Lock);
        if (!b.Bound) {
            if (Error) *Error = "the HTTP library is not loaded";
            return THttpGetResult::NoConnection;
        }
        // Copied so that the lock is released before the transfer; requests on several threads can
        // then run side by side.
        api = b.Api;
    }
    CURL* h = api.EasyInit();
    if (h == nullptr) {
        if (Error) *Error = "the HTTP library cannot start a request";
        return THttpGetResult::NoConnection;
    }
    // The port is always written out, and Path must begin with '/': port 80 followed by "a" would
    // otherwise read as "80a".
    const std::string url = "http://" + Request.Host + ":" + std::to_string(Request.Port) + Request.Path;
    TTransfer transfer{&api, h, &OnData, &Request.Cancelled, Request.MaxBodyBytes};
    // libcurl writes to this buffer through the handle, so it has to outlive EasyCleanup.
    char errorText[CURL_ERROR_SIZE] = {};
    api.EasySetopt(h, CURLOPT_URL, url.c_str());
    api.EasySetopt(h, CURLOPT_PROTOCOLS_STR, "http");
    api.EasySetopt(h, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    api.EasySetopt(h, CURLOPT_HTTPGET, 1L);
    api.EasySetopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals for its timeouts, which would be unsafe in a program with
    // several threads.
    api.EasySetopt(h, CURLOPT_NOSIGNAL, 1L);
    api.EasySetopt(h, CURLOPT_USERAGENT, Request.UserAgent.c_str());
    api.EasySetopt(h, CURLOPT_ERRORBUFFER, errorText);
    // An empty proxy text also keeps the environment's proxy variables out.
    api.EasySetopt(h, CURLOPT_PROXY, Request.Proxy.c_str());
    if (!Request.Proxy.empty() && !Request.ProxyUser.empty()) {
        api.EasySetopt(h, CURLOPT_PROXYUSERNAME, Request.ProxyUser.c_str());
        api.EasySetopt(h, CURLOPT_PROXYPASSWORD, Request.ProxyPassword.c_str());
        api.EasySetopt(h, CURLOPT_PROXYAUTH, long(CURLAUTH_BASIC));
    }
    api.EasySetopt(h, CURLOPT_BUFFERSIZE, 65536L);  // the body arrives in pieces of up to 64 KiB
    api.EasySetopt(h, CURLOPT_CONNECTTIMEOUT, 30L);
    api.EasySetopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    api.EasySetopt(h, CURLOPT_LOW_SPEED_TIME, 60L);
    // Progress reports are off by default; without this line TransferInfo would not be called.
    api.EasySetopt(h, CURLOPT_NOPROGRESS, 0L);
    api.EasySetopt(h, CURLOPT_XFERINFOFUNCTION, &TransferInfo);
    api.EasySetopt(h, CURLOPT_XFERINFODATA, &transfer);
    api.EasySetopt(h, CURLOPT_WRITEFUNCTION, &WriteBody);
    api.EasySetopt(h, CURLOPT_WRITEDATA, &transfer);
    // A declared length above the limit is refused from the answer's head.
    if (Request.MaxBodyBytes >= 0) api.EasySetopt(h, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(Request.MaxBodyBytes));
    const CURLcode code = api.EasyPerform(h);
    // Read before EasyCleanup, since the content type's text belongs to the handle. This happens
    // whatever the transfer's code, so a failed request also overwrites an earlier answer.
    if (Response) {
        long status = 0;
        Response->Status = api.EasyGetinfo(h, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK ? int32_t(status) : 0;
        const char* type = nullptr;
        Response->ContentType.clear();
        if (api.EasyGetinfo(h, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type != nullptr)
            Response->ContentType = type;
    }
    api.EasyCleanup(h);

    if (code == CURLE_OK) return THttpGetResult::Complete;
    // The flags are tested before the switch because a callback's stop reaches here as a general
    // libcurl error, which would end as Failed. CURLE_FILESIZE_EXCEEDED is libcurl's own refusal
    // of a declared length, where WriteBody set no flag.
    if (transfer.TooLarge || code == CURLE_FILESIZE_EXCEEDED) {
        if (Error) *Error = "the body is longer than " + std::to_string(Request.MaxBodyBytes) + " bytes";
        return THttpGetResult::TooLarge;
    }
    // The buffer holds the more detailed text but may be empty; the general text for the code then
    // stands in.
    if (Error) *Error = errorText[0] ? std::string(errorText) : std::string(api.EasyStrerror(code));
    if (transfer.Stopped) return THttpGetResult::Stopped;
    switch (code) {
        case CURLE_PARTIAL_FILE: return THttpGetResult::Truncated;
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_SEND_ERROR:
        case CURLE_OPERATION_TIMEDOUT: return THttpGetResult::NoConnection;
        default: return THttpGetResult::Failed;
    }
}

}  // namespace plat
