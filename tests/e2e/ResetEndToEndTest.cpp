// Resets as a host meets them: one that failed because the store could not be written (a
// file-size limit standing in for a full disk) and then asked again once there is room; two asked
// back to back; one asked as the session gets ready; one asked right after a burst of texts; one
// whose last object goes in its own turn; one killed before each of its last changes on disk while
// texts are written. Each ends with the followed conversation ready as the final consumer, whose
// text the back end holds under his id, or says it did not finish.
#include "e2e/EndToEndTest.h"

#include "facade/FacadeFixture.h"
#include "facade/Messaging.h"
#include "facade/MessagingConversation.h"
#include "facade/MessagingErrorCode.h"
#include "facade/MessagingConversationDelegate.h"
#include "foundation/constants/BundleIdentifier.h"
#include "foundation/constants/QVUserDefaults.h"
#include "persistence/managers/UserManager.h"
#include "persistence/stack/DataManager.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Error.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <iostream>
#include <sstream>
#include <cstdlib>
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>
#include <dlfcn.h>

#include <map>
#include <utility>

namespace orvanta::testing {
namespace {

using nlohmann::json;

// While it lives, no file of this process grows past limit bytes: a write past it fails (EFBIG)
// as on a disk with no room. The servers are processes of their own, started before.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit) {
        earlierSignal_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &earlier_);
        rlimit lowered = earlier_;
        lowered.rlim_cur = limit;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &earlier_);
        std::signal(SIGXFSZ, earlierSignal_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit earlier_{};
    void (*earlierSignal_)(int) = SIG_DFL;
};

// A host's conversation delegate that resets as soon as it hears the session connected: the
// reset then runs while the session's first requests (the clock, the subscription) are on their way.
class ResetWhenConnected final : public MessagingConversationDelegate {
public:
    void connectionStateChanged(ConnectionState state) override {
        if (state != ConnectionState::connected || !resetNow) return;
        std::exchange(resetNow, nullptr)();
    }
    std::function<void()> resetNow;
};

constexpr const char* Brand = "brand-a";
constexpr double ReplyBound = 10.0;
const long NotSent = static_cast<long>(rawValue(MessagingErrorCode::messageNotSent));

class ResetEndToEndTest : public EndToEndTest {
protected:
    void SetUp() override {
        EndToEndTest::SetUp();
        platform::foundation::Bundle::registerBundle(bundleIdentifier, sourceDir() / "resources");
        // The agent answers every text by itself, reading back what it was told.
        backend.control("POST", "/control/agent/script",
                        json{{"replyDelay", 0.2}, {"typingDuration", 0.1}, {"replies", {"You said: {message}"}}}.dump());
        backend.control("POST", "/control/agent/pause", json{{"paused", false}}.dump());
        messaging = Messaging::create(consumerProperties(), errors);
        ASSERT_NE(messaging, nullptr);
    }

    void TearDown() override {
        conversation.reset();
        messaging.reset();
        runUntilIdle();
        EndToEndTest::TearDown();
        resetLibraryState();
    }

    // Whether the conversation lists the text (the consumer's or the agent's).
    bool holds(const std::string& text) const {
        for (const auto& row : conversation->messages())
            if (row.text == text) return true;
        return false;
    }

    struct Report {
        int completions = 0;
        std::vector<std::string> failures;
        std::size_t count() const { return static_cast<std::size_t>(completions) + failures.size(); }
    };
    Report reset() {
        Report report;
        messaging->reset([&report] { ++report.completions; },
                         [&report](const platform::foundation::Error& error) {
                             report.failures.push_back(error.localizedDescription());
                         });
        EXPECT_TRUE(runUntil([&] { return report.count() > 0; }, Patience));
        runUntilIdle();
        return report;
    }

    // Answers the reset's caller gets: each counted.
    struct Answers {
        int completions = 0;
        std::vector<std::string> failures;
        std::size_t count() const { return static_cast<std::size_t>(completions) + failures.size(); }
        std::function<void()> completion() {
            return [this] { ++completions; };
        }
        std::function<void(const platform::foundation::Error&)> failure() {
            return [this](const platform::foundation::Error& error) { failures.push_back(error.localizedDescription()); };
        }
    };

