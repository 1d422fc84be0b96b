/*
 * Gives callers one object to talk to and spreads the calls over the role objects it owns. The
 * roles after factory_ are built with the handler as their HandlerContext, some also with
 * references to roles made before them, so they see the same socket, delegate and flags. Outgoing
 * messages go through pipeline_, publisher_ and outcomes_; incoming events through distribution_,
 * contentEvents_ and statusEvents_; conversation changes through changes_ and lifecycle_. The
 * inline bodies that call a role add no checks of their own and move the callbacks along.
 */
#pragma once

#include "engine/conversations/ConversationChanges.h"
#include "engine/conversations/ConversationCreation.h"
#include "engine/conversations/ConversationLifecycle.h"
#include "engine/conversations/ConversationRequests.h"
#include "engine/conversations/TimeToRespond.h"
#include "engine/factory/BaseConversationManager.h"
#include "engine/handler/HandlerContext.h"
#include "engine/history/HistoryFetch.h"
#include "engine/history/TranscriptQuery.h"
#include "engine/incoming/ContentEvents.h"
#include "engine/incoming/EventDistribution.h"
#include "engine/incoming/OnlineEvents.h"
#include "engine/incoming/StatusEvents.h"
#include "engine/publish/EventPublisher.h"
#include "engine/publish/MessageFailures.h"
#include "engine/publish/MessagePublishStatus.h"
#include "engine/publish/PublishOutcomes.h"
#include "engine/publish/PublishPipeline.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/entities/QVLinkPreviewEntity.h"
#include "persistence/entities/QVUserEntity.h"
#include "persistence/events/MessagingServiceEvent.h"
#include "persistence/stack/GeneralManagerProtocol.h"
#include "platform/foundation/Error.h"
#include "protocol/notifications/ExConversationChangeNotification.h"
#include "protocol/notifications/OnlineEventDistribution.h"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::operation {
class OperationQueue;
}

namespace orvanta {

class ConversationDetails;
class QVConversationEntity;
class QVFileEntity;
class QVMessageEntity;
class RequestConversation;
class RequestStovraURL;

// The conversation engine's central object: every request to the messaging back end goes
// through it, it applies what comes back to the store and reports to its delegate. One
// process-wide instance; main queue only, no locks. It is the entry point: the work is done by
// the role objects it owns (publishing, incoming events, conversations, history), which share
// its wiring and state through HandlerContext. It reaches the manager only through its delegate
// and the ManagerServices the manager hands over.
class ZEMConversationHandler : public GeneralManagerProtocol, public HandlerContext {
public:
    using MessagePublishStatus = orvanta::MessagePublishStatus;
    using PublishCompletion = EventPublisher::PublishCompletion;
    using ReportOutcome = EventPublisher::ReportOutcome;
    using Reported = EventPublisher::Reported;
    using ServiceEvent = std::shared_ptr<MessagingServiceEvent>;
    using ServiceEventBody = std::shared_ptr<GeneralResponse::ContentEventBody>;
    using ServiceDistributionType = MessagingServiceEvent::NotificationDistributionType;

    // The channel type of a dialog inside a conversation change.
    enum class ChannelTypes { MESSAGING, COBROWSE };

    static ZEMConversationHandler& instance();
    // A copy would hold roles still bound to the original's context, since they are given *this by
    // reference, so copying is ruled out; this also leaves no implicit move.
    ZEMConversationHandler(const ZEMConversationHandler&) = delete;
    ZEMConversationHandler& operator=(const ZEMConversationHandler&) = delete;

    // Nothing of the handler is cleared on reset.
    void clearManager() override {}
    // Status reports still waiting to leave belong to a consumer the library forgot.
    void dropWaitingStatusReports() { publisher_.resetStatusReports(); }
    // The texts of a consumer about to be forgotten that are not on the wire are given up and told.
    void giveUpUnsentMessages() { pipeline_.giveUpUnsent(); }

    // Made on first use; runs the history fetch operations.
    platform::operation::OperationQueue& operationsQueue() { return history_.operationsQueue(); }
    // Tells whether the queue exists without making it, which operationsQueue() would do.
    bool hasOperationsQueue() const { return history_.hasOperationsQueue(); }

    // Puts the handler back to its initial state (tests only).
    void resetForTesting();

