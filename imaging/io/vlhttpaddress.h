// The parts of an "http://" address as the URL loader reads them.
#pragma once

#include <cstdint>
#include <string>

#include "platform/devices/httpget.h"

namespace velbrin {

struct TVLHttpAddress {
    std::string Host;
    int32_t Port = 80;
    std::string Path;  // from the first '/' after the host, that '/' included, unchanged
};

// Splits URL, which must begin with "http://" in any case: the host runs up to the first '/', a
// ':' in it starts the port (decimal; a text that is no number in 1..65535 gives 80). False when
// the scheme is another or no '/' follows the host.
bool VLParseHttpAddress(const std::string& URL, TVLHttpAddress& Address);

// The request for Address that the I/O components send: their user agent and proxy settings (an
// empty proxy goes direct), and a body of at most VLMaxImageFileBytes. The caller adds its cancel
// test.
plat::THttpGetRequest VLHttpRequest(const TVLHttpAddress& Address, const std::string& UserAgent,
                                    const std::string& Proxy, const std::string& ProxyUser,
                                    const std::string& ProxyPassword);

}  // namespace velbrin
