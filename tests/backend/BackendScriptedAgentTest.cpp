/*
 * Drives the scripted agent in process, with no HTTP and no stream. A published text goes into
 * MessagingService, whose observer passes it to the agent; what the agent does goes back into the
 * service, and the outbox turns each outgoing message into a short entry in a log guarded by a
 * mutex. The agent starts paused, so its steps pile up as pending until a test calls flush() and
 * compares the log. One test unpauses it and waits on the condition variable instead.
 */
#include "tools/backend/MessagingService.h"
#include "tools/backend/ObjectStore.h"
#include "tools/backend/PublishRequest.h"
#include "tools/backend/ScriptedAgent.h"
#include "tools/backend/ServiceClock.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

using nlohmann::json;
using namespace orvanta::backend;

namespace {

// Member order matters: the outbox uses the mutex, the condition variable and the log, so they
// come before service, and agent comes last because it uses service and clock.
class BackendScriptedAgentTest : public ::testing::Test {
protected:
    BackendScriptedAgentTest() {
        // The agent needs the service at construction, so the service can learn of the agent only
        // afterwards, through this observer.
        service.setConsumerMessageObserver(
            [this](const std::string& dialogId, const std::string& brandId, const std::string& message,
                   std::int64_t sequence) { agent.onConsumerMessage(dialogId, brandId, message, sequence); });
        agent.start();
    }
    // Stops the agent before any member is destroyed, since a step still running would reach the
    // service and, through the outbox, the log.
    ~BackendScriptedAgentTest() override { agent.stop(); }

    // Publishes as consumer-1 to brand-1. The static counter keeps event ids distinct across all
    // tests of the run, while the envelope id stays the same.
    void publish(const std::string& dialogId, const std::string& message) {
        static int counter = 0;
        service.publish(PublishRequest::parse(
            json{{"id", "0B3C6D8E-1F2A-4B5C-9D6E-7F8091A2B3C4"},
                 {"type", ".zem.ms.PublishEvent"},
                 {"kind", "req"},
                 {"body",
                  {{"brandId", "brand-1"},
                   {"dialogId", dialogId},
                   {"consumerId", "consumer-1"},
                   {"eventId", "event-" + std::to_string(++counter)},
                   {"event", {{"type", "ContentEvent"}, {"contentType", "text/plain"}, {"message", message}}}}}}));
    }

    // What reached the consumer, in order: "<event type>[:<detail>]" for every event.
    std::vector<std::string> seen() {
        std::lock_guard lock(mutex);
        return log;
    }

