/*
 * Checks how received JSON becomes content event bodies, how an event's contentType and type
 * select its content, and how two messages carry such bodies: OnlineEventDistribution a single
 * one, QueryMessages a list. Tests of the body itself go through body(), where a member of the
 * wrong type is simply absent. The messages are stricter: they drop the event that has such a
 * member and log a warning, which the last two tests capture. The structured-content parser and
 * the log manager are shared by the whole process, so the tests that set them also clear them
 * before they finish.
 */
#include "ProtocolTestSupport.h"

#include "protocol/GeneralResponseContentEventBody.h"
#include "protocol/GeneralResponseEvent.h"
#include "protocol/GeneralResponseOriginatorMetadata.h"
#include "protocol/notifications/OnlineEventDistribution.h"
#include "protocol/responses/QueryMessages.h"

#include "foundation/logging/LogsManager.h"
#include "foundation/logging/LogsManagerDelegate.h"

#include <gtest/gtest.h>

namespace orvanta {

// Stands in for the structured-content subsystem's container in these tests.
class StructuredContentItemContainer {
public:
    // The content's "type", copied by the parser installed in
    // StructuredContentUsesTheInstalledParser, so the test can tell which content the container
    // was built from.
    std::string madeFrom;
};

namespace {

using testing::J;
using Event = GeneralResponse::Event;

// Goes straight to the body parser and so skips the checks that OnlineEventDistribution and
// QueryMessages add. An event those would drop still gives a body here, with the bad member
// absent.
std::shared_ptr<GeneralResponse::ContentEventBody> body(std::string_view text) {
    return GeneralResponse::getContentEventBody(J(text));
}

// An empty object must still give a body, since b is dereferenced at once; what is missing shows
// as empty optionals and null pointers.
TEST(ContentEventBody, EmptyObjectGivesEveryMemberAbsent) {
    const auto b = body("{}");
    EXPECT_FALSE(b->sequence);
    EXPECT_FALSE(b->originatorId);
    EXPECT_FALSE(b->serverTimestamp);
    EXPECT_EQ(b->event, nullptr);
    EXPECT_FALSE(b->dialogId);
    EXPECT_EQ(b->originatorClientProperties, nullptr);
    EXPECT_FALSE(b->eventId);
    EXPECT_EQ(b->originatorMetadata, nullptr);
}

TEST(ContentEventBody, CommonMembers) {
    const auto b = body(R"({"sequence":7,"originatorId":"o","serverTimestamp":1500000000123,"dialogId":"d",
        "originatorClientProperties":{"os":"linux"},"eventId":"e",
        "originatorMetadata":{"id":"m","role":"ASSIGNED_AGENT","clientProperties":{"a":1}},"event":{}})");
    EXPECT_EQ(b->sequence, 7);
    EXPECT_EQ(b->originatorId, "o");
    ASSERT_TRUE(b->serverTimestamp);
    // The wire time is in milliseconds and the member holds seconds: 1500000000123 / 1000 =
    // 1500000000.123. The comparison allows for rounding in that division.
    EXPECT_DOUBLE_EQ(*b->serverTimestamp, 1500000000.123);
    EXPECT_EQ(b->dialogId, "d");
    ASSERT_NE(b->originatorClientProperties, nullptr);
    EXPECT_EQ(*b->originatorClientProperties, J(R"({"os":"linux"})"));
    EXPECT_EQ(b->eventId, "e");
    ASSERT_NE(b->originatorMetadata, nullptr);
    EXPECT_EQ(b->originatorMetadata->id, "m");
    EXPECT_EQ(b->originatorMetadata->role, "ASSIGNED_AGENT");
    EXPECT_EQ(*b->originatorMetadata->clientProperties, J(R"({"a":1})"));
    // An empty event object still makes an Event, one without type or content; a null event means
    // the member was missing or not an object.
    ASSERT_NE(b->event, nullptr);
    EXPECT_FALSE(b->event->type);
    EXPECT_FALSE(b->event->hasContent());
}

// The one good member, dialogId, stands between bad ones, so this also shows that parsing goes on
// after a member it can't use. A JSON null is treated like a missing member.
TEST(ContentEventBody, WrongTypesLeaveOnlyTheirOwnMemberAbsent) {
    const auto b = body(R"({"sequence":"7","originatorId":5,"serverTimestamp":"1500","dialogId":"d",
        "originatorClientProperties":[1],"eventId":null,"originatorMetadata":"m","event":"e"})");
    EXPECT_FALSE(b->sequence);
    EXPECT_FALSE(b->originatorId);
    EXPECT_FALSE(b->serverTimestamp);
    EXPECT_EQ(b->dialogId, "d");
    EXPECT_EQ(b->originatorClientProperties, nullptr);
    EXPECT_FALSE(b->eventId);
    EXPECT_EQ(b->originatorMetadata, nullptr);
    EXPECT_EQ(b->event, nullptr);

