/*
 * Turns numbers and protocol texts into close reasons; numbers are checked against a range, while
 * texts always yield a reason.
 */
#include "foundation/constants/QVConversationCloseReason.h"

namespace orvanta {

template <>
std::optional<QVConversationCloseReason> fromRaw<QVConversationCloseReason>(std::int64_t value) {
    return caseInRange<QVConversationCloseReason>(value, 0, 2);
}

QVConversationCloseReason closeReasonFromText(std::string_view closeReason) {
    // The close-reason texts of the protocol's conversation details, in their order.
    if (closeReason == "AGENT") {
        return QVConversationCloseReason::agent;
    }
    if (closeReason == "CONSUMER") {
        return QVConversationCloseReason::consumer;
    }
    if (closeReason == "SYSTEM") {
        return QVConversationCloseReason::system;
    }
    // The same result as for "AGENT", so an unknown text leaves no trace; "system" in lower case
    // ends here too.
    return QVConversationCloseReason::agent;
}

}  // namespace orvanta
