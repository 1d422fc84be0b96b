#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace orvanta {

class QVMessageEntity;

// What the conversation screen needs while the user is not looking at the bottom of the list:
// the unseen messages in time order (above the first of them stands the unread divider) and the
// number of those that arrived at the end (the scroll-to-bottom button's badge). The two are
// independent: each is reset on its own. Used by its screen only, on the main queue.
class QVUnseenMessagesHandler {
public:
    enum class UnseenMessagesCounterType { separator, badge };

    QVUnseenMessagesHandler() = default;

    // Files the message by timestamp (after every listed one with the same timestamp); only one
    // that goes at the end counts for the badge. A message object already listed is ignored.
    void add(const std::shared_ptr<QVMessageEntity>& message);

    // The earliest and the latest unseen message; null when none is listed.
    std::shared_ptr<QVMessageEntity> firstUnseenMessage() const;
    std::shared_ptr<QVMessageEntity> lastMessage() const;

    std::int64_t numberOfUnseenMessages(UnseenMessagesCounterType type) const;
    void reset(UnseenMessagesCounterType type);
    void resetAll();

    std::int64_t badgeUnseenMessagesCounter = 0;
    std::vector<std::shared_ptr<QVMessageEntity>> separatorUnseenMessages;
};

}  // namespace orvanta
