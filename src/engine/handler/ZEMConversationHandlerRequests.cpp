/*
 * Builds the JSON bodies of the conversation handler's requests, sends them through getDict and
 * applies the answers when they come back. A transcript answer is replayed event by event through
 * the handler's own event path, and the resulting messages go to the caller's completion or,
 * without one, to contentMessagesReceived. Urgency results go to the delegate, a published chat
 * state is written to the conversation, and file store addresses go to the caller's callbacks. The
 * time-to-respond part sends nothing: it compares the times in a change notification with those
 * ZEMManager keeps per brand, so the stored values must be read before they are overwritten.
 */
#include "engine/handler/ZEMConversationHandler.h"

#include "engine/handler/ZEMConstants.h"
#include "engine/handler/ZEMConversationHandlerDelegate.h"
#include "engine/manager/ZEMManager.h"
#include "foundation/constants/Fields.h"
#include "foundation/constants/QVNotificationName.h"
#include "foundation/constants/RequestType.h"
#include "foundation/logging/LogsManager.h"
#include "foundation/utilities/Utils.h"
#include "persistence/entities/QVBrandEntity.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/entities/QVFileEntity.h"
#include "persistence/entities/QVMessageEntity.h"
#include "persistence/events/MessagingServiceEvent.h"
#include "persistence/pacing/TTRModel.h"
#include "persistence/stack/DataManager.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/NotificationCenter.h"
#include "protocol/ConversationDetails.h"
#include "protocol/DebugText.h"
#include "protocol/GeneralResponseContentEventBody.h"
#include "protocol/GeneralResponseDelay.h"
#include "protocol/GeneralResponseTTR.h"
#include "protocol/responses/QueryMessages.h"
#include "protocol/responses/RequestStovraURL.h"
#include "session/network/DictRequestResults.h"
#include "session/network/NetworkConnectionProtocol.h"
#include "session/network/ORVConnectionError.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <any>
#include <cstdio>
#include <utility>

