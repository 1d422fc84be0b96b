#include "engine/history/TranscriptQuery.h"

#include "engine/handler/HandlerContext.h"
#include "engine/handler/TransportRequest.h"
#include "engine/incoming/EventDistribution.h"
#include "foundation/constants/Fields.h"
#include "foundation/logging/LogsManager.h"
#include "foundation/utilities/Utils.h"
#include "persistence/entities/QVBrandEntity.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/entities/QVMessageEntity.h"
#include "platform/dispatch/Queue.h"
#include "protocol/GeneralResponseContentEventBody.h"
#include "protocol/responses/QueryMessages.h"
#include "session/network/DictRequestResults.h"
#include "session/network/ORVConnectionError.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>

namespace orvanta {

namespace {

constexpr long NO_CONVERSATION_ID = 5607;

platform::foundation::Error noConversationError() {
    return Utils::createError(TransportRequest::HANDLER_TYPE, NO_CONVERSATION_ID, "No Conversation ID for conversation");
}

// Removed from the store, or the store was emptied or closed: its transcript belongs nowhere.
bool leftTheStore(const QVConversationEntity& conversation) {
    return conversation.isDeleted() || !conversation.managedObjectContext();
}

}  // namespace

void TranscriptQuery::retrieveNewMessages(const Conversation& conversation, std::optional<int> numberOfMessages,
                                                 std::function<void(const Messages&)> completion, Failure failure) {
    if (!conversation) return;
    // From the highest sequence with none missing below it: the newest message by time can be
    // the consumer's own, past agent messages of a gap that would then never be fetched.
    const std::int64_t newer = std::max<std::int64_t>(0, conversation->lastReceivedSequence());
    std::optional<std::int64_t> older;
    if (numberOfMessages) older = newer + *numberOfMessages;

    const auto uid = conversation->uid();
    // A conversation removed from the store (a screen may still hold one that a change replaced)
    // names no transcript the back end has: it is as unknown as one without an id. Once the
    // removal is saved the object has no context any more.
    if (!uid || leftTheStore(*conversation)) {
        if (failure) failure(noConversationError());
        return;
    }

    nlohmann::json body = nlohmann::json::object();
    body[Fields::MAX_QUANTITY] = numberOfMessages ? nlohmann::json(*numberOfMessages) : nlohmann::json(nullptr);
    body[Fields::NEWER_THAN_SEQUENCE] = newer;
    body[Fields::OLDER_THAN_SEQUENCE] = older ? nlohmann::json(*older) : nlohmann::json(nullptr);
    body[Fields::DIALOG_ID] = *uid;
    const auto brand = conversation->ownerBrand();
    body[Fields::referenceID] = brand ? brand->uid() : std::string();

    // A catch-up brings whatever is newer when it is answered, and the stream what comes after:
    // one at a time per conversation, whatever arrived while it was under way.
    Key key{*uid, std::nullopt};
    if (older) key.second = std::make_pair(newer, *older);
    if (const auto found = underWay_.find(key); found != underWay_.end()) {
        found->second.push_back({std::move(completion), std::move(failure)});
        return;
    }
    underWay_[key].push_back({std::move(completion), std::move(failure)});

    QVLOG_TRACE("Will query messages from sequnce: " + std::to_string(newer) + " to sequence: " +
                (older ? std::to_string(*older) : std::string("null")) + ", for conversation uid: " + *uid +
                ", conversation handler = " + conversation->handlerId() + ", numberOfMessages = " +
                (numberOfMessages ? std::to_string(*numberOfMessages) : std::string("nil")));

    TransportRequest::getDict(context_.socket, RequestType::queryMessages, body,
            [this, conversation, key](DictRequestResults results) {
                std::vector<Waiter> waiters;
                if (const auto found = underWay_.find(key); found != underWay_.end()) {
                    waiters = std::move(found->second);
                    underWay_.erase(found);
                }
                const auto fail = [&waiters](const Error& error) {
                    for (const auto& waiter : waiters) {
                        if (waiter.failure) waiter.failure(error);
                    }
                };
                if (!results.isSuccess()) {
                    fail(TransportRequest::errorOf(results));
                    return;
                }
                // The conversation left the store while the query was under way (a reset forgot
                // the consumer): nothing of the answer is stored for whoever uses the store now.
                if (leftTheStore(*conversation)) {
                    fail(noConversationError());
                    return;
                }
                const QueryMessages answer(results.value());
                if (!answer.body || !answer.body->messages) {
                    // An answer that cannot be applied ends the query all the same, so that a
                    // caller waiting for it (the history fetch) is never left waiting.
                    QVLOG_DEBUG("Transcript answer without messages for conversation handler = " +
                                conversation->handlerId());
                    fail(makeConnectionError(ORVConnectionError::invalidResponse));
                    return;
                }
                const auto& events = *answer.body->messages;
                QVLOG_DEBUG("Retrieved new messages for conversation handler = " + conversation->handlerId() +
                            ", numberOfMessages = " + std::to_string(events.size()));

                using Distribution = MessagingServiceEvent::NotificationDistributionType;
                Messages agentMessages;
                Messages consumerMessages;
                for (std::size_t index = 0; index < events.size(); ++index) {
                    const auto& eventBody = events[index];
                    const Distribution distribution =
                        index + 1 == events.size() ? Distribution::REALTIME : Distribution::QUERY;
                    // The sequence is accepted once the event has been applied (or recognised).
                    const auto event = distribution_.acceptEventDistribution(
                        eventBody, eventBody ? eventBody->originatorId : std::nullopt, conversation, distribution,
                        std::nullopt, false);
                    if (!event) continue;
                    const auto message = distribution_.handleOnlineEventsForMessageEvent(event);
                    if (!message) continue;
                    if (message->isRemoteMessage()) {
                        agentMessages.push_back(message);
                    } else if (message->isUserMessage()) {
                        consumerMessages.push_back(message);
                    }
                }

                const auto lastMessageDate = conversation->lastMessageDate();
                if (conversation->stateRaw() == std::string("CLOSE") && !conversation->isResolvedAutomatically() &&
                    lastMessageDate) {
                    if (auto manager = context_.manager()) manager->createResolveLocalMessage(conversation, *lastMessageDate);
                }

                // Whoever shows them, the agent's side hears once that they arrived.
                distribution_.acceptReceived(conversation, agentMessages);
                Messages all = agentMessages;
                all.insert(all.end(), consumerMessages.begin(), consumerMessages.end());
                if (const auto kept = kept_.find(key.first); !key.second && kept != kept_.end()) kept->second = all;
                for (const auto& waiter : waiters) {
                    if (waiter.completion) {
                        waiter.completion(all);
                    } else {
                        distribution_.contentMessagesReceived(agentMessages, consumerMessages, /*accept=*/false);
                    }
                }
            });
}

void TranscriptQuery::keepAnswersFor(const std::vector<Conversation>& conversations) {
    for (const auto& conversation : conversations) {
        if (const auto uid = conversation ? conversation->uid() : std::nullopt) kept_.try_emplace(*uid);
    }
}

bool TranscriptQuery::takeKeptAnswer(const Conversation& conversation, std::function<void(const Messages&)>& completion) {
    const auto uid = conversation ? conversation->uid() : std::nullopt;
    if (!uid) return false;
    const auto found = kept_.find(*uid);
    if (found == kept_.end()) return false;
    auto answer = std::move(found->second);
    kept_.erase(found);
    if (!answer) return false;
    platform::dispatch::Queue::main().async([completion = std::move(completion), messages = std::move(*answer)] {
        if (completion) completion(messages);
    });
    return true;
}

}  // namespace orvanta
