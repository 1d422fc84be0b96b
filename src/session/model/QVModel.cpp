#include "session/model/QVModel.h"

#include "persistence/entities/QVBrandEntity.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/entities/QVUserEntity.h"
#include "session/settings/AccountConfiguration.h"
#include "session/settings/ConfigurationManagerProtocol.h"
#include "foundation/constants/Fields.h"
#include "foundation/constants/QVNotificationName.h"
#include "foundation/constants/QVUserDefaultsKey.h"
#include "foundation/logging/LogsManager.h"
#include "foundation/utilities/Utils.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Date.h"
#include "platform/ui/app/UiNotifications.h"
#include "protocol/DroppedMember.h"
#include "protocol/GeneralResponse.h"
#include "protocol/ProtocolJson.h"
#include "protocol/notifications/ExConversationChangeNotification.h"
#include "protocol/notifications/OnlineEventDistribution.h"
#include "protocol/responses/GetClock.h"
#include "protocol/responses/SubscribeExConversations.h"
#include "session/model/ConnectionFailure.h"
#include "session/model/ConversationEngine.h"
#include "session/model/QVModelDelegate.h"
#include "session/model/SessionStore.h"
#include "session/model/StoredSession.h"
#include "session/network/NetworkConnection.h"
#include "session/network/ORVConnectionError.h"
#include "session/support/DescriptionText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>
#include <cmath>
#include <random>

