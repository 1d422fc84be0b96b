#pragma once

// Shared test support of the conversation engine: the store in a temporary application
// container, a manual clock, a transport that records and answers from tables (or holds the
// answer for the test to give later), a session model with a local user, and a delegate that
// records every callback. The handler is reset before and after each test.

#include "engine/handler/ZEMConversationHandler.h"
#include "engine/handler/ZEMConversationHandlerDelegate.h"
#include "foundation/constants/BundleIdentifier.h"
#include "foundation/constants/QVUserDefaults.h"
#include "foundation/constants/QVUserDefaultsKey.h"
#include "foundation/logging/LogsManager.h"
#include "linkpreview/LinkPreviewManager.h"
#include "persistence/entities/QVBrandEntity.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/entities/QVMessageEntity.h"
#include "persistence/entities/QVUserEntity.h"
#include "persistence/managers/UserManager.h"
#include "persistence/pacing/TTRModel.h"
#include "persistence/queries/ConversationParamProtocol.h"
#include "persistence/stack/DataManager.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/ApplicationContainer.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/Context.h"
#include "session/model/QVModelProtocol.h"
#include "session/network/NetworkConnectionProtocol.h"
#include "session/network/ORVConnectionError.h"
#include "session/objects/ORVMessage.h"
#include "support/LogCapture.h"
#include "support/StoreTest.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <any>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvanta::testing {

using EngineLogCapture = LogCapture;

// The transport. Every send and request is recorded. Answers come from per-kind tables: the
// first scripted answer of the kind is used up, else the kind's standing answer; with neither,
// the request is held and the test settles it later with answerSend/answerRequest. Answers are
// always delivered later on the main queue, as the real transport does. Kinds the real
// transport does not serve answer its error 101 unless a table says otherwise.
class FakeNetworkConnection : public NetworkConnectionProtocol {
public:
    struct Sent {
        ORVMessage message;
        nlohmann::json envelope;  // what the transport would post
        DictResultsHandler results;
        bool answered = false;
    };
    struct Request {
        RequestType type;
        nlohmann::json payload;
        DictResultsHandler results;  // empty for a promise request
        std::optional<platform::promise::Promise<nlohmann::json>> promise;
        bool answered = false;
    };

    std::vector<Sent> sent;
    // The time-out each send was given, in the same order.
    std::vector<std::optional<double>> timeouts;
    std::vector<Request> requests;

    // Answers to send(ORVMessage).
    std::deque<DictRequestResults> sendAnswers;
    std::optional<DictRequestResults> standingSendAnswer;
    // Answers to getDict / getDictPromise by kind.
    std::map<RequestType, std::deque<DictRequestResults>> requestAnswers;
    std::map<RequestType, DictRequestResults> standingRequestAnswers;
    // Like the real transport: kinds other than configuration, clock, transcript and
    // subscription fail at once with error 101 when no table answers them.
    bool failUnservedKinds = true;

    int openCalls = 0;
    int closeCalls = 0;

    static DictRequestResults ok(nlohmann::json value) { return DictRequestResults::success(std::move(value)); }
    static DictRequestResults fail(long code, const std::string& domain = NetworkConnectionErrorDomain) {
        return DictRequestResults::error(platform::foundation::Error(domain, code));
    }
    // The answer to a published event.
    static DictRequestResults sequenceAnswer(std::int64_t sequence) {
        return ok(nlohmann::json{{"body", {{"sequence", sequence}}}});
    }

    void open(std::shared_ptr<ConnectionDelegate>, ConnectResultsHandler) override { ++openCalls; }
    void close() override { ++closeCalls; }
    void registerForPushNotifications(const std::vector<std::uint8_t>&, DictResultsHandler) override {}
    void unregisterForPushNotifications(DictResultsHandler) override {}

    void send(const ORVMessage& message, std::optional<double> timeout, DictResultsHandler results) override {
        sent.push_back({message, message.encode(), std::move(results), false});
        timeouts.push_back(timeout);
        std::optional<DictRequestResults> answer;
        if (!sendAnswers.empty()) {
            answer = sendAnswers.front();
            sendAnswers.pop_front();
        } else if (standingSendAnswer) {
            answer = standingSendAnswer;
        }
        if (answer) answerSend(sent.size() - 1, *answer);
    }

    void getDict(RequestType type, const nlohmann::json& payload, DictResultsHandler results) override {
        requests.push_back({type, payload, std::move(results), std::nullopt, false});
        if (auto answer = scriptedAnswer(type)) answerRequest(requests.size() - 1, *answer);
    }

