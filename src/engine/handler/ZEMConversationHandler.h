#pragma once

#include "persistence/entities/QVConversationEntity.h"
#include "persistence/entities/QVUserEntity.h"
#include "persistence/entities/QVLinkPreviewEntity.h"
#include "persistence/events/MessagingServiceEvent.h"
#include "protocol/notifications/OnlineEventDistribution.h"
#include "persistence/stack/GeneralManagerProtocol.h"
#include "protocol/notifications/ExConversationChangeNotification.h"
#include "platform/foundation/Error.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace platform::operation {
class OperationQueue;
}

namespace orvanta {

class NetworkConnectionProtocol;
class ConversationDetails;
class QVConversationEntity;
class QVFileEntity;
class QVMessageEntity;
class RequestStovraURL;
class QVModelProtocol;
class ZEMConversationHandlerDelegate;

// The conversation engine's central object: every request to the messaging back end goes
// through it, it applies what comes back to the store and reports to its delegate. One
// process-wide instance; main queue only, no locks. Its operations live in one source file per
// role (publishing, incoming events, conversations, requests, history).
class ZEMConversationHandler : public GeneralManagerProtocol {
public:
    using Conversation = std::shared_ptr<QVConversationEntity>;
    using Message = std::shared_ptr<QVMessageEntity>;
    using Messages = std::vector<Message>;
    using Error = platform::foundation::Error;
    using Completion = std::function<void()>;
    using Failure = std::function<void(const Error&)>;

    // The status an accept-status report carries.
    enum class MessagePublishStatus { Read, Accepted, Viewd, Error, Action };
    // The channel type of a dialog inside a conversation change.
    enum class ChannelTypes { MESSAGING, COBROWSE };

    static ZEMConversationHandler& instance();
    ZEMConversationHandler(const ZEMConversationHandler&) = delete;
    ZEMConversationHandler& operator=(const ZEMConversationHandler&) = delete;

    // Nothing of the handler is cleared on reset.
    void clearManager() override {}

    // ---- wiring (set by the Messaging object and the manager) ----
    std::shared_ptr<QVModelProtocol> qvModel;
    std::shared_ptr<NetworkConnectionProtocol> socket;
    std::weak_ptr<ZEMConversationHandlerDelegate> delegate;

    // Handler ids of the conversations whose creation request is in flight.
    std::set<std::string> conversationsPendingInitialization;
    // Messages handed to the publish pipeline by sendPendingMessages whose outcome is
    // outstanding; by object identity.
    std::set<Message> pendingMessageInSendingProcess;

    bool shouldFetchHistoryQueryMessages() const { return shouldFetchHistoryQueryMessages_; }
    void setShouldFetchHistoryQueryMessages(bool value);
    bool isFetchingHistoryQueryMessages() const { return isFetchingHistoryQueryMessages_; }
    void setIsFetchingHistoryQueryMessages(bool value);
    // Made on first use; runs the history fetch operations.
    platform::operation::OperationQueue& operationsQueue();
    bool hasOperationsQueue() const { return operationsQueue_ != nullptr; }

    // The delegate while it lives; null when unset or gone.
    std::shared_ptr<ZEMConversationHandlerDelegate> currentDelegate() const { return delegate.lock(); }

    // Puts the handler back to its initial state (tests only).
    void resetForTesting();

    // ==== publishing (ZEMConversationHandlerPublish.cpp) ====
    // ---- publish: declarations ----
    // (Elaborated names: the answer types are declared here without their headers.)
    using PublishCompletion = std::function<void(const class PublishEvent&)>;

