#pragma once

#include "foundation/constants/RawValue.h"

#include <string_view>

namespace orvanta {

// The kinds of conversation query, by their raw texts.
enum class ConversationQueryType { Brand, Consumer };

std::string_view rawValue(ConversationQueryType value);

template <>
std::optional<ConversationQueryType> fromRaw<ConversationQueryType>(std::string_view text);

}  // namespace orvanta
