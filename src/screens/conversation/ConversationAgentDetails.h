#pragma once

namespace platform::foundation {
struct Notification;
}

namespace orvanta {

class ConversationViewController;

// Keeps the active agent of the screen's conversation: when the engine reports a
// conversation's participants, the conversation's assigned agent is remembered under
// "AGENT_ID" and announced (ACTIVE_AGENT_DETAILS_CHANGED) so the window container shows its
// name and picture; an agent who left is forgotten and announced as none. Main queue only.
class ConversationAgentDetails {
public:
    explicit ConversationAgentDetails(ConversationViewController& screen) : screen_(screen) {}

    // Observes AGENT_DETAILS_FETCHED for the screen until its observers are removed.
    void addObserver();
    void activeAgentDetails(const platform::foundation::Notification& notification);

private:
    ConversationViewController& screen_;
};

}  // namespace orvanta
