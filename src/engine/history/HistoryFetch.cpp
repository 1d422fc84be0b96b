/*
 * Fetches the messages of a brand's recent conversations as one operation on a queue and reports
 * start, progress and end to the current delegate. fetchHistoryQueryMessages picks the
 * conversations and builds the operation, which gets its messages through the function from
 * messagesQuery. The transcript query is told to keep answers for these conversations before the
 * operation is queued and to stop once it finishes, so an answer that arrives in between can be
 * used instead of a second request. The fetching flag in the context is set and cleared around the
 * same span.
 */
#include "engine/history/HistoryFetch.h"

#include "engine/handler/HandlerContext.h"
#include "engine/history/QueryConversationsHistoryOperation.h"
#include "engine/history/TranscriptQuery.h"
#include "foundation/settings/CoreSettings.h"
#include "foundation/logging/LogsManager.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/queries/BrandQuery.h"
#include "persistence/stack/DataManager.h"
#include "platform/operation/OperationQueue.h"
#include "protocol/ConversationDetails.h"

#include <algorithm>

namespace orvanta {

// The queue is created on first use and kept in the member, so later fetches share it and the
// returned reference stays valid as long as the member is unchanged.
platform::operation::OperationQueue& HistoryFetch::operationsQueue() {
    if (!operationsQueue_) operationsQueue_ = platform::operation::OperationQueue::create();
    return *operationsQueue_;
}

QueryMessagesOperation::MessagesQuery HistoryFetch::messagesQuery() {
    return [this](const Conversation& conversation, QueryMessagesOperation::Completion completion,
                  QueryMessagesOperation::Failure failure) {
        // The session's catch-up of the same conversation may have been answered since the fetch
        // began: its operations reach the main queue only after hops through other threads.
        if (transcript_.takeKeptAnswer(conversation, completion)) return;
        // Reached when no kept answer was taken. The completion was passed on above without a move
        // because it is still needed here. Without a manager the transcript is queried directly,
        // with no limit on the number of messages.
        if (auto manager = context_.manager()) {
            manager->retrieveNewMessages(conversation, std::move(completion), std::move(failure));
        } else {
            transcript_.retrieveNewMessages(conversation, std::nullopt, std::move(completion), std::move(failure));
        }
    };
}

void HistoryFetch::fetchHistoryQueryMessages(const std::vector<ConversationDetails>& conversationsDetails,
                                                       const std::string& brandID) {
    const std::size_t count = conversationsDetails.size();
    // Nothing is queued here, so the progress and the finished state are reported at once, and
    // neither the fetching flag nor the kept answers are touched.
    if (count == 0) {
        QVLOG_DEBUG("Number of conversations to query is 0 - no need to send queryMessages request for brandID: " +
                    brandID);
        const std::shared_ptr<ConversationParamProtocol> query = std::make_shared<BrandQuery>(brandID);
        if (auto target = context_.currentDelegate()) target->retrieveHistoryQueryMessagesDidProgress(query, 0, 0);
        if (auto target = context_.currentDelegate()) {
            target->retrieveHistoryQueryMessagesStateDidChange(query, true, 0, std::nullopt);
        }
        return;
    }
    QVLOG_TRACE("retrieveHistoryQueryMessages for brandID: " + brandID +
                " starts with conversations details count: " + std::to_string(count));

    // The newest conversation and maxPreviousConversationToPresent before it (0: all of them).
    const auto previous = CoreSettings::shared().maxPreviousConversationToPresent;
    std::size_t first = 0;
    // Expects the list oldest first. With 10 conversations and a limit of 3, first is 6 and
    // positions 6 to 9 are taken: the newest and three before it. The check previous < count keeps
    // the unsigned subtraction from wrapping; with 3 and 3 it is skipped and the whole list is
    // taken.
    if (previous != 0 && previous < count) first = count - static_cast<std::size_t>(previous) - 1;

    std::vector<Conversation> conversations;
    for (std::size_t position = first; position < count; ++position) {
        auto conversation =
            DataManager::instance().getEntityById<QVConversationEntity>(conversationsDetails[position].conversationID);
        // A conversation that is not in the store is skipped, so the count reported below can be
        // smaller than the range chosen above.
        if (conversation) conversations.push_back(std::move(conversation));
    }
    const int fetchedConversationCount = static_cast<int>(conversations.size());

    const std::shared_ptr<ConversationParamProtocol> query = std::make_shared<BrandQuery>(brandID);
    auto operation = std::make_shared<QueryConversationsHistoryOperation>(
        conversations, messagesQuery(),
        [this, query](float completed, float total) {
            if (auto target = context_.currentDelegate()) {
                target->retrieveHistoryQueryMessagesDidProgress(query, completed, total);
            }
        },
        [](const Conversation& conversation) {
            QVLOG_TRACE("singleOperationCompletion for conversation handlerID: " +
                        (conversation ? conversation->handlerId() : std::string("nil")));
        },
        [this, query, fetchedConversationCount](const Messages& messages) {
            QVLOG_INFO("Finished fetching query history!, with " + std::to_string(messages.size()) + " new messges");
            // Keeping ends and the flag is cleared before the delegate hears of the end, so a
            // delegate that looks at the flag or starts another fetch from its callback finds this
            // one finished.
            transcript_.stopKeepingAnswers();
            context_.setIsFetchingHistoryQueryMessages(false);
            if (auto target = context_.currentDelegate()) {
                target->retrieveHistoryQueryMessagesStateDidChange(query, true, fetchedConversationCount, messages);
            }
        });

    // Keeping, the flag and the start report come before addOperation, since the operation may run
    // as soon as it is queued. In another order an answer could be missed, or the end could be
    // reported before the start.
    transcript_.keepAnswersFor(conversations);
    context_.setIsFetchingHistoryQueryMessages(true);
    if (auto target = context_.currentDelegate()) {
        target->retrieveHistoryQueryMessagesStateDidChange(query, false, fetchedConversationCount, std::nullopt);
    }
    auto& queue = operationsQueue();
    QVLOG_TRACE("Adding new fetch history operation: " + operation->uid + ", operations queue: " +
                std::to_string(queue.operationCount()) + " operations");
    queue.addOperation(operation);
}

}  // namespace orvanta
