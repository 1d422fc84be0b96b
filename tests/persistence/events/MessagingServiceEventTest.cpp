/*
 * Checks how a received event body becomes a MessagingServiceEvent, and which bodies are turned
 * down. The factory fromData looks at the body, its event, the event's type and the conversation's
 * uid in that order, and gives null at the first one that fails. Apart from a missing body, a
 * rejection is logged, and the tests compare those records exactly, so the captured log is cleared
 * before the call under test. The fixture supplies a usable conversation, and small helpers build
 * bodies with a chosen event or type.
 */
#include "persistence/entities/ConversationStoreFixture.h"
#include "persistence/events/MessagingServiceEvent.h"
#include "protocol/GeneralResponseContentEventBody.h"
#include "protocol/GeneralResponseEvent.h"

#include <gtest/gtest.h>

namespace orvanta::testing {
namespace {

using EventType = MessagingServiceEvent::MessagingServiceEventType;
using Distribution = MessagingServiceEvent::NotificationDistributionType;
using Body = GeneralResponse::ContentEventBody;
using Event = GeneralResponse::Event;

// Goes into the content of the test events, so that a log line leaking content can be recognised
// by the digits 4111.
constexpr const char* kSecret = "my card number is 4111";

// The tests look for sequence 17 and event id "event-9" later on. A null event is allowed, which
// is how the missing-event cases are built.
std::shared_ptr<Body> bodyWith(std::shared_ptr<Event> event) {
    return std::make_shared<Body>(std::int64_t{17}, std::string("agent-1"), nullptr, 1'700'000'000.5, std::move(event),
                                  std::string("dialog-1"), nullptr, std::string("event-9"));
}

// The type is passed on unaltered, so absent and unknown texts reach fromData as they are.
std::shared_ptr<Event> eventOfType(std::optional<std::string> type) {
    return std::make_shared<Event>(std::move(type), ContentType::text, Event::Content(std::string(kSecret)),
                                   std::nullopt, std::nullopt, nullptr);
}

class MessagingServiceEventTest : public ConversationStoreTest {
protected:
    void SetUp() override {
        ConversationStoreTest::SetUp();
        conversation = makeConversation();
        // Drops what the set-up may have logged, so that record counts start from zero.
        logs->clear();
    }

    // Uses the conversation from SetUp, which passes the uid check, so the body alone decides the
    // outcome.
    std::shared_ptr<MessagingServiceEvent> make(const std::shared_ptr<Body>& body,
                                                Distribution distribution = Distribution::QUERY,
                                                const std::shared_ptr<QVUserEntity>& sender = nullptr) {
        return MessagingServiceEvent::fromData(body, conversation, distribution, sender);
    }

