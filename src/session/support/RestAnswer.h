#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/Json.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <optional>
#include <string>

namespace orvanta {

// Reading the body of a REST answer. A long transcript can run to many megabytes, so answers
// have a bound of their own, well above the default JSON bound; the nesting bound is kept.
// A bound that is hit is logged with the size (never the content).
class RestAnswer {
public:
    static constexpr std::size_t MaxBytes = std::size_t{64} << 20;
    static constexpr int MaxDepth = platform::foundation::json::DefaultMaxDepth;

    // The parsed body; nothing (and a WARNING) when it is over the bounds or not JSON. A member
    // named twice in one object keeps its last value, with a WARNING naming it.
    static std::optional<nlohmann::json> parse(const std::string& body);
    // Logs a transport error that says the answer passed the size bound; false for any other.
    static bool reportTooLarge(const platform::foundation::Error& error);
};

}  // namespace orvanta
