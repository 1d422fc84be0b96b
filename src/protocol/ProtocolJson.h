#pragma once

#include "protocol/NumberValue.h"

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta {

// The member tests every received message is read with. Each looks one member up by its exact
// key and takes it only when it has the expected JSON type; anything else (missing, null,
// another type, a number written as text) is absent. Nothing here throws or logs.
class ProtocolJson {
public:
    using Json = nlohmann::json;
    using JsonPtr = std::shared_ptr<const Json>;

    // The member under key whatever its type; null when missing or when object is no object.
    static const Json* member(const Json& object, std::string_view key);
    static std::optional<std::string> string(const Json& object, std::string_view key);
    static std::optional<bool> boolean(const Json& object, std::string_view key);
    // A number whose value is a whole signed 64-bit integer (5 and 5.0, never 5.5 or 1e300).
    static std::optional<std::int64_t> integer(const Json& object, std::string_view key);
    // Any number, held as received.
    static std::optional<NumberValue> number(const Json& object, std::string_view key);
    // A number of milliseconds since 1970 as seconds since 1970 (value / 1000.0, fractions kept).
    static std::optional<double> date(const Json& object, std::string_view key);

    static const Json* object(const Json& object, std::string_view key);
    static const Json* array(const Json& object, std::string_view key);
    // An array whose every element is an object; one element of another type refuses it whole.
    static const Json* objectArray(const Json& object, std::string_view key);
    // An array whose every element is a string, as a list in array order.
    static std::optional<std::vector<std::string>> stringArray(const Json& object, std::string_view key);

    // A copy of an object or array member, shared by whoever keeps it.
    static JsonPtr objectCopy(const Json& object, std::string_view key);
    static JsonPtr arrayCopy(const Json& object, std::string_view key);
    static JsonPtr share(const Json& value);
};

}  // namespace orvanta
