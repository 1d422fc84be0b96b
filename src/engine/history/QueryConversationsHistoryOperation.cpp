/*
 * Runs a batch of per-conversation message queries on a queue of its own and gathers their results
 * into one list. Control passes from start to begin on the main queue, which adds the queries;
 * each one reports to queryDidReport, and the report that brings the outstanding count to zero
 * schedules end. These steps share the count, the gathered messages and the callbacks. Cancelling
 * takes another way out, finishing the operation without waiting for reports.
 */
#include "engine/history/QueryConversationsHistoryOperation.h"

#include "engine/history/QueryMessagesOperation.h"
#include "foundation/logging/LogsManager.h"
#include "persistence/entities/QVConversationEntity.h"
#include "platform/dispatch/Queue.h"
#include "platform/operation/OperationQueue.h"

namespace orvanta {

// The count is read through this-> because the parameter of the same name has already been moved
// from. That relies on conversations being declared before operationsCount_ in the class.
QueryConversationsHistoryOperation::QueryConversationsHistoryOperation(std::vector<Conversation> conversations,
                                                                       MessagesQuery query,
                                                                       Progress operationProgress,
                                                                       SingleCompletion singleOperationCompletion,
                                                                       Completion completion)
    : conversations(std::move(conversations)),
      progressBlock(std::move(operationProgress)),
      query_(std::move(query)),
      queriesOperationsQueue_(platform::operation::OperationQueue::create()),
      singleOperationCompletion_(std::move(singleOperationCompletion)),
      completion_(std::move(completion)),
      operationsCount_(static_cast<int>(this->conversations.size())) {
    queriesOperationsQueue_->setMaxConcurrentOperationCount(maxConcurrentQueries);
}

void QueryConversationsHistoryOperation::start() {
    QVOperation::start();
    if (isCancelled()) {
        QVLOG_DEBUG("QueryConversationsHistoryOperation can't start because its already cancelled");
        // Finished, so that the queue it waits in lets it go.
        finishOperation();
        return;
    }
    // The conversations, the reports and the store belong to the main queue.
    std::weak_ptr<QueryConversationsHistoryOperation> weakSelf =
        std::static_pointer_cast<QueryConversationsHistoryOperation>(shared_from_this());
    platform::dispatch::Queue::main().async([weakSelf] {
        if (auto self = weakSelf.lock()) self->begin();
    });
}

void QueryConversationsHistoryOperation::begin() {
    // Returning without finishing is enough here, since cancel() posts its own block that finishes
    // the operation.
    if (isCancelled()) return;
    QVLOG_DEBUG("QueryConversationsHistoryOperation started with conversations count: " +
                std::to_string(conversations.size()));
    // With no queries there would be no report to bring the count to zero, so end() is called
    // directly.
    if (conversations.empty()) {
        end();
        return;
    }
    std::weak_ptr<QueryConversationsHistoryOperation> weakSelf =
        std::static_pointer_cast<QueryConversationsHistoryOperation>(shared_from_this());
    for (const auto& conversation : conversations) {
        // The callback holds this operation weakly: the operation owns the queue that holds the
        // queries, so a strong reference would form a cycle.
        auto query = std::make_shared<QueryMessagesOperation>(conversation, query_, [weakSelf, conversation](const Messages& messages) {
            if (auto self = weakSelf.lock()) self->queryDidReport(conversation, messages);
        });
        QVLOG_DEBUG("QueryConversationsHistoryOperation: Adding conversation: " +
                    (conversation ? conversation->handlerId() : std::string("nil")) + " operation: " + query->uid +
                    " to queue");
        queriesOperationsQueue_->addOperation(query);
    }
}

void QueryConversationsHistoryOperation::queryDidReport(const Conversation& conversation, const Messages& messages) {
    platform::dispatch::assertMain("QueryConversationsHistoryOperation::queryDidReport");
    // With three conversations, the first report takes the count from 3 to 2, and the progress
    // becomes 3 - 2 = 1 of 3. A query that gave up reports an empty list and still counts as done.
    --operationsCount_;
    fetchedMessages_.insert(fetchedMessages_.end(), messages.begin(), messages.end());
    QVLOG_DEBUG("QueryConversationsHistoryOperation: finished conversation: " +
                (conversation ? conversation->handlerId() : std::string("nil")) +
                ", operations in queue = " + std::to_string(queriesOperationsQueue_->operationCount()) +
                ", operations count = " + std::to_string(operationsCount_));
    if (singleOperationCompletion_ && !isCancelled()) {
        // A copy is called because the callback may cancel this operation, and
        // clearOperationOnCancel would then empty the member while it is running.
        const auto single = singleOperationCompletion_;
        single(conversation);
    }
    const auto total = static_cast<float>(conversations.size());
    if (progressBlock) progressBlock(total - static_cast<float>(operationsCount_), total);
    if (operationsCount_ == 0) {
        auto self = std::static_pointer_cast<QueryConversationsHistoryOperation>(shared_from_this());
        // Posted rather than called, because the last query is still inside its own complete() and
        // finishes after this returns. The strong reference keeps the operation alive until end()
        // has run.
        platform::dispatch::Queue::main().async([self] { self->end(); });
    }
}

void QueryConversationsHistoryOperation::end() {
    Completion completion = std::move(completion_);
    completion_ = nullptr;
    if (completion && !isCancelled()) completion(fetchedMessages_);
    finishOperation();
}

void QueryConversationsHistoryOperation::cancel() {
    queriesOperationsQueue_->cancelAllOperations();
    QVOperation::cancel();
    // Cancelled queries report nothing: end here rather than wait for them forever.
    std::weak_ptr<QueryConversationsHistoryOperation> weakSelf =
        std::static_pointer_cast<QueryConversationsHistoryOperation>(shared_from_this());
    platform::dispatch::Queue::main().async([weakSelf] {
        if (auto self = weakSelf.lock(); self && !self->isFinished()) self->finishOperation();
    });
}

void QueryConversationsHistoryOperation::clearOperationOnCancel() {
    onMainQueue([this] {
        singleOperationCompletion_ = nullptr;
        completion_ = nullptr;
    });
}

}  // namespace orvanta
