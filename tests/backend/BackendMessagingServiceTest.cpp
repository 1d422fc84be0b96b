/*
 * Tests MessagingService as a client meets it: requests and agent actions go in, and the answers
 * and deliveries are read back with the client's own protocol classes. The fixture's outbox
 * records deliveries in order, and helpers sort them into conversation changes and events. Changes
 * need a subscription to the brand, while events reach the consumer without one. Tests that check
 * positions in these lists first clear what their set-up delivered, so index 0 is the first effect
 * under test.
 */
#include "tools/backend/ApiError.h"
#include "tools/backend/MessagingService.h"
#include "tools/backend/PublishRequest.h"
#include "tools/backend/ServiceClock.h"

#include "protocol/ConversationDetails.h"
#include "protocol/GeneralResponseContentEventBody.h"
#include "protocol/GeneralResponseDelay.h"
#include "protocol/GeneralResponseEvent.h"
#include "protocol/GeneralResponseOriginatorMetadata.h"
#include "protocol/GeneralResponseTTR.h"
#include "protocol/notifications/ExConversationChangeNotification.h"
#include "protocol/notifications/OnlineEventDistribution.h"
#include "protocol/responses/GetClock.h"
#include "protocol/responses/PublishEvent.h"
#include "protocol/responses/QueryMessages.h"
#include "protocol/responses/SubscribeExConversations.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

using nlohmann::json;
using orvanta::ConversationDetails;
using orvanta::ExConversationChangeNotification;
using orvanta::GeneralResponse;
using orvanta::OnlineEventDistribution;
using namespace orvanta::backend;

namespace {

// Each test gets a service of its own, so dialogs, subscriptions and sequences start from nothing.
class BackendMessagingServiceTest : public ::testing::Test {
protected:
    struct Delivery {
        std::string consumerId;
        json message;
    };

    // Both callbacks run during the service call that causes them, so a test can look at the
    // results as soon as the call returns. Parsing the text here means that a delivery that is not
    // valid JSON throws at once.
    BackendMessagingServiceTest()
        : service(clock, Outbox{[this](const std::string& consumerId, const std::string& text) {
                                    deliveries.push_back({consumerId, json::parse(text)});
                                },
                                [this](const std::string& consumerId, const std::string& state) {
                                    chatStates.push_back(consumerId + ":" + state);
                                }}) {}

    // Builds a publish request as a client sends it. Callers pass an eventId only to repeat an
    // event; otherwise each envelope gets a new one.
    static json envelope(const std::string& dialogId, const json& event, const std::string& consumerId = "consumer-1",
                         const std::string& brandId = "brand-1", const std::string& eventId = "") {
        // Being static, the counter goes on across tests. Fresh ids matter because the service
        // takes a known event id as a repeat and delivers nothing for it.
        static int counter = 0;
        return json{{"id", "0B3C6D8E-1F2A-4B5C-9D6E-7F8091A2B3C4"},
                    {"type", ".zem.ms.PublishEvent"},
                    {"kind", "req"},
                    {"body",
                     {{"brandId", brandId},
                      {"dialogId", dialogId},
                      {"consumerId", consumerId},
                      {"eventId", eventId.empty() ? "event-" + std::to_string(++counter) : eventId},
                      {"event", event}}}};
    }
    static json text(const std::string& message) {
        return json{{"type", "ContentEvent"}, {"contentType", "text/plain"}, {"message", message}};
    }

    // Publishes through the same parser as a real request and returns the sequence in the answer.
    // A refusal leaves as an exception for the caller to catch; an answer without a body fails the
    // test here and returns nothing instead of dereferencing null.
    std::optional<std::int64_t> publishText(const std::string& dialogId, const std::string& message,
                                            const std::string& consumerId = "consumer-1",
                                            const std::string& brandId = "brand-1") {
        const auto answer = service.publish(PublishRequest::parse(envelope(dialogId, text(message), consumerId, brandId)));
        const orvanta::PublishEvent parsed(answer);
        EXPECT_EQ(parsed.type, ".zem.ms.PublishEvent");
        EXPECT_TRUE(parsed.body);
        return parsed.body ? parsed.body->sequence : std::nullopt;
    }