    // ==== publishing ====
    void publishMessage(const Conversation& conversation, const Message& message, const std::string& userID,
                        Completion completion, Failure failure) {
        pipeline_.publishMessage(conversation, message, userID, std::move(completion), std::move(failure));
    }
    // sendPendingMessages takes this way for a waiting message: it marks the message in
    // pendingMessageInSendingProcess first and drops the mark in whichever callback runs.
    void sendMessageIfPossible(const Conversation& conversation, const Message& message,
                               std::function<void(const Message&)> completion, Failure failure) {
        pipeline_.sendMessageIfPossible(conversation, message, std::move(completion), std::move(failure));
    }
    void handleMessage(const Conversation& conversation, const Message& message, const std::string& userID,
                       const std::optional<std::string>& preview, Completion completion, Failure failure) {
        pipeline_.handleMessage(conversation, message, userID, preview, std::move(completion), std::move(failure));
    }
    // A photo's place among its conversation's messages on their way, held from its Send (PublishPipeline).
    PublishPipeline::Place holdPublishPlace(const Conversation& conversation) { return pipeline_.holdPlace(conversation); }
    // Second step after holdPublishPlace: the place is moved in together with its message, so the
    // caller's hold passes to the pipeline and givePublishPlaceUp needs the message alone.
    void keepPublishPlaceFor(const Message& message, PublishPipeline::Place place) {
        pipeline_.keepPlaceFor(message, std::move(place));
    }
    void givePublishPlaceUp(const Message& message) { pipeline_.givePlaceUp(message); }
    // Uses the same failures_ object that pipeline_ and outcomes_ were built with, so marks set
    // from outside and those set by the roles share one state.
    void markMessageAsError(const Conversation& conversation, const Message& message) {
        failures_.markMessageAsError(conversation, message);
    }
    void updateMessageTimestampIfNeeded(const Message& message) { failures_.updateMessageTimestampIfNeeded(message); }
    bool isValidUserPhotoMessage(const Message& message, const std::optional<std::string>& preview) {
        return pipeline_.isValidUserPhotoMessage(message, preview);
    }
    bool reachedSendingMessageTimeout(const Message& message) { return failures_.reachedSendingMessageTimeout(message); }

    // The body is in the source file because it handles json by value, which needs the complete
    // type, while this header includes json_fwd.hpp.
    nlohmann::json createMessageContentEvent(const Message& message, const nlohmann::json& messageEventContent,
                                             const std::optional<std::string>& preview,
                                             const std::optional<std::string>& contentType);
    void publishMessagingEvent(const Conversation& conversation, MessagingServiceEvent::MessagingServiceEventType type,
                               nlohmann::json event, const std::optional<nlohmann::json>& metadata,
                               const std::string& userID, PublishCompletion publishCompletion,
                               Failure publishFailure);
    // Static, so an event can be tested without making the handler.
    static bool isPublishableEvent(const nlohmann::json& event) { return EventPublisher::isPublishableEvent(event); }
    // Status Action is held back until pipeline_ has dealt with the conversation's content; the
    // other statuses go to publisher_ at once.
    void updateMessagePublishStatus(const Conversation& conversation, const Messages& messages,
                                    const std::optional<nlohmann::json>& metadata, MessagePublishStatus status,
                                    Completion completion, Failure failure);
    // The same report, its outcome told per message.
    void updateMessagePublishStatus(const Conversation& conversation, const Messages& messages,
                                    const std::optional<nlohmann::json>& metadata, MessagePublishStatus status,
                                    Reported reported) {
        // No wait for the pipeline here: this overload passes Action to the publisher at once,
        // like the other statuses.
        publisher_.updateMessagePublishStatus(conversation, messages, metadata, status, std::move(reported));
    }

    bool requestUrgentResponse(const Conversation& conversation, bool urgent) {
        return requests_.requestUrgentResponse(conversation, urgent);
    }
    // Takes the decoded answer to a new-conversation request. The sender drops the conversation's
    // in-flight mark before calling this, so a new request made from here or from the callbacks is
    // not turned away as a duplicate.
    void handleRequestNewConversationResponse(const RequestConversation& requestConversationResponse,
                                              const Conversation& conversation, Completion completion,
                                              Failure failure) {
        creation_.handleRequestNewConversationResponse(requestConversationResponse, conversation,
                                                       std::move(completion), std::move(failure));
    }
    void acceptStatusPublishFailed(const Error& error) { EventDistribution::acceptStatusPublishFailed(error); }

