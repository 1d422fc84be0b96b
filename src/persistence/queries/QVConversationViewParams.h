#pragma once

#include <memory>

namespace platform::ui {
class ViewController;
}

namespace orvanta {

class ConversationParamProtocol;

// One request to show a conversation: which conversations, where (the host's view controller,
// or none for the library's own window) and whether the screen only reads.
class QVConversationViewParams {
public:
    QVConversationViewParams(std::shared_ptr<ConversationParamProtocol> conversationQuery,
                             std::shared_ptr<platform::ui::ViewController> containerViewController, bool isViewOnly)
        : conversationQuery(std::move(conversationQuery)),
          containerViewController(std::move(containerViewController)),
          isViewOnly(isViewOnly) {}
    // Without a container: the library's own window.
    QVConversationViewParams(std::shared_ptr<ConversationParamProtocol> conversationQuery, bool isViewOnly)
        : QVConversationViewParams(std::move(conversationQuery), nullptr, isViewOnly) {}

    std::shared_ptr<ConversationParamProtocol> conversationQuery;
    std::shared_ptr<platform::ui::ViewController> containerViewController;
    bool isViewOnly;
};

}  // namespace orvanta