namespace orvanta {

namespace {

using platform::foundation::Date;

constexpr const char* HANDLER_TYPE = "ZEMConversationHandler";
// Codes of the errors raised here before a request goes out, with HANDLER_TYPE as their first
// argument; transport errors come from makeConnectionError instead.
constexpr long NO_CONVERSATION_ID = 5607;
constexpr long NO_RELATIVE_PATH = 6001;

// Keys of the urgency update; written as they stand.
constexpr const char* CONVERSATION_ID_KEY = "conversationId";
constexpr const char* CONVERSATION_FIELD_KEY = "conversationField";
constexpr const char* FIELD_KEY = "field";
constexpr const char* TTR_TYPE_KEY = "ttrType";
constexpr const char* VALUE_KEY = "value";

// The request through the transport; without one the request fails on a later turn of the main
// queue, as the transport itself would.
void getDict(const std::shared_ptr<NetworkConnectionProtocol>& socket, RequestType type, const nlohmann::json& payload,
             std::function<void(DictRequestResults)> results) {
    if (!socket) {
        QVLOG_ERROR("No transport for the request " + std::string(rawValue(type)));
        // The callback is moved into the closure because it has to outlive this call. On this path
        // the caller gets its failure after getDict has returned, so it may finish its own set-up
        // first.
        platform::dispatch::Queue::main().async([results = std::move(results)] {
            results(DictRequestResults::error(makeConnectionError(ORVConnectionError::invalidConfiguration)));
        });
        return;
    }
    socket->getDict(type, payload, std::move(results));
}

// Gives a failed request an error in any case: a result that carries none is reported as
// invalidResponse, so failure callbacks need no empty case.
platform::foundation::Error errorOf(const DictRequestResults& results) {
    return results.errorValue().value_or(makeConnectionError(ORVConnectionError::invalidResponse));
}

// A server time in milliseconds as a local date: the clock difference taken off in 64-bit
// integers. Nothing when the value is no integer in range or the difference overflows.
std::optional<Date> localDate(const NumberValue& serverMilliseconds, std::int64_t clockDiff) {
    const auto milliseconds = serverMilliseconds.int64Value();
    if (!milliseconds) return std::nullopt;
    std::int64_t local = 0;
    // With a server time of 1700000010000 and a clockDiff of 10000, local is 1700000000000 and the
    // date is 1700000000.0 seconds. The builtin returns true on overflow, which plain signed
    // subtraction would leave undefined.
    if (__builtin_sub_overflow(*milliseconds, clockDiff, &local)) return std::nullopt;
    return Date(static_cast<double>(local) / 1000.0);
}

}  // namespace

// MARK: - Transcript query

void ZEMConversationHandler::retrieveNewMessages(const Conversation& conversation, std::optional<int> numberOfMessages,
                                                 std::function<void(const Messages&)> completion, Failure failure) {
    // Neither callback runs for a null conversation, so a caller that waits for an answer must
    // pass a real one.
    if (!conversation) return;
    std::int64_t newer = 0;
    const auto sorted = conversation->sortedMessages();
    if (!sorted.empty()) {
        // A local notice carries a negative sequence of its own; it is no position in the
        // transcript, so the query then starts at the beginning as for a message without one.
        newer = std::max<std::int64_t>(0, sorted.back()->sequence().value_or(0));
    }
    // The upper bound follows from the last known sequence: with 40 as the last one and 25
    // messages asked for, the body carries 40 and 65. Without a number there is no upper bound.
    std::optional<std::int64_t> older;
    if (numberOfMessages) older = newer + *numberOfMessages;

    // The uid is checked before the body is built, since it is dereferenced there. The failure
    // runs inside this call, not on a later turn.
    const auto uid = conversation->uid();
    // A conversation removed from the store (a screen may still hold one that a change replaced)
    // names no transcript the back end has: it is as unknown as one without an id. Once the
    // removal is saved the object has no context any more.
    if (!uid || conversation->isDeleted() || !conversation->managedObjectContext()) {
        if (failure) failure(Utils::createError(HANDLER_TYPE, NO_CONVERSATION_ID, "No Conversation ID for conversation"));
        return;
    }

    nlohmann::json body = nlohmann::json::object();
    // An absent number is sent as an explicit JSON null, so the key is present in both cases; the
    // upper bound below is treated the same way.
    body[Fields::MAX_QUANTITY] = numberOfMessages ? nlohmann::json(*numberOfMessages) : nlohmann::json(nullptr);
    body[Fields::NEWER_THAN_SEQUENCE] = newer;
    body[Fields::OLDER_THAN_SEQUENCE] = older ? nlohmann::json(*older) : nlohmann::json(nullptr);
    body[Fields::DIALOG_ID] = *uid;
    const auto brand = conversation->ownerBrand();
    body[Fields::referenceID] = brand ? brand->uid() : std::string();

    QVLOG_TRACE("Will query messages from sequnce: " + std::to_string(newer) + " to sequence: " +
                (older ? std::to_string(*older) : std::string("null")) + ", for conversation uid: " + *uid +
                ", conversation handler = " + conversation->handlerId() + ", numberOfMessages = " +
                (numberOfMessages ? std::to_string(*numberOfMessages) : std::string("nil")));

    // The conversation is captured by value and stays usable until the answer comes, but the
    // handler is captured as a plain pointer and must outlive the request.
    getDict(socket, RequestType::queryMessages, body,
            [this, conversation, completion = std::move(completion),
             failure = std::move(failure)](DictRequestResults results) {
                if (!results.isSuccess()) {
                    if (failure) failure(errorOf(results));
                    return;
                }
                const QueryMessages answer(results.value());
                if (!answer.body || !answer.body->messages) {
                    // An answer that cannot be applied ends the query all the same, so that a
                    // caller waiting for it (the history fetch) is never left waiting.
                    QVLOG_DEBUG("Transcript answer without messages for conversation handler = " +
                                conversation->handlerId());
                    if (failure) failure(makeConnectionError(ORVConnectionError::invalidResponse));
                    return;
                }
                const auto& events = *answer.body->messages;
                QVLOG_DEBUG("Retrieved new messages for conversation handler = " + conversation->handlerId() +
                            ", numberOfMessages = " + std::to_string(events.size()));

                using Distribution = MessagingServiceEvent::NotificationDistributionType;
                // Kept apart because contentMessagesReceived takes the two sides as separate
                // arguments.
                Messages agentMessages;
                Messages consumerMessages;
                for (std::size_t index = 0; index < events.size(); ++index) {
                    const auto& eventBody = events[index];
                    // The last event of the answer is applied as REALTIME and those before it as
                    // QUERY: of three events, indexes 0 and 1 are QUERY and index 2 is REALTIME. A
                    // single event is therefore REALTIME.
                    const Distribution distribution =
                        index + 1 == events.size() ? Distribution::REALTIME : Distribution::QUERY;
                    // The sequence is accepted once the event has been applied (or recognised).
                    const auto event = acceptEventDistribution(
                        eventBody, eventBody ? eventBody->originatorId : std::nullopt, conversation, distribution,
                        std::nullopt, false);
                    // An event that is not accepted, or that yields no message, is left out of the
                    // lists without ending the loop; the events after it are still applied.
                    if (!event) continue;
                    const auto message = handleOnlineEventsForMessageEvent(event);
                    if (!message) continue;
                    // A message that is neither remote nor the user's has been applied by now but
                    // is not handed on.
                    if (message->isRemoteMessage()) {
                        agentMessages.push_back(message);
                    } else if (message->isUserMessage()) {
                        consumerMessages.push_back(message);
                    }
                }

                // Read after the loop, so that whatever the replayed events changed on the
                // conversation is taken into account.
                const auto lastMessageDate = conversation->lastMessageDate();
                // The local resolve message is made for a closed conversation that was not
                // resolved automatically, and it needs a last message date to be placed at. This
                // happens before the messages are handed over.
                if (conversation->stateRaw() == std::string("CLOSE") && !conversation->isResolvedAutomatically() &&
                    lastMessageDate) {
                    ZEMManager::instance().createResolveLocalMessage(conversation, *lastMessageDate);
                }

                if (completion) {
                    // The combined list holds agent messages first and consumer messages after
                    // them, so it is not in transcript order. An empty list is handed over too,
                    // which ends the wait of a caller whose query brought nothing new.
                    Messages all = std::move(agentMessages);
                    all.insert(all.end(), consumerMessages.begin(), consumerMessages.end());
                    completion(all);
                } else {
                    contentMessagesReceived(agentMessages, consumerMessages);
                }
            });
}

// MARK: - Urgency

void ZEMConversationHandler::sendUrgentRequest(const Conversation& conversation, bool urgentTTRType) {
    if (!conversation) return;
    const auto uid = conversation->uid();
    // requestUrgentResponse turns such a conversation away with false beforehand. On a direct call
    // this guard ends silently, with no word to the delegate.
    if (!uid) return;
    QVLOG_TRACE("Request urgent response for conversation with ID " + *uid);
    using TTRType = ZEMConstants::UpdateConversationFields::TTRType;
    // "conversationField" is one object, not a list.
    const nlohmann::json body = {
        {CONVERSATION_ID_KEY, *uid},
        {CONVERSATION_FIELD_KEY,
         nlohmann::json{{FIELD_KEY, ZEMConstants::UpdateConversationFields::TTR},
                        {TTR_TYPE_KEY, urgentTTRType ? TTRType::TTR_TYPE_URGENT : TTRType::TTR_TYPE_NORMAL},
                        {VALUE_KEY, 0}}}};
    // The true that requestUrgentResponse returns says no more than that the request was handed
    // over; its outcome arrives here. The delegate is looked up when the answer comes, so the one
    // set at that moment is told.
    getDict(socket, RequestType::UPDATE_CONVERSATION_FIELD, body, [this, conversation](DictRequestResults results) {
        if (results.isSuccess()) {
            QVLOG_TRACE("Urgent response activated: " + results.value().dump());
            if (const auto receiver = currentDelegate()) receiver->urgentRequestDidFinish(conversation);
            return;
        }
        const auto error = errorOf(results);
        QVLOG_TRACE("Send urgent request failed: " + error.localizedDescription());
        if (const auto receiver = currentDelegate()) receiver->urgentRequestDidFail(conversation, error);
    });
}

// MARK: - Chat state

void ZEMConversationHandler::publishChatState(const Conversation& conversation, QVConversationEntity::ChatState chatState) {
    if (!conversation) return;
    // A pending conversation is left before the uid is looked at, so even one that already has a
    // uid publishes no chat state while pending.
    if (conversation->state() == QVConversationEntity::ConversationState::Pending) {
        QVLOG_TRACE("conversation state is pending so chatState is not valid, (for conversation: " +
                    conversation->handlerId());
        return;
    }
    const auto uid = conversation->uid();
    if (!uid) return;
    // nlohmann::json turns a list of pairs that begin with a string into an object, so the event
    // value becomes a nested object with the type and the chat state, not an array.
    const nlohmann::json body = {
        {Fields::DIALOG_ID, *uid},
        {Fields::EVENT,
         {{Fields::EVENT_TYPE, std::string(rawValue(MessagingServiceEvent::MessagingServiceEventType::ChatStateEvent))},
          {Fields::CHAT_STATE, std::string(rawValue(chatState))}}}};
    // The conversation's chatState changes on success alone, so after a failure it still holds the
    // last state that was published. When two requests overlap, the answer that comes last decides
    // the value.
    getDict(socket, RequestType::PUBLISH_MESSAGING_EVENT, body, [conversation, chatState](DictRequestResults results) {
        const std::string name(QVConversationEntity::caseName(chatState));
        if (results.isSuccess()) {
            QVLOG_TRACE("Did finish sending chat state: " + name);
            conversation->chatState = chatState;
            return;
        }
        QVLOG_TRACE("Failed sending chat state: " + name + " with error: " + errorOf(results).localizedDescription());
    });
}

void ZEMConversationHandler::sendChatState(const Conversation& conversation, QVConversationEntity::ChatState chatState) {
    publishChatState(conversation, chatState);
}

// MARK: - File store addresses

void ZEMConversationHandler::requestUploadURL(const Conversation&, double fileSize, const std::string& fileExtention,
                                              std::function<void(const RequestStovraURL&)> completion,
                                              Failure failure) {
    char size[512];
    // The size travels as decimal text without a fraction: 1536.0 becomes "1536". The largest
    // double has 309 digits before the point, so the buffer holds any finite value.
    std::snprintf(size, sizeof size, "%.0f", fileSize);
    const nlohmann::json body = {{Fields::FILE_SIZE, std::string(size)}, {Fields::FILE_TYPE, fileExtention}};
    // The handler itself is not captured, so this answer does not depend on its lifetime; the
    // download request below works the same way.
    getDict(socket, RequestType::REQUEST_UPLOAD_URL, body,
            [completion = std::move(completion), failure = std::move(failure)](DictRequestResults results) {
                if (results.isSuccess()) {
                    if (completion) completion(RequestStovraURL(results.value()));
                    return;
                }
                const auto error = errorOf(results);
                QVLOG_TRACE("requestUploadURL failed:\n" + error.localizedDescription() + ")");
                if (failure) failure(error);
            });
}

void ZEMConversationHandler::requestDownloadURL(const Conversation&, const std::shared_ptr<QVFileEntity>& file,
                                                std::function<void(const RequestStovraURL&)> completion,
                                                Failure failure) {
    // A null file and a file without a relative path end alike, with NO_RELATIVE_PATH reported
    // inside this call and no request sent.
    const auto relativePath = file ? file->stovraRelativePath() : std::nullopt;
    if (!relativePath) {
        if (failure) failure(Utils::createError(HANDLER_TYPE, NO_RELATIVE_PATH, "No relative path exists"));
        return;
    }
    const nlohmann::json body = {{Fields::RELATIVE_PATH, *relativePath}};
    getDict(socket, RequestType::REQUEST_DOWNLOAD_URL, body,
            [completion = std::move(completion), failure = std::move(failure)](DictRequestResults results) {
                if (results.isSuccess()) {
                    if (completion) completion(RequestStovraURL(results.value()));
                    return;
                }
                const auto error = errorOf(results);
                QVLOG_TRACE("requestDownloadURL failed:\n" + error.localizedDescription() + ")");
                if (failure) failure(error);
            });
}

// MARK: - Time to respond and off-hours

void ZEMConversationHandler::handleTTRResponse(const std::shared_ptr<ExConversationChangeNotification::Result>& result) {
    // Works through a change notification in two steps: first the effective time to respond, which
    // may be reported to the delegate, then the off-hours state of the brand. The early returns
    // come before the per-brand times are touched, so a result without a conversation id, known
    // conversation, open state or usable effective time leaves them as they were.
    if (!result || !result->conversationID) return;
    const auto conversation =
        DataManager::instance().queryEntity<QVConversationEntity>(DataManager::uidPredicate(*result->conversationID));
    if (!conversation) return;
    if (!conversation->isOpen()) {
        QVLOG_DEBUG("Ignoring TTR for closed conversation");
        return;
    }
    if (!result->effectiveTTR) return;

    auto& manager = ZEMManager::instance();
    const auto effective = localDate(*result->effectiveTTR, manager.clockDiff);
    if (!effective) return;
    // These three are optional: a manual time that cannot be converted stays empty and does not
    // stop the update, unlike the effective time above.
    std::optional<Date> manual;
    std::optional<std::int64_t> ttrValue;
    std::optional<Date> delay;
    if (const auto& details = result->conversationDetails) {
        if (details->manualETTR) manual = localDate(*details->manualETTR, manager.clockDiff);
        if (details->ttr) ttrValue = details->ttr->value;
        if (details->delay && details->delay->tillWhen) delay = Date(details->delay->tillWhen->doubleValue() / 1000.0);
    }
    const TTRModel model(*effective, manual, ttrValue, delay);
    QVLOG_TRACE("TTR Received: " + DebugText::date(effective->timeIntervalSince1970()) +
                " for conversation: " + conversation->handlerId());

    const auto brand = conversation->ownerBrand();
    const std::string brandID = brand ? brand->uid() : std::string();
    // Must be read before the map is changed below, or the new time would be compared with itself.
    const auto stored = manager.getEffectiveTTRTime(brandID);
    // Reports when nothing is stored, when a future time differs from the stored one, or when
    // there is no delay. With 10:00 stored, a delay present and the clock at 9:30, an effective
    // time of 10:15 is reported, while a repeated 10:00 or a past 9:00 is not.
    const bool report = !stored || (*effective > Date::now() && *effective != *stored) || !delay;
    if (report) {
        // The time is remembered only alongside a delay. A notification without one erases it, so
        // the next one for the brand finds nothing stored and is reported.
        if (delay) {
            manager.effectiveTTRTimes[brandID] = *effective;
        } else {
            manager.effectiveTTRTimes.erase(brandID);
        }
        if (const auto receiver = currentDelegate()) receiver->didReceiveTTRUpdate(conversation, model);
    }

    // Without a delay the brand's off-hours time is cleared and the method ends here, with no
    // OFF_HOURS_STATE_CHANGED posted.
    if (!delay) {
        manager.setOffHoursTime(std::nullopt, brandID);
        return;
    }
    // Holds brandID by reference, which is fine while the lambda is called within this method; it
    // must not be stored or run later.
    const auto post = [&brandID](bool isOffHours) {
        platform::foundation::NotificationCenter::defaultCenter().post(
            QVNotificationName::OFF_HOURS_STATE_CHANGED, {},
            {{"brandID", std::any(brandID)}, {"isOffHours", std::any(isOffHours)}});
    };
    const auto offHours = manager.getOffHoursTime(brandID);
    const bool same = offHours && *offHours == *delay;
    // Say a delay until 18:00 first arrives at 12:00: it is stored and true is posted. The same
    // delay at 13:00 changes nothing, and at 18:05 it takes the second branch, which clears the
    // time and posts false. A new delay that has already passed is stored without a post.
    if (!same) {
        manager.setOffHoursTime(*delay, brandID);
        if (*delay > Date::now()) post(true);
    } else if (!(*delay > Date::now())) {
        manager.setOffHoursTime(std::nullopt, brandID);
        post(false);
    }
}

}  // namespace orvanta
