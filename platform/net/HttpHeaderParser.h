#pragma once

#include "platform/net/HttpResponse.h"

#include <optional>
#include <string_view>

namespace platform::net {

// What the HTTP client reads from the header lines a server sends: the fields it keeps on the
// response, and how long a cache control lets an answer be reused. Private to the client; it
// has its own header so that a fuzz target can feed it hostile lines.
class HttpHeaderParser {
public:
    // One line as the transfer library hands it over (line break included or not). A status line
    // starts a new answer (after a redirect or 100-continue) and drops the fields read so far; a
    // "name: value" line adds a field; anything else is ignored.
    static void readLine(std::string_view line, HttpResponse& response);
    // Seconds of max-age a GET answer may be reused for (at most a year); nullopt when it must
    // not be cached.
    static std::optional<double> cacheLifetime(const HttpResponse& response);
};

}  // namespace platform::net
