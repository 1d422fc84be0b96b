#pragma once

#include "foundation/constants/RawValue.h"

#include <cstdint>
#include <string_view>

namespace orvanta {

// Who closed a conversation.
enum class QVConversationCloseReason : std::int64_t {
    agent = 0,
    consumer = 1,
    system = 2,
};

inline std::int64_t rawValue(QVConversationCloseReason reason) {
    return static_cast<std::int64_t>(reason);
}

template <>
std::optional<QVConversationCloseReason> fromRaw<QVConversationCloseReason>(std::int64_t value);

// From a close-reason text of the protocol ("AGENT", "CONSUMER", "SYSTEM", compared exactly);
// any other text gives agent.
QVConversationCloseReason closeReasonFromText(std::string_view closeReason);

}  // namespace orvanta
