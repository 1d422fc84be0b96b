/*
 * Reads the recipients out of a mail link. The text after the scheme loses its fragment, is cut at
 * the first question mark, and both halves feed addAddresses, which appends to one shared vector,
 * so path addresses precede those of the query. One bad address in either half rejects the whole
 * link rather than being dropped.
 */
#include "screens/conversation/MailtoLink.h"

#include "platform/foundation/PercentEncoding.h"
#include "platform/foundation/URLScheme.h"

#include <cctype>
#include <string_view>

namespace orvanta {

namespace {

using platform::foundation::PercentEncoding;

// Empty parts are kept: "x,,y" gives "x", "" and "y", and empty text gives one empty part. The
// views point into the caller's text, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const auto end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

// Expects decoded text, so that an escaped line break such as %0A is seen as a control character.
// The last @ must have text on both sides: "@b" and "a@" both fail.
bool isAddress(const std::string& address) {
    const auto at = address.rfind('@');
    if (at == std::string::npos || at == 0 || at + 1 == address.size()) return false;
    for (const auto c : address) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) return false;
    }
    return true;
}

// Adds the addresses of one comma-separated list; false when one of them is not an address.
bool addAddresses(std::string_view list, std::vector<std::string>& out) {
    // An empty list is fine, as in a link that names its recipients only in the query, but an
    // empty entry between commas fails in isAddress.
    if (list.empty()) return true;
    // Splitting comes before decoding, so an escaped comma (%2C) stays inside its address.
    for (const auto part : split(list, ',')) {
        auto decoded = PercentEncoding::decode(part);
        if (!decoded || !isAddress(*decoded)) return false;
        out.push_back(std::move(*decoded));
    }
    return true;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

}  // namespace

bool MailtoLink::isMailto(const std::string& url) { return platform::foundation::URLScheme::is(url, scheme); }

std::optional<std::vector<std::string>> MailtoLink::recipients(const std::string& url) {
    const auto afterScheme = platform::foundation::URLScheme::remainder(url, scheme);
    if (!afterScheme) return std::nullopt;
    auto rest = *afterScheme;
    // A mail link has no fragment.
    rest = rest.substr(0, rest.find('#'));
    const auto question = rest.find('?');
    std::vector<std::string> found;
    if (!addAddresses(rest.substr(0, question), found)) return std::nullopt;
    if (question != std::string_view::npos) {
        for (const auto field : split(rest.substr(question + 1), '&')) {
            const auto equals = field.find('=');
            if (equals == std::string_view::npos) continue;
            auto name = PercentEncoding::decode(field.substr(0, equals));
            // A field whose name cannot be decoded is skipped like any other unrelated field; only
            // a bad address in a "to" field rejects the link.
            if (!name || !equalsIgnoringCase(*name, "to")) continue;
            if (!addAddresses(field.substr(equals + 1), found)) return std::nullopt;
        }
    }
    if (found.empty()) return std::nullopt;
    return found;
}

}  // namespace orvanta
