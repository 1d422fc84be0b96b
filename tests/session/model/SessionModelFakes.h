/*
 * Records what a session model asks of its neighbours and hands back what the test has put in
 * plain public fields. The engine and the transport write short texts into a journal they can
 * share, so a test can check the order of calls across both; the store, the configuration manager
 * and the observer keep counts or lists of their own. The engine and the configuration manager
 * answer inside the call, while an open waits for finishOpen, which goes through the main queue.
 * Fill the fields before the call that reads them.
 */
#pragma once

// Stand-ins for the neighbours of the session model: the transport, the conversation engine,
// the stored model, the configuration manager and a screen.

#include "session/settings/AccountConfiguration.h"
#include "session/settings/ConfigurationManagerProtocol.h"
#include "platform/dispatch/Queue.h"
#include "protocol/GeneralResponseContentEventBody.h"
#include "protocol/notifications/ExConversationChangeNotification.h"
#include "protocol/notifications/OnlineEventDistribution.h"
#include "session/model/ConversationEngine.h"
#include "session/model/QVModelDelegate.h"
#include "persistence/entities/QVBrandEntity.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/entities/QVMessageEntity.h"
#include "persistence/entities/QVUserEntity.h"
#include "persistence/stack/DataManager.h"
#include "session/model/SessionStore.h"
#include "session/network/NetworkConnectionProtocol.h"
#include "session/objects/ORVMessage.h"

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvanta::testing {

// Every call the fakes see, in order, as short texts.
using Journal = std::shared_ptr<std::vector<std::string>>;

// Only counts and hands back: loadUserID leaves user as it is, so localUser returns null until the
// test sets it.
class FakeStore final : public SessionStore {
public:
    void loadUserID() override { ++loadUserIDCalls; }
    std::shared_ptr<QVUserEntity> localUser() override { return user; }
    std::vector<std::shared_ptr<QVConversationEntity>> allOpenConversations() override { return openConversations; }
    void saveContext() override { ++saves; }

    int loadUserIDCalls = 0;
    int saves = 0;
    std::shared_ptr<QVUserEntity> user;
    std::vector<std::shared_ptr<QVConversationEntity>> openConversations;
};

class FakeEngine final : public ConversationEngine {
public:
    // The journal is written through without a check, so it must not be null. Give the same one to
    // the transport to get a single interleaved order.
    explicit FakeEngine(Journal journal) : journal_(std::move(journal)) {}

    void exConversationChangeNotificationReceived(const ExConversationChangeNotification& notification,
                                                  const std::string& socketID) override {
        changeSubscriptionIds.push_back(notification.body && notification.body->subscriptionId
                                            ? *notification.body->subscriptionId
                                            : std::string("<none>"));
        journal_->push_back("engine.changeNotification:" + socketID);
    }
    void sendPendingMessages(const Conversation& conversation) override {
        journal_->push_back("engine.sendPendingMessages:" + conversation->handlerId());
    }
    void publishChatState(const Conversation& conversation, const std::string& chatState) override {
        journal_->push_back("engine.publishChatState:" + conversation->handlerId() + ":" + chatState);
    }
    std::shared_ptr<QVMessageEntity> onlineEventDistributionReceived(const OnlineEventDistribution& event) override {
        journal_->push_back("engine.onlineEvent");
        events.push_back(event);
        // The same result goes back for whichever event came in, and it is null until the test
        // sets it.
        return eventResult;
    }
    void retrieveNewMessages(const Conversation& conversation, std::optional<int> numberOfMessages,
                             std::function<void(const Messages&)> completion,
                             std::function<void(const platform::foundation::Error&)>) override {
        // The count is appended only when one was given: handler id "c1" with 5 gives
        // "engine.retrieveNewMessages:c1:5", and without a count the text ends at "c1".
        journal_->push_back("engine.retrieveNewMessages:" + conversation->handlerId() +
                            (numberOfMessages ? ":" + std::to_string(*numberOfMessages) : std::string()));
        // Completion runs before the call returns, so the caller must cope with a synchronous
        // answer. The failure handler is left unnamed because this fake does not call it.
        if (completion) completion(newMessages);
    }
    std::int64_t clockDiff() const { return clockDiff_; }
    void setClockDiff(std::int64_t milliseconds) override {
        clockDiff_ = milliseconds;
        // The text leaves out the value; read that from clockDiff_.
        journal_->push_back("engine.setClockDiff");
    }
    void setSubscription(const std::string& brandId, const std::string& subscriptionId) override {
        // A later subscription of the same brand replaces the earlier one. Nothing goes into the
        // journal, so the order of this call can't be checked there.
        subscriptions[brandId] = subscriptionId;
    }
    // Reads only what the test put in lastSubscriptionTimes. setSubscription does not add to it,
    // so a brand just subscribed still has no time here.
    std::optional<platform::foundation::Date> lastSubscriptionTime(const std::string& brandId) const override {
        auto found = lastSubscriptionTimes.find(brandId);
        if (found == lastSubscriptionTimes.end()) return std::nullopt;
        return found->second;
    }
    std::int64_t clockDiff_ = 0;
    std::map<std::string, std::string> subscriptions;
    std::map<std::string, platform::foundation::Date> lastSubscriptionTimes;
    std::vector<std::string> changeSubscriptionIds;
    std::vector<OnlineEventDistribution> events;
    std::shared_ptr<QVMessageEntity> eventResult;
    Messages newMessages;

private:
    Journal journal_;
};

// The transport: opens wait until the test finishes them; REST requests are answered from a
// table (or left pending when the kind has no entry).
class FakeNetworkConnection final : public NetworkConnectionProtocol {
public:
    explicit FakeNetworkConnection(Journal journal) : journal_(std::move(journal)) {}

    struct Open {
        // Held weakly because a strong reference would close a cycle, model to transport to model,
        // and neither would be freed.
        std::weak_ptr<ConnectionDelegate> delegate;  // the model owns the transport
        ConnectResultsHandler results;
    };
    struct Request {
        RequestType type;
        nlohmann::json payload;
        platform::promise::Promise<nlohmann::json> promise;
    };

    void open(std::shared_ptr<ConnectionDelegate> delegate, ConnectResultsHandler results) override {
        journal_->push_back("net.open");
        opens.push_back({std::move(delegate), std::move(results)});
    }
    void close() override {
        journal_->push_back("net.close");
        ++closes;
    }
    // These four take no note of the call and drop the handler, so code that waits for their
    // results would wait for good.
    void registerForPushNotifications(const std::vector<std::uint8_t>&, DictResultsHandler) override {}
    void unregisterForPushNotifications(DictResultsHandler) override {}
    void send(const ORVMessage&, std::optional<double>, DictResultsHandler) override {}
    void getDict(RequestType, const nlohmann::json&, DictResultsHandler) override {}
    platform::promise::Promise<nlohmann::json> getDictPromise(RequestType type, const nlohmann::json& payload) override {
        // Two kinds get short fixed names; the others are written as "net." followed by their raw
        // value.
        journal_->push_back(type == RequestType::getClock    ? std::string("net.clock")
                            : type == RequestType::subscribe ? std::string("net.subscribe")
                                                             : "net." + std::string(rawValue(type)));
        platform::promise::Promise<nlohmann::json> promise;
        // Recorded before it is settled, with a copy of the promise, so a test can get at the
        // promise of a request that has no entry in either table.
        requests.push_back({type, payload, promise});
        if (auto answer = answers.find(type); answer != answers.end()) promise.resolve(answer->second);
        // Put a kind in one table only: with an entry in both, resolve runs first and reject
        // follows on the same promise. Entries are not used up, so they serve later requests of
        // that kind too.
        if (auto failure = failures.find(type); failure != failures.end()) promise.reject(failure->second);
        return promise;
    }

    // Finishes the open at index as the real transport does: later, on the main queue.
    void finishOpen(std::size_t index, ConnectResults results) {
        // Copied out of the list so that the queued block does not refer to opens, which may grow
        // and move its elements before the block runs. An index with no open throws.
        auto handler = opens.at(index).results;
        platform::dispatch::Queue::main().async([handler, results] { handler(results); });
    }
    // Searches from the back, so the newest request of the kind is found, or null if there was
    // none. The pointer leads into requests and is good only until the next request is added.
    const Request* lastRequest(RequestType type) const {
        for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
            if (it->type == type) return &*it;
        }
        return nullptr;
    }

    std::vector<Open> opens;
    int closes = 0;
    std::vector<Request> requests;
    std::map<RequestType, nlohmann::json> answers;
    std::map<RequestType, platform::foundation::Error> failures;

private:
    Journal journal_;
};