    // Being an object is enough for the metadata to be made, even when none of its own members is
    // usable. The text "m" above gave null instead.
    const auto emptyMetadata = body(R"({"originatorMetadata":{"id":1,"clientProperties":"x"}})");
    ASSERT_NE(emptyMetadata->originatorMetadata, nullptr);
    EXPECT_FALSE(emptyMetadata->originatorMetadata->id);
    EXPECT_FALSE(emptyMetadata->originatorMetadata->role);
    EXPECT_EQ(emptyMetadata->originatorMetadata->clientProperties, nullptr);
}

TEST(ContentEventBody, NumbersAreRangeCheckedAndTimesKeepFractions) {
    struct Case {
        const char* json;
        std::optional<std::int64_t> sequence;
        std::optional<double> serverTimestamp;
    };
    const Case cases[] = {
        {R"({"sequence":7.0,"serverTimestamp":0})", 7, 0.0},
        {R"({"sequence":7.5,"serverTimestamp":500.5})", {}, 0.5005},
        {R"({"sequence":1e300,"serverTimestamp":-1000})", {}, -1.0},
        {R"({"sequence":18446744073709551615,"serverTimestamp":true})", {}, {}},
        {R"({"sequence":-3,"serverTimestamp":null})", -3, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const auto b = body(c.json);
        EXPECT_EQ(b->sequence, c.sequence);
        // Presence is compared first, because the value check below runs only when both sides have
        // a value and would otherwise pass over a missing one.
        EXPECT_EQ(b->serverTimestamp.has_value(), c.serverTimestamp.has_value());
        if (b->serverTimestamp && c.serverTimestamp) {
            EXPECT_DOUBLE_EQ(*b->serverTimestamp, *c.serverTimestamp);
        }
    }
}

// The choice depends on the type of originatorPId, not on its being there: 5 falls back to
// originatorId and gives "o". An empty string is text, so it is taken as "" and not treated as
// absent.
TEST(ContentEventBody, OriginatorPIdWinsWhenItIsText) {
    struct Case {
        const char* json;
        std::optional<std::string> originatorId;
    };
    const Case cases[] = {
        {R"({"originatorPId":"p","originatorId":"o"})", "p"},
        {R"({"originatorPId":5,"originatorId":"o"})", "o"},
        {R"({"originatorPId":null})", {}},
        {R"({"originatorPId":""})", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(body(c.json)->originatorId, c.originatorId);
    }
}

// What an event's content should be, by kind.
enum class Holds { nothing, text, object, file, invitation, submission, structured };

// Probes the event for one kind after another and returns the first that answers. Structured
// content has no probe and is what remains once hasContent() is true, so a new kind of content
// needs its own line here or it would be reported as structured.
Holds holds(const Event& e) {
    if (!e.hasContent()) return Holds::nothing;
    if (e.textContent()) return Holds::text;
    // A "text/plain" event whose message is an object holds that object as plain JSON, so this
    // kind is told apart from text although the contentType is the same.
    if (e.contentAs<const nlohmann::json>()) return Holds::object;
    if (e.contentAs<Event::FileMessage>()) return Holds::file;
    if (e.contentAs<Event::SecureFormInvitationMessage>()) return Holds::invitation;
    if (e.contentAs<Event::SecureFormSubmissionMessage>()) return Holds::submission;
    return Holds::structured;
}

// The contentType is matched exactly, so "Text/Plain" and a trailing space select nothing. The
// type "RichContentEvent" decides only when contentType is missing or null: with "text/plain" the
// text wins, and with "unknown" there is no content at all. Plain text needs a message that is
// text or an object, while the file and form kinds get their content object even when the message
// is missing or of another type.
TEST(ContentEvent, ContentTypeSelectsTheContent) {
    struct Case {
        const char* event;
        std::optional<ContentType> contentType;
        Holds content;
    };
    const Case cases[] = {
        {R"({"type":"ContentEvent","contentType":"text/plain","message":"hi"})", ContentType::text, Holds::text},
        {R"({"contentType":"text/plain","message":{"k":"v"}})", ContentType::text, Holds::object},
        {R"({"contentType":"text/plain","message":3})", ContentType::text, Holds::nothing},
        {R"({"contentType":"text/plain"})", ContentType::text, Holds::nothing},
        {R"({"contentType":"Text/Plain","message":"hi"})", {}, Holds::nothing},
        {R"({"contentType":"text/plain ","message":"hi"})", {}, Holds::nothing},
        {R"({"contentType":7,"message":"hi"})", {}, Holds::nothing},
        {R"({"type":"ContentEvent","message":"hi"})", {}, Holds::nothing},
        {R"({"contentType":"hosted/file","message":"not an object"})", ContentType::file, Holds::file},
        {R"({"contentType":"forms/secure-invitation"})", ContentType::formInvitation, Holds::invitation},
        {R"({"contentType":"forms/secure-submission","message":[]})", ContentType::formSubmission, Holds::submission},
        {R"({"type":"RichContentEvent","content":{"type":"vertical"}})", ContentType::structuredContent,
         Holds::structured},
        {R"({"type":"RichContentEvent","contentType":"text/plain","message":"hi"})", ContentType::text, Holds::text},
        {R"({"type":"RichContentEvent","contentType":"unknown","content":{}})", {}, Holds::nothing},
        {R"({"type":"RichContentEvent","contentType":null,"content":{}})", ContentType::structuredContent,
         Holds::structured},
        {R"({"type":"richContentEvent","content":{}})", {}, Holds::nothing},
        {R"({"type":"AcceptStatusEvent","status":"READ","sequenceList":[1,"2",null]})", {}, Holds::nothing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        // The cases spell out only the event object; it becomes the "event" member of an otherwise
        // empty body here.
        const auto b = body(std::string(R"({"event":)") + c.event + "}");
        ASSERT_NE(b->event, nullptr);
        EXPECT_EQ(b->event->contentType, c.contentType);
        EXPECT_EQ(holds(*b->event), c.content);
    }
}

// Typed contents read their members by name and ignore others, such as "extra". A member that
// isn't text is left absent without affecting its neighbours, as the invitation's title 7 shows.
TEST(ContentEvent, TypedContentsTakeTheirTextMembers) {
    const auto file = body(R"({"event":{"contentType":"hosted/file","message":{"caption":"c","fileType":"JPG",
        "preview":"AAAA","relativePath":"/p/x.jpg","extra":1}}})");
    const auto f = file->event->contentAs<Event::FileMessage>();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->caption, "c");
    EXPECT_EQ(f->fileType, "JPG");
    EXPECT_EQ(f->preview, "AAAA");
    EXPECT_EQ(f->relativePath, "/p/x.jpg");

    // A message that isn't an object still gives a FileMessage, just one with nothing in it, so
    // code that reads one can't take a non-null pointer as proof that a path is there.
    const auto emptyFile = body(R"({"event":{"contentType":"hosted/file","message":"s"}})");
    const auto e = emptyFile->event->contentAs<Event::FileMessage>();
    ASSERT_NE(e, nullptr);
    EXPECT_FALSE(e->caption || e->fileType || e->preview || e->relativePath);

    const auto invitation = body(R"({"event":{"contentType":"forms/secure-invitation",
        "message":{"formId":"f","invitationId":"i","title":7}}})");
    const auto i = invitation->event->contentAs<Event::SecureFormInvitationMessage>();
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->formId, "f");
    EXPECT_EQ(i->invitationId, "i");
    EXPECT_FALSE(i->title);

    const auto submission = body(R"({"event":{"contentType":"forms/secure-submission",
        "message":{"submissionId":"s","invitationId":"i"}}})");
    const auto s = submission->event->contentAs<Event::SecureFormSubmissionMessage>();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->submissionId, "s");
    EXPECT_EQ(s->invitationId, "i");

    const auto text = body(R"({"event":{"type":"ContentEvent","contentType":"text/plain","message":"hello"}})");
    ASSERT_NE(text->event->textContent(), nullptr);
    EXPECT_EQ(*text->event->textContent(), "hello");
    EXPECT_EQ(text->event->type, "ContentEvent");
}

