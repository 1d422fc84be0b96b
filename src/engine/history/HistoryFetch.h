#pragma once

#include "engine/handler/EngineTypes.h"
#include "engine/history/QueryMessagesOperation.h"

#include <memory>
#include <string>
#include <vector>

namespace platform::operation {
class OperationQueue;
}

namespace orvanta {

class ConversationDetails;
class HandlerContext;
class TranscriptQuery;

// The history fetch of the brand's newest conversations, once per run, on the handler's
// operation queue. Main queue only.
class HistoryFetch : public EngineTypes {
public:
    HistoryFetch(HandlerContext& context, TranscriptQuery& transcript) : context_(context), transcript_(transcript) {}

    // Brings the stored copies of the brand's newest conversations named in the details up to
    // date (the newest one and maxPreviousConversationToPresent before it), two queries at a
    // time, reporting progress and the end to the delegate.
    void fetchHistoryQueryMessages(const std::vector<ConversationDetails>& conversationsDetails,
                                   const std::string& brandID);

    // Made on first use; runs the history fetch operations.
    platform::operation::OperationQueue& operationsQueue();
    bool hasOperationsQueue() const { return operationsQueue_ != nullptr; }
    // Drops the queue (tests only).
    void reset() { operationsQueue_.reset(); }

private:
    // The manager's transcript query, or the handler's own when there is no manager.
    QueryMessagesOperation::MessagesQuery messagesQuery();

    HandlerContext& context_;
    TranscriptQuery& transcript_;
    std::shared_ptr<platform::operation::OperationQueue> operationsQueue_;
};

}  // namespace orvanta
