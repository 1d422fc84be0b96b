// ZEMManager: the send entry with masking, the resend, chat state, urgency, and the photo resend
// (photo files are not kept on this build).

#include "engine/manager/ZEMManager.h"

#include "engine/handler/QVMessagingSDKErrorCode.h"
#include "engine/handler/ZEMConversationHandler.h"
#include "facade/MessagingConfig.h"
#include "files/QVFileManager.h"
#include "foundation/additions/StringAdditions.h"
#include "foundation/constants/QVLanguagesKeys.h"
#include "foundation/localization/LanguagesManager.h"
#include "foundation/logging/LogsManager.h"
#include "foundation/utilities/Utils.h"
#include "persistence/entities/QVMessageEntity.h"
#include "persistence/stack/ManagedObjectAdditions.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Regex.h"
#include "platform/foundation/Text.h"

namespace orvanta {

namespace {

using platform::foundation::Regex;
using platform::foundation::Text;

// Used for the log line in sendMessage. The switch has no default, which lets the compiler point
// out a masking type added later; the last return covers values outside the enum.
std::string_view rawValue(ZEMManager::MaskingType type) {
    switch (type) {
        case ZEMManager::MaskingType::realTimeMasking: return "realTimeMasking";
        case ZEMManager::MaskingType::clientSideMasking: return "clientSideMasking";
        case ZEMManager::MaskingType::notMasked: return "notMasked";
    }
    return "notMasked";
}

// One error serves a missing conversation, a missing message, masking that could not run and a
// masked message whose text is gone. The caller cannot tell them apart; for masking, the log has
// the reason.
platform::foundation::Error messageSendFailure() {
    return makeMessagingError(QVMessagingSDKErrorCode::messageSentError);
}

// The failure runs on a later turn of the main queue, so a caller never gets its callback while
// still inside the call that caused it. An empty callback is dropped.
void failLater(ZEMManager::Failure failure, platform::foundation::Error error) {
    if (!failure) return;
    platform::dispatch::Queue::main().async([failure = std::move(failure), error = std::move(error)] { failure(error); });
}

// The matched texts of pattern in text, case-insensitive; nothing when the pattern does not
// compile (logged at ERROR: masking that cannot run must not let the text out).
std::optional<std::vector<std::string>> maskingMatches(const std::string& text, const std::string& pattern,
                                                       const char* which) {
    // The two kinds of empty answer mean opposite things: no value says the check could not be
    // completed and the message must be held back, an empty list says it ran and found nothing to
    // hide. Callers have to test for the value first.
    platform::foundation::Error error("", 0);
    const auto regex = Regex::cached(pattern, Regex::caseInsensitive, &error);
    if (!regex) {
        QVLOG_ERROR(std::string(which) + " masking pattern does not compile, the message is not sent: " +
                    error.localizedDescription());
        return std::nullopt;
    }
    // A search stopped by its limits found nothing it can vouch for: nothing is sent either.
    auto matches = regex->matchedTexts(text, &error);
    // The error keeps the empty domain it was created with unless the search reports something, so
    // this test stops only a search that ran into its limits.
    if (error.domain() == Regex::limitErrorDomain) {
        QVLOG_ERROR(std::string(which) + " masking did not finish, the message is not sent: " +
                    error.localizedDescription());
        return std::nullopt;
    }
    return matches;
}

}  // namespace

// Each match is looked for by its text, not its position, and each pass works on the result of the
// one before. Stars are counted in characters rather than bytes, so the visible length stays: "pin
// 1234" with the match "1234" becomes "pin ****".
std::string ZEMManager::maskTextForMatch(const std::vector<std::string>& matches, const std::string& original) {
    std::string masked = original;
    for (const auto& match : matches) {
        // An empty match hides nothing (and would never end the search).
        if (match.empty()) continue;
        const auto stars = std::string(static_cast<std::size_t>(Text::characterCount(match)), '*');
        masked = StringAdditions::replace(masked, match, stars);
    }
    return masked;
}

// The real-time rule comes first, and the client-only rule is asked only after the real-time one
// ran and matched nothing. No value means masking could not be completed; sendMessage then refuses
// the message.
std::optional<ZEMManager::MaskingDecision> ZEMManager::validateMessageMasking(const std::string& text) {
    const auto& config = MessagingConfig::shared();
    if (!config.enableRealTimeMasking) return MaskingDecision{MaskingType::notMasked, text, text};
    if (config.realTimeMaskingRegex.empty()) {
        QVLOG_TRACE("Realtime Regex are invalid");
        return MaskingDecision{MaskingType::notMasked, text, text};
    }
    const auto matches = maskingMatches(text, config.realTimeMaskingRegex, "Realtime");
    if (!matches) return std::nullopt;
    if (!matches->empty()) {
        auto masked = maskTextForMatch(*matches, text);
        // Both texts of the decision are the masked one, so the original does not travel on with
        // it.
        return MaskingDecision{MaskingType::realTimeMasking, masked, masked};
    }
    return validateMessageMaskingForUnauthenticated(text);
}

// A failed check here passes unchanged through validateMessageMasking, so it blocks the send just
// as a failed real-time check does.
std::optional<ZEMManager::MaskingDecision> ZEMManager::validateMessageMaskingForUnauthenticated(const std::string& text) {
    const auto& config = MessagingConfig::shared();
    if (!config.enableClientOnlyMasking) return MaskingDecision{MaskingType::notMasked, text, text};
    if (config.clientOnlyMaskingRegex.empty()) {
        QVLOG_TRACE("ClientOnly Regex are invalid");
        return MaskingDecision{MaskingType::notMasked, text, text};
    }
    const auto matches = maskingMatches(text, config.clientOnlyMaskingRegex, "ClientOnly");
    if (!matches) return std::nullopt;
    if (matches->empty()) return MaskingDecision{MaskingType::notMasked, text, text};
    // Unlike real-time masking, the decision carries two different texts, the masked form and the
    // original: "pin 1234" with the match "1234" gives "pin ****" beside "pin 1234".
    return MaskingDecision{MaskingType::clientSideMasking, maskTextForMatch(*matches, text), text};
}

// Works in a fixed order: decide on masking, create the message, add a notice if something was
// hidden, report both through didSend, then hand over to the overload that sends. Masking comes
// before creation because a refused text must leave no message behind.
void ZEMManager::sendMessage(const Conversation& conversation, const std::string& text, MessageCompletion completion,
                             Failure failure) {
    if (!conversation) {
        failLater(std::move(failure), messageSendFailure());
        return;
    }
    const auto decision = validateMessageMasking(text);
    if (!decision) {
        // Neither stored nor sent: the text would have left unmasked.
        failLater(std::move(failure), messageSendFailure());
        return;
    }
    const bool masked = decision->maskingType != MaskingType::notMasked;
    Message message;
    if (masked) {
        // A masked message never gets a link preview.
        message = createTextMessage(conversation, decision->messageText, decision->sendText,
                                    QVMessageEntity::MessageType::userMasked);
    } else {
        std::optional<std::string> link;
        // The link found here also decides the type: with one the message is a userLinkPreview,
        // while without one, or with previews switched off, it is a plain user message.
        if (MessagingConfig::shared().enableLinkPreview) link = StringAdditions::firstURL(text, false);
        message = createTextMessage(conversation, text, std::nullopt,
                                    link ? QVMessageEntity::MessageType::userLinkPreview : QVMessageEntity::MessageType::user,
                                    std::nullopt, std::nullopt, link);
    }
    // The text itself stays out of the log; its length is enough to follow a send.
    QVLOG_TRACE("sendMessage in conversation: " + conversation->handlerId() + ", text: <" +
                std::to_string(Text::characterCount(decision->messageText)) + " characters>, maskingType: " +
                std::string(rawValue(decision->maskingType)));

    // The message stands first and the notice, if any, follows it. Only the message is sent; the
    // notice is a local system message that goes no further than didSend.
    Messages report{message};
    if (masked) {
        const auto key = decision->maskingType == MaskingType::realTimeMasking ? QVLanguagesKeys::systemMessageRealTimeMasked
                                                                              : QVLanguagesKeys::systemMessageClientOnlyMasked;
        // A notice that could not be created is left out, and the message itself is still reported
        // and sent.
        if (auto notice = createLocalSystemMessage(conversation, LanguagesManager::localizedStringForKey(key), std::nullopt,
                                                   std::nullopt, QVMessageEntity::LocalMessageType::maskedMessage)) {
            report.push_back(notice);
        }
    }
    // The delegate is given the message before the handler starts on it, so a status change
    // reported during the send concerns a message it already has.
    didSend(report, conversation);
    sendMessage(conversation, message, std::move(completion), std::move(failure));
}

// Takes both new messages, from the overload above, and earlier ones that are to be sent again.
// The checks on the message's type and status therefore have to be here and not in the text
// overload.
void ZEMManager::sendMessage(const Conversation& conversation, const Message& message, MessageCompletion completion,
                             Failure failure) {
    if (!conversation || !message) {
        failLater(std::move(failure), messageSendFailure());
        return;
    }
    QVLOG_TRACE("sendMessage in conversation: " + conversation->handlerId() + ", message: " + message->description());
    auto& handler = ZEMConversationHandler::instance();

    // A masked message goes out only with the text chosen when it was masked; once that is gone
    // (it lives in memory only) there is nothing that may be sent.
    if (message->messageType() == std::string(rawValue(QVMessageEntity::MessageType::userMasked)) &&
        !message->maskedContent) {
        QVLOG_DEBUG("sendMessage: masked message without a text to send, uid: " + message->uid().value_or("nil"));
        // A message already in error is not marked a second time, so repeated attempts change
        // nothing in the store. The caller gets its failure either way.
        if (message->status() != QVMessageEntity::MessageStatus::error) handler.markMessageAsError(conversation, message);
        failLater(std::move(failure), messageSendFailure());
        return;
    }

    // Only a failed message is reset; one in another state keeps its status and timestamp. Saving
    // before the hand-over makes the store show the message as pending, not as failed, while the
    // handler works on it.
    if (message->status() == QVMessageEntity::MessageStatus::error) {
        // Restarts the send time-out.
        message->setLastSendingTimestamp(Date::now());
        message->setStatus(QVMessageEntity::MessageStatus::pending);
        ManagedObjectAdditions::saveContext(message);
    }
    handler.sendMessageIfPossible(conversation, message, std::move(completion), std::move(failure));
}

// A missing conversation is ignored without a report, as there is no callback to carry one.
void ZEMManager::sendChatState(const Conversation& conversation, QVConversationEntity::ChatState chatState) {
    if (!conversation) return;
    QVLOG_TRACE("sendChatState in conversation: " + conversation->handlerId() +
                ", chatState: " + std::string(QVConversationEntity::caseName(chatState)));
    ZEMConversationHandler::instance().publishChatState(conversation, chatState);
}

// The request is logged even without a conversation. False then means the handler was never asked;
// otherwise the result is the handler's own answer.
bool ZEMManager::requestUrgentResponse(const Conversation& conversation, bool urgent) {
    QVLOG_INFO("requestUrgentResponse conversation: " + (conversation ? conversation->handlerId() : std::string("nil")) +
               ", is urgent: " + (urgent ? "true" : "false"));
    if (!conversation) return false;
    return ZEMConversationHandler::instance().requestUrgentResponse(conversation, urgent);
}

// Each path ends in the failure callback: error 4004 for a message without a file, the file
// manager's unavailable error for one with a file. The completion is never called, so a caller
// must not wait for it.
void ZEMManager::uploadFileFromDisk(const Message& message, const Conversation&, std::function<void()>, Failure failure) {
    if (!message || !message->file()) {
        QVLOG_TRACE("uploadFileFromDisk failed because lack of file");
        failLater(std::move(failure), Utils::createError("ZEMManager", 4004, "Cannot uploadFileFromDisk due to lack of file"));
        return;
    }
    QVLOG_TRACE("uploadFileFromDisk");
    failLater(std::move(failure), QVFileManager::unavailableError());
}

}  // namespace orvanta
