/*
 * Checks how ExConversationChangeNotification turns its JSON body into a list of changes, each
 * with an optional result, and how the last content event inside a result is read. The helpers
 * wrap a small JSON fragment in the layers around it, so each case shows only the part under test.
 * The cases share one pattern: a value of the wrong JSON type leaves its own field absent, while
 * the objects around it are still built. The change list is stricter, since one bad element
 * empties it.
 */
#include "ProtocolTestSupport.h"

#include "protocol/ConversationDetails.h"
#include "protocol/GeneralResponseEvent.h"
#include "protocol/notifications/ExConversationChangeNotification.h"

#include <gtest/gtest.h>

namespace orvanta {
namespace {

using testing::J;
using Notification = ExConversationChangeNotification;

// The fragment is pasted in as raw JSON, so a text body needs its own quotes: "s" with quotes
// gives {"body":"s"}.
Notification withBody(std::string_view body) { return Notification(J(std::string(R"({"body":)") + std::string(body) + "}")); }

TEST(ExConversationChangeNotification, BodyAndChangeList) {
    struct Case {
        const char* body;
        std::optional<std::size_t> changes;  // none: no body at all
    };
    // A body exists only when it is a JSON object, and then the list is present too, even if the
    // changes key is missing or not an array. The list is all or nothing: [{},{},3] gives 0
    // changes, not 2, because 3 is not an object.
    const Case cases[] = {
        {R"("s")", {}},
        {"[]", {}},
        {"null", {}},
        {"{}", 0},
        {R"({"changes":[]})", 0},
        {R"({"changes":{}})", 0},
        {R"({"changes":[{},{},3]})", 0},
        {R"({"changes":[{}]})", 1},
        {R"({"changes":[{"type":"UPSERT"},{},{"type":"DELETE"}]})", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const auto n = withBody(c.body);
        if (!c.changes) {
            EXPECT_EQ(n.body, nullptr);
            // There is no body to look into, so the case must end before the dereferences below.
            continue;
        }
        ASSERT_NE(n.body, nullptr);
        ASSERT_TRUE(n.body->changes.has_value());
        EXPECT_EQ(n.body->changes->size(), *c.changes);
    }
    EXPECT_EQ(Notification(J("{}")).body, nullptr);
}

TEST(ExConversationChangeNotification, ChangesKeepTheirOrderAndTypesVerbatim) {
    // The first and last changes are identical on purpose: duplicates must not be merged. The
    // third has a wrong type and a wrong result, yet it keeps its place in the list.
    const auto n = withBody(R"({"subscriptionId":"sub","changes":[{"type":"UPSERT","result":{"convId":"a"}},
        {"type":"anything at all"},{"type":7,"result":"r"},{"type":"UPSERT","result":{"convId":"a"}}]})");
    EXPECT_EQ(n.body->subscriptionId, "sub");
    const auto& changes = *n.body->changes;
    ASSERT_EQ(changes.size(), 4u);
    EXPECT_EQ(changes[0]->type, "UPSERT");
    EXPECT_EQ(changes[0]->result->conversationID, "a");
    EXPECT_EQ(changes[1]->type, "anything at all");
    EXPECT_EQ(changes[1]->result, nullptr);
    EXPECT_FALSE(changes[2]->type);
    EXPECT_EQ(changes[2]->result, nullptr);
    EXPECT_EQ(changes[3]->result->conversationID, "a");
}

TEST(ExConversationChangeNotification, ResultMembers) {
    // The first change has well-formed members; the second repeats the same keys with wrong types,
    // so each field is seen both present and absent.
    const auto n = withBody(R"({"changes":[{"result":{"convId":"c","effectiveTTR":1700000000000.5,
        "conversationDetails":{"convId":"c","closeReason":"CONSUMER"},"numberOfunreadMessages":{"c":2},
        "lastUpdateTime":1500,"lastContentEventNotification":{}}},
        {"result":{"convId":5,"effectiveTTR":"17","conversationDetails":{"convId":42},"numberOfunreadMessages":3,
        "lastUpdateTime":"1500","lastContentEventNotification":[]}}]})");
    const auto& full = *(*n.body->changes)[0]->result;
    EXPECT_EQ(full.conversationID, "c");
    // Kept as sent, fraction included, unlike lastUpdateTime below, which is divided by 1000 (1500
    // becomes 1.5).
    EXPECT_EQ(full.effectiveTTR, NumberValue(1700000000000.5));
    ASSERT_NE(full.conversationDetails, nullptr);
    EXPECT_FALSE(full.conversationDetails->isClosedByAgent);
    ASSERT_NE(full.numberOfunreadMessages, nullptr);
    // The per-conversation counts stay a raw JSON object and are compared as such; the plain
    // number 3 in the second change is refused.
    EXPECT_EQ(*full.numberOfunreadMessages, J(R"({"c":2})"));
    EXPECT_EQ(full.lastUpdateTime, 1.5);
    // An empty object still creates the notification, with its event null. The empty array in the
    // second change creates none.
    ASSERT_NE(full.lastContentEventNotification, nullptr);
    EXPECT_EQ(full.lastContentEventNotification->event, nullptr);

    const auto& wrong = *(*n.body->changes)[1]->result;
    // Joined with "or", so the check fails as soon as one of the three fields has a value.
    EXPECT_FALSE(wrong.conversationID || wrong.effectiveTTR || wrong.lastUpdateTime);
    EXPECT_EQ(wrong.conversationDetails, nullptr);
    EXPECT_EQ(wrong.numberOfunreadMessages, nullptr);
    EXPECT_EQ(wrong.lastContentEventNotification, nullptr);
}

