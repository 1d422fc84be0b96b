#pragma once

#include "engine/history/QueryMessagesOperation.h"
#include "foundation/operations/QVOperation.h"

#include <functional>
#include <memory>
#include <vector>

namespace platform::operation {
class OperationQueue;
}

namespace orvanta {

class QVConversationEntity;
class QVMessageEntity;

// Fetches the new messages of several conversations, one QueryMessagesOperation each, at most
// two at a time. After each conversation it reports that conversation and the progress
// (conversations done, conversations in all); when all are done it hands every fetched message,
// in the order the queries finished, to its completion and finishes.
//
// Every report and the completion run on the main queue, also when there is no conversation.
// Cancelling cancels the queries, drops the per-conversation callback and the completion (the
// progress callback stays) and finishes the operation on the main queue.
//
// Its callbacks and counts belong to the main queue and take no lock; a cancel from another
// thread drops the callbacks there.
class QueryConversationsHistoryOperation final : public QVOperation {
public:
    using Conversation = std::shared_ptr<QVConversationEntity>;
    using Messages = std::vector<std::shared_ptr<QVMessageEntity>>;
    using Progress = std::function<void(float completed, float total)>;
    using SingleCompletion = std::function<void(const Conversation&)>;
    using Completion = std::function<void(const Messages&)>;
    using MessagesQuery = QueryMessagesOperation::MessagesQuery;

    static constexpr int maxConcurrentQueries = 2;

    // Held by its queue: make it with std::make_shared.
    QueryConversationsHistoryOperation(std::vector<Conversation> conversations, MessagesQuery query,
                                       Progress operationProgress,
                                       SingleCompletion singleOperationCompletion, Completion completion);

    const std::vector<Conversation> conversations;
    const Progress progressBlock;

    void start() override;
    void cancel() override;
    void clearOperationOnCancel() override;

    // Queries not yet reported. Main queue.
    int operationsCount() const { return operationsCount_; }
    platform::operation::OperationQueue& queriesOperationsQueue() const { return *queriesOperationsQueue_; }

private:
    void begin();
    void queryDidReport(const Conversation& conversation, const Messages& messages);
    void end();

    const MessagesQuery query_;
    const std::shared_ptr<platform::operation::OperationQueue> queriesOperationsQueue_;
    SingleCompletion singleOperationCompletion_;
    Completion completion_;
    int operationsCount_;
    Messages fetchedMessages_;
};

}  // namespace orvanta
