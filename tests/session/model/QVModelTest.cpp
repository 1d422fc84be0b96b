/*
 * Runs a QVModel against a fake transport, engine, store and configuration manager and checks its
 * connection state, retries, start-up chain, incoming notifications, version check and status
 * changes. A typical test makes a model, registers observers, ends the transport's recorded opens
 * by hand with a success or an error, and moves a controlled clock to the next retry or progress
 * check. The transport and the engine write to one shared journal, so a test can compare the order
 * of calls across both. Much of the model's work is queued, so the queue has to be drained before
 * its results are read; an assertion placed before the drain checks what happens inside the call
 * itself.
 */
#include "session/model/QVModel.h"

#include "foundation/constants/QVNotificationName.h"
#include "foundation/constants/QVUserDefaultsKey.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/Reachability.h"
#include "platform/ui/app/Application.h"
#include "session/model/SessionModelFakes.h"
#include "session/network/ORVConnectionError.h"
#include "session/support/SessionTestSupport.h"
#include "support/StoreTest.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>

using namespace orvanta;
using namespace orvanta::testing;
using platform::foundation::Date;
using platform::foundation::Error;
using State = ConnectionState;

namespace {

// The fraction is cut, not rounded. The clock tests add an offset to this value and expect exactly
// that offset back as the engine's difference (+1000 gives 1000, -250 gives -250), so the
// controlled clock must not move between building the server's answer and the model reading it.
std::int64_t nowMilliseconds() {
    return static_cast<std::int64_t>(std::trunc(Date::now().timeIntervalSince1970() * 1000.0));
}

// Holds the fakes and the model under test. The fakes outlive a single model: a test that builds
// several models in a loop keeps using the same transport, engine, store and journal, so it has to
// clear whatever it counts absolutely between rounds, or compare with a count taken before.
class QVModelTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // The user has to be in the store before makeModel runs, because creation loads it and the
        // transport is made with its uid.
        store->user = makeUser("consumer-1");
        conversation1 = makeConversation("brand-1", "h1");
        conversation2 = makeConversation("brand-2", "h2");
        logs = LogCapture::install();
        // Reachability is a process-wide singleton. Forcing it to true makes a test start with a
        // network whatever the machine has and whatever an earlier test set.
        platform::net::Reachability::shared().setOverride(true);
    }

    // The server clock and a subscription under the given id: what the start-up chain asks for.
    void answerTheStartUpChain(const std::string& subscriptionId) {
        // An answer without body.currentTime is enough here: the chain goes on to the subscription
        // and the engine keeps the clock difference it had.
        network->answers[RequestType::getClock] = nlohmann::json::object();
        network->answers[RequestType::subscribe] = {{"body", {{"subscriptionId", subscriptionId}}}};
    }

    // Passing nullptr builds a session without a network monitor. The closures below capture the
    // fixture, so they read its current members when the model calls them, not the values at
    // creation.
    std::shared_ptr<QVModel> makeModel(platform::net::Reachability* reachability = &platform::net::Reachability::shared()) {
        QVModel::Environment environment;
        environment.engine = engine;
        environment.store = store;
        environment.reachability = reachability;
        // Read at the moment of the draw, so a test sets the jitter by assigning the member.
        environment.retryJitter = [this] { return jitter; };
        // Hands out the same fake however often a transport is made, so the opens of a replaced
        // transport and of its successor land in one list. That a new one was made shows only in
        // transportUserIDs, which gains an entry for each call.
        environment.makeNetworkConnection = [this](const MessagingConsumerProperties&, const std::string& userID) {
            transportUserIDs.push_back(userID);
            return network;
        };
        // The weak pointer is kept so that a test can check the manager was offered the model's
        // own transport.
        environment.makeConfigurationManager = [this](std::weak_ptr<NetworkConnectionProtocol> transport) {
            configurationTransport = transport;
            return configuration;
        };
        auto made = QVModel::create(MessagingConsumerProperties(7, 9, "host.test"), std::move(environment));
        runUntilIdle();  // the network monitor's first report
        return made;
    }

    // Ends the newest open, with success by default, then drains the queue so that the state and
    // the start-up chain have settled on return. The assertion guards the index below, which would
    // wrap on an empty list. It leaves only this helper: the calling test carries on after such a
    // failure.
    void finishLastOpen(ConnectResults results = ConnectResults::success()) {
        ASSERT_FALSE(network->opens.empty());
        network->finishOpen(network->opens.size() - 1, std::move(results));
        runUntilIdle();
    }

    // A model with one registered, connected observer; the journal starts empty afterwards.
    void connect(const std::shared_ptr<FakeObserver>& observer) {
        model->addDelegate(observer);
        runUntilIdle();
        finishLastOpen();
        journal->clear();
    }

    // A fresh model with the observer registered and its first open done: the start-up chain has
    // run against what the transport was told to answer.
    std::shared_ptr<QVModel> openFreshModel(const std::shared_ptr<FakeObserver>& observer) {
        auto made = makeModel();
        made->addDelegate(observer);
        runUntilIdle();
        network->finishOpen(network->opens.size() - 1, ConnectResults::success());
        runUntilIdle();
        return made;
    }

    // Matches from the first character, so the length of the prefix sets how much is counted:
    // "engine.retrieveNewMessages" finds the entries of both h1 and h2, while
    // "engine.sendPendingMessages:h1" narrows it to one conversation. It would also find an entry
    // ending in "h1-screen", since nothing marks the end of the identifier.
    std::vector<std::string> journalEntries(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const auto& entry : *journal) {
            if (entry.rfind(prefix, 0) == 0) found.push_back(entry);
        }
        return found;
    }

    // What tries to connect at once while an attempt waits for its time.
    std::vector<std::pair<std::string, std::function<void()>>> outOfTurnCauses() {
        // The closures reach the model through the fixture, so they act on whichever model the
        // fixture holds when they run. A loop that replaces the model each round can therefore
        // keep one list of causes.
        return {
            {"a send", [this] { model->connectNowIfWaiting(); }},
            {"becoming active",
             [] {
                 platform::ui::Application::shared().enterBackground();
                 platform::ui::Application::shared().enterForeground();
             }},
            {"network back",
             [this] {
                 platform::net::Reachability::shared().setOverride(false);
                 // Draining the queue here lets the model take in the loss as a report of its own
                 // before the network returns; otherwise both changes would fall into one turn.
                 runUntilIdle();
                 platform::net::Reachability::shared().setOverride(true);
             }},
        };
    }

    // The description "lost" comes back in two places: in the log as "DISCONNECTED with error:
    // lost" and in the retry report as "connection lost: lost".
    static Error streamError() { return Error("XmppStreamErrorDomain", -1, {{Error::LocalizedDescriptionKey, std::string("lost")}}); }

    // Has to stay declared before the transport and the engine, whose initialisers use it: members
    // are initialised in the order of their declaration. The store gets no journal, so what it was
    // asked shows in its own counters, such as saves.
    Journal journal = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<FakeNetworkConnection> network = std::make_shared<FakeNetworkConnection>(journal);
    std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>(journal);
    std::shared_ptr<FakeStore> store = std::make_shared<FakeStore>();
    std::shared_ptr<FakeConfigurationManager> configuration = std::make_shared<FakeConfigurationManager>();
    std::vector<std::string> transportUserIDs;
    std::weak_ptr<NetworkConnectionProtocol> configurationTransport;
    std::shared_ptr<LogCapture> logs;
    // Declared after the fakes, so it is destroyed before them, while the fixture captured by the
    // environment's closures still has the fakes to offer.
    std::shared_ptr<QVModel> model;
    // What each wait before a new attempt draws; none by default, so waits are whole.
    double jitter = 0;

    std::shared_ptr<QVConversationEntity> conversation1;
    std::shared_ptr<QVConversationEntity> conversation2;
};

// ---- creation and opening ----

TEST_F(QVModelTest, CreationLoadsTheUserAndMakesTheTransportWithItsUid) {
    model = makeModel();
    // Read before anything is registered, so the single load belongs to creation and the queue
    // turn that follows it.
    EXPECT_EQ(store->loadUserIDCalls, 1);
    EXPECT_EQ(model->connectionState(), State::initial);
    EXPECT_EQ(model->networkConnection(), network);
    EXPECT_EQ(model->networkConnection(), network);  // made once
    EXPECT_EQ(transportUserIDs, std::vector<std::string>{"consumer-1"});
    EXPECT_EQ(model->localUser()->uid(), "consumer-1");
}

TEST_F(QVModelTest, AnOpenThatHangsShowsTheProgressStatesOnTheClock) {
    model = makeModel();
    auto observer = std::make_shared<FakeObserver>("brand-1", conversation1);
    model->addDelegate(observer);
    runUntilIdle();
    ASSERT_EQ(network->opens.size(), 1u);
    EXPECT_EQ(model->connectionState(), State::connectingSilently);
    EXPECT_EQ(observer->states.back(), State::connectingSilently);

    advance(1.99);
    EXPECT_EQ(observer->states.back(), State::connectingSilently);
    advance(0.01);  // 2 s
    EXPECT_EQ(model->connectionState(), State::connecting);
    EXPECT_EQ(observer->states.back(), State::connecting);
    advance(7.99);
    EXPECT_EQ(observer->states.back(), State::connecting);
    advance(0.01);  // 10 s
    EXPECT_EQ(model->connectionState(), State::stillConnecting);
    EXPECT_EQ(observer->states.back(), State::stillConnecting);
    // Ten more minutes change nothing: the model sets no time limit of its own on a hanging open
    // and waits for the transport to end it.
    advance(600);
    EXPECT_EQ(model->connectionState(), State::stillConnecting);

    finishLastOpen();
    EXPECT_EQ(model->connectionState(), State::connected);
    EXPECT_EQ(observer->states.back(), State::connected);
}

