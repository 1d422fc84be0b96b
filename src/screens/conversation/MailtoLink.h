#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orvanta {

// The recipients of a mail link (RFC 6068): the addresses before the query, then those of its
// "to" fields, each percent-decoded. Subject, body and other fields are left out; the mail
// composer starts empty.
class MailtoLink {
public:
    static constexpr const char* scheme = "mailto";

    MailtoLink() = delete;

    // Whether url's scheme is "mailto", in any case.
    static bool isMailto(const std::string& url);
    // Nothing when url is not a mail link, when an escape is malformed, when an address is
    // not of the form local@domain or holds a control character (a line break would add a
    // header), or when no address is left.
    static std::optional<std::vector<std::string>> recipients(const std::string& url);
};

}  // namespace orvanta
