/*
 * Turns JSON protocol answers into typed objects and checks which members are kept, left empty or
 * reported in the log. Table tests wrap a body in an envelope through responseWithBody and compare
 * the members that come out. Drop tests hand whole answers to checkDrops, which clears the log
 * capture, runs a reader and compares the warnings. Throughout, unusable input costs the member,
 * or the object that cannot do without it, while the constructor still returns normally. Key
 * spelling matters down to the case of a letter, and text is not converted to numbers or numbers
 * to text.
 */
#include "ProtocolTestSupport.h"

#include "protocol/GeneralResponseDelay.h"
#include "protocol/notifications/ExConversationChangeNotification.h"
#include "protocol/responses/QueryMessages.h"
#include "protocol/responses/ErrorResponse.h"
#include "protocol/responses/GetBrandProfile.h"
#include "protocol/responses/GetClock.h"
#include "protocol/responses/GetUserProfile.h"
#include "protocol/responses/PublishEvent.h"
#include "protocol/responses/RequestConversation.h"
#include "protocol/responses/RequestStovraURL.h"
#include "protocol/responses/SecureFormReadOTKResponse.h"
#include "protocol/responses/SubscribeConversations.h"
#include "protocol/responses/SubscribeExConversations.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace orvanta {
namespace {

using testing::J;

// Pastes the body into the envelope as raw JSON, so a text body needs its own quotes: "{}" becomes
// {"kind":"resp","body":{}}, while R"("s")" makes the body a JSON string. The envelope always has
// a body member here; a test for an answer without one has to call J itself, as the ErrorResponse
// test does.
template <typename M>
M responseWithBody(std::string_view body) {
    return M(J(std::string(R"({"kind":"resp","body":)") + std::string(body) + "}"));
}

// For answers whose body holds one member: none = no body, else the member's expected value.
template <typename Value>
struct OneMemberCase {
    const char* body;
    // Kept apart from value because an empty optional alone is ambiguous: "{}" gives a body whose
    // member is empty, "[]" gives no body at all.
    bool hasBody;
    std::optional<Value> value;
};

// A number counts as whole by its value, not its spelling: 17.0 gives 17, while 17.5 leaves the
// sequence empty. Text, null or a missing member also leave it empty but keep the body; a body
// that is not an object gives a null pointer.
TEST(PublishEvent, Sequence) {
    const OneMemberCase<std::int64_t> cases[] = {
        {R"({"sequence":17})", true, 17},   {R"({"sequence":17.0})", true, 17}, {R"({"sequence":17.5})", true, {}},
        {R"({"sequence":"17"})", true, {}}, {R"({"sequence":null})", true, {}}, {"{}", true, {}},
        {"17", false, {}},                  {R"("s")", false, {}},              {"[]", false, {}},
    };
    for (const auto& c : cases) {
        // All rows fail on the same source lines, so the trace is what tells which body was being
        // read.
        SCOPED_TRACE(c.body);
        const auto answer = responseWithBody<PublishEvent>(c.body);
        ASSERT_EQ(answer.body != nullptr, c.hasBody);
        if (answer.body) {
            EXPECT_EQ(answer.body->sequence, c.value);
        }
    }
}

// Each answer below is read as its reader reads it; expected is the one WARNING line it gives,
// or empty when nothing is dropped. No line may carry a value of the answer.
struct DropCase {
    // The whole answer, not just its body, so that a case can leave the body out.
    const char* answer;
    // Compared as a complete line, so the wording and the quoted member path are both part of what
    // is checked.
    const char* expected;
};

// Takes the reader as a callable so that a test can build one type from the answer or several in a
// row. The warnings are compared as a whole list: a second line fails the case just as a missing
// one does.
template <typename Read>
void checkDrops(const std::vector<DropCase>& cases, Read read) {
    const auto logs = orvanta::testing::LogCapture::shared();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // Without this, the warnings of the previous case would be counted against the current
        // one.
        logs->clear();
        // An ASSERT inside the reader leaves only the reader; the log checks below still run for
        // that case, and the loop goes on.
        read(J(c.answer));
        const auto warnings = logs->lines(LogLevel::WARNING, "");
        if (*c.expected == '\0') {
            // The streamed front() is evaluated only when the check fails, which is when the list
            // has an element to show.
            EXPECT_TRUE(warnings.empty()) << warnings.front();
        } else {
            EXPECT_EQ(warnings, std::vector<std::string>{c.expected});
        }
        // Several refused answers carry this word in a value or a key as a marker. A warning that
        // quoted its input instead of naming the member would bring the word into the log.
        EXPECT_FALSE(logs->mentions("secret"));
    }
    // Reached after failing cases too, since the loop itself holds only EXPECT checks.
    LogsManager::instance().clearManager();
}