TEST_F(QVModelTest, AQuickOpenReportsEachStateItReachedOnce) {
    model = makeModel();
    auto observer = std::make_shared<FakeObserver>("brand-1", conversation1);
    model->addDelegate(observer);
    runUntilIdle();
    finishLastOpen();
    // initial and connectingSilently were set in one turn: the observers hear where it ended.
    EXPECT_EQ(observer->states, (std::vector<State>{State::connectingSilently, State::connected}));
    EXPECT_TRUE(logs->contains(LogLevel::TRACE, "Did Connect"));
    advance(12);  // the progress checks find the session connected
    // Twelve seconds pass both progress marks, 2 s and 10 s. A check that did not look at the
    // state first would have added connecting or stillConnecting here.
    EXPECT_EQ(observer->states.size(), 2u);
    EXPECT_EQ(model->connectionState(), State::connected);
}

// Observers under different keys each hear every change once, whoever registered first; a
// failed attempt set twice in a row is heard once.
TEST_F(QVModelTest, EveryObserverHearsEachStateChangeOnce) {
    model = makeModel();
    auto screen = std::make_shared<FakeObserver>("brand-1", conversation1);
    auto follower = std::make_shared<FakeObserver>("follower-1:brand-1", conversation1);
    model->addDelegate(screen);
    model->addDelegate(follower);
    runUntilIdle();
    finishLastOpen(ConnectResults::error(Error("OrvantaMessaging.NetworkConnection", 105)));
    // The waits are 2 s after the first failure and 4 s after the second, so each advance lands
    // exactly on the next attempt. Three attempts with two reports each give the six expected
    // states.
    advance(2);
    finishLastOpen(ConnectResults::error(Error("OrvantaMessaging.NetworkConnection", 105)));
    advance(4);
    finishLastOpen();
    const std::vector<State> expected = {State::connectingSilently, State::failed, State::connectingSilently,
                                         State::failed, State::connectingSilently, State::connected};
    EXPECT_EQ(screen->states, expected);
    EXPECT_EQ(follower->states, expected);
}

TEST_F(QVModelTest, AFailedOpenSetsFailedAndRunsNoStartUpChain) {
    model = makeModel();
    auto observer = std::make_shared<FakeObserver>("brand-1", conversation1);
    model->addDelegate(observer);
    runUntilIdle();
    finishLastOpen(ConnectResults::error(Error("OrvantaMessaging.NetworkConnection", 107)));
    EXPECT_EQ(model->connectionState(), State::failed);
    EXPECT_EQ(observer->states.back(), State::failed);
    EXPECT_TRUE(logs->anyContains("CONNECTION ERROR: "));
    // The clock is the first request of the chain, so its absence from the journal shows that the
    // chain never began.
    EXPECT_TRUE(journalEntries("net.clock").empty());
}

TEST_F(QVModelTest, RegisteringWhileConnectedOrWithoutNetworkReportsAtOnceAndOpensNothing) {
    model = makeModel();
    auto first = std::make_shared<FakeObserver>("brand-1", conversation1);
    connect(first);
    auto second = std::make_shared<FakeObserver>("brand-2", conversation2);
    model->addDelegate(second);
    EXPECT_EQ(second->states, std::vector<State>{State::connected});  // inside the call
    runUntilIdle();
    EXPECT_EQ(network->opens.size(), 1u);
    // Neither an open nor a clock for it: only its brand's subscription, still unanswered.
    EXPECT_EQ(*journal, std::vector<std::string>{"net.subscribe"});

    platform::net::Reachability::shared().setOverride(false);
    runUntilIdle();
    EXPECT_EQ(model->connectionState(), State::noNetwork);
    // An observer may come without a conversation. It still hears states, but has no brand to
    // subscribe for and so starts no chain of that kind.
    auto third = std::make_shared<FakeObserver>("third", nullptr);
    model->addDelegate(third);
    EXPECT_EQ(third->states, std::vector<State>{State::noNetwork});
    runUntilIdle();
    EXPECT_EQ(network->opens.size(), 1u);

    // The network returns: the registered observers get a reopen, and the start-up chain
    // runs for each one that shows a conversation.
    platform::net::Reachability::shared().setOverride(true);
    runUntilIdle();
    ASSERT_EQ(network->opens.size(), 2u);
    finishLastOpen();
    // One clock for both chains.
    EXPECT_EQ(journalEntries("net.clock").size(), 1u);
}