    // Sends one of the consumer's messages: re-uploads a photo that is not synced, has a
    // conversation without back-end id created first (the message then goes out with the
    // conversation's pending messages), else publishes it through handleMessage.
    void publishMessage(const Conversation& conversation, const Message& message, const std::string& userID,
                        Completion completion, Failure failure);
    // publishMessage on behalf of the session model's local user; completion gets the message.
    void sendMessageIfPossible(const Conversation& conversation, const Message& message,
                               std::function<void(const Message&)> completion, Failure failure);
    // The send step proper: send time-out, content by message kind, publishing. Every call
    // for a conversation with a back-end id ends in exactly one of completion or failure.
    void handleMessage(const Conversation& conversation, const Message& message, const std::string& userID,
                       const std::optional<std::string>& preview, Completion completion, Failure failure);
    // Puts a message that cannot be sent into error (a uid of its own, timestamp kept before the
    // last message of a closed conversation), tells the delegate and posts SDK_ERROR 9990.
    void markMessageAsError(const Conversation& conversation, const Message& message);
    // An error message of a closed conversation, not earlier than its last message, moves to one
    // second before that message.
    void updateMessageTimestampIfNeeded(const Message& message);
    bool isValidUserPhotoMessage(const Message& message, const std::optional<std::string>& preview);
    // Past the message's last sending time plus the configured send time-out (the limit itself
    // has not timed out).
    bool reachedSendingMessageTimeout(const Message& message);

    // The content event of an outgoing message; gives the message a new event id.
    nlohmann::json createMessageContentEvent(const Message& message, const nlohmann::json& messageEventContent,
                                             const std::optional<std::string>& preview,
                                             const std::optional<std::string>& contentType);
    // Wraps the event in the outgoing envelope and sends it when its "message" is a text; the
    // answer reaches exactly one of the callbacks later on the main queue. Any other event is
    // dropped without a callback (callers that need an outcome check isPublishableEvent first).
    void publishMessagingEvent(const Conversation& conversation, MessagingServiceEvent::MessagingServiceEventType type,
                               nlohmann::json event, const std::optional<nlohmann::json>& metadata,
                               const std::string& userID, PublishCompletion publishCompletion,
                               Failure publishFailure);
    // Whether publishMessagingEvent would put the event on the wire.
    static bool isPublishableEvent(const nlohmann::json& event);
    // Accept-status report of the messages of one conversation.
    void updateMessagePublishStatus(const Conversation& conversation, const Messages& messages,
                                    const std::optional<nlohmann::json>& metadata, MessagePublishStatus status,
                                    Completion completion, Failure failure);

    // -- publish outcomes --
    // Asks for (or withdraws) urgency; false for a conversation without back-end id.
    bool requestUrgentResponse(const Conversation& conversation, bool urgent);
    // The answer to a new-conversation request: opens the conversation under the back end's id,
    // then completion and conversationInitializedOnZEM; without an id, failure 402.
    void handleRequestNewConversationResponse(const class RequestConversation& requestConversationResponse,
                                              const Conversation& conversation, Completion completion,
                                              Failure failure);
    // The failure of the ACCEPT report of received agent messages: logged only.
    void acceptStatusPublishFailed(const Error& error);
    // ---- end publish ----

    // ==== incoming events (ZEMConversationHandlerIncoming.cpp) ====
    // ---- incoming: declarations ----
    using ServiceEvent = std::shared_ptr<MessagingServiceEvent>;
    using ServiceEventBody = std::shared_ptr<GeneralResponse::ContentEventBody>;
    using ServiceDistributionType = MessagingServiceEvent::NotificationDistributionType;

