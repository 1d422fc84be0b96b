/*
 * Makes the process-wide handler, closes the link between its publishing roles, and holds the
 * entry points that need more than a plain forward or the complete json type. The publishing calls
 * end in publisher_; a report with status Action is first queued in pipeline_ behind the
 * conversation's content. resetForTesting clears the shared context before it resets roles one by
 * one.
 */
#include "engine/handler/ZEMConversationHandler.h"

#include "protocol/responses/PublishEvent.h"

#include <nlohmann/json.hpp>

namespace orvanta {

// The first call makes the handler and its roles. As it is not destroyed, callbacks that captured
// this stay valid until the process ends.
ZEMConversationHandler& ZEMConversationHandler::instance() {
    static ZEMConversationHandler* const handler = new ZEMConversationHandler();  // never released
    return *handler;
}

ZEMConversationHandler::ZEMConversationHandler()
    : changes_(*this, lifecycle_, timeToRespond_, history_, std::any(this)) {
    // outcomes_ is made before pipeline_, and pipeline_ takes it in its constructor, so the way
    // back has to be set here, once both exist.
    outcomes_.setMessageSending(pipeline_);
    // Roles reach the pipeline through this pointer of the shared context; it is null until this
    // point.
    sending = &pipeline_;
}

void ZEMConversationHandler::resetForTesting() {
    resetContext();
    publisher_.resetStatusReports();
    transcript_.reset();
    outcomes_.reset();
    pipeline_.reset();
    history_.reset();
    creation_.reset();
}

nlohmann::json ZEMConversationHandler::createMessageContentEvent(const Message& message,
                                                                 const nlohmann::json& messageEventContent,
                                                                 const std::optional<std::string>& preview,
                                                                 const std::optional<std::string>& contentType) {
    return publisher_.createMessageContentEvent(message, messageEventContent, preview, contentType);
}

void ZEMConversationHandler::publishMessagingEvent(const Conversation& conversation,
                                                   MessagingServiceEvent::MessagingServiceEventType type,
                                                   nlohmann::json event, const std::optional<nlohmann::json>& metadata,
                                                   const std::string& userID, PublishCompletion publishCompletion,
                                                   Failure publishFailure) {
    publisher_.publishMessagingEvent(conversation, type, std::move(event), metadata, userID,
                                     std::move(publishCompletion), std::move(publishFailure));
}

void ZEMConversationHandler::updateMessagePublishStatus(const Conversation& conversation, const Messages& messages,
                                                        const std::optional<nlohmann::json>& metadata,
                                                        MessagePublishStatus status, Completion completion,
                                                        Failure failure) {
    if (status != MessagePublishStatus::Action) {
        publisher_.updateMessagePublishStatus(conversation, messages, metadata, status, std::move(completion),
                                              std::move(failure));
        return;
    }
    // A card's click is reported after the texts its actions sent, which wait their turn.
    pipeline_.afterContentOf(conversation, [this, conversation, messages, metadata, completion, failure] {
        // The lambda may run after this call has returned, so it holds its own copies; the
        // callbacks are copied on, not moved, because the lambda is not mutable.
        publisher_.updateMessagePublishStatus(conversation, messages, metadata, MessagePublishStatus::Action,
                                              completion, failure);
    });
}

}  // namespace orvanta
