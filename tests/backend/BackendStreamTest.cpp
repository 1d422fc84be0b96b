// The back end with Prosody: a consumer logs in with the credentials that discovery hands out and
// receives the service's protocol messages as IQ stanzas on its stream.
#include "TestConsumer.h"

#include "protocol/ConversationDetails.h"
#include "protocol/GeneralResponseContentEventBody.h"
#include "protocol/GeneralResponseDelay.h"
#include "protocol/GeneralResponseEvent.h"
#include "protocol/notifications/ExConversationChangeNotification.h"
#include "protocol/notifications/OnlineEventDistribution.h"
#include "protocol/responses/QueryMessages.h"
#include "support/LocalBackend.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <iostream>
#include <string>

using nlohmann::json;
using orvanta::testing::LocalBackend;
using orvanta::testing::TestConsumer;

namespace {

constexpr const char* OnlineEvent = ".zem.ms.OnlineEventDistribution";
constexpr const char* Change = ".zem.aam.ExConversationChangeNotification";

class BackendStreamTest : public orvanta::testing::ManualClockTest {
protected:
    void SetUp() override {
        ManualClockTest::SetUp();
        ASSERT_TRUE(backend.start()) << backend.lastError();
        consumer = std::make_unique<TestConsumer>(backend, "consumer-1");
    }
    void TearDown() override {
        if (HasFailure()) {
            // What the back end handed to the stream, and what reached the consumer: a failure seen
            // only on a loaded machine has nothing else to go by.
            std::cerr << "--- deliveries\n" << backend.control("GET", "/control/deliveries").dump(1) << "\n--- received\n";
            for (const auto& message : consumer->messages()) std::cerr << message.value("type", "?") << "\n";
        }
        consumer.reset();
        ManualClockTest::TearDown();
    }

    static std::string api(const std::string& pathAndQuery) { return TestConsumer::api(pathAndQuery); }

    void subscribe(const std::string& brandId) {
        consumer->json("GET", api("subscription?reqId=2&consumerId=consumer-1&brandId=" + brandId +
                                  "&lastTimeUpdated=0&applicationId=7&providerId=9"));
    }
    json publish(const std::string& dialogId, const std::string& text) {
        return consumer->json("POST", api("message?applicationId=7&providerId=9"),
                              TestConsumer::textEnvelope("brand-1", dialogId, "consumer-1", text));
    }
    // The status of every delivery, once each has been answered or given up.
    json settledDeliveries() {
        json deliveries;
        // The back end's state changes with nothing on this run loop to wake it: ask it again and
        // again in short turns.
        TestConsumer::pollUntil([&] {
            deliveries = backend.control("GET", "/control/deliveries");
            for (const auto& delivery : deliveries) {
                if (delivery["kind"] == "iq" && (delivery["status"] == "queued" || delivery["status"] == "sent")) {
                    return false;
                }
            }
            return true;
        });
        return deliveries;
    }
    static std::shared_ptr<orvanta::ExConversationChangeNotification::Result> result(const json& message) {
        const orvanta::ExConversationChangeNotification parsed(message);
        if (!parsed.body || !parsed.body->changes || parsed.body->changes->empty()) return nullptr;
        return parsed.body->changes->front()->result;
    }
    static bool eventOfType(const json& message, const std::string& type) {
        return message["body"]["event"].value("type", "") == type;
    }