    // Turns a received event body into an event of the conversation: resolves the sender (a
    // sender the store does not know is stored with an empty profile and the type of its role).
    // With updateAcceptSequence the sequence is recorded at once; the live and transcript roads
    // pass false and let handleOnlineEventsForMessageEvent record it once the event is applied.
    // Null when the body gives no event. handleConsumerMessages is not read.
    ServiceEvent acceptEventDistribution(const ServiceEventBody& body, const std::optional<std::string>& senderID,
                                  const Conversation& conversation, ServiceDistributionType distributionType,
                                  std::optional<bool> handleConsumerMessages, bool updateAcceptSequence);
    // Records the event's sequence as received in its conversation and schedules the save.
    void updateAcceptSequence(const ServiceEvent& event);
    // Applies one event by kind (accept status, chat state, content) and records its sequence
    // only when the event was applied or recognised as already stored: a refused event stays
    // missing so a later query can fetch it. Returns the newly stored message of a content event.
    Message handleOnlineEventsForMessageEvent(const ServiceEvent& event);
    // The end of a transcript answer applied without a completion: reports the agent's messages
    // (and asks for their ACCEPT) and the consumer's echoed ones.
    void contentMessagesReceived(const Messages& agentMessages, const Messages& consumerMessages);
    // Stored messages whose link preview is still loading, and preview items whose image is
    // still downloading (any letter case).
    Messages getLoadingLinkPreviewMessages();
    std::vector<std::shared_ptr<QVLinkPreviewEntity>> getLoadingLinkPreviewCustomItems();

    // One content event: brings a stored message up to date (matched by event id, then uid) and
    // returns null, or stores the new message and returns it; null also for a refused event.
    Message handleContentEvent(const ServiceEvent& event);
    // Makes the message of an event that matched nothing; null when the event is refused.
    Message handleNewMessageEvent(const ServiceEvent& event);
    // Moves the messages named by sequence (and their forms) to the reported status.
    void handleAcceptStatusEvent(const ServiceEvent& event);
    // Keeps the conversation's chat state; reports another participant's change.
    void handleChatStateEvent(const ServiceEvent& event);

    // The live entry for one ".zem.ms.OnlineEventDistribution": applies the event to its stored
    // conversation; returns the new remote or controller message, else null.
    Message onlineEventDistributionReceived(const OnlineEventDistribution& notification);
    // ---- end incoming ----

    // ==== conversations and requests (ZEMConversationHandlerConversations.cpp,
    //      ZEMConversationHandlerRequests.cpp) ====
    // ---- conversations: declarations ----
    // -- change notifications and conversation details --
    // Applies a subscription answer of the brand socketID: the changes in order of start time,
    // the time to respond of open conversations, the brand's subscription time, a running
    // off-hours period, the first history fetch of the run and the co-browse dialogs.
    void exConversationChangeNotificationReceived(const ExConversationChangeNotification& notification,
                                                  const std::string& socketID);
    // isLast: the change is the newest of its notification.
    void handleConversationDetails(const ConversationDetails& details, std::optional<bool> isLast);
    void handleConversationDetailsWithExistingConversation(const Conversation& conversation,
                                                           const ConversationDetails& conversationDetails);
    void handleConversationDetailsWithNewConversation(const ConversationDetails& details,
                                                      std::optional<bool> invokeConversationResolvedDelegate);
    void setConversationParticipants(const Conversation& conversation, const ConversationDetails& conversationDetails);
    void updateParticipants(const std::vector<std::string>& paritipantsIDs, const Conversation& conversation,
                            QVUserEntity::UserType userType);
    // Posts "QVMessagingDialog" + "COBROWSE" for every co-browse dialog with metadata.
    void dialogsOnConversationStateChanges(const ExConversationChangeNotification& notification);
    // Time to respond and off-hours of an open conversation's change.
    void handleTTRResponse(const std::shared_ptr<ExConversationChangeNotification::Result>& result);

    // -- new conversations and pending messages --
    // Creates the conversation on the back end. While the application is not active the request
    // waits until it becomes active; every request that is sent ends in completion or failure.
    void requestConversationFromZEM(const Conversation& conversation, Completion completion, Failure failure);
    // The stored conversation in state PENDING (the first one when there are several).
    Conversation getPendingConversation();
    // Publishes again, once each, the consumer's pending messages of the conversation.
    void sendPendingMessages(const Conversation& conversation);

