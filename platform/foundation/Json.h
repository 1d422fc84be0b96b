#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// JSON helpers that never throw: bounded parsing, exact integers, lenient member access.
namespace platform::foundation::json {

inline constexpr std::size_t DefaultMaxBytes = std::size_t{4} << 20;
inline constexpr int DefaultMaxDepth = 64;

// Parses text; nullopt when it is not one complete JSON value, is longer than maxBytes or
// nests arrays/objects deeper than maxDepth. The depth is bounded while parsing.
std::optional<nlohmann::json> parse(std::string_view text, std::size_t maxBytes = DefaultMaxBytes,
                                    int maxDepth = DefaultMaxDepth);

// What a parse accepted but had to drop, for callers that log it (this layer does not log).
struct ParseNotes {
    // The longest member path that repeatedKey holds, in bytes; longer paths are cut and end in "...".
    static constexpr std::size_t MaxPathBytes = 80;

    // Members named twice in the same object. An object keeps the last value of a repeated
    // member, as the library's own parser does; the earlier ones are dropped.
    std::size_t repeatedKeys = 0;
    // The path of the first repeated member, from the top: "body.changes[].type". Names only,
    // never values; control characters and quotes are shown as "?".
    std::string repeatedKey;
};

// As parse, and fills notes with what the parse dropped from the value it returns.
std::optional<nlohmann::json> parse(std::string_view text, ParseNotes& notes,
                                    std::size_t maxBytes = DefaultMaxBytes, int maxDepth = DefaultMaxDepth);

// An integer, an unsigned within int64 range, or a float without fraction inside int64
// range (200.0 -> 200). Anything else (200.5, "200", true, 1e300, NaN) -> nullopt.
std::optional<std::int64_t> exactInteger(const nlohmann::json& value);

// Members of an object value. Absent when value is not an object, the member is missing,
// or the member has another JSON type.
const nlohmann::json* member(const nlohmann::json& value, std::string_view key);
std::optional<std::string> string(const nlohmann::json& value, std::string_view key);
std::optional<bool> boolean(const nlohmann::json& value, std::string_view key);
// Integers and floats; never booleans.
std::optional<double> number(const nlohmann::json& value, std::string_view key);
// exactInteger of the member.
std::optional<std::int64_t> integer(const nlohmann::json& value, std::string_view key);
const nlohmann::json* object(const nlohmann::json& value, std::string_view key);
const nlohmann::json* array(const nlohmann::json& value, std::string_view key);

// Serialises value; invalid UTF-8 in strings is replaced with U+FFFD, "/" is never escaped.
// Returns an empty string only when memory runs out.
std::string stringify(const nlohmann::json& value, bool pretty = false);

}  // namespace platform::foundation::json
