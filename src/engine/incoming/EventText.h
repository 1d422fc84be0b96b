#pragma once

#include <memory>
#include <string>

namespace orvanta {

class MessagingServiceEvent;
class QVConversationEntity;

// How received events appear in the incoming roles' log lines, and the brand they belong to.
class EventText {
public:
    static std::string describe(const MessagingServiceEvent& event);
    // The event's body as an optional, "nil" without one.
    static std::string body(const MessagingServiceEvent& event);
    // The uid of the conversation's brand; empty without one.
    static std::string brandUid(const std::shared_ptr<QVConversationEntity>& conversation);
};

}  // namespace orvanta