    // -- requests --
    // Queries the events newer than the newest stored message and applies them.
    void retrieveNewMessages(const Conversation& conversation, std::optional<int> numberOfMessages,
                             std::function<void(const Messages&)> completion, Failure failure);
    void sendUrgentRequest(const Conversation& conversation, bool urgentTTRType);
    void publishChatState(const Conversation& conversation, QVConversationEntity::ChatState chatState);
    void sendChatState(const Conversation& conversation, QVConversationEntity::ChatState chatState);
    void requestUploadURL(const Conversation& conversation, double fileSize, const std::string& fileExtention,
                          std::function<void(const RequestStovraURL&)> completion, Failure failure);
    void requestDownloadURL(const Conversation& conversation, const std::shared_ptr<QVFileEntity>& file,
                            std::function<void(const RequestStovraURL&)> completion, Failure failure);
    // ---- end conversations ----

    // ==== history (ZEMConversationHandlerHistory.cpp) ====
    // ---- history: declarations ----
    // Brings the stored copies of the brand's newest conversations named in the details up to
    // date (the newest one and maxPreviousConversationToPresent before it), two queries at a
    // time, reporting progress and the end to the delegate. Main queue.
    void fetchHistoryQueryMessages(const std::vector<ConversationDetails>& conversationsDetails,
                                   const std::string& brandID);
    // ---- end history ----

private:
    ZEMConversationHandler();

    bool shouldFetchHistoryQueryMessages_ = true;
    bool isFetchingHistoryQueryMessages_ = false;
    std::shared_ptr<platform::operation::OperationQueue> operationsQueue_;

    // ---- private: publish ----
    void publishSucceeded(const PublishEvent& answer, const Conversation& conversation, const Message& message,
                          const Completion& completion, const Failure& failure);
    void publishFailed(const Error& error, const Conversation& conversation, const Message& message,
                       const Failure& failure);
    void releaseMessagesWaitingForCreation(const Messages& waiting);
    // The caller's outcome of a message that waits for its conversation to be made on the back
    // end: it comes with that message's send by the conversation's pending pass, or with the
    // creation's failure. Settling an unknown message does nothing.
    struct CreationWaiter {
        Completion completion;
        Failure failure;
    };
    std::map<Message, CreationWaiter> messagesWaitingForConversation_;
    void settleCreationWaiter(const Message& message, const Error* error);
    void conversationCreated(const Conversation& conversation);
    void conversationCreationFailed(const Error& error, const Conversation& conversation, const Message& message,
                                    const Failure& failure);
    // ---- private: end publish ----
    // ---- private: incoming ----
    // What the handler made of one received event.
    enum class EventDisposition { applied, alreadyStored, refused };
    struct ContentEventOutcome {
        EventDisposition disposition = EventDisposition::refused;
        Message message;
    };
    ContentEventOutcome applyContentEvent(const ServiceEvent& event);
    ContentEventOutcome applyNewMessageEvent(const ServiceEvent& event);
    EventDisposition applyAcceptStatusEvent(const ServiceEvent& event);
    EventDisposition applyChatStateEvent(const ServiceEvent& event);
    Message findStoredMessage(const ServiceEvent& event);
    // Has the file store make the file of a received file message (the event's content).
    void prepareFileOfMessage(const Message& message, const ServiceEvent& event);
    // ---- private: end incoming ----
    // ---- private: conversations ----
    struct DeferredConversationRequest {
        Conversation conversation;
        std::string brandID;
        Completion completion;
        Failure failure;
    };
    void updateExConversationSubscriptionTime(const std::optional<std::string>& brandID,
                                              const std::optional<platform::foundation::Date>& lastUpdateTime);
    void sendConversationRequest(const Conversation& conversation, const std::string& brandID, Completion completion,
                                 Failure failure);
    void sendDeferredConversationRequests();
    // New-conversation requests made while the application was not active.
    std::vector<DeferredConversationRequest> deferredConversationRequests_;
    // The observer that sends them once it is (0: none registered).
    std::uint64_t applicationActiveObserver_ = 0;
    // ---- private: end conversations ----
    // ---- private: history ----
    // ---- private: end history ----
};

std::string_view rawValue(ZEMConversationHandler::MessagePublishStatus status);

}  // namespace orvanta