    // Keeps the delivery order, which the tests index into. A message without a type counts as
    // having an empty one and so matches none of the types asked for.
    std::vector<json> ofType(const std::string& type) const {
        std::vector<json> found;
        for (const auto& d : deliveries) {
            if (d.message.value("type", "") == type) found.push_back(d.message);
        }
        return found;
    }
    // One notification can hold several changes, so this flattens them: sizes checked in the tests
    // count changes, not messages.
    std::vector<std::shared_ptr<ExConversationChangeNotification::Change>> changes() const {
        std::vector<std::shared_ptr<ExConversationChangeNotification::Change>> all;
        for (const auto& message : ofType(".zem.aam.ExConversationChangeNotification")) {
            ExConversationChangeNotification parsed(message);
            if (parsed.body && parsed.body->changes) {
                for (const auto& change : *parsed.body->changes) all.push_back(change);
            }
        }
        return all;
    }
    // Chat states and accept statuses come back here as well as texts, since all travel in the
    // same distribution message.
    std::vector<std::shared_ptr<GeneralResponse::ContentEventBody>> events() const {
        std::vector<std::shared_ptr<GeneralResponse::ContentEventBody>> all;
        for (const auto& message : ofType(".zem.ms.OnlineEventDistribution")) {
            OnlineEventDistribution parsed(message);
            if (parsed.body) all.push_back(parsed.body);
        }
        return all;
    }

