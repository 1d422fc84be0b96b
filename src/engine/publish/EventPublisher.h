#pragma once

#include "engine/handler/EngineTypes.h"
#include "engine/publish/MessagePublishStatus.h"
#include "engine/publish/StatusReportQueue.h"
#include "persistence/events/MessagingServiceEvent.h"
#include "platform/foundation/Error.h"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvanta {

class HandlerContext;
class PublishEvent;

// Outgoing events: the content event of a message, the envelope that carries an event to the
// back end, and the accept-status report. Main queue only.
class EventPublisher : public EngineTypes {
public:
    using PublishCompletion = std::function<void(const PublishEvent&)>;

    explicit EventPublisher(HandlerContext& context) : context_(context) {}

    // The content event of an outgoing message; gives the message a new event id.
    nlohmann::json createMessageContentEvent(const Message& message, const nlohmann::json& messageEventContent,
                                             const std::optional<std::string>& preview,
                                             const std::optional<std::string>& contentType);
    // Wraps the event in the outgoing envelope and sends it: a content event whose "message" is
    // a text or an object (a photo, a form submission), or a status report with its sequences,
    // status and the metadata when given. The answer reaches exactly one of the callbacks later
    // on the main queue. An event without its members is dropped without a callback (callers
    // that need an outcome check isPublishableEvent first). timeout: seconds the answer is waited
    // for, when less than the requests' own.
    void publishMessagingEvent(const Conversation& conversation, MessagingServiceEvent::MessagingServiceEventType type,
                               nlohmann::json event, const std::optional<nlohmann::json>& metadata,
                               const std::string& userID, PublishCompletion publishCompletion,
                               Failure publishFailure, std::optional<double> timeout = std::nullopt);
    // Where an event goes: the conversation's brand and dialog, as they were when its send began.
    struct Address {
        std::string brandId;
        std::string dialogId;
    };
    // Null without a dialog id.
    static std::optional<Address> addressOf(const Conversation& conversation);
    // The same, to an address kept from before: a try that goes as the consumer who wrote the
    // event also once a reset forgot his conversation.
    void publishMessagingEvent(const Address& to, MessagingServiceEvent::MessagingServiceEventType type,
                               nlohmann::json event, const std::optional<nlohmann::json>& metadata,
                               const std::string& userID, PublishCompletion publishCompletion,
                               Failure publishFailure, std::optional<double> timeout = std::nullopt);
    // Whether publishMessagingEvent would put the event on the wire.
    static bool isPublishableEvent(const nlohmann::json& event);
    // How a status report ended for the messages it was asked for: those the back end answered
    // (now or before), and those it did not, with the refusal that ended them.
    struct ReportOutcome {
        Messages answered;
        Messages unanswered;
        std::optional<Error> error;
    };
    using Reported = std::function<void(const ReportOutcome&)>;

    // Accept-status report of the messages of one conversation. Reports of a conversation leave
    // in order, one at a time, those waiting together as one, and none twice (StatusReportQueue).
    // A message keeps in the store whether its ACCEPT is still owed (asked again after a restart)
    // or its reports were refused for good (never sent again: the caller hears it unanswered); a
    // READ of a message whose ACCEPT is owed asks the ACCEPT first and leaves only once it was
    // answered. `reported` hears, per message, whether the back end answered; local notices and
    // messages without a sequence have nothing to report and are in neither list.
    void updateMessagePublishStatus(const Conversation& conversation, const Messages& messages,
                                    const std::optional<nlohmann::json>& metadata, MessagePublishStatus status,
                                    Reported reported);
    // The same, told as a pair: `completion` when every message was answered, else `failure`.
    void updateMessagePublishStatus(const Conversation& conversation, const Messages& messages,
                                    const std::optional<nlohmann::json>& metadata, MessagePublishStatus status,
                                    Completion completion, Failure failure);

    // Reports waiting to leave are dropped.
    void resetStatusReports() { reports_.reset(); }

private:
    // Keeps with the reported messages what the answer to their report says: an ACCEPT answered,
    // or refused because the conversation is closed, is owed no more; a report refused for good
    // ends both reports of its messages. One that may pass later changes nothing.
    static void keepReportState(const Conversation& conversation, const StatusReportQueue::Sequences& sequences,
                                bool accept, const std::optional<platform::foundation::Error>& error);

    HandlerContext& context_;
    StatusReportQueue reports_;
};

}  // namespace orvanta