    std::shared_ptr<QVConversationEntity> conversation;
};

TEST_F(MessagingServiceEventTest, TypeTextsMatchExactly) {
    // The text for StructuredContentEvent is "RichContentEvent"; the enumerator's own name is not
    // accepted as a type. Different case or a trailing space also fails.
    const std::pair<std::optional<std::string>, std::optional<EventType>> cases[] = {
        {"AcceptStatusEvent", EventType::AcceptStatusEvent},
        {"ChatStateEvent", EventType::ChatStateEvent},
        {"ContentEvent", EventType::ContentEvent},
        {"RichContentEvent", EventType::StructuredContentEvent},
        {"StructuredContentEvent", std::nullopt},
        {"contentevent", std::nullopt},
        {"ContentEvent ", std::nullopt},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [type, expected] : cases) {
        SCOPED_TRACE(type.value_or("<absent>"));
        logs->clear();
        auto event = make(bodyWith(eventOfType(type)));
        if (expected) {
            ASSERT_NE(event, nullptr);
            EXPECT_EQ(event->messagingServiceEventType, *expected);
            EXPECT_TRUE(logs->records().empty());
        } else {
            EXPECT_EQ(event, nullptr);
            const auto lines = logs->lines(LogLevel::INFO, "ERROR: OnlineEvent has no event type ContentEventBody(");
            ASSERT_EQ(lines.size(), 1u);
            // Besides, one WARNING names the member and why, without the body's values.
            const std::string warning = std::string("Dropped a received event: member \"event.type\" ") +
                                        (type ? "names no known event type" : "is missing");
            EXPECT_EQ(logs->lines(LogLevel::WARNING, ""), std::vector<std::string>{warning});
            // One INFO and one WARNING record, and nothing at any other level.
            EXPECT_EQ(logs->records().size(), 2u);
        }
    }
}

TEST_F(MessagingServiceEventTest, ChecksRunInOrderAndLogWithoutContent) {
    // A second conversation is used, so the one from SetUp keeps its uid for the other cases.
    auto withoutUid = makeConversation();
    withoutUid->setUid(std::nullopt);
    struct Case {
        const char* name;
        std::shared_ptr<Body> body;
        std::shared_ptr<QVConversationEntity> conversation;
        const char* logged;  // nullptr: no log at all
        const char* warning;  // nullptr: none; the member and why
    };
    // Cases with two defects pin the order of the checks: "bad type, no uid" must report the type,
    // and "no event, no uid" the event. A conversation without a uid and no conversation at all
    // share one log text and add no warning.
    const Case cases[] = {
        {"no body", nullptr, conversation, nullptr, nullptr},
        {"no body, no uid", nullptr, withoutUid, nullptr, nullptr},
        {"no event", bodyWith(nullptr), conversation, "ERROR: OnlineEvent has no event field ",
         R"(Dropped a received event: member "event" is missing)"},
        {"no event, no uid", bodyWith(nullptr), withoutUid, "ERROR: OnlineEvent has no event field ",
         R"(Dropped a received event: member "event" is missing)"},
        {"bad type, no uid", bodyWith(eventOfType("Other")), withoutUid, "ERROR: OnlineEvent has no event type ",
         R"(Dropped a received event: member "event.type" names no known event type)"},
        {"no uid", bodyWith(eventOfType("ContentEvent")), withoutUid,
         "ERROR: OnlineEvent has no event type dialogId ", nullptr},
        {"no conversation", bodyWith(eventOfType("ContentEvent")), nullptr,
         "ERROR: OnlineEvent has no event type dialogId ", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        logs->clear();
        EXPECT_EQ(MessagingServiceEvent::fromData(c.body, c.conversation, Distribution::REALTIME, nullptr), nullptr);
        const auto records = logs->records();
        if (c.logged == nullptr) {
            EXPECT_TRUE(records.empty());
            continue;
        }
        // This must stop the test on a mismatch, because records[0] and, with a warning,
        // records[1] are read below.
        ASSERT_EQ(records.size(), c.warning ? 2u : 1u);
        if (c.warning) {
            EXPECT_EQ(records[1].level, LogLevel::WARNING);
            EXPECT_EQ(records[1].text, c.warning);
        }
        EXPECT_EQ(records[0].level, LogLevel::INFO);
        // Searching backwards from position 0 can match only at the start, so a result of 0 means
        // that the text begins with the expected prefix.
        EXPECT_EQ(records[0].text.rfind(std::string(c.logged) + "ContentEventBody(", 0), 0u) << records[0].text;
        EXPECT_EQ(records[0].function, "init(fromData:conversation:distributionType:sender:)");
        EXPECT_EQ(records[0].text.find("4111"), std::string::npos) << records[0].text;
        // The event id stays in the log, so a dropped event can still be traced without its
        // content.
        EXPECT_NE(records[0].text.find("eventId: Optional(\"event-9\")"), std::string::npos) << records[0].text;
    }
}

TEST_F(MessagingServiceEventTest, EventCarriesTheBodysValues) {
    auto sender = makeUser("agent-1");
    auto body = bodyWith(eventOfType("ContentEvent"));
    auto event = make(body, Distribution::QUERY, sender);
    ASSERT_NE(event, nullptr);
    // Compares pointers: the event keeps the very body it was made from, not a copy.
    EXPECT_EQ(event->data, body);
    EXPECT_EQ(event->event, body->event);
    EXPECT_EQ(event->eventId, std::string("event-9"));
    EXPECT_EQ(event->sequence, 17);
    EXPECT_EQ(event->conversation, conversation);
    EXPECT_EQ(event->sender, sender);
    EXPECT_EQ(event->notificationDistributionType, Distribution::QUERY);
    // The factory leaves both of these unset.
    EXPECT_FALSE(event->fileMessageCompletion);
    EXPECT_FALSE(event->fileMessageFailure);

    auto withoutSender = make(bodyWith(eventOfType("ChatStateEvent")), Distribution::REALTIME);
    ASSERT_NE(withoutSender, nullptr);
    EXPECT_EQ(withoutSender->sender, nullptr);
    EXPECT_EQ(withoutSender->notificationDistributionType, Distribution::REALTIME);
    // Gives null, just as fromData does for a body it turns down.
    EXPECT_EQ(MessagingServiceEvent::failure(), nullptr);
}

TEST_F(MessagingServiceEventTest, DesignatedInitializerTakesEventAndIdFromTheBody) {
    // The constructor makes none of fromData's checks. With a null body, event and id are simply
    // absent, while the sequence comes from the argument, here 4.
    MessagingServiceEvent bare(EventType::AcceptStatusEvent, nullptr, conversation, nullptr, 4, Distribution::REALTIME);
    EXPECT_EQ(bare.event, nullptr);
    EXPECT_EQ(bare.eventId, std::nullopt);
    EXPECT_EQ(bare.sequence, 4);
    EXPECT_EQ(rawValue(EventType::StructuredContentEvent), "RichContentEvent");
    EXPECT_EQ(rawValue(Distribution::QUERY), "query");
    EXPECT_EQ(fromRaw<Distribution>("realtime"), Distribution::REALTIME);
    // Raw texts are case-sensitive here too, so "REALTIME" is no value.
    EXPECT_EQ(fromRaw<Distribution>("REALTIME"), std::nullopt);
}

}  // namespace
}  // namespace orvanta::testing
