#pragma once

#include "engine/handler/ZEMConversationHandlerDelegate.h"
#include "engine/manager/BaseConversationManager.h"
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

namespace platform::dispatch {
class Timer;
}

namespace orvanta {

class ConversationParamProtocol;

// The engine's process-wide manager: the handler's delegate (logs each callback, posts some as
// notifications, keeps its bookkeeping, forwards to its own delegate), the per-brand
// subscription, time-to-respond and off-hours times, and the server clock difference.
// Main queue only.
class ZEMManager final : public BaseConversationManager,
                         public ZEMConversationHandlerDelegate,
                         public std::enable_shared_from_this<ZEMManager> {
public:
    using Date = platform::foundation::Date;

    // Made on first access (and made the handler's delegate then); never released.
    static ZEMManager& instance();

    // Receiver of the forwarded callbacks; nothing in the library assigns it.
    std::weak_ptr<ZEMConversationHandlerDelegate> delegate;
    // Brand id to the id of the brand's conversation subscription.
    std::map<std::string, std::string> subscriptions;
    // Per brand, the newest conversation-change time seen plus one millisecond (persisted).
    std::map<std::string, Date> lastSubscriptionsTimes;
    // Per brand, the end of the current off-hours delay (persisted).
    std::map<std::string, Date> offHoursTimes;
    // Per brand, the effective time-to-respond reported while the brand was in off-hours.
    std::map<std::string, Date> effectiveTTRTimes;
    // Server clock minus local clock, in milliseconds.
    std::int64_t clockDiff = 0;
    // Brands whose conversation an active controller serves.
    std::set<std::string> activeControllersOfBrands;

    // ---- manager: declarations ----
    using Conversation = std::shared_ptr<QVConversationEntity>;
    using Message = std::shared_ptr<QVMessageEntity>;
    using Messages = std::vector<Message>;
    using Error = platform::foundation::Error;
    using MessageCompletion = std::function<void(const Message&)>;
    using Failure = std::function<void(const Error&)>;

    // How a typed text was masked.
    enum class MaskingType { realTimeMasking, clientSideMasking, notMasked };
    // What a typed text becomes: messageText is stored and shown, sendText leaves the device.
    struct MaskingDecision {
        MaskingType maskingType = MaskingType::notMasked;
        std::string messageText;
        std::string sendText;
    };

    // MARK: core

    // The conversation's remote messages newer than its newest read remote message; none when
    // it has no read remote message.
    Messages getLatestUnreadMessages(const Conversation& conversation);

    // MARK: send entry, masking and resend

    // The masking decision for a text the consumer typed, from the masking settings. Nothing
    // (and an ERROR line) when masking is on and its pattern does not compile: such a text must
    // be neither sent nor stored. Every road on which typed text leaves the device uses it.
    std::optional<MaskingDecision> validateMessageMasking(const std::string& text);
    // Every literal occurrence of each match, in order, replaced by as many "*" as it has
    // characters.
    static std::string maskTextForMatch(const std::vector<std::string>& matches, const std::string& original);

    // Sends text typed by the consumer: masks it, makes the message (and the masked notice),
    // reports them with didSend and publishes the message.
    void sendMessage(const Conversation& conversation, const std::string& text, MessageCompletion completion,
                     Failure failure);
    // Publishes an existing message; one in error is put back to pending first. A masked
    // message whose text to send is gone stays in error and fails.
    void sendMessage(const Conversation& conversation, const Message& message, MessageCompletion completion,
                     Failure failure);
    void sendChatState(const Conversation& conversation, QVConversationEntity::ChatState chatState);
    // False when the conversation has no back-end id.
    bool requestUrgentResponse(const Conversation& conversation, bool urgent);
    // Uploads a photo message's file again, then sends it. Photo files are not kept on this
    // build: it fails later on the main queue.
    void uploadFileFromDisk(const Message& message, const Conversation& conversation, std::function<void()> completion,
                            Failure failure);

    // MARK: time to respond, off-hours and subscription times

    // Keeps date + 1 ms for the brand unless a time at least that late is kept; the map is
    // archived 10 s after the last accepted save.
    void saveSubscriptionTime(Date date, const std::string& brandID);
    void performArchiveSubscriptionTime();
    std::optional<Date> getEffectiveTTRTime(const std::string& brandID) const;
    // Without a date the brand's entry goes; the whole map is written to the suite every time.
    void setOffHoursTime(const std::optional<Date>& date, const std::string& brandID);
    std::optional<Date> getOffHoursTime(const std::string& brandID) const;
    // Whether an archive of the subscription times is pending (tests and diagnostics).
    bool isSubscriptionArchivePending() const;

    // MARK: helpers

    // The assigned agent's nickname; nothing without one.
    std::optional<std::string> agentNameUIRepresentation(const Conversation& conversation);
    // The separator notice saying who ended the conversation, stamped endTime + 0.01 s; nothing
    // for a close reason other than AGENT or CONSUMER, or when it is already the last message.
    Message createResolveLocalMessage(const Conversation& conversation, Date endTime);
    // The query's conversations still in state CREATED that never received anything.
    std::optional<std::vector<Conversation>> getInitialCreatedConversations(
        const std::shared_ptr<ConversationParamProtocol>& conversationQuery);
    void clearInitialCreatedConversations(const std::shared_ptr<ConversationParamProtocol>& conversationQuery);

    // MARK: callbacks (the handler's delegate)

    void conversationDidResolve(const Conversation& conversation, bool isAgentSide,
                                const std::optional<Date>& endTime) override;
    void retrieveHistoryQueryMessagesDidProgress(const std::shared_ptr<ConversationParamProtocol>& conversationQuery,
                                                 float completed, float total) override;
    void retrieveHistoryQueryMessagesStateDidChange(const std::shared_ptr<ConversationParamProtocol>& conversationQuery,
                                                    bool isFinished, int fetchedConversationCount,
                                                    const std::optional<Messages>& fetchedMessages) override;
    void didSend(const Messages& messages, const Conversation& conversation) override;
    void didReceive(const Messages& messages, const Conversation& conversation) override;
    void newConversationCreated(const Conversation& conversation) override;
    void urgentRequestDidFinish(const Conversation& conversation) override;
    void urgentRequestDidFail(const Conversation& conversation, const Error& error) override;
    void chatStateDidChange(const Conversation& conversation, const std::string& state) override;
    void messagesStatusDidChange(const Conversation& conversation, const Messages& messages) override;
    void conversationInitializedOnZEM(const Conversation& conversation) override;
    void didReceiveTTRUpdate(const Conversation& conversation, const TTRModel& ttr) override;

    // Asks the handler for the conversation's new messages (no count limit).
    void retrieveNewMessages(const Conversation& conversation, std::function<void(const Messages&)> completion,
                             Failure failure);
    // ---- end manager ----

    // Puts the manager back to its state after the initializer (tests only).
    void resetForTesting();

    // Constructed only by instance(); public for std::make_shared.
    struct Token {
        explicit Token() = default;
    };
    explicit ZEMManager(Token);

private:
    // ---- private: manager ----
    void loadPersistedTimes();
    // The client-only part of the masking decision; nothing when its pattern does not compile.
    std::optional<MaskingDecision> validateMessageMaskingForUnauthenticated(const std::string& text);
    std::shared_ptr<ZEMConversationHandlerDelegate> forwardTarget() const { return delegate.lock(); }

    // The pending delayed archive of the subscription times.
    std::shared_ptr<platform::dispatch::Timer> archiveSubscriptionTimer_;
    // ---- private: end manager ----
};

}  // namespace orvanta