    // The conversation followed is ready as the consumer it reports, and a text sent there is
    // held by the back end under that id and answered by the agent.
    void answeredAsTheFinalConsumer(const std::string& text) {
        ASSERT_TRUE(runUntil([&] { return conversation->isReady(); }, Patience))
            << "never ready again; starting " << conversation->isStarting();
        const std::string consumer = conversation->consumerID();
        ASSERT_FALSE(consumer.empty());
        conversation->send(text);
        EXPECT_TRUE(runUntil([&] { return contains(backend.consumerTexts(Brand, consumer), text); }, Patience))
            << "not at the back end as " << consumer;
        EXPECT_TRUE(runUntil([&] { return holds("You said: " + text); }, ReplyBound)) << "the agent's answer never shows";
        EXPECT_EQ(conversation->consumerID(), consumer);
    }

    static bool contains(const std::vector<std::string>& texts, const std::string& text) {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }

    std::shared_ptr<HostErrors> errors = std::make_shared<HostErrors>();
    std::shared_ptr<Messaging> messaging;
    std::unique_ptr<MessagingConversation> conversation;
};

TEST_F(ResetEndToEndTest, TheResetAfterOneTheStoreCouldNotBeWrittenForFinishesTheJob) {
    conversation = messaging->followConversation("brand-a", {});
    ASSERT_TRUE(runUntil([&] { return conversation->isReady(); }, Patience));
    conversation->send("before the reset");
    ASSERT_TRUE(runUntil([&] { return !backend.consumerTexts("brand-a").empty(); }, Patience));
    const std::string before = conversation->consumerID();

    Report failed;
    {
        const FileSizeLimit noRoom(4096);
        failed = reset();
    }
    ASSERT_EQ(failed.failures.size(), 1U) << failed.completions;
    // Whatever could not be written, the answer says the consumer was forgotten and what is left.
    EXPECT_NE(failed.failures[0].find("The consumer was forgotten"), std::string::npos) << failed.failures[0];

    const auto finished = reset();
    ASSERT_EQ(finished.count(), 1U);
    if (finished.completions == 0) {
        // Said it did not finish: nothing more is owed.
        EXPECT_NE(finished.failures[0].find("Deleted database failed"), std::string::npos) << finished.failures[0];
        return;
    }
    // Said it finished: a store open and empty, and the conversation ready as the new consumer.
    ASSERT_NE(DataManager::persistentStoreCoordinator(), nullptr);
    EXPECT_TRUE(runUntil([&] { return conversation->isReady(); }, Patience))
        << "starting " << conversation->isStarting();
    const std::string after = conversation->consumerID();
    EXPECT_NE(after, before);
    EXPECT_TRUE(conversation->messages().empty());
    conversation->send("after the reset");
    EXPECT_TRUE(runUntil([&] { return backend.consumerTexts("brand-a", after).size() == 1; }, Patience));
    EXPECT_EQ(backend.consumerTexts("brand-a", after), std::vector<std::string>{"after the reset"});
    EXPECT_TRUE(holds("after the reset"));
    EXPECT_EQ(std::count(errors->codes.begin(), errors->codes.end(), rawValue(MessagingErrorCode::messageNotSent)), 0);
}


// A reset asked while another runs, in the same turn or from the first one's answer: each caller
// is answered once, with success, and the followed conversation ends ready as the one new consumer,
// its text at the back end under that id and answered.
TEST_F(ResetEndToEndTest, ASecondResetAskedWhileOneRunsEndsReadyAsTheFinalConsumer) {
    enum class When { sameTurn, fromTheFirstsAnswer };
    struct Case {
        const char* name;
        When when;
    };
    const Case cases[] = {
        {"both asked in one turn", When::sameTurn},
        {"the second asked as the first answers", When::fromTheFirstsAnswer},
    };
    conversation = messaging->followConversation(Brand, {});
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string tag = " (" + std::to_string(++round) + ")";
        answeredAsTheFinalConsumer("before" + tag);
        const std::string before = conversation->consumerID();
        Answers first;
        Answers second;
        if (c.when == When::sameTurn) {
            messaging->reset(first.completion(), first.failure());
            messaging->reset(second.completion(), second.failure());
        } else {
            messaging->reset(
                [&] {
                    ++first.completions;
                    messaging->reset(second.completion(), second.failure());
                },
                first.failure());
        }
        ASSERT_TRUE(runUntil([&] { return first.count() == 1 && second.count() == 1; }, Patience));
        runUntilIdle();
        EXPECT_EQ(first.completions, 1) << (first.failures.empty() ? "" : first.failures[0]);
        EXPECT_EQ(second.completions, 1) << (second.failures.empty() ? "" : second.failures[0]);
        EXPECT_EQ(first.count() + second.count(), 2U) << "a caller answered twice";
        EXPECT_NE(conversation->consumerID(), before);
        answeredAsTheFinalConsumer("after" + tag);
        EXPECT_FALSE(contains(backend.consumerTexts(Brand, before), "after" + tag)) << "sent as the forgotten consumer";
    }
    EXPECT_TRUE(errors->codes.empty()) << errors->codes.size() << " errors told, the first " << errors->codes.front();
}

