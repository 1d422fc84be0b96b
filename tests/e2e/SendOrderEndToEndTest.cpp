// A host's bursts of texts as the back end records them: each text once, in the order it was
// written, whatever the session was doing when it was written (getting ready, reset, away).
#include "e2e/EndToEndTest.h"

#include "facade/FacadeFixture.h"
#include "facade/Messaging.h"
#include "facade/MessagingConversation.h"
#include "facade/MessagingConversationDelegate.h"
#include "facade/MessagingDelegate.h"
#include "facade/MessagingErrorCode.h"
#include "foundation/constants/BundleIdentifier.h"
#include "platform/foundation/Bundle.h"
#include "persistence/stack/DataManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/HttpClient.h"
#include "platform/store/Database.h"
#include "platform/ui/app/Application.h"
#include "support/ConnectionForwarder.h"
#include "support/LogCapture.h"

#include <sqlite3.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace orvanta;
using namespace orvanta::testing;
using nlohmann::json;

// Named: the test program's files are compiled in batches, and other files have helpers of these names.
namespace sendorder {

constexpr const char* OrderBrand = "brand-order";

class QuietListener final : public MessagingConversationDelegate {
public:
    void connectionStateChanged(ConnectionState) override {}
    void connectionFailed(const std::string&, double) override { ++failures; }
    void messagesChanged() override {}
    void agentTypingChanged(bool) override {}
    void timeToRespondChanged(double) override {}
    void conversationResolved(bool) override {}
    int failures = 0;
};

std::vector<std::string> numbered(const std::string& prefix, int count) {
    std::vector<std::string> texts;
    for (int i = 1; i <= count; ++i) texts.push_back(prefix + " " + std::to_string(i));
    return texts;
}

std::string joined(const std::vector<std::string>& texts) {
    std::string line;
    for (const auto& text : texts) line += (line.empty() ? "" : ", ") + text;
    return line;
}

// The texts of a burst a killed host left behind.
constexpr int LeftBehind = 20;
// The text a host killed after its answer was cut left behind.
constexpr const char* CutBeforeAKill = "cut, then the host killed";
constexpr const char* ChildMode = "ORVANTA_SEND_ORDER_CHILD";
constexpr const char* ChildBackend = "ORVANTA_SEND_ORDER_BACKEND";
constexpr const char* ChildContainer = "ORVANTA_SEND_ORDER_CONTAINER";

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The stored statuses of the consumer's texts as another process finds them in the store file, in
// the order the rows were made (the texts themselves are stored encrypted).
std::vector<std::string> storedStatuses(const std::filesystem::path& container) {
    std::vector<std::string> statuses;
    const auto file = container / "Documents" / DataManager::sdkDatabaseFilename;
    auto opened = platform::store::Database::open(file.string(), SQLITE_OPEN_READWRITE);
    if (!opened.ok()) {
        ADD_FAILURE() << "the store file does not open: " << file;
        return statuses;
    }
    auto rows = opened.value()->query(
        "SELECT \"statusRaw\" FROM \"QVMessageEntity\" WHERE \"messageType\" = 'userMsg' ORDER BY rowid");
    if (!rows.ok()) {
        ADD_FAILURE() << "the store file cannot be read";
        return statuses;
    }
    for (const auto& row : rows.value()) {
        const auto* status = row[0].string();
        statuses.push_back(status ? *status : "(none)");
    }
    return statuses;
}

// One start of a host in a process of its own: this test program running SendOrderChild.OneStart.
struct ChildStart {
    int exitCode = -1;  // 128 + the signal for one killed; -1 still running at the deadline (then killed)
    std::string out;
};

ChildStart runChildStart(const std::string& mode, const BackendAddress& address, const std::filesystem::path& container,
                         const std::filesystem::path& output, double limit) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
    environment.push_back(std::string(ChildMode) + "=" + mode);
    environment.push_back(std::string(ChildBackend) + "=" + address.encoded());
    environment.push_back(std::string(ChildContainer) + "=" + container.string());
    const auto end = runTestInChild("SendOrderChild.OneStart", environment, output, limit);
    ChildStart run;
    if (!end.overTime) run.exitCode = end.signal != 0 ? 128 + end.signal : end.exitCode;
    run.out = readFile(output);
    return run;
}

class SendOrderEndToEndTest : public EndToEndTest {
protected:
    void SetUp() override {
        EndToEndTest::SetUp();
        if (HasFatalFailure()) return;
        platform::foundation::Bundle::registerBundle(bundleIdentifier, sourceDir() / "resources");
        platform::ui::Application::shared().reset();
    }

    void start() {
        messaging = Messaging::create(consumerProperties(), errors);
        ASSERT_NE(messaging, nullptr);
    }

    // The library started with the forwarder in front of the back end's REST port.
    void startThrough(ConnectionForwarder& forwarder) {
        ASSERT_TRUE(forwarder.start(backend.httpsPort()));
        messaging = Messaging::create(MessagingConsumerProperties(ApplicationID, ProviderID, forwarder.hostAndPort()), errors);
        ASSERT_NE(messaging, nullptr);
    }

    void TearDown() override {
        conversation.reset();
        messaging.reset();
        runUntilIdle();
        EndToEndTest::TearDown();
        resetLibraryState();
    }

    void follow() { conversation = messaging->followConversation(OrderBrand, listener); }

    void send(const std::vector<std::string>& texts) {
        for (const auto& text : texts) conversation->send(text);
    }

