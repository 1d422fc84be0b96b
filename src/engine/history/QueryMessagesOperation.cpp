/*
 * Asks for one conversation's messages and repeats the request after a failure, with growing waits
 * between attempts. start moves to the main queue, where begin makes the timer and sends the first
 * query. A failure asks the timer for the next wait, and the timer answers through
 * backoffTimerFired, which queries again, or backoffTimerStop, which gives up. Success and giving
 * up meet in complete, which reports and then finishes.
 */
#include "engine/history/QueryMessagesOperation.h"

#include "foundation/logging/LogsManager.h"
#include "persistence/entities/QVConversationEntity.h"
#include "platform/dispatch/Queue.h"
#include "session/http/UDExponentialBackoffTimer.h"
#include "session/support/DescriptionText.h"

namespace orvanta {

QueryMessagesOperation::QueryMessagesOperation(Conversation conversation, MessagesQuery query, Completion completion)
    : conversation(std::move(conversation)), query_(std::move(query)), completion_(std::move(completion)) {}

std::shared_ptr<QueryMessagesOperation> QueryMessagesOperation::sharedSelf() {
    return std::static_pointer_cast<QueryMessagesOperation>(shared_from_this());
}

void QueryMessagesOperation::start() {
    QVOperation::start();
    if (isCancelled()) {
        QVLOG_DEBUG("QueryMessagesOperation can't start because its already cancelled");
        // Finished, so that its queue lets it go and starts the next one.
        finishOperation();
        return;
    }
    // The conversation and the transcript query live on the main queue.
    std::weak_ptr<QueryMessagesOperation> weakSelf = sharedSelf();
    platform::dispatch::Queue::main().async([weakSelf] {
        if (auto self = weakSelf.lock()) self->begin();
    });
}

void QueryMessagesOperation::begin() {
    // Made here and not in the constructor, since shared_from_this works only once a shared_ptr
    // owns the object. The timer gets a weak delegate, so it does not keep the operation alive.
    // The waits of 5, 10, 20 and 40 s add up to 75 s; another 40 s would pass the 100 s limit.
    retryTimer_ = std::make_shared<UDExponentialBackoffTimer>(maxElapsedTimeMillis, initialIntervalMillis,
                                                              maxIntervalMillis, multiplier, 0.0,
                                                              std::weak_ptr<UDExponentialBackoffTimerDelegate>(sharedSelf()),
                                                              platform::dispatch::Queue::main());
    QVLOG_DEBUG("QueryMessagesOperation: Started conversation: " +
                (conversation ? conversation->handlerId() : std::string("nil")) + " operation: " + uid + " to queue");
    retrieveNewMessages();
}

void QueryMessagesOperation::retrieveNewMessages() {
    std::weak_ptr<QueryMessagesOperation> weakSelf = sharedSelf();
    // With nothing to ask for or no way to ask, the operation still reports an empty list, so the
    // owner's count of open queries goes down.
    if (!conversation || !query_) {
        complete({});
        return;
    }
    query_(
        conversation,
        [weakSelf](const Messages& messages) {
            QVLOG_DEBUG("QueryMessagesOperation finished successfully");
            if (auto self = weakSelf.lock()) self->complete(messages);
        },
        [weakSelf](const platform::foundation::Error& error) {
            QVLOG_DEBUG("QueryMessagesOperation failed with error: " + DescriptionText::error(error));
            auto self = weakSelf.lock();
            if (!self || self->isFinished()) return;
            if (self->isCancelled()) {
                // Nobody waits for the answer any more.
                self->finishOperation();
                return;
            }
            // Kept alive across the call: a give-up finishes the operation, which drops the timer.
            if (auto timer = self->retryTimer_) timer->nextBackOffMillis();
        });
}

void QueryMessagesOperation::backoffTimerFired(int attempts, double elapsedTime) {
    QVLOG_INFO("Retry query messages timer fired! numberOfAttempts: " + std::to_string(attempts) +
               ", elapsedTime: " + DescriptionText::number(elapsedTime));
    // Finishing may let the queue drop its reference, so this one keeps the object alive until the
    // method returns.
    auto self = sharedSelf();
    if (isCancelled()) {
        finishOperation();
        return;
    }
    retrieveNewMessages();
}

void QueryMessagesOperation::backoffTimerStop(BackoffIvalidationType reason) {
    QVLOG_INFO("Max number of query messages retries stopped with reason: " + std::string(rawValue(reason)));
    // A query that gave up counts as one that brought nothing, so its owner can end.
    auto self = sharedSelf();
    complete({});
}

void QueryMessagesOperation::complete(const Messages& messages) {
    platform::dispatch::assertMain("QueryMessagesOperation::complete");
    if (completed_ || isFinished()) return;
    // Set before the callback runs, so a second call made from inside it returns at once although
    // the operation is not finished yet. When cancelled, the callback is skipped but the operation
    // still finishes.
    completed_ = true;
    Completion completion = std::move(completion_);
    completion_ = nullptr;
    auto self = sharedSelf();
    if (completion && !isCancelled()) completion(messages);
    finishOperation();
}

void QueryMessagesOperation::finishOperation() {
    // Several paths can end the operation, and this check makes the later calls do nothing.
    if (isFinished()) return;
    // Off the main queue only when cancelled before it began: no timer exists then.
    retryTimer_.reset();
    QVOperation::finishOperation();
}

void QueryMessagesOperation::clearOperationOnCancel() {
    onMainQueue([this] { completion_ = nullptr; });
}

}  // namespace orvanta