    platform::promise::Promise<nlohmann::json> getDictPromise(RequestType type, const nlohmann::json& payload) override {
        platform::promise::Promise<nlohmann::json> promise;
        requests.push_back({type, payload, {}, promise, false});
        if (auto answer = scriptedAnswer(type)) answerRequest(requests.size() - 1, *answer);
        return promise;
    }

    // Settles a held send later on the main queue; false when it was settled before.
    bool answerSend(std::size_t index, const DictRequestResults& answer) {
        if (index >= sent.size() || sent[index].answered) return false;
        sent[index].answered = true;
        auto handler = sent[index].results;
        platform::dispatch::Queue::main().async([handler, answer] {
            if (handler) handler(answer);
        });
        return true;
    }

    bool answerRequest(std::size_t index, const DictRequestResults& answer) {
        if (index >= requests.size() || requests[index].answered) return false;
        requests[index].answered = true;
        auto handler = requests[index].results;
        auto promise = requests[index].promise;
        platform::dispatch::Queue::main().async([handler, promise, answer] {
            if (promise) {
                if (answer.isSuccess()) {
                    promise->resolve(answer.value());
                } else {
                    promise->reject(*answer.errorValue());
                }
            } else if (handler) {
                handler(answer);
            }
        });
        return true;
    }

    std::vector<const Request*> requestsOf(RequestType type) const {
        std::vector<const Request*> out;
        for (const auto& request : requests)
            if (request.type == type) out.push_back(&request);
        return out;
    }

private:
    std::optional<DictRequestResults> scriptedAnswer(RequestType type) {
        auto queued = requestAnswers.find(type);
        if (queued != requestAnswers.end() && !queued->second.empty()) {
            auto answer = queued->second.front();
            queued->second.pop_front();
            return answer;
        }
        auto standing = standingRequestAnswers.find(type);
        if (standing != standingRequestAnswers.end()) return standing->second;
        if (failUnservedKinds && type != RequestType::configuration && type != RequestType::getClock &&
            type != RequestType::queryMessages && type != RequestType::subscribe) {
            return fail(static_cast<long>(ORVConnectionError::invalidUrl));
        }
        return std::nullopt;
    }
};

// The session model as the engine sees it: a local user, a list of conversations, the transport.
class FakeQVModel : public QVModelProtocol {
public:
    std::shared_ptr<QVUserEntity> user;
    std::vector<Conversation> conversationList;
    std::shared_ptr<NetworkConnectionProtocol> connection;
    int retrieveNewMessagesCalls = 0;
    int connectNowCalls = 0;

    std::shared_ptr<QVUserEntity> localUser() override { return user; }
    std::vector<Conversation> conversations() override { return conversationList; }
    std::shared_ptr<NetworkConnectionProtocol> networkConnection() override { return connection; }
    void addDelegate(const std::shared_ptr<QVModelDelegate>&) override {}
    void removeDelegate(const std::shared_ptr<QVModelDelegate>&) override {}
    void configuration(const std::string&, std::function<void(const AccountConfiguration&)>) override {}
    void retrieveNewMessages(const Conversation&) override { ++retrieveNewMessagesCalls; }
    void setStatus(const std::vector<std::shared_ptr<QVMessageEntity>>&, QVMessageEntity::MessageStatus,
                   const Conversation&) override {}
    void connectNowIfWaiting() override { ++connectNowCalls; }
};

// Records every callback of the handler, in order.
class RecordingDelegate : public ZEMConversationHandlerDelegate {
public:
    struct Call {
        std::string name;
        Conversation conversation;
        Messages messages;
        std::string text;  // chat state, error domain and code, or "completed/total"
        std::optional<platform::foundation::Error> error;
        bool flag = false;  // isAgentSide, isFinished
        int count = 0;      // fetchedConversationCount
        std::optional<platform::foundation::Date> date;
        std::optional<TTRModel> ttr;
        float completed = 0;
        float total = 0;
    };

    std::vector<Call> calls;

    std::vector<Call> callsOf(const std::string& name) const {
        std::vector<Call> out;
        for (const auto& call : calls)
            if (call.name == name) out.push_back(call);
        return out;
    }
    std::size_t count(const std::string& name) const { return callsOf(name).size(); }