    // The consumer's texts as the back end holds them, once every one of expected arrived (or the
    // patience ran out).
    std::vector<std::string> recordedOnceAllArrived(const std::vector<std::string>& expected,
                                                    const std::string& consumer) {
        std::vector<std::string> held;
        runUntil([&] {
            held = backend.consumerTexts(OrderBrand, consumer);
            return std::all_of(expected.begin(), expected.end(), [&](const std::string& text) {
                return std::find(held.begin(), held.end(), text) != held.end();
            });
        }, Patience);
        runUntilIdle();
        return backend.consumerTexts(OrderBrand, consumer);
    }

    // The text's row on the host's list; nothing without a conversation or such a row.
    std::optional<MessagingMessage::Status> statusOf(const std::string& text) const {
        if (!conversation) return std::nullopt;
        for (const auto& row : conversation->messages())
            if (row.text == text) return row.status;
        return std::nullopt;
    }

    void arrange(const json& fault) const { backend.control("POST", "/control/faults", fault.dump()); }
    void holdEchoes(bool held) const { backend.control("POST", "/control/echoes", json{{"held", held}}.dump()); }

    // Lets the test's clock run on by seconds, a second at a time, serving what falls due.
    void passTheClock(double seconds) {
        const double until = clock->now() + seconds;
        advanceUntil([&] { return clock->now() >= until; }, 1, Patience);
        runUntilIdle();
    }

    void resetAndWait() {
        int resets = 0;
        messaging->reset([&] { ++resets; }, [](const platform::foundation::Error& error) {
            ADD_FAILURE() << "the reset failed: " << error.localizedDescription();
        });
        ASSERT_TRUE(advanceUntil([&] { return resets == 1; }, 0.25, Patience));
    }

    // The 9990s the host heard, each as the event id it names.
    std::vector<std::string> toldNotSent() const {
        std::vector<std::string> told;
        for (const auto& error : errors->errors)
            if (error.code() == static_cast<long>(rawValue(MessagingErrorCode::messageNotSent)))
                told.push_back(error.stringValue("eventID").value_or("(none)"));
        return told;
    }

    std::shared_ptr<HostErrors> errors = std::make_shared<HostErrors>();
    std::shared_ptr<QuietListener> listener = std::make_shared<QuietListener>();
    std::shared_ptr<Messaging> messaging;
    std::unique_ptr<MessagingConversation> conversation;
};

// Twenty texts written in one turn of the main queue, in each state of the session, reach the back
// end in the order written, each once.
TEST_F(SendOrderEndToEndTest, ABurstReachesTheBackEndInTheOrderWrittenEachOnce) {
    enum class When { ready, beforeReady, duringReset, duringXmppOutage };
    struct Case {
        const char* name;
        When when;
    };
    const Case cases[] = {
        {"written once the conversation is ready", When::ready},
        {"written before the session is ready", When::beforeReady},
        {"written while a reset runs", When::duringReset},
        {"written while the XMPP server is away", When::duringXmppOutage},
    };
    start();
    follow();
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto texts = numbered("round " + std::to_string(++round), 20);
        if (c.when == When::beforeReady) {
            conversation.reset();
            runUntilIdle();
            follow();
            ASSERT_FALSE(conversation->isReady());
        } else {
            ASSERT_TRUE(runUntil([&] { return conversation->isReady(); }, Patience));
        }
        int resets = 0;
        if (c.when == When::duringReset) {
            messaging->reset([&] { ++resets; }, [](const platform::foundation::Error& error) {
                ADD_FAILURE() << "the reset failed: " << error.localizedDescription();
            });
        }
        if (c.when == When::duringXmppOutage) {
            backend.stopXmpp();
            ASSERT_TRUE(runUntil([&] { return listener->failures > 0; }, Patience));
        }
        send(texts);
        // Each text is on the host's list at once, as sending (texts written during a reset wait
        // for it off the list).
        if (c.when != When::duringReset) {
            std::vector<std::string> sending;
            for (const auto& row : conversation->messages())
                if (row.status == MessagingMessage::Status::sending &&
                    std::find(texts.begin(), texts.end(), row.text) != texts.end())
                    sending.push_back(row.text);
            EXPECT_EQ(sending, texts);
        }
        if (c.when == When::duringReset) {
            ASSERT_TRUE(runUntil([&] { return resets == 1; }, Patience));
        }
        if (c.when == When::duringXmppOutage) {
            ASSERT_TRUE(backend.restartXmpp()) << backend.lastError();
            ASSERT_TRUE(advanceUntil([&] { return conversation->isReady(); }, 0.25, Patience));
        }
        const auto held = recordedOnceAllArrived(texts, conversation->consumerID());
        std::vector<std::string> ofThisRound;
        for (const auto& text : held)
            if (std::find(texts.begin(), texts.end(), text) != texts.end()) ofThisRound.push_back(text);
        EXPECT_EQ(ofThisRound, texts) << "the back end holds " << joined(ofThisRound);
    }
    EXPECT_TRUE(errors->codes.empty()) << errors->codes.size() << " errors told, the first " << errors->codes.front();
}