// The status and chat state are kept as received text. For sequenceList only the array itself is
// checked, not its elements, so 1, "2" and null all stay in place.
TEST(ContentEvent, AcceptStatusAndChatStateMembersAreKeptAsReceived) {
    const auto status = body(R"({"event":{"type":"AcceptStatusEvent","status":"READ","sequenceList":[1,"2",null]}})");
    EXPECT_EQ(status->event->status, "READ");
    ASSERT_NE(status->event->sequenceList, nullptr);
    EXPECT_EQ(*status->event->sequenceList, J(R"([1,"2",null])"));
    EXPECT_FALSE(status->event->chatState);

    const auto chat = body(R"({"event":{"type":"ChatStateEvent","chatState":"COMPOSING","sequenceList":{}}})");
    EXPECT_EQ(chat->event->chatState, "COMPOSING");
    // An object is not an array, so the list is null while chatState from the same event is still
    // taken.
    EXPECT_EQ(chat->event->sequenceList, nullptr);
}

TEST(ContentEvent, StructuredContentUsesTheInstalledParser) {
    using Message = Event::StructuredContentMessage;
    const char* rich = R"({"event":{"type":"RichContentEvent","content":{"type":"vertical","elements":[]}}})";

    // This part needs a process in which no parser is installed, so it must run before
    // setContainerParser below. The body is a temporary that is gone after this line, so the test
    // also relies on the returned pointer keeping the content alive.
    const auto withoutParser = body(rich)->event->contentAs<Message>();
    ASSERT_NE(withoutParser, nullptr);
    EXPECT_EQ(withoutParser->structuredContentItemsContainer, nullptr);
    // The raw content object is kept even when no parser turns it into a container.
    ASSERT_NE(withoutParser->structuredContentData, nullptr);
    EXPECT_EQ((*withoutParser->structuredContentData)["type"], "vertical");

    // The parser is handed the "content" object, not the event around it, which is why madeFrom
    // becomes "vertical" and not "RichContentEvent".
    Message::setContainerParser([](const nlohmann::json& content) {
        auto container = std::make_shared<StructuredContentItemContainer>();
        container->madeFrom = content.value("type", "");
        return container;
    });
    const auto parsed = body(rich)->event->contentAs<Message>();
    ASSERT_NE(parsed->structuredContentItemsContainer, nullptr);
    EXPECT_EQ(parsed->structuredContentItemsContainer->madeFrom, "vertical");

    // Without a "content" object the parser is not asked and the container stays absent.
    const auto noContent = body(R"({"event":{"type":"RichContentEvent","content":"x"}})")->event->contentAs<Message>();
    ASSERT_NE(noContent, nullptr);
    EXPECT_EQ(noContent->structuredContentItemsContainer, nullptr);
    EXPECT_EQ(noContent->structuredContentData, nullptr);

    // The parser outlives the message it was set for, so it is removed here; otherwise later
    // tests, or a repeat of this one, would start with it installed. The next line confirms that a
    // null parser means no container again.
    Message::setContainerParser(nullptr);
    EXPECT_EQ(body(rich)->event->contentAs<Message>()->structuredContentItemsContainer, nullptr);
}

