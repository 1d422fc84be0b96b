/*
 * Checks how the JSON envelope (kind, reqId, code, type) is read, how typed messages cope with a
 * missing or misshapen body, and which incoming texts the decoder refuses. The typed-message tests
 * loop over one table of factories, so a message class gets these checks by being added to that
 * table. The decoder tests share a fixture that hooks a recording log delegate into the
 * process-wide LogsManager before each test. They then read the recorder to tell a text taken
 * silently from one refused with a warning.
 */
#include "ProtocolTestSupport.h"

#include "foundation/logging/LogsManager.h"
#include "foundation/logging/LogsManagerDelegate.h"
#include "protocol/GeneralResponse.h"
#include "protocol/ReceivedMessageDecoder.h"
#include "protocol/notifications/AgentStateNotification.h"
#include "protocol/notifications/ConversationChangeNotification.h"
#include "protocol/notifications/ExConversationChangeNotification.h"
#include "protocol/notifications/OnlineEventDistribution.h"
#include "protocol/notifications/RingUpdated.h"
#include "protocol/notifications/RoutingTaskNotification.h"
#include "protocol/responses/ErrorResponse.h"
#include "protocol/responses/GetBrandProfile.h"
#include "protocol/responses/GetClock.h"
#include "protocol/responses/GetUserProfile.h"
#include "protocol/responses/PublishEvent.h"
#include "protocol/responses/QueryMessages.h"
#include "protocol/responses/RequestConversation.h"
#include "protocol/responses/RequestStovraURL.h"
#include "protocol/responses/SecureFormReadOTKResponse.h"
#include "protocol/responses/SubscribeConversations.h"
#include "protocol/responses/SubscribeExConversations.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <vector>

