#include "engine/manager/SendEntry.h"

#include "engine/factory/BaseConversationManager.h"
#include "engine/handler/QVMessagingSDKErrorCode.h"
#include "engine/handler/ZEMConversationHandler.h"
#include "engine/manager/CallbackForwarder.h"
#include "engine/manager/MessageMasking.h"
#include "foundation/settings/CoreSettings.h"
#include "foundation/additions/StringAdditions.h"
#include "foundation/constants/QVLanguagesKeys.h"
#include "foundation/localization/LanguagesManager.h"
#include "foundation/logging/LogsManager.h"
#include "foundation/utilities/Utils.h"
#include "persistence/entities/QVMessageEntity.h"
#include "persistence/stack/ManagedObjectAdditions.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Text.h"
#include "session/model/QVModelProtocol.h"

namespace orvanta {

namespace {

using platform::foundation::Date;
using platform::foundation::Text;

platform::foundation::Error messageSendFailure() {
    return makeMessagingError(QVMessagingSDKErrorCode::messageSentError);
}

// Same code as any refused send, with a text the host can show or log.
platform::foundation::Error maskingFailure() {
    return Utils::createError(MessagingErrorDomain, static_cast<long>(QVMessagingSDKErrorCode::messageSentError),
                              "The message was not sent: masking is switched on but its pattern is empty or invalid");
}

void failLater(SendEntry::Failure failure, platform::foundation::Error error) {
    if (!failure) return;
    platform::dispatch::Queue::main().async([failure = std::move(failure), error = std::move(error)] { failure(error); });
}

}  // namespace

SendEntry::Message SendEntry::sendMessage(const Conversation& conversation, const std::string& text,
                                          MessageCompletion completion, Failure failure,
                                          const std::optional<std::string>& eventID) {
    if (!conversation) {
        failLater(std::move(failure), messageSendFailure());
        return nullptr;
    }
    const auto decision = masking_.validateMessageMasking(text);
    if (!decision) {
        // Neither stored nor sent: the text would have left unmasked.
        failLater(std::move(failure), maskingFailure());
        return nullptr;
    }
    const bool masked = decision->maskingType != MessageMasking::MaskingType::notMasked;
    Message message;
    if (masked) {
        // A masked message never gets a link preview.
        message = factory_.createTextMessage(conversation, decision->messageText, decision->sendText,
                                    QVMessageEntity::MessageType::userMasked);
        // Kept with the row: after a restart it tells whether the stored text may still be sent.
        if (message) {
            message->setMaskingType(std::string(rawValue(decision->maskingType)));
            ManagedObjectAdditions::saveContext(message);
        }
    } else {
        std::optional<std::string> link;
        if (CoreSettings::shared().enableLinkPreview) link = StringAdditions::firstURL(text, false);
        message = factory_.createTextMessage(conversation, text, std::nullopt,
                                    link ? QVMessageEntity::MessageType::userLinkPreview : QVMessageEntity::MessageType::user,
                                    std::nullopt, std::nullopt, link);
    }
    // Set before the message is saved or published: it goes out and is listed under this id only.
    if (message && eventID) message->setEventId(*eventID);
    // The text itself stays out of the log; its length is enough to follow a send.
    QVLOG_TRACE("sendMessage in conversation: " + conversation->handlerId() + ", text: <" +
                std::to_string(Text::characterCount(decision->messageText)) + " characters>, maskingType: " +
                std::string(rawValue(decision->maskingType)));

    std::vector<Message> report{message};
    if (masked) {
        const auto key = decision->maskingType == MessageMasking::MaskingType::realTimeMasking ? QVLanguagesKeys::systemMessageRealTimeMasked
                                                                              : QVLanguagesKeys::systemMessageClientOnlyMasked;
        if (auto notice = factory_.createLocalSystemMessage(conversation, LanguagesManager::localizedStringForKey(key), std::nullopt,
                                                   std::nullopt, QVMessageEntity::LocalMessageType::maskedMessage)) {
            report.push_back(notice);
        }
    }
    callbacks_.didSend(report, conversation);
    sendMessage(conversation, message, std::move(completion), std::move(failure));
    return message;
}

void SendEntry::sendMessage(const Conversation& conversation, const Message& message, MessageCompletion completion,
                             Failure failure) {
    if (!conversation || !message) {
        failLater(std::move(failure), messageSendFailure());
        return;
    }
    QVLOG_TRACE("sendMessage in conversation: " + conversation->handlerId() + ", message: " + message->description());
    auto& handler = ZEMConversationHandler::instance();

    // A masked message goes out only with the text chosen when it was masked; once that is gone
    // (a text masked on the device only lives in memory) there is nothing that may be sent.
    if (message->messageType() == std::string(rawValue(QVMessageEntity::MessageType::userMasked)) &&
        !message->maskedTextToSend()) {
        QVLOG_DEBUG("sendMessage: masked message without a text to send, uid: " + message->uid().value_or("nil"));
        if (message->status() != QVMessageEntity::MessageStatus::error) handler.markMessageAsError(conversation, message);
        failLater(std::move(failure), maskedMessageResendFailure());
        return;
    }

    if (message->status() == QVMessageEntity::MessageStatus::error) {
        // Restarts the send time-out.
        message->setLastSendingTimestamp(Date::now());
        message->setStatus(QVMessageEntity::MessageStatus::pending);
        ManagedObjectAdditions::saveContext(message);
    }
    // A session waiting to reconnect comes back now rather than after its back-off.
    if (handler.qvModel) handler.qvModel->connectNowIfWaiting();
    handler.sendMessageIfPossible(conversation, message, std::move(completion), std::move(failure));
}

void SendEntry::sendChatState(const Conversation& conversation, QVConversationEntity::ChatState chatState) {
    if (!conversation) return;
    QVLOG_TRACE("sendChatState in conversation: " + conversation->handlerId() +
                ", chatState: " + std::string(QVConversationEntity::caseName(chatState)));
    ZEMConversationHandler::instance().publishChatState(conversation, chatState);
}

bool SendEntry::requestUrgentResponse(const Conversation& conversation, bool urgent) {
    QVLOG_INFO("requestUrgentResponse conversation: " + (conversation ? conversation->handlerId() : std::string("nil")) +
               ", is urgent: " + (urgent ? "true" : "false"));
    if (!conversation) return false;
    return ZEMConversationHandler::instance().requestUrgentResponse(conversation, urgent);
}

}  // namespace orvanta