// The back end records a text, then the connection closes halfway through its answer (as mobile
// networks do), once or several times in a row: the library sends it again with its event id until
// an answer comes whole or the stream's echo says the back end holds it. The back end holds each
// text once, in the order written, as this consumer's; the text reads sent without the agent's read report (the agent does nothing here),
// and the host hears no error.
TEST_F(SendOrderEndToEndTest, ATextWhoseAnswerIsCutIsSentAgainAndHeldOnceAndNothingIsTold) {
    struct Case {
        const char* name;
        int cuts;
    };
    const Case cases[] = {{"one answer cut", 1}, {"three answers cut in a row", 3}};
    start();
    follow();
    ASSERT_TRUE(runUntil([&] { return conversation->isReady(); }, Patience));
    std::vector<std::string> written;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto messageRequests = [&] {
            const auto requests = libraryRequests();
            return std::count(requests.begin(), requests.end(), "message 200");
        };
        const auto before = messageRequests();
        // Nothing else is published meanwhile (the agent is still): the cut answers are the text's.
        backend.control("POST", "/control/faults",
                        json{{"endpoint", "message"}, {"status", 200}, {"cutBody", true}, {"count", c.cuts}}.dump());
        const std::vector<std::string> texts = {std::string(c.name), std::string(c.name) + ", the text behind it"};
        send(texts);
        written.insert(written.end(), texts.begin(), texts.end());
        const auto settled = [&] {
            const auto rows = conversation->messages();
            return std::all_of(texts.begin(), texts.end(), [&](const std::string& text) {
                return std::any_of(rows.begin(), rows.end(), [&](const MessagingMessage& row) {
                    return row.text == text && row.status != MessagingMessage::Status::sending;
                });
            });
        };
        ASSERT_TRUE(advanceUntil(settled, 0.25, Patience));
        runUntilIdle();
        for (const auto& row : conversation->messages()) {
            if (std::find(texts.begin(), texts.end(), row.text) != texts.end()) {
                EXPECT_EQ(row.status, MessagingMessage::Status::sent) << row.text;
            }
        }
        // Each cut answer's text went again, unless its echo said meanwhile that the back end holds
        // it, and the one behind it once.
        EXPECT_GE(messageRequests() - before, 2);
        EXPECT_LE(messageRequests() - before, c.cuts + 2);
        EXPECT_EQ(backend.consumerTexts(OrderBrand, conversation->consumerID()), written);
    }
    EXPECT_TRUE(errors->codes.empty()) << errors->codes.size() << " errors told, the first " << errors->codes.front();
}

// Something in front of the back end's REST port (a balancer while its server restarts) drops new
// connections during their TLS handshake, closed or reset, and a second later lets them through
// again: the text waiting behind the drops is sent again with its event id and held once, also
// when its first request had reached the back end and only the answer was cut; it reads sent and
// the host hears nothing.
TEST_F(SendOrderEndToEndTest, ATextWhoseConnectionIsDroppedAsItOpensIsSentAgainOnceThePathIsBack) {
    using Mode = ConnectionForwarder::Mode;
    struct Case {
        const char* name;
        Mode drop;
        bool answerCutFirst;
    };
    const Case cases[] = {
        {"closed as it opens", Mode::closeAsTheyOpen, false},
        {"reset as it opens", Mode::resetAsTheyOpen, false},
        {"answer cut, then closed as it opens", Mode::closeAsTheyOpen, true},
        {"answer cut, then reset as it opens", Mode::resetAsTheyOpen, true},
    };
    ConnectionForwarder forwarder;
    ASSERT_NO_FATAL_FAILURE(startThrough(forwarder));
    follow();
    ASSERT_TRUE(runUntil([&] { return conversation->isReady(); }, Patience));
    const auto messageRequests = [&] {
        const auto requests = libraryRequests();
        return std::count_if(requests.begin(), requests.end(),
                             [](const std::string& request) { return request.rfind("message ", 0) == 0; });
    };
    std::vector<std::string> written;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = c.name;
        const auto status = [&]() -> std::optional<MessagingMessage::Status> {
            for (const auto& row : conversation->messages())
                if (row.text == text) return row.status;
            return std::nullopt;
        };
        if (c.answerCutFirst) {
            // Its echo is held back: an echo would tell the library the back end holds it, and its
            // send would end without another try.
            backend.control("POST", "/control/echoes", json{{"held", true}}.dump());
            backend.control("POST", "/control/faults",
                            json{{"endpoint", "message"}, {"status", 200}, {"cutBody", true}, {"count", 1}}.dump());
            const auto heldBefore = backend.consumerTexts(OrderBrand).size();
            conversation->send(text);
            // Held by the back end; the library waits to send it again (the test's clock stands still).
            ASSERT_TRUE(runUntil([&] { return backend.consumerTexts(OrderBrand).size() == heldBefore + 1; }, Patience));
            forwarder.setMode(c.drop);
        } else {
            forwarder.setMode(c.drop);
            conversation->send(text);
        }
        const auto droppedBefore = forwarder.dropped();
        const auto requestsBefore = messageRequests();
        // A few tries meet the drop, a second or so of the back-off. The text is not given up.
        ASSERT_TRUE(advanceUntil([&] { return forwarder.dropped() >= droppedBefore + 2 || status() == MessagingMessage::Status::error; },
                                 0.25, Patience));
        runUntilIdle();
        EXPECT_EQ(status(), MessagingMessage::Status::sending);
        // Back: the next try reaches the back end and is answered.
        forwarder.setMode(Mode::forward);
        ASSERT_TRUE(advanceUntil([&] { return messageRequests() > requestsBefore && status() != MessagingMessage::Status::sending; },
                                 0.25, Patience));
        runUntilIdle();
        EXPECT_EQ(status(), MessagingMessage::Status::sent);
        backend.control("POST", "/control/echoes", json{{"held", false}}.dump());
        written.push_back(text);
        EXPECT_EQ(backend.consumerTexts(OrderBrand, conversation->consumerID()), written);
    }
    EXPECT_TRUE(errors->codes.empty()) << errors->codes.size() << " errors told, the first " << errors->codes.front();
}

