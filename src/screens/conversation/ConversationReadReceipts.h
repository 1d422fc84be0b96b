#pragma once

#include <memory>
#include <set>
#include <vector>

namespace orvanta {

class ConversationViewController;
class QVConversationEntity;
class QVMessageEntity;

// Read receipts: the agent messages the end user has in front of them are queued and, while the
// conversation counts as visible, reported READ to the back end, one report per conversation with
// their sequences; a message becomes read in the store once the back end answered its READ, and
// one whose READ did not pass stays unread for the next pass. A message whose reports the back
// end refused for good is not asked again.
class ConversationReadReceipts {
public:
    using Messages = std::vector<std::shared_ptr<QVMessageEntity>>;
    using Conversation = std::shared_ptr<QVConversationEntity>;

    explicit ConversationReadReceipts(ConversationViewController& screen) : screen_(screen) {}

    void markVisibleMessagesRead();
    void updateReadStatusOfLatestMessages();
    void updateMessagesReadStatus(const Conversation& conversation, const Messages& messages);
    void publishReadStatus();
    void publishReadStatus(const Conversation& conversation, const Messages& messagesToPublish);
    bool isConversationVisible();

private:
    // Rows read again and again (every scroll) are reported once: not while queued or under way.
    bool isQueuedOrReporting(const std::shared_ptr<QVMessageEntity>& message) const;
    static bool isRefusedForGood(const std::shared_ptr<QVMessageEntity>& message);

    ConversationViewController& screen_;
    // Messages whose READ report is under way: reading them again does not report them twice.
    std::set<const void*> reporting_;
};

}  // namespace orvanta
