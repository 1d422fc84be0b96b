#pragma once

#include "platform/foundation/NotificationCenter.h"
#include "platform/net/Reachability.h"
#include "platform/promise/Promise.h"
#include "session/model/ConnectionState.h"
#include "session/model/QVModelProtocol.h"
#include "session/network/ConnectionDelegate.h"
#include "session/network/MessagingConsumerProperties.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvanta {

class ConfigurationManagerProtocol;
class ConversationEngine;
class SessionStore;

// The session model: owns the library's connection to the messaging back end. Screens
// register as observers; a registration opens the connection unless it is connected or there
// is no network, and the last one leaving closes it. While an open is under way the state
// moves from connectingSilently to connecting (2 s) and stillConnecting (10 s). A stream lost
// with an error, an open that fails and a start-up chain refused by the back end are tried
// again with a growing wait (2 s, doubling up to 30 s, each cut by a random part) until the
// session is connected or the last observer has left; becoming active, the network coming back
// and the user sending a text try at once as well, out of turn: such an attempt that fails
// leaves the waiting one at its time and the next wait as long as it was. After each open the
// start-up chain runs once for each
// conversation that waits for it (server clock, subscription, pending messages, chat state,
// new messages), and every live event from the stream goes to the conversation engine.
//
// Everything runs on the main queue: the state, the registry, the reports, the stream's calls
// and every continuation. An open asked for while another is under way joins it.
class QVModel final : public QVModelProtocol,
                      public ConnectionDelegate,
                      public std::enable_shared_from_this<QVModel> {
public:
    // What the model works with besides the transport.
    struct Environment {
        std::shared_ptr<ConversationEngine> engine;
        // The stored model; the real one when empty.
        std::shared_ptr<SessionStore> store;
        // Makes the account-configuration manager over the model's transport (held weakly).
        std::function<std::shared_ptr<ConfigurationManagerProtocol>(std::weak_ptr<NetworkConnectionProtocol>)>
            makeConfigurationManager;
        // Makes the transport; a NetworkConnection when empty.
        std::function<std::shared_ptr<NetworkConnectionProtocol>(const MessagingConsumerProperties&,
                                                                  const std::string& userID)>
            makeNetworkConnection;
        // Told of each transport the model makes (a reset forgets the consumer's and the next
        // one is made for the new consumer), so that those who send through it follow.
        std::function<void(QVModel&, const std::shared_ptr<NetworkConnectionProtocol>&)> transportMade;
        // The network monitor (not owned); null when none can be made.
        platform::net::Reachability* reachability = &platform::net::Reachability::shared();
        // A number in [0, 1) drawn for each wait before a new attempt; random when empty.
        std::function<double()> retryJitter;
    };

    // Seconds an open shows connectingSilently, then connecting before stillConnecting.
    static constexpr double SilentConnectingInterval = 2.0;
    static constexpr double ConnectingInterval = 8.0;
    // Seconds before the first new attempt after a lost stream or a failed open; each further
    // attempt in a row waits twice as long, up to MaxRetryDelay. Each wait is shortened by up
    // to RetryJitter of it, so that clients dropped together do not all come back together.
    static constexpr double RetryDelay = 2.0;
    static constexpr double MaxRetryDelay = 30.0;
    static constexpr double RetryJitter = 0.2;
    // The code of the error (domain "Messaging") posted as SDK_ERROR when the back end refuses a
    // brand's subscription for good; the host finds it named.
    static constexpr long SubscriptionRefusedCode = 5002;
    // Seconds an account configuration may be served from the cache.
    static constexpr std::int64_t ConfigurationMaxCacheTime = 1400;

    static std::shared_ptr<QVModel> create(MessagingConsumerProperties consumerProperties, Environment environment);
    // Only through create(), which starts the model once it is shared.
    struct Token {
        explicit Token() = default;
    };
    QVModel(Token, MessagingConsumerProperties consumerProperties, Environment environment);
    ~QVModel() override;
    QVModel(const QVModel&) = delete;
    QVModel& operator=(const QVModel&) = delete;

    // ---- QVModelProtocol ----
    std::shared_ptr<QVUserEntity> localUser() override;
    std::vector<Conversation> conversations() override;
    std::shared_ptr<NetworkConnectionProtocol> networkConnection() override;
    void addDelegate(const std::shared_ptr<QVModelDelegate>& delegate) override;
    void removeDelegate(const std::shared_ptr<QVModelDelegate>& delegate) override;
    // Answers completion first, then posts SDK_OBSELETE_VERSION when a minimum version is unmet.
    void configuration(const std::string& brandId,
                       std::function<void(const AccountConfiguration&)> completion) override;
    // Only while connected: the given conversation, or every open one.
    void retrieveNewMessages(const Conversation& conversation) override;
    void setStatus(const std::vector<std::shared_ptr<QVMessageEntity>>& messages, QVMessageEntity::MessageStatus status,
                   const Conversation& conversation) override;
    void connectNowIfWaiting() override;

    // ---- ConnectionDelegate ----
    void messageReceived(const nlohmann::json& message) override;
    void disconnected(const std::optional<platform::foundation::Error>& error) override;

    // Reopens for the registered observers (did-become-active, network back).
    void reopenConnection();
    // Ends the session for a consumer who is forgotten: the observers, the waiting start-up
    // chains and any new attempt are dropped, the stream is closed and the session reports
    // closed. The next read of the local user, the transport or the account configuration makes
    // them anew, so the next registration opens a fresh session (new discovery, new consumer).
    void resetSession();

    ConnectionState connectionState() const { return connectionState_; }
    const MessagingConsumerProperties& consumerProperties() const { return consumerProperties_; }
    int retryConnectCount() const { return retryConnectCount_; }
    // Whether a new attempt is waiting for its time.
    bool reconnectScheduled() const { return reconnectScheduled_; }
    // Whether the back end refused the brand's last subscription for good: asked again, it would
    // refuse again (a 4xx answer other than 408 and 429). Such a refusal is not tried again with
    // the back-off: it is logged at WARNING and posted as SDK_ERROR (SubscriptionRefusedCode),
    // once; the brand is asked again only when it registers anew or a new open subscribes the
    // conversations shown.
    bool subscriptionRefused(const std::string& brandId) const { return refusedSubscriptions_.count(brandId) != 0; }

private:
    void start();

    void setConnectionState(ConnectionState state);
    void reportConnectionState();
    std::vector<std::shared_ptr<QVModelDelegate>> liveDelegates() const;

    void startReachability();
    platform::promise::Promise<bool> openNetworkConnection();
    void updateConnectionProgress();
    // The next attempt after a failure, while an observer is registered.
    // Tries again after the back-off; the observers hear why the connection failed and when.
    void scheduleReconnect(const std::string& reason);
    // Drops a new attempt that waits for its time.
    void cancelReconnect();
    // The next attempt in a row, now.
    void reconnect();
    // Nobody is registered any more: the stream closes and the session says so at once.
    void closeSession();
    // Runs the start-up chain once for each conversation waiting for it on this connection;
    // catchUpAll adds the catch-up of every open conversation (a retry's).
    void runPendingStartUpChains(bool catchUpAll);
    void awaitStartUpChain(const Conversation& conversation);
    // Each live observer that shows a conversation waits for its start-up chain.
    void awaitShownConversations();
    void startUpChainFailed(const Conversation& conversation, const std::string& reason);
    // The brand's subscription was refused for good: its start-up chain ends here.
    void subscriptionRefusedForGood(const std::string& brandId, const platform::foundation::Error& error);

    // The start-up chains of one connect: the clock once, then each conversation's subscription
    // and catch-up; a null entry (or catchUpAll) catches up on the open conversations no other
    // entry names.
    void initializeConnection(const std::vector<Conversation>& chains, bool catchUpAll);
    void subscribe(const Conversation& conversation);
    // A conversation registering while connected: its brand's subscription and catch-up, unless
    // this connection has them or they are under way.
    void joinConnectedSession(const Conversation& conversation);
    void retrieveNewMessagesOf(const std::vector<Conversation>& list);
    platform::promise::Promise<nlohmann::json> subscriptionPromise(const std::string& brandId);
    void subscribed(const nlohmann::json& answer, const Conversation& conversation, const std::string& brandId);
    // The conversation a start-up chain goes on with: the one it began with, unless applying the
    // subscription's changes removed it, then the one the brand's observer shows now.
    Conversation liveConversation(const Conversation& conversation, const std::string& brandId) const;
    // Changes pushed on the stream under a subscription of this session go where a subscription
    // answer's go; false when the message is no such notification.
    bool changesReceived(const nlohmann::json& message);
    std::shared_ptr<ConfigurationManagerProtocol> configurationManager();

    const MessagingConsumerProperties consumerProperties_;
    Environment environment_;
    std::shared_ptr<QVUserEntity> localUser_;
    std::shared_ptr<NetworkConnectionProtocol> networkConnection_;
    std::shared_ptr<ConfigurationManagerProtocol> configurationManager_;
    ConnectionState connectionState_ = ConnectionState::initial;
    std::map<std::string, std::weak_ptr<QVModelDelegate>> delegates_;
    int retryConnectCount_ = 0;
    std::optional<platform::promise::Promise<bool>> openUnderWay_;
    // Conversations whose start-up chain runs after the next successful open; a null entry
    // stands for the chain without a conversation. Kept in order, each once.
    std::vector<Conversation> pendingStartUpChains_;
    // The last observer left and the stream's end has not come back yet.
    bool closePending_ = false;
    // A stream is up: its end comes back through disconnected().
    bool streamUp_ = false;
    // The state the observers heard last: each change is reported once.
    std::optional<ConnectionState> reportedState_;
    // Which session an open belongs to: one begun before a reset reports to nobody.
    std::uint64_t sessionGeneration_ = 0;
    // Subscription id to the brand it was recorded for.
    std::map<std::string, std::string> subscriptionBrands_;
    // Brands whose start-up chain or subscription is under way.
    std::set<std::string> subscribing_;
    // Brands whose last subscription the back end refused for good.
    std::set<std::string> refusedSubscriptions_;
    bool reconnectScheduled_ = false;
    // When the waiting attempt comes (seconds since 1970).
    double retryAt_ = 0;
    // The next successful open catches up on every open conversation and subscribes again for
    // each one shown (a retry's open).
    bool catchUpOnOpen_ = false;
    // Which scheduled attempt is current: one overtaken by an open is dropped.
    std::uint64_t reconnectGeneration_ = 0;
    platform::foundation::ObserverToken backgroundObserver_;
    platform::foundation::ObserverToken activeObserver_;
};

}  // namespace orvanta