    void conversationDidResolve(const Conversation& conversation, bool isAgentSide,
                                const std::optional<platform::foundation::Date>& endTime) override {
        recordClose("conversationDidResolve", conversation, isAgentSide, endTime);
    }
    void conversationDidResolveWithSurvey(const Conversation& conversation, bool isAgentSide,
                                          const std::optional<platform::foundation::Date>& endTime) override {
        recordClose("conversationDidResolveWithSurvey", conversation, isAgentSide, endTime);
    }
    void retrieveHistoryQueryMessagesDidProgress(const std::shared_ptr<ConversationParamProtocol>&, float completed,
                                                 float total) override {
        Call call{"retrieveHistoryQueryMessagesDidProgress"};
        call.completed = completed;
        call.total = total;
        calls.push_back(call);
    }
    void retrieveHistoryQueryMessagesStateDidChange(const std::shared_ptr<ConversationParamProtocol>&, bool isFinished,
                                                    int fetchedConversationCount,
                                                    const std::optional<Messages>& fetchedMessages) override {
        Call call{"retrieveHistoryQueryMessagesStateDidChange"};
        call.flag = isFinished;
        call.count = fetchedConversationCount;
        if (fetchedMessages) call.messages = *fetchedMessages;
        calls.push_back(call);
    }
    void didSend(const Messages& messages, const Conversation& conversation) override {
        calls.push_back({"didSend", conversation, messages});
    }
    void didReceive(const Messages& messages, const Conversation& conversation) override {
        calls.push_back({"didReceive", conversation, messages});
    }
    void newConversationCreated(const Conversation& conversation) override {
        calls.push_back({"newConversationCreated", conversation});
    }
    void urgentRequestDidFinish(const Conversation& conversation) override {
        calls.push_back({"urgentRequestDidFinish", conversation});
    }
    void urgentRequestDidFail(const Conversation& conversation, const platform::foundation::Error& error) override {
        Call call{"urgentRequestDidFail", conversation};
        call.error = error;
        call.text = error.domain() + " " + std::to_string(error.code());
        calls.push_back(call);
    }
    void chatStateDidChange(const Conversation& conversation, const std::string& state) override {
        Call call{"chatStateDidChange", conversation};
        call.text = state;
        calls.push_back(call);
    }
    void messagesStatusDidChange(const Conversation& conversation, const Messages& messages) override {
        calls.push_back({"messagesStatusDidChange", conversation, messages});
    }
    void conversationInitializedOnZEM(const Conversation& conversation) override {
        calls.push_back({"conversationInitializedOnZEM", conversation});
    }
    void didReceiveTTRUpdate(const Conversation& conversation, const TTRModel& ttr) override {
        Call call{"didReceiveTTRUpdate", conversation};
        call.ttr = ttr;
        calls.push_back(call);
    }
    void offHoursDidEnd(const Conversation& conversation) override { calls.push_back({"offHoursDidEnd", conversation}); }

private:
    void recordClose(const char* name, const Conversation& conversation, bool isAgentSide,
                     const std::optional<platform::foundation::Date>& endTime) {
        Call call{name, conversation};
        call.flag = isAgentSide;
        call.date = endTime;
        calls.push_back(call);
    }
};

// Notifications of one name posted on the default centre while the recorder lives.
class NotificationRecorder {
public:
    explicit NotificationRecorder(const std::string& name) {
        token_ = platform::foundation::NotificationCenter::defaultCenter().addObserver(
            name, [this](const platform::foundation::Notification& notification) { received.push_back(notification); });
    }
    ~NotificationRecorder() { platform::foundation::NotificationCenter::defaultCenter().removeObserver(token_); }
    NotificationRecorder(const NotificationRecorder&) = delete;
    NotificationRecorder& operator=(const NotificationRecorder&) = delete;

    // The error carried as the object of notification i, when it is one.
    std::optional<platform::foundation::Error> errorAt(std::size_t i) const {
        if (i >= received.size()) return std::nullopt;
        if (const auto* error = std::any_cast<platform::foundation::Error>(&received[i].object)) return *error;
        return std::nullopt;
    }

    std::vector<platform::foundation::Notification> received;

private:
    platform::foundation::ObserverToken token_;
};

// The engine's test bed: store, clock, transport, session model with local user kUserID, and a
// recording delegate wired into the shared handler.
class EngineTest : public ManualClockTest {
protected:
    using Status = QVMessageEntity::MessageStatus;
    using Type = QVMessageEntity::MessageType;
    using State = QVConversationEntity::ConversationState;
    using Error = platform::foundation::Error;

