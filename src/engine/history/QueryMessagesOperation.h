#pragma once

#include "foundation/operations/QVOperation.h"
#include "platform/foundation/Error.h"
#include "session/http/UDExponentialBackoffTimerDelegate.h"

#include <functional>
#include <memory>
#include <vector>

namespace orvanta {

class QVConversationEntity;
class QVMessageEntity;
class UDExponentialBackoffTimer;

// Fetches the new messages of one conversation through the query it is given, retrying a failed query after 5, 10, 20 and
// 40 s (at most five queries). The queries run on the main queue, where the store lives, and
// the waits are timers on the Clock: nothing blocks the queue that started the operation.
//
// The completion runs once on the main queue, then the operation finishes: with the messages of
// the query that succeeded, or with an empty list when the retries gave up, so the owner always
// learns that the conversation is done. Cancelling drops the completion.
//
// Its callbacks and timer belong to the main queue and take no lock; a cancel from another
// thread drops the completion there.
class QueryMessagesOperation final : public QVOperation, public UDExponentialBackoffTimerDelegate {
public:
    using Conversation = std::shared_ptr<QVConversationEntity>;
    using Messages = std::vector<std::shared_ptr<QVMessageEntity>>;
    using Completion = std::function<void(const Messages&)>;
    using Failure = std::function<void(const platform::foundation::Error&)>;
    // How the operation asks for a conversation's new messages (the manager's transcript query).
    using MessagesQuery = std::function<void(const Conversation&, Completion, Failure)>;

    static constexpr double initialIntervalMillis = 5000;
    static constexpr double multiplier = 2;
    static constexpr double maxIntervalMillis = 40000;
    static constexpr double maxElapsedTimeMillis = 100000;

    // Held by its queue: make it with std::make_shared.
    QueryMessagesOperation(Conversation conversation, MessagesQuery query, Completion completion);

    const Conversation conversation;

    void start() override;
    void finishOperation() override;
    void clearOperationOnCancel() override;

    void backoffTimerFired(int attempts, double elapsedTime) override;
    void backoffTimerStop(BackoffIvalidationType reason) override;

    // The retry timer while the operation runs (tests and diagnostics). Main queue.
    std::shared_ptr<UDExponentialBackoffTimer> retryTimer() const { return retryTimer_; }

private:
    std::shared_ptr<QueryMessagesOperation> sharedSelf();
    void begin();
    void retrieveNewMessages();
    // Hands the messages to the completion (once) and finishes.
    void complete(const Messages& messages);

    const MessagesQuery query_;
    Completion completion_;
    bool completed_ = false;
    std::shared_ptr<UDExponentialBackoffTimer> retryTimer_;
};

}  // namespace orvanta
