#pragma once

#include "tools/backend/ServiceClock.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace orvanta::backend {

// The object store that holds shared photos. Every request carries a temporary signature and
// expiry in its query ("temp_url_sig", "temp_url_expires"): the signature is an HMAC-SHA256, with
// the store's own key, of the method, the expiry and the path, so that a signature made for an
// upload does not serve a download, and no path can be reached with another path's signature.
// Thread-safe; refusals throw ApiError.
class ObjectStore {
public:
    static constexpr const char* PathPrefix = "/storage/";
    static constexpr std::size_t MaxStoredBytes = std::size_t{256} << 20;

    struct Signed {
        std::string relativePath;
        std::string signature;
        std::string expires;  // seconds since 1970, as text
    };
    struct Object {
        std::string body;
        std::string contentType;
    };

    ObjectStore(const ServiceClock& clock, std::size_t maxObjectBytes);

    // A path under PathPrefix made of letters, digits and "/._-", without "." or ".." segments
    // and without empty segments.
    static bool isValidPath(const std::string& path);

    // method is "PUT" or "GET"; expires is an absolute time in seconds since 1970.
    Signed sign(const std::string& method, const std::string& relativePath, std::int64_t expires) const;
    // Refuses (401) a missing, malformed, wrong or expired signature.
    void authorize(const std::string& method, const std::string& path, const std::string& signature,
                   const std::string& expires) const;

    // Stores an object (413 when it is larger than the limit); true when it replaced one.
    bool put(const std::string& path, std::string body, std::string contentType);
    std::optional<Object> get(const std::string& path) const;
    std::size_t maxObjectBytes() const { return maxObjectBytes_; }

private:
    std::string signature(const std::string& method, const std::string& expires, const std::string& path) const;

    const ServiceClock& clock_;
    std::size_t maxObjectBytes_;
    std::string key_;
    mutable std::mutex mutex_;
    std::map<std::string, Object> objects_;
    std::size_t storedBytes_ = 0;
};

}  // namespace orvanta::backend
