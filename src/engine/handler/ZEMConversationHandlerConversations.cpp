/*
 * Applies what the back end says about conversations to the store and asks it for new ones. The
 * changes of a notification are sorted, and their details are matched by uid, then to a Pending
 * conversation, and otherwise become a new record; response times, the history fetch and dialog
 * notifications follow. In the other direction a Created conversation turns Pending, waits for the
 * user id and an active application, and is then requested, marked in
 * conversationsPendingInitialization until the answer. sendPendingMessages hands waiting user
 * messages on, marked in pendingMessageInSendingProcess until their outcome.
 */
#include "engine/handler/ZEMConversationHandler.h"

#include "engine/handler/ZEMConstants.h"
#include "engine/handler/ZEMConversationHandlerDelegate.h"
#include "engine/manager/ZEMManager.h"
#include "foundation/constants/QVNotificationName.h"
#include "foundation/constants/RequestType.h"
#include "foundation/localization/LanguagesManager.h"
#include "foundation/logging/LogsManager.h"
#include "persistence/entities/QVBrandEntity.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/entities/QVMessageEntity.h"
#include "persistence/entities/QVUserEntity.h"
#include "persistence/managers/UserManager.h"
#include "persistence/pacing/TTRModel.h"
#include "persistence/queries/BrandQuery.h"
#include "persistence/stack/DataManager.h"
#include "persistence/stack/ManagedObjectAdditions.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/store/Key.h"
#include "platform/ui/app/Application.h"
#include "platform/ui/app/UiNotifications.h"
#include "protocol/ConversationDetails.h"
#include "protocol/DebugText.h"
#include "protocol/GeneralResponseTTR.h"
#include "protocol/responses/RequestConversation.h"
#include "session/network/DictRequestResults.h"
#include "session/network/NetworkConnectionProtocol.h"
#include "session/network/ORVConnectionError.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <any>
#include <map>
#include <utility>

