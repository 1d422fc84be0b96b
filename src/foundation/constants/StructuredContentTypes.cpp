/*
 * Converts the item types, action types and sizes of structured content to and from their JSON
 * texts. Each enumeration has its own table, and both directions read that table, so they can't
 * disagree.
 */
#include "foundation/constants/StructuredContentTypes.h"

#include "foundation/constants/RawTextTable.h"

namespace orvanta {

namespace {
// Texts stand in the order of the enumerators: "map" is at index 3, as is the case map. "webview"
// is all lower case, and since lookups are exact, "webView" finds nothing.
constexpr RawTextTable<StructuredContentItemType, 8> kItemTypes({
    "text", "button", "image", "map", "linkPreview", "webview", "vertical", "horizontal",
});
constexpr RawTextTable<StructuredContentActionType, 3> kActionTypes({
    "navigate", "link", "publishText",
});
constexpr RawTextTable<StructuredContentStyleSize, 3> kSizes({
    "small", "medium", "large",
});
}  // namespace

std::string_view rawValue(StructuredContentItemType type) { return kItemTypes.text(type); }
std::string_view rawValue(StructuredContentActionType type) { return kActionTypes.text(type); }
std::string_view rawValue(StructuredContentStyleSize size) { return kSizes.text(size); }

template <>
std::optional<StructuredContentItemType> fromRaw<StructuredContentItemType>(std::string_view text) {
    return kItemTypes.find(text);
}

template <>
std::optional<StructuredContentActionType> fromRaw<StructuredContentActionType>(std::string_view text) {
    return kActionTypes.find(text);
}

template <>
std::optional<StructuredContentStyleSize> fromRaw<StructuredContentStyleSize>(std::string_view text) {
    return kSizes.find(text);
}

}  // namespace orvanta
