#pragma once

#include <memory>

namespace orvanta {

class ConversationViewController;
class QVConversationEntity;

// The local greeting of a conversation that holds no message yet: stored (never sent) when the
// screen's connection is established, and kept looking fresh while it is all a just-created
// conversation holds. Main queue only.
class ConversationWelcomeMessage {
public:
    explicit ConversationWelcomeMessage(ConversationViewController& screen) : screen_(screen) {}

    void sendWelcomeMessage();
    void updateTimestampForConversationWelcomeMessage(const std::shared_ptr<QVConversationEntity>& conversation);

private:
    ConversationViewController& screen_;
};

}  // namespace orvanta
