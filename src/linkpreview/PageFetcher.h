#pragma once

#include "linkpreview/LinkPreviewFetchRules.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace orvanta {

// Fetches a page or an image for a link preview, blocking the calling worker thread: http and
// https only, no proxy, no cookies, the time-outs and byte caps of the rules, redirects
// followed one at a time under the same rules, and no connection to an address that is not
// public (checked on the resolved address of every hop).
class PageFetcher {
public:
    enum class Purpose {
        page,  // read up to "</head>" or the cap; what was read counts
        image  // read whole into a file as it arrives; past the cap it fails
    };

    struct Result {
        std::optional<std::string> body;  // absent on failure; empty for an image (it is in its file)
        std::string finalURL;             // the address the body came from
        std::string failure;              // why, for a log line (no path or query)
        bool refusedAddress = false;      // a hop resolved to an address that is not public
    };

    // isCancelled is polled while the transfer runs. An image goes into imageFile, replacing it
    // only once it came whole: its bytes are never held in memory, and nothing of a failed one is
    // kept.
    static Result fetch(const std::string& url, Purpose purpose, const LinkPreviewFetchRules& rules,
                        const std::function<bool()>& isCancelled = {}, const std::filesystem::path& imageFile = {});
};

}  // namespace orvanta
