/*
 * Sends a consumer's requests about a conversation over the context's socket and routes each
 * answer back. Urgency results go to the current delegate, file address results go to the caller's
 * callbacks, and a published chat state is noted on the conversation itself. Each request builds a
 * JSON body, passes it to TransportRequest::getDict and handles success or failure in a lambda.
 * Preconditions such as a missing id or relative path are checked first, so nothing is sent when
 * they fail.
 */
#include "engine/conversations/ConversationRequests.h"

#include "engine/handler/HandlerContext.h"
#include "engine/handler/TransportRequest.h"
#include "engine/handler/ZEMConstants.h"
#include "foundation/constants/Fields.h"
#include "foundation/logging/LogsManager.h"
#include "foundation/utilities/Utils.h"
#include "persistence/entities/QVFileEntity.h"
#include "persistence/events/MessagingServiceEvent.h"
#include "protocol/responses/RequestStovraURL.h"
#include "session/network/DictRequestResults.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace orvanta {

namespace {

// Code of the error given to the failure callback when a file has no relative path.
constexpr long NO_RELATIVE_PATH = 6001;

// Keys of the urgency update; written as they stand.
constexpr const char* CONVERSATION_ID_KEY = "conversationId";
constexpr const char* CONVERSATION_FIELD_KEY = "conversationField";
constexpr const char* FIELD_KEY = "field";
constexpr const char* TTR_TYPE_KEY = "ttrType";
constexpr const char* VALUE_KEY = "value";

}  // namespace

// True means only that the request was handed on; whether it succeeded is told later through the
// delegate.
bool ConversationRequests::requestUrgentResponse(const Conversation& conversation, bool urgent) {
    if (!conversation || !conversation->uid()) {
        QVLOG_ERROR("Conversation ID is nil!");
        return false;
    }
    QVLOG_TRACE(urgent ? "Requesting Urgent response" : "Dismiss Urgent Response");
    sendUrgentRequest(conversation, urgent);
    return true;
}

// MARK: - Urgency

void ConversationRequests::sendUrgentRequest(const Conversation& conversation, bool urgentTTRType) {
    // Checked again because this method is public and can be called without requestUrgentResponse.
    // Here a missing id ends the call silently.
    if (!conversation) return;
    const auto uid = conversation->uid();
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
    // The lambda holds its own copy of the conversation handle for the delegate call, but it holds
    // this as a plain pointer, so this object has to exist until the answer arrives. The delegate
    // is looked up at that time, so whoever is current then gets the result.
    TransportRequest::getDict(context_.socket, RequestType::UPDATE_CONVERSATION_FIELD, body, [this, conversation](DictRequestResults results) {
        if (results.isSuccess()) {
            QVLOG_TRACE("Urgent response activated: " + results.value().dump());
            if (const auto receiver = context_.currentDelegate()) receiver->urgentRequestDidFinish(conversation);
            return;
        }
        const auto error = TransportRequest::errorOf(results);
        QVLOG_TRACE("Send urgent request failed: " + error.localizedDescription());
        if (const auto receiver = context_.currentDelegate()) receiver->urgentRequestDidFail(conversation, error);
    });
}

// MARK: - Chat state

void ConversationRequests::publishChatState(const Conversation& conversation, QVConversationEntity::ChatState chatState) {
    if (!conversation) return;
    // A pending conversation is left out before its id is looked at; the log names it by
    // handlerId, which does not need the uid.
    if (conversation->state() == QVConversationEntity::ConversationState::Pending) {
        QVLOG_TRACE("conversation state is pending so chatState is not valid, (for conversation: " +
                    conversation->handlerId());
        return;
    }
    const auto uid = conversation->uid();
    if (!uid) return;
    const nlohmann::json body = {
        {Fields::DIALOG_ID, *uid},
        {Fields::EVENT,
         {{Fields::EVENT_TYPE, std::string(rawValue(MessagingServiceEvent::MessagingServiceEventType::ChatStateEvent))},
          {Fields::CHAT_STATE, std::string(rawValue(chatState))}}}};
    TransportRequest::getDict(context_.socket, RequestType::PUBLISH_MESSAGING_EVENT, body, [conversation, chatState](DictRequestResults results) {
        const std::string name(QVConversationEntity::caseName(chatState));
        if (results.isSuccess()) {
            QVLOG_TRACE("Did finish sending chat state: " + name);
            // Noted only after the service accepted the event, so a failed publish keeps the
            // earlier chat state. There is no delegate call for either outcome.
            conversation->chatState = chatState;
            return;
        }
        QVLOG_TRACE("Failed sending chat state: " + name + " with error: " + TransportRequest::errorOf(results).localizedDescription());
    });
}

// Does the same as publishChatState, including its silent return for a pending conversation or one
// without id.
void ConversationRequests::sendChatState(const Conversation& conversation, QVConversationEntity::ChatState chatState) {
    publishChatState(conversation, chatState);
}

// MARK: - File store addresses

void ConversationRequests::requestUploadURL(const Conversation&, double fileSize, const std::string& fileExtention,
                                              std::function<void(const RequestStovraURL&)> completion,
                                              Failure failure) {
    // "%.0f" writes the size without fraction or exponent: 1048576.0 becomes "1048576" and 10.7
    // becomes "11". The largest double has 309 digits, so 512 characters hold any value. The size
    // travels as text, not as a JSON number.
    char size[512];
    std::snprintf(size, sizeof size, "%.0f", fileSize);
    const nlohmann::json body = {{Fields::FILE_SIZE, std::string(size)}, {Fields::FILE_TYPE, fileExtention}};
    // The callbacks are moved into the lambda, which lives on after this method returns. Either
    // may be empty and is then skipped.
    TransportRequest::getDict(context_.socket, RequestType::REQUEST_UPLOAD_URL, body,
            [completion = std::move(completion), failure = std::move(failure)](DictRequestResults results) {
                if (results.isSuccess()) {
                    // The address object is a temporary that ends with this call; a completion
                    // that needs it later must copy it.
                    if (completion) completion(RequestStovraURL(results.value()));
                    return;
                }
                const auto error = TransportRequest::errorOf(results);
                QVLOG_TRACE("requestUploadURL failed:\n" + error.localizedDescription() + ")");
                if (failure) failure(error);
            });
}

// The conversation is not used; the file's relative path alone identifies what to download.
void ConversationRequests::requestDownloadURL(const Conversation&, const std::shared_ptr<QVFileEntity>& file,
                                                std::function<void(const RequestStovraURL&)> completion,
                                                Failure failure) {
    // A null file and a file without a path end the same way.
    const auto relativePath = file ? file->stovraRelativePath() : std::nullopt;
    if (!relativePath) {
        // This failure is called before the method returns, while the one below comes with the
        // answer, so callers must be ready for both.
        if (failure) failure(Utils::createError(TransportRequest::HANDLER_TYPE, NO_RELATIVE_PATH, "No relative path exists"));
        return;
    }
    const nlohmann::json body = {{Fields::RELATIVE_PATH, *relativePath}};
    TransportRequest::getDict(context_.socket, RequestType::REQUEST_DOWNLOAD_URL, body,
            [completion = std::move(completion), failure = std::move(failure)](DictRequestResults results) {
                if (results.isSuccess()) {
                    if (completion) completion(RequestStovraURL(results.value()));
                    return;
                }
                // The transport's error is passed on unchanged, so its code can differ from
                // NO_RELATIVE_PATH.
                const auto error = TransportRequest::errorOf(results);
                QVLOG_TRACE("requestDownloadURL failed:\n" + error.localizedDescription() + ")");
                if (failure) failure(error);
            });
}

}  // namespace orvanta