class FakeConfigurationManager final : public ConfigurationManagerProtocol {
public:
    bool isOSSupported() const override { return osSupported; }
    bool isSDKSupported() const override { return sdkSupported; }
    void accountConfiguration(const std::string& referenceID, std::int64_t maxCacheTime,
                              Completion completion) override {
        asked.push_back({referenceID, maxCacheTime});
        // Clear answer to play a lookup that does not finish: the question is still recorded in
        // asked, but completion is not called.
        if (answer && completion) completion(*answer);
    }

    bool osSupported = true;
    bool sdkSupported = true;
    // Starts as a default configuration, so a test that does not care gets an immediate answer.
    std::optional<AccountConfiguration> answer = AccountConfiguration{};
    std::vector<std::pair<std::string, std::int64_t>> asked;
};

// A registered screen.
class FakeObserver final : public QVModelDelegate {
public:
    FakeObserver(std::string identifier, std::shared_ptr<QVConversationEntity> conversation)
        : identifier_(std::move(identifier)), conversation_(std::move(conversation)) {}

    std::string identifier() const override { return identifier_; }
    std::shared_ptr<QVConversationEntity> conversation() const override { return conversation_; }
    // Repeated states are kept as they come, so a test can tell one notice from two equal ones.
    void connectionStateChanged(ConnectionState state) override { states.push_back(state); }
    void messagesAdded(const std::vector<std::shared_ptr<QVMessageEntity>>& messages,
                       const std::shared_ptr<QVConversationEntity>& conversation) override {
        // One entry per call, with the messages of a batch kept together, so a test can see how
        // they were grouped.
        added.push_back({messages, conversation});
    }
    void connectionWillRetry(const std::string& reason, double retryAt) override { retries.push_back({reason, retryAt}); }

    struct Retry {
        std::string reason;
        double retryAt = 0;
    };
    std::vector<Retry> retries;
    struct Added {
        std::vector<std::shared_ptr<QVMessageEntity>> messages;
        std::shared_ptr<QVConversationEntity> conversation;
    };
    std::vector<ConnectionState> states;
    std::vector<Added> added;

private:
    std::string identifier_;
    std::shared_ptr<QVConversationEntity> conversation_;
};

}  // namespace orvanta::testing
