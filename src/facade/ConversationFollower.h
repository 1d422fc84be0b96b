#pragma once

#include "engine/handler/ZEMConversationHandlerDelegate.h"
#include "facade/FailedUploads.h"
#include "facade/MessagingDelegateForwarder.h"
#include "facade/MessagingMessage.h"
#include "facade/ToldChanges.h"
#include "persistence/entities/QVMessageEntity.h"
#include "persistence/messagelist/QVFetchedResultControllerDelegate.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/NotificationCenter.h"
#include "session/model/ConnectionState.h"
#include "session/model/QVModelDelegate.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvanta {

class BrandQuery;
class MessagingConversationDelegate;
class QVModel;

// A brand's conversation as a screen follows it, without the screen: registered with the
// session model under the brand's id (which opens the connection), its message list kept by a
// fetched-results controller, and the engine's and the off-hours reports of the
// brand handed to the host's conversation delegate, each change once. Main queue only.
class ConversationFollower final : public QVModelDelegate,
                                   public QVFetchedResultControllerDelegate,
                                   public ZEMConversationHandlerDelegate,
                                   public std::enable_shared_from_this<ConversationFollower> {
public:
    // sentTexts records the texts sent from here for the host that follows: an error about one
    // of them is that host's, also once the conversation is left.
    ConversationFollower(std::string referenceID, std::shared_ptr<QVModel> model,
                         std::weak_ptr<MessagingConversationDelegate> delegate,
                         MessagingDelegateForwarder::SentTexts sentTexts = {});
    ~ConversationFollower() override;
    ConversationFollower(const ConversationFollower&) = delete;
    ConversationFollower& operator=(const ConversationFollower&) = delete;

    // How a host names a stored status: the server's receipt (distributed) is "sent", the agent
    // side's ACCEPT "delivered", so the names follow the library's delivery order.
    static MessagingMessage::Status statusOf(QVMessageEntity::MessageStatus status);

    // Registers with the session model and lists the brand's messages.
    void start();
    // Leaves the session model; nothing is reported any more.
    void stop();
    // A reset is forgetting the consumer: the conversation waits for the new one before it
    // registers with the session (a follower started now registers only then).
    void consumerResetStarted();
    // The library forgot the consumer: the list starts empty and, while followed, the
    // conversation registers again, which opens the new consumer's session.
    void consumerWasReset();
    // Registered with the session (followed and not left), or left and the engine not done yet
    // with the texts the session held for it through a reset: the host still hears their 9990.
    bool isFollowing() const { return registered_ || unansweredHeld_ > 0; }

    const std::string& referenceID() const { return referenceID_; }
    std::string consumerID() const;
    ConnectionState connectionState() const;
    bool isReady() const;
    bool isStarting() const;
    // The stored rows, then the texts held through a reset that are not listed among them yet.
    std::vector<MessagingMessage> messages() const;
    void send(const std::string& text);
    // A text the session holds through a reset: listed from now on, reading sending, under the
    // event id given back, which it keeps once stored.
    std::string hold(const std::string& text);
    // The text held under that event id, sent as the new consumer, also when the host let go of
    // the conversation meanwhile (it reports nothing then, but the 9990 of such a text reaches
    // the host that followed it).
    void sendHeld(const std::string& eventID);

    // ---- QVModelDelegate ----
    // Its own key in the session's registry: a screen of the same brand registers beside it.
    std::string identifier() const override { return identifier_; }
    // The brand's active conversation as the library holds it now, never a copy kept from before:
    // a conversation opened elsewhere replaces the placeholder made here.
    std::shared_ptr<QVConversationEntity> conversation() const override;
    void connectionStateChanged(ConnectionState state) override;
    void connectionWillRetry(const std::string& reason, double retryAt) override;

    // ---- QVFetchedResultControllerDelegate ----
    void qvFetchedControllerDidChangeSection(QVFetchedResultController&, const platform::store::FetchedResultsSectionInfo&,
                                             std::size_t, ChangeType) override {}
    void qvFetchedControllerDidChangeObject(QVFetchedResultController&,
                                            const std::shared_ptr<platform::store::ManagedObject>&,
                                            const std::optional<IndexPath>&, ChangeType,
                                            const std::optional<IndexPath>&) override {}
    void qvFetchedControllerWillChangeContent(QVFetchedResultController&) override {}
    void qvFetchedControllerDidChangeContent(QVFetchedResultController&) override;
    void qvFetchedControllerDidInsert(QVFetchedResultController&, const std::shared_ptr<QVCustomObject>&,
                                      const IndexPath&) override;
    void qvFetchedControllerDidReplace(QVFetchedResultController&, const std::shared_ptr<QVCustomObject>&,
                                       const IndexPath&) override;
    void qvFetchedControllerDidRemove(QVFetchedResultController&, const std::shared_ptr<QVCustomObject>&,
                                      const IndexPath&) override;
    std::vector<std::string> qvFetchedControllerGetConversationIDsToDisplay(
        const std::vector<std::shared_ptr<QVConversationEntity>>& from, bool) override;

    // ---- ZEMConversationHandlerDelegate (the brand's reports only) ----
    void conversationDidResolve(const Conversation& conversation, bool isAgentSide,
                                const std::optional<platform::foundation::Date>& endTime) override;
    // A host has no survey to ask first: the conversation is resolved for it as for any close.
    void conversationDidResolveWithSurvey(const Conversation& conversation, bool isAgentSide,
                                          const std::optional<platform::foundation::Date>& endTime) override;
    void didReceiveTTRUpdate(const Conversation& conversation, const TTRModel& ttr) override;
    // The engine's report names the conversation; the process-wide chat-state notification,
    // which the stream also posts for an XMPP chat state, does not.
    void chatStateDidChange(const Conversation& conversation, const std::string& state) override;
    void newConversationCreated(const Conversation& conversation) override;
    // A conversation opened from here or from a screen of the brand (a text sent after a close)
    // is the brand's current one from now on: the list follows it.
    void conversationInitializedOnZEM(const Conversation& conversation) override;
    void didSend(const Messages& messages, const Conversation& conversation) override;
    void retrieveHistoryQueryMessagesStateDidChange(const std::shared_ptr<ConversationParamProtocol>& conversationQuery,
                                                    bool isFinished, int fetchedConversationCount,
                                                    const std::optional<Messages>& fetchedMessages) override;

private:
    bool isOfBrand(const Conversation& conversation) const;
    // Whether the message is in a conversation the list shows.
    bool lists(const QVMessageEntity& message) const;
    // The brand's conversation that is not closed, else a new one; the list follows it.
    std::shared_ptr<QVConversationEntity> currentConversation();
    // Lists the active conversation when the list does not show it yet.
    void followActiveConversation();
    // What the host was told follows the active conversation; a report of another changes nothing.
    void followToldChanges();
    void refetch();
    void messagesChanged() const;
    std::shared_ptr<MessagingConversationDelegate> liveDelegate() const;
    // Asks the brand's account configuration, as a screen that connects does.
    void askConfiguration();
    // The message made and published; null when none was (no store, no conversation, or a text
    // masking refuses).
    std::shared_ptr<QVMessageEntity> submit(const std::string& text, std::function<void()> answered,
                                            const std::optional<std::string>& eventID = std::nullopt);
    void heldTextAnswered();

    const std::string referenceID_;
    const std::string identifier_;
    std::shared_ptr<QVModel> model_;
    std::weak_ptr<MessagingConversationDelegate> delegate_;
    MessagingDelegateForwarder::SentTexts sentTexts_;
    std::unique_ptr<BrandQuery> query_;
    // The conversations the list shows, by handler id.
    std::vector<std::string> shownConversations_;
    std::shared_ptr<QVFetchedResultController> list_;
    // Ids handed out for the rows, by message (the store keeps one object per row).
    mutable std::map<std::shared_ptr<QVMessageEntity>, std::uint64_t> ids_;
    // A text held through a reset, listed until the list shows its stored row: as written while
    // the reset runs, then as its message once stored.
    struct HeldText {
        std::uint64_t id = 0;
        std::string eventID;
        std::string text;
        // What the row reads until stored: the text as masking leaves it.
        std::string shown;
        platform::foundation::Date when;
        std::shared_ptr<QVMessageEntity> stored;
    };
    // In the order written; read and pruned by messages().
    mutable std::vector<HeldText> held_;
    mutable std::uint64_t nextId_ = 1;
    ToldChanges told_;
    // Read by messages(), which is const to the host.
    mutable FailedUploads failedUploads_;
    platform::foundation::ObserverToken offHoursObserver_;
    bool registered_ = false;
    // A reset is under way: registering waits for the new consumer.
    bool waitingForReset_ = false;
    bool configurationAsked_ = false;
    // Texts held through a reset and sent after the host let go, not yet answered by the engine.
    int unansweredHeld_ = 0;
};

}  // namespace orvanta