// The accepted range is 0 to 9223372036854775807, the largest signed 64-bit value. One more,
// 9223372036854775808, must be refused rather than wrap round to a negative number, and -1 marks
// the other edge.
TEST(PublishEvent, AnUnusableSequenceIsRefusedWithAWarningNamingIt) {
    const char* refused = R"(Dropped the sequence of a publish answer: member "body.sequence" is not a whole number of 0 or more)";
    const std::vector<DropCase> cases = {
        {R"({"body":{"sequence":17}})", ""},
        {R"({"body":{"sequence":0}})", ""},
        {R"({"body":{"sequence":9223372036854775807}})", ""},
        {R"({"body":{"sequence":-7}})", refused},
        {R"({"body":{"sequence":-1}})", refused},
        {R"({"body":{"sequence":1e300}})", refused},
        {R"({"body":{"sequence":9223372036854775808}})", refused},
        {R"({"body":{"sequence":2.5}})", refused},
        {R"({"body":{"sequence":"secret 17"}})", refused},
        {R"({"body":{"sequence":{"secret":1}}})", refused},
    };
    checkDrops(cases, [](const nlohmann::json& answer) {
        const PublishEvent read(answer);
        ASSERT_NE(read.body, nullptr);
        // A refused sequence leaves the body in place with an empty member, so the range check
        // applies only to a value that was kept.
        if (read.body->sequence) {
            EXPECT_GE(*read.body->sequence, 0);
        }
    });
}

// A usable time is a number, not negative, whose whole part fits in 64 bits; a fraction is
// allowed. The path in the warning tells the two kinds of absence apart: "body" when there is no
// body, "body.currentTime" when the body lacks the member.
TEST(GetClock, AnAnswerThatIsNotATimeIsDroppedWithAWarningNamingTheMember) {
    const char* notTime = R"(Dropped the clock answer: member "body.currentTime" is not a time)";
    const std::vector<DropCase> cases = {
        {R"({"body":{"currentTime":1700000000123}})", ""},
        {R"({"body":{"currentTime":1700000000123.75}})", ""},
        {R"({"body":{"currentTime":"soon"}})", notTime},
        {R"({"body":{"currentTime":1e308}})", notTime},
        {R"({"body":{"currentTime":{}}})", notTime},
        {R"({"body":{"currentTime":1180591620717411303424}})", notTime},  // 2^70
        {R"({"body":{"currentTime":-5}})", notTime},
        {R"({"body":{}})", R"(Dropped the clock answer: member "body.currentTime" is missing)"},
        {R"({"kind":"resp"})", R"(Dropped the clock answer: member "body" is missing)"},
    };
    checkDrops(cases, [](const nlohmann::json& answer) {
        const GetClock clock(answer);
        // Only a usable time is kept.
        if (clock.body && clock.body->currentTime) {
            // int64Value gives an optional, so this asks whether the time fits in 64 bits, not
            // whether it differs from zero.
            EXPECT_TRUE(clock.body->currentTime->int64Value());
        }
    });
}

// The id must arrive as text: 1180591620717411303424 is refused, not turned into digits. The
// warning names "convId" relative to the details object, not by its path from the body.
TEST(ExConversationChangeNotification, AChangeWithoutAUsableConversationIdIsDroppedWithAWarningNamingTheMember) {
    const std::vector<DropCase> cases = {
        {R"({"body":{"subscriptionId":"s-1","changes":[{"type":"UPSERT","result":{"conversationDetails":{"convId":"c-1"}}}]}})", ""},
        {R"({"body":{"subscriptionId":"s-1","changes":[{"type":"UPSERT","result":{"conversationDetails":{"convId":1180591620717411303424}}}]}})",
         R"(Dropped the conversation details: member "convId" is not text)"},
        {R"({"body":{"subscriptionId":"s-1","changes":[{"type":"UPSERT","result":{"conversationDetails":{"state":"OPEN"}}}]}})",
         R"(Dropped the conversation details: member "convId" is missing)"},
    };
    checkDrops(cases, [](const nlohmann::json& answer) {
        const ExConversationChangeNotification changes(answer);
        ASSERT_TRUE(changes.body && changes.body->changes);
        // Refusing the conversation details does not shorten the list: the change that held them
        // is still counted.
        ASSERT_EQ(changes.body->changes->size(), 1u);
    });
}