// A text the back end holds is never told "not sent", whatever a later try of it meets: the back
// end records it and its answer is cut, then the resend is refused (500), or every answer is cut
// past the 60 s bound while the stream echoes it; nor is a text whose request is answered 408,
// which is tried again with its event id. Each text, and the one behind it, is held once, in the
// order written, reads sent, and the host hears nothing.
TEST_F(SendOrderEndToEndTest, ATextTheBackEndHoldsIsNeverToldNotSentWhateverALaterTryMeets) {
    struct Fault {
        int status;
        bool cutBody;
        int count;
    };
    struct Case {
        const char* name;
        std::vector<Fault> faults;
        // The stream's echo of the texts comes only once they settled (else the echo of the first
        // could end its send before the try the faults are meant for).
        bool echoLate;
        // Seconds of the clock let pass after the texts settled, through the bound.
        double afterwards;
    };
    const Case cases[] = {
        {"the answer cut, then the resend refused", {{200, true, 1}, {500, false, 1}}, true, 0},
        {"every answer cut, the echo came", {{200, true, 1000}}, false, 70},
        {"the request answered 408", {{408, false, 1}}, true, 0},
        {"answered 408 twice", {{408, false, 2}}, true, 0},
    };
    start();
    follow();
    ASSERT_TRUE(runUntil([&] { return conversation->isReady(); }, Patience));
    std::vector<std::string> written;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        backend.control("POST", "/control/echoes", json{{"held", c.echoLate}}.dump());
        for (const auto& fault : c.faults) {
            backend.control("POST", "/control/faults",
                            json{{"endpoint", "message"}, {"status", fault.status}, {"cutBody", fault.cutBody},
                                 {"count", fault.count}}
                                .dump());
        }
        const std::vector<std::string> texts = {std::string(c.name), std::string(c.name) + ", the text behind it"};
        send(texts);
        written.insert(written.end(), texts.begin(), texts.end());
        const auto statusOf = [&](const std::string& text) {
            for (const auto& row : conversation->messages())
                if (row.text == text) return row.status;
            return MessagingMessage::Status::sending;
        };
        ASSERT_TRUE(advanceUntil(
            [&] {
                return std::all_of(texts.begin(), texts.end(), [&](const std::string& text) {
                    return statusOf(text) != MessagingMessage::Status::sending;
                });
            },
            0.25, Patience));
        backend.control("POST", "/control/echoes", json{{"held", false}}.dump());
        const double until = clock->now() + c.afterwards;
        advanceUntil([&] { return clock->now() >= until; }, 1, Patience);
        runUntilIdle();
        for (const auto& text : texts) EXPECT_EQ(statusOf(text), MessagingMessage::Status::sent) << text;
        EXPECT_EQ(backend.consumerTexts(OrderBrand, conversation->consumerID()), written);
        backend.control("DELETE", "/control/faults", "");
    }
    EXPECT_TRUE(errors->codes.empty()) << errors->codes.size() << " errors told, the first " << errors->codes.front();
}

// The back end records a text and its answer is cut; its echo is late, and the host asks for a
// reset while the text waits for its next try. The back end holds it once, as the consumer who
// wrote it, and nobody is told it was not sent.
TEST_F(SendOrderEndToEndTest, ATextWhoseAnswerWasCutIsNotGivenUpByAResetBeforeItsEcho) {
    start();
    follow();
    ASSERT_TRUE(runUntil([&] { return conversation->isReady(); }, Patience));
    const std::string writer = conversation->consumerID();
    backend.control("POST", "/control/echoes", json{{"held", true}}.dump());
    backend.control("POST", "/control/faults",
                    json{{"endpoint", "message"}, {"status", 200}, {"cutBody", true}, {"count", 1}}.dump());
    const auto waitingForNextTry = [] {
        const auto records = LogCapture::shared()->records();
        return std::count_if(records.begin(), records.end(), [](const LogCapture::Record& record) {
            return record.text.find("failed in the transport") != std::string::npos;
        });
    };
    const std::string text = "cut, then a reset before the echo";
    conversation->send(text);
    // The cut answer reached the library: the text waits for its next try.
    ASSERT_TRUE(runUntil([&] { return waitingForNextTry() == 1; }, Patience));
    ASSERT_EQ(backend.consumerTexts(OrderBrand, writer), std::vector<std::string>{text});
    int resets = 0;
    messaging->reset([&] { ++resets; }, [](const platform::foundation::Error& error) {
        ADD_FAILURE() << "the reset failed: " << error.localizedDescription();
    });
    ASSERT_TRUE(advanceUntil([&] { return resets == 1; }, 0.25, Patience));
    backend.control("POST", "/control/echoes", json{{"held", false}}.dump());
    const double until = clock->now() + 70;
    advanceUntil([&] { return clock->now() >= until; }, 1, Patience);
    runUntilIdle();
    EXPECT_EQ(backend.consumerTexts(OrderBrand, writer), std::vector<std::string>{text});
    EXPECT_TRUE(errors->codes.empty()) << errors->codes.size() << " errors told, the first " << errors->codes.front();
}

// A text given up names its brand and the text in the 9990 a host hears, also when the host let
// its conversation go before the refusal came: "brandID" is the brand's id and "eventID" the id of
// the text, the one the conversation's message list gives the row.
TEST_F(SendOrderEndToEndTest, A9990NamesTheBrandAndTheTextItIsAbout) {
    struct Case {
        const char* name;
        bool leftBeforeTheRefusal;
    };
    const Case cases[] = {{"the conversation still followed", false}, {"the conversation let go at once", true}};
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        follow();
        ASSERT_TRUE(runUntil([&] { return conversation->isReady(); }, Patience));
        errors->errors.clear();
        backend.control("POST", "/control/faults", json{{"endpoint", "message"}, {"status", 503}, {"count", 1}}.dump());
        const std::string text = std::string("refused, ") + c.name;
        conversation->send(text);
        if (c.leftBeforeTheRefusal) conversation.reset();
        ASSERT_TRUE(runUntil([&] { return !errors->errors.empty(); }, Patience));
        runUntilIdle();
        ASSERT_EQ(errors->errors.size(), 1u);
        const auto& told = errors->errors.front();
        EXPECT_EQ(told.code(), static_cast<long>(rawValue(MessagingErrorCode::messageNotSent)));
        EXPECT_EQ(told.stringValue("brandID"), std::optional<std::string>(OrderBrand));
        const auto eventID = told.stringValue("eventID");
        ASSERT_TRUE(eventID) << "the error names no text";
        if (!conversation) follow();
        std::vector<std::string> named;
        for (const auto& row : conversation->messages())
            if (row.eventID == *eventID) named.push_back(row.text);
        EXPECT_EQ(named, std::vector<std::string>{text});
        conversation.reset();
        runUntilIdle();
    }
}

