#include "engine/publish/MessageFailures.h"

#include "engine/handler/HandlerContext.h"
#include "engine/handler/QVMessagingSDKErrorCode.h"
#include "foundation/settings/CoreSettings.h"
#include "foundation/constants/QVNotificationName.h"
#include "foundation/logging/LogsManager.h"
#include "persistence/entities/QVBrandEntity.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/entities/QVMessageEntity.h"
#include "persistence/stack/ManagedObjectAdditions.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UUID.h"

namespace orvanta {

namespace {

using MessageStatus = QVMessageEntity::MessageStatus;

// Marks the uid of a message whose send failed. No sequence is decimal text after it, so such
// a uid is never read as a sequence or a local notice, and never equals a received message's.
constexpr const char* kFailedUidMarker = "failed-";

// A uid that belongs to this failed message alone: the handler id, the delimiter, the marker
// and the message's event id (a fresh UUID when it never had one). A message that failed before
// keeps its uid.
void giveFailedUid(const std::shared_ptr<QVConversationEntity>& owner, QVMessageEntity& message) {
    const std::string prefix = (owner ? owner->handlerId() : std::string()) +
                               std::string(QVMessageEntity::Constants::DELIMITER) + kFailedUidMarker;
    if (const auto uid = message.uid(); uid && uid->rfind(prefix, 0) == 0) return;
    message.setUid(prefix + message.eventId().value_or(platform::foundation::UUID().uuidString()));
}

std::string printedOptional(const std::optional<std::string>& text) {
    return text ? "Optional(\"" + *text + "\")" : std::string("nil");
}

}  // namespace

void MessageFailures::markFailed(const Message& message) {
    message->setStatus(MessageStatus::error);
    if (message->status() == MessageStatus::error) giveFailedUid(message->ownerConversation(), *message);
}

void MessageFailures::markMessageAsError(const Conversation& conversation, const Message& message,
                                         const std::optional<std::string>& brandID) {
    if (!message) return;
    QVLOG_TRACE("markMessageAsError - content = <" + std::to_string(message->content().size()) +
                " chars>, uid = " + printedOptional(message->uid()));
    // The masked text stays with the message: a resend must send the same masked text.
    markFailed(message);
    updateMessageTimestampIfNeeded(message);
    ManagedObjectAdditions::saveContext(message);
    if (auto receiver = context_.currentDelegate()) receiver->messagesStatusDidChange(conversation, {message});
    // Named by its brand, the error reaches the hosts that follow or show the conversation.
    platform::foundation::NotificationCenter::UserInfo about;
    const auto owner = message->ownerConversation() ? message->ownerConversation() : conversation;
    if (const auto brand = owner ? owner->ownerBrand() : nullptr) {
        about["brandID"] = brand->uid();
    } else if (brandID) {
        about["brandID"] = *brandID;
    }
    // And the text by its event id: the host that sent it hears it, whatever it follows by then.
    if (const auto eventID = message->eventId()) about["eventID"] = *eventID;
    platform::foundation::NotificationCenter::defaultCenter().post(
        QVNotificationName::SDK_ERROR, makeMessagingError(QVMessagingSDKErrorCode::messageSentError), std::move(about));
}

void MessageFailures::updateMessageTimestampIfNeeded(const Message& message) {
    if (!message || message->status() != MessageStatus::error) return;
    const auto conversation = message->ownerConversation();
    if (!conversation || conversation->stateRaw() != std::string("CLOSE")) return;
    const auto lastMessageDate = conversation->lastMessageDate();
    const auto timestamp = message->timestamp();
    if (!lastMessageDate || !timestamp || *timestamp < *lastMessageDate) return;
    const auto moved = lastMessageDate->addingTimeInterval(-1.0);
    QVLOG_TRACE("Message.timestamp: " + std::to_string(timestamp->timeIntervalSince1970()) + " (" +
                std::to_string(timestamp->timeIntervalSince1970()) + "), conversation.lastMessageDate: Optional(" +
                std::to_string(lastMessageDate->timeIntervalSince1970()) + ") (" +
                std::to_string(lastMessageDate->timeIntervalSince1970()) + ". Updating message timestamp to: " +
                std::to_string(moved.timeIntervalSince1970()) + ")");
    message->setTimestamp(moved);
}

bool MessageFailures::reachedSendingMessageTimeout(const Message& message) {
    const auto lastSending = message ? message->lastSendingTimestamp() : std::nullopt;
    if (!lastSending) return false;
    const double limit = static_cast<double>(CoreSettings::shared().sendingMessageTimeoutInMinutes) * 60.0;
    const double now = platform::foundation::Date::now().timeIntervalSince1970();
    return now - (lastSending->timeIntervalSince1970() + limit) > 0;
}

}  // namespace orvanta