// A reset asked as soon as the session is connected, while its first requests (the clock, then the
// subscription) are still on their way: nothing asks anything for the brand of the forgotten
// store (no subscription with an empty brand id, no 5002), and the conversation gets ready as the
// new consumer.
TEST_F(ResetEndToEndTest, AResetAskedAsTheSessionConnectsAsksNothingForABrandItNoLongerKnows) {
    const auto listener = std::make_shared<ResetWhenConnected>();
    Answers answers;
    listener->resetNow = [&] { messaging->reset(answers.completion(), answers.failure()); };
    conversation = messaging->followConversation(Brand, listener);
    ASSERT_TRUE(runUntil([&] { return answers.count() == 1; }, Patience)) << "the session never connected";
    EXPECT_EQ(answers.completions, 1) << (answers.failures.empty() ? "" : answers.failures[0]);
    answeredAsTheFinalConsumer("after the reset");
    for (const auto& request : backend.control("GET", "/control/requests"))
        if (request.value("endpoint", "") == "subscription") {
            EXPECT_NE(request.dump().find(Brand), std::string::npos) << "asked for another brand: " << request.dump();
        }
    EXPECT_TRUE(errors->codes.empty()) << errors->codes.size() << " errors told, the first " << errors->codes.front();
}

// Ten texts written in one turn and a reset asked right after them, in a conversation the back
// end has opened (the texts wait in its lane, the first on the wire, which the back end may
// refuse) and in one it has not (they wait for its creation): each text is either at the back end
// as the consumer who wrote it or told to the host as not sent (9990), never neither, and none
// goes out as the new consumer.
TEST_F(ResetEndToEndTest, EachTextWrittenBeforeAResetIsSentAsItsWriterOrToldNotSent) {
    struct Case {
        const char* name;
        bool opened;
        bool firstRefused;
    };
    const Case cases[] = {
        {"in a conversation the back end opened", true, false},
        {"in a conversation the back end opened, the first refused", true, true},
        {"in a conversation not opened yet", false, false},
    };
    constexpr int Burst = 10;
    conversation = messaging->followConversation(Brand, {});
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string tag = " (" + std::to_string(++round) + ")";
        if (c.opened) answeredAsTheFinalConsumer("before" + tag);
        ASSERT_TRUE(runUntil([&] { return conversation->isReady(); }, Patience));
        const std::string writer = conversation->consumerID();
        errors->codes.clear();
        std::vector<std::string> texts;
        for (int i = 1; i <= Burst; ++i) texts.push_back("burst " + std::to_string(i) + tag);
        if (c.firstRefused)
            backend.control("POST", "/control/faults", json{{"endpoint", "message"}, {"status", 500}, {"count", 1}}.dump());
        for (const auto& text : texts) conversation->send(text);
        Answers answers;
        messaging->reset(answers.completion(), answers.failure());
        ASSERT_TRUE(runUntil([&] { return answers.count() == 1; }, Patience));
        EXPECT_EQ(answers.completions, 1) << (answers.failures.empty() ? "" : answers.failures[0]);
        const auto accounted = [&] {
            std::size_t sent = 0;
            for (const auto& text : texts) sent += contains(backend.consumerTexts(Brand, writer), text) ? 1 : 0;
            return sent + static_cast<std::size_t>(std::count(errors->codes.begin(), errors->codes.end(), NotSent));
        };
        EXPECT_TRUE(runUntil([&] { return accounted() >= texts.size(); }, 2 * ReplyBound))
            << "sent as the writer or told: " << accounted() << " of " << texts.size();
        runUntilIdle();
        EXPECT_EQ(accounted(), texts.size()) << "a text both sent and told, or told twice";
        const std::string after = conversation->consumerID();
        ASSERT_NE(after, writer);
        answeredAsTheFinalConsumer("after" + tag);
        const auto asNew = backend.consumerTexts(Brand, after);
        const auto all = backend.consumerTexts(Brand);
        for (const auto& text : texts) {
            EXPECT_FALSE(contains(asNew, text)) << text << " went as the new consumer";
            EXPECT_LE(std::count(all.begin(), all.end(), text), 1) << text << " sent twice";
        }
    }
}