// A text on its way when the host asks for a reset, refused by the back end once the reset went
// on: its 9990 names its brand as well as the text, though the reset forgot the conversation.
TEST_F(SendOrderEndToEndTest, ATextRefusedAfterAResetWentOnNamesItsBrand) {
    start();
    follow();
    ASSERT_TRUE(runUntil([&] { return conversation->isReady(); }, Patience));
    backend.control("POST", "/control/faults", json{{"endpoint", "message"}, {"status", 503}, {"count", 1}}.dump());
    conversation->send("refused once the reset went on");
    int resets = 0;
    messaging->reset([&] { ++resets; }, [](const platform::foundation::Error& error) {
        ADD_FAILURE() << "the reset failed: " << error.localizedDescription();
    });
    ASSERT_TRUE(runUntil([&] { return resets == 1 && !errors->errors.empty(); }, Patience));
    runUntilIdle();
    const auto records = LogCapture::shared()->records();
    ASSERT_TRUE(std::none_of(records.begin(), records.end(), [](const LogCapture::Record& record) {
        return record.text.rfind("Message given up as the consumer is forgotten", 0) == 0;
    })) << "the text was not on its way when the reset began";
    ASSERT_EQ(errors->errors.size(), 1u);
    const auto& told = errors->errors.front();
    EXPECT_EQ(told.code(), static_cast<long>(rawValue(MessagingErrorCode::messageNotSent)));
    EXPECT_EQ(told.stringValue("brandID"), std::optional<std::string>(OrderBrand));
    EXPECT_TRUE(told.stringValue("eventID")) << "the error names no text";
}

// Three texts written before the session or the conversation is ready, and a reset asked in the
// same turn: each is either held by the back end as the consumer who wrote it or told 9990, none
// both and none neither, and none goes out as the new consumer. The first is on its way as it is
// written, and the reset lets it end with the back end's answer.
TEST_F(SendOrderEndToEndTest, TextsWrittenBeforeReadyThenAResetAreEachSentAsTheirWriterOrTold) {
    start();
    follow();
    const std::string writer = conversation->consumerID();
    ASSERT_FALSE(writer.empty());
    ASSERT_FALSE(conversation->isReady());
    const auto texts = numbered("written before ready, then a reset,", 3);
    send(texts);
    int resets = 0;
    messaging->reset([&] { ++resets; }, [](const platform::foundation::Error& error) {
        ADD_FAILURE() << "the reset failed: " << error.localizedDescription();
    });
    ASSERT_TRUE(runUntil([&] { return resets == 1; }, Patience));
    ASSERT_TRUE(advanceUntil([&] { return conversation->isReady(); }, 0.25, Patience));
    const double until = clock->now() + 70;
    advanceUntil([&] { return clock->now() >= until; }, 1, Patience);
    runUntilIdle();
    const std::string newConsumer = conversation->consumerID();
    ASSERT_NE(newConsumer, writer);
    EXPECT_TRUE(backend.consumerTexts(OrderBrand, newConsumer).empty());
    const auto held = backend.consumerTexts(OrderBrand, writer);
    long told = 0;
    for (const auto& error : errors->errors) {
        if (error.code() == static_cast<long>(rawValue(MessagingErrorCode::messageNotSent))) ++told;
    }
    EXPECT_EQ(static_cast<long>(held.size()) + told, 3) << "held as the writer: " << joined(held);
    // The first left as it was written, nothing of its conversation ahead of it; the others waited
    // behind it.
    EXPECT_EQ(held, std::vector<std::string>{texts.front()});
    EXPECT_EQ(errors->codes.size(), static_cast<std::size_t>(told));
}

// The message endpoint answers 408 for a little over a minute while five texts wait, then it
// recovers: the first keeps its place past the send time-out and is tried again in this session;
// the back end holds the five once each, in the order written, and nobody is told.
TEST_F(SendOrderEndToEndTest, TextsBehindA408KeepTheirOrderPastTheTimeOut) {
    start();
    follow();
    ASSERT_TRUE(runUntil([&] { return conversation->isReady(); }, Patience));
    arrange(json{{"endpoint", "message"}, {"status", 408}, {"count", 1000}});
    const auto texts = numbered("behind a 408", 5);
    send(texts);
    passTheClock(65);
    EXPECT_TRUE(backend.consumerTexts(OrderBrand, conversation->consumerID()).empty());
    backend.control("DELETE", "/control/faults", "");
    const auto delivered = [&] {
        return std::all_of(texts.begin(), texts.end(),
                           [&](const std::string& text) { return statusOf(text) == MessagingMessage::Status::sent; });
    };
    EXPECT_TRUE(advanceUntil(delivered, 0.5, Patience));
    runUntilIdle();
    EXPECT_EQ(backend.consumerTexts(OrderBrand, conversation->consumerID()), texts);
    EXPECT_TRUE(errors->codes.empty()) << errors->codes.size() << " errors told, the first " << errors->codes.front();
}

