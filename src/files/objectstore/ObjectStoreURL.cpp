/*
 * Builds the signed https address of one stored object and refuses input that would change where
 * it points. build checks host and path before joining anything, encodes the path and both query
 * values, then reads the host back from the finished text with hostOf and compares it with the one
 * given.
 */
#include "files/objectstore/ObjectStoreURL.h"

#include "platform/foundation/PercentEncoding.h"
#include "session/ndrs/NDRSManager.h"

namespace orvanta {

namespace {

using platform::foundation::PercentEncoding;

constexpr const char* Scheme = "https://";

}  // namespace

bool ObjectStoreURL::isSafeRelativePath(const std::string& relativePath) {
    // The leading slash ends the host: without it, "files.example" and ".other/x" would join into
    // another host.
    if (relativePath.empty() || relativePath.front() != '/') return false;
    // Two dots are refused anywhere, so "/a..b" fails as well as "/../a".
    if (relativePath.find("..") != std::string::npos) return false;
    for (const char c : relativePath) {
        // Compared unsigned, since a negative char would fall below 0x20 and refuse UTF-8 bytes
        // from 0x80 up.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '@' || c == '?' || c == '#' || c == '\\' || byte < 0x20 || byte == 0x7F) return false;
    }
    return true;
}

std::string ObjectStoreURL::hostOf(const std::string& url) {
    const std::string scheme = Scheme;
    if (url.compare(0, scheme.size(), scheme) != 0) return {};
    const auto start = scheme.size();
    const auto end = url.find_first_of("/?#", start);
    std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // What a URL parser takes as the host: whatever follows user information.
    if (const auto at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
    return authority;
}

std::optional<std::string> ObjectStoreURL::build(const std::string& host, const std::string& relativePath,
                                                 const std::string& tempURLSig, const std::string& tempURLExpiry) {
    if (!NDRSManager::isHostWithOptionalPort(host) || !isSafeRelativePath(relativePath)) return std::nullopt;
    std::string url = Scheme + host + PercentEncoding::encode(relativePath, PercentEncoding::Allowed::Path) +
                      "?temp_url_sig=" + PercentEncoding::encode(tempURLSig, PercentEncoding::Allowed::QueryValue) +
                      "&temp_url_expires=" +
                      PercentEncoding::encode(tempURLExpiry, PercentEncoding::Allowed::QueryValue);
    if (hostOf(url) != host) return std::nullopt;
    return url;
}

}  // namespace orvanta
