#include "persistence/queries/ConversationQueryType.h"

#include "foundation/constants/RawTextTable.h"

namespace orvanta {

namespace {
constexpr RawTextTable<ConversationQueryType, 2> kTexts({"Brand", "Consumer"});
}  // namespace

std::string_view rawValue(ConversationQueryType value) { return kTexts.text(value); }

template <>
std::optional<ConversationQueryType> fromRaw<ConversationQueryType>(std::string_view text) {
    return kTexts.find(text);
}

}  // namespace orvanta