// The back end records and echoes a text but holds its answer back: the echo settles the text, and
// the text written after it goes within moments instead of after the first request's time-out. The late
// answer changes nothing: each is held once, in order, reads sent, and nobody is told.
TEST_F(SendOrderEndToEndTest, AnEchoedTextLetsTheTextBehindItGoWhileItsAnswerStalls) {
    start();
    follow();
    ASSERT_TRUE(runUntil([&] { return conversation->isReady(); }, Patience));
    arrange(json{{"endpoint", "message"}, {"status", 200}, {"stallAnswer", true}, {"count", 1}});
    const std::vector<std::string> texts = {"its answer stalls", "written right after it"};
    send(texts);
    // Within a few seconds of the clock, not after the stalled request's own time-out (a minute).
    const double sent = clock->now();
    EXPECT_TRUE(advanceUntil([&] { return backend.consumerTexts(OrderBrand, conversation->consumerID()) == texts; },
                             0.25, 20));
    EXPECT_LT(clock->now() - sent, 5.0);
    backend.control("DELETE", "/control/faults", "");
    EXPECT_TRUE(runUntil([&] {
        return statusOf(texts[0]) == MessagingMessage::Status::sent && statusOf(texts[1]) == MessagingMessage::Status::sent;
    }, Patience));
    runUntilIdle();
    EXPECT_EQ(backend.consumerTexts(OrderBrand, conversation->consumerID()), texts);
    EXPECT_TRUE(errors->codes.empty()) << errors->codes.size() << " errors told, the first " << errors->codes.front();
}

// New connections are dropped during their TLS handshake, so none of a text's tries sent anything;
// then a reset comes during its back-off, or the path comes back and the back end refuses the try.
// Nothing of it can be at the back end: it is told 9990 once, at the reset or at the refusal, and
// never reaches the back end; the text behind a refused one is still tried and held.
TEST_F(SendOrderEndToEndTest, ATextWhoseHandshakesWereDroppedIsToldOnceAtAResetOrARefusal) {
    using Mode = ConnectionForwarder::Mode;
    enum class Then { refused, reset };
    struct Case {
        const char* name;
        Mode drop;
        Then then;
    };
    const Case cases[] = {
        {"closed as it opens, then refused", Mode::closeAsTheyOpen, Then::refused},
        {"reset as it opens, then refused", Mode::resetAsTheyOpen, Then::refused},
        {"closed as it opens, then a reset", Mode::closeAsTheyOpen, Then::reset},
        {"reset as it opens, then a reset", Mode::resetAsTheyOpen, Then::reset},
    };
    ConnectionForwarder forwarder;
    ASSERT_NO_FATAL_FAILURE(startThrough(forwarder));
    follow();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(advanceUntil([&] { return conversation->isReady(); }, 0.25, Patience));
        errors->errors.clear();
        const std::string writer = conversation->consumerID();
        const std::string text = c.name;
        const std::string behind = std::string(c.name) + ", the text behind it";
        forwarder.setMode(c.drop);
        // The connections the forwarder dropped are not used again: a request written into one
        // would have left, as far as the library can tell, and could have landed.
        platform::net::HttpClient::shared().closeIdleConnections();
        const auto failedTries = [] {
            const auto records = LogCapture::shared()->records();
            return std::count_if(records.begin(), records.end(), [](const LogCapture::Record& record) {
                return record.text.find("failed in the transport") != std::string::npos;
            });
        };
        const auto failedBefore = failedTries();
        const auto droppedBefore = forwarder.dropped();
        send({text, behind});
        // Two tries dropped; from here the clock stands still, and the text waits for its next try.
        ASSERT_TRUE(advanceUntil([&] { return failedTries() >= failedBefore + 2; }, 0.25, Patience));
        EXPECT_GE(forwarder.dropped(), droppedBefore + 2);
        std::string eventID;
        for (const auto& row : conversation->messages())
            if (row.text == text) eventID = row.eventID;
        if (c.then == Then::refused) {
            arrange(json{{"endpoint", "message"}, {"status", 500}, {"count", 1}});
            forwarder.setMode(Mode::forward);
            ASSERT_TRUE(advanceUntil([&] { return statusOf(behind) == MessagingMessage::Status::sent; }, 0.25, Patience));
            EXPECT_EQ(statusOf(text), MessagingMessage::Status::error);
            const auto held = backend.consumerTexts(OrderBrand, writer);
            EXPECT_EQ(std::count(held.begin(), held.end(), behind), 1) << joined(held);
        } else {
            int resets = 0;
            messaging->reset([&] { ++resets; }, [](const platform::foundation::Error& error) {
                ADD_FAILURE() << "the reset failed: " << error.localizedDescription();
            });
            ASSERT_TRUE(runUntil([&] { return resets == 1; }, Patience));
            forwarder.setMode(Mode::forward);
            ASSERT_TRUE(advanceUntil([&] { return conversation->isReady(); }, 0.25, Patience));
            passTheClock(70);
        }
        const auto held = backend.consumerTexts(OrderBrand);
        EXPECT_EQ(std::count(held.begin(), held.end(), text), 0) << "the back end holds it";
        const auto told = toldNotSent();
        EXPECT_EQ(std::count(told.begin(), told.end(), eventID), 1) << "9990s heard: " << told.size();
        if (c.then == Then::refused) {
            EXPECT_EQ(told.size(), 1u);
        }
    }
}

