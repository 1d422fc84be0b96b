#pragma once

#include "foundation/constants/RawValue.h"

#include <string_view>

namespace orvanta {

// The kinds of content a content event carries, by their protocol texts.
enum class ContentType {
    text,
    file,
    formInvitation,
    formSubmission,
    structuredContent,
};

std::string_view rawValue(ContentType type);

template <>
std::optional<ContentType> fromRaw<ContentType>(std::string_view text);

}  // namespace orvanta