// A conversation joining a connected session is told so at once and gets what a start-up chain
// gives it (its brand's subscription, then its pending messages, chat state and catch-up), without
// an open or a clock; a brand the connection serves already, or whose chain is under way, gets
// nothing more.
TEST_F(QVModelTest, AConversationJoiningAConnectedSessionGetsItsBrandsSubscriptionOnce) {
    const std::vector<std::string> secondBrandsChain = {
        "net.subscribe", "engine.changeNotification:brand-2", "engine.sendPendingMessages:h2",
        "engine.publishChatState:h2:ACTIVE", "engine.retrieveNewMessages:h2"};
    // Shares the brand but not the conversation with the first observer. It shows that a served
    // subscription is looked up by brand: the second conversation gets nothing new.
    auto otherScreenOfBrand1 = makeConversation("brand-1", "h1-screen");
    struct Case {
        const char* name;
        // Who joins once the first observer's chain has run, and whether the subscription
        // answers at once.
        std::vector<std::pair<std::string, std::shared_ptr<QVConversationEntity>>> joining;
        bool answered;
        std::vector<std::string> expected;
    } cases[] = {
        {"another brand", {{"brand-2", conversation2}}, true, secondBrandsChain},
        {"another brand twice before its answer", {{"brand-2", conversation2}, {"follower-2", conversation2}}, false,
         {"net.subscribe"}},
        {"the brand the connection serves", {{"screen-1", otherScreenOfBrand1}}, true, {}},
        {"no conversation", {{"list", nullptr}}, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answerTheStartUpChain("sub-1");
        model = makeModel();
        auto first = std::make_shared<FakeObserver>("brand-1", conversation1);
        connect(first);
        ASSERT_EQ(model->connectionState(), State::connected);
        // Without an answer the first joiner's subscription stays pending, so the second joiner
        // under the same brand meets a chain that is still under way and must not send another
        // request.
        if (!c.answered) network->answers.erase(RequestType::subscribe);
        std::vector<std::shared_ptr<FakeObserver>> joined;
        for (const auto& [identifier, conversation] : c.joining) {
            joined.push_back(std::make_shared<FakeObserver>(identifier, conversation));
            model->addDelegate(joined.back());
            EXPECT_EQ(joined.back()->states, std::vector<State>{State::connected});
        }
        runUntilIdle();
        // Compares the whole journal instead of counting entries, so a stray clock request or a
        // step out of order fails as well.
        EXPECT_EQ(*journal, c.expected);
        EXPECT_EQ(network->opens.size(), 1u);
        EXPECT_EQ(model->connectionState(), State::connected);
        model->removeDelegate(first);
        for (const auto& observer : joined) model->removeDelegate(observer);
        runUntilIdle();
        journal->clear();
        // The transport is shared by the rounds, and the check above expects exactly one open in
        // each. Without this the second case would find two.
        network->opens.clear();
        network->requests.clear();
        model.reset();
    }
}

TEST_F(QVModelTest, WithoutAMonitorTheSessionHasNoNetwork) {
    // A missing monitor counts as no network, not as a network that is assumed to be there. The
    // registration is told so inside the call, and draining the queue afterwards still brings no
    // open.
    model = makeModel(nullptr);
    EXPECT_EQ(model->connectionState(), State::noNetwork);
    auto observer = std::make_shared<FakeObserver>("brand-1", conversation1);
    model->addDelegate(observer);
    EXPECT_EQ(observer->states, std::vector<State>{State::noNetwork});
    runUntilIdle();
    EXPECT_TRUE(network->opens.empty());
}

TEST_F(QVModelTest, TheNetworkComingBackWithNoObserverOnlyResetsTheState) {
    model = makeModel();
    platform::net::Reachability::shared().setOverride(false);
    runUntilIdle();
    EXPECT_EQ(model->connectionState(), State::noNetwork);
    platform::net::Reachability::shared().setOverride(true);
    runUntilIdle();
    // The state goes back to initial and not to connectingSilently, because an open needs somebody
    // registered to open for. The next registration then starts from a clean state.
    EXPECT_EQ(model->connectionState(), State::initial);
    EXPECT_TRUE(network->opens.empty());
}

TEST_F(QVModelTest, ARegistrationDuringAnOpenJoinsItAndEachGetsItsStartUpChain) {
    model = makeModel();
    auto first = std::make_shared<FakeObserver>("brand-1", conversation1);
    auto second = std::make_shared<FakeObserver>("brand-2", conversation2);
    model->addDelegate(first);
    runUntilIdle();
    // The queue was drained before this call, so the first open is already recorded and pending.
    // The second registration waits for that result and shares it.
    model->addDelegate(second);
    runUntilIdle();
    ASSERT_EQ(network->opens.size(), 1u);  // no second stream beside the first
    finishLastOpen();
    EXPECT_EQ(journalEntries("net.clock").size(), 1u);
    EXPECT_EQ(first->states.back(), State::connected);
    EXPECT_EQ(second->states.back(), State::connected);
}

TEST_F(QVModelTest, TheFirstObserverOfAnIdentifierKeepsItsEntryWhileItLives) {
    model = makeModel();
    auto first = std::make_shared<FakeObserver>("brand-1", conversation1);
    auto twin = std::make_shared<FakeObserver>("brand-1", conversation1);
    model->addDelegate(first);
    model->addDelegate(twin);
    runUntilIdle();
    finishLastOpen();
    EXPECT_EQ(first->states.back(), State::connected);
    // Registering under a key whose holder is alive is ignored altogether: the twin does not get
    // even the current state.
    EXPECT_TRUE(twin->states.empty());

    // An entry whose observer has gone is taken over by the next one under its key.
    first.reset();
    // Ends the stream once the holder has gone, so that the successor is not simply told about a
    // session that is already connected.
    model->disconnected(std::nullopt);
    auto successor = std::make_shared<FakeObserver>("brand-1", conversation1);
    model->addDelegate(successor);
    runUntilIdle();
    finishLastOpen();
    EXPECT_EQ(successor->states.back(), State::connected);
    // The twin is alive throughout, yet the freed key does not pass to it: an ignored registration
    // is not remembered for later.
    EXPECT_TRUE(twin->states.empty());
}

TEST_F(QVModelTest, TheLastObserverLeavingClosesTheConnection) {
    model = makeModel();
    auto first = std::make_shared<FakeObserver>("brand-1", conversation1);
    auto second = std::make_shared<FakeObserver>("brand-2", conversation2);
    connect(first);
    model->addDelegate(second);
    // Removing an observer that was never registered has to be harmless. Were it to count as a
    // departure, or were the check to ask only whether somebody left, the stream would close under
    // the observers that remain.
    model->removeDelegate(std::make_shared<FakeObserver>("unknown", nullptr));
    model->removeDelegate(first);
    EXPECT_EQ(network->closes, 0);
    model->removeDelegate(second);
    EXPECT_EQ(network->closes, 1);
    // Nobody waits for the stream's end: the session is closed at once, and its end changes nothing.
    EXPECT_EQ(model->connectionState(), State::closed);
    EXPECT_TRUE(logs->contains(LogLevel::TRACE, "Connection Closed"));
    model->disconnected(std::nullopt);
    EXPECT_EQ(model->connectionState(), State::closed);
    runUntilIdle();
    EXPECT_EQ(network->opens.size(), 1u);
}

// However the last observer leaves (the stream up, lost with a new attempt waiting, an attempt
// under way, an attempt that failed), the session is closed at once and opens nothing more.
TEST_F(QVModelTest, TheLastObserverLeavingClosesAtOnceAndDropsTheWaitingAttempt) {
    // The cases differ in what is still pending when the last observer goes: nothing, a timer, an
    // unfinished open, or a timer set by a failure. The flag marks the one with an open whose
    // result is still to come.
    struct Case {
        const char* name;
        std::function<void()> before;
        bool attemptUnderWay;
    };
    const Case cases[] = {
        {"stream up", [] {}, false},
        {"stream lost, attempt waiting", [this] { model->disconnected(streamError()); }, false},
        {"attempt under way",
         [this] {
             // The first wait is 2 s, so this loss and the advance after it bring the session to a
             // second open, which is deliberately left without a result.
             model->disconnected(streamError());
             advance(2);
         },
         true},
        {"attempt failed",
         [this] {
             model->disconnected(streamError());
             advance(2);
             finishLastOpen(ConnectResults::error(Error("OrvantaMessaging.NetworkConnection", 105)));
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        network->opens.clear();
        model = makeModel();
        auto observer = std::make_shared<FakeObserver>("brand-1", conversation1);
        connect(observer);
        c.before();
        // Taken after the case's preparation because the number differs: one open where the stream
        // is up or the attempt still waits, two where the retry has already begun.
        const auto opens = network->opens.size();

        model->removeDelegate(observer);
        EXPECT_EQ(model->connectionState(), State::closed);
        EXPECT_FALSE(model->reconnectScheduled());
        // Twenty times the longest wait of 30 s, so a timer that survived the departure would have
        // fired by now.
        advance(600);
        EXPECT_EQ(network->opens.size(), opens);
        // An attempt that was under way comes back: the stream it made closes again.
        const int closes = network->closes;
        if (c.attemptUnderWay) finishLastOpen();
        EXPECT_EQ(model->connectionState(), State::closed);
        // The transport's close counter runs on through the cases, so the difference is compared.
        // Only the case with an attempt under way adds one: its open succeeds for a session nobody
        // uses any more, and that late stream has to be closed in its turn.
        EXPECT_EQ(network->closes, closes + (c.attemptUnderWay ? 1 : 0));
        model->disconnected(std::nullopt);
        model.reset();
        runUntilIdle();
    }
}

// A reset forgets the consumer: the session closes, its observers and waiting chains are
// dropped, and the next registration opens a transport made for the new consumer.
TEST_F(QVModelTest, AResetSessionForgetsTheConsumerAndTheNextRegistrationOpensAFreshTransport) {
    network->answers[RequestType::getClock] = nlohmann::json::object();
    model = makeModel();
    auto observer = std::make_shared<FakeObserver>("brand-1", conversation1);
    connect(observer);
    ASSERT_EQ(transportUserIDs, std::vector<std::string>{"consumer-1"});

    // The new consumer is in the store before the reset, since localUser has to answer with it
    // afterwards.
    store->user = makeUser("consumer-2");
    model->resetSession();
    EXPECT_EQ(model->connectionState(), State::closed);
    EXPECT_EQ(network->closes, 1);
    runUntilIdle();
    // Counted after the queue is drained, so a report of the reset itself is included. Anything
    // beyond this number would come from the new consumer's session.
    const auto heard = observer->states.size();
    // The old stream's end reopens nothing: nobody is registered any more.
    model->disconnected(std::nullopt);
    runUntilIdle();
    EXPECT_EQ(network->opens.size(), 1u);
    EXPECT_EQ(model->localUser()->uid(), "consumer-2");

    auto next = std::make_shared<FakeObserver>("brand-2", conversation2);
    journal->clear();
    model->addDelegate(next);
    runUntilIdle();
    ASSERT_EQ(network->opens.size(), 2u);
    // The factory returns the same fake, so this second entry is the proof that the old consumer's
    // transport was not kept for the new one.
    EXPECT_EQ(transportUserIDs, (std::vector<std::string>{"consumer-1", "consumer-2"}));
    finishLastOpen();
    EXPECT_EQ(model->connectionState(), State::connected);
    // One subscription, for brand-2. A chain of the old session that had survived the reset would
    // have added another for brand-1 on this open.
    EXPECT_EQ(journalEntries("net.subscribe").size(), 1u);
    EXPECT_EQ(observer->states.size(), heard);  // the observer of the old session hears no more
}

TEST_F(QVModelTest, AnOpenBegunBeforeAResetReportsToNobody) {
    model = makeModel();
    auto observer = std::make_shared<FakeObserver>("brand-1", conversation1);
    model->addDelegate(observer);
    runUntilIdle();
    ASSERT_EQ(network->opens.size(), 1u);
    model->resetSession();
    // The old open succeeds after the reset. Its result must neither bring the state back to
    // connected nor start a chain, because the consumer it was opened for has been forgotten.
    finishLastOpen();
    EXPECT_EQ(model->connectionState(), State::closed);
    EXPECT_TRUE(journalEntries("net.clock").empty());
    // A new registration does not join the forgotten open.
    model->addDelegate(std::make_shared<FakeObserver>("brand-2", conversation2));
    runUntilIdle();
    EXPECT_EQ(network->opens.size(), 2u);
}

// ---- losing the stream ----

// Every open unsubscribes the consumer at the back end, so the retry subscribes again for the
// conversation shown, and catches up on the others.
TEST_F(QVModelTest, AStreamLostWithAnErrorIsReopenedTwoSecondsLaterSubscribesAgainAndCatchesUp) {
    store->openConversations = {conversation1, conversation2};
    answerTheStartUpChain("sub-1");
    model = makeModel();
    auto observer = std::make_shared<FakeObserver>("brand-1", conversation1);
    auto list = std::make_shared<FakeObserver>("list", nullptr);
    connect(observer);
    model->addDelegate(list);
    // The answer changes once the first chain has run, so the id the engine holds at the end tells
    // the two subscriptions apart: a value of sub-1 would mean that the retry kept the old one.
    network->answers[RequestType::subscribe] = {{"body", {{"subscriptionId", "sub-2"}}}};
    journal->clear();

    model->disconnected(streamError());
    EXPECT_TRUE(logs->contains(LogLevel::ERROR, "DISCONNECTED with error: lost"));
    // Stopping a hundredth of a second early and then completing the wait pins it from both sides:
    // no open at 1.99 s, one at 2 s.
    advance(1.99);
    EXPECT_EQ(network->opens.size(), 1u);
    advance(0.01);
    ASSERT_EQ(network->opens.size(), 2u);
    // The count goes up when a timed attempt starts, not when the stream is lost, so it reads 1
    // while this open is still pending.
    EXPECT_EQ(model->retryConnectCount(), 1);
    finishLastOpen();
    auto retrieved = journalEntries("engine.retrieveNewMessages");
    // Sorted because the order between conversations is not what this test fixes, only that each
    // was asked for once.
    std::sort(retrieved.begin(), retrieved.end());
    EXPECT_EQ(retrieved, (std::vector<std::string>{"engine.retrieveNewMessages:h1", "engine.retrieveNewMessages:h2"}));
    EXPECT_EQ(journalEntries("net.clock").size(), 1u);
    EXPECT_EQ(journalEntries("net.subscribe").size(), 1u);
    EXPECT_EQ(journalEntries("engine.publishChatState").size(), 1u);
    EXPECT_EQ(engine->subscriptions["brand-1"], "sub-2");
    EXPECT_EQ(model->retryConnectCount(), 0);  // a successful open starts the count again
}

TEST_F(QVModelTest, FailedReopensAreRetriedWithAGrowingWaitUntilConnected) {
    store->openConversations = {conversation1};
    answerTheStartUpChain("s");
    model = makeModel();
    auto observer = std::make_shared<FakeObserver>("brand-1", conversation1);
    connect(observer);
    model->disconnected(streamError());
    ASSERT_EQ(observer->retries.size(), 1u);
    EXPECT_EQ(observer->retries[0].reason, "connection lost: lost");
    // The observer gets a point in time, not a length. The controlled clock stands still between
    // the loss and this line, so the two can be compared without a tolerance.
    EXPECT_DOUBLE_EQ(observer->retries[0].retryAt, Date::now().timeIntervalSince1970() + 2);
    // Waits of 2, 4, 8, 16 and then 30 s, however long the server stays away; each failure
    // tells the observer why and when the next attempt comes.
    const double waits[] = {2, 4, 8, 16, 30, 30, 30, 30};
    // The same row moved on by one, since the wait reported after attempt i is the one before
    // attempt i + 1. The doubling would give 32 after 16, which the bound cuts to 30, and there it
    // stays.
    const double nextWaits[] = {4, 8, 16, 30, 30, 30, 30, 30};
    std::size_t opens = 1;
    for (std::size_t i = 0; i < std::size(waits); ++i) {
        const double wait = waits[i];
        advance(wait - 0.01);
        ASSERT_EQ(network->opens.size(), opens) << "wait " << wait;
        advance(0.01);
        ASSERT_EQ(network->opens.size(), ++opens) << "wait " << wait;
        finishLastOpen(ConnectResults::error(Error("OrvantaMessaging.NetworkConnection", 105)));
        EXPECT_EQ(model->connectionState(), State::failed);
        EXPECT_TRUE(model->reconnectScheduled());
        // One report from the loss itself and one from each failed attempt so far: round 0 has 2,
        // round 7 has 9.
        ASSERT_EQ(observer->retries.size(), i + 2);
        EXPECT_EQ(observer->retries.back().reason, "stream unreachable");
        EXPECT_DOUBLE_EQ(observer->retries.back().retryAt, Date::now().timeIntervalSince1970() + nextWaits[i]);
    }
    // The server is back: the next attempt connects, subscribes and catches up, and the count
    // starts again.
    advance(30);
    ASSERT_EQ(network->opens.size(), ++opens);
    journal->clear();
    finishLastOpen();
    EXPECT_EQ(model->connectionState(), State::connected);
    EXPECT_EQ(observer->states.back(), State::connected);
    EXPECT_EQ(journalEntries("engine.retrieveNewMessages"), std::vector<std::string>{"engine.retrieveNewMessages:h1"});
    EXPECT_EQ(model->retryConnectCount(), 0);
    EXPECT_FALSE(model->reconnectScheduled());
    // The timer of the last failure must be gone once connected. If it were not, it would show up
    // here as an extra open on a healthy stream.
    advance(600);
    EXPECT_EQ(network->opens.size(), opens);

    // A new loss shows that the row starts from the beginning: the attempt comes after 2 s, not
    // after the 30 s last in use.
    model->disconnected(streamError());
    advance(2);
    EXPECT_EQ(network->opens.size(), opens + 1);
}

TEST_F(QVModelTest, EachWaitIsShortenedByItsDrawAndNoneIsLongerThanThirtySeconds) {
    struct Case {
        double draw;
        double firstWait;
        double longWait;
    };
    // The draw takes up to a fifth off the wait, which fits base * (1 - 0.2 * draw) with the draw
    // held at 1. For 0.5 that is 2 * 0.9 = 1.8 and 30 * 0.9 = 27; for 0.999 it is 2 * 0.8002 =
    // 1.6004. The draw of 7.0 is out of range and is treated as 1, giving 1.6 and 24, so a bad
    // source cannot produce a negative wait.
    const Case cases[] = {{0.0, 2.0, 30.0}, {0.5, 1.8, 27.0}, {0.999, 1.6004, 24.006}, {7.0, 1.6, 24.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.draw);
        jitter = c.draw;
        model = makeModel();
        auto observer = std::make_shared<FakeObserver>("brand-1", conversation1);
        connect(observer);
        model->disconnected(streamError());
        ASSERT_EQ(observer->retries.size(), 1u);
        EXPECT_NEAR(observer->retries[0].retryAt - Date::now().timeIntervalSince1970(), c.firstWait, 1e-6);
        // A server away for long: the wait stops growing at its bound.
        for (int i = 0; i < 6; ++i) {
            // Thirty seconds cover even the longest wait, so each round reaches one attempt, which
            // then hangs until it is failed below. The undiminished waits after the six failures
            // are 4, 8, 16, 30, 30 and 30 s, which puts the last report at the bound.
            advance(30);
            finishLastOpen(ConnectResults::error(Error("OrvantaMessaging.NetworkConnection", 105)));
        }
        EXPECT_NEAR(observer->retries.back().retryAt - Date::now().timeIntervalSince1970(), c.longWait, 1e-6);
        model->removeDelegate(observer);
        runUntilIdle();
        model.reset();
        runUntilIdle();
    }
}

TEST_F(QVModelTest, ASendWhileConnectedOpensNothing) {
    model = makeModel();
    connect(std::make_shared<FakeObserver>("brand-1", conversation1));
    // The same call that stands for a send in outOfTurnCauses. It acts only when an attempt is
    // waiting; on a live stream it has to leave the connection alone, or sending would cost a
    // reconnect.
    model->connectNowIfWaiting();
    runUntilIdle();
    EXPECT_EQ(network->opens.size(), 1u);
}

// A send, becoming active and the network coming back each try at once while an attempt waits;
// failing, such an attempt is not one of the row: the waiting attempt keeps its time and the
// wait after it is the one it would have been.
TEST_F(QVModelTest, AnAttemptOutOfTurnThatFailsLeavesTheBackOffAsItWas) {
    store->openConversations = {conversation1};
    const Error unreachable("OrvantaMessaging.NetworkConnection", 105);
    for (const auto& [name, cause] : outOfTurnCauses()) {
        SCOPED_TRACE(name);
        network->opens.clear();
        answerTheStartUpChain("s");
        model = makeModel();
        auto observer = std::make_shared<FakeObserver>("brand-1", conversation1);
        connect(observer);
        model->disconnected(streamError());
        // The time promised to the observer at the loss. It is kept as a fixed point, because the
        // attempts below must not move it.
        const double firstRetryAt = Date::now().timeIntervalSince1970() + 2;
        // Five of them during the first wait, each failing.
        for (int i = 0; i < 5; ++i) {
            // Five steps of 0.3 s add up to 1.5 s, so all of these attempts fall inside the first
            // wait of 2 s.
            advance(0.3);
            cause();
            runUntilIdle();
            // The first connect is one open and each cause adds one more, so round i expects 2 +
            // i.
            ASSERT_EQ(network->opens.size(), 2u + i);
            finishLastOpen(ConnectResults::error(unreachable));
            EXPECT_EQ(model->connectionState(), State::failed);
            ASSERT_TRUE(model->reconnectScheduled());
            // The failure is reported with the old time, neither pushed back nor doubled. Without
            // this rule a user who sends often while offline would drive the session to its
            // longest wait.
            EXPECT_DOUBLE_EQ(observer->retries.back().retryAt, firstRetryAt);
        }
        // Only attempts started by the timer are counted, so five failures out of turn leave the
        // count where it was.
        EXPECT_EQ(model->retryConnectCount(), 0);
        // The waiting attempt comes at its time; failing, the next waits 4 s, as without them.
        advance(firstRetryAt - Date::now().timeIntervalSince1970() - 0.01);
        ASSERT_EQ(network->opens.size(), 6u);
        advance(0.01);
        ASSERT_EQ(network->opens.size(), 7u);
        finishLastOpen(ConnectResults::error(unreachable));
        EXPECT_EQ(model->retryConnectCount(), 1);
        EXPECT_DOUBLE_EQ(observer->retries.back().retryAt, Date::now().timeIntervalSince1970() + 4);

        // One that connects catches up on the open conversations and drops the waiting one.
        advance(0.5);
        // Now half a second into the 4 s wait. The journal is cleared so that the catch-up found
        // below belongs to this successful attempt.
        journal->clear();
        cause();
        runUntilIdle();
        ASSERT_EQ(network->opens.size(), 8u);
        finishLastOpen();
        EXPECT_EQ(model->connectionState(), State::connected);
        EXPECT_EQ(journalEntries("engine.retrieveNewMessages"), std::vector<std::string>{"engine.retrieveNewMessages:h1"});
        EXPECT_EQ(model->retryConnectCount(), 0);
        EXPECT_FALSE(model->reconnectScheduled());
        // The attempt that was waiting was due 3.5 s after the cause ran. It would appear as a
        // ninth open if connecting had not cancelled it.
        advance(600);
        EXPECT_EQ(network->opens.size(), 8u);
        model->removeDelegate(observer);
        runUntilIdle();
        model.reset();
        runUntilIdle();
    }
}

TEST_F(QVModelTest, AnOpenFromAnotherCauseOvertakesTheWaitingAttempt) {
    for (const auto& [name, cause] : outOfTurnCauses()) {
        SCOPED_TRACE(name);
        network->opens.clear();
        model = makeModel();
        auto observer = std::make_shared<FakeObserver>("brand-1", conversation1);
        connect(observer);
        model->disconnected(streamError());
        ASSERT_TRUE(model->reconnectScheduled());
        // A quarter of the 2 s wait, so the timer still has 1.5 s to run when the cause opens the
        // stream.
        advance(0.5);
        cause();
        runUntilIdle();
        ASSERT_EQ(network->opens.size(), 2u);
        finishLastOpen();
        EXPECT_EQ(model->connectionState(), State::connected);
        EXPECT_FALSE(model->reconnectScheduled());
        // Runs far past the time of the overtaken attempt. A timer left in place would open a
        // third stream beside the connected one.
        advance(600);
        EXPECT_EQ(network->opens.size(), 2u);
        model->removeDelegate(observer);
        runUntilIdle();
        model.reset();
        runUntilIdle();
    }
}

TEST_F(QVModelTest, RetriesStopWhenTheLastObserverLeaves) {
    model = makeModel();
    auto observer = std::make_shared<FakeObserver>("brand-1", conversation1);
    connect(observer);
    model->disconnected(streamError());
    advance(2);
    ASSERT_EQ(network->opens.size(), 2u);
    finishLastOpen(ConnectResults::error(Error("OrvantaMessaging.NetworkConnection", 105)));
    model->removeDelegate(observer);
    advance(600);
    EXPECT_EQ(network->opens.size(), 2u);
    EXPECT_EQ(model->connectionState(), State::closed);

    // A drop after everyone left closes the session without a retry.
    model->addDelegate(observer);
    runUntilIdle();
    finishLastOpen();
    model->removeDelegate(observer);
    model->disconnected(streamError());
    EXPECT_EQ(model->connectionState(), State::closed);
    advance(600);
    // Three opens in total: the first connect, the retry after the loss and the renewed
    // registration. The loss reported after the second departure adds none, although it carried an
    // error.
    EXPECT_EQ(network->opens.size(), 3u);
}

TEST_F(QVModelTest, AFailedFirstOpenIsRetriedAndTheRegistrationsChainRunsWhenItConnects) {
    network->answers[RequestType::getClock] = nlohmann::json::object();
    model = makeModel();
    auto observer = std::make_shared<FakeObserver>("brand-1", conversation1);
    model->addDelegate(observer);
    runUntilIdle();
    // A discovery answer of garbage, a 500 or a time-out all end the open with an error.
    finishLastOpen(ConnectResults::error(Error("OrvantaMessaging.NetworkConnection", 103)));
    EXPECT_EQ(model->connectionState(), State::failed);
    advance(2);
    ASSERT_EQ(network->opens.size(), 2u);
    // The error comes from another domain than the one before. The retry does not depend on which
    // it is: the wait simply grows from 2 s to 4 s.
    finishLastOpen(ConnectResults::error(Error("NSURLErrorDomain", -1001)));
    advance(4);
    ASSERT_EQ(network->opens.size(), 3u);
    journal->clear();
    finishLastOpen();
    EXPECT_EQ(model->connectionState(), State::connected);
    // The chain waits from the registration on and runs at the first open that succeeds, so three
    // attempts still make one clock request and one subscription.
    EXPECT_EQ(journalEntries("net.clock").size(), 1u);
    EXPECT_EQ(journalEntries("net.subscribe").size(), 1u);
}

TEST_F(QVModelTest, ARefusedSubscriptionAtStartIsTriedAgainWithTheBackOff) {
    struct Case {
        const char* name;
        std::optional<nlohmann::json> answer;  // none: the request fails
    } cases[] = {{"failure", std::nullopt},
                 {"no subscription id", nlohmann::json{{"kind", "resp"}, {"body", nlohmann::json::object()}}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        journal->clear();
        network->opens.clear();
        // Answers and failures stay set on the shared transport, so what the previous case left
        // has to go before this one sets its own.
        network->answers.clear();
        network->failures.clear();
        network->answers[RequestType::getClock] = nlohmann::json::object();
        if (c.answer) {
            network->answers[RequestType::subscribe] = *c.answer;
        } else {
            network->failures[RequestType::subscribe] = Error("OrvantaMessaging.NetworkConnection", 103);
        }
        auto observer = std::make_shared<FakeObserver>("brand-1", conversation1);
        auto local = openFreshModel(observer);
        // The stream itself opened, but a session that gets no subscription is shown as failed,
        // because it would receive no changes for the brand.
        EXPECT_EQ(local->connectionState(), State::failed);
        EXPECT_EQ(journalEntries("net.subscribe").size(), 1u);

        advance(2);
        ASSERT_EQ(network->opens.size(), 2u);
        // The transport opens again, yet the wait after it grows to 4 s. An open followed by a
        // refused subscription does not start the count again; otherwise a back end that takes
        // streams but refuses subscriptions would be asked every 2 s.
        network->finishOpen(1, ConnectResults::success());
        runUntilIdle();
        EXPECT_EQ(journalEntries("net.subscribe").size(), 2u);
        advance(3.99);  // the second wait is twice the first
        EXPECT_EQ(network->opens.size(), 2u);
        advance(0.01);
        ASSERT_EQ(network->opens.size(), 3u);

        // The back end answers again: the chain completes and the attempts end.
        network->failures.clear();
        network->answers[RequestType::subscribe] = {{"kind", "resp"}, {"body", {{"subscriptionId", "sub-1"}}}};
        network->finishOpen(2, ConnectResults::success());
        runUntilIdle();
        EXPECT_EQ(local->connectionState(), State::connected);
        EXPECT_EQ(journalEntries("engine.sendPendingMessages:h1").size(), 1u);
        // The count returns to zero here, where the subscription has been accepted as well.
        EXPECT_EQ(local->retryConnectCount(), 0);
        advance(600);
        EXPECT_EQ(network->opens.size(), 3u);
        local->removeDelegate(observer);
        local->disconnected(std::nullopt);
    }
}

TEST_F(QVModelTest, ARegistrationWhileTheCloseIsUnderWayOpensAgain) {
    model = makeModel();
    auto leaving = std::make_shared<FakeObserver>("brand-1", conversation1);
    auto arriving = std::make_shared<FakeObserver>("brand-2", conversation2);
    connect(leaving);
    // One screen leaves and the next registers in the same turn.
    model->removeDelegate(leaving);
    model->addDelegate(arriving);
    EXPECT_EQ(network->closes, 1);
    EXPECT_TRUE(arriving->states.empty());  // not told "connected" by a stream that is closing
    runUntilIdle();
    // The registration is held back until the transport reports the end of the old stream, so that
    // two streams do not overlap on one transport.
    EXPECT_EQ(network->opens.size(), 1u);
    // The close arrives, and the session opens again for the new screen.
    model->disconnected(std::nullopt);
    runUntilIdle();
    ASSERT_EQ(network->opens.size(), 2u);
    finishLastOpen();
    EXPECT_EQ(model->connectionState(), State::connected);
    EXPECT_EQ(arriving->states.back(), State::connected);
    // connect() cleared the journal, so this one clock request belongs to the arriving observer's
    // chain on the new stream.
    EXPECT_EQ(journalEntries("net.clock").size(), 1u);
}

TEST_F(QVModelTest, TheStartUpChainRunsOncePerConversationWhenARegistrationAndAReopenShareAnOpen) {
    network->answers[RequestType::getClock] = nlohmann::json::object();
    model = makeModel();
    auto observer = std::make_shared<FakeObserver>("brand-1", conversation1);
    model->addDelegate(observer);
    // The network monitor's report and becoming active come while the open is under way.
    model->reopenConnection();
    platform::ui::Application::shared().enterForeground();
    runUntilIdle();
    // The registration, the explicit reopen and becoming active each asked for a stream. They meet
    // in one open, and the chain below runs once for the conversation instead of once for each
    // cause.
    ASSERT_EQ(network->opens.size(), 1u);
    finishLastOpen();
    EXPECT_EQ(journalEntries("net.clock").size(), 1u);
    EXPECT_EQ(journalEntries("net.subscribe").size(), 1u);
}

TEST_F(QVModelTest, DropsAfterSuccessfulRetriesAreAlwaysRetried) {
    model = makeModel();
    connect(std::make_shared<FakeObserver>("brand-1", conversation1));
    // Every drop follows a successful open, so each wait is the first one, 2 s. If the count were
    // carried over, the second drop would wait 4 s and the advance would find no new open.
    for (int drop = 1; drop <= 5; ++drop) {
        model->disconnected(streamError());
        advance(2);
        ASSERT_EQ(network->opens.size(), static_cast<std::size_t>(drop + 1));
        finishLastOpen();
        EXPECT_EQ(model->connectionState(), State::connected);
    }
}

TEST_F(QVModelTest, NothingRunsForAModelThatHasGone) {
    model = makeModel();
    connect(std::make_shared<FakeObserver>("brand-1", conversation1));
    model->disconnected(streamError());
    // A weak pointer shows whether the model really goes. A waiting attempt that held the model
    // strongly would keep it alive, and expired() would be false.
    std::weak_ptr<QVModel> weak = model;
    model.reset();
    EXPECT_TRUE(weak.expired());
    // Reaches the time the attempt was due. Whatever is left of the timer has to notice that the
    // model has gone and leave the transport alone.
    advance(2);
    EXPECT_EQ(network->opens.size(), 1u);
}

// ---- application life cycle ----

TEST_F(QVModelTest, EnteringTheBackgroundShowsClosedWithoutClosingTheStream) {
    model = makeModel();
    auto observer = std::make_shared<FakeObserver>("brand-1", conversation1);
    connect(observer);
    model->disconnected(streamError());
    platform::ui::Application::shared().enterBackground();
    // Read without draining the queue, so the state has to change while the background event is
    // being delivered; an application may get no further turn after that.
    EXPECT_EQ(model->connectionState(), State::closed);
    EXPECT_EQ(network->closes, 0);
    EXPECT_EQ(model->retryConnectCount(), 0);
}

TEST_F(QVModelTest, BecomingActiveReopensAndRunsTheChainForObserversWithAConversation) {
    model = makeModel();
    auto withConversation = std::make_shared<FakeObserver>("brand-1", conversation1);
    auto list = std::make_shared<FakeObserver>("AllConversationsController", nullptr);
    connect(withConversation);
    model->addDelegate(list);
    platform::ui::Application::shared().enterBackground();
    runUntilIdle();
    journal->clear();
    platform::ui::Application::shared().enterForeground();
    runUntilIdle();
    // The transport never reported an end, but entering the background had set the state to
    // closed, so becoming active opens a stream again instead of trusting the old one.
    ASSERT_EQ(network->opens.size(), 2u);
    finishLastOpen();
    // The observer with a conversation and the list share this one clock request, although both
    // are registered for the reopen.
    EXPECT_EQ(journalEntries("net.clock").size(), 1u);
    EXPECT_EQ(list->states.back(), State::connected);

    // Without observers becoming active does nothing.
    model->removeDelegate(withConversation);
    model->removeDelegate(list);
    platform::ui::Application::shared().enterBackground();
    platform::ui::Application::shared().enterForeground();
    runUntilIdle();
    EXPECT_EQ(network->opens.size(), 2u);
}

// ---- start-up chain ----

TEST_F(QVModelTest, TheStartUpChainRunsInOrderAndStoresTheClockDifferenceInMilliseconds) {
    model = makeModel();
    // The server's clock is set one second ahead of the local one. The difference is server minus
    // local, so it has to come out as +1000.
    network->answers[RequestType::getClock] = {{"kind", "resp"}, {"body", {{"currentTime", nowMilliseconds() + 1000}}}};
    network->answers[RequestType::subscribe] = {
        {"kind", "resp"}, {"type", ".ams.cm.SubscribeExConversations$Response"}, {"body", {{"subscriptionId", "sub-9"}}}};
    auto observer = std::make_shared<FakeObserver>("brand-1", conversation1);
    model->addDelegate(observer);
    runUntilIdle();
    journal->clear();
    finishLastOpen();

    // The order matters as much as the entries: the engine knows the clock difference before the
    // subscription is sent, the subscription's answer is handed over before pending messages go
    // out, and the query for new messages comes last.
    EXPECT_EQ(*journal, (std::vector<std::string>{
                            "net.clock", "engine.setClockDiff", "net.subscribe", "engine.changeNotification:brand-1",
                            "engine.sendPendingMessages:h1", "engine.publishChatState:h1:ACTIVE",
                            "engine.retrieveNewMessages:h1"}));
    EXPECT_EQ(engine->clockDiff(), 1000);
    EXPECT_EQ(engine->subscriptions["brand-1"], "sub-9");
    EXPECT_EQ(engine->changeSubscriptionIds, std::vector<std::string>{"sub-9"});
    EXPECT_EQ(model->connectionState(), State::connected);
}

// However many observers wait for it, one connect asks for the clock once and for each
// conversation's new messages once.
TEST_F(QVModelTest, OneConnectAsksForTheClockOnceAndForEachConversationOnce) {
    store->openConversations = {conversation1, conversation2};
    answerTheStartUpChain("s");
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::shared_ptr<QVConversationEntity>>> observers;
    } cases[] = {
        {"a screen and the list", {{"brand-1", conversation1}, {"list", nullptr}}},
        {"the list and a screen", {{"list", nullptr}, {"brand-1", conversation1}}},
        {"two screens and the list", {{"brand-1", conversation1}, {"brand-2", conversation2}, {"list", nullptr}}},
    };
    for (const auto& c : cases) {
        model = makeModel();
        std::vector<std::shared_ptr<FakeObserver>> observers;
        for (const auto& [identifier, conversation] : c.observers) {
            observers.push_back(std::make_shared<FakeObserver>(identifier, conversation));
            model->addDelegate(observers.back());
        }
        runUntilIdle();
        journal->clear();
        finishLastOpen();
        EXPECT_EQ(journalEntries("net.clock").size(), 1u) << c.name;
        // With a screen on h1 and the list both registered, h1 is wanted twice: by the screen's
        // own chain and by the list's catch-up on the open conversations. The two have to merge
        // into one query. Sorting removes the order, which depends on who registered first.
        auto retrieved = journalEntries("engine.retrieveNewMessages");
        std::sort(retrieved.begin(), retrieved.end());
        EXPECT_EQ(retrieved, (std::vector<std::string>{"engine.retrieveNewMessages:h1", "engine.retrieveNewMessages:h2"}))
            << c.name;
        for (const auto& observer : observers) model->removeDelegate(observer);
        runUntilIdle();
    }
}

TEST_F(QVModelTest, TheSubscriptionPayloadStartsAtTheBrandsStoredTime) {
    struct Case {
        std::optional<double> storedSeconds;
        // The stored seconds become whole milliseconds by cutting: 1700000000.9876 s is
        // 1700000000987.6 ms and gives ...987. Rounding would give ...988, a start later than the
        // stored time. A brand without a stored time starts at 0.
        std::int64_t expected;
    } cases[] = {{std::nullopt, 0}, {1700000000.9876, 1700000000987}};
    for (const auto& c : cases) {
        engine->lastSubscriptionTimes.clear();
        if (c.storedSeconds) engine->lastSubscriptionTimes["brand-1"] = Date(*c.storedSeconds);
        network->answers[RequestType::getClock] = nlohmann::json::object();
        auto local = makeModel();
        local->addDelegate(std::make_shared<FakeObserver>("brand-1", conversation1));
        runUntilIdle();
        network->finishOpen(network->opens.size() - 1, ConnectResults::success());
        runUntilIdle();
        const auto* request = network->lastRequest(RequestType::subscribe);
        ASSERT_NE(request, nullptr);
        // The whole object is compared, so the null members have to be sent as null: a key left
        // out is not equal to a key holding null.
        const nlohmann::json expected = {
            {"agentIds", nullptr},           {"consumerId", "consumer-1"}, {"maxETTR", nullptr},
            {"referenceID", "brand-1"},      {"convState", {"OPEN", "CLOSE", "LOCKED"}},
            {"maxLastUpdatedTime", nullptr}, {"minLastUpdatedTime", c.expected}};
        EXPECT_EQ(request->payload, expected);
    }
}

TEST_F(QVModelTest, WithoutAConversationTheChainQueriesEveryOpenConversation) {
    store->openConversations = {conversation1, conversation2};
    model = makeModel();
    network->answers[RequestType::getClock] = {{"body", {{"currentTime", nowMilliseconds() - 250}}}};
    model->addDelegate(std::make_shared<FakeObserver>("AllConversationsController", nullptr));
    runUntilIdle();
    journal->clear();
    finishLastOpen();
    // There is no net.subscribe in the list. A subscription is made for a brand, and an observer
    // without a conversation names none, so the chain goes straight from the clock to the queries.
    EXPECT_EQ(*journal, (std::vector<std::string>{"net.clock", "engine.setClockDiff", "engine.retrieveNewMessages:h1",
                                                  "engine.retrieveNewMessages:h2"}));
    // Negative because the server's clock is behind the local one.
    EXPECT_EQ(engine->clockDiff(), -250);
}

TEST_F(QVModelTest, AClockWithoutTimeOrAFailedClockKeepsTheDifferenceAndTheChainGoesOn) {
    // A value other than zero, so that a chain which reset the difference on a bad answer would be
    // noticed as well as one that stored a wrong time.
    engine->clockDiff_ = 42;
    network->answers[RequestType::subscribe] = {{"body", {{"subscriptionId", "s"}}}};
    // The time arrives as text instead of a number, the body is missing, or the request fails. The
    // last case also erases the answer, because the earlier ones left one in place.
    const std::vector<std::function<void()>> clockOutcomes = {
        [this] { network->answers[RequestType::getClock] = {{"body", {{"currentTime", "1700000000000"}}}}; },
        [this] { network->answers[RequestType::getClock] = {{"kind", "resp"}}; },
        [this] {
            network->answers.erase(RequestType::getClock);
            network->failures[RequestType::getClock] = Error("OrvantaMessaging.NetworkConnection", 103);
        },
    };
    for (const auto& setUp : clockOutcomes) {
        setUp();
        journal->clear();
        auto local = makeModel();
        local->addDelegate(std::make_shared<FakeObserver>("brand-1", conversation1));
        runUntilIdle();
        network->finishOpen(network->opens.size() - 1, ConnectResults::success());
        runUntilIdle();
        EXPECT_EQ(engine->clockDiff(), 42);
        // The query for new messages is the last step, so finding it shows that the chain ran to
        // its end without a usable clock.
        EXPECT_EQ(journalEntries("engine.retrieveNewMessages").size(), 1u);
        EXPECT_EQ(local->connectionState(), State::connected);
    }
}

// A subscription the back end refuses with an answer it would give again (a brand id it does not
// take, a consumer it forbids) ends its chain: one WARNING, one error for the host, no new attempt
// however long the session stays open. A refusal that may pass later is still tried again.
TEST_F(QVModelTest, ASubscriptionRefusedForGoodIsToldOnceAndNotTriedAgain) {
    // A 4xx status counts as final except 408 and 429, which describe a passing condition and are
    // treated like 503. Getting this split wrong would either repeat a hopeless request or give up
    // on a brand that would have been accepted later.
    const struct {
        long status;
        bool forGood;
    } cases[] = {{400, true}, {403, true}, {404, true}, {408, false}, {429, false}, {503, false}};
    std::vector<Error> told;
    const auto token = platform::foundation::NotificationCenter::defaultCenter().addObserver(
        QVNotificationName::SDK_ERROR, [&told](const platform::foundation::Notification& notification) {
            // The pointer form of any_cast yields null for an object of another type, so a
            // notification carrying something else is passed over instead of throwing.
            if (const auto* error = std::any_cast<Error>(&notification.object)) told.push_back(*error);
        });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        told.clear();
        // The captured log runs on through the cases; this mark lets the check below look only at
        // the warnings added in this round.
        const auto warningsBefore = logs->texts(LogLevel::WARNING).size();
        journal->clear();
        network->opens.clear();
        network->answers.clear();
        network->failures.clear();
        network->answers[RequestType::getClock] = nlohmann::json::object();
        network->failures[RequestType::subscribe] = makeRefusedAnswerError(c.status);
        auto observer = std::make_shared<FakeObserver>("brand-1", conversation1);
        auto local = openFreshModel(observer);
        // Longer than the longest wait before a new attempt.
        advance(QVModel::MaxRetryDelay * 2);
        const auto logged = logs->texts(LogLevel::WARNING);
        std::vector<std::string> warnings;
        std::copy_if(logged.begin() + static_cast<long>(warningsBefore), logged.end(), std::back_inserter(warnings),
                     [](const std::string& line) { return line.rfind("Subscription refused", 0) == 0; });
        if (c.forGood) {
            EXPECT_EQ(journalEntries("net.subscribe").size(), 1u);
            EXPECT_EQ(network->opens.size(), 1u);
            EXPECT_FALSE(local->reconnectScheduled());
            EXPECT_TRUE(local->subscriptionRefused("brand-1"));
            EXPECT_EQ(warnings, std::vector<std::string>{"Subscription refused by the back end (HTTP status " +
                                                          std::to_string(c.status) + "): not tried again"});
            ASSERT_EQ(told.size(), 1u);
            EXPECT_EQ(told[0].domain(), "Messaging");
            EXPECT_EQ(told[0].code(), QVModel::SubscriptionRefusedCode);
            EXPECT_NE(told[0].localizedDescription().find("HTTP status " + std::to_string(c.status)), std::string::npos);
            // The stream is up and serves the other brands; the refused one is not waited for.
            EXPECT_EQ(local->connectionState(), State::connected);
            EXPECT_TRUE(observer->retries.empty());
        } else {
            // A second attempt starts after the first wait and is left without a result. An open
            // that is still pending holds back further attempts, so the count stays at 2 however
            // long the clock runs.
            EXPECT_EQ(network->opens.size(), 2u);
            EXPECT_FALSE(local->subscriptionRefused("brand-1"));
            EXPECT_TRUE(warnings.empty());
            EXPECT_TRUE(told.empty());
        }
        local->removeDelegate(observer);
        local->disconnected(std::nullopt);
    }
    // The notification center is process-wide and the handler refers to the local list told, so it
    // has to be removed before this test returns.
    platform::foundation::NotificationCenter::defaultCenter().removeObserver(token);
}

// Once the back end takes the brand's subscription again (the next open asks again), the refusal
// is forgotten.
TEST_F(QVModelTest, ABrandRefusedForGoodIsAskedAgainByTheNextOpen) {
    network->answers[RequestType::getClock] = nlohmann::json::object();
    network->failures[RequestType::subscribe] = makeRefusedAnswerError(403);
    model = makeModel();
    auto observer = std::make_shared<FakeObserver>("brand-1", conversation1);
    connect(observer);
    ASSERT_TRUE(model->subscriptionRefused("brand-1"));

    network->failures.clear();
    answerTheStartUpChain("sub-1");
    // A refusal stands while the stream does, so it takes a new open to have the brand asked for
    // again; losing the stream brings one about after 2 s.
    model->disconnected(streamError());
    advance(2);
    finishLastOpen();
    // connect() cleared the journal after the refused request, so the one entry found here is the
    // new one.
    EXPECT_EQ(journalEntries("net.subscribe").size(), 1u);
    EXPECT_FALSE(model->subscriptionRefused("brand-1"));
    EXPECT_EQ(model->connectionState(), State::connected);
}

TEST_F(QVModelTest, ASubscriptionWithoutIdOrAFailedOneSetsFailedAndTheEngineIsNotTold) {
    network->answers[RequestType::getClock] = nlohmann::json::object();
    // The answer is well formed and even carries changes, but has no id. Later pushes are matched
    // to a brand by that id, so the model treats the subscription as failed and hands nothing to
    // the engine.
    network->answers[RequestType::subscribe] = {{"body", {{"changes", nlohmann::json::array()}}}};
    model = makeModel();
    auto observer = std::make_shared<FakeObserver>("brand-1", conversation1);
    connect(observer);
    EXPECT_TRUE(logs->contains(LogLevel::INFO, "We've subscribed, but didn't get subscription id"));
    EXPECT_EQ(model->connectionState(), State::failed);
    EXPECT_EQ(observer->states.back(), State::failed);
    EXPECT_TRUE(engine->changeSubscriptionIds.empty());
    EXPECT_TRUE(engine->subscriptions.empty());

    network->answers.erase(RequestType::subscribe);
    network->failures[RequestType::subscribe] =
        Error("NSURLErrorDomain", -1001, {{Error::LocalizedDescriptionKey, std::string("The request timed out.")}});
    // A second model on the same transport. finishLastOpen ends the newest open, which is this
    // model's; no time passes, so the first model's waiting attempt cannot come in between.
    auto local = makeModel();
    local->addDelegate(std::make_shared<FakeObserver>("brand-1", conversation1));
    runUntilIdle();
    finishLastOpen();
    EXPECT_TRUE(logs->contains(LogLevel::ERROR, "The request timed out."));
    EXPECT_EQ(local->connectionState(), State::failed);
    EXPECT_TRUE(engine->changeSubscriptionIds.empty());
}

// ---- incoming ----

TEST_F(QVModelTest, OnlyLiveEventsReachTheEngineAndOthersAreDroppedWithAWarningNamingTheMember) {
    model = makeModel();
    auto observer = std::make_shared<FakeObserver>("brand-1", conversation1);
    connect(observer);
    // Each text is paired with the one warning it must cause. Type names are compared exactly, so
    // the spelling in lower case is as unknown as an invented name. A change notification is told
    // apart from an event by its members, and its own checks name the member at fault.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"kind":"notification","type":".ams.ms.Other","body":{"secret":1}})",
         R"(Dropped a received notification: member "type" names no known notification type)"},
        {R"({"body":{}})", R"(Dropped a received notification: member "type" is missing)"},
        {R"({"type":5})", R"(Dropped a received notification: member "type" is not text)"},
        {R"({"type":".zem.ms.onlineeventdistribution"})",
         R"(Dropped a received notification: member "type" names no known notification type)"},
        {R"({"type":".zem.aam.ExConversationChangeNotification","body":{"changes":"secret"}})",
         R"(Dropped a received conversation change notification: member "body.changes" is not a list of objects)"},
        {R"({"type":".zem.aam.ExConversationChangeNotification","body":{"subscriptionId":"unknown","changes":[]}})",
         R"(Dropped a received conversation change notification: member "body.subscriptionId" names no subscription of this session)"},
    };
    for (const auto& [text, warning] : cases) {
        SCOPED_TRACE(text);
        // The log also holds the lines of the connect and of earlier cases, so only what comes
        // after this position is examined.
        const auto before = logs->lines().size();
        model->messageReceived(nlohmann::json::parse(text));
        std::vector<std::string> warnings;
        const auto lines = logs->lines();
        for (auto line = lines.begin() + static_cast<long>(before); line != lines.end(); ++line) {
            if (line->level == LogLevel::WARNING) warnings.push_back(line->text);
            // Some of the texts carry the word "secret" in their body. A warning may name the
            // member that was wrong, but must not repeat what the message contained, as logs
            // travel further than conversations do.
            EXPECT_EQ(line->text.find("secret"), std::string::npos) << line->text;
        }
        EXPECT_EQ(warnings, std::vector<std::string>{warning});
    }
    EXPECT_TRUE(engine->events.empty());

    // The engine produces nothing: nobody is told.
    model->messageReceived(nlohmann::json::parse(R"({"type":".zem.ms.OnlineEventDistribution","body":{"dialogId":"d1","sequence":4}})"));
    ASSERT_EQ(engine->events.size(), 1u);
    ASSERT_TRUE(engine->events[0].body);
    EXPECT_EQ(engine->events[0].body->sequence, 4);
    // The event did reach the engine, but its result is still empty, so there is no message to
    // report.
    EXPECT_TRUE(observer->added.empty());

    // A message of a conversation reaches every live observer; one without a conversation
    // reaches none.
    auto list = std::make_shared<FakeObserver>("AllConversationsController", nullptr);
    model->addDelegate(list);
    auto message = makeMessage(conversation1, QVMessageEntity::MessageStatus::distributed);
    engine->eventResult = message;
    model->messageReceived(nlohmann::json::parse(R"({"type":".zem.ms.OnlineEventDistribution","body":{}})"));
    ASSERT_EQ(observer->added.size(), 1u);
    EXPECT_EQ(observer->added[0].messages, std::vector<std::shared_ptr<QVMessageEntity>>{message});
    EXPECT_EQ(observer->added[0].conversation, conversation1);
    // The list is registered without a conversation and is told all the same: messages are not
    // filtered by the conversation an observer shows.
    EXPECT_EQ(list->added.size(), 1u);
    engine->eventResult = makeMessage(nullptr, QVMessageEntity::MessageStatus::distributed);
    model->messageReceived(nlohmann::json::parse(R"({"type":".zem.ms.OnlineEventDistribution","body":{}})"));
    EXPECT_EQ(observer->added.size(), 1u);
}

