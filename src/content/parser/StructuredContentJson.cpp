/*
 * Reads typed members out of card JSON, measures nesting without recursion and describes values
 * for the log. The readers answer a missing member and one of the wrong type alike, with an empty
 * result. The nesting check guards the printing code, and each value it visits adds to one
 * process-wide counter.
 */
#include "content/parser/StructuredContentJson.h"

#include "content/parser/StructuredContentParser.h"
#include "platform/foundation/Json.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <utility>
#include <vector>

namespace orvanta::structured_content_json {

namespace {

using Json = nlohmann::json;
namespace json = platform::foundation::json;

constexpr std::size_t kMaxPrintedType = 64;

// Shared by all threads and never reset here, so the cost of one parse is the difference between
// two readings. printed() adds to it too, through nestsWithin.
std::atomic<std::size_t> walked{0};

}  // namespace

std::optional<std::string> string(const Json& object, std::string_view key) { return json::string(object, key); }

std::optional<double> number(const Json& object, std::string_view key) {
    const Json* value = json::member(object, key);
    if (value == nullptr) return std::nullopt;
    if (value->is_boolean()) return value->get<bool>() ? 1.0 : 0.0;
    if (value->is_number()) return value->get<double>();
    return std::nullopt;
}

std::optional<bool> boolean(const Json& object, std::string_view key) {
    const Json* value = json::member(object, key);
    if (value == nullptr) return std::nullopt;
    if (value->is_boolean()) return value->get<bool>();
    if (value->is_number()) {
        // Only exact values count: 1 and 1.0 give true, while 2 or 0.5 gives no result instead of
        // true.
        const double number = value->get<double>();
        if (number == 1.0) return true;
        if (number == 0.0) return false;
    }
    return std::nullopt;
}

const Json* arrayOfObjects(const Json& object, std::string_view key) {
    const Json* array = json::array(object, key);
    if (array == nullptr) return nullptr;
    // One entry of another type refuses the whole array. An empty array passes and comes back
    // non-null, so callers can tell it from a missing one.
    for (const auto& entry : *array)
        if (!entry.is_object()) return nullptr;
    return array;
}

bool nestsWithin(const Json& value, int levels) {
    // Each value waits with its own level, so depth costs heap memory and not call stack. With
    // levels 2, [[1]] passes, because the number at level 3 is no container, but [[[]]] fails.
    std::vector<std::pair<const Json*, int>> pending{{&value, 1}};
    while (!pending.empty()) {
        const auto [current, level] = pending.back();
        pending.pop_back();
        walked.fetch_add(1, std::memory_order_relaxed);
        if (!current->is_structured()) continue;
        if (level > levels) return false;
        for (const auto& child : *current) pending.emplace_back(&child, level + 1);
    }
    return true;
}

std::size_t valuesWalked() { return walked.load(std::memory_order_relaxed); }

std::string printed(const Json& value) {
    // The writer recurses, so only values of a card's own depth are handed to it.
    if (!nestsWithin(value, StructuredContentParser::maxNestingDepth)) return "<nested too deeply to print>";
    // A card's texts are message text: only its shape goes to the log.
    std::string text = "<" + std::string(value.type_name());
    if (value.is_object()) text += ", type " + printedType(value);
    return text + ", " + std::to_string(json::stringify(value).size()) + " bytes>";
}

std::string printedType(const Json& object) {
    const Json* type = json::member(object, StructuredContentParser::JsonKeys::type);
    if (type == nullptr) return "<missing>";
    if (!type->is_string()) return std::string("<") + type->type_name() + ">";
    const auto& text = type->get_ref<const std::string&>();
    // A type of 64 bytes is printed whole; one of 65 is cut to its first 64 and followed by its
    // full size.
    if (text.size() <= kMaxPrintedType) return "\"" + text + "\"";
    return "\"" + text.substr(0, kMaxPrintedType) + "...\" (" + std::to_string(text.size()) + " bytes)";
}

}  // namespace orvanta::structured_content_json
