/*
 * Reads typed members out of a JSON body and refuses whatever does not fit. A caller starts with
 * parse, may rule out stray members with onlyMembers, and then reads each member by key. Mandatory
 * reads go through required and optional ones through find, so both treat a lookup in something
 * that is no object as an absent member. The path argument serves only the error text, which join
 * builds. No state is kept.
 */
#include "tools/backend/JsonFields.h"

#include "tools/backend/ApiError.h"

#include "platform/foundation/Json.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace orvanta::backend {

namespace json = platform::foundation::json;

namespace {

[[noreturn]] void refuse(const std::string& reason) { throw ApiError(400, reason); }

// Null means that the key is absent or that the value is no object. The pointer leads into the
// given object and lasts only as long as the object is there and unchanged.
const nlohmann::json* find(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(std::string(key));
    return it == object.end() ? nullptr : &*it;
}

}  // namespace

std::string JsonFields::join(std::string_view path, std::string_view key) {
    if (path.empty()) return std::string(key);
    return std::string(path) + "." + std::string(key);
}

nlohmann::json JsonFields::parse(const std::string& body, std::string_view what, bool allowArray) {
    // Size is tested before parsing, so a body that is too long gets 413 and not the 400 for
    // broken JSON.
    if (body.size() > MaxBodyBytes) throw ApiError(413, std::string(what) + " is too large");
    auto parsed = json::parse(body, MaxBodyBytes, 32);
    if (!parsed) refuse(std::string(what) + " is not JSON");
    // A bare string, number or null is valid JSON but still refused, with or without allowArray.
    if (parsed->is_object() || (allowArray && parsed->is_array())) return std::move(*parsed);
    refuse(std::string(what) + (allowArray ? " is not a JSON object or array" : " is not a JSON object"));
}

void JsonFields::onlyMembers(const nlohmann::json& object, std::initializer_list<std::string_view> allowed,
                             std::string_view path) {
    // This checks only for extra members; a missing one is left to required. The value should
    // already be known to be an object, because items() also walks arrays, with the index as key,
    // and would report an unknown member "0".
    for (const auto& [key, value] : object.items()) {
        if (std::find(allowed.begin(), allowed.end(), key) == allowed.end()) {
            refuse("unknown member " + join(path, key));
        }
    }
}

// A member that is present but null passes, and its type is left to the caller. The reference
// points into the object, so the object must outlive it.
const nlohmann::json& JsonFields::required(const nlohmann::json& object, std::string_view key, std::string_view path) {
    const auto* value = find(object, key);
    if (!value) refuse("missing member " + join(path, key));
    return *value;
}

std::string JsonFields::string(const nlohmann::json& object, std::string_view key, std::string_view path) {
    const auto& value = required(object, key, path);
    if (!value.is_string()) refuse(join(path, key) + " is not a string");
    return value.get<std::string>();
}

// Only an absent member gives nullopt. An explicit null is refused as not a string, unlike in
// optionalInteger and optionalNumber.
std::optional<std::string> JsonFields::optionalString(const nlohmann::json& object, std::string_view key,
                                                      std::string_view path) {
    const auto* value = find(object, key);
    if (!value) return std::nullopt;
    if (!value->is_string()) refuse(join(path, key) + " is not a string");
    return value->get<std::string>();
}

std::int64_t JsonFields::integer(const nlohmann::json& object, std::string_view key, std::string_view path) {
    // No conversion from other types is added here: whatever json::exactInteger does not accept is
    // refused.
    const auto value = json::exactInteger(required(object, key, path));
    if (!value) refuse(join(path, key) + " is not an integer");
    return *value;
}

std::optional<std::int64_t> JsonFields::optionalInteger(const nlohmann::json& object, std::string_view key,
                                                        std::string_view path) {
    const auto* value = find(object, key);
    // An explicit null counts as absent here.
    if (!value || value->is_null()) return std::nullopt;
    const auto number = json::exactInteger(*value);
    if (!number) refuse(join(path, key) + " is not an integer");
    return number;
}

std::optional<double> JsonFields::optionalNumber(const nlohmann::json& object, std::string_view key,
                                                 std::string_view path) {
    const auto* value = find(object, key);
    if (!value || value->is_null()) return std::nullopt;
    // Integers pass as numbers too, so 3 is returned as 3.0. Integers beyond 2^53 may be rounded
    // in a double.
    if (!value->is_number()) refuse(join(path, key) + " is not a number");
    return value->get<double>();
}

bool JsonFields::boolean(const nlohmann::json& object, std::string_view key, std::string_view path) {
    const auto& value = required(object, key, path);
    // Only true and false pass; 0, 1 and "true" are refused.
    if (!value.is_boolean()) refuse(join(path, key) + " is not a boolean");
    return value.get<bool>();
}

std::optional<bool> JsonFields::optionalBoolean(const nlohmann::json& object, std::string_view key,
                                                std::string_view path) {
    const auto* value = find(object, key);
    // As in optionalString, an explicit null is refused rather than read as absent.
    if (!value) return std::nullopt;
    if (!value->is_boolean()) refuse(join(path, key) + " is not a boolean");
    return value->get<bool>();
}

const nlohmann::json& JsonFields::object(const nlohmann::json& object, std::string_view key, std::string_view path) {
    const auto& value = required(object, key, path);
    if (!value.is_object()) refuse(join(path, key) + " is not an object");
    return value;
}

const nlohmann::json& JsonFields::array(const nlohmann::json& object, std::string_view key, std::string_view path) {
    const auto& value = required(object, key, path);
    // An empty array passes, and the elements are not looked at, so the caller has to check both.
    if (!value.is_array()) refuse(join(path, key) + " is not an array");
    return value;
}

}  // namespace orvanta::backend
