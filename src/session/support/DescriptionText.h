#pragma once

#include "platform/foundation/Error.h"

#include <optional>
#include <string>
#include <string_view>

namespace orvanta {

// How values read in log lines and notes: the way the library has always printed them, so
// that lines stay comparable across versions.
class DescriptionText {
public:
    DescriptionText() = delete;

    // A number of the floating kind: "3000.0", "0.25", "1e+20".
    static std::string number(double value);
    // Domain, code and the message text when there is one; never the other user information.
    static std::string error(const platform::foundation::Error& error);
    static std::string error(const std::optional<platform::foundation::Error>& error);
    // A point in time as "2024-01-31 09:05:00 +0000".
    static std::string date(double secondsSince1970);
    // The URL without its query and fragment: signed addresses carry their signature there.
    static std::string urlWithoutQuery(const std::string& url);
    // "scheme://host" of an address, for the addresses a message brings (a picture's, a link's):
    // their paths and queries are the conversation's. "<url>" when it cannot be read.
    static std::string urlForLog(std::string_view url);
};

}  // namespace orvanta