// Wraps the fragment as the last event of a single change. The notification is local and is
// destroyed on return, but the shared pointer keeps the event alive. The fragment must leave the
// surrounding JSON valid, or the list would have no first element to read.
std::shared_ptr<Notification::LastContentEventNotification> lastEvent(std::string_view last) {
    const auto n = withBody(std::string(R"({"changes":[{"result":{"lastContentEventNotification":)") +
                            std::string(last) + "}}]}");
    return (*n.body->changes)[0]->result->lastContentEventNotification;
}

TEST(ExConversationChangeNotification, LastContentEvent) {
    struct Case {
        const char* last;
        std::optional<std::int64_t> sequence;
        std::optional<std::string> originatorId;
        std::optional<double> serverTimestamp;
    };
    // originatorPId wins over originatorId, which is used when the first is not text: the number 1
    // falls back to "o". A sequence must be whole, so 12.0 gives 12 and 12.5 gives nothing.
    // Timestamps are divided by 1000 and may be negative: -500 becomes -0.5.
    const Case cases[] = {
        {R"({"sequence":12,"originatorPId":"p","originatorId":"o","serverTimestamp":1000})", 12, "p", 1.0},
        {R"({"sequence":12.5,"originatorPId":1,"originatorId":"o","serverTimestamp":1500.25})", {}, "o", 1.50025},
        {R"({"sequence":"12","serverTimestamp":"1000"})", {}, {}, {}},
        {R"({"sequence":12.0,"serverTimestamp":-500})", 12, {}, -0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.last);
        const auto l = lastEvent(c.last);
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->sequence, c.sequence);
        EXPECT_EQ(l->originatorId, c.originatorId);
        EXPECT_EQ(l->serverTimestamp.has_value(), c.serverTimestamp.has_value());
        if (l->serverTimestamp && c.serverTimestamp) {
            // Allows for rounding in the division, which an exact comparison of doubles would not.
            EXPECT_DOUBLE_EQ(*l->serverTimestamp, *c.serverTimestamp);
        }
    }
}

TEST(ExConversationChangeNotification, LastEventReadsOnlyATextMessage) {
    struct Case {
        const char* event;
        std::optional<ContentType> contentType;
        std::optional<std::string> text;
    };
    // Content types match case exactly, so TEXT/PLAIN is not recognised, but its message is still
    // read. Text depends on the message being a string, not on the content type: it is found with
    // no type at all and missing for a file, whose message is an object.
    const Case cases[] = {
        {R"({"contentType":"text/plain","message":"hi"})", ContentType::text, "hi"},
        {R"({"message":"hi"})", {}, "hi"},
        {R"({"contentType":"hosted/file","message":{"caption":"c"}})", ContentType::file, {}},
        {R"({"contentType":"TEXT/PLAIN","message":"hi"})", {}, "hi"},
        {R"({"type":"RichContentEvent","content":{"type":"vertical"}})", {}, {}},
        {R"({"contentType":"structuredContent","message":"m","content":{}})", ContentType::structuredContent, "m"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        const auto l = lastEvent(std::string(R"({"dialogId":"d","event":)") + c.event + "}");
        EXPECT_EQ(l->dialogId, "d");
        ASSERT_NE(l->event, nullptr);
        EXPECT_EQ(l->event->contentType, c.contentType);
        const auto* text = l->event->textContent();
        // textContent returns a null pointer when there is no text; turning it into an optional
        // allows a direct comparison with the expected value.
        EXPECT_EQ(text ? std::optional<std::string>(*text) : std::nullopt, c.text);
        if (!c.text) {
            // A file caption or rich content alone does not count as content here.
            EXPECT_FALSE(l->event->hasContent());
        }
    }
    const auto status = lastEvent(R"({"event":{"type":"AcceptStatusEvent","status":"READ","chatState":"ACTIVE",
        "sequenceList":[4,5]}})");
    EXPECT_EQ(status->event->type, "AcceptStatusEvent");
    EXPECT_EQ(status->event->status, "READ");
    EXPECT_EQ(status->event->chatState, "ACTIVE");
    EXPECT_EQ(*status->event->sequenceList, J("[4,5]"));
}

}  // namespace
}  // namespace orvanta
