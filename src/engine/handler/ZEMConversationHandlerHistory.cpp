// ZEMConversationHandler: the history fetch of the brand's newest conversations, once per run.

#include "engine/handler/ZEMConversationHandler.h"

#include "engine/handler/ZEMConversationHandlerDelegate.h"
#include "engine/history/QueryConversationsHistoryOperation.h"
#include "foundation/settings/CoreSettings.h"
#include "foundation/logging/LogsManager.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/queries/BrandQuery.h"
#include "persistence/stack/DataManager.h"
#include "platform/operation/OperationQueue.h"
#include "protocol/ConversationDetails.h"

#include <algorithm>

namespace orvanta {

// Picks the tail of the list, loads those conversations from the store and queues one operation
// for them. The delegate hears of a start (not finished, no messages), then progress, then the
// finish with the messages. The list has to be ordered oldest first, because the selection below
// counts back from its end.
void ZEMConversationHandler::fetchHistoryQueryMessages(const std::vector<ConversationDetails>& conversationsDetails,
                                                       const std::string& brandID) {
    const std::size_t count = conversationsDetails.size();
    if (count == 0) {
        QVLOG_DEBUG("Number of conversations to query is 0 - no need to send queryMessages request for brandID: " +
                    brandID);
        const std::shared_ptr<ConversationParamProtocol> query = std::make_shared<BrandQuery>(brandID);
        // Nothing is queued here, so both reports are made at once: progress 0 of 0, then finished
        // with no messages. A receiver waiting for the finish is therefore released, and the
        // fetching flag is not touched.
        if (auto target = currentDelegate()) target->retrieveHistoryQueryMessagesDidProgress(query, 0, 0);
        if (auto target = currentDelegate()) {
            target->retrieveHistoryQueryMessagesStateDidChange(query, true, 0, std::nullopt);
        }
        return;
    }
    QVLOG_TRACE("retrieveHistoryQueryMessages for brandID: " + brandID +
                " starts with conversations details count: " + std::to_string(count));

    // The newest conversation and maxPreviousConversationToPresent before it (0: all of them).
    const auto previous = CoreSettings::shared().maxPreviousConversationToPresent;
    std::size_t first = 0;
    // With 10 conversations and a limit of 3, first is 10 - 3 - 1 = 6, so positions 6 to 9 are
    // taken: the newest and three before it. The test previous < count keeps the unsigned
    // subtraction from wrapping; at 9 of 10 it gives exactly 0.
    if (previous != 0 && previous < count) first = count - static_cast<std::size_t>(previous) - 1;

    std::vector<Conversation> conversations;
    for (std::size_t position = first; position < count; ++position) {
        auto conversation =
            DataManager::instance().getEntityById<QVConversationEntity>(conversationsDetails[position].conversationID);
        // A conversation the store does not hold is skipped, so the count reported to the delegate
        // can be lower than the number of positions selected.
        if (conversation) conversations.push_back(std::move(conversation));
    }
    const int fetchedConversationCount = static_cast<int>(conversations.size());

    const std::shared_ptr<ConversationParamProtocol> query = std::make_shared<BrandQuery>(brandID);
    auto operation = std::make_shared<QueryConversationsHistoryOperation>(
        conversations,
        [query](float completed, float total) {
            if (auto target = ZEMConversationHandler::instance().currentDelegate()) {
                target->retrieveHistoryQueryMessagesDidProgress(query, completed, total);
            }
        },
        [](const Conversation& conversation) {
            QVLOG_TRACE("singleOperationCompletion for conversation handlerID: " +
                        (conversation ? conversation->handlerId() : std::string("nil")));
        },
        [query, fetchedConversationCount](const Messages& messages) {
            QVLOG_INFO("Finished fetching query history!, with " + std::to_string(messages.size()) + " new messges");
            auto& handler = ZEMConversationHandler::instance();
            // The flag is cleared before the delegate is told, so a receiver that checks it inside
            // the callback already sees the fetch as over.
            handler.setIsFetchingHistoryQueryMessages(false);
            if (auto target = handler.currentDelegate()) {
                target->retrieveHistoryQueryMessagesStateDidChange(query, true, fetchedConversationCount, messages);
            }
        });

    // The flag and the start report come before addOperation. Once queued, the operation may
    // report from another thread, and its finish could otherwise overtake the start.
    setIsFetchingHistoryQueryMessages(true);
    if (auto target = currentDelegate()) {
        target->retrieveHistoryQueryMessagesStateDidChange(query, false, fetchedConversationCount, std::nullopt);
    }
    auto& queue = operationsQueue();
    QVLOG_TRACE("Adding new fetch history operation: " + operation->uid + ", operations queue: " +
                std::to_string(queue.operationCount()) + " operations");
    queue.addOperation(operation);
}

}  // namespace orvanta
