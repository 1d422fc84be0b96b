#pragma once

#include "persistence/entities/QVMessageEntity.h"
#include "platform/foundation/Date.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace orvanta {

class QVConversationEntity;

// The one place where the engine makes and fills a new stored message, and the local-only
// notices (welcome, resolve, masked) that never go to the back end. The manager is one; the
// handler's incoming road holds one of its own. No state; main queue only.
class BaseConversationManager {
public:
    using Conversation = std::shared_ptr<QVConversationEntity>;
    using Message = std::shared_ptr<QVMessageEntity>;
    using Date = platform::foundation::Date;

    BaseConversationManager() = default;
    virtual ~BaseConversationManager() = default;

    // ---- factory: declarations ----
    // A new message of the conversation, inserted into the shared context and saved later on
    // the main queue: stamped now (whole milliseconds) unless overrideTime is given, "pending"
    // ("created" for the system kinds), its uid built from overrideSequence when given. The
    // conversation's last message and date follow it. A link-preview message with a board URL
    // starts its board build. Never fails: without a store the message is a detached object.
    Message createTextMessage(const Conversation& conversation, const std::string& text,
                              const std::optional<std::string>& maskedText, QVMessageEntity::MessageType messageType,
                              const std::optional<Date>& overrideTime = std::nullopt,
                              std::optional<std::int64_t> overrideSequence = std::nullopt,
                              const std::optional<std::string>& customBoardURL = std::nullopt);
    // A welcome, resolve or masked notice whose uid is the handler id and the kind's fixed
    // sequence; nothing when the conversation's last message already has that uid.
    // overrideSequence is accepted and not used.
    Message createLocalSystemMessage(const Conversation& conversation, const std::string& text,
                                     const std::optional<Date>& overrideTime,
                                     std::optional<std::int64_t> overrideSequence,
                                     QVMessageEntity::LocalMessageType localMessageType);
    // ---- end factory ----

private:
    // Marks the link-preview message as loading and asks for its boards; on the answer attaches
    // them, or turns the message back into a plain text message (error 5600 to a waiting cell).
    void handleMessageBoards(const Message& message, const std::string& customBoardURL);
};

}  // namespace orvanta
