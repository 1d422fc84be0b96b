/*
 * Declares the vocabulary of structured content as three enumerations, each with a conversion to
 * its JSON text and one back that gives nothing for an unknown text.
 */
#pragma once

#include "foundation/constants/RawValue.h"

#include <string_view>

namespace orvanta {

// The "type" values and sizes of structured-content JSON.
enum class StructuredContentItemType {
    // The enumerators number themselves from 0 and index the text tables, so a new case needs its
    // text at the same position and a larger table size.
    text,
    button,
    image,
    map,
    linkPreview,
    webView,  // text "webview"
    vertical,
    horizontal,
};

enum class StructuredContentActionType {
    navigate,
    link,
    publishText,
};

enum class StructuredContentStyleSize {
    small,
    medium,
    large,
};

std::string_view rawValue(StructuredContentItemType type);
std::string_view rawValue(StructuredContentActionType type);
std::string_view rawValue(StructuredContentStyleSize size);

template <>
std::optional<StructuredContentItemType> fromRaw<StructuredContentItemType>(std::string_view text);
template <>
std::optional<StructuredContentActionType> fromRaw<StructuredContentActionType>(std::string_view text);
template <>
std::optional<StructuredContentStyleSize> fromRaw<StructuredContentStyleSize>(std::string_view text);

}  // namespace orvanta