// A text's answer is cut (the back end holds it, its echo held back), then every new connection is
// dropped for the rest of the send time-out while the host left the conversation or the stream is
// down: the text may be at the back end, so it is never told 9990; it is held once and reads sent
// once the path is back.
TEST_F(SendOrderEndToEndTest, ATextThatMayBeAtTheBackEndIsNotToldAtTheTimeOutWhileThePathIsDown) {
    using Mode = ConnectionForwarder::Mode;
    enum class Away { left, streamDown };
    struct Case {
        const char* name;
        Mode drop;
        Away away;
    };
    const Case cases[] = {
        {"cut, then handshakes reset, the conversation left", Mode::resetAsTheyOpen, Away::left},
        {"cut, then handshakes closed, the stream down", Mode::closeAsTheyOpen, Away::streamDown},
    };
    ConnectionForwarder forwarder;
    ASSERT_NO_FATAL_FAILURE(startThrough(forwarder));
    std::vector<std::string> written;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        follow();
        ASSERT_TRUE(advanceUntil([&] { return conversation->isReady(); }, 0.25, Patience));
        const std::string consumer = conversation->consumerID();
        const std::string text = c.name;
        holdEchoes(true);
        arrange(json{{"endpoint", "message"}, {"status", 200}, {"cutBody", true}, {"count", 1}});
        conversation->send(text);
        written.push_back(text);
        ASSERT_TRUE(runUntil([&] { return backend.consumerTexts(OrderBrand, consumer) == written; }, Patience));
        forwarder.setMode(c.drop);
        if (c.away == Away::left) {
            conversation->leave();
            conversation.reset();
        } else {
            backend.stopXmpp();
        }
        passTheClock(75);
        EXPECT_TRUE(toldNotSent().empty()) << "told 9990 at the time-out";
        forwarder.setMode(Mode::forward);
        holdEchoes(false);
        if (c.away == Away::streamDown) {
            ASSERT_TRUE(backend.restartXmpp()) << backend.lastError();
        }
        if (!conversation) follow();
        EXPECT_TRUE(advanceUntil([&] { return statusOf(text) == MessagingMessage::Status::sent; }, 0.5, Patience));
        runUntilIdle();
        EXPECT_EQ(backend.consumerTexts(OrderBrand, consumer), written);
        conversation.reset();
        runUntilIdle();
    }
    EXPECT_TRUE(errors->codes.empty()) << errors->codes.size() << " errors told, the first " << errors->codes.front();
}

// The back end stops with a text's request on the wire, the host's reset goes on, then the back end
// resumes and answers 408: the text, spared by the reset because it was on its way, ends with that
// answer as its writer's: told 9990 once, naming its brand and the text, and never held.
TEST_F(SendOrderEndToEndTest, ATextOnTheWireAtAResetAnswered408IsToldOnceNamingItsBrand) {
    start();
    follow();
    ASSERT_TRUE(runUntil([&] { return conversation->isReady(); }, Patience));
    const std::string writer = conversation->consumerID();
    arrange(json{{"endpoint", "message"}, {"status", 408}, {"stallAnswer", true}, {"count", 1}});
    const std::string text = "on the wire at a reset, then 408";
    conversation->send(text);
    std::string eventID;
    for (const auto& row : conversation->messages())
        if (row.text == text) eventID = row.eventID;
    ASSERT_TRUE(runUntil([&] {
        const auto requests = libraryRequests();
        return std::find(requests.begin(), requests.end(), "message 408") != requests.end();
    }, Patience));
    resetAndWait();
    backend.control("DELETE", "/control/faults", "");
    EXPECT_TRUE(runUntil([&] { return !errors->errors.empty(); }, 20));
    passTheClock(70);
    ASSERT_EQ(errors->errors.size(), 1u);
    const auto& told = errors->errors.front();
    EXPECT_EQ(told.code(), static_cast<long>(rawValue(MessagingErrorCode::messageNotSent)));
    EXPECT_EQ(told.stringValue("brandID"), std::optional<std::string>(OrderBrand));
    EXPECT_EQ(told.stringValue("eventID"), std::optional<std::string>(eventID));
    EXPECT_TRUE(backend.consumerTexts(OrderBrand, writer).empty());
}

// A host killed while a text whose answer was cut waits for its next try; at the next start its
// first resend is refused (500): the text may be at the back end (it is), so the refusal says
// nothing of it. It is held once, reads sent, and the host hears nothing.
TEST_F(SendOrderEndToEndTest, ATextCutBeforeAKillIsNotToldWhenTheNextStartsResendIsRefused) {
    const auto container = directory.path() / "container";
    const auto address = BackendAddress::of(backend);
    holdEchoes(true);
    arrange(json{{"endpoint", "message"}, {"status", 200}, {"cutBody", true}, {"count", 1}});
    const auto killed = runChildStart("cut", address, container, directory.path() / "cut.out", Patience);
    ASSERT_EQ(killed.exitCode, 128 + SIGKILL) << killed.out;
    ASSERT_EQ(backend.consumerTexts(OrderBrand), std::vector<std::string>{CutBeforeAKill});
    ASSERT_EQ(storedStatuses(container), std::vector<std::string>{"pending"});

    // Its echo still held back, the resend goes before anything else says the back end holds it.
    arrange(json{{"endpoint", "message"}, {"status", 500}, {"count", 1}});
    platform::foundation::UserDefaults::resetSharedSuites();
    start();
    follow();
    EXPECT_TRUE(advanceUntil([&] { return statusOf(CutBeforeAKill) == MessagingMessage::Status::sent; }, 0.5, Patience));
    holdEchoes(false);
    runUntilIdle();
    EXPECT_EQ(backend.consumerTexts(OrderBrand), std::vector<std::string>{CutBeforeAKill});
    const auto requests = libraryRequests();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "message 500"), 1) << "the resend was not refused";
    EXPECT_TRUE(errors->codes.empty()) << errors->codes.size() << " errors told, the first " << errors->codes.front();
}

