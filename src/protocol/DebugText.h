#pragma once

#include "protocol/NumberValue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvanta {

// The debug notation of values used by the messages' text forms: a present optional is
// Optional(<value>), an absent one nil; texts in double quotes with quotes, backslashes and
// control characters escaped; dates as UTC "yyyy-MM-dd HH:mm:ss +0000".
class DebugText {
public:
    static std::string quoted(std::string_view text);
    static std::string date(double secondsSince1970);

    static std::string optional(const std::optional<std::string>& text);
    static std::string optional(const std::optional<std::int64_t>& value);
    static std::string optional(const std::optional<bool>& value);
    static std::string optional(const std::optional<NumberValue>& value);
    static std::string optionalDate(const std::optional<double>& secondsSince1970);
    // Optional(<text>) when present, nil otherwise, for values that already have a text form.
    static std::string wrapped(bool present, std::string_view text);

    static constexpr std::string_view nil = "nil";
};

}  // namespace orvanta
