/*
 * Reads typed members for the message classes. Plain lookups go straight to the platform JSON
 * helpers; the others add a conversion, a check of all elements or a copy. Results of type Json*
 * are borrowed and must not outlive the document, while JsonPtr results own a copy.
 */
#include "protocol/ProtocolJson.h"

#include "platform/foundation/Json.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace orvanta {

namespace json = platform::foundation::json;

const ProtocolJson::Json* ProtocolJson::member(const Json& object, std::string_view key) {
    return json::member(object, key);
}

std::optional<std::string> ProtocolJson::string(const Json& object, std::string_view key) {
    return json::string(object, key);
}

std::optional<bool> ProtocolJson::boolean(const Json& object, std::string_view key) {
    return json::boolean(object, key);
}

std::optional<std::int64_t> ProtocolJson::integer(const Json& object, std::string_view key) {
    return json::integer(object, key);
}

std::optional<NumberValue> ProtocolJson::number(const Json& object, std::string_view key) {
    // Goes through member() and fromJson() to keep the received kind, so a large integer is not
    // rounded through a double.
    const Json* found = json::member(object, key);
    return found == nullptr ? std::nullopt : NumberValue::fromJson(*found);
}

std::optional<double> ProtocolJson::date(const Json& object, std::string_view key) {
    const auto milliseconds = json::number(object, key);
    if (!milliseconds) return std::nullopt;
    // 1500 becomes 1.5; dividing by a floating value keeps the milliseconds.
    return *milliseconds / 1000.0;
}

const ProtocolJson::Json* ProtocolJson::object(const Json& object, std::string_view key) {
    return json::object(object, key);
}

const ProtocolJson::Json* ProtocolJson::array(const Json& object, std::string_view key) {
    return json::array(object, key);
}

const ProtocolJson::Json* ProtocolJson::objectArray(const Json& object, std::string_view key) {
    const Json* found = json::array(object, key);
    if (found == nullptr) return nullptr;
    // An empty array passes, so null always means a missing, non-array or mixed member.
    const bool allObjects =
        std::all_of(found->begin(), found->end(), [](const Json& element) { return element.is_object(); });
    return allObjects ? found : nullptr;
}

std::optional<std::vector<std::string>> ProtocolJson::stringArray(const Json& object, std::string_view key) {
    const Json* found = json::array(object, key);
    if (found == nullptr) return std::nullopt;
    std::vector<std::string> strings;
    strings.reserve(found->size());
    for (const Json& element : *found) {
        // One element of another type discards the strings gathered so far: ["a", 1] gives none,
        // while [] gives an empty list.
        if (!element.is_string()) return std::nullopt;
        strings.push_back(element.get_ref<const std::string&>());
    }
    return strings;
}

ProtocolJson::JsonPtr ProtocolJson::objectCopy(const Json& object, std::string_view key) {
    const Json* found = json::object(object, key);
    return found == nullptr ? nullptr : share(*found);
}

ProtocolJson::JsonPtr ProtocolJson::arrayCopy(const Json& object, std::string_view key) {
    const Json* found = json::array(object, key);
    return found == nullptr ? nullptr : share(*found);
}

// Copies the whole value, nested members included, so the cost grows with its size.
ProtocolJson::JsonPtr ProtocolJson::share(const Json& value) {
    return std::make_shared<const Json>(value);
}

}  // namespace orvanta
