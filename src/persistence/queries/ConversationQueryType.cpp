/*
 * Converts query kinds to their raw texts and back through one shared table.
 */
#include "persistence/queries/ConversationQueryType.h"

#include "foundation/constants/RawTextTable.h"

namespace orvanta {

namespace {
// Texts pair with the enumerators by position, so keep both orders and the count in step.
constexpr RawTextTable<ConversationQueryType, 2> kQueryTypeTexts({"Brand", "Consumer"});
}  // namespace

std::string_view rawValue(ConversationQueryType value) { return kQueryTypeTexts.text(value); }

template <>
std::optional<ConversationQueryType> fromRaw<ConversationQueryType>(std::string_view text) {
    return kQueryTypeTexts.find(text);
}

}  // namespace orvanta