// A text sent while a reset runs, then the conversation and the last Messaging object let go in the
// same turn: the reset still answers, and the text reaches the back end as the new consumer by the
// time a later object follows the brand.
TEST_F(ResetEndToEndTest, ATextHeldByAResetIsSentAsTheNewConsumerWhenTheLastObjectGoesInItsTurn) {
    conversation = messaging->followConversation(Brand, {});
    answeredAsTheFinalConsumer("before the reset");
    const std::string before = conversation->consumerID();
    Answers answers;
    messaging->reset(answers.completion(), answers.failure());
    conversation->send("held by the reset");
    conversation.reset();
    messaging.reset();
    ASSERT_TRUE(runUntil([&] { return answers.count() == 1; }, Patience));
    EXPECT_EQ(answers.completions, 1) << (answers.failures.empty() ? "" : answers.failures[0]);
    runUntilIdle();

    messaging = Messaging::create(consumerProperties(), errors);
    ASSERT_NE(messaging, nullptr);
    conversation = messaging->followConversation(Brand, {});
    ASSERT_TRUE(runUntil([&] { return conversation->isReady(); }, Patience));
    const std::string after = conversation->consumerID();
    EXPECT_NE(after, before);
    EXPECT_TRUE(runUntil([&] {
        return contains(backend.consumerTexts(Brand, after), "held by the reset") || !errors->codes.empty();
    }, Patience));
    EXPECT_EQ(backend.consumerTexts(Brand, after), std::vector<std::string>{"held by the reset"});
    EXPECT_EQ(backend.consumerTexts(Brand, before), std::vector<std::string>{"before the reset"});
    EXPECT_TRUE(errors->codes.empty()) << errors->codes.size() << " errors told, the first " << errors->codes.front();
    answeredAsTheFinalConsumer("after the reset");
}

// What a host reads of texts written while a reset runs: a check of the listing made after each
// send, at each delegate report and at each turn, that names what it found wrong the first time.
class HeldTextsListing final : public MessagingConversationDelegate {
public:
    void messagesChanged() override {
        if (check) check("at a messagesChanged report");
    }
    std::function<void(const std::string& when)> check;
};