namespace orvanta {
namespace {

using testing::J;

// One input text and the four members expected from it. An empty optional means the member must be
// absent, which is not the same as an empty text: the case with "kind":"" expects a present, empty
// kind.
struct EnvelopeCase {
    const char* json;
    std::optional<std::string> kind;
    std::optional<std::string> reqId;
    std::optional<std::int64_t> code;
    std::optional<std::string> type;
};

TEST(GeneralResponse, EnvelopeMembersAreTakenOnlyWithTheirJsonType) {
    // A number counts as a code only if it is whole and fits a signed 64-bit integer: 200.0 gives
    // 200, while 200.5 and 1e300 give nothing. The limits are tested on both sides, so
    // 9223372036854775807 is kept and 9223372036854775808, one more, is dropped rather than
    // wrapped or clamped. Keys match case exactly, and a type or code inside the body must not
    // leak into the envelope.
    const EnvelopeCase cases[] = {
        {"{}", {}, {}, {}, {}},
        {R"({"kind":"resp","reqId":"7","code":200,"type":".zem.ms.PublishEvent"})", "resp", "7", 200,
         ".zem.ms.PublishEvent"},
        {R"({"code":200.0})", {}, {}, 200, {}},
        {R"({"code":200.5})", {}, {}, {}, {}},
        {R"({"code":"200"})", {}, {}, {}, {}},
        {R"({"code":true})", {}, {}, {}, {}},
        {R"({"code":null})", {}, {}, {}, {}},
        {R"({"code":1e300})", {}, {}, {}, {}},
        {R"({"code":-9223372036854775808})", {}, {}, INT64_MIN, {}},
        {R"({"code":9223372036854775807})", {}, {}, INT64_MAX, {}},
        {R"({"code":9223372036854775808})", {}, {}, {}, {}},
        {R"({"code":9223372036854775808.0})", {}, {}, {}, {}},
        {R"({"kind":1,"reqId":5,"type":null})", {}, {}, {}, {}},
        {R"({"kind":"","reqId":["r"],"type":{"t":1}})", "", {}, {}, {}},
        {R"({"type":".zem.ms.OnlineEventDistribution","body":{"type":"inner","code":3}})", {}, {}, {},
         ".zem.ms.OnlineEventDistribution"},
        {R"({"Kind":"k","TYPE":"t"})", {}, {}, {}, {}},
        {R"([{"kind":"k"}])", {}, {}, {}, {}},
        {R"("text")", {}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const GeneralResponse envelope(J(c.json));
        EXPECT_EQ(envelope.kind, c.kind);
        EXPECT_EQ(envelope.reqId, c.reqId);
        EXPECT_EQ(envelope.code, c.code);
        EXPECT_EQ(envelope.type, c.type);
    }
}

TEST(GeneralResponse, DescriptionListsTheFourKeysWithNullMarkers) {
    EXPECT_EQ(GeneralResponse(J("{}")).responseDescription(),
              R"(["kind": <null>, "reqId": <null>, "code": <null>, "type": <null>])");
    // The code prints as the integer 200 although the input says 200.0, and the quote inside the
    // type is escaped again on output.
    EXPECT_EQ(GeneralResponse(J(R"({"kind":"req","code":200.0,"type":"a\"b"})")).responseDescription(),
              R"(["kind": "req", "reqId": <null>, "code": 200, "type": "a\"b"])");
}

// Every typed message, so that envelope and body rules are checked for all of them at once.
struct TypedMessage {
    const char* name;
    // Returns the message through its base class, so the loops below can treat all the classes
    // alike.
    std::function<std::unique_ptr<GeneralResponse>(const nlohmann::json&)> make;
    // Must be given a message that the same entry's make built, because it casts down to that
    // entry's class without checking.
    std::function<bool(const GeneralResponse&)> hasBody;
};

template <typename M>
TypedMessage typed(const char* name) {
    // The body member belongs to the concrete class and has a different type in each one, so it is
    // reachable only after the cast. The template argument M ties the factory and the cast
    // together.
    return {name, [](const nlohmann::json& j) { return std::make_unique<M>(j); },
            [](const GeneralResponse& m) { return static_cast<const M&>(m).body != nullptr; }};
}

// A class left out of this list escapes both loops below. The name appears in failure traces, and
// "ErrorResponse" is also compared as text to pick the expected body rule, so the two spellings
// must stay the same.
std::vector<TypedMessage> allTypedMessages() {
    return {typed<OnlineEventDistribution>("OnlineEventDistribution"),
            typed<QueryMessages>("QueryMessages"),
            typed<GetClock>("GetClock"),
            typed<SubscribeExConversations>("SubscribeExConversations"),
            typed<SubscribeConversations>("SubscribeConversations"),
            typed<RequestConversation>("RequestConversation"),
            typed<RequestStovraURL>("RequestStovraURL"),
            typed<ErrorResponse>("ErrorResponse"),
            typed<RingUpdated>("RingUpdated"),
            typed<ConversationChangeNotification>("ConversationChangeNotification"),
            typed<AgentStateNotification>("AgentStateNotification"),
            typed<GetBrandProfile>("GetBrandProfile"),
            typed<ExConversationChangeNotification>("ExConversationChangeNotification"),
            typed<PublishEvent>("PublishEvent"),
            typed<GetUserProfile>("GetUserProfile"),
            typed<RoutingTaskNotification>("RoutingTaskNotification"),
            typed<SecureFormReadOTKResponse>("SecureFormReadOTKResponse")};
}

TEST(TypedMessages, ReadTheEnvelopeWhateverTheBodyHolds) {
    // Each fragment is spliced in after the type member and therefore brings its own leading
    // comma. The empty fragment stands for a message with no body key at all; the others give a
    // body that is not an object.
    const char* bodies[] = {"", R"(,"body":null)", R"(,"body":"text")", R"(,"body":[1])", R"(,"body":7)"};
    for (const auto& message : allTypedMessages()) {
        for (const char* body : bodies) {
            SCOPED_TRACE(std::string(message.name) + body);
            const auto json = J(std::string(R"({"kind":"resp","reqId":"r1","code":200.0,"type":"t")") + body + "}");
            const auto parsed = message.make(json);
            EXPECT_EQ(parsed->kind, "resp");
            EXPECT_EQ(parsed->reqId, "r1");
            EXPECT_EQ(parsed->code, 200);
            EXPECT_EQ(parsed->type, "t");
            // An error answer always has a body (its message may be absent); no other class
            // makes one from a body that is not of its shape.
            const bool errorAnswer = std::string(message.name) == "ErrorResponse";
            EXPECT_EQ(message.hasBody(*parsed), errorAnswer);
            if (!errorAnswer) {
                // The description of a typed message shows its body only, so the envelope values
                // set above do not appear in it.
                EXPECT_EQ(parsed->responseDescription(), R"(["body": <null>])");
            }
        }
    }
}

TEST(TypedMessages, AcceptAnyJsonValueAsTheirDictionary) {
    for (const auto& message : allTypedMessages()) {
        // Not one of these values is an object, so no key can be looked up in them. Construction
        // must still succeed and leave the envelope type absent instead of throwing.
        for (const char* text : {"null", "[]", "3", R"("s")", "true"}) {
            SCOPED_TRACE(std::string(message.name) + " " + text);
            const auto parsed = message.make(J(text));
            EXPECT_FALSE(parsed->type.has_value());
        }
    }
}

TEST(TypedMessages, DescriptionNamesThePresentBody) {
    // An empty object is enough to make a body. The printed name need not follow the message
    // class: OnlineEventDistribution prints a body type named under GeneralResponse.
    EXPECT_EQ(PublishEvent(J(R"({"body":{}})")).responseDescription(), R"(["body": OrvantaMessaging.PublishEvent.Body])");
    EXPECT_EQ(OnlineEventDistribution(J(R"({"body":{}})")).responseDescription(),
              R"(["body": OrvantaMessaging.GeneralResponse.ContentEventBody])");
}

// Keeps the level and text of each log call so that tests can count and search them. The other
// three arguments are ignored.
class RecordingTap : public LogsManagerDelegate {
public:
    void logInvoked(const std::optional<std::string>& text, LogLevel level, const std::optional<std::string>&,
                    const std::optional<std::string>&, const std::optional<std::string>&) override {
        // The lock keeps log calls from different threads from changing the vector at the same
        // time.
        const std::lock_guard lock(mutex);
        // A call without text is still stored, as an empty string, so it cannot slip past the
        // tests that expect no records.
        records.emplace_back(level, text.value_or(""));
    }
    std::mutex mutex;
    std::vector<std::pair<LogLevel, std::string>> records;
};

class ReceivedMessageDecoderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The manager is a single shared instance, so its delegate has to be set again for each
        // test. gtest builds a new fixture object per test, which gives each one an empty
        // recorder.
        LogsManager::instance().initialize("brand", tap, std::nullopt);
        LogsManager::instance().setHostAppLogLevel(LogLevel::TRACE);
    }
    // Held here as well as handed to the manager, so the test can read the records after decoding.
    std::shared_ptr<RecordingTap> tap = std::make_shared<RecordingTap>();
};