    // ==== incoming events ====
    ServiceEvent acceptEventDistribution(const ServiceEventBody& body, const std::optional<std::string>& senderID,
                                         const Conversation& conversation, ServiceDistributionType distributionType,
                                         std::optional<bool> handleConsumerMessages, bool updateAcceptSequence) {
        // handleConsumerMessages has three values: unset is passed on as such, not turned into
        // false. updateAcceptSequence is a flag here, not the method of that name below.
        return distribution_.acceptEventDistribution(body, senderID, conversation, distributionType,
                                                     handleConsumerMessages, updateAcceptSequence);
    }
    void updateAcceptSequence(const ServiceEvent& event) { distribution_.updateAcceptSequence(event); }
    Message handleOnlineEventsForMessageEvent(const ServiceEvent& event) {
        return distribution_.handleOnlineEventsForMessageEvent(event);
    }
    void contentMessagesReceived(const Messages& agentMessages, const Messages& consumerMessages) {
        distribution_.contentMessagesReceived(agentMessages, consumerMessages);
    }
    Messages getLoadingLinkPreviewMessages() { return distribution_.getLoadingLinkPreviewMessages(); }
    std::vector<std::shared_ptr<QVLinkPreviewEntity>> getLoadingLinkPreviewCustomItems() {
        return distribution_.getLoadingLinkPreviewCustomItems();
    }
    // contentEvents_ and statusEvents_ are also the objects distribution_ was built with, so an
    // event handed over directly meets the same state as one that came through
    // acceptEventDistribution.
    Message handleContentEvent(const ServiceEvent& event) { return contentEvents_.handleContentEvent(event); }
    Message handleNewMessageEvent(const ServiceEvent& event) { return contentEvents_.handleNewMessageEvent(event); }
    void handleAcceptStatusEvent(const ServiceEvent& event) { statusEvents_.handleAcceptStatusEvent(event); }
    void handleChatStateEvent(const ServiceEvent& event) { statusEvents_.handleChatStateEvent(event); }
    Message onlineEventDistributionReceived(const OnlineEventDistribution& notification) {
        return onlineEvents_.onlineEventDistributionReceived(notification);
    }

    // ==== conversations and requests ====
    void exConversationChangeNotificationReceived(const ExConversationChangeNotification& notification,
                                                  const std::string& socketID) {
        changes_.exConversationChangeNotificationReceived(notification, socketID);
    }
    // Finds the stored conversation by id, else adopts a Pending one, else makes a new one. isLast
    // matters in the last case, where it decides whether a closed conversation is reported to the
    // delegate.
    void handleConversationDetails(const ConversationDetails& details, std::optional<bool> isLast) {
        lifecycle_.handleConversationDetails(details, isLast);
    }
    // A null conversation is ignored. Details without a state leave the stored state alone.
    void handleConversationDetailsWithExistingConversation(const Conversation& conversation,
                                                           const ConversationDetails& conversationDetails) {
        lifecycle_.handleConversationDetailsWithExistingConversation(conversation, conversationDetails);
    }
    // An unset flag counts as false. It has a say when the new conversation is already closed;
    // details without a brand id create nothing.
    void handleConversationDetailsWithNewConversation(const ConversationDetails& details,
                                                      std::optional<bool> invokeConversationResolvedDelegate) {
        lifecycle_.handleConversationDetailsWithNewConversation(details, invokeConversationResolvedDelegate);
    }
    // Without an assigned agent in the details the stored agent id is cleared.
    void setConversationParticipants(const Conversation& conversation, const ConversationDetails& conversationDetails) {
        lifecycle_.setConversationParticipants(conversation, conversationDetails);
    }
    void updateParticipants(const std::vector<std::string>& paritipantsIDs, const Conversation& conversation,
                            QVUserEntity::UserType userType) {
        lifecycle_.updateParticipants(paritipantsIDs, conversation, userType);
    }
    // exConversationChangeNotificationReceived ends with the same step, so a caller of both would
    // post the notifications twice.
    void dialogsOnConversationStateChanges(const ExConversationChangeNotification& notification) {
        changes_.dialogsOnConversationStateChanges(notification);
    }
    void handleTTRResponse(const std::shared_ptr<ExConversationChangeNotification::Result>& result) {
        timeToRespond_.handleTTRResponse(result);
    }

