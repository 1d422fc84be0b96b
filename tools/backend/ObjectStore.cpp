/*
 * Keeps objects in memory and issues the temporary signatures that guard them. sign checks the
 * method and path and returns an HMAC over method, expiry and path; authorize computes the same
 * HMAC from a request's own values and compares. put and get look at neither signature nor path
 * rules, so authorize belongs before them. The mutex guards the object map and its byte count,
 * while signing reads only the key, which stays fixed after construction.
 */
#include "tools/backend/ObjectStore.h"

#include "tools/backend/ApiError.h"
#include "tools/backend/InputCheck.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace orvanta::backend {

namespace {

// Writes the high four bits of a byte first, so 0xa3 becomes "a3" and 0x0f keeps its leading zero
// as "0f".
std::string hex(const unsigned char* bytes, std::size_t length) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (std::size_t i = 0; i < length; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0f];
    }
    return text;
}

}  // namespace

// Each store draws its own key, so signatures do not carry over to another instance or survive a
// restart. The clock is held by reference and must outlive the store.
ObjectStore::ObjectStore(const ServiceClock& clock, std::size_t maxObjectBytes)
    : clock_(clock), maxObjectBytes_(maxObjectBytes), key_(32, '\0') {
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key_.data()), static_cast<int>(key_.size())) != 1) {
        throw std::runtime_error("no random bytes for the object store's key");
    }
}

bool ObjectStore::isValidPath(const std::string& path) {
    const std::string prefix = PathPrefix;
    if (path.size() <= prefix.size() || path.size() > 1024 || path.compare(0, prefix.size(), prefix) != 0) return false;
    // Starts after the leading slash: "/storage/a/b.jpg" is checked as "storage", "a" and "b.jpg".
    // The loop also runs when start equals the size, which is how "/storage/a/" yields an empty
    // last segment and is refused.
    std::size_t start = 1;
    while (start <= path.size()) {
        const auto end = path.find('/', start);
        const std::string segment = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (segment.empty() || segment == "." || segment == "..") return false;
        for (char c : segment) {
            const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                 c == '.' || c == '_' || c == '-';
            if (!allowed) return false;
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return true;
}

std::string ObjectStore::signature(const std::string& method, const std::string& expires,
                                   const std::string& path) const {
    const std::string message = method + "\n" + expires + "\n" + path;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key_.data(), static_cast<int>(key_.size()), reinterpret_cast<const unsigned char*>(message.data()),
         message.size(), digest, &length);
    return hex(digest, length);
}

ObjectStore::Signed ObjectStore::sign(const std::string& method, const std::string& relativePath,
                                      std::int64_t expires) const {
    if (method != "PUT" && method != "GET") throw ApiError(400, "method must be PUT or GET");
    if (!isValidPath(relativePath)) throw ApiError(400, "relativePath is not a valid object path");
    const std::string expiry = std::to_string(expires);
    return Signed{relativePath, signature(method, expiry, relativePath), expiry};
}

void ObjectStore::authorize(const std::string& method, const std::string& path, const std::string& signatureText,
                            const std::string& expires) const {
    if (signatureText.empty() || expires.empty()) throw ApiError(401, "the temporary signature is missing");
    std::int64_t expiry = 0;
    try {
        expiry = InputCheck::integerText(expires, "temp_url_expires");
    } catch (const ApiError&) {
        throw ApiError(401, "temp_url_expires is not a time");
    }
    // Signs the expiry text as received, not the parsed number, because sign hashed the text too;
    // another spelling of the same time does not match.
    const std::string expected = signature(method, expires, path);
    // CRYPTO_memcmp takes the same time wherever the texts differ, but it reads the full length of
    // both, so the sizes must be equal first.
    if (signatureText.size() != expected.size() ||
        CRYPTO_memcmp(signatureText.data(), expected.data(), expected.size()) != 0) {
        throw ApiError(401, "the temporary signature does not match");
    }
    // The expiry second itself still counts: with expiry 100, a request at 100 passes and one at
    // 101 is refused.
    if (clock_.nowSeconds() > expiry) throw ApiError(401, "the temporary URL has expired");
}

bool ObjectStore::put(const std::string& path, std::string body, std::string contentType) {
    if (body.size() > maxObjectBytes_) throw ApiError(413, "the object is larger than the store accepts");
    std::lock_guard lock(mutex_);
    const auto it = objects_.find(path);
    const std::size_t previous = it == objects_.end() ? 0 : it->second.body.size();
    // A replaced body gives its bytes back before the limit is tested: 100 stored, 30 replaced by
    // 50, makes 120. The old size is part of storedBytes_, so the unsigned subtraction does not
    // wrap. Paths and content types are not counted.
    if (storedBytes_ - previous + body.size() > MaxStoredBytes) throw ApiError(507, "the object store is full");
    storedBytes_ = storedBytes_ - previous + body.size();
    const bool replaced = it != objects_.end();
    objects_[path] = Object{std::move(body), std::move(contentType)};
    return replaced;
}

std::optional<ObjectStore::Object> ObjectStore::get(const std::string& path) const {
    std::lock_guard lock(mutex_);
    const auto it = objects_.find(path);
    if (it == objects_.end()) return std::nullopt;
    // Returns a copy made under the lock, so a later put on the same path does not change what the
    // caller holds.
    return it->second;
}

}  // namespace orvanta::backend