// Texts sent right after a reset is asked, in its turn: each is listed at once, reading sending,
// after the rows listed before it and in the order written, and stays listed once, with the same
// row id and event id, through the reset's answer until the back end holds it; there it is held
// once, as the new consumer, never as the one forgotten.
TEST_F(ResetEndToEndTest, TextsSentWhileAResetRunsAreListedAtOnceAndOnceUntilSentAsTheNewConsumer) {
    const auto listener = std::make_shared<HeldTextsListing>();
    conversation = messaging->followConversation(Brand, listener);
    answeredAsTheFinalConsumer("before the reset");
    const std::string before = conversation->consumerID();
    const std::vector<std::string> held = {"held by the reset 1", "held by the reset 2"};

    // Each held text's row as first listed, and the first fault seen.
    std::map<std::string, MessagingMessage> first;
    std::string fault;
    const auto check = [&](const std::string& when, std::size_t written) {
        if (!fault.empty()) return;
        const auto rows = conversation->messages();
        std::vector<std::size_t> at;
        for (std::size_t i = 0; i < written; ++i) {
            const auto& text = held[i];
            const auto count = std::count_if(rows.begin(), rows.end(), [&](const auto& row) { return row.text == text; });
            if (count != 1) {
                fault = when + ": \"" + text + "\" listed " + std::to_string(count) + " times";
                return;
            }
            const auto row = std::find_if(rows.begin(), rows.end(), [&](const auto& one) { return one.text == text; });
            at.push_back(static_cast<std::size_t>(row - rows.begin()));
            if (row->sender != MessagingMessage::Sender::consumer || row->status == MessagingMessage::Status::error ||
                row->eventID.empty() || row->day.empty() || !row->timestamp) {
                fault = when + ": \"" + text + "\" is listed as another's, in error, or without its event id or day";
                return;
            }
            const auto [known, added] = first.emplace(text, *row);
            if (!added && (known->second.id != row->id || known->second.eventID != row->eventID)) {
                fault = when + ": \"" + text + "\" changed its row id or event id";
                return;
            }
        }
        for (std::size_t i = 1; i < at.size(); ++i)
            if (at[i] < at[i - 1]) fault = when + ": listed out of the order written";
        // The held texts are the newest: nothing listed after them but the agent's answers.
        if (!at.empty())
            for (std::size_t i = at.back() + 1; i < rows.size(); ++i)
                if (rows[i].sender == MessagingMessage::Sender::consumer)
                    fault = when + ": a consumer's row \"" + rows[i].text + "\" listed after the held texts";
    };
    std::size_t written = 0;
    listener->check = [&](const std::string& when) { check(when, written); };

    Answers answers;
    messaging->reset(answers.completion(), answers.failure());
    for (const auto& text : held) {
        ++written;
        conversation->send(text);
        check("right after sending \"" + text + "\"", written);
        // No assertion ends the test before the reset answered: its answer writes into answers.
        const auto rows = conversation->messages();
        EXPECT_TRUE(fault.empty()) << fault;
        EXPECT_FALSE(rows.empty());
        if (rows.empty()) continue;
        EXPECT_EQ(rows.back().text, text);
        EXPECT_EQ(rows.back().status, MessagingMessage::Status::sending);
    }
    ASSERT_TRUE(runUntil([&] {
        check(answers.count() == 0 ? "while the reset runs" : "after the reset answered", written);
        return answers.count() == 1;
    }, Patience));
    EXPECT_EQ(answers.completions, 1) << (answers.failures.empty() ? "" : answers.failures[0]);
    const std::string after = conversation->consumerID();
    ASSERT_NE(after, before);
    EXPECT_TRUE(runUntil([&] {
        check("until the back end holds them", written);
        return backend.consumerTexts(Brand, after).size() >= held.size() && holds("You said: " + held.back());
    }, Patience));
    runUntilIdle();
    check("once sent", written);
    EXPECT_TRUE(fault.empty()) << fault;
    EXPECT_EQ(backend.consumerTexts(Brand, after), held);
    EXPECT_EQ(backend.consumerTexts(Brand, before), std::vector<std::string>{"before the reset"});
    EXPECT_TRUE(errors->codes.empty()) << errors->codes.size() << " errors told, the first " << errors->codes.front();
    listener->check = nullptr;
}

constexpr const char* ChildMode = "ORVANTA_RESET_CHILD";
constexpr const char* ChildBackend = "ORVANTA_RESET_CHILD_BACKEND";
constexpr const char* ChildContainer = "ORVANTA_RESET_CHILD_CONTAINER";

// One start of a host in a process of its own (ResetChild.OneStart), on the back end and container
// named; what it printed.
std::string runChildStart(const std::string& mode, const BackendAddress& address, const std::filesystem::path& container,
                          const std::filesystem::path& output) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
    environment.push_back(std::string(ChildMode) + "=" + mode);
    environment.push_back(std::string(ChildBackend) + "=" + address.encoded());
    environment.push_back(std::string(ChildContainer) + "=" + container.string());
    const auto end = runTestInChild("ResetChild.OneStart", environment, output, Patience);
    std::ifstream in(output);
    std::ostringstream text;
    text << in.rdbuf();
    if (end.overTime || end.signal != 0 || end.exitCode != 0) ADD_FAILURE() << mode << " start failed:\n" << text.str();
    return text.str();
}

// The value a child printed as "<name>=<value>" on a line of its own; empty when it printed none.
std::string printed(const std::string& out, const std::string& name) {
    const auto at = out.find("\n" + name + "=");
    if (at == std::string::npos) return {};
    const auto start = at + name.size() + 2;
    return out.substr(start, out.find('\n', start) - start);
}

