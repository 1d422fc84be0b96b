/*
 * Thin layer over URLScheme and CurlURL for the scheme, validity and resolving of preview
 * addresses.
 */
#include "linkpreview/PreviewURL.h"

#include "platform/foundation/URLScheme.h"
#include "session/support/CurlURL.h"

namespace orvanta {

std::optional<std::string> PreviewURL::scheme(std::string_view url) { return platform::foundation::URLScheme::of(url); }

bool PreviewURL::isHttp(std::string_view url) {
    const auto found = scheme(url);
    return found && (*found == "http" || *found == "https") && CurlURL::normalized(url);
}

std::optional<std::string> PreviewURL::resolve(std::string_view base, std::string_view reference) {
    return CurlURL::normalized(base, reference);
}

}  // namespace orvanta
