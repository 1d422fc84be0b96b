#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace platform::net {

enum class CachePolicy {
    UseProtocolCachePolicy,       // a fresh cached answer to a GET may serve the request
    ReloadIgnoringLocalCacheData  // always asks the server
};

struct HttpRequest {
    std::string url;
    std::string method = "GET";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    double timeout = 60.0;  // seconds
    CachePolicy cachePolicy = CachePolicy::UseProtocolCachePolicy;
    // Plain http is refused unless the caller fetches public pages that may not offer TLS.
    bool allowPlainHttp = false;
    // Keep the connection for later requests to the same host.
    bool reuseConnection = true;
    // Answers larger than this fail instead of filling memory or disk.
    std::size_t maxBodyBytes = 64u << 20;
    // Connect only to public addresses (PublicAddress), redirects included: for addresses a
    // message names, which must not reach into the host's own network. Such a request never
    // shares a connection with another.
    bool publicAddressesOnly = false;
    // Where a download task writes its body while it arrives; empty: the client's temporary folder.
    std::filesystem::path downloadDirectory;

    void setHeader(std::string name, std::string value);
};

}  // namespace platform::net