// Only an object makes a body. An empty object is enough, while a missing member, an array, text
// or null gives a null body.
TEST(OnlineEventDistribution, BodyIsTheEventObject) {
    EXPECT_EQ(OnlineEventDistribution(J("{}")).body, nullptr);
    for (const char* b : {R"([])", R"("s")", "null"}) {
        EXPECT_EQ(OnlineEventDistribution(J(std::string(R"({"body":)") + b + "}")).body, nullptr) << b;
    }
    const OnlineEventDistribution empty(J(R"({"body":{}})"));
    ASSERT_NE(empty.body, nullptr);
    EXPECT_FALSE(empty.body->sequence);

    const OnlineEventDistribution typeAndBody(J(R"({"type":".zem.ms.OnlineEventDistribution",
        "body":{"sequence":3,"event":{"type":"ContentEvent","contentType":"text/plain","message":"m"}}})"));
    // This is the type of the outer message; the nested event has its own, "ContentEvent", and the
    // two must not be mixed up.
    EXPECT_EQ(typeAndBody.type, ".zem.ms.OnlineEventDistribution");
    EXPECT_FALSE(typeAndBody.kind || typeAndBody.reqId || typeAndBody.code);
    ASSERT_NE(typeAndBody.body, nullptr);
    EXPECT_EQ(typeAndBody.body->sequence, 3);
    EXPECT_EQ(*typeAndBody.body->event->textContent(), "m");
}

