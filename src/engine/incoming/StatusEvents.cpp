/*
 * Applies two kinds of received event to stored objects and then tells the current delegate. An
 * accept-status event carries a list of sequences and a status text: the list is checked as a
 * whole, each sequence is turned into a message uid, and the messages found are updated, saved and
 * reported together. A chat-state event sets one field on the conversation. Both methods return
 * refused before anything is stored when the event lacks what they need, so a refused event leaves
 * no partial change behind.
 */
#include "engine/incoming/StatusEvents.h"

#include "engine/handler/DeliveryStatus.h"
#include "engine/handler/HandlerContext.h"
#include "engine/incoming/EventText.h"
#include "engine/publish/MessageSending.h"
#include "foundation/logging/LogsManager.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/entities/QVFormEntity.h"
#include "persistence/entities/QVMessageEntity.h"
#include "persistence/entities/QVUserEntity.h"
#include "persistence/stack/DataManager.h"
#include "persistence/stack/ManagedObjectAdditions.h"
#include "platform/foundation/CaseFolding.h"
#include "protocol/DroppedMember.h"
#include "protocol/GeneralResponseEvent.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace orvanta {

namespace {

using Status = QVMessageEntity::MessageStatus;
using Messages = std::vector<std::shared_ptr<QVMessageEntity>>;

// The JSON integers of a sequence list; nothing when any element is not one.
std::optional<std::vector<std::int64_t>> integerSequences(const nlohmann::json& list) {
    if (!list.is_array()) return std::nullopt;
    std::vector<std::int64_t> sequences;
    sequences.reserve(list.size());
    for (const auto& element : list) {
        // The JSON library counts unsigned numbers as integers too, so the signed kind is told
        // apart first. A parsed 7 is unsigned and takes the second branch; a parsed -1 is signed
        // and refuses the whole list.
        if (element.is_number_integer() && !element.is_number_unsigned()) {
            // Below 0 are the device's own notices, never a reported message.
            if (element.get<std::int64_t>() < 0) return std::nullopt;
            sequences.push_back(element.get<std::int64_t>());
        } else if (element.is_number_unsigned()) {
            const auto value = element.get<std::uint64_t>();
            // Checked before the cast, because a larger value does not fit the signed type:
            // 9223372036854775807 passes, 9223372036854775808 refuses the list.
            if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
            sequences.push_back(static_cast<std::int64_t>(value));
        } else {
            return std::nullopt;
        }
    }
    // An empty array gives an empty list, not nullopt, so an event with a status and no sequences
    // is still applied.
    return sequences;
}

}  // namespace

EventDisposition StatusEvents::applyAcceptStatusEvent(const ServiceEvent& event) {
    if (!event || !event->conversation) return EventDisposition::refused;
    const auto& conversation = event->conversation;
    if (!conversation->uid()) {
        QVLOG_ERROR("Conversation UID can't be nil!");
        return EventDisposition::refused;
    }
    const auto& payload = event->event;
    const auto sequences =
        payload && payload->sequenceList ? integerSequences(*payload->sequenceList) : std::nullopt;
    if (!sequences) {
        QVLOG_TRACE("ERROR: Could not get message data from event " + EventText::describe(*event));
        DroppedMember::log("a received accept-status event", "event.sequenceList",
                           payload && payload->sequenceList ? DroppedMember::notSequenceList : DroppedMember::missing);
        return EventDisposition::refused;
    }
    // The payload is known to be non-null here, since sequences holds a value only when a payload
    // with a list was there.
    if (!payload->status) {
        QVLOG_TRACE("ERROR: No status received for message publish " + EventText::describe(*event));
        DroppedMember::log("a received accept-status event", "event.status", DroppedMember::missing);
        return EventDisposition::refused;
    }
    // One text is tried against two enums, each in its own letter case: "Read" is looked up as
    // "read" for the message and as "READ" for its form.
    const auto lowered = platform::foundation::CaseFolding::lowercased(*payload->status);
    const auto status = fromRaw<Status>(lowered);
    const auto formState = fromRaw<QVFormEntity::FormState>(platform::foundation::CaseFolding::uppercased(lowered));
    if (!status && !formState) {
        DroppedMember::log("a received accept-status event", "event.status", DroppedMember::unknownStatus);
    }

    Messages reported;
    auto& data = DataManager::instance();
    for (const auto sequence : *sequences) {
        const auto uid = QVMessageEntity::buildUID(conversation->handlerId(), sequence);
        auto message = data.queryEntity<QVMessageEntity>(DataManager::uidPredicate(uid));
        if (!message || !status) continue;
        // The status moves before messageHeld is called, so the sending side sees the row as it is
        // after the move. The sending part may be absent, hence the null check.
        moveStatusForward(*message, *status);
        if (context_.sending && message->isUserMessage()) context_.sending->messageHeld(message);
        reported.push_back(message);
        if (auto form = message->form(); form && formState) {
            form->setState(*formState);
            ManagedObjectAdditions::saveContext(form);
        }
        ManagedObjectAdditions::saveContext(message);
    }
    // One report covers the whole event, after the rows are saved. A message is listed because it
    // was found, even if its status stayed the same.
    if (auto receiver = context_.currentDelegate()) receiver->messagesStatusDidChange(conversation, reported);
    return EventDisposition::applied;
}

EventDisposition StatusEvents::applyChatStateEvent(const ServiceEvent& event) {
    if (!event || !event->conversation || !event->event) return EventDisposition::refused;
    if (!event->event->chatState) {
        DroppedMember::log("a received chat state event", "event.chatState", DroppedMember::missing);
        return EventDisposition::refused;
    }
    const auto& text = *event->event->chatState;
    const auto state = fromRaw<QVConversationEntity::ChatState>(text);
    if (!state) {
        DroppedMember::log("a received chat state event", "event.chatState", DroppedMember::unknownChatState);
        return EventDisposition::refused;
    }
    // A participant going to the background changes nothing.
    if (*state == QVConversationEntity::ChatState::Background) return EventDisposition::applied;
    const auto& conversation = event->conversation;
    // The state is stored whoever sent it; the report below needs a sender who is not the user.
    // The delegate gets the text as received, not the enum value.
    conversation->chatState = *state;
    ManagedObjectAdditions::saveContext(conversation);
    if (event->sender && !event->sender->isMe()) {
        if (auto receiver = context_.currentDelegate()) receiver->chatStateDidChange(conversation, text);
    }
    return EventDisposition::applied;
}

}  // namespace orvanta
