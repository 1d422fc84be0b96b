#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvanta {

// Address texts of link previews, read as RFC 3986 says.
class PreviewURL {
public:
    PreviewURL() = delete;

    // The lower-case scheme of an absolute address; nothing for a relative reference.
    static std::optional<std::string> scheme(std::string_view url);
    static bool isHttp(std::string_view url);
    // reference resolved against base (ports kept); nothing when either cannot be read.
    static std::optional<std::string> resolve(std::string_view base, std::string_view reference);
};

}  // namespace orvanta
