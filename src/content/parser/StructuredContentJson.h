#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Typed reading of card members, as the card format counts types.
namespace orvanta::structured_content_json {

// A JSON string, the empty one included.
std::optional<std::string> string(const nlohmann::json& object, std::string_view key);
// Any JSON number as a double; true and false count as 1 and 0.
std::optional<double> number(const nlohmann::json& object, std::string_view key);
// true or false, or the numbers 1 and 0.
std::optional<bool> boolean(const nlohmann::json& object, std::string_view key);
// An array all of whose entries are objects.
const nlohmann::json* arrayOfObjects(const nlohmann::json& object, std::string_view key);
// True when no object or array nests more than levels deep, value itself counting as one.
// Walks with a stack of its own and stops at the first value too deep.
bool nestsWithin(const nlohmann::json& value, int levels);
// How many values nestsWithin has looked at in this process: what reading a card costs depends
// on its first levels only, however deep the card nests below them.
std::size_t valuesWalked();

// For log lines: the value's JSON type, its "type" member and its size, never its texts; or a
// marker when it nests too deeply to print safely.
std::string printed(const nlohmann::json& value);
// The value under "type": a short quoted text, or only its JSON type for anything else.
std::string printedType(const nlohmann::json& object);

}  // namespace orvanta::structured_content_json