// The same as a host whose process ends once the reset answered: the next start of the
// application sends the held text as the new consumer.
TEST_F(ResetEndToEndTest, ATextHeldByAResetIsSentAtTheNextStartWhenTheProcessEndsOnceTheResetAnswered) {
    const auto container = directory.path() / "child-container";
    const auto address = BackendAddress::of(backend);
    const auto first = runChildStart("reset", address, container, directory.path() / "reset.out");
    const std::string before = printed(first, "consumer");
    ASSERT_FALSE(before.empty()) << first;
    EXPECT_EQ(printed(first, "answered"), "completion") << first;
    const auto later = runChildStart("later", address, container, directory.path() / "later.out");
    const std::string after = printed(later, "consumer");
    ASSERT_FALSE(after.empty()) << later;
    EXPECT_NE(after, before);
    EXPECT_EQ(backend.consumerTexts(Brand, after), std::vector<std::string>{"held by the reset"});
    EXPECT_EQ(backend.consumerTexts(Brand, before), std::vector<std::string>{"before the reset"});
    EXPECT_EQ(printed(later, "errors"), "0") << later;
}

// The preloaded file change counter beside this program in the build.
// A start as runChildStart's, its changes on disk under the container counted from the reset on
// and, when killAt is above 0, the process killed just before that change; how it ended, and
// what it printed.
std::pair<ChildEnd, std::string> runCountedChildStart(const std::string& mode, const BackendAddress& address,
                                                      const std::filesystem::path& container,
                                                      const std::filesystem::path& output, long killAt) {
    auto environment = environmentWithoutChildFaults();
    environment.push_back(std::string(ChildMode) + "=" + mode);
    environment.push_back(std::string(ChildBackend) + "=" + address.encoded());
    environment.push_back(std::string(ChildContainer) + "=" + container.string());
    environment.push_back("LD_PRELOAD=" + fileChangeKillerLibrary().string());
    environment.push_back("ORVANTA_KILL_UNDER=" + container.string());
    environment.push_back("ORVANTA_KILL_AT=" + std::to_string(killAt));
    // The sanitizer's runtime is not the first library of a process with a preload.
    const char* asan = std::getenv("ASAN_OPTIONS");
    environment.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                          "verify_asan_link_order=0");
    const auto end = runTestInChild("ResetChild.OneStart", environment, output, Patience);
    std::ifstream in(output);
    std::ostringstream text;
    text << in.rdbuf();
    return {end, text.str()};
}

// Every value a child printed as "<name>=<value>", in order.
std::vector<std::string> allPrinted(const std::string& out, const std::string& name) {
    std::vector<std::string> values;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(name + "=", 0) == 0) values.push_back(line.substr(name.size() + 1));
    return values;
}

// The texts each consumer published in the brand's conversations at the back end, and every
// consumer subscribed to it there (with no text, as an empty list).
std::map<std::string, std::vector<std::string>> textsByConsumer(const LocalBackend& backend) {
    std::map<std::string, std::vector<std::string>> texts;
    for (const auto& subscription : backend.control("GET", "/control/subscriptions"))
        if (subscription.value("brandId", "") == Brand) texts[subscription.value("consumerId", "")];
    for (const auto& conversation : backend.control("GET", std::string("/control/conversations?brandId=") + Brand)) {
        const auto consumer = conversation.value("consumerId", std::string());
        auto& list = texts[consumer];
        for (const auto& event : conversation.value("events", json::array())) {
            if (event.value("originatorId", std::string()) != consumer) continue;
            const auto message = event.value("event", json::object()).value("message", json());
            if (message.is_string()) list.push_back(message.get<std::string>());
        }
    }
    return texts;
}

const std::vector<std::string> WrittenDuringTheReset = {"written during the reset 1", "written during the reset 2"};