    LocalBackend backend;
    std::unique_ptr<TestConsumer> consumer;
};

TEST_F(BackendStreamTest, AConversationRunsFromTheConsumersMessageToTheAgentsClose) {
    ASSERT_TRUE(consumer->connect());
    subscribe("brand-1");
    EXPECT_EQ(publish("dialog-1", "Hello")["body"]["sequence"], 0);

    // The opening and the consumer's own message come back on the stream.
    const auto opened = consumer->waitForMessage(Change);
    ASSERT_TRUE(opened);
    auto opening = result(*opened);
    ASSERT_TRUE(opening && opening->conversationDetails);
    EXPECT_EQ(opening->conversationDetails->state, "OPEN");
    EXPECT_EQ(opening->conversationID, "dialog-1");
    const auto echo = consumer->waitForMessage(OnlineEvent);
    ASSERT_TRUE(echo);
    const orvanta::OnlineEventDistribution echoed(*echo);
    ASSERT_TRUE(echoed.body && echoed.body->event);
    EXPECT_EQ(echoed.body->sequence, 0);
    EXPECT_EQ(echoed.body->originatorId, "consumer-1");
    EXPECT_EQ(*echoed.body->event->textContent(), "Hello");

    // The agent acknowledges, reads, types and answers when a test lets it act.
    EXPECT_EQ(backend.control("POST", "/control/agent/flush")["ran"], 3);
    const auto reply = consumer->waitForMessage(OnlineEvent, [](const json& m) {
        return m["body"]["originatorId"] == "agent-1" && m["body"]["event"]["type"] == "ContentEvent";
    });
    ASSERT_TRUE(reply);
    const orvanta::OnlineEventDistribution replied(*reply);
    EXPECT_EQ(replied.body->sequence, 3);  // 1 and 2 are the agent's accept and read receipts
    EXPECT_TRUE(consumer->waitForMessage(OnlineEvent, [](const json& m) {
        return m["body"]["sequence"] == 1 && m["body"]["event"].value("status", "") == "ACCEPT" &&
               m["body"]["event"]["sequenceList"] == json::array({0});
    }));
    EXPECT_TRUE(consumer->waitForMessage(OnlineEvent, [](const json& m) {
        return m["body"]["event"].value("status", "") == "READ" && m["body"]["event"]["sequenceList"] == json::array({0});
    }));
    EXPECT_TRUE(consumer->waitForMessage(OnlineEvent, [](const json& m) {
        return m["body"]["event"].value("chatState", "") == "COMPOSING";
    }));
    // Typing also arrives as a chat-state message, which the library reads from message stanzas.
    ASSERT_TRUE(TestConsumer::waitUntil([&] { return consumer->chatStates().size() >= 2; }));
    EXPECT_EQ(consumer->chatStates()[0], "composing");
    EXPECT_EQ(consumer->chatStates()[1], "active");

    backend.control("POST", "/control/conversations/close", R"({"dialogId": "dialog-1", "reason": "AGENT"})");
    const auto closed = consumer->waitForMessage(Change, [](const json& m) {
        return m["body"]["changes"][0]["result"]["conversationDetails"]["state"] == "CLOSE";
    });
    ASSERT_TRUE(closed);
    const auto closing = result(*closed);
    EXPECT_EQ(closing->conversationDetails->closeReason, "AGENT");
    EXPECT_TRUE(closing->conversationDetails->isClosedByAgent);
    ASSERT_TRUE(opening->lastUpdateTime && closing->lastUpdateTime);
    EXPECT_GT(*closing->lastUpdateTime, *opening->lastUpdateTime);

    // Every protocol message was acknowledged by the consumer's "result" answer.
    for (const auto& delivery : settledDeliveries()) {
        if (delivery["kind"] == "iq") {
            EXPECT_EQ(delivery["status"], "acknowledged") << delivery.dump();
        }
        EXPECT_EQ(delivery["to"], consumer->jid());
    }
}

// Strict, the service answers in the protocol's forms only: discovery names the three members the
// protocol gives, and envelopes leave out what is optional.
class StrictBackendStreamTest : public BackendStreamTest {
protected:
    StrictBackendStreamTest() { backend.options().strict = true; }
};

TEST_F(StrictBackendStreamTest, DiscoveryAndAnswersCarryOnlyTheProtocolsMembers) {
    const auto discovery = consumer->json("GET", api("discovery"));
    std::vector<std::string> members;
    for (const auto& [key, value] : discovery.items()) members.push_back(key);
    EXPECT_EQ(members, (std::vector<std::string>{"jabber_psw", "jabber_service", "jabber_user"}));
    ASSERT_TRUE(consumer->connect());
    const auto subscription = consumer->json("GET", api("subscription?reqId=2&consumerId=consumer-1&brandId=brand-1"
                                                        "&lastTimeUpdated=0&applicationId=7&providerId=9"));
    EXPECT_EQ(subscription["kind"], "resp");
    EXPECT_EQ(subscription["reqId"], "2");
    EXPECT_FALSE(subscription.contains("code"));
    EXPECT_TRUE(subscription["body"].contains("subscriptionId"));
}

// Every discovery answer carries an account of its own: two consumers never share a login, see
// nothing of each other's presence, and each one's messages go to its own stream.
TEST_F(BackendStreamTest, EachConsumerLogsInWithAnAccountOfItsOwn) {
    TestConsumer other(backend, "consumer-2");
    ASSERT_TRUE(consumer->connect());
    ASSERT_TRUE(other.connect());
    const auto user = [](const std::string& jid) { return jid.substr(0, jid.find('@')); };
    EXPECT_NE(user(consumer->jid()), user(other.jid()));
    EXPECT_NE(user(consumer->jid()), backend.consumerUser());

    for (const char* id : {"consumer-1", "consumer-2"}) {
        const auto opened = backend.control("POST", "/control/conversations/open",
                                            json{{"consumerId", id}, {"brandId", "brand-1"}}.dump());
        backend.control("POST", "/control/agent/message",
                        json{{"dialogId", opened["dialogId"]}, {"text", std::string("for ") + id}}.dump());
    }
    const auto textIs = [](const std::string& text) {
        return [text](const json& m) { return m["body"]["event"].value("message", "") == text; };
    };
    ASSERT_TRUE(consumer->waitForMessage(OnlineEvent, textIs("for consumer-1")));
    ASSERT_TRUE(other.waitForMessage(OnlineEvent, textIs("for consumer-2")));
    for (const auto& delivery : settledDeliveries()) {
        const std::string to = delivery["to"];
        EXPECT_EQ(to, delivery["consumerId"] == "consumer-1" ? consumer->jid() : other.jid()) << delivery.dump();
        if (delivery["kind"] == "iq") {
            EXPECT_EQ(delivery["status"], "acknowledged") << delivery.dump();
        }
    }
    for (const auto* device : {consumer.get(), &other}) {
        for (const auto& from : device->presencesFrom()) {
            EXPECT_EQ(user(from), user(device->jid())) << "saw the presence of " << from;
        }
    }
}

// A consumer's presence reaches the back end through the XMPP server and can come after its
// first requests: what the back end sends it meanwhile waits for the presence and then arrives.
TEST_F(BackendStreamTest, WhatIsSentBeforeTheConsumersPresenceArrivesWaitsForIt) {
    ASSERT_TRUE(consumer->connect(false));
    subscribe("brand-1");
    EXPECT_EQ(publish("dialog-1", "Hello")["body"]["sequence"], 0);
    const auto waiting = backend.control("GET", "/control/deliveries");
    ASSERT_FALSE(waiting.empty());
    for (const auto& delivery : waiting) EXPECT_EQ(delivery["status"], "queued") << delivery.dump();

    consumer->announce();
    ASSERT_TRUE(consumer->waitForMessage(Change));
    ASSERT_TRUE(consumer->waitForMessage(OnlineEvent));
    for (const auto& delivery : settledDeliveries()) {
        EXPECT_EQ(delivery["status"], "acknowledged") << delivery.dump();
        EXPECT_EQ(delivery["to"], consumer->jid());
    }
}

TEST_F(BackendStreamTest, WhileTheConsumerIsOfflineDeliveriesFailAndTheTranscriptKeepsTheEvents) {
    const auto opened = backend.control("POST", "/control/conversations/open",
                                        R"({"consumerId": "consumer-1", "brandId": "brand-1"})");
    const auto dialogId = opened["dialogId"].get<std::string>();
    EXPECT_EQ(backend.control("POST", "/control/agent/message",
                              json{{"dialogId", dialogId}, {"text", "Are you there?"}}.dump())["sequence"],
              0);
    const auto deliveries = settledDeliveries();
    ASSERT_EQ(deliveries.size(), 1u);  // without a subscription no change is sent
    EXPECT_EQ(deliveries[0]["status"], "failed");
    EXPECT_EQ(deliveries[0]["error"], "service-unavailable");

    // Back online, the consumer catches up through the transcript, asking with 0 for
    // everything.
    ASSERT_TRUE(consumer->connect());
    const orvanta::QueryMessages transcript(consumer->json(
        "GET", api("conversationTranscript?referenceId=brand-1&dialogId=" + dialogId +
                   "&newerThanSequence=0&reqId=3&applicationId=7&providerId=9")));
    ASSERT_TRUE(transcript.body && transcript.body->messages);
    ASSERT_EQ(transcript.body->messages->size(), 1u);
    EXPECT_EQ(*transcript.body->messages->front()->event->textContent(), "Are you there?");
    // A subscription lists the conversation the service opened.
    const orvanta::ExConversationChangeNotification subscription(consumer->json(
        "GET", api("subscription?reqId=2&consumerId=consumer-1&brandId=brand-1&lastTimeUpdated=0&applicationId=7&providerId=9")));
    ASSERT_TRUE(subscription.body && subscription.body->changes);
    ASSERT_EQ(subscription.body->changes->size(), 1u);
    EXPECT_EQ(subscription.body->changes->front()->result->conversationID, dialogId);
}

TEST_F(BackendStreamTest, OffHoursTimeToRespondAndRawTextReachTheStream) {
    ASSERT_TRUE(consumer->connect());
    subscribe("brand-1");
    const auto now = backend.control("POST", "/control/clock", R"({"offsetMillis": 0})")["now"].get<std::int64_t>();
    const auto until = now + 8 * 3600 * 1000;
    backend.control("POST", "/control/brands/settings", json{{"brandId", "brand-1"}, {"offHoursUntil", until}}.dump());
    publish("dialog-1", "Hello");

    // The conversation opens during off-hours: its changes carry the delay, and the answer is
    // due when they end.
    const auto opened = consumer->waitForMessage(Change);
    ASSERT_TRUE(opened);
    const auto delayed = result(*opened);
    ASSERT_TRUE(delayed && delayed->conversationDetails && delayed->conversationDetails->delay);
    ASSERT_TRUE(delayed->conversationDetails->delay->tillWhen);
    EXPECT_EQ(delayed->conversationDetails->delay->tillWhen->int64Value(), until);
    ASSERT_TRUE(delayed->effectiveTTR);
    EXPECT_EQ(delayed->effectiveTTR->int64Value(), until);
    // The scripted agent waits for the end of off-hours.
    const auto agent = backend.control("GET", "/control/agent?brandId=brand-1");
    ASSERT_EQ(agent["pending"].size(), 3u);
    EXPECT_EQ(agent["pending"][0]["step"], "accept");
    EXPECT_GT(agent["pending"][2]["dueInMillis"].get<std::int64_t>(), 7 * 3600 * 1000);

    // Off-hours end: the open conversation learns it.
    backend.control("POST", "/control/brands/settings", R"({"brandId": "brand-1", "offHoursUntil": null})");
    EXPECT_TRUE(consumer->waitForMessage(Change, [](const json& m) {
        return !m["body"]["changes"][0]["result"]["conversationDetails"].contains("delay");
    }));

    backend.control("POST", "/control/conversations/ttr", R"({"dialogId": "dialog-1", "ttrType": "URGENT", "value": 60})");
    EXPECT_TRUE(consumer->waitForMessage(Change, [](const json& m) {
        return m["body"]["changes"][0]["result"]["conversationDetails"]["ttr"]["ttrType"] == "URGENT";
    }));

    // Text that is not a protocol message reaches the stream as it is (the library must cope).
    backend.control("POST", "/control/xmpp/send", R"({"consumerId": "consumer-1", "text": "{not json <&>"})");
    ASSERT_TRUE(TestConsumer::waitUntil([&] {
        return !consumer->messages().empty() && consumer->messages().back() == json("{not json <&>");
    }));
}

TEST_F(BackendStreamTest, StoppingLeavesNoProcessBehind) {
    const pid_t pid = backend.pid();
    ASSERT_GT(pid, 0);
    EXPECT_EQ(::kill(pid, 0), 0);
    backend.stop();
    EXPECT_EQ(::kill(pid, 0), -1);  // ended and reaped
    EXPECT_EQ(errno, ESRCH);
    EXPECT_EQ(backend.pid(), -1);
}

}  // namespace