    // A null conversation, or one whose request is in flight, makes this return with neither
    // callback run, so callers cannot count on an answer to a repeated request.
    void requestConversationFromZEM(const Conversation& conversation, Completion completion, Failure failure) {
        creation_.requestConversationFromZEM(conversation, std::move(completion), std::move(failure));
    }
    // Null when no conversation is stored as Pending; with several, the first of the query's
    // result.
    Conversation getPendingConversation() { return creation_.getPendingConversation(); }
    // May be called again while sends are outstanding: messages in pendingMessageInSendingProcess
    // are skipped.
    void sendPendingMessages(const Conversation& conversation) { outcomes_.sendPendingMessages(conversation); }

    void retrieveNewMessages(const Conversation& conversation, std::optional<int> numberOfMessages,
                             std::function<void(const Messages&)> completion, Failure failure) {
        transcript_.retrieveNewMessages(conversation, numberOfMessages, std::move(completion), std::move(failure));
    }
    void sendUrgentRequest(const Conversation& conversation, bool urgentTTRType) {
        requests_.sendUrgentRequest(conversation, urgentTTRType);
    }
    void publishChatState(const Conversation& conversation, QVConversationEntity::ChatState chatState) {
        requests_.publishChatState(conversation, chatState);
    }
    void sendChatState(const Conversation& conversation, QVConversationEntity::ChatState chatState) {
        requests_.sendChatState(conversation, chatState);
    }
    // The completion gets the answer by reference; copy what must outlast the callback.
    void requestUploadURL(const Conversation& conversation, double fileSize, const std::string& fileExtention,
                          std::function<void(const RequestStovraURL&)> completion, Failure failure) {
        requests_.requestUploadURL(conversation, fileSize, fileExtention, std::move(completion), std::move(failure));
    }
    void requestDownloadURL(const Conversation& conversation, const std::shared_ptr<QVFileEntity>& file,
                            std::function<void(const RequestStovraURL&)> completion, Failure failure) {
        requests_.requestDownloadURL(conversation, file, std::move(completion), std::move(failure));
    }

    // ==== history ====
    void fetchHistoryQueryMessages(const std::vector<ConversationDetails>& conversationsDetails,
                                   const std::string& brandID) {
        // The change handling calls this once it has cleared shouldFetchHistoryQueryMessages, so a
        // later change notification does not start the fetch again while the flag stays false.
        history_.fetchHistoryQueryMessages(conversationsDetails, brandID);
    }

private:
    ZEMConversationHandler();

    // The roles, in the order they are made: each is given the ones it uses.
    BaseConversationManager factory_;
    // *this is passed while the handler is still being built: its HandlerContext base is complete,
    // the members further down are not, so a role may store the references it gets but must not
    // use later roles in its constructor. Reordering these members could hand out objects that are
    // not made yet.
    EventPublisher publisher_{*this};
    MessageFailures failures_{*this};
    ConversationCreation creation_{*this};
    // Made before pipeline_, which needs it, so it gets the pipeline afterwards through
    // setMessageSending in the constructor.
    PublishOutcomes outcomes_{*this, failures_};
    PublishPipeline pipeline_{*this, publisher_, failures_, outcomes_, creation_};
    ContentEvents contentEvents_{*this, factory_};
    StatusEvents statusEvents_{*this};
    EventDistribution distribution_{*this, contentEvents_, statusEvents_, publisher_};
    OnlineEvents onlineEvents_{*this, distribution_, publisher_};
    TranscriptQuery transcript_{*this, distribution_};
    // Builds on transcript_, which in turn builds on distribution_, so fetched events can take the
    // path of live ones.
    HistoryFetch history_{*this, transcript_};
    ConversationRequests requests_{*this};
    TimeToRespond timeToRespond_{*this};
    // Gets creation_ because matching details to a conversation includes the lookup of a Pending
    // one.
    ConversationLifecycle lifecycle_{*this, creation_};
    // Built in the constructor's initializer list, last of all, because it takes lifecycle_,
    // timeToRespond_, history_ and the handler's own address wrapped in std::any.
    ConversationChanges changes_;
};

}  // namespace orvanta