TEST_F(QVModelTest, ChangesPushedUnderTheRecordedSubscriptionGoWhereTheSubscriptionAnswersGo) {
    network->answers[RequestType::getClock] = nlohmann::json::object();
    network->answers[RequestType::subscribe] = {{"kind", "resp"}, {"body", {{"subscriptionId", "sub-7"}}}};
    model = makeModel();
    connect(std::make_shared<FakeObserver>("brand-1", conversation1));
    // The answer to the subscription itself already went through the same engine call, so its
    // entry is removed before pushes are counted.
    engine->changeSubscriptionIds.clear();
    struct Case {
        std::string text;
        bool applied;
    } cases[] = {
        {R"({"kind":"notification","type":".ams.aam.ExConversationChangeNotification",
             "body":{"subscriptionId":"sub-7","changes":[{"type":"UPSERT","result":{"convId":"d1"}}]}})", true},
        // The envelope's type does not matter, the members do, in any order.
        {R"({"body":{"changes":[],"subscriptionId":"sub-7"},"kind":"notification"})", true},
        {R"({"kind":"notification","body":{"subscriptionId":"sub-8","changes":[]}})", false},
        {R"({"kind":"notification","body":{"subscriptionId":"sub-7"}})", false},
        {R"({"kind":"notification","body":{"subscriptionId":7,"changes":[]}})", false},
        {R"({"kind":"notification","body":{"changes":[]}})", false},
    };
    // A push is applied when it has a list of changes, even an empty one, and a subscription id
    // recorded by this session. The id leads to the brand, which is why the expected entry names
    // brand-1 although no text mentions it. The applied texts must not reach the engine as events
    // as well.
    for (const auto& c : cases) {
        journal->clear();
        engine->changeSubscriptionIds.clear();
        model->messageReceived(nlohmann::json::parse(c.text));
        EXPECT_EQ(journalEntries("engine.changeNotification"),
                  c.applied ? std::vector<std::string>{"engine.changeNotification:brand-1"} : std::vector<std::string>{})
            << c.text;
        EXPECT_TRUE(engine->events.empty());
    }
}

