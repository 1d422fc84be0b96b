#pragma once

#include <optional>
#include <string>

namespace orvanta {

// The signed address of one object in the object store. The host is the one the domain service
// names for the brand; the path and the signature come from the back end's answer, so they are
// never joined in as text: the path must be an absolute path that cannot reach another host or
// climb out of its folder, the signature and expiry are encoded as query values, and the host of
// the result is checked to be the given one.
class ObjectStoreURL {
public:
    ObjectStoreURL() = delete;

    // "https://<host><path>?temp_url_sig=<sig>&temp_url_expires=<expiry>", or nothing when the
    // host is not a bare host (with an optional port) or the path breaks a rule: it must start
    // with "/" and hold no "@", "?", "#", "\", control character or "..".
    static std::optional<std::string> build(const std::string& host, const std::string& relativePath,
                                            const std::string& tempURLSig, const std::string& tempURLExpiry);

    // Whether the path may be put after the host.
    static bool isSafeRelativePath(const std::string& relativePath);
    // The host (with its port) an https URL text names; empty when it is not an https URL.
    static std::string hostOf(const std::string& url);
};

}  // namespace orvanta