// An element that isn't an object voids the whole list: [{"sequence":1},3] gives no body, not a
// list of one. That differs from an object with a bad member, which is left out alone. An empty
// array is a valid answer with zero messages. In the cases, no count means that the body must be
// null.
TEST(QueryMessages, BodyIsAnArrayOfObjectsOrNothing) {
    struct Case {
        const char* body;
        std::optional<std::size_t> count;
    };
    const Case cases[] = {
        {"[]", 0}, {"[{},{}]", 2}, {R"([{"sequence":1},3])", {}}, {R"({"sequence":1})", {}}, {"null", {}}, {R"("[]")", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const QueryMessages answer(J(std::string(R"({"body":)") + c.body + "}"));
        if (!c.count) {
            EXPECT_EQ(answer.body, nullptr);
            // Without a body there is no list to count, and the checks below would dereference
            // null.
            continue;
        }
        ASSERT_NE(answer.body, nullptr);
        ASSERT_TRUE(answer.body->messages.has_value());
        EXPECT_EQ(answer.body->messages->size(), *c.count);
    }
}

// The list mirrors the received array: it is not sorted by sequence, equal events are not merged,
// and the empty object keeps its place at index 1.
TEST(QueryMessages, KeepsOrderAndDuplicates) {
    const QueryMessages answer(J(R"({"body":[{"sequence":2,"eventId":"a"},{},{"sequence":2,"eventId":"a"},
        {"sequence":1}]})"));
    ASSERT_NE(answer.body, nullptr);
    const auto& messages = *answer.body->messages;
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0]->sequence, 2);
    EXPECT_FALSE(messages[1]->sequence);
    EXPECT_FALSE(messages[1]->eventId);
    EXPECT_EQ(messages[2]->eventId, "a");
    EXPECT_EQ(messages[3]->sequence, 1);
    // These two elements have equal content but are separate objects; the comparison is of
    // pointers, not of what they hold.
    EXPECT_NE(messages[0], messages[2]);
}

// The warnings the log manager hands the host while it lives.
class WarningTap : public LogsManagerDelegate {
public:
    WarningTap() = default;
    // Keeps warnings only, since the tests compare the whole list and other log lines would upset
    // it. A warning without text is stored as "", so it still counts.
    void logInvoked(const std::optional<std::string>& text, LogLevel level, const std::optional<std::string>&,
                    const std::optional<std::string>&, const std::optional<std::string>&) override {
        if (level == LogLevel::WARNING) warnings.push_back(text.value_or(""));
    }
    // Read straight after parsing, without waiting or locking, so the tests count on a warning
    // arriving before the parsing call returns.
    std::vector<std::string> warnings;
};

