/*
 * Creates message entities for a conversation, both typed or received texts and local notices, and
 * fills in link previews. createTextMessage does the common work: it sets time, type, owner,
 * sequence and status, updates the conversation's last message and saves. createLocalSystemMessage
 * builds on it with a fixed id per conversation and kind of notice, which lets it spot a repeat. A
 * text with a preview address goes on to handleMessageBoards, whose callbacks later move the
 * preview state from loading to loaded or failed.
 */
#include "engine/factory/BaseConversationManager.h"

#include "linkpreview/LinkPreviewManager.h"
#include "foundation/constants/ContentType.h"
#include "foundation/logging/LogsManager.h"
#include "foundation/utilities/Utils.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/entities/QVCustomBoardEntity.h"
#include "persistence/managers/UserManager.h"
#include "persistence/stack/DataManager.h"
#include "persistence/stack/ManagedObjectAdditions.h"
#include "platform/foundation/UUID.h"

#include <cmath>
#include <string_view>

namespace orvanta {

namespace {

using MessageType = QVMessageEntity::MessageType;
using MessageStatus = QVMessageEntity::MessageStatus;
using LocalMessageType = QVMessageEntity::LocalMessageType;

// Tests the raw text of the type, not the enumerator's name, and is case-sensitive.
bool rawContains(MessageType type, std::string_view part) {
    return rawValue(type).find(part) != std::string_view::npos;
}

bool isSystemType(MessageType type) {
    return type == MessageType::seperatorSystem || type == MessageType::localSystem ||
           type == MessageType::remoteSystem;
}

// No default case, so a compiler can warn when a new kind is added; a value outside the cases
// falls through to localSystem.
MessageType noticeType(LocalMessageType type) {
    switch (type) {
        case LocalMessageType::welcomeMessage: return MessageType::remoteSystem;
        case LocalMessageType::resolveMessage: return MessageType::seperatorSystem;
        case LocalMessageType::maskedMessage: return MessageType::localSystem;
    }
    return MessageType::localSystem;
}

// Texts go into log lines by length only: a message's text is the consumer's.
std::string textForLog(const std::string& text) { return "<" + std::to_string(text.size()) + " chars>"; }

}  // namespace

// Returns null when no entity can be created. The conversation may be null; the message is then
// saved without updating any last message.
BaseConversationManager::Message BaseConversationManager::createTextMessage(
    const Conversation& conversation, const std::string& text, const std::optional<std::string>& maskedText,
    QVMessageEntity::MessageType messageType, const std::optional<Date>& overrideTime,
    std::optional<std::int64_t> overrideSequence, const std::optional<std::string>& customBoardURL) {
    auto message = DataManager::instance().createObject<QVMessageEntity>(true);
    if (!message) return nullptr;

    if (overrideTime) {
        message->setTimestamp(*overrideTime);
    } else {
        // Cuts the current time down to whole milliseconds: 12.3456 s becomes 12345.6, then 12345,
        // then 12.345 s. An override time is used as given.
        const double milliseconds = std::floor(Date::now().timeIntervalSince1970() * 1000.0);
        message->setTimestamp(Date(milliseconds / 1000.0));
    }
    message->setContentType(
        std::string(rawValue(messageType == MessageType::userPhoto ? ContentType::file : ContentType::text)));
    message->setMessageType(messageType);
    message->setContent(text);
    message->maskedContent = maskedText;
    auto& users = UserManager::instance();
    // A type whose raw text contains "user" gets the own user as owner and others get none. With
    // no own user id known, the owner is not set at all.
    const bool consumers = rawContains(messageType, "user");
    if (const auto& myUserID = users.myUserID()) {
        message->setOwnerUser(consumers ? users.getUserFromDatabase(*myUserID) : nullptr);
    }
    // One id for every publish of a message typed here (a received one has a sequence): the
    // service recognises a resend by it.
    if (consumers && !overrideSequence) message->setEventId(platform::foundation::UUID().uuidString());
    message->setOwnerConversation(conversation);
    if (overrideSequence) message->setSequence(*overrideSequence);
    // System notices start as created, other messages as pending. createLocalSystemMessage
    // replaces this for the welcome message.
    message->setStatus(isSystemType(messageType) ? MessageStatus::created : MessageStatus::pending);

    // Both are needed: an address and a message that counts as a link preview. The type and
    // content are already set by now.
    if (customBoardURL && message->isLinkPreview()) handleMessageBoards(message, *customBoardURL);

    if (conversation) {
        conversation->setLastMessage(text);
        // Uses the message's own timestamp, so an override time also becomes the conversation's
        // last message date.
        conversation->setLastMessageDate(message->timestamp());
    }
    ManagedObjectAdditions::saveContext(message);
    return message;
}

BaseConversationManager::Message BaseConversationManager::createLocalSystemMessage(
    const Conversation& conversation, const std::string& text, const std::optional<Date>& overrideTime,
    std::optional<std::int64_t> /*overrideSequence*/, QVMessageEntity::LocalMessageType localMessageType) {
    // The sequence is the raw value of the kind, and the caller's override is ignored. The same
    // kind in the same conversation therefore gives the same uid each time.
    const std::int64_t sequence = rawValue(localMessageType);
    const std::string uid = QVMessageEntity::buildUID(conversation ? conversation->handlerId() : std::string(), sequence);
    QVLOG_TRACE("New local messageID = " + uid + ", text: " + textForLog(text));

    const auto last = conversation ? conversation->lastMessageObj() : nullptr;
    QVLOG_TRACE("Last messageID in conversation = " + (last ? last->uid().value_or("nil") : std::string("nil")) +
                ", text: " + (last ? textForLog(last->content()) : std::string("nil")));
    // Only the last message is compared. The same notice twice in a row yields null the second
    // time, but once another message stands between them it is created again.
    if (last && last->uid() == uid) {
        QVLOG_DEBUG("Message ID " + uid + " already exist for the last message in conversation.");
        return nullptr;
    }

    auto message =
        createTextMessage(conversation, text, std::nullopt, noticeType(localMessageType), overrideTime, sequence);
    if (!message) return nullptr;
    message->setUid(uid);
    // Overrides the created status that createTextMessage gave it as a system type.
    if (localMessageType == LocalMessageType::welcomeMessage) message->setStatus(MessageStatus::read);
    return message;
}

// Saves the loading state before asking for boards, so the stored message shows it while the
// answer is awaited. Both callbacks hold the message handle and save the final state.
void BaseConversationManager::handleMessageBoards(const Message& message, const std::string& customBoardURL) {
    message->setLinkPreviewState(std::string(rawValue(QVMessageEntity::LinkPreviewState::loading)));
    ManagedObjectAdditions::saveContext(message);

    LinkPreviewManager::instance().getMessageBoards(
        customBoardURL,
        [message](const LinkPreviewManager::Boards& boards) {
            // The list is put together only when debug logging is on, as it serves the log line
            // alone.
            if (LogsManager::passes(LogLevel::DEBUG)) {
                std::string listed = "[";
                for (std::size_t i = 0; i < boards.size(); ++i) {
                    if (i) listed += ", ";
                    listed += boards[i] ? boards[i]->description() : std::string("nil");
                }
                listed += "]";
                QVLOG_DEBUG("boards completed for message: " + message->description() + ", boards: " + listed);
            }
            for (const auto& board : boards) {
                // Null boards are skipped here, but the list goes to boardsBuildCompleted
                // unfiltered, so its receiver must expect null entries.
                if (!board) continue;
                board->setOwnerMessage(message);
                ManagedObjectAdditions::saveContext(board);
            }
            // Set even when the list is empty: loaded means that the request succeeded, not that
            // there is a board.
            message->setLinkPreviewState(std::string(rawValue(QVMessageEntity::LinkPreviewState::loaded)));
            ManagedObjectAdditions::saveContext(message);
            if (message->boardsBuildCompleted) message->boardsBuildCompleted(boards);
        },
        [message](const std::optional<platform::foundation::Error>&) {
            message->setLinkPreviewState(std::string(rawValue(QVMessageEntity::LinkPreviewState::failed)));
            // The message is shown as plain text from now on.
            const std::string raw = message->messageType().value_or(std::string());
            // "user" is tested first, so a raw type containing both words becomes user. A type
            // with neither word stays as it is.
            if (raw.find("user") != std::string::npos) {
                message->setMessageType(MessageType::user);
            } else if (raw.find("remote") != std::string::npos) {
                message->setMessageType(MessageType::remoteUser);
            }
            ManagedObjectAdditions::saveContext(message);
            // The receiver gets this fixed error; the one passed to the callback is not used. It
            // is told after the save, when state and type are final.
            const auto error = Utils::createError("QVMessageEntity", 5600);
            if (message->boardsBuildFailed) message->boardsBuildFailed(error);
        });
}

}  // namespace orvanta