// A host killed while its burst goes out, started again and closed as soon as it is ready, and
// started a third time: each text of the burst reaches the back end once, in the order written,
// and reads delivered; none reads failed on the way, and the host hears no error.
TEST_F(SendOrderEndToEndTest, ABurstLeftPendingByAKilledHostGoesOutOnceAtLaterStartsAndNoneFails) {
    const auto container = directory.path() / "container";
    const auto address = BackendAddress::of(backend);
    const auto killed = runChildStart("burst", address, container, directory.path() / "burst.out", Patience);
    ASSERT_EQ(killed.exitCode, 128 + SIGKILL) << killed.out;
    ASSERT_LT(backend.consumerTexts(OrderBrand).size(), static_cast<std::size_t>(LeftBehind)) << "killed after the burst";
    const auto afterKill = storedStatuses(container);
    ASSERT_EQ(afterKill.size(), static_cast<std::size_t>(LeftBehind)) << joined(afterKill);

    const auto closed = runChildStart("ready", address, container, directory.path() / "ready.out", Patience);
    ASSERT_EQ(closed.exitCode, 0) << closed.out;
    const auto afterClose = storedStatuses(container);
    EXPECT_EQ(std::count(afterClose.begin(), afterClose.end(), "error"), 0)
        << "read failed after the start that closed at once: " << joined(afterClose);

    // The third start is this process's first: it reads the settings the others wrote.
    platform::foundation::UserDefaults::resetSharedSuites();
    start();
    follow();
    std::vector<std::string> failedAtStart;
    for (const auto& row : conversation->messages())
        if (row.status == MessagingMessage::Status::error) failedAtStart.push_back(row.text);
    EXPECT_TRUE(failedAtStart.empty()) << joined(failedAtStart) << " read failed at the third start";

    const auto texts = numbered("left pending", LeftBehind);
    ASSERT_TRUE(runUntil([&] { return conversation->isReady(); }, Patience));
    EXPECT_EQ(recordedOnceAllArrived(texts, conversation->consumerID()), texts);
    const auto delivered = [&] {
        const auto rows = conversation->messages();
        return std::count_if(rows.begin(), rows.end(), [](const MessagingMessage& row) {
                   return row.status != MessagingMessage::Status::sending &&
                          row.status != MessagingMessage::Status::error;
               }) == LeftBehind;
    };
    EXPECT_TRUE(runUntil(delivered, Patience));
    for (const auto& row : conversation->messages()) {
        EXPECT_NE(row.status, MessagingMessage::Status::error) << row.text;
    }
    EXPECT_TRUE(errors->codes.empty()) << errors->codes.size() << " errors told";
}

// Run by ABurstLeftPendingByAKilledHostGoesOutOnceAtLaterStartsAndNoneFails and
// ATextCutBeforeAKillIsNotToldWhenTheNextStartsResendIsRefused: one start of the host on the
// container and back end it names. "burst": the host writes its burst once ready and is killed as
// soon as the back end answered the first text. "cut": the host writes one text whose answer the
// back end cuts, and is killed while it waits for its next try. "ready": the host closes as soon as the
// conversation is ready, as a host opened and closed again.
class SendOrderChild : public ManualClockTest {};

TEST_F(SendOrderChild, OneStart) {
    const char* mode = std::getenv(ChildMode);
    const char* encoded = std::getenv(ChildBackend);
    const char* container = std::getenv(ChildContainer);
    if (!mode || !encoded || !container) GTEST_SKIP() << "run by ABurstLeftPendingByAKilledHostGoesOutOnceAtLaterStartsAndNoneFails";
    const auto address = BackendAddress::decoded(encoded);
    ASSERT_TRUE(address);
    LogCapture::shared()->clear();
    pointTheLibraryAt(*address, container);
    platform::foundation::Bundle::registerBundle(bundleIdentifier, sourceDir() / "resources");
    auto messaging = Messaging::create(MessagingConsumerProperties(7, 9, address->baseDomain));
    ASSERT_NE(messaging, nullptr);
    auto listener = std::make_shared<QuietListener>();
    auto conversation = messaging->followConversation(OrderBrand, listener);
    ASSERT_TRUE(runUntil([&] { return conversation->isReady(); }, Patience));
    if (std::string(mode) == "cut") {
        // The back end holds it and cuts its answer: the text waits for its next try (the clock
        // stands still) when the host is killed.
        conversation->send(CutBeforeAKill);
        const auto waitsForItsNextTry = [] {
            const auto records = LogCapture::shared()->records();
            return std::any_of(records.begin(), records.end(), [](const LogCapture::Record& record) {
                return record.text.find("failed in the transport") != std::string::npos;
            });
        };
        const auto settled = [&] {
            const auto rows = conversation->messages();
            return std::any_of(rows.begin(), rows.end(), [](const MessagingMessage& row) {
                return row.status != MessagingMessage::Status::sending;
            });
        };
        if (!runUntil([&] { return waitsForItsNextTry() || settled(); }, Patience) || settled()) {
            // What the killing test then finds wrong is said here.
            std::cerr << "the text did not wait for its next try; its row " << (settled() ? "settled" : "still sending")
                      << "; the library's log:\n";
            for (const auto& record : LogCapture::shared()->records()) std::cerr << record.text << '\n';
        }
        std::raise(SIGKILL);
    }
    if (std::string(mode) == "burst") {
        for (const auto& text : numbered("left pending", LeftBehind)) conversation->send(text);
        runUntil([&] {
            const auto rows = conversation->messages();
            return std::any_of(rows.begin(), rows.end(), [](const MessagingMessage& row) {
                return row.status != MessagingMessage::Status::sending;
            });
        }, Patience);
        std::raise(SIGKILL);
    }
    conversation.reset();
    messaging.reset();
    runUntilIdle();
}

}  // namespace sendorder