// Texts written while a reset runs, the process killed before each change on disk from the
// making of the reset's new store to its last write: the back end holds no text and no
// subscription of a consumer the next start does not have, and the next start lists every text
// the back end holds as its consumer. (Released before the reset's last write, they went out as
// a consumer that start, finishing the reset once more, is not.)
TEST_F(ResetEndToEndTest, TextsWrittenDuringAResetKilledBeforeItsLastWritesNeverGoOutAsAConsumerNoStartHas) {
    ASSERT_FALSE(fileChangeKillerLibrary().empty()) << "libfile_change_killer.so was not built";
    const auto address = BackendAddress::of(backend);
    const auto base = std::filesystem::canonical(directory.path()) / "base";
    const auto filled = runChildStart("fill", address, base, directory.path() / "fill.out");
    const std::string old = printed(filled, "consumer");
    ASSERT_FALSE(old.empty()) << filled;
    const auto copyOfBase = [&](const std::string& name) {
        const auto root = base.parent_path() / name;
        std::filesystem::copy(base, root, std::filesystem::copy_options::recursive);
        return root;
    };

    // The changes of a whole reset, in order: the window runs from the making of its new store (the
    // second change of the store's file, the first being the old one's removal) to its last.
    const auto [wholeEnd, whole] =
        runCountedChildStart("reset while writing", address, copyOfBase("whole"), directory.path() / "whole.out", 0);
    ASSERT_EQ(wholeEnd.exitCode, 0) << whole;
    ASSERT_EQ(printed(whole, "answered"), "completion") << whole;
    const std::string wholeConsumer = printed(whole, "after");
    EXPECT_EQ(backend.consumerTexts(Brand, wholeConsumer), WrittenDuringTheReset) << whole;
    const auto changes = allPrinted(whole, "change");
    const std::string store = std::string("/") + DataManager::sdkDatabaseFilename;
    long newStore = 0;
    int storeChanges = 0;
    for (std::size_t i = 0; i < changes.size() && newStore == 0; ++i) {
        const auto& path = changes[i];
        if (path.size() >= store.size() && path.compare(path.size() - store.size(), store.size(), store) == 0 &&
            ++storeChanges == 2)
            newStore = static_cast<long>(i) + 1;
    }
    ASSERT_GT(newStore, 0) << whole;
    const long last = static_cast<long>(changes.size());

    std::vector<std::string> broken;
    long cut = 0;
    for (long point = newStore; point <= last; ++point) {
        const std::string name = "kill-" + std::to_string(point);
        const auto root = copyOfBase(name);
        const auto before = textsByConsumer(backend);
        const auto [end, killed] =
            runCountedChildStart("reset while writing", address, root, directory.path() / (name + ".out"), point);
        if (end.signal != SIGKILL || end.overTime) continue;  // this run made fewer changes: nothing was cut
        ++cut;
        const auto next = runChildStart("check", address, root, directory.path() / (name + "-check.out"));
        const std::string device = printed(next, "consumer");
        const auto listed = allPrinted(next, "text");
        std::string wrong;
        for (const auto& [consumer, texts] : textsByConsumer(backend)) {
            const auto earlier = before.find(consumer);
            const auto had = earlier == before.end() ? std::vector<std::string>{} : earlier->second;
            if (earlier != before.end() && texts == had) continue;
            if (consumer != device) {
                wrong += " the back end holds " + std::to_string(texts.size() - had.size()) + " new texts of consumer " +
                         consumer + ", whom no start has;";
                continue;
            }
            for (const auto& text : texts)
                if (std::find(listed.begin(), listed.end(), text) == listed.end())
                    wrong += " \"" + text + "\" at the back end is not listed;";
        }
        if (device.empty() || device == old) wrong += " the next start is consumer \"" + device + "\";";
        if (!wrong.empty()) broken.push_back("killed before change " + std::to_string(point) + " (" +
                                             changes[static_cast<std::size_t>(point - 1)] + "):" + wrong);
    }
    // Runs of one reset differ little: nearly every point cuts one.
    EXPECT_GE(cut, last - newStore - 1);
    EXPECT_TRUE(broken.empty()) << broken.size() << " of " << cut << " kill points:\n" << [&] {
        std::string all;
        for (const auto& line : broken) all += line + "\n";
        return all;
    }();
}

// Run by ATextHeldByAResetIsSentAtTheNextStartWhenTheProcessEndsOnceTheResetAnswered. "reset": once
// ready, sends a text, resets, sends one more (held), lets the conversation and the object go in
// that turn and ends once the reset answered. "later": follows the brand until the held text reads
// sent and ends.
// Run by TextsWrittenDuringAResetKilledBeforeItsLastWritesNeverGoOutAsAConsumerNoStartHas. "fill":
// sends a text and ends once it was sent. "reset while writing": counts its changes on disk from the
// reset on, writes texts while the reset runs, prints each change up to the reset's answer and ends
// once the texts were sent. "check": prints the consumer and the texts the conversation lists as
// the start left them.
class ResetChild : public ManualClockTest {};

