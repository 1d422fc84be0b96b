/*
 * Turns a report status into the text that EventPublisher puts in the event's status field.
 */
#include "engine/publish/MessagePublishStatus.h"

namespace orvanta {

std::string_view rawValue(MessagePublishStatus status) {
    using S = MessagePublishStatus;
    switch (status) {
        case S::Read: return "READ";
        case S::Accepted: return "ACCEPT";
        case S::Viewd: return "VIEWED";
        case S::Error: return "ERROR";
        case S::Action: return "ACTION";
    }
    // Reached only by a value outside the enumerators, such as a cast integer.
    return "ERROR";
}

}  // namespace orvanta
