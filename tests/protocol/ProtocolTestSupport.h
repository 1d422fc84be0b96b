#pragma once

#include <nlohmann/json.hpp>

#include <string_view>

namespace orvanta::testing {

// A JSON fixture written inline; a fixture that does not parse is a fault of the test itself.
inline nlohmann::json J(std::string_view text) { return nlohmann::json::parse(text); }

}  // namespace orvanta::testing
