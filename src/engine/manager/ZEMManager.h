#pragma once

#include "engine/factory/BaseConversationManager.h"
#include "engine/handler/ManagerServices.h"
#include "engine/handler/ZEMConversationHandlerDelegate.h"
#include "engine/manager/CallbackForwarder.h"
#include "engine/manager/FileSharing.h"
#include "engine/manager/MessageMasking.h"
#include "engine/manager/PlaceholderConversations.h"
#include "engine/manager/ResolveNotices.h"
#include "engine/manager/SendEntry.h"
#include "engine/manager/SubscriptionTimes.h"
#include "persistence/entities/QVConversationEntity.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Error.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvanta {

class ConversationParamProtocol;

// The engine's process-wide manager: the handler's delegate (logs each callback, posts some as
// notifications, keeps its bookkeeping, forwards to its own delegate), the per-brand
// subscription, time-to-respond and off-hours times, the server clock difference, and the
// consumer's send entries. It is the entry point: the work is done by the role objects it owns
// (sending, masking, times, notices, callbacks). Main queue only.
class ZEMManager final : public BaseConversationManager,
                         public ZEMConversationHandlerDelegate,
                         public ManagerServices,
                         public std::enable_shared_from_this<ZEMManager> {
private:
    // The roles, made before the fields below that name their state.
    SubscriptionTimes times_;
    MessageMasking masking_;
    ResolveNotices notices_{*this};
    PlaceholderConversations placeholders_;
    CallbackForwarder callbacks_{notices_, placeholders_, times_};
    SendEntry send_{masking_, *this, callbacks_};
    FileSharing files_{*this, callbacks_, send_};

public:
    using Date = platform::foundation::Date;
    using Conversation = std::shared_ptr<QVConversationEntity>;
    using Message = std::shared_ptr<QVMessageEntity>;
    using Messages = std::vector<Message>;
    using Error = platform::foundation::Error;
    using MessageCompletion = std::function<void(const Message&)>;
    using Failure = std::function<void(const Error&)>;
    using MaskingType = MessageMasking::MaskingType;
    using MaskingDecision = MessageMasking::MaskingDecision;

    // Made on first access (and made the handler's delegate and manager then); never released.
    static ZEMManager& instance();

    // Receiver of the forwarded callbacks; the conversation screen makes itself this one.
    std::weak_ptr<ZEMConversationHandlerDelegate>& delegate = callbacks_.delegate;
    // The Messaging object's receiver of the same callbacks, left in place by the screen.
    std::weak_ptr<ZEMConversationHandlerDelegate>& hostReceiver = callbacks_.hostReceiver;
    // Brand id to the id of the brand's conversation subscription.
    std::map<std::string, std::string> subscriptions;
    // Per brand, the newest conversation-change time seen plus one millisecond (persisted).
    std::map<std::string, Date>& lastSubscriptionsTimes = times_.lastSubscriptionsTimes;
    // Per brand, the end of the current off-hours delay (persisted).
    std::map<std::string, Date>& offHoursTimes = times_.offHoursTimes;
    // Per brand, the effective time-to-respond reported while the brand was in off-hours.
    std::map<std::string, Date>& effectiveTTRTimes = times_.effectiveTTRTimes;
    // Server clock minus local clock, in milliseconds.
    std::int64_t clockDiff = 0;
    // Brands whose conversation an active controller serves.
    std::set<std::string> activeControllersOfBrands;
    bool hasActiveControllerForBrand(const std::string& brandID) const {
        return activeControllersOfBrands.contains(brandID);
    }

    // MARK: core

    // The conversation's remote messages newer than its newest read remote message, in time
    // order; all of them when it has no read remote message.
    Messages getLatestUnreadMessages(const Conversation& conversation);

    // MARK: send entry, masking and resend

    std::optional<MaskingDecision> validateMessageMasking(const std::string& text) {
        return masking_.validateMessageMasking(text);
    }
    static std::string maskTextForMatch(const std::vector<std::string>& matches, const std::string& original) {
        return MessageMasking::maskTextForMatch(matches, original);
    }
    // Sends text typed by the consumer: masks it, makes the message (and the masked notice),
    // reports them with didSend and publishes the message. Gives the message made, if any. eventID,
    // when given, is the id it travels under instead of a new one.
    Message sendMessage(const Conversation& conversation, const std::string& text, MessageCompletion completion,
                        Failure failure, const std::optional<std::string>& eventID = std::nullopt) {
        return send_.sendMessage(conversation, text, std::move(completion), std::move(failure), eventID);
    }
    // Publishes an existing message; one in error is put back to pending first.
    void sendMessage(const Conversation& conversation, const Message& message, MessageCompletion completion,
                     Failure failure) {
        send_.sendMessage(conversation, message, std::move(completion), std::move(failure));
    }
    void sendChatState(const Conversation& conversation, QVConversationEntity::ChatState chatState) {
        send_.sendChatState(conversation, chatState);
    }
    // False when the conversation has no back-end id.
    bool requestUrgentResponse(const Conversation& conversation, bool urgent) {
        return send_.requestUrgentResponse(conversation, urgent);
    }

    // MARK: photo sharing

    // Sends a photo the user picked, with its caption: prepared, made a photo message, uploaded
    // to the object store and published.
    void uploadFileFromImageInfo(const UploadInfo::ImageInfo& imageInfo, const std::string& caption,
                                 const Conversation& conversation, std::function<void()> completion, Failure failure) {
        files_.uploadFileFromImageInfo(imageInfo, caption, conversation, std::move(completion), std::move(failure));
    }
    // A picked photo of the brand the library cannot use, refused before it was sent: the host
    // is told.
    static void reportPhotoNotSent(const std::string& brandID, const Error& cause) {
        FileSharing::reportPhotoNotSent(brandID, cause);
    }
    // Uploads a photo message's file again, then publishes the message.
    void uploadFileFromDisk(const Message& message, const Conversation& conversation, std::function<void()> completion,
                            Failure failure) override {
        files_.uploadFileFromDisk(message, conversation, std::move(completion), std::move(failure));
    }
    // Downloads the full photo of a received photo message and hands it over decoded.
    void downloadFile(const Conversation& conversation, const std::shared_ptr<QVFileEntity>& file,
                      FileSharing::ImageCompletion completion, Failure failure) {
        files_.downloadFile(conversation, file, std::move(completion), std::move(failure));
    }
    void requestUploadURL(const Conversation& conversation, double fileSize, const std::string& fileExtention,
                          FileSharing::URLCompletion completion, Failure failure) {
        files_.requestUploadURL(conversation, fileSize, fileExtention, std::move(completion), std::move(failure));
    }
    void requestDownloadURL(const Conversation& conversation, const std::shared_ptr<QVFileEntity>& file,
                            FileSharing::URLCompletion completion, Failure failure) {
        files_.requestDownloadURL(conversation, file, std::move(completion), std::move(failure));
    }

    // MARK: time to respond, off-hours and subscription times

    void saveSubscriptionTime(Date date, const std::string& brandID) override {
        times_.saveSubscriptionTime(date, brandID);
    }
    void performArchiveSubscriptionTime() { times_.performArchiveSubscriptionTime(); }
    std::optional<Date> getEffectiveTTRTime(const std::string& brandID) const override {
        return times_.getEffectiveTTRTime(brandID);
    }
    void setEffectiveTTRTime(const std::optional<Date>& date, const std::string& brandID) override {
        times_.setEffectiveTTRTime(date, brandID);
    }
    void setOffHoursTime(const std::optional<Date>& date, const std::string& brandID) override {
        times_.setOffHoursTime(date, brandID);
    }
    std::optional<Date> getOffHoursTime(const std::string& brandID) const override {
        return times_.getOffHoursTime(brandID);
    }
    // Whether an archive of the subscription times is pending (tests and diagnostics).
    bool isSubscriptionArchivePending() const { return times_.isSubscriptionArchivePending(); }
    std::int64_t serverClockDifference() const override { return clockDiff; }

    // MARK: helpers

    std::optional<std::string> agentNameUIRepresentation(const Conversation& conversation) {
        return notices_.agentNameUIRepresentation(conversation);
    }
    Message createResolveLocalMessage(const Conversation& conversation, Date endTime) override {
        return notices_.createResolveLocalMessage(conversation, endTime);
    }
    std::optional<std::vector<Conversation>> getInitialCreatedConversations(
        const std::shared_ptr<ConversationParamProtocol>& conversationQuery) {
        return placeholders_.getInitialCreatedConversations(conversationQuery);
    }
    void clearInitialCreatedConversations(const std::shared_ptr<ConversationParamProtocol>& conversationQuery) override {
        placeholders_.clearInitialCreatedConversations(conversationQuery);
    }

    // MARK: callbacks (the handler's delegate)

    void conversationDidResolve(const Conversation& conversation, bool isAgentSide,
                                const std::optional<Date>& endTime) override {
        callbacks_.conversationDidResolve(conversation, isAgentSide, endTime);
    }
    void conversationDidResolveWithSurvey(const Conversation& conversation, bool isAgentSide,
                                          const std::optional<Date>& endTime) override {
        callbacks_.conversationDidResolveWithSurvey(conversation, isAgentSide, endTime);
    }
    void retrieveHistoryQueryMessagesDidProgress(const std::shared_ptr<ConversationParamProtocol>& conversationQuery,
                                                 float completed, float total) override {
        callbacks_.retrieveHistoryQueryMessagesDidProgress(conversationQuery, completed, total);
    }
    void retrieveHistoryQueryMessagesStateDidChange(const std::shared_ptr<ConversationParamProtocol>& conversationQuery,
                                                    bool isFinished, int fetchedConversationCount,
                                                    const std::optional<Messages>& fetchedMessages) override {
        callbacks_.retrieveHistoryQueryMessagesStateDidChange(conversationQuery, isFinished, fetchedConversationCount,
                                                              fetchedMessages);
    }
    void didSend(const Messages& messages, const Conversation& conversation) override {
        callbacks_.didSend(messages, conversation);
    }
    void didReceive(const Messages& messages, const Conversation& conversation) override {
        callbacks_.didReceive(messages, conversation);
    }
    void newConversationCreated(const Conversation& conversation) override {
        callbacks_.newConversationCreated(conversation);
    }
    void urgentRequestDidFinish(const Conversation& conversation) override {
        callbacks_.urgentRequestDidFinish(conversation);
    }
    void urgentRequestDidFail(const Conversation& conversation, const Error& error) override {
        callbacks_.urgentRequestDidFail(conversation, error);
    }
    void chatStateDidChange(const Conversation& conversation, const std::string& state) override {
        callbacks_.chatStateDidChange(conversation, state);
    }
    void messagesStatusDidChange(const Conversation& conversation, const Messages& messages) override {
        callbacks_.messagesStatusDidChange(conversation, messages);
    }
    void conversationInitializedOnZEM(const Conversation& conversation) override {
        callbacks_.conversationInitializedOnZEM(conversation);
    }
    void didReceiveTTRUpdate(const Conversation& conversation, const TTRModel& ttr) override {
        callbacks_.didReceiveTTRUpdate(conversation, ttr);
    }
    void offHoursDidEnd(const Conversation& conversation) override { callbacks_.offHoursDidEnd(conversation); }

    // Asks the handler for the conversation's new messages (no count limit).
    void retrieveNewMessages(const Conversation& conversation, std::function<void(const Messages&)> completion,
                             Failure failure) override {
        callbacks_.retrieveNewMessages(conversation, std::move(completion), std::move(failure));
    }

    // Puts the manager back to its state after the initializer (tests only).
    void resetForTesting();

    // Constructed only by instance(); public for std::make_shared.
    struct Token {
        explicit Token() = default;
    };
    explicit ZEMManager(Token) {}

private:
    // Makes this manager the handler's delegate and the manager its roles reach.
    void attachToHandler();
};

}  // namespace orvanta