// The id is required and the changes are optional, so an answer without changes gives no warning.
// A null id counts as missing, while 12 counts as present but not text. One element that is not an
// object, such as "secret" after a good change, costs the whole list.
TEST(SubscribeExConversations, AnAnswerWithoutAUsableIdOrChangesIsDroppedWithAWarningNamingTheMember) {
    const std::vector<DropCase> cases = {
        {R"({"body":{"subscriptionId":"s-1","changes":[]}})", ""},
        {R"({"body":{"subscriptionId":"s-1"}})", ""},
        {R"({"kind":"resp"})", R"(Dropped a subscription answer: member "body" is missing)"},
        {R"({"body":["secret"]})", R"(Dropped a subscription answer: member "body" is not an object)"},
        {R"({"body":{}})", R"(Dropped a subscription answer: member "body.subscriptionId" is missing)"},
        {R"({"body":{"subscriptionId":null}})", R"(Dropped a subscription answer: member "body.subscriptionId" is missing)"},
        {R"({"body":{"subscriptionId":12}})", R"(Dropped a subscription answer: member "body.subscriptionId" is not text)"},
        {R"({"body":{"subscriptionId":["secret"]}})", R"(Dropped a subscription answer: member "body.subscriptionId" is not text)"},
        {R"({"body":{"subscriptionId":"s-1","changes":"secret"}})",
         R"(Dropped the conversation changes: member "body.changes" is not a list of objects)"},
        {R"({"body":{"subscriptionId":"s-1","changes":[{"type":"UPSERT"},"secret"]}})",
         R"(Dropped the conversation changes: member "body.changes" is not a list of objects)"},
    };
    // The session reads one answer both ways: its id, then its changes.
    checkDrops(cases, [](const nlohmann::json& answer) {
        // Both objects are built from the same answer and their warnings are added together. Each
        // case expects one line at most, so a missing body must not be reported by both readers.
        const SubscribeExConversations subscription(answer);
        const ExConversationChangeNotification changes(answer);
    });
}

// There are two levels of refusal. A body that is not a list, or a list with one element that is
// not an object, costs the whole transcript answer; a fault inside an element is reported as one
// received event dropped. An empty list is a valid answer.
TEST(QueryMessages, AnAnswerWithoutAListOfEventsIsDroppedWithAWarningNamingTheMember) {
    const std::vector<DropCase> cases = {
        {R"({"body":[]})", ""},
        {R"({"body":[{"sequence":1,"event":{"type":"ContentEvent"}}]})", ""},
        {R"({"kind":"resp"})", R"(Dropped a transcript answer: member "body" is missing)"},
        {R"({"body":{"secret":1}})", R"(Dropped a transcript answer: member "body" is not a list of objects)"},
        {R"({"body":[{"sequence":1},"secret"]})", R"(Dropped a transcript answer: member "body" is not a list of objects)"},
        {R"({"body":[{"sequence":-7,"event":{"contentType":"text/plain","message":"secret"}}]})",
         R"(Dropped a received event: member "sequence" is not a whole number of 0 or more)"},
        {R"({"body":[{"sequence":1,"event":{"contentType":"text/plain","message":{"secret":1}}}]})",
         R"(Dropped a received event: member "event.message" (expected text) has the wrong type)"},
    };
    // Building the object is what reads the answer and writes the warnings, so the result itself
    // is not looked at.
    checkDrops(cases, [](const nlohmann::json& answer) { const QueryMessages read(answer); });
}