namespace orvanta {

using platform::dispatch::Queue;
using platform::foundation::Date;
using platform::foundation::Error;
using platform::foundation::NotificationCenter;
using platform::promise::Promise;

namespace {

// The notification that carries a subscription's conversation changes.
constexpr const char* EX_CONVERSATION_CHANGE_NOTIFICATION = ".zem.aam.ExConversationChangeNotification";

// Milliseconds since 1970, truncated toward zero.
std::int64_t milliseconds(Date date) { return static_cast<std::int64_t>(std::trunc(date.timeIntervalSince1970() * 1000.0)); }

}  // namespace

std::shared_ptr<QVModel> QVModel::create(MessagingConsumerProperties consumerProperties, Environment environment) {
    auto model = std::make_shared<QVModel>(Token{}, std::move(consumerProperties), std::move(environment));
    model->start();
    return model;
}

QVModel::QVModel(Token, MessagingConsumerProperties consumerProperties, Environment environment)
    : consumerProperties_(std::move(consumerProperties)), environment_(std::move(environment)) {
    if (!environment_.store) environment_.store = std::make_shared<StoredSession>();
}

QVModel::~QVModel() {
    auto& center = NotificationCenter::defaultCenter();
    center.removeObserver(activeObserver_);
    center.removeObserver(backgroundObserver_);
}

void QVModel::start() {
    startReachability();
    if (environment_.store) environment_.store->loadUserID();
    std::weak_ptr<QVModel> weak = weak_from_this();
    auto& center = NotificationCenter::defaultCenter();
    // Entering the background forgets the retries and shows the session closed; the stream
    // stays up for an observer that did not leave.
    backgroundObserver_ = center.addObserver(
        std::weak_ptr<void>(weak_from_this()), platform::ui::notifications::ApplicationDidEnterBackground,
        [weak](const platform::foundation::Notification&) {
            auto self = weak.lock();
            if (!self) return;
            self->retryConnectCount_ = 0;
            QVLOG_TRACE("Connection Closed");
            self->setConnectionState(ConnectionState::closed);
        });
    activeObserver_ = center.addObserver(std::weak_ptr<void>(weak_from_this()),
                                         platform::ui::notifications::ApplicationDidBecomeActive,
                                         [weak](const platform::foundation::Notification&) {
                                             if (auto self = weak.lock()) self->reopenConnection();
                                         });
}

// ---- state ----

void QVModel::setConnectionState(ConnectionState state) {
    platform::dispatch::assertMain("QVModel::setConnectionState");
    connectionState_ = state;
    // Each assignment queues one report, which tells the state current when it runs.
    std::weak_ptr<QVModel> weak = weak_from_this();
    Queue::main().async([weak] {
        if (auto self = weak.lock()) self->reportConnectionState();
    });
}

void QVModel::reportConnectionState() {
    // Several assignments in a row come to one report of the state they left behind.
    const ConnectionState state = connectionState_;
    if (reportedState_ == state) return;
    reportedState_ = state;
    for (const auto& observer : liveDelegates()) observer->connectionStateChanged(state);
}

std::vector<std::shared_ptr<QVModelDelegate>> QVModel::liveDelegates() const {
    std::vector<std::shared_ptr<QVModelDelegate>> live;
    for (const auto& [key, entry] : delegates_) {
        if (auto observer = entry.lock()) live.push_back(std::move(observer));
    }
    return live;
}

// ---- fields made on first read ----

std::shared_ptr<QVUserEntity> QVModel::localUser() {
    if (!localUser_ && environment_.store) {
        localUser_ = environment_.store->localUser();
        // After a reset wiped the consumer id, the first read makes the new consumer's.
        if (!localUser_ || localUser_->uid().empty()) {
            environment_.store->loadUserID();
            localUser_ = environment_.store->localUser();
        }
    }
    return localUser_;
}

std::vector<QVModel::Conversation> QVModel::conversations() {
    if (!environment_.store) return {};
    return environment_.store->allOpenConversations();
}

std::shared_ptr<NetworkConnectionProtocol> QVModel::networkConnection() {
    if (!networkConnection_) {
        const auto user = localUser();
        const std::string userID = user ? user->uid() : std::string();
        if (environment_.makeNetworkConnection) {
            networkConnection_ = environment_.makeNetworkConnection(consumerProperties_, userID);
        } else {
            networkConnection_ = std::make_shared<NetworkConnection>(consumerProperties_, userID);
        }
        if (environment_.transportMade) environment_.transportMade(*this, networkConnection_);
    }
    return networkConnection_;
}

std::shared_ptr<ConfigurationManagerProtocol> QVModel::configurationManager() {
    if (!configurationManager_ && environment_.makeConfigurationManager) {
        configurationManager_ = environment_.makeConfigurationManager(networkConnection());
    }
    return configurationManager_;
}

// ---- registry ----

void QVModel::addDelegate(const std::shared_ptr<QVModelDelegate>& delegate) {
    if (!delegate) return;
    const std::string key = delegate->identifier();
    auto entry = delegates_.find(key);
    if (entry == delegates_.end()) {
        delegates_.emplace(key, delegate);
    } else if (entry->second.expired()) {
        // The observer under this key has gone: the new one takes its place.
        entry->second = delegate;
    }
    // While a close is under way the session only looks connected: the stream's end reopens.
    if (!closePending_ &&
        (connectionState_ == ConnectionState::connected || connectionState_ == ConnectionState::noNetwork)) {
        delegate->connectionStateChanged(connectionState_);
        if (connectionState_ == ConnectionState::connected) joinConnectedSession(delegate->conversation());
        return;
    }
    awaitStartUpChain(delegate->conversation());
    if (closePending_) return;
    openNetworkConnection();
}

void QVModel::joinConnectedSession(const Conversation& conversation) {
    // Without its brand's subscription a conversation never gets ready and hears none of its
    // conversation changes; a brand this connection already serves needs nothing more.
    const auto brand = conversation ? conversation->ownerBrand() : nullptr;
    if (!brand || brand->uid().empty()) return;
    const std::string brandId = brand->uid();
    if (subscribing_.count(brandId) != 0) return;
    if (std::any_of(subscriptionBrands_.begin(), subscriptionBrands_.end(),
                    [&brandId](const auto& entry) { return entry.second == brandId; })) {
        return;
    }
    subscribe(conversation);
}

void QVModel::removeDelegate(const std::shared_ptr<QVModelDelegate>& delegate) {
    if (!delegate) return;
    delegates_.erase(delegate->identifier());
    // An observer that has gone without leaving (a screen dropped with its window) keeps nobody
    // connected.
    std::erase_if(delegates_, [](const auto& entry) { return entry.second.expired(); });
    if (!delegates_.empty()) return;
    closeSession();
}

void QVModel::closeSession() {
    pendingStartUpChains_.clear();
    cancelReconnect();
    // The end of the stream comes back through disconnected(); only a stream that is up has one.
    if (streamUp_) closePending_ = true;
    // A transport never made has nothing to close (and making one now would make a consumer).
    if (networkConnection_) networkConnection_->close();
    retryConnectCount_ = 0;
    // Nobody waits for the stream's end: without observers the session is closed now.
    if (connectionState_ != ConnectionState::closed && connectionState_ != ConnectionState::noNetwork) {
        QVLOG_TRACE("Connection Closed");
        setConnectionState(ConnectionState::closed);
    }
}

void QVModel::resetSession() {
    platform::dispatch::assertMain("QVModel::resetSession");
    delegates_.clear();
    closeSession();
    // An open under way belongs to the consumer who was forgotten.
    ++sessionGeneration_;
    openUnderWay_.reset();
    catchUpOnOpen_ = false;
    // Subscriptions were the forgotten consumer's.
    subscriptionBrands_.clear();
    subscribing_.clear();
    refusedSubscriptions_.clear();
    localUser_.reset();
    networkConnection_.reset();
    configurationManager_.reset();
}

void QVModel::cancelReconnect() {
    ++reconnectGeneration_;
    reconnectScheduled_ = false;
}

// ---- opening ----

Promise<bool> QVModel::openNetworkConnection() {
    // One open at a time: a second caller waits for the one under way.
    if (openUnderWay_) return *openUnderWay_;
    Promise<bool> promise;
    openUnderWay_ = promise;
    std::weak_ptr<QVModel> weak = weak_from_this();
    const std::uint64_t session = sessionGeneration_;
    Queue::main().async([weak, promise, session] {
        auto self = weak.lock();
        if (!self || session != self->sessionGeneration_) return;
        self->setConnectionState(ConnectionState::initial);
        self->updateConnectionProgress();
        self->networkConnection()->open(self, [weak, promise, session](ConnectResults results) {
            auto model = weak.lock();
            if (!model || session != model->sessionGeneration_) return;
            model->openUnderWay_.reset();
            if (results.isSuccess() && model->delegates_.empty()) {
                // Everybody left while it opened: the stream closes again.
                model->streamUp_ = true;
                model->closePending_ = true;
                model->networkConnection()->close();
                promise.resolve(false);
                return;
            }
            if (results.isSuccess()) {
                QVLOG_TRACE("Did Connect");
                model->streamUp_ = true;
                // An attempt still waiting is overtaken by this open.
                ++model->reconnectGeneration_;
                model->reconnectScheduled_ = false;
                const bool retry = std::exchange(model->catchUpOnOpen_, false);
                // Every open drops the consumer's subscriptions at the back end: a retry's open
                // subscribes again for each conversation shown, or changes pushed while
                // connected would stop until the next reopen.
                if (retry) model->awaitShownConversations();
                // A start-up chain still to run decides whether the attempts in a row are over.
                if (model->pendingStartUpChains_.empty()) model->retryConnectCount_ = 0;
                model->setConnectionState(ConnectionState::connected);
                model->runPendingStartUpChains(retry);
                promise.resolve(true);
                return;
            }
            const Error error = results.errorValue().value_or(Error());
            model->catchUpOnOpen_ = false;
            QVLOG_ERROR("CONNECTION ERROR: " + error.localizedDescription());
            // Without observers the session was closed already; nobody is left to hear it failed.
            if (!model->delegates_.empty()) model->setConnectionState(ConnectionState::failed);
            promise.reject(error);
            model->scheduleReconnect(ConnectionFailure::reason(error));
        });
    });
    return promise;
}

namespace {

double randomFraction() {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    return std::uniform_real_distribution<double>(0.0, 1.0)(generator);
}

}  // namespace

void QVModel::scheduleReconnect(const std::string& reason) {
    if (delegates_.empty()) return;
    if (reconnectScheduled_) {
        // An attempt made out of turn failed: the waiting one keeps its time.
        for (const auto& observer : liveDelegates()) observer->connectionWillRetry(reason, retryAt_);
        return;
    }
    reconnectScheduled_ = true;
    const std::uint64_t generation = ++reconnectGeneration_;
    const int doublings = std::min(retryConnectCount_, 5);
    const double draw = environment_.retryJitter ? std::clamp(environment_.retryJitter(), 0.0, 1.0) : randomFraction();
    const double wait = std::min(RetryDelay * static_cast<double>(1 << doublings), MaxRetryDelay) * (1.0 - RetryJitter * draw);
    QVLOG_INFO("Connection failed (" + reason + "); trying again in " + DescriptionText::number(wait) + " s");
    retryAt_ = Date::now().timeIntervalSince1970() + wait;
    for (const auto& observer : liveDelegates()) observer->connectionWillRetry(reason, retryAt_);
    std::weak_ptr<QVModel> weak = weak_from_this();
    Utils::delay(wait, [weak, generation] {
        auto self = weak.lock();
        if (!self || generation != self->reconnectGeneration_) return;
        self->reconnect();
    });
}

void QVModel::reconnect() {
    cancelReconnect();
    if (delegates_.empty()) return;
    retryConnectCount_ += 1;
    // A retry catches up on the open conversations; start-up chains still waiting run with it.
    catchUpOnOpen_ = true;
    openNetworkConnection();
}

void QVModel::connectNowIfWaiting() {
    platform::dispatch::assertMain("QVModel::connectNowIfWaiting");
    // A user waiting for a text to go out should not wait for the back-off too. The attempt is
    // not one of the row: failing, it neither lengthens the back-off nor moves the waiting one.
    if (!reconnectScheduled_) return;
    QVLOG_INFO("Trying to connect again now for a message being sent");
    // Like the waiting attempt, it catches up on the open conversations once connected.
    catchUpOnOpen_ = true;
    openNetworkConnection();
}

void QVModel::awaitStartUpChain(const Conversation& conversation) {
    for (const auto& waiting : pendingStartUpChains_) {
        if (waiting == conversation) return;
    }
    pendingStartUpChains_.push_back(conversation);
}

void QVModel::runPendingStartUpChains(bool catchUpAll) {
    auto chains = std::move(pendingStartUpChains_);
    pendingStartUpChains_.clear();
    if (chains.empty()) {
        if (catchUpAll) retrieveNewMessages(nullptr);
        return;
    }
    initializeConnection(chains, catchUpAll);
}

void QVModel::updateConnectionProgress() {
    std::weak_ptr<QVModel> weak = weak_from_this();
    auto again = [weak] {
        if (auto self = weak.lock()) self->updateConnectionProgress();
    };
    switch (connectionState_) {
    case ConnectionState::initial:
        setConnectionState(ConnectionState::connectingSilently);
        Utils::delay(SilentConnectingInterval, again);
        break;
    case ConnectionState::connectingSilently:
        setConnectionState(ConnectionState::connecting);
        Utils::delay(ConnectingInterval, again);
        break;
    case ConnectionState::connecting:
        setConnectionState(ConnectionState::stillConnecting);
        break;
    default:
        break;
    }
}

void QVModel::awaitShownConversations() {
    for (const auto& observer : liveDelegates()) {
        if (auto conversation = observer->conversation()) awaitStartUpChain(conversation);
    }
}

void QVModel::reopenConnection() {
    if (delegates_.empty()) return;
    awaitShownConversations();
    if (closePending_) return;
    openNetworkConnection();
}

void QVModel::startReachability() {
    auto* reachability = environment_.reachability;
    if (!reachability) {
        setConnectionState(ConnectionState::noNetwork);
        return;
    }
    std::weak_ptr<QVModel> weak = weak_from_this();
    reachability->setWhenReachable([weak] {
        auto self = weak.lock();
        if (!self) return;
        if (!self->delegates_.empty()) {
            self->reopenConnection();
        } else {
            self->setConnectionState(ConnectionState::initial);
        }
    });
    reachability->setWhenUnreachable([weak] {
        if (auto self = weak.lock()) self->setConnectionState(ConnectionState::noNetwork);
    });
    reachability->startNotifier();
}

void QVModel::disconnected(const std::optional<Error>& error) {
    streamUp_ = false;
    if (closePending_) {
        closePending_ = false;
        // Someone registered while the close was under way: the session opens again for them.
        if (!delegates_.empty()) {
            openNetworkConnection();
            return;
        }
    } else if (error) {
        QVLOG_ERROR("DISCONNECTED with error: " + error->localizedDescription());
        if (!delegates_.empty()) {
            scheduleReconnect("connection lost: " + ConnectionFailure::reason(*error));
            return;
        }
    }
    retryConnectCount_ = 0;
    QVLOG_TRACE("Connection Closed");
    setConnectionState(ConnectionState::closed);
}

// ---- start-up chain ----

void QVModel::initializeConnection(const std::vector<Conversation>& chains, bool catchUpAll) {
    // A conversation of these brands joining before the clock's answer waits for their chains.
    for (const auto& conversation : chains) {
        const auto brand = conversation ? conversation->ownerBrand() : nullptr;
        if (brand) subscribing_.insert(brand->uid());
    }
    std::weak_ptr<QVModel> weak = weak_from_this();
    // The chains are the session's: once a reset forgot its consumer, their conversations are
    // rows of the store that went, whose brand nobody knows any more.
    const std::uint64_t session = sessionGeneration_;
    // One clock request serves every chain of the connect.
    auto afterClock = [weak, chains, catchUpAll, session] {
        auto self = weak.lock();
        if (!self || session != self->sessionGeneration_) return;
        bool catchUpRest = catchUpAll;
        for (const auto& conversation : chains) {
            if (conversation) {
                self->subscribe(conversation);
            } else {
                self->retryConnectCount_ = 0;
                catchUpRest = true;
            }
        }
        if (!catchUpRest) return;
        // The open conversations no chain of their own catches up on.
        std::vector<Conversation> rest;
        for (const auto& each : self->conversations()) {
            if (std::find(chains.begin(), chains.end(), each) == chains.end()) rest.push_back(each);
        }
        self->retrieveNewMessagesOf(rest);
    };
    networkConnection()
        ->getDictPromise(RequestType::getClock, nullptr)
        .then(Queue::main(),
              [weak, afterClock](const nlohmann::json& answer) {
                  auto self = weak.lock();
                  if (!self) return;
                  const GetClock clock(answer);
                  if (clock.body && clock.body->currentTime && self->environment_.engine) {
                      if (auto serverTime = clock.body->currentTime->int64Value()) {
                          self->environment_.engine->setClockDiff(*serverTime - milliseconds(Date::now()));
                      }
                  }
                  afterClock();
              })
        .catchError(Queue::main(), [weak, afterClock](const Error& error) {
            // The chain goes on with the last known clock difference, so the session never
            // shows "connected" without a subscription behind it.
            if (!weak.lock()) return;
            QVLOG_INFO("Clock request failed, keeping the last clock difference: " + error.localizedDescription());
            afterClock();
        });
}

void QVModel::subscribe(const Conversation& conversation) {
    std::weak_ptr<QVModel> weak = weak_from_this();
    const auto brand = conversation->ownerBrand();
    const std::string brandId = brand ? brand->uid() : std::string();
    subscribing_.insert(brandId);
    // An answer for a consumer a reset forgot is not the new consumer's subscription.
    const std::uint64_t session = sessionGeneration_;
    subscriptionPromise(brandId)
        .then(Queue::main(),
              [weak, conversation, brandId, session](const nlohmann::json& answer) {
                  auto model = weak.lock();
                  if (!model || session != model->sessionGeneration_) return;
                  model->subscribing_.erase(brandId);
                  model->subscribed(answer, conversation, brandId);
              })
        .catchError(Queue::main(), [weak, conversation, brandId, session](const Error& error) {
            auto model = weak.lock();
            if (!model || session != model->sessionGeneration_) return;
            model->subscribing_.erase(brandId);
            if (isLastingRefusal(error)) {
                model->subscriptionRefusedForGood(brandId, error);
                return;
            }
            QVLOG_ERROR(error.localizedDescription());
            model->startUpChainFailed(conversation, "subscription failed: " + ConnectionFailure::reason(error));
        });
}

Promise<nlohmann::json> QVModel::subscriptionPromise(const std::string& brandId) {
    std::int64_t minLastUpdatedTime = 0;
    if (environment_.engine) {
        if (auto time = environment_.engine->lastSubscriptionTime(brandId)) minLastUpdatedTime = milliseconds(*time);
    }
    const auto user = localUser();
    nlohmann::json payload = {
        {"agentIds", nullptr},
        {"consumerId", user ? user->uid() : std::string()},
        {"maxETTR", nullptr},
        {Fields::referenceID, brandId},
        {"convState", {"OPEN", "CLOSE", "LOCKED"}},
        {"maxLastUpdatedTime", nullptr},
        {"minLastUpdatedTime", minLastUpdatedTime},
    };
    return networkConnection()->getDictPromise(RequestType::subscribe, payload);
}

void QVModel::subscribed(const nlohmann::json& answer, const Conversation& conversation, const std::string& brandId) {
    const SubscribeExConversations subscription(answer);
    if (!subscription.body || !subscription.body->subscriptionId) {
        QVLOG_INFO("We've subscribed, but didn't get subscription id");
        startUpChainFailed(conversation, "the subscription was answered without an id");
        return;
    }
    retryConnectCount_ = 0;
    refusedSubscriptions_.erase(brandId);
    if (auto engine = environment_.engine) {
        engine->setSubscription(brandId, *subscription.body->subscriptionId);
        std::erase_if(subscriptionBrands_, [&brandId](const auto& entry) { return entry.second == brandId; });
        subscriptionBrands_[*subscription.body->subscriptionId] = brandId;
        engine->exConversationChangeNotificationReceived(ExConversationChangeNotification(answer), brandId);
        // A placeholder made on this device gives way to a conversation opened elsewhere.
        const auto current = liveConversation(conversation, brandId);
        if (current) {
            engine->sendPendingMessages(current);
            engine->publishChatState(current, ConversationEngine::ChatStateActive);
        }
        retrieveNewMessages(current);
        return;
    }
    retrieveNewMessages(conversation);
}

QVModel::Conversation QVModel::liveConversation(const Conversation& conversation, const std::string& brandId) const {
    if (conversation && !conversation->isDeleted() && conversation->managedObjectContext()) return conversation;
    for (const auto& observer : liveDelegates()) {
        const auto shown = observer->conversation();
        if (!shown || shown->isDeleted()) continue;
        const auto brand = shown->ownerBrand();
        if (brand && brand->uid() == brandId) return shown;
    }
    return nullptr;
}

void QVModel::subscriptionRefusedForGood(const std::string& brandId, const Error& error) {
    refusedSubscriptions_.insert(brandId);
    // The chain has ended: the attempts in a row are over, as after a chain that completes.
    retryConnectCount_ = 0;
    const std::string status = "HTTP status " + std::to_string(httpStatusOf(error).value_or(0));
    QVLOG_WARNING("Subscription refused by the back end (" + status + "): not tried again");
    const std::string why =
        "The back end refused to follow the brand's conversation (" + status + "); it is not tried again";
    NotificationCenter::defaultCenter().post(
        QVNotificationName::SDK_ERROR,
        Error("Messaging", SubscriptionRefusedCode, {{"Message", why}, {Error::LocalizedDescriptionKey, why}}));
}

void QVModel::startUpChainFailed(const Conversation& conversation, const std::string& reason) {
    setConnectionState(ConnectionState::failed);
    // The chain is tried again with the next attempt, over the stream that is still up.
    awaitStartUpChain(conversation);
    scheduleReconnect(reason);
}

// ---- incoming ----

void QVModel::messageReceived(const nlohmann::json& message) {
    const GeneralResponse envelope(message);
    if (!envelope.type || *envelope.type != ConversationEngine::ONLINE_EVENT_DISTRIBUTION) {
        changesReceived(message);
        return;
    }
    auto engine = environment_.engine;
    if (!engine) return;
    const auto stored = engine->onlineEventDistributionReceived(OnlineEventDistribution(message));
    if (!stored) return;
    const auto conversation = stored->ownerConversation();
    if (!conversation) return;
    for (const auto& observer : liveDelegates()) observer->messagesAdded({stored}, conversation);
}

bool QVModel::changesReceived(const nlohmann::json& message) {
    // Only a notification that carries a list of changes; the parse makes a missing list empty.
    const auto* body = ProtocolJson::object(message, "body");
    if (body == nullptr || ProtocolJson::array(*body, "changes") == nullptr) {
        const auto type = ProtocolJson::string(message, "type");
        if (!type) {
            DroppedMember::log("a received notification", "type",
                               DroppedMember::reason(ProtocolJson::member(message, "type"), DroppedMember::notText));
        } else if (*type != EX_CONVERSATION_CHANGE_NOTIFICATION) {
            DroppedMember::log("a received notification", "type", DroppedMember::unknownNotificationType);
        } else if (body == nullptr) {
            DroppedMember::log("a received conversation change notification", "body",
                               DroppedMember::reason(ProtocolJson::member(message, "body"), DroppedMember::notObject));
        } else {
            DroppedMember::log("a received conversation change notification", "body.changes",
                               DroppedMember::reason(ProtocolJson::member(*body, "changes"), DroppedMember::notObjectList));
        }
        return false;
    }
    const ExConversationChangeNotification notification(message);
    if (!notification.body || !notification.body->subscriptionId) {
        DroppedMember::log("a received conversation change notification", "body.subscriptionId", DroppedMember::missing);
        return false;
    }
    const auto found = subscriptionBrands_.find(*notification.body->subscriptionId);
    if (found == subscriptionBrands_.end()) {
        DroppedMember::log("a received conversation change notification", "body.subscriptionId",
                           "names no subscription of this session");
        return false;
    }
    auto engine = environment_.engine;
    if (!engine) return false;
    engine->exConversationChangeNotificationReceived(notification, found->second);
    return true;
}

void QVModel::retrieveNewMessages(const Conversation& conversation) {
    retrieveNewMessagesOf(conversation ? std::vector<Conversation>{conversation} : conversations());
}

void QVModel::retrieveNewMessagesOf(const std::vector<Conversation>& list) {
    if (connectionState_ != ConnectionState::connected) return;
    auto engine = environment_.engine;
    if (!engine) return;
    std::weak_ptr<QVModel> weak = weak_from_this();
    for (const auto& each : list) {
        engine->retrieveNewMessages(
            each, std::nullopt,
            [weak, each](const ConversationEngine::Messages& messages) {
                auto self = weak.lock();
                if (!self) return;
                for (const auto& observer : self->liveDelegates()) observer->messagesAdded(messages, each);
            },
            nullptr);
    }
}

// ---- account configuration ----

void QVModel::configuration(const std::string& brandId, std::function<void(const AccountConfiguration&)> completion) {
    auto manager = configurationManager();
    if (!manager) return;
    std::weak_ptr<ConfigurationManagerProtocol> weakManager = manager;
    manager->accountConfiguration(
        brandId, ConfigurationMaxCacheTime,
        [weakManager, completion = std::move(completion)](const AccountConfiguration& configuration) {
            if (completion) completion(configuration);
            auto checked = weakManager.lock();
            if (!checked) return;
            std::optional<Error> error;
            if (!checked->isSDKSupported()) {
                error = Error(QV_USER_DEFAULTS_SUITNAME, 102,
                              {{Error::LocalizedDescriptionKey, std::string("SDK Version Not Supported")}});
            }
            if (!checked->isOSSupported()) {
                error = Error(QV_USER_DEFAULTS_SUITNAME, 101,
                              {{Error::LocalizedDescriptionKey, std::string("iOS Version Not Supported")}});
            }
            if (error) NotificationCenter::defaultCenter().post(QVNotificationName::SDK_OBSELETE_VERSION, *error);
        });
}

// ---- statuses ----

void QVModel::setStatus(const std::vector<std::shared_ptr<QVMessageEntity>>& messages,
                        QVMessageEntity::MessageStatus status, const Conversation&) {
    std::weak_ptr<SessionStore> store = environment_.store;
    for (const auto& message : messages) {
        Queue::main().async([message, status, store] {
            message->setStatus(status);
            if (auto stored = store.lock()) stored->saveContext();
        });
    }
}

}  // namespace orvanta