    // Lays the changes over the default script: members not named keep their defaults, and a
    // member that is refused throws.
    static AgentScript script(const std::string& changes) { return AgentScript{}.merged(json::parse(changes)); }

    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::string> log;
    ServiceClock clock;
    MessagingService service{clock, Outbox{[this](const std::string&, const std::string& text) {
                                              const auto message = json::parse(text);
                                              std::string entry;
                                              if (message["type"] == ".zem.ms.OnlineEventDistribution") {
                                                  const auto& event = message["body"]["event"];
                                                  entry = event.value("type", "");
                                                  // A hosted file's message is an object, on which
                                                  // get<std::string>() would throw; such an event is
                                                  // logged by its type alone.
                                                  if (event.contains("message") && event["message"].is_string()) entry += ":" + event["message"].get<std::string>();
                                                  if (event.contains("chatState")) entry += ":" + event["chatState"].get<std::string>();
                                                  if (event.contains("status")) entry += ":" + event["status"].get<std::string>();
                                              } else {
                                                  entry = "change:" +
                                                          message["body"]["changes"][0]["result"]["conversationDetails"]["state"]
                                                              .get<std::string>();
                                              }
                                              {
                                                  std::lock_guard lock(mutex);
                                                  log.push_back(entry);
                                              }
                                              arrived.notify_all();
                                          },
                                          {}}};
    ScriptedAgent agent{service, clock, AgentScript{}, true};
};

TEST_F(BackendScriptedAgentTest, APausedAgentActsWhenFlushedInTheOrderOfItsScript) {
    // Set without a brand, the script applies to brand-1 as well. The second reply, "Bye", reaches
    // closeAfterReplies and so closes the conversation with the given reason.
    agent.setScript(std::nullopt, script(R"({"replies": ["You said: {message}", "Bye"], "closeAfterReplies": 2,
                                            "closeReason": "SYSTEM", "agentId": "agent-9"})"));
    // Change notifications go only to subscribers; without this the "change:" entries below would
    // be absent.
    service.subscribe("consumer-1", "brand-1", 0);
    publish("dialog-A", "Hi");
    publish("dialog-A", "Hello?");  // answered by the same reply
    // Each text is acknowledged by itself; one reply answers both.
    EXPECT_EQ(agent.pendingJson().size(), 4u);
    EXPECT_EQ(seen(), (std::vector<std::string>{"change:OPEN", "ContentEvent:Hi", "ContentEvent:Hello?"}));

    EXPECT_EQ(agent.flush(), 4u);
    EXPECT_EQ(agent.flush(), 0u);
    // The four steps are one accept for each text, one read and one reply, the last giving
    // COMPOSING, ACTIVE and the text. {message} becomes the latest text, "Hello?", not "Hi".
    EXPECT_EQ(seen(), (std::vector<std::string>{"change:OPEN", "ContentEvent:Hi", "ContentEvent:Hello?",
                                                "AcceptStatusEvent:ACCEPT", "AcceptStatusEvent:ACCEPT", "change:OPEN",
                                                "AcceptStatusEvent:READ", "ChatStateEvent:COMPOSING",
                                                "ChatStateEvent:ACTIVE", "ContentEvent:You said: Hello?",
                                                "change:OPEN"}));
    EXPECT_EQ(service.conversation("dialog-A")->assignedAgent, "agent-9");

    publish("dialog-A", "Thanks");
    agent.flush();
    const auto conversation = service.conversation("dialog-A");
    EXPECT_EQ(conversation->state, "CLOSE");
    EXPECT_EQ(conversation->closeReason, "SYSTEM");
    EXPECT_EQ(seen().back(), "change:CLOSE");
}

TEST_F(BackendScriptedAgentTest, OffHoursPostponeTheReplyAndADisabledAgentStaysSilent) {
    const auto until = clock.nowMillis() + 2 * 3600 * 1000;
    service.setBrandSettings("brand-1", MessagingService::BrandSettings{"NORMAL", 600, until});
    publish("dialog-A", "Hi");
    const auto pending = agent.pendingJson();
    ASSERT_EQ(pending.size(), 3u);
    EXPECT_EQ(pending[0]["step"], "accept");
    EXPECT_EQ(pending[2]["step"], "reply");
    // dueInMillis shrinks as time passes, so a minute is allowed: the value must exceed 7200000 -
    // 60000 = 7140000.
    EXPECT_GT(pending[2]["dueInMillis"].get<std::int64_t>(), 2 * 3600 * 1000 - 60 * 1000);

    // Clears the steps of dialog-A, so that the empty list at the end speaks for dialog-B alone.
    agent.flush();
    service.close("dialog-A", "AGENT");
    agent.setScript("brand-1", script(R"({"enabled": false})"));
    publish("dialog-B", "Anyone?");
    EXPECT_TRUE(agent.pendingJson().empty());
}

TEST_F(BackendScriptedAgentTest, UnpausedTheAgentAnswersOnItsOwnClock) {
    agent.setScript(std::nullopt, script(R"({"replyDelay": 0, "typingDuration": 0, "markRead": false})"));
    agent.setPaused(false);
    publish("dialog-A", "Hi");
    // Locked only after publish(), which logs the consumer's own text through the outbox on this
    // thread and would deadlock on a mutex already held.
    std::unique_lock lock(mutex);
    // The predicate reads the log, so an answer that came before the wait is not missed. With no
    // subscription, no change entry follows the reply, which therefore stays last.
    ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(10), [this] {
        return !log.empty() && log.back() == "ContentEvent:Thanks for your message. An agent is with you.";
    }));
}