// The number keeps the form it came in: 1700000000123.75 is stored with its fraction. The same
// digits sent as text leave the member empty, and so does the key "CurrentTime".
TEST(GetClock, CurrentTimeIsAnyNumberHeldAsReceived) {
    const OneMemberCase<NumberValue> cases[] = {
        {R"({"currentTime":1700000000123})", true, NumberValue(std::int64_t{1700000000123})},
        {R"({"currentTime":1700000000123.75})", true, NumberValue(1700000000123.75)},
        {R"({"currentTime":"1700000000123"})", true, {}},
        {R"({"CurrentTime":1})", true, {}},
        {"{}", true, {}},
        {"null", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const auto answer = responseWithBody<GetClock>(c.body);
        ASSERT_EQ(answer.body != nullptr, c.hasBody);
        if (answer.body) {
            EXPECT_EQ(answer.body->currentTime, c.value);
        }
    }
    // Readers cut it to a whole number of milliseconds, never beyond the 64-bit range.
    EXPECT_EQ(NumberValue(1700000000123.75).int64Value(), 1700000000123);
    // The cut goes towards zero; rounding down would give -3.
    EXPECT_EQ(NumberValue(-2.5).int64Value(), -2);
    EXPECT_FALSE(NumberValue(1e300).int64Value());
    // A NumberValue can hold an unsigned number above the signed range, but reading it as signed
    // gives no value instead of wrapping to -1. The next line shows that an unsigned source is
    // fine as long as the value fits.
    EXPECT_FALSE(NumberValue(std::uint64_t{UINT64_MAX}).int64Value());
    EXPECT_EQ(NumberValue(std::uint64_t{INT64_MAX}).int64Value(), INT64_MAX);
}

// Runs one table against any answer type that has a kind and a body with a subscriptionId, so both
// subscription answers keep the same rules. Empty text is kept as a present id, distinct from the
// empty optional that 12 or a misspelt key gives.
template <typename M>
void checkSubscription() {
    const OneMemberCase<std::string> cases[] = {
        {R"({"subscriptionId":"s-1","other":2})", true, "s-1"},
        {R"({"subscriptionId":""})", true, ""},
        {R"({"subscriptionId":12})", true, {}},
        {R"({"subscriptionID":"s"})", true, {}},
        {"{}", true, {}},
        {R"(["s"])", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const auto answer = responseWithBody<M>(c.body);
        // The kind is read whatever the shape of the body, even for the list that yields no body.
        EXPECT_EQ(answer.kind, "resp");
        ASSERT_EQ(answer.body != nullptr, c.hasBody);
        if (answer.body) {
            EXPECT_EQ(answer.body->subscriptionId, c.value);
        }
    }
}

TEST(SubscribeExConversations, SubscriptionId) { checkSubscription<SubscribeExConversations>(); }
TEST(SubscribeConversations, SubscriptionId) { checkSubscription<SubscribeConversations>(); }

// The member is called conversationID, but the key it is read from is "conversationId"; a key
// spelled like the member is ignored.
TEST(RequestConversation, ConversationId) {
    const OneMemberCase<std::string> cases[] = {
        {R"({"conversationId":"c"})", true, "c"}, {R"({"conversationId":7})", true, {}},
        {R"({"conversationID":"c"})", true, {}},  {"{}", true, {}},
        {R"("c")", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const auto answer = responseWithBody<RequestConversation>(c.body);
        ASSERT_EQ(answer.body != nullptr, c.hasBody);
        if (answer.body) {
            EXPECT_EQ(answer.body->conversationID, c.value);
        }
    }
}

// The body is complete or absent, so a reader that finds one can use the path, signature and
// expiry without testing each.
TEST(RequestStovraURL, AllThreeValuesOrNoBody) {
    const auto complete =
        responseWithBody<RequestStovraURL>(R"({"relativePath":"/v1/x.jpg","queryParams":{"temp_url_sig":"sig","temp_url_expires":"99"}})");
    ASSERT_NE(complete.body, nullptr);
    EXPECT_EQ(complete.body->relativePath, "/v1/x.jpg");
    EXPECT_EQ(complete.body->tempURLSig, "sig");
    EXPECT_EQ(complete.body->tempURLExpiry, "99");

    // Empty text counts as present; only a missing value or one that is not text prevents the
    // body.
    const auto empty = responseWithBody<RequestStovraURL>(R"({"relativePath":"","queryParams":{"temp_url_sig":"","temp_url_expires":""}})");
    ASSERT_NE(empty.body, nullptr);
    // The joined text is empty only if all three parts are, so one comparison covers them.
    EXPECT_EQ(empty.body->relativePath + empty.body->tempURLSig + empty.body->tempURLExpiry, "");

    // Each row breaks the set in a different way, for example an expiry sent as the number 99, or
    // a relativePath placed inside queryParams instead of beside it.
    for (const char* body : {
             R"({"relativePath":"/p","queryParams":{"temp_url_sig":"s","temp_url_expires":99}})",
             R"({"queryParams":{"relativePath":"/p","temp_url_sig":"s","temp_url_expires":"99"}})",
             R"({"relativePath":"/p"})",
             R"({"relativePath":"/p","queryParams":"temp_url_sig=s"})",
             R"({"relativePath":"/p","queryParams":{"temp_url_expires":"99"}})",
             R"({"relativePath":5,"queryParams":{"temp_url_sig":"s","temp_url_expires":"99"}})",
             "[]",
         }) {
        EXPECT_EQ(responseWithBody<RequestStovraURL>(body).body, nullptr) << body;
    }
}

// The message is the body itself when that is text; a "message" member inside an object is not
// looked up. Because the body object is made in every case, code that handles an error can read
// message without testing for null first.
TEST(ErrorResponse, BodyIsAlwaysMadeAndTakesOnlyText) {
    EXPECT_EQ(responseWithBody<ErrorResponse>(R"("no such dialog")").body->message, "no such dialog");
    for (const char* body : {R"({"message":"m"})", "null", "3"}) {
        const auto answer = responseWithBody<ErrorResponse>(body);
        ASSERT_NE(answer.body, nullptr) << body;
        EXPECT_FALSE(answer.body->message) << body;
    }
    // Built without responseWithBody, which would have added a body member.
    const ErrorResponse noBody(J("{}"));
    ASSERT_NE(noBody.body, nullptr);
    EXPECT_FALSE(noBody.body->message);
}

TEST(GetUserProfile, ProtocolMessage) {
    // The key is "nickname" in lower case although the member is nickName; the next answer uses
    // the member's spelling and gets nothing.
    const auto full = responseWithBody<GetUserProfile>(R"({"firstName":"Ada","lastName":"L","nickname":"al","userId":"123",
        "avatarUrl":"https://a/b.png","role":"agent","backgndImgUri":"u","description":"d","authenticatedData":"x",
        "privateData":{"mobileNum":"+1","mail":"a@b","pushNotificationData":{"serviceName":"s","certName":"c","token":"t"}}})");
    ASSERT_NE(full.body, nullptr);
    const auto& b = *full.body;
    EXPECT_EQ(b.firstName, "Ada");
    EXPECT_EQ(b.lastName, "L");
    EXPECT_EQ(b.nickName, "al");
    EXPECT_EQ(b.userId, "123");
    EXPECT_EQ(b.avatarUrl, "https://a/b.png");
    EXPECT_EQ(b.role, "agent");
    EXPECT_EQ(b.backgndImgUri, "u");
    EXPECT_EQ(b.description, "d");
    EXPECT_EQ(b.authenticatedData, "x");
    ASSERT_NE(b.privateData, nullptr);
    EXPECT_EQ(b.privateData->mobileNum, "+1");
    EXPECT_EQ(b.privateData->mail, "a@b");
    ASSERT_NE(b.privateData->pushNotificationData, nullptr);
    EXPECT_EQ(b.privateData->pushNotificationData->serviceName, "s");
    EXPECT_EQ(b.privateData->pushNotificationData->certName, "c");
    EXPECT_EQ(b.privateData->pushNotificationData->token, "t");

    // A wrong type costs only the member it belongs to: mobileNum survives beside a
    // pushNotificationData that is a list, and the profile survives a numeric userId.
    const auto wrong = responseWithBody<GetUserProfile>(R"({"nickName":"N","userId":123,"firstName":null,
        "privateData":{"mobileNum":"+1","pushNotificationData":[]}})");
    ASSERT_NE(wrong.body, nullptr);
    EXPECT_FALSE(wrong.body->nickName || wrong.body->userId || wrong.body->firstName);
    ASSERT_NE(wrong.body->privateData, nullptr);
    EXPECT_EQ(wrong.body->privateData->mobileNum, "+1");
    EXPECT_EQ(wrong.body->privateData->pushNotificationData, nullptr);

    // An empty object still makes a privateData with empty members, whereas text in its place
    // makes none.
    const auto empty = responseWithBody<GetUserProfile>(R"({"privateData":{}})");
    ASSERT_NE(empty.body->privateData, nullptr);
    EXPECT_FALSE(empty.body->privateData->mobileNum || empty.body->privateData->mail);
    EXPECT_EQ(responseWithBody<GetUserProfile>(R"({"privateData":"p"})").body->privateData, nullptr);

    for (const char* body : {R"("s")", "1", "[]", "null"}) {
        const auto none = responseWithBody<GetUserProfile>(body);
        EXPECT_EQ(none.body, nullptr) << body;
        EXPECT_EQ(none.kind, "resp");
    }
    // fullName belongs to the flat record read by fromKxCdnDictionary; the ordinary constructor
    // does not take it as a first name.
    EXPECT_FALSE(GetUserProfile(J(R"({"fullName":"F","body":{}})")).body->firstName);
}

// fromKxCdnDictionary reads its members from the top level and makes a body even for an empty
// record. Members with a key in the record stay empty when that key is absent, while lastName,
// role, backgndImgUri and authenticatedData become empty text.
TEST(GetUserProfile, KxCdnRecord) {
    const auto empty = GetUserProfile::fromKxCdnDictionary(J("{}"));
    ASSERT_NE(empty.body, nullptr);
    const auto& e = *empty.body;
    EXPECT_FALSE(e.firstName || e.nickName || e.userId || e.avatarUrl || e.description);
    EXPECT_EQ(e.lastName, "");
    EXPECT_EQ(e.role, "");
    EXPECT_EQ(e.backgndImgUri, "");
    EXPECT_EQ(e.authenticatedData, "");
    EXPECT_EQ(e.privateData, nullptr);

    // The full name goes undivided into firstName, and employeeId supplies the description. A
    // nested "body" is not consulted, so its firstName cannot override "Ada L".
    const auto record = GetUserProfile::fromKxCdnDictionary(J(R"({"fullName":"Ada L","nickname":"al","id":"42",
        "pictureUrl":"https://p","employeeId":"E7","type":"t","body":{"firstName":"ignored"}})"));
    EXPECT_EQ(record.type, "t");
    EXPECT_EQ(record.body->firstName, "Ada L");
    EXPECT_EQ(record.body->nickName, "al");
    EXPECT_EQ(record.body->userId, "42");
    EXPECT_EQ(record.body->avatarUrl, "https://p");
    EXPECT_EQ(record.body->description, "E7");

    // The id follows the same strictness as elsewhere: the number 42 is not converted, and
    // "userId", the key of the ordinary form, is not read here.
    EXPECT_FALSE(GetUserProfile::fromKxCdnDictionary(J(R"({"id":42})")).body->userId);
    EXPECT_FALSE(GetUserProfile::fromKxCdnDictionary(J(R"({"userId":"42"})")).body->userId);
}

// Only an object under "token" produces a body, so a reader that has a body also has a token. The
// token's own members are all optional.
TEST(SecureFormReadOTKResponse, TokenIsRequiredForABody) {
    for (const char* body : {"{}", R"({"token":"t"})", R"({"token":[]})", R"({"token":null})", R"("t")"}) {
        EXPECT_EQ(responseWithBody<SecureFormReadOTKResponse>(body).body, nullptr) << body;
    }
    const auto empty = responseWithBody<SecureFormReadOTKResponse>(R"({"token":{}})");
    ASSERT_NE(empty.body, nullptr);
    ASSERT_NE(empty.body->token, nullptr);
    EXPECT_FALSE(empty.body->token->type || empty.body->token->readOtk || empty.body->token->writeOtk);

    // Two different reasons for an empty key: "readOTK" is spelled with the wrong case, and
    // writeOtk is a number. The type beside them is still kept.
    const auto keys = responseWithBody<SecureFormReadOTKResponse>(R"({"token":{"type":"FORM","readOTK":"r","writeOtk":5}})");
    EXPECT_EQ(keys.body->token->type, "FORM");
    EXPECT_FALSE(keys.body->token->readOtk);
    EXPECT_FALSE(keys.body->token->writeOtk);

    const auto full = responseWithBody<SecureFormReadOTKResponse>(R"({"token":{"type":"FORM","readOtk":"r","writeOtk":"w"}})");
    EXPECT_EQ(full.body->token->readOtk, "r");
    EXPECT_EQ(full.body->token->writeOtk, "w");
}

// Dates are divided by 1000 on reading, so 1500 becomes 1.5; a date of 0 is kept as 0.0 and not
// treated as missing. The skills come from "SkillIds" with a capital S, and tillWhen 3.0 is stored
// as the integer 3.
TEST(GetBrandProfile, Body) {
    const auto full = responseWithBody<GetBrandProfile>(R"({"brandId":"b","name":"N","description":"d","category":"c",
        "dateJoined":1500,"lastUpdated":0,"logoImg":"l","backgroundImg":"g","SkillIds":["s1","s2"],
        "defaultTTRs":{"NORMAL":3600},"delay":{"type":"OFFHOURS","tillWhen":3.0}})");
    ASSERT_NE(full.body, nullptr);
    const auto& b = *full.body;
    EXPECT_EQ(b.brandId, "b");
    EXPECT_EQ(b.name, "N");
    EXPECT_EQ(b.description, "d");
    EXPECT_EQ(b.category, "c");
    EXPECT_EQ(b.dateJoined, 1.5);
    EXPECT_EQ(b.lastUpdated, 0.0);
    EXPECT_EQ(b.logoImg, "l");
    EXPECT_EQ(b.backgroundImg, "g");
    EXPECT_EQ(b.skillIds, std::optional<std::vector<std::string>>({"s1", "s2"}));
    ASSERT_NE(b.defaultTTRs, nullptr);
    EXPECT_EQ(*b.defaultTTRs, J(R"({"NORMAL":3600})"));
    ASSERT_NE(b.delay, nullptr);
    EXPECT_EQ(b.delay->type, "OFFHOURS");
    EXPECT_EQ(b.delay->tillWhen, NumberValue(std::int64_t{3}));

    const auto empty = responseWithBody<GetBrandProfile>("{}");
    ASSERT_NE(empty.body, nullptr);
    EXPECT_FALSE(empty.body->brandId || empty.body->dateJoined || empty.body->skillIds);
    EXPECT_TRUE(empty.body->defaultTTRs == nullptr && empty.body->delay == nullptr);

    // The delay is made because it is an object, even though its only member is refused: 2.5 is
    // not whole. The lower-case "skillIds" is not recognised, so that member stays empty despite a
    // well-formed list.
    const auto wrong = responseWithBody<GetBrandProfile>(R"({"brandId":1,"name":true,"category":2,"dateJoined":"1500",
        "skillIds":["s"],"defaultTTRs":[],"delay":{"tillWhen":2.5}})");
    EXPECT_FALSE(wrong.body->brandId || wrong.body->name || wrong.body->category || wrong.body->dateJoined);
    EXPECT_FALSE(wrong.body->skillIds);
    EXPECT_EQ(wrong.body->defaultTTRs, nullptr);
    ASSERT_NE(wrong.body->delay, nullptr);
    EXPECT_FALSE(wrong.body->delay->tillWhen);

    // One element that is not text drops the whole list instead of shortening it to "s". An empty
    // list, by contrast, is kept as an empty vector.
    EXPECT_FALSE(responseWithBody<GetBrandProfile>(R"({"SkillIds":["s",1]})").body->skillIds);
    EXPECT_EQ(responseWithBody<GetBrandProfile>(R"({"SkillIds":[]})").body->skillIds, std::vector<std::string>{});
    EXPECT_FALSE(responseWithBody<GetBrandProfile>(R"({"delay":{"tillWhen":"3"}})").body->delay->tillWhen);
    // Being a number is not enough: 1e300 lies outside the 64-bit range and is dropped like the
    // text "3".
    EXPECT_FALSE(responseWithBody<GetBrandProfile>(R"({"delay":{"tillWhen":1e300}})").body->delay->tillWhen);
    EXPECT_EQ(responseWithBody<GetBrandProfile>(R"({"delay":"OFFHOURS"})").body->delay, nullptr);
}

}  // namespace
}  // namespace orvanta
