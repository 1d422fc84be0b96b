#pragma once

#include <memory>
#include <vector>

namespace orvanta {

class ConversationViewController;
class QVMessageEntity;

// Messages the end user has not seen: their intake, the unread divider row above the first of
// them (a custom row of the message list) and the badge and preview of the scroll-to-bottom
// button.
class ConversationUnreadDivider {
public:
    using Messages = std::vector<std::shared_ptr<QVMessageEntity>>;

    explicit ConversationUnreadDivider(ConversationViewController& screen) : screen_(screen) {}

    void handleUnseenMessages(const Messages& newMessages, bool scrollToUnseenDivider, bool isQueryMessages);
    void showUnseenMessagesIfNeeded(bool scrollToUnseenDivider);
    void setUnreadDivider(bool scrollToUnseenDivider);
    void removeUnreadDividerCell();

private:
    ConversationViewController& screen_;
};

}  // namespace orvanta