TEST_F(BackendScriptedAgentTest, ScriptsRefuseWhatTheyCannotDo) {
    for (const auto* bad : {R"({"replyDelay": -1})", R"({"replies": []})", R"({"replies": [1]})",
                            R"({"closeReason": "BORED"})", R"({"unknown": true})", R"({"typingDuration": "1"})"}) {
        EXPECT_ANY_THROW(script(bad)) << bad;
    }
    const auto merged = script(R"({"replyDelay": 0.5, "replies": ["a", "b"]})");
    EXPECT_EQ(merged.replyDelay, 0.5);
    // Past the end of the list the last reply repeats: index 3 of two replies gives "b".
    EXPECT_EQ(merged.reply(3, "x"), "b");
    EXPECT_EQ(script(R"({"replies": ["{message}, {message}!"]})").reply(0, "echo"), "echo, echo!");
    for (const auto* bad : {R"({"keywords": []})", R"({"keywords": {"": "x"}})", R"({"keywords": {"a": 1}})"}) {
        EXPECT_ANY_THROW(script(bad)) << bad;
    }
}

TEST_F(BackendScriptedAgentTest, KeywordsAnswerWithAPhotoACardOrALink) {
    // Whole words, any case; the first keyword of the text wins; other texts get the replies.
    const AgentScript defaults;
    EXPECT_EQ(defaults.reply(0, "Show me a PHOTO, please"), "{photo}Here is a photo.");
    EXPECT_EQ(defaults.reply(0, "a card or a link"), "{card}");
    EXPECT_EQ(defaults.reply(0, "photographs"), defaults.replies[0]);
    EXPECT_EQ(script(R"({"keywords": {"Hi": "hello"}})").reply(0, "hi there"), "hello");
    // A given keyword set replaces the default one, so an empty object turns keywords off.
    EXPECT_EQ(script(R"({"keywords": {}})").reply(0, "a card"), defaults.replies[0]);

    // Flushed after each text, because texts still waiting together would share one reply.
    publish("dialog-A", "Send me a link");
    agent.flush();
    publish("dialog-A", "and a card");
    agent.flush();
    // Without a store for photos, a photo reply is its caption.
    publish("dialog-A", "a photo?");
    agent.flush();
    std::vector<std::string> replies;
    for (const auto& entry : seen()) {
        if (entry.starts_with("RichContentEvent") || entry.starts_with("ContentEvent:Our") || entry == "ContentEvent:Here is a photo.") {
            replies.push_back(entry);
        }
    }
    EXPECT_EQ(replies, (std::vector<std::string>{"ContentEvent:Our help pages are at https://www.example.com/help",
                                                 "RichContentEvent", "ContentEvent:Here is a photo."}));
    // The card's buttons publish texts that ask for the other two, and report their press.
    const auto events = service.conversation("dialog-A")->events;
    // The checks sit inside a loop that would also pass with no card at all; the flag rules that
    // out.
    bool sawCard = false;
    for (const auto& event : events) {
        if (event.type != "RichContentEvent") continue;
        const auto card = json::parse(event.eventJson)["content"];
        EXPECT_EQ(card["elements"][1]["click"]["actions"][0]["text"], "Show me a photo");
        EXPECT_EQ(card["elements"][2]["click"]["actions"][0]["text"], "Send me a link");
        EXPECT_EQ(card["elements"][1]["click"]["metadata"][0]["id"], "demo-photo");
        sawCard = true;
    }
    EXPECT_TRUE(sawCard);
}

TEST_F(BackendScriptedAgentTest, APhotoReplySharesAStoredPhoto) {
    ObjectStore photos(clock, 1 << 20);
    // The fixture's observer feeds only its own agent, so this second one is handed its text
    // directly. It needs the conversation that the publish opened, and the first agent is flushed
    // beforehand so that the photo is the last event.
    ScriptedAgent sharing(service, clock, AgentScript{}, true, &photos);
    service.subscribe("consumer-1", "brand-1", 0);
    publish("dialog-A", "Hi");
    agent.flush();
    sharing.onConsumerMessage("dialog-A", "brand-1", "photo", -1);
    sharing.flush();
    const auto events = service.conversation("dialog-A")->events;
    ASSERT_FALSE(events.empty());
    const auto last = json::parse(events.back().eventJson);
    EXPECT_EQ(last["type"], "ContentEvent");
    EXPECT_EQ(last["contentType"], "hosted/file");
    EXPECT_EQ(last["message"]["caption"], "Here is a photo.");
}

}  // namespace
