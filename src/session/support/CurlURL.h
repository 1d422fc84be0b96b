#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace orvanta {

// Addresses as curl reads them: as given, no scheme guessed, any scheme accepted. Text holding a
// NUL is never an address.
class CurlURL {
public:
    CurlURL() = delete;

    // The address in curl's form, with reference resolved against it when given; nothing when
    // either cannot be read.
    static std::optional<std::string> normalized(std::string_view url,
                                                 std::optional<std::string_view> reference = std::nullopt);
    // Scheme and host; nothing when the address cannot be read or lacks either.
    static std::optional<std::pair<std::string, std::string>> schemeAndHost(std::string_view url);
};

}  // namespace orvanta