// Builds depth opening brackets followed by as many closing ones: nested(3) is [[[]]], a valid
// JSON array three levels deep.
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST_F(ReceivedMessageDecoderTest, RefusesTextOutsideTheBoundsAndLogsOnlyItsSize) {
    const std::string secret = "SECRET-MESSAGE-TEXT";
    // Trailing spaces leave the JSON valid, so size alone can be the reason for refusal. The
    // padding already fills the limit, and the object in front of it goes past it.
    const std::string padding(ReceivedMessageDecoder::maxBytes, ' ');
    const std::string tooLarge = R"({"body":")" + secret + R"("})" + padding;
    // The outer object is level one, so 64 arrays inside it reach level 65, one more than is
    // accepted.
    const std::string tooDeep = R"({"body":")" + secret + R"(","x":)" + nested(64) + "}";
    // The text ends at the quote after an escaped backslash, so the arrays after it count.
    const std::string tooDeepAfterEscape = R"({"body":"\\","x":)" + nested(64) + R"(,"s":")" + secret + R"("})";
    // Valid JSON that is small and shallow, refused only because the top level is an array.
    const std::string notAnObject = R"([")" + secret + R"("])";
    // The text breaks off inside a string, which makes the parser itself fail.
    const std::string notJson = R"({"body":")" + secret;
    for (const auto* text : {&tooLarge, &tooDeep, &tooDeepAfterEscape, &notAnObject, &notJson}) {
        SCOPED_TRACE(text->size());
        // The recorder lives through the whole loop, so old records must go before the count below
        // is taken.
        tap->records.clear();
        EXPECT_EQ(ReceivedMessageDecoder::decode(*text), nullptr);
        EXPECT_FALSE(ReceivedMessageDecoder::parse<OnlineEventDistribution>(*text).has_value());
        // One record comes from decode and one from parse. The assertion stops the test here
        // because the next lines index into the vector.
        ASSERT_EQ(tap->records.size(), 2u);
        EXPECT_EQ(tap->records[0].first, LogLevel::WARNING);
        EXPECT_NE(tap->records[0].second.find(std::to_string(text->size()) + " bytes"), std::string::npos);
        // Message text can be private, so the warning may give the size but must not quote the
        // content.
        EXPECT_EQ(tap->records[0].second.find(secret), std::string::npos);
    }
}