    ServiceClock clock;
    std::vector<Delivery> deliveries;
    std::vector<std::string> chatStates;
    // Must stay last: it is built with the clock, and its callbacks write into the two vectors
    // above, which therefore have to exist before it and outlive it.
    MessagingService service;
};

TEST_F(BackendMessagingServiceTest, AMessageToAnUnknownDialogOpensItAndIsEchoedWithItsSequence) {
    // Subscribing first is what makes the opening of dialog-A arrive as a change.
    const orvanta::SubscribeExConversations subscribed(service.subscribe("consumer-1", "brand-1", 0));
    ASSERT_TRUE(subscribed.body && subscribed.body->subscriptionId);

    EXPECT_EQ(publishText("dialog-A", "Hello"), 0);
    EXPECT_EQ(publishText("dialog-A", "Anyone?"), 1);
    // Sequences run 0 and 1 in dialog-A and start again at 0 here.
    EXPECT_EQ(publishText("dialog-B", "Other brand", "consumer-1", "brand-2"), 0);  // sequences per conversation

    // The opening reaches the subscriber first, then each event, the consumer's own included.
    ASSERT_GE(deliveries.size(), 3u);
    // The client has to learn of the conversation before it receives an event that belongs to it.
    EXPECT_EQ(deliveries[0].message["type"], ".zem.aam.ExConversationChangeNotification");
    const auto opened = changes();
    ASSERT_EQ(opened.size(), 1u);  // brand-2 has no subscription; the second text changes nothing
    ASSERT_TRUE(opened[0]->result && opened[0]->result->conversationDetails);
    const auto& details = *opened[0]->result->conversationDetails;
    EXPECT_EQ(details.conversationID, "dialog-A");
    EXPECT_EQ(details.state, "OPEN");
    EXPECT_EQ(details.brandId, "brand-1");
    ASSERT_TRUE(details.participants && details.participants->consumers);
    EXPECT_EQ(*details.participants->consumers, std::vector<std::string>{"consumer-1"});
    ASSERT_TRUE(opened[0]->result->effectiveTTR);
    ASSERT_TRUE(details.startTs);
    // The time to respond (600 s by default) runs from the consumer's message.
    EXPECT_NEAR(opened[0]->result->effectiveTTR->doubleValue() / 1000.0, *details.startTs + 600, 2.0);

    const auto echoed = events();
    // Three events against one change: the brand-2 text is echoed although nobody subscribed to
    // that brand.
    ASSERT_EQ(echoed.size(), 3u);
    // The first event is 0: the sequence a client that has accepted nothing (-1) takes next.
    EXPECT_EQ(echoed[0]->sequence, 0);
    EXPECT_EQ(echoed[0]->dialogId, "dialog-A");
    EXPECT_EQ(echoed[0]->originatorId, "consumer-1");
    ASSERT_TRUE(echoed[0]->originatorMetadata);
    EXPECT_EQ(echoed[0]->originatorMetadata->role, "CONSUMER");
    ASSERT_TRUE(echoed[0]->event && echoed[0]->event->textContent());
    EXPECT_EQ(*echoed[0]->event->textContent(), "Hello");
    EXPECT_EQ(echoed[1]->sequence, 1);
    EXPECT_EQ(echoed[2]->dialogId, "dialog-B");
}

TEST_F(BackendMessagingServiceTest, TranscriptsHoldTheEventsNewerThanASequence) {
    publishText("dialog-A", "one");
    publishText("dialog-A", "two");
    // The agent's message takes sequence 2, as both sides share one numbering.
    service.agentMessage("dialog-A", "agent-1", "three");

    auto sequencesOf = [this](std::int64_t newerThan) {
        const orvanta::QueryMessages parsed(service.transcript("brand-1", "dialog-A", newerThan));
        EXPECT_EQ(parsed.type, ".zem.ms.QueryMessages");
        std::vector<std::int64_t> sequences;
        if (parsed.body && parsed.body->messages) {
            // A missing sequence becomes -1, so it shows up in the comparison instead of being
            // dropped.
            for (const auto& event : *parsed.body->messages) sequences.push_back(event->sequence.value_or(-1));
        }
        return sequences;
    };
    // 0 is what the library asks with when it has accepted nothing: the whole transcript, from
    // the first event (0). Above it the bound is strict: the event at the sequence asked for, the
    // last one accepted, is never sent again.
    EXPECT_EQ(sequencesOf(0), (std::vector<std::int64_t>{0, 1, 2}));
    // With events 0, 1 and 2 stored, asking from 1 returns just 2, and asking from 2 returns
    // nothing.
    EXPECT_EQ(sequencesOf(1), (std::vector<std::int64_t>{2}));
    EXPECT_EQ(sequencesOf(2), (std::vector<std::int64_t>{}));
    // A known dialog asked for under another brand is refused, while a dialog nobody has opened
    // gives an empty transcript.
    EXPECT_EQ(refusal([&] { service.transcript("brand-2", "dialog-A", 0); }), 404);
    const orvanta::QueryMessages unknown(service.transcript("brand-1", "dialog-unknown", 0));
    ASSERT_TRUE(unknown.body && unknown.body->messages);
    EXPECT_TRUE(unknown.body->messages->empty());
}

TEST_F(BackendMessagingServiceTest, SubscriptionsListTheChangesSinceTheirTime) {
    publishText("dialog-A", "Hello");
    // The time of the last change, used below as the boundary on both sides.
    const auto before = service.conversation("dialog-A")->lastUpdateTime;

    auto changedSince = [this](std::int64_t since) {
        const auto answer = service.subscribe("consumer-1", "brand-1", since);
        // The answer to a subscription has the form of a change notification with a fixed reqId,
        // so the notification class can parse it.
        EXPECT_EQ(answer["reqId"], "2");
        const ExConversationChangeNotification parsed(answer);
        std::vector<std::string> ids;
        if (parsed.body && parsed.body->changes) {
            for (const auto& change : *parsed.body->changes) {
                if (change->result && change->result->conversationID) ids.push_back(*change->result->conversationID);
            }
        }
        return ids;
    };
    EXPECT_EQ(changedSince(0), std::vector<std::string>{"dialog-A"});
    // The bound is inclusive: a change made exactly at the given time is listed.
    EXPECT_EQ(changedSince(before), std::vector<std::string>{"dialog-A"});
    EXPECT_TRUE(changedSince(before + 1).empty());  // the library asks from its newest time + 1 ms

    service.close("dialog-A", "AGENT");
    // The close has to move the time by at least 1 ms even when both calls fall in the same one.
    // Otherwise a client asking from before + 1 would not hear of it.
    EXPECT_GT(service.conversation("dialog-A")->lastUpdateTime, before);
    EXPECT_EQ(changedSince(before + 1), std::vector<std::string>{"dialog-A"});
    // Another consumer's or brand's conversations never show.
    EXPECT_TRUE(service.subscribe("consumer-2", "brand-1", 0)["body"]["changes"].empty());
}

TEST_F(BackendMessagingServiceTest, RefusesPublishesThatDoNotFitTheConversation) {
    publishText("dialog-A", "Hello");
    // No one has subscribed in this test, so the count grows by events alone.
    const auto delivered = deliveries.size();

    // The same event published again keeps its sequence and is not delivered twice.
    const auto first = service.publish(PublishRequest::parse(envelope("dialog-A", text("x"), "consumer-1", "brand-1", "E-1")));
    // Same dialog, same event id: the answer repeats the first sequence, and the count below rises
    // by one, not two.
    const auto again = service.publish(PublishRequest::parse(envelope("dialog-A", text("x"), "consumer-1", "brand-1", "E-1")));
    EXPECT_EQ(first["body"]["sequence"], again["body"]["sequence"]);
    EXPECT_EQ(deliveries.size(), delivered + 1);

    // The dialog belongs to consumer-1, so another consumer is forbidden (403); its own consumer
    // naming the wrong brand is a conflict (409).
    EXPECT_EQ(refusal([&] { publishText("dialog-A", "mine", "consumer-2"); }), 403);
    EXPECT_EQ(refusal([&] { publishText("dialog-A", "other brand", "consumer-1", "brand-2"); }), 409);
    // One open conversation per consumer and brand: dialog-new has to wait until dialog-A closes.
    EXPECT_EQ(refusal([&] { publishText("dialog-new", "second open"); }), 409);
    // A text may open an unknown dialog, but a chat state may not.
    EXPECT_EQ(refusal([&] {
                  service.publish(PublishRequest::parse(
                      envelope("dialog-unknown", json{{"type", "ChatStateEvent"}, {"chatState", "COMPOSING"}})));
              }),
              404);
    // Only sequences 0 and 1 exist in dialog-A, so a status for 99 refers to nothing.
    EXPECT_EQ(refusal([&] {
                  service.publish(PublishRequest::parse(envelope(
                      "dialog-A", json{{"type", "AcceptStatusEvent"}, {"status", "READ"}, {"sequenceList", {99}}})));
              }),
              400);

    // Closing ends writing for the consumer and the agent alike.
    service.close("dialog-A", "CONSUMER");
    EXPECT_EQ(refusal([&] { publishText("dialog-A", "too late"); }), 409);
    EXPECT_EQ(refusal([&] { service.agentMessage("dialog-A", "agent-1", "too late"); }), 409);
    // The id refused earlier now opens at 0, so the refusal left no trace of it behind.
    EXPECT_EQ(publishText("dialog-new", "a new conversation after the close"), 0);
}

TEST_F(BackendMessagingServiceTest, TheAgentTakesReadsTypesAnswersAndCloses) {
    service.subscribe("consumer-1", "brand-1", 0);
    publishText("dialog-A", "one");
    publishText("dialog-A", "two");
    // Drops the opening change and the two echoes.
    deliveries.clear();

    // The result tells whether anything changed; assigning the same agent again gives false and no
    // second notification.
    EXPECT_TRUE(service.assignAgent("dialog-A", "agent-7"));
    EXPECT_FALSE(service.assignAgent("dialog-A", "agent-7"));
    // An empty list means everything unread. The texts hold 0 and 1, so the status itself takes 2.
    EXPECT_EQ(service.agentAccept("dialog-A", "agent-7", "READ", {}), 2);
    EXPECT_EQ(service.agentAccept("dialog-A", "agent-7", "READ", {}), -1);  // nothing unread any more
    service.agentTyping("dialog-A", "agent-7", true);
    // Typing uses up no number, so the answer follows the status directly with 3.
    EXPECT_EQ(service.agentMessage("dialog-A", "agent-7", "How can I help?"), 3);
    service.close("dialog-A", "AGENT");

    const auto all = events();
    // The status, the typing and the answer. The second READ, which returned -1, delivered
    // nothing.
    ASSERT_EQ(all.size(), 3u);
    ASSERT_TRUE(all[0]->event);
    EXPECT_EQ(all[0]->event->type, "AcceptStatusEvent");
    EXPECT_EQ(all[0]->event->status, "READ");
    ASSERT_TRUE(all[0]->event->sequenceList);
    // The empty list passed in has been resolved to the consumer's two texts.
    EXPECT_EQ(*all[0]->event->sequenceList, json::array({0, 1}));
    EXPECT_EQ(all[1]->event->type, "ChatStateEvent");
    EXPECT_EQ(all[1]->event->chatState, "COMPOSING");
    EXPECT_FALSE(all[1]->sequence);  // chat states carry no sequence
    EXPECT_EQ(all[2]->originatorId, "agent-7");
    EXPECT_EQ(all[2]->originatorMetadata->role, "ASSIGNED_AGENT");
    EXPECT_EQ(*all[2]->event->textContent(), "How can I help?");
    // Typing is reported twice: as the event above and through the outbox's chat state callback,
    // there in lower case.
    EXPECT_EQ(chatStates, std::vector<std::string>{"consumer-1:composing"});

    const auto changed = changes();
    // Neither reading nor typing counts as a change of the conversation.
    ASSERT_EQ(changed.size(), 3u);  // assigned, answered (no time to respond runs), closed
    const auto& assigned = *changed[0]->result->conversationDetails;
    ASSERT_TRUE(assigned.participants && assigned.participants->assignedAgents);
    EXPECT_EQ(*assigned.participants->assignedAgents, std::vector<std::string>{"agent-7"});
    // Assigning an agent leaves the time to respond running; the agent's answer ends it.
    EXPECT_TRUE(changed[0]->result->effectiveTTR);
    EXPECT_FALSE(changed[1]->result->effectiveTTR);
    const auto& closed = *changed[2]->result->conversationDetails;
    EXPECT_EQ(closed.state, "CLOSE");
    EXPECT_EQ(closed.closeReason, "AGENT");
    EXPECT_TRUE(closed.isClosedByAgent);
    EXPECT_TRUE(closed.endTs);
    // This close passed no survey.
    EXPECT_FALSE(closed.csat);
    ASSERT_TRUE(changed[2]->result->lastContentEventNotification);
    // The closing change points at the agent's answer, the last text, which has sequence 3.
    EXPECT_EQ(changed[2]->result->lastContentEventNotification->sequence, 3);
    // Each change is newer than the one before.
    EXPECT_LT(*changed[0]->result->lastUpdateTime, *changed[1]->result->lastUpdateTime);
    // Strict order is needed even for changes within one millisecond, because clients ask for what
    // is newer than the last time they saw.
    EXPECT_LT(*changed[1]->result->lastUpdateTime, *changed[2]->result->lastUpdateTime);
    // A conversation closes once; a second close is a conflict, and an unknown dialog is not
    // found.
    EXPECT_EQ(refusal([&] { service.close("dialog-A", "AGENT"); }), 409);
    EXPECT_EQ(refusal([&] { service.close("dialog-unknown", "AGENT"); }), 404);
}

// The controller writes as the protocol says a controller does: its role on the event, and its id
// among the conversation's controllers from its first message on; a closed conversation refuses it.
TEST_F(BackendMessagingServiceTest, TheControllerJoinsWithItsFirstMessageAndSpeaksInItsRole) {
    service.subscribe("consumer-1", "brand-1", 0);
    publishText("dialog-A", "Hello");
    // Removes the opening and the echo of the first text, which took sequence 0; the controller
    // therefore starts at 1.
    deliveries.clear();

    EXPECT_EQ(service.controllerMessage("dialog-A", "controller-1", "Transferred to billing"), 1);
    EXPECT_EQ(service.controllerMessage("dialog-A", "controller-1", "Still with billing"), 2);
    const auto all = events();
    ASSERT_EQ(all.size(), 2u);
    // The role must be on both messages, not just on the one that adds the controller.
    for (const auto& event : all) {
        EXPECT_EQ(event->originatorId, "controller-1");
        ASSERT_TRUE(event->originatorMetadata);
        EXPECT_EQ(event->originatorMetadata->role, "CONTROLLER");
    }
    EXPECT_EQ(*all[0]->event->textContent(), "Transferred to billing");
    // One change: the controller joined; its second message changes no participant.
    const auto changed = changes();
    // A second entry here would mean that the controller was added again.
    ASSERT_EQ(changed.size(), 1u);
    const auto& joined = *changed[0]->result->conversationDetails;
    ASSERT_TRUE(joined.participants && joined.participants->controllers);
    EXPECT_EQ(*joined.participants->controllers, std::vector<std::string>{"controller-1"});

    service.close("dialog-A", "AGENT");
    EXPECT_EQ(refusal([&] { service.controllerMessage("dialog-A", "controller-1", "late"); }), 409);
}

TEST_F(BackendMessagingServiceTest, AClosedConversationCarriesTheSurveyItsCloseAsked) {
    service.subscribe("consumer-1", "brand-1", 0);
    publishText("dialog-A", "Hello");
    deliveries.clear();

    // The third argument is the survey as JSON text, which the service attaches to the closed
    // conversation.
    service.close("dialog-A", "AGENT", R"({"csatRate":5})");
    const auto changed = changes();
    // The state and the survey come in a single change, so a client sees no closed conversation
    // without its rating first.
    ASSERT_EQ(changed.size(), 1u);
    const auto& closed = *changed[0]->result->conversationDetails;
    EXPECT_EQ(closed.state, "CLOSE");
    ASSERT_TRUE(closed.csat);
    EXPECT_EQ(closed.csat->csatRate, 5);
}

TEST_F(BackendMessagingServiceTest, OffHoursAndTimeToRespondReachTheOpenConversations) {
    service.subscribe("consumer-1", "brand-1", 0);
    publishText("dialog-A", "Hello");
    deliveries.clear();

    // One hour ahead in milliseconds, well beyond the 600 s and 60 s used below, so the effective
    // times can be told apart.
    const auto until = clock.nowMillis() + 3600 * 1000;
    // Three calls, one change each for the open conversation: off-hours begin, the dialog gets a
    // time to respond of its own, off-hours end.
    service.setBrandSettings("brand-1", MessagingService::BrandSettings{"NORMAL", 600, until});
    service.setTimeToRespond("dialog-A", "URGENT", 60, std::nullopt);
    service.setBrandSettings("brand-1", MessagingService::BrandSettings{"NORMAL", 600, std::nullopt});

    const auto changed = changes();
    ASSERT_EQ(changed.size(), 3u);
    const auto& offHours = *changed[0]->result;
    ASSERT_TRUE(offHours.conversationDetails->delay && offHours.conversationDetails->delay->tillWhen);
    // The notification carries the very moment that was set, not a duration.
    EXPECT_EQ(offHours.conversationDetails->delay->tillWhen->int64Value(), until);
    EXPECT_EQ(offHours.effectiveTTR->int64Value(), until);  // the answer comes when off-hours end
    EXPECT_EQ(changed[1]->result->conversationDetails->ttr->ttrType, "URGENT");
    EXPECT_EQ(changed[1]->result->conversationDetails->ttr->value, 60);
    EXPECT_FALSE(changed[2]->result->conversationDetails->delay);
    // With off-hours over, the time to respond counts from the conversation again and ends before
    // the hour does.
    EXPECT_LT(changed[2]->result->effectiveTTR->int64Value().value_or(0), until);

    // The type must be one the service knows.
    EXPECT_EQ(refusal([&] { service.setTimeToRespond("dialog-A", "SOON", 1, std::nullopt); }), 400);
    // A new conversation of the brand takes the brand's time to respond.
    service.close("dialog-A", "SYSTEM");
    service.setBrandSettings("brand-1", MessagingService::BrandSettings{"PRIORITIZED", 30, std::nullopt});
    // Possible because dialog-A was closed first; a second open conversation of this consumer and
    // brand would be refused.
    publishText("dialog-B", "Again");
    EXPECT_EQ(service.conversation("dialog-B")->ttrType, "PRIORITIZED");
}

TEST_F(BackendMessagingServiceTest, UnsubscribingEndsChangeNotifications) {
    service.subscribe("consumer-1", "brand-1", 0);
    service.subscribe("consumer-1", "brand-2", 0);
    // Subscriptions are kept per brand, so one consumer holds two.
    EXPECT_EQ(service.subscriptionsJson().size(), 2u);
    // The library unsubscribes with an empty brand: from every brand.
    service.unsubscribe("consumer-1", "");
    EXPECT_TRUE(service.subscriptionsJson().empty());
    // This opens a conversation in a brand that was subscribed before, which shows that the
    // subscription is really gone.
    publishText("dialog-A", "Hello");
    EXPECT_TRUE(changes().empty());
    EXPECT_EQ(events().size(), 1u);  // events still reach the stream

    const orvanta::GetClock clockAnswer(service.clockAnswer());
    ASSERT_TRUE(clockAnswer.body && clockAnswer.body->currentTime);
    // The offset moves the service's time without waiting for it.
    clock.setOffsetMillis(5000);
    const orvanta::GetClock later(service.clockAnswer());
    // At least 5000, not exactly, since real time also passes between the two answers.
    EXPECT_GE(*later.body->currentTime->int64Value() - *clockAnswer.body->currentTime->int64Value(), 5000);
}

}  // namespace
