/*
 * Helpers for archiving structured content: they convert metadata between JSON and archive values,
 * read single fields, and list the class tags of elements and actions. Metadata converts as a
 * whole or not at all, since one value without a counterpart, or one nested too deeply, rejects
 * the entire list. Field reads are lenient instead: a missing or wrongly typed field gives
 * nothing, an empty string or zero. The depth limit is the same in both directions.
 */
#include "content/archive/StructuredContentCoding.h"

#include "content/model/StructuredContentButtonItem.h"
#include "content/model/StructuredContentImageItem.h"
#include "content/model/StructuredContentLayoutItem.h"
#include "content/model/StructuredContentLinkAction.h"
#include "content/model/StructuredContentLinkPreviewItem.h"
#include "content/model/StructuredContentMapItem.h"
#include "content/model/StructuredContentNavigateAction.h"
#include "content/model/StructuredContentPublishTextAction.h"
#include "content/model/StructuredContentTextItem.h"
#include "content/model/StructuredContentWebviewItem.h"
#include "foundation/logging/LogsManager.h"
#include "platform/foundation/KeyedArchiverLimits.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <limits>

namespace orvanta {

namespace {

using ArchiveValue = platform::foundation::ArchiveValue;
using ArchiveValueView = platform::foundation::ArchiveValueView;
using Json = nlohmann::json;

// isObjectOf matches tags exactly, so an element class left out here is refused by checks against
// this list. The array size has to grow with the list; a size that is too large would leave empty
// tags at the end.
constexpr std::array<std::string_view, 8> kElementTags{
    StructuredContentItem::CLASS_TAG,           StructuredContentTextItem::CLASS_TAG,
    StructuredContentButtonItem::CLASS_TAG,     StructuredContentImageItem::CLASS_TAG,
    StructuredContentMapItem::CLASS_TAG,        StructuredContentLinkPreviewItem::CLASS_TAG,
    StructuredContentWebviewItem::CLASS_TAG,    StructuredContentLayoutItem::CLASS_TAG,
};

// The action counterpart of the list above, with the base class's own tag included as well.
constexpr std::array<std::string_view, 4> kActionTags{
    StructuredContentAction::CLASS_TAG,
    StructuredContentLinkAction::CLASS_TAG,
    StructuredContentNavigateAction::CLASS_TAG,
    StructuredContentPublishTextAction::CLASS_TAG,
};

// Metadata never nests deeper than a whole archive may.
const std::size_t kMaxValueDepth = platform::foundation::KeyedArchiverLimits{}.maxDepth;

// Each container adds one to depth; a value at kMaxValueDepth still converts and one below it
// fails. A failure at any level is passed straight up, and the containers built so far are
// discarded. A JSON null is a success that holds a null value, not an empty result.
std::optional<ArchiveValue> toArchive(const Json& value, std::size_t depth) {
    if (depth > kMaxValueDepth) return std::nullopt;
    switch (value.type()) {
    case Json::value_t::null: return ArchiveValue();
    case Json::value_t::boolean: return ArchiveValue::boolean(value.get<bool>());
    case Json::value_t::number_integer: return ArchiveValue::integer(value.get<std::int64_t>());
    // The JSON parser gives non-negative integers this type, so a plain 5 arrives here. Archive
    // integers are signed: 9223372036854775807 still fits, while anything larger becomes a real
    // and may lose its last digits, as 9223372036854775809 turns into 9223372036854775808.
    case Json::value_t::number_unsigned: {
        const auto number = value.get<std::uint64_t>();
        if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return ArchiveValue::integer(static_cast<std::int64_t>(number));
        return ArchiveValue::real(static_cast<double>(number));
    }
    case Json::value_t::number_float: return ArchiveValue::real(value.get<double>());
    case Json::value_t::string: return ArchiveValue::string(value.get<std::string>());
    case Json::value_t::array: {
        auto out = ArchiveValue::array();
        for (const auto& element : value) {
            auto converted = toArchive(element, depth + 1);
            if (!converted) return std::nullopt;
            out.append(std::move(*converted));
        }
        return out;
    }
    case Json::value_t::object: {
        auto out = ArchiveValue::dictionary();
        for (const auto& [key, element] : value.items()) {
            auto converted = toArchive(element, depth + 1);
            if (!converted) return std::nullopt;
            out.set(key, std::move(*converted));
        }
        return out;
    }
    default: return std::nullopt;  // binary and discarded values are no JSON
    }
}

// The way back from toArchive, with the same depth count. Each case has settled the kind, which is
// why the typed reads are dereferenced without a check.
std::optional<Json> toJson(const ArchiveValueView& value, std::size_t depth) {
    if (depth > kMaxValueDepth) return std::nullopt;
    switch (value.kind()) {
    case ArchiveValue::Kind::Null: return Json(nullptr);
    case ArchiveValue::Kind::Bool: return Json(*value.asBool());
    case ArchiveValue::Kind::Integer: return Json(*value.asInteger());
    case ArchiveValue::Kind::Double: return Json(*value.asDouble());
    case ArchiveValue::Kind::String: return Json(*value.asString());
    case ArchiveValue::Kind::Array: {
        auto out = Json::array();
        out.get_ref<Json::array_t&>().reserve(value.size());
        for (const auto element : value.elements()) {
            auto converted = toJson(element, depth + 1);
            if (!converted) return std::nullopt;
            out.push_back(std::move(*converted));
        }
        return out;
    }
    case ArchiveValue::Kind::Dictionary: {
        auto out = Json::object();
        // The underlying map is filled directly because it accepts a position hint. The hint
        // affects speed alone: keys out of order would still be sorted in, and a repeated key
        // would keep its first value.
        auto& members = out.get_ref<Json::object_t&>();
        for (const auto field : value.elements()) {
            auto converted = toJson(field, depth + 1);
            if (!converted) return std::nullopt;
            // Keys come in ascending order: each goes in at the end.
            members.emplace_hint(members.end(), field.key(), std::move(*converted));
        }
        return out;
    }
    default: return std::nullopt;  // data, dates and objects are not metadata
    }
}

}  // namespace

// A missing key and a value of another type give the same empty result. The text is copied into a
// string of its own.
std::optional<std::string> StructuredContentCoding::optionalString(const Decoder& coder, std::string_view key) {
    const auto value = coder.decodeView(key);
    if (!value) return std::nullopt;
    if (const auto text = value->asString()) return std::string(*text);
    return std::nullopt;
}

// An absent or wrongly typed text is logged and replaced by an empty string, so decoding goes on.
// A text that was archived empty is returned the same way but without a log entry.
std::string StructuredContentCoding::requiredString(const Decoder& coder, std::string_view key,
                                                    const char* missingText) {
    if (auto text = optionalString(coder, key)) return std::move(*text);
    QVLOG_ERROR(missingText);
    return {};
}

// Integers are accepted as flags too: 0 reads as false and any other number, such as 2, as true.
std::optional<bool> StructuredContentCoding::optionalBool(const Decoder& coder, std::string_view key) {
    const auto value = coder.decodeView(key);
    if (!value) return std::nullopt;
    if (auto flag = value->asBool()) return flag;
    if (auto number = value->asInteger()) return *number != 0;
    return std::nullopt;
}

// A whole number may be stored as an integer, so 3 reads as 3.0. The caller cannot tell a stored 0
// from a missing or unusable value.
double StructuredContentCoding::doubleValue(const Decoder& coder, std::string_view key) {
    const auto value = coder.decodeView(key);
    if (!value) return 0;
    if (auto number = value->asDouble()) return *number;
    if (auto number = value->asInteger()) return static_cast<double>(*number);
    return 0;
}

// The span points into a constant with static lifetime, so callers may keep it.
std::span<const std::string_view> StructuredContentCoding::elementTags() { return kElementTags; }

std::span<const std::string_view> StructuredContentCoding::actionTags() { return kActionTags; }

// The kind is tested first, so the class tag is read from objects alone. A subclass matches only
// when its own tag is listed, not through its base.
bool StructuredContentCoding::isObjectOf(const ArchiveValueView& value, std::span<const std::string_view> tags) {
    return value.kind() == ArchiveValue::Kind::Object &&
           std::find(tags.begin(), tags.end(), value.classTag()) != tags.end();
}

// An empty list gives an empty array, not an empty optional, which is kept for input that cannot
// be converted. Each entry starts at depth 1, the enclosing array being level 0.
std::optional<ArchiveValue> StructuredContentCoding::archiveValue(const std::vector<Json>& dictionaries) {
    auto out = ArchiveValue::array();
    for (const auto& dictionary : dictionaries) {
        if (!dictionary.is_object()) return std::nullopt;
        auto converted = toArchive(dictionary, 1);
        if (!converted) return std::nullopt;
        out.append(std::move(*converted));
    }
    return out;
}

// The reverse of archiveValue. An empty array gives an empty vector, whereas a missing value, a
// value that is no array or a single bad entry gives nothing.
std::optional<std::vector<Json>> StructuredContentCoding::dictionaries(const std::optional<ArchiveValueView>& value) {
    if (!value || value->kind() != ArchiveValue::Kind::Array) return std::nullopt;
    std::vector<Json> out;
    out.reserve(value->size());
    for (const auto element : value->elements()) {
        // toJson would also convert a bare string or number, so the entry's kind has to be checked
        // here.
        if (element.kind() != ArchiveValue::Kind::Dictionary) return std::nullopt;
        auto converted = toJson(element, 1);
        if (!converted) return std::nullopt;
        out.push_back(std::move(*converted));
    }
    return out;
}

}  // namespace orvanta