    static constexpr const char* kUserID = "U1";
    static constexpr const char* kBrandID = "B1";
    static constexpr const char* kConversationID = "C1";
    static constexpr const char* kHandlerID = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
    // 2026-03-02 12:00:00 UTC.
    static constexpr double kNow = 1772452800.0;

    void SetUp() override {
        ManualClockTest::SetUp();
        clock->set(kNow);
        ASSERT_TRUE(store.start(temp.path() / "app"));
        context = store.context;
        logs = EngineLogCapture::shared();
        UserManager::instance().setMyUserID(std::string(kUserID));
        network = std::make_shared<FakeNetworkConnection>();
        model = std::make_shared<FakeQVModel>();
        model->user = UserManager::instance().getUserFromDatabase(kUserID);
        model->connection = network;
        delegate = std::make_shared<RecordingDelegate>();
        // Engine tests reach no web page: a link's preview stays loading unless a test answers it.
        LinkPreviewManager::instance().setResponderForTesting([](const std::string&, auto, auto) {});
        auto& engine = handler();
        engine.resetForTesting();
        engine.socket = network;
        engine.qvModel = model;
        engine.delegate = delegate;
        runUntilIdle();
        logs->clear();
    }

    void TearDown() override {
        // Page fetches of link previews still queued end with the test, not in the next one.
        LinkPreviewManager::instance().clearManager();
        LinkPreviewManager::instance().setResponderForTesting({});
        runUntilIdle();
        handler().resetForTesting();
        UserManager::instance().clearManager();
        context.reset();
        store.stop();
        ManualClockTest::TearDown();
    }

    static ZEMConversationHandler& handler() { return ZEMConversationHandler::instance(); }

    std::shared_ptr<QVBrandEntity> makeBrand(const std::string& uid = kBrandID) {
        if (auto found = DataManager::instance().getEntityById<QVBrandEntity>(uid)) return found;
        auto brand = DataManager::instance().createObject<QVBrandEntity>(true);
        brand->setUid(uid);
        return brand;
    }

    // An open conversation of the brand with a back-end id (none when uid is nullopt: the
    // conversation exists only here, in state CREATED).
    std::shared_ptr<QVConversationEntity> makeConversation(const std::optional<std::string>& uid = kConversationID,
                                                           const std::string& brandID = kBrandID,
                                                           const std::string& handlerId = kHandlerID) {
        auto conversation = QVConversationEntity::createNewConversation(makeBrand(brandID));
        conversation->setHandlerId(handlerId);
        conversation->setUid(uid);
        conversation->setCreationDate(platform::foundation::Date(kNow - 3600));
        conversation->setStateRaw(std::string(rawValue(uid ? State::Open : State::Created)));
        return conversation;
    }

    // A stored message of the conversation, pending, stamped now unless told otherwise.
    std::shared_ptr<QVMessageEntity> makeMessage(const std::shared_ptr<QVConversationEntity>& conversation,
                                                 const std::string& text, Type type = Type::user,
                                                 std::optional<double> timestamp = std::nullopt,
                                                 std::optional<std::int64_t> sequence = std::nullopt) {
        auto message = DataManager::instance().createObject<QVMessageEntity>(true);
        message->setTimestamp(platform::foundation::Date(timestamp.value_or(clock->now())));
        message->setContentType(std::string("text/plain"));
        message->setMessageType(type);
        message->setContent(text);
        message->setOwnerConversation(conversation);
        if (std::string(rawValue(type)).find("user") != std::string::npos &&
            std::string(rawValue(type)).find("remote") == std::string::npos) {
            message->setOwnerUser(model->user);
        }
        if (sequence) message->setSequence(*sequence);
        message->setStatus(Status::pending);
        return message;
    }

    std::shared_ptr<QVUserEntity> makeUser(const std::string& uid, QVUserEntity::UserType type) {
        return UserManager::instance().getDefaultUserFromDB(uid, type);
    }

    // Saves pending changes now.
    void save() { ASSERT_FALSE(context->save().has_value()); }

    TemporaryDirectory temp;
    TestStore store;
    std::shared_ptr<platform::store::Context> context;
    std::shared_ptr<EngineLogCapture> logs;
    std::shared_ptr<FakeNetworkConnection> network;
    std::shared_ptr<FakeQVModel> model;
    std::shared_ptr<RecordingDelegate> delegate;
};

}  // namespace orvanta::testing