namespace orvanta {

namespace {

using platform::foundation::Date;
using State = QVConversationEntity::ConversationState;

constexpr const char* STATE_CLOSE = "CLOSE";
constexpr const char* STATE_LOCKED = "LOCKED";
constexpr const char* STATE_OPEN = "OPEN";
constexpr const char* DIALOG_NOTIFICATION_PREFIX = "QVMessagingDialog";
constexpr const char* CHANNEL_TYPE_KEY = "channelType";
constexpr const char* META_DATA_KEY = "metaData";
constexpr const char* CHANNEL_COBROWSE = "COBROWSE";

// Keys of the new-conversation request.
struct Headers {
    static constexpr const char* BRAND_ID = "brandId";
    static constexpr const char* SKILL_ID = "skillId";
    static constexpr const char* CONVERSATION_CONTEXT = "conversationContext";
};
struct ConversationContext {
    static constexpr const char* TYPE = "type";
    static constexpr const char* LANGUAGE = "lang";
};
constexpr const char* ANY_SKILL = "-1";

// A missing timestamp stays a missing date instead of becoming the start of 1970.
std::optional<Date> dateOf(const std::optional<double>& secondsSince1970) {
    if (!secondsSince1970) return std::nullopt;
    return Date(*secondsSince1970);
}

// LOCKED is stored as CLOSE; every other text as it came.
std::string storedState(const std::string& detailsState) {
    return detailsState == STATE_LOCKED ? std::string(STATE_CLOSE) : detailsState;
}

// A close that names no reason is recorded as one by the system.
std::string closeReasonOf(const ConversationDetails& details) {
    return details.closeReason.value_or(std::string(ConversationDetails::CloseReason::CLOSE_REASON_SYSTEM));
}

std::shared_ptr<QVConversationEntity> storedConversation(const std::string& uid) {
    return DataManager::instance().queryEntity<QVConversationEntity>(DataManager::uidPredicate(uid));
}

}  // namespace

// MARK: - Change notifications

void ZEMConversationHandler::exConversationChangeNotificationReceived(const ExConversationChangeNotification& notification,
                                                                      const std::string& socketID) {
    QVLOG_TRACE("------EX_CONVERSATION_CHANGE_NOTIFICATION called:-------");
    if (notification.body && notification.body->changes) {
        const auto& changes = *notification.body->changes;

        // A total order: changes without a start time first, then by start time; equal keys
        // keep the order of the answer.
        const auto startOf = [](const std::shared_ptr<ExConversationChangeNotification::Change>& change)
            -> std::optional<double> {
            if (!change || !change->result || !change->result->conversationDetails) return std::nullopt;
            return change->result->conversationDetails->startTs;
        };
        auto sorted = changes;
        std::stable_sort(sorted.begin(), sorted.end(), [&](const auto& a, const auto& b) {
            const auto startA = startOf(a);
            const auto startB = startOf(b);
            // Two changes without a start time compare as equal, which keeps this a strict weak
            // order as stable_sort requires. Start times 5, none, 3 come out as none, 3, 5.
            if (!startA || !startB) return !startA && startB.has_value();
            return *startA < *startB;
        });

        std::vector<ConversationDetails> collected;
        std::optional<Date> newestTime;
        for (const auto& change : sorted) {
            if (!change || !change->result || !change->result->conversationDetails) continue;
            const auto& result = change->result;
            const auto details = result->conversationDetails;
            // Compared by address with the end of the sorted list, so the conversation that
            // started latest is the one marked as last.
            const bool isLast = change.get() == sorted.back().get();
            handleConversationDetails(*details, isLast);
            collected.push_back(*details);
            // Keeps the newest update time of the batch: 100, 300, 200 leaves 300. Start order and
            // update order may differ, so the last change is not simply taken.
            if (details->brandId && result->lastUpdateTime) {
                const Date updated(*result->lastUpdateTime);
                if (!newestTime || updated > *newestTime) newestTime = updated;
            }
            // Comes after handleConversationDetails so that a conversation new to the store has
            // been recorded first. The incoming text is compared, so LOCKED does not pass.
            if (details->state && *details->state == STATE_OPEN) handleTTRResponse(result);
        }

        // socketID serves as the brand id throughout this method. A batch without an update time
        // passes an empty date, and the time saved earlier stays.
        if (!changes.empty()) {
            updateExConversationSubscriptionTime(socketID, newestTime);
        } else {
            // An empty answer brings no response time, so a stored off-hours time that still lies
            // ahead is used to tell the delegate.
            const auto offHours = ZEMManager::instance().getOffHoursTime(socketID);
            if (offHours && *offHours > Date::now()) {
                const TTRModel model(*offHours, std::nullopt, std::nullopt, *offHours);
                BrandQuery query(socketID);
                if (const auto open = query.getOpenConversation()) {
                    if (const auto receiver = currentDelegate()) receiver->didReceiveTTRUpdate(open, model);
                    platform::foundation::NotificationCenter::defaultCenter().post(
                        QVNotificationName::OFF_HOURS_STATE_CHANGED, {},
                        {{"brandID", std::any(socketID)}, {"isOffHours", std::any(true)}});
                }
            }
        }

        // The flag is lowered before the call, so a notification that arrives meanwhile does not
        // start a second fetch. This has to come after the loop, because
        // handleConversationDetailsWithNewConversation reads the flag to keep the conversations of
        // this first batch from being reported as new.
        if (shouldFetchHistoryQueryMessages() && !isFetchingHistoryQueryMessages()) {
            setShouldFetchHistoryQueryMessages(false);
            QVLOG_INFO("Fetching conversation history of " + std::to_string(collected.size()) + " conversations");
            fetchHistoryQueryMessages(collected, socketID);
        }
    }
    dialogsOnConversationStateChanges(notification);
}

void ZEMConversationHandler::updateExConversationSubscriptionTime(const std::optional<std::string>& brandID,
                                                                  const std::optional<Date>& lastUpdateTime) {
    if (!lastUpdateTime || !brandID) return;
    ZEMManager::instance().saveSubscriptionTime(*lastUpdateTime, *brandID);
}

void ZEMConversationHandler::dialogsOnConversationStateChanges(const ExConversationChangeNotification& notification) {
    if (!notification.body || !notification.body->changes) return;
    for (const auto& change : *notification.body->changes) {
        if (!change || !change->result || !change->result->conversationDetails) continue;
        const auto& dialogs = change->result->conversationDetails->dialogs;
        if (!dialogs || !dialogs->is_array()) continue;
        // One entry that is not an object makes the whole dialog list of this change be skipped;
        // dialogs of other changes are still handled.
        const bool allObjects =
            std::all_of(dialogs->begin(), dialogs->end(), [](const nlohmann::json& dialog) { return dialog.is_object(); });
        if (!allObjects) continue;
        for (const auto& dialog : *dialogs) {
            const auto channel = dialog.find(CHANNEL_TYPE_KEY);
            if (channel == dialog.end() || !channel->is_string() || channel->get<std::string>() != CHANNEL_COBROWSE) {
                continue;
            }
            const auto metaData = dialog.find(META_DATA_KEY);
            if (metaData == dialog.end() || !metaData->is_object()) continue;
            platform::foundation::NotificationCenter::UserInfo userInfo;
            // The values go in as nlohmann::json, so an observer has to any_cast to that type even
            // for plain texts.
            for (auto member = metaData->begin(); member != metaData->end(); ++member) {
                userInfo.emplace(member.key(), std::any(member.value()));
            }
            platform::foundation::NotificationCenter::defaultCenter().post(
                std::string(DIALOG_NOTIFICATION_PREFIX) + CHANNEL_COBROWSE, std::any(this), std::move(userInfo));
        }
    }
}

// MARK: - Conversation details

void ZEMConversationHandler::handleConversationDetails(const ConversationDetails& details, std::optional<bool> isLast) {
    // The uid is tried first, so that details of a known conversation are not taken for the answer
    // to a pending request.
    if (auto conversation = storedConversation(details.conversationID)) {
        handleConversationDetailsWithExistingConversation(conversation, details);
        return;
    }
    // A Pending conversation was requested from this device and has no server id yet. The first
    // unknown id to arrive is taken as its own, which also covers a notification that overtakes
    // the answer to the request. Without this step the same conversation would be stored twice.
    if (auto pending = getPendingConversation()) {
        QVLOG_TRACE("One Pending conversation was found without uid: " + pending->description() +
                    ". Update uid according to conversationDetails");
        pending->setUid(details.conversationID);
        handleConversationDetailsWithExistingConversation(pending, details);
        return;
    }
    handleConversationDetailsWithNewConversation(details, isLast);
}

void ZEMConversationHandler::handleConversationDetailsWithExistingConversation(
    const Conversation& conversation, const ConversationDetails& conversationDetails) {
    if (!conversation) return;
    QVLOG_TRACE("handleConversationDetailsWithExistingConversation for uid: " + DebugText::optional(conversation->uid()) +
                ". CurrentConversation:\n" + conversation->description());

    // A type text the enum does not know becomes Normal; details without a type leave the stored
    // one.
    if (conversationDetails.ttr && conversationDetails.ttr->ttrType) {
        conversation->setTtrType(
            fromRaw<QVConversationEntity::TTRType>(*conversationDetails.ttr->ttrType).value_or(QVConversationEntity::TTRType::Normal));
    }
    setConversationParticipants(conversation, conversationDetails);

    if (conversationDetails.state) {
        // Worked out before the state is changed, as the next test compares it with the state
        // still stored. Stored OPEN and incoming LOCKED give CLOSE, so the conversation is
        // resolved; a repeated CLOSE finds State::Close and does not resolve or report it again.
        const std::string written = storedState(*conversationDetails.state);
        // A conversation that arrives LOCKED is closed for the consumer: resolved like a close.
        if (written == STATE_CLOSE && conversation->state() != State::Close) {
            const std::string reason = closeReasonOf(conversationDetails);
            conversation->setCloseReason(reason);
            conversation->resolve(reason);
            conversation->setLastMessageDate(dateOf(conversationDetails.endTs));
            // Details that carry a csat are resolved in the store as well, but the delegate is not
            // told here.
            if (!conversationDetails.csat) {
                if (const auto receiver = currentDelegate()) {
                    receiver->conversationDidResolve(conversation, conversationDetails.isClosedByAgent,
                                                     dateOf(conversationDetails.endTs));
                }
            }
            QVLOG_TRACE("The conversation has been resolved by " + DebugText::optional(conversationDetails.closeReason));
        }
        conversation->setStateRaw(written);
    }

    QVLOG_DEBUG("Saving conversation:\n" + conversation->description());
    ManagedObjectAdditions::saveContext(conversation);
}

void ZEMConversationHandler::handleConversationDetailsWithNewConversation(
    const ConversationDetails& details, std::optional<bool> invokeConversationResolvedDelegate) {
    QVLOG_TRACE("handleConversationDetailsWithNewConversation for uid: " + details.conversationID +
                ". ConversationDetails:\n " + details.description());
    if (!details.brandId) {
        // A conversation always belongs to a brand; without one there is nothing to attach it to.
        QVLOG_WARNING("Conversation details without brand id are skipped for uid: " + details.conversationID);
        return;
    }
    auto& data = DataManager::instance();
    const auto context = DataManager::managedObjectContext();
    auto brand = data.queryEntity<QVBrandEntity>(DataManager::uidPredicate(*details.brandId), context);
    // The brand may not be known on this device yet; it is made with its uid so that the
    // conversation has an owner and later lookups by uid find it.
    if (!brand) {
        brand = data.createObject<QVBrandEntity>(true, context);
        if (!brand) return;
        brand->setUid(*details.brandId);
    }

    auto conversation = QVConversationEntity::createNewConversation(brand);
    if (!conversation) return;
    conversation->setUid(details.conversationID);
    // The end time wins; a conversation without one falls back to the last metadata update, which
    // may itself be missing.
    if (details.endTs) {
        conversation->setLastMessageDate(Date(*details.endTs));
    } else {
        conversation->setLastMessageDate(dateOf(details.metaDataLastUpdateTs));
    }
    if (details.startTs) conversation->setCreationDate(Date(*details.startTs));
    // Written before the state is read back below, since the branches go by the stored value:
    // LOCKED reads as Close there.
    if (details.state) conversation->setStateRaw(storedState(*details.state));

    setConversationParticipants(conversation, details);

    const State state = conversation->state();
    if (state == State::Open) {
        auto query = std::make_shared<BrandQuery>(brand->uid());
        ZEMManager::instance().clearInitialCreatedConversations(query);
    } else if (state == State::Close) {
        const std::string reason = closeReasonOf(details);
        conversation->setCloseReason(reason);
        conversation->resolve(reason);
    }

    if (const auto receiver = currentDelegate()) {
        // New conversations are not announced while the flag is raised, that is during the batch
        // that sets off the history fetch. For closed ones the caller's flag decides: of several
        // closed conversations new to the store, the last in start order is reported.
        if (state != State::Close && !shouldFetchHistoryQueryMessages()) {
            receiver->newConversationCreated(conversation);
        } else if (state == State::Close && invokeConversationResolvedDelegate.value_or(false)) {
            receiver->conversationDidResolve(conversation, details.isClosedByAgent, dateOf(details.endTs));
        }
    }
    ManagedObjectAdditions::saveContext(conversation);
}

void ZEMConversationHandler::setConversationParticipants(const Conversation& conversation,
                                                         const ConversationDetails& conversationDetails) {
    const auto& participants = conversationDetails.participants;
    std::optional<std::string> agentId;
    if (participants && participants->assignedAgents && !participants->assignedAgents->empty()) {
        agentId = participants->assignedAgents->front();
    }
    if (agentId != conversation->assignedAgentId()) {
        conversation->setAssignedAgentId(agentId);
        const auto& myUserID = UserManager::instance().myUserID();
        const bool isMe = myUserID && agentId && *myUserID == *agentId;
        // With agentId empty isMe is false, so this takes effect when an agent that was assigned
        // is gone; the null then tells the user manager there are no agent details. A change from
        // one agent to another passes without it.
        if (!isMe && !agentId) UserManager::instance().agentDetailsDidFetch(nullptr);
    }

    // The agent step above has already run, so details without participants clear the assigned
    // agent but leave the participant list alone.
    if (!participants) return;
    if (participants->consumers && !participants->consumers->empty()) {
        conversation->setConsumerId(participants->consumers->front());
    }
    using UserType = QVUserEntity::UserType;
    if (participants->consumers) updateParticipants(*participants->consumers, conversation, UserType::Consumer);
    if (participants->managers) updateParticipants(*participants->managers, conversation, UserType::Manager);
    if (participants->readers) updateParticipants(*participants->readers, conversation, UserType::Reader);
    if (participants->controllers) updateParticipants(*participants->controllers, conversation, UserType::Controller);
}

void ZEMConversationHandler::updateParticipants(const std::vector<std::string>& paritipantsIDs,
                                                const Conversation& conversation, QVUserEntity::UserType userType) {
    auto& users = UserManager::instance();
    // Read once before the loop. Users are added and nobody is removed, so someone missing from
    // the new list stays a participant.
    const auto present = conversation->participants();
    for (const auto& id : paritipantsIDs) {
        auto user = users.getUserFromDatabase(id);
        // The user type is used for a user missing from the store; a stored user is taken with the
        // type it has.
        if (!user) user = users.getDefaultUserFromDB(id, userType);
        if (!user) continue;
        if (std::find(present.begin(), present.end(), user) != present.end()) continue;
        conversation->addParticipant(user);
    }
    ManagedObjectAdditions::saveContext(conversation);
}

// MARK: - New conversation

void ZEMConversationHandler::requestConversationFromZEM(const Conversation& conversation, Completion completion,
                                                        Failure failure) {
    if (!conversation) return;
    // The handler id is used for the mark because a new conversation has no server uid before the
    // answer.
    const std::string handlerId = conversation->handlerId();
    if (conversationsPendingInitialization.count(handlerId) != 0) {
        QVLOG_DEBUG("Conversation pending initialization: " + conversation->description());
        return;
    }
    // Pending is saved before the request leaves, so getPendingConversation can match details that
    // arrive ahead of the answer. A conversation in another state keeps it and is requested all
    // the same.
    if (conversation->state() == State::Created) {
        conversation->setState(State::Pending);
        ManagedObjectAdditions::saveContext(conversation);
    }
    QVLOG_TRACE("INITIALIZING NEW CONVERSATION ON ZEM");
    // Marked before the waits below, so a second call during the wait for the user id or the
    // active application is turned away too.
    conversationsPendingInitialization.insert(handlerId);

    const auto brand = conversation->ownerBrand();
    const std::string brandID = brand ? brand->uid() : std::string();

    // Good for a single run: the callbacks are moved out of it, which is also why the lambda is
    // mutable.
    auto step = [this, conversation, brandID, completion = std::move(completion),
                 failure = std::move(failure)](const std::string&) mutable {
        if (platform::ui::Application::shared().applicationState() == platform::ui::ApplicationState::active) {
            sendConversationRequest(conversation, brandID, std::move(completion), std::move(failure));
            return;
        }
        QVLOG_DEBUG("New conversation request waits until the application is active: " + conversation->handlerId());
        deferredConversationRequests_.push_back({conversation, brandID, std::move(completion), std::move(failure)});
        if (applicationActiveObserver_ == 0) {
            applicationActiveObserver_ =
                platform::foundation::NotificationCenter::defaultCenter()
                    .addObserver(platform::ui::notifications::ApplicationDidBecomeActive,
                                 [this](const platform::foundation::Notification&) { sendDeferredConversationRequests(); })
                    .id;
        }
    };
    // The request is made for the consumer, so it waits for the consumer's id.
    UserManager::instance().attachMyUserCompletion(std::move(step));
}

void ZEMConversationHandler::sendDeferredConversationRequests() {
    if (applicationActiveObserver_ != 0) {
        platform::foundation::NotificationCenter::defaultCenter().removeObserver(
            platform::foundation::ObserverToken{applicationActiveObserver_});
        applicationActiveObserver_ = 0;
    }
    // The list is emptied before sending, so a request deferred from within one of these sends
    // lands in the new list and does not disturb the loop.
    auto waiting = std::exchange(deferredConversationRequests_, {});
    for (auto& request : waiting) {
        sendConversationRequest(request.conversation, request.brandID, std::move(request.completion),
                                std::move(request.failure));
    }
}

void ZEMConversationHandler::sendConversationRequest(const Conversation& conversation, const std::string& brandID,
                                                     Completion completion, Failure failure) {
    const std::string handlerId = conversation->handlerId();
    // The in-flight mark goes before either outcome runs, whatever the caller does with it.
    auto finish = [this, handlerId, conversation, completion = std::move(completion),
                   failure = std::move(failure)](const DictRequestResults& results) {
        // If the mark stayed until after the callbacks, a retry from within failure would be
        // refused as already in flight.
        conversationsPendingInitialization.erase(handlerId);
        if (results.isSuccess()) {
            auto answer = std::make_shared<RequestConversation>(results.value());
            handleRequestNewConversationResponse(*answer, conversation, completion, failure);
        } else if (failure) {
            // A failure without an error attached is reported as invalidResponse; completion is
            // not run.
            failure(results.errorValue().value_or(makeConnectionError(ORVConnectionError::invalidResponse)));
        }
    };

    nlohmann::json body = nlohmann::json::object();
    body[Headers::BRAND_ID] = brandID;
    body[Headers::SKILL_ID] = ANY_SKILL;
    body[Headers::CONVERSATION_CONTEXT] = {
        {ConversationContext::TYPE, ZEMConstants::RequestStaticFields::CONVERSATION_CONTEXT},
        {ConversationContext::LANGUAGE, LanguagesManager::getFormattedLocale()}};

    // finish still runs, so the in-flight mark is removed and the conversation can be requested
    // again. It is queued so that the failure callback does not run before this method has
    // returned.
    if (!socket) {
        QVLOG_ERROR("No transport for the new conversation request of " + handlerId);
        platform::dispatch::Queue::main().async([finish = std::move(finish)] {
            finish(DictRequestResults::error(makeConnectionError(ORVConnectionError::invalidConfiguration)));
        });
        return;
    }
    socket->getDict(RequestType::CONSUMER_REQUEST_CONVERSATION, body,
                    [finish = std::move(finish)](DictRequestResults results) { finish(results); });
}

ZEMConversationHandler::Conversation ZEMConversationHandler::getPendingConversation() {
    const auto pending = DataManager::instance().queryEntities<QVConversationEntity>(
        platform::store::key(QVConversationEntity::Keys::stateRaw).equalsIgnoringCase(
            std::string(rawValue(State::Pending))));
    if (pending.empty()) return nullptr;
    // Details from the server name no local conversation to choose by, so several Pending ones are
    // logged and the first of the query's result is used.
    if (pending.size() > 1) QVLOG_ERROR("More then one PENDING conversation were found in DB");
    return pending.front();
}

void ZEMConversationHandler::sendPendingMessages(const Conversation& conversation) {
    if (!conversation) return;
    const std::string handlerId = conversation->handlerId();
    QVLOG_TRACE("sendPendingMessages for conversation handlerId: " + handlerId);
    // Collected first, so the sends below do not run while the conversation's own message list is
    // being walked.
    Messages pending;
    for (const auto& message : conversation->conversationMessages()) {
        if (message->status() == QVMessageEntity::MessageStatus::pending && message->isUserMessage()) {
            pending.push_back(message);
        }
    }
    QVLOG_TRACE("Number of pending messages for conversation handlerId: " + handlerId + ": " +
                std::to_string(pending.size()));
    for (const auto& message : pending) {
        // Already handed over by an earlier call; sending it again could publish the text twice.
        if (pendingMessageInSendingProcess.count(message) != 0) continue;
        QVLOG_DEBUG("pendingMessagesToSend sending pending message: " + message->description());
        // Marked before the send: were a callback to run at once, a mark set afterwards would be
        // left behind.
        pendingMessageInSendingProcess.insert(message);
        sendMessageIfPossible(
            conversation, message,
            [this, message](const Message&) {
                pendingMessageInSendingProcess.erase(message);
                QVLOG_TRACE("sendMessageIfPossible succedded");
                settleCreationWaiter(message, nullptr);
            },
            [this, message](const Error& error) {
                // The mark goes before the waiter is told, so a retry it sets off is not skipped.
                pendingMessageInSendingProcess.erase(message);
                QVLOG_TRACE("sendMessageIfPossible failed - " + error.localizedDescription());
                // The error is passed by address and is valid for the length of this callback; the
                // null in the success case stands for no error.
                settleCreationWaiter(message, &error);
            });
    }
}

}  // namespace orvanta
