/*
 * Merges incoming details about one conversation into the local store and tells the delegate what
 * changed. The details go to the conversation stored under their id, else to a pending one still
 * waiting for its id, else to a newly created one. The update and the creation share the
 * participant step, which also announces a change of assigned agent. Both turn LOCKED into CLOSE
 * before they decide anything by state, and a path that runs to its end finishes with a save of
 * the conversation.
 */
#include "engine/conversations/ConversationLifecycle.h"

#include "engine/conversations/ConversationCreation.h"
#include "engine/handler/HandlerContext.h"
#include "foundation/logging/LogsManager.h"
#include "persistence/entities/QVBrandEntity.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/managers/UserManager.h"
#include "persistence/queries/BrandQuery.h"
#include "persistence/stack/DataManager.h"
#include "persistence/stack/ManagedObjectAdditions.h"
#include "platform/foundation/Date.h"
#include "protocol/ConversationDetails.h"
#include "protocol/DebugText.h"
#include "protocol/GeneralResponseTTR.h"

#include <algorithm>

namespace orvanta {

namespace {

using platform::foundation::Date;
using State = QVConversationEntity::ConversationState;

constexpr const char* STATE_CLOSE = "CLOSE";
constexpr const char* STATE_LOCKED = "LOCKED";

// Takes seconds, not milliseconds. A missing time stays missing instead of turning into the epoch.
std::optional<Date> dateOf(const std::optional<double>& secondsSince1970) {
    if (!secondsSince1970) return std::nullopt;
    return Date(*secondsSince1970);
}

// LOCKED is stored as CLOSE; every other text as it came.
std::string storedState(const std::string& detailsState) {
    return detailsState == STATE_LOCKED ? std::string(STATE_CLOSE) : detailsState;
}

// A close that names no reason counts as one by the system, so setCloseReason and resolve get a
// text in either case.
std::string closeReasonOf(const ConversationDetails& details) {
    return details.closeReason.value_or(std::string(ConversationDetails::CloseReason::CLOSE_REASON_SYSTEM));
}

std::shared_ptr<QVConversationEntity> storedConversation(const std::string& uid) {
    return DataManager::instance().queryEntity<QVConversationEntity>(DataManager::uidPredicate(uid));
}

}  // namespace

// MARK: - Conversation details

void ConversationLifecycle::handleConversationDetails(const ConversationDetails& details, std::optional<bool> isLast) {
    // The lookup by id comes first, so details of a known conversation leave the pending one
    // alone.
    if (auto conversation = storedConversation(details.conversationID)) {
        handleConversationDetailsWithExistingConversation(conversation, details);
        return;
    }
    if (auto pending = creation_.getPendingConversation()) {
        QVLOG_TRACE("One Pending conversation was found without uid: " + pending->description() +
                    ". Update uid according to conversationDetails");
        // The id must be set before the update, which logs and saves the entity; later details
        // with this id are then found by the lookup above.
        pending->setUid(details.conversationID);
        handleConversationDetailsWithExistingConversation(pending, details);
        return;
    }
    // isLast becomes the flag that allows a resolve to be announced for a conversation that
    // arrives already closed.
    handleConversationDetailsWithNewConversation(details, isLast);
}

// Applies details to an entity that exists: first the type of time to respond, then participants,
// then state. A type or state missing from the details leaves the stored one, but a missing agent
// clears the stored agent, and a close takes the last message date from endTs even when that is
// empty.
void ConversationLifecycle::handleConversationDetailsWithExistingConversation(
    const Conversation& conversation, const ConversationDetails& conversationDetails) {
    if (!conversation) return;
    QVLOG_TRACE("handleConversationDetailsWithExistingConversation for uid: " + DebugText::optional(conversation->uid()) +
                ". CurrentConversation:\n" + conversation->description());

    // A raw type that fromRaw does not know becomes Normal.
    if (conversationDetails.ttr && conversationDetails.ttr->ttrType) {
        conversation->setTtrType(
            fromRaw<QVConversationEntity::TTRType>(*conversationDetails.ttr->ttrType).value_or(QVConversationEntity::TTRType::Normal));
    }
    // Runs before the state is handled, so a delegate told of a close below sees the conversation
    // with its new agent and participants.
    setConversationParticipants(conversation, conversationDetails);

    if (conversationDetails.state) {
        // The mapped text is compared with the state the entity still has, so a close is handled
        // once. An open conversation that gets LOCKED has written = CLOSE and is resolved; a
        // second CLOSE finds the state at Close and skips the block.
        const std::string written = storedState(*conversationDetails.state);
        // A conversation that arrives LOCKED is closed for the consumer: resolved like a close.
        if (written == STATE_CLOSE && conversation->state() != State::Close) {
            const std::string reason = closeReasonOf(conversationDetails);
            // The reason is on the entity before resolve runs and before the delegate is called.
            conversation->setCloseReason(reason);
            conversation->resolve(reason);
            conversation->setLastMessageDate(dateOf(conversationDetails.endTs));
            if (const auto receiver = context_.currentDelegate()) {
                // csat only selects the callback: the delegate hears of a resolve with a survey or
                // of a plain one, not of both.
                if (!conversationDetails.csat) {
                    receiver->conversationDidResolve(conversation, conversationDetails.isClosedByAgent,
                                                     dateOf(conversationDetails.endTs));
                } else {
                    receiver->conversationDidResolveWithSurvey(conversation, conversationDetails.isClosedByAgent,
                                                               dateOf(conversationDetails.endTs));
                }
            }
            QVLOG_TRACE("The conversation has been resolved by " + DebugText::optional(conversationDetails.closeReason));
        }
        // Has to follow the check above, which needs the earlier state. It also writes states
        // other than a close.
        conversation->setStateRaw(written);
    }

    QVLOG_DEBUG("Saving conversation:\n" + conversation->description());
    ManagedObjectAdditions::saveContext(conversation);
}

// Builds an entity for details that matched nothing. The flag matters only when the conversation
// arrives closed, and a missing flag counts as false.
void ConversationLifecycle::handleConversationDetailsWithNewConversation(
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
    if (!brand) {
        // An unknown brand is created with just its uid, in the same context as the lookup.
        brand = data.createObject<QVBrandEntity>(true, context);
        if (!brand) return;
        brand->setUid(*details.brandId);
    }

    auto conversation = QVConversationEntity::createNewConversation(brand);
    if (!conversation) return;
    conversation->setUid(details.conversationID);
    // The end time is preferred, then the time of the last metadata update; with neither, the date
    // is set to none.
    if (details.endTs) {
        conversation->setLastMessageDate(Date(*details.endTs));
    } else {
        conversation->setLastMessageDate(dateOf(details.metaDataLastUpdateTs));
    }
    if (details.startTs) conversation->setCreationDate(Date(*details.startTs));
    if (details.state) conversation->setStateRaw(storedState(*details.state));

    setConversationParticipants(conversation, details);

    const State state = conversation->state();
    // The state is read back from the entity, so details without one go by what
    // createNewConversation gave it. LOCKED was stored as CLOSE and takes the close branch.
    if (state == State::Open) {
        auto query = std::make_shared<BrandQuery>(brand->uid());
        if (auto manager = context_.manager()) manager->clearInitialCreatedConversations(query);
    } else if (state == State::Close) {
        const std::string reason = closeReasonOf(details);
        conversation->setCloseReason(reason);
        conversation->resolve(reason);
    }

    if (const auto receiver = context_.currentDelegate()) {
        // A closed conversation is announced only as resolved, and only with the flag set. One
        // that is not closed is announced as new unless history messages are to be fetched by
        // query.
        if (state != State::Close && !context_.shouldFetchHistoryQueryMessages()) {
            receiver->newConversationCreated(conversation);
        } else if (state == State::Close && invokeConversationResolvedDelegate.value_or(false)) {
            receiver->conversationDidResolve(conversation, details.isClosedByAgent, dateOf(details.endTs));
        }
    }
    ManagedObjectAdditions::saveContext(conversation);
}

void ConversationLifecycle::setConversationParticipants(const Conversation& conversation,
                                                         const ConversationDetails& conversationDetails) {
    const auto& participants = conversationDetails.participants;
    std::optional<std::string> agentId;
    // Only the first assigned agent counts. Missing participants, a missing list and an empty list
    // all mean no agent.
    if (participants && participants->assignedAgents && !participants->assignedAgents->empty()) {
        agentId = participants->assignedAgents->front();
    }
    // None against none is equal, so nothing happens. A stored "a1" against none differs: the id
    // is cleared and the fetch is reported with nullptr. If the new agent is the own user, the id
    // is stored without an announcement.
    if (agentId != conversation->assignedAgentId()) {
        conversation->setAssignedAgentId(agentId);
        const auto& myUserID = UserManager::instance().myUserID();
        const bool isMe = myUserID && agentId && *myUserID == *agentId;
        if (!isMe && !agentId) UserManager::instance().agentDetailsDidFetch(nullptr);
        // A new agent is announced with its user, so that screens can show who answers.
        if (!isMe && agentId) {
            auto& users = UserManager::instance();
            auto agent = users.getUserFromDatabase(*agentId);
            if (!agent) agent = users.getDefaultUserFromDB(*agentId, QVUserEntity::UserType::Agent);
            users.agentDetailsDidFetch(agent);
        }
    }

    if (!participants) return;
    // An empty consumer list keeps the earlier consumer id.
    if (participants->consumers && !participants->consumers->empty()) {
        conversation->setConsumerId(participants->consumers->front());
    }
    using UserType = QVUserEntity::UserType;
    if (participants->consumers) updateParticipants(*participants->consumers, conversation, UserType::Consumer);
    if (participants->managers) updateParticipants(*participants->managers, conversation, UserType::Manager);
    if (participants->readers) updateParticipants(*participants->readers, conversation, UserType::Reader);
    if (participants->controllers) updateParticipants(*participants->controllers, conversation, UserType::Controller);
}

// Only adds: a participant missing from the ids stays on the conversation. The user type is used
// just for users the database does not have yet.
void ConversationLifecycle::updateParticipants(const std::vector<std::string>& paritipantsIDs,
                                                const Conversation& conversation, QVUserEntity::UserType userType) {
    auto& users = UserManager::instance();
    const auto present = conversation->participants();
    for (const auto& id : paritipantsIDs) {
        auto user = users.getUserFromDatabase(id);
        if (!user) user = users.getDefaultUserFromDB(id, userType);
        if (!user) continue;
        if (std::find(present.begin(), present.end(), user) != present.end()) continue;
        conversation->addParticipant(user);
    }
    ManagedObjectAdditions::saveContext(conversation);
}

}  // namespace orvanta