// The messages refuse what body() would tolerate: a "text/plain" event with an object as message
// gives content there but is dropped here. Null counts as absent and causes no warning. The type
// expected of event.message follows the contentType, text for "text/plain" and an object for
// "hosted/file", and a nested member is named with its path.
TEST(ContentEvent, AnEventWithAMemberOfTheWrongTypeIsDroppedWithAWarningNamingIt) {
    auto tap = std::make_shared<WarningTap>();
    // Cleared before it is set up, so that this test's tap receives the warnings whatever state an
    // earlier test left.
    LogsManager::instance().clearManager();
    LogsManager::instance().initialize("brand", tap, std::nullopt);
    // Set wide so that no warning is held back on its way to the tap, which does its own
    // filtering.
    LogsManager::instance().setHostAppLogLevel(LogLevel::TRACE);
    struct Case {
        const char* body;
        const char* field;  // nullptr: taken
    };
    const Case cases[] = {
        {R"({"sequence":1,"event":{"contentType":"text/plain","message":"hi"}})", nullptr},
        {R"({"sequence":null,"dialogId":null,"event":{"contentType":"text/plain","message":null}})", nullptr},
        {R"({"event":{"contentType":"hosted/file","message":{"caption":"c"}}})", nullptr},
        {R"({"event":{"type":"RichContentEvent","content":{"type":"vertical"}}})", nullptr},
        {R"({"sequence":"7","event":{"contentType":"text/plain","message":"hi"}})", "\"sequence\" (expected a number)"},
        {R"({"dialogId":5,"event":{}})", "\"dialogId\" (expected text)"},
        {R"({"serverTimestamp":"yesterday","event":{}})", "\"serverTimestamp\" (expected a number)"},
        {R"({"event":"hello"})", "\"event\" (expected an object)"},
        {R"({"event":{"contentType":"text/plain","message":{"k":"v"}}})", "\"event.message\" (expected text)"},
        {R"({"event":{"contentType":"text/plain","message":3}})", "\"event.message\" (expected text)"},
        {R"({"event":{"contentType":"hosted/file","message":"x"}})", "\"event.message\" (expected an object)"},
        {R"({"event":{"type":"AcceptStatusEvent","status":1}})", "\"event.status\" (expected text)"},
        {R"({"event":{"type":"AcceptStatusEvent","sequenceList":"1,2"}})", "\"event.sequenceList\" (expected an array)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // The tap serves all cases, so warnings from the previous one must go before the exact
        // comparison below.
        tap->warnings.clear();
        const OnlineEventDistribution live(J(std::string(R"({"type":".zem.ms.OnlineEventDistribution","body":)") + c.body + "}"));
        // The same body is parsed a second time as the last element after a good event, so the
        // count tells the outcomes apart: 2 when it is taken, 1 when it alone is dropped.
        const QueryMessages history(J(std::string(R"({"body":[{"sequence":1,"event":{}},)") + c.body + "]}"));
        ASSERT_NE(history.body, nullptr);
        if (c.field == nullptr) {
            EXPECT_NE(live.body, nullptr);
            EXPECT_EQ(history.body->messages->size(), 2u);
            EXPECT_TRUE(tap->warnings.empty());
            continue;
        }
        EXPECT_EQ(live.body, nullptr);
        EXPECT_EQ(history.body->messages->size(), 1u);  // only the bad event is left out
        const std::string warning = std::string("Dropped a received event: member ") + c.field + " has the wrong type";
        // One warning comes from the live message and one from the history, with the same wording,
        // so a dropped event is reported once per parse.
        EXPECT_EQ(tap->warnings, (std::vector<std::string>{warning, warning}));
    }
    // Detaches the tap, so that later tests don't log into it.
    LogsManager::instance().clearManager();
}

// The messages want a sequence from 0 to 9223372036854775807, the largest signed 64-bit value; one
// more no longer fits and the event is dropped. 7.0 passes because it has no fraction, 2.5 does
// not. Negative numbers are dropped too, although body() alone keeps -3.
TEST(ContentEvent, AnEventWhoseSequenceIsNotAWholeNumberOfZeroOrMoreIsDroppedWithAWarning) {
    auto tap = std::make_shared<WarningTap>();
    LogsManager::instance().clearManager();
    LogsManager::instance().initialize("brand", tap, std::nullopt);
    LogsManager::instance().setHostAppLogLevel(LogLevel::TRACE);
    struct Case {
        const char* sequence;
        bool taken;
    };
    const Case cases[] = {
        {"0", true}, {"42", true}, {"7.0", true}, {"9223372036854775807", true},
        {"-7", false}, {"-1", false}, {"1e300", false}, {"9223372036854775808", false}, {"2.5", false},
    };
    const std::string warning = "Dropped a received event: member \"sequence\" is not a whole number of 0 or more";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sequence);
        tap->warnings.clear();
        // The sequence is inserted as raw JSON, not built from a C++ number, so forms such as 7.0
        // and 9223372036854775808 reach the parser exactly as written.
        const std::string body =
            std::string(R"({"sequence":)") + c.sequence + R"(,"event":{"contentType":"text/plain","message":"hi"}})";
        const OnlineEventDistribution live(J(std::string(R"({"type":".zem.ms.OnlineEventDistribution","body":)") + body + "}"));
        const QueryMessages history(J(std::string(R"({"body":[{"sequence":1,"event":{}},)") + body + "]}"));
        ASSERT_NE(history.body, nullptr);
        if (c.taken) {
            ASSERT_NE(live.body, nullptr);
            EXPECT_TRUE(live.body->sequence.has_value());
            EXPECT_EQ(history.body->messages->size(), 2u);
            EXPECT_TRUE(tap->warnings.empty());
            continue;
        }
        EXPECT_EQ(live.body, nullptr);
        EXPECT_EQ(history.body->messages->size(), 1u);
        // A number of the right type but outside the range has its own wording, different from the
        // wrong-type warning above, and again appears once for each of the two parses.
        EXPECT_EQ(tap->warnings, (std::vector<std::string>{warning, warning}));
    }
    LogsManager::instance().clearManager();
}

}  // namespace

}  // namespace orvanta