TEST_F(QVModelTest, NewMessagesAreQueriedOnlyWhileConnected) {
    store->openConversations = {conversation1, conversation2};
    model = makeModel();
    model->retrieveNewMessages(nullptr);
    model->retrieveNewMessages(conversation1);
    // Neither form of the call, for all open conversations or for a single one, may reach the
    // engine before there is a connection.
    EXPECT_TRUE(journal->empty());

    auto observer = std::make_shared<FakeObserver>("list", nullptr);
    network->answers[RequestType::getClock] = nlohmann::json::object();
    connect(observer);
    // The catch-up of the connect may already have reported messages, so the list is emptied
    // before the explicit query.
    observer->added.clear();
    engine->newMessages = {makeMessage(conversation1, QVMessageEntity::MessageStatus::distributed)};
    model->retrieveNewMessages(nullptr);
    EXPECT_EQ(*journal, (std::vector<std::string>{"engine.retrieveNewMessages:h1", "engine.retrieveNewMessages:h2"}));
    // The fake gives the same message for both conversations, so two queries make two reports. The
    // second names conversation2 although the message was made for conversation1: a report carries
    // the conversation that was asked about.
    ASSERT_EQ(observer->added.size(), 2u);
    EXPECT_EQ(observer->added[1].conversation, conversation2);
}

