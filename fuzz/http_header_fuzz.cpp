// Feeds arbitrary bytes as the header block of an HTTP answer, one line at a time as the transfer
// library hands them over, then reads the fields the client looks at. No input may crash, hang or
// read out of bounds.
#include "platform/net/HttpHeaderParser.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view block(reinterpret_cast<const char*>(data), size);
    platform::net::HttpResponse response;
    std::size_t start = 0;
    while (start < block.size()) {
        auto end = block.find('\n', start);
        end = end == std::string_view::npos ? block.size() : end + 1;
        platform::net::HttpHeaderParser::readLine(block.substr(start, end - start), response);
        start = end;
    }
    (void)response.header("Content-Type");
    (void)response.header("Content-Length");
    (void)platform::net::HttpHeaderParser::cacheLifetime(response);
    return 0;
}