TEST_F(ResetChild, OneStart) {
    const char* mode = std::getenv(ChildMode);
    const char* encoded = std::getenv(ChildBackend);
    const char* container = std::getenv(ChildContainer);
    if (!mode || !encoded || !container) GTEST_SKIP() << "run by ResetEndToEndTest";
    const auto address = BackendAddress::decoded(encoded);
    ASSERT_TRUE(address);
    pointTheLibraryAt(*address, container);
    platform::foundation::Bundle::registerBundle(bundleIdentifier, sourceDir() / "resources");
    const auto errors = std::make_shared<HostErrors>();
    auto messaging = Messaging::create(MessagingConsumerProperties(7, 9, address->baseDomain), errors);
    ASSERT_NE(messaging, nullptr);
    auto conversation = messaging->followConversation(Brand, {});
    if (std::string(mode) == "check") {
        // What the device has, read from its own files as the start left them: no need to connect.
        runUntilIdle();
        std::cout << "\nconsumer=" << QVUserDefaults::standard()->string(UserManager::consumerIdKey).value_or("");
        for (const auto& row : conversation->messages()) std::cout << "\ntext=" << row.text;
        std::cout << std::endl;
        conversation.reset();
        messaging.reset();
        runUntilIdle();
        return;
    }
    ASSERT_TRUE(runUntil([&] { return conversation->isReady(); }, Patience));
    const auto sent = [&](const std::string& text) {
        for (const auto& row : conversation->messages())
            if (row.text == text) return row.status != MessagingMessage::Status::sending;
        return false;
    };
    std::cout << "\nconsumer=" << conversation->consumerID() << std::endl;
    if (std::string(mode) == "reset") {
        conversation->send("before the reset");
        ASSERT_TRUE(runUntil([&] { return sent("before the reset"); }, Patience));
        std::string answered;
        messaging->reset([&] { answered = "completion"; },
                         [&](const platform::foundation::Error& error) { answered = error.localizedDescription(); });
        conversation->send("held by the reset");
        conversation.reset();
        messaging.reset();
        ASSERT_TRUE(runUntil([&] { return !answered.empty(); }, Patience));
        std::cout << "\nanswered=" << answered << std::endl;
        return;
    }
    if (std::string(mode) == "fill") {
        conversation->send("before the reset");
        ASSERT_TRUE(runUntil([&] { return sent("before the reset"); }, Patience));
        return;
    }
    if (std::string(mode) == "reset while writing") {
        const auto arm = reinterpret_cast<void (*)()>(dlsym(RTLD_DEFAULT, "orvanta_file_changes_arm"));
        const auto list = reinterpret_cast<const char* (*)()>(dlsym(RTLD_DEFAULT, "orvanta_file_changes_list"));
        ASSERT_TRUE(arm && list) << "the file change counter is not preloaded";
        arm();
        std::string answered;
        messaging->reset([&] { answered = "completion"; },
                         [&](const platform::foundation::Error& error) { answered = error.localizedDescription(); });
        for (const auto& text : WrittenDuringTheReset) conversation->send(text);
        ASSERT_TRUE(runUntil([&] { return !answered.empty(); }, Patience));
        std::istringstream changes(list());
        for (std::string line; std::getline(changes, line);) std::cout << "\nchange=" << line.substr(line.find(' ') + 1);
        std::cout << "\nanswered=" << answered << std::endl;
        ASSERT_TRUE(runUntil([&] { return sent(WrittenDuringTheReset.back()); }, Patience));
        std::cout << "\nafter=" << conversation->consumerID() << std::endl;
        conversation.reset();
        messaging.reset();
        runUntilIdle();
        return;
    }
    EXPECT_TRUE(runUntil([&] { return sent("held by the reset"); }, Patience));
    runUntilIdle();
    std::cout << "\nerrors=" << errors->codes.size() << std::endl;
    conversation.reset();
    messaging.reset();
    runUntilIdle();
}

}  // namespace
}  // namespace orvanta::testing