// ---- account configuration ----

TEST_F(QVModelTest, TheConfigurationAnswersFirstThenAnObsoleteVersionIsPostedOnce) {
    struct Case {
        bool os;
        bool sdk;
        std::optional<long> code;
        std::string text;
    } cases[] = {
        {true, true, std::nullopt, ""},
        {true, false, 102, "SDK Version Not Supported"},
        {false, true, 101, "iOS Version Not Supported"},
        {false, false, 101, "iOS Version Not Supported"},
    };
    model = makeModel();
    std::vector<std::string> order;
    std::vector<Error> posted;
    platform::foundation::NotificationCenter::defaultCenter().addObserver(
        QVNotificationName::SDK_OBSELETE_VERSION, [&](const platform::foundation::Notification& notification) {
            order.push_back("notification");
            posted.push_back(std::any_cast<Error>(notification.object));
            EXPECT_TRUE(notification.userInfo.empty());
        });
    for (const auto& c : cases) {
        order.clear();
        posted.clear();
        configuration->osSupported = c.os;
        configuration->sdkSupported = c.sdk;
        // When both versions are too old, only the system version is reported, with code 101. One
        // call therefore posts at most one notification, and the code 102 appears only when the
        // system itself is supported.
        model->configuration("brand-1", [&](const AccountConfiguration&) { order.push_back("completion"); });
        if (!c.code) {
            EXPECT_EQ(order, std::vector<std::string>{"completion"});
            continue;
        }
        // The caller has its configuration before the host hears of the obsolete version, so a
        // host that reacts by shutting the conversation down does not overtake the answer.
        EXPECT_EQ(order, (std::vector<std::string>{"completion", "notification"}));
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].domain(), QV_USER_DEFAULTS_SUITNAME);
        EXPECT_EQ(posted[0].code(), *c.code);
        EXPECT_EQ(posted[0].localizedDescription(), c.text);
    }
    EXPECT_EQ(configuration->asked.back(), (std::pair<std::string, std::int64_t>{"brand-1", 1400}));
    EXPECT_EQ(configurationTransport.lock(), network);

    // No configuration: no completion and no check.
    configuration->answer.reset();
    order.clear();
    model->configuration("brand-1", [&](const AccountConfiguration&) { order.push_back("completion"); });
    // The list would show a completion as well as a notification, so its being empty covers both.
    // A caller therefore cannot count on the completion being called.
    EXPECT_TRUE(order.empty());
}

// ---- statuses ----

TEST_F(QVModelTest, StatusesAreSetLaterOnTheMainQueueEachFollowedByASave) {
    model = makeModel();
    auto first = makeMessage(conversation1, QVMessageEntity::MessageStatus::distributed);
    auto second = makeMessage(conversation1, QVMessageEntity::MessageStatus::distributed);
    model->setStatus({first, second}, QVMessageEntity::MessageStatus::read, conversation1);
    // The old status right after the call shows that the change is queued. A caller that reads the
    // status at once must expect the earlier value.
    EXPECT_EQ(first->status(), QVMessageEntity::MessageStatus::distributed);
    runUntilIdle();
    EXPECT_EQ(first->status(), QVMessageEntity::MessageStatus::read);
    EXPECT_EQ(second->status(), QVMessageEntity::MessageStatus::read);
    // One save for each of the two messages, not one for the pair, so a message whose turn has
    // come is stored without waiting for the rest.
    EXPECT_EQ(store->saves, 2);
    model->setStatus({}, QVMessageEntity::MessageStatus::read, conversation1);
    runUntilIdle();
    // With an empty list there is no message to change and so no save either; the count stays at
    // 2.
    EXPECT_EQ(store->saves, 2);
}

}  // namespace