TEST_F(ReceivedMessageDecoderTest, BracketsInsideTextsDoNotCountAsNesting) {
    // Far more than the 64 accepted levels, so the text would be refused if brackets inside
    // strings were counted.
    const std::string brackets(200, '[');
    // In the second text the escaped backslash comes right before the brackets. The scan has to
    // skip the pair as a unit and remain inside the string.
    for (const std::string& text : {R"({"type":")" + brackets + R"("})", R"({"type":"\\)" + brackets + R"("})"}) {
        SCOPED_TRACE(text);
        const auto message = ReceivedMessageDecoder::parse<GeneralResponse>(text);
        ASSERT_TRUE(message.has_value());
        // A search rather than an equality check, since the second value also holds the decoded
        // backslash before the brackets.
        EXPECT_NE(message->type->find(brackets), std::string::npos);
    }
    // An escaped quote does not end the text, so the brackets after it stay inside it.
    const std::string escapedQuote = R"({"type":"\")" + brackets + R"("})";
    EXPECT_TRUE(ReceivedMessageDecoder::parse<GeneralResponse>(escapedQuote).has_value());
    EXPECT_TRUE(tap->records.empty());
}

TEST_F(ReceivedMessageDecoderTest, AcceptsTextWithinTheBoundsSilently) {
    // 63 nested arrays inside the top-level object make 64 levels: the deepest accepted. Levels
    // closed before count no more, so siblings as deep are accepted too.
    const std::string deepest = R"({"type":".zem.ms.OnlineEventDistribution","x":)" + nested(63) +
                                R"(,"body":{"sequence":7,"dialogId":"d"}})";
    // Opens 127 levels in total before the body but is never more than 64 deep, so it fails if the
    // count is not lowered at closing brackets.
    const std::string deepSiblings = R"({"type":".zem.ms.OnlineEventDistribution","x":)" + nested(63) +
                                     R"(,"y":)" + nested(63) + R"(,"body":{"sequence":7,"dialogId":"d"}})";
    for (const auto* text : {&deepest, &deepSiblings}) {
        SCOPED_TRACE(text->size());
        const auto message = ReceivedMessageDecoder::parse<OnlineEventDistribution>(*text);
        ASSERT_TRUE(message.has_value());
        EXPECT_EQ(message->type, ".zem.ms.OnlineEventDistribution");
        ASSERT_NE(message->body, nullptr);
    }
    EXPECT_TRUE(tap->records.empty());
}

}  // namespace
}  // namespace orvanta
