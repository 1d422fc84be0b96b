/*
 * Feeds JSON texts with repeated member names through two parsers, the message one in Utils and
 * RestAnswer, and checks both the value they keep and the warning they log. One table of cases
 * runs through a single loop, each under a freshly installed log capture. A second test gives the
 * counterpart: equal names in different objects must log no warning.
 */
#include "foundation/utilities/Utils.h"
#include "platform/foundation/Json.h"
#include "session/support/RestAnswer.h"

#include "session/support/SessionTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace orvanta;
using orvanta::testing::LogCapture;

namespace {

using ParseText = std::function<std::optional<nlohmann::json>(const std::string&)>;

std::vector<LogCapture::Line> repeatedMemberWarnings(const LogCapture& logs) {
    std::vector<LogCapture::Line> out;
    for (const auto& line : logs.lines())
        if (line.level == LogLevel::WARNING) out.push_back(line);
    return out;
}

// Every value below holds "secret": a value must never reach the log.
TEST(RepeatedMembersTest, EachHostileInputIsTakenWithItsLastValueAndLoggedOnceByItsMemberNeverItsContent) {
    const ParseText streamMessage = [](const std::string& text) { return Utils::JSONDictionaryFromString(text); };
    const ParseText restAnswer = [](const std::string& text) { return RestAnswer::parse(text); };
    const std::string longKey(500, 'k');
    struct Case {
        const char* name;
        ParseText parse;
        std::string text;
        std::string member;  // as the log names it
        nlohmann::json kept;
    };
    const std::vector<Case> cases = {
        {"top level", streamMessage, R"({"type":"secret-1","type":"secret-2"})", "member \"type\"",
         {{"type", "secret-2"}}},
        {"nested in a list", streamMessage,
         R"({"body":{"changes":[{"event":{"message":"secret-1","message":"secret-2"}}]}})",
         "member \"body.changes[].event.message\"",
         {{"body", {{"changes", {{{"event", {{"message", "secret-2"}}}}}}}}}},
        {"an object replaced by a later one", streamMessage, R"({"body":{"a":"secret-1"},"body":{"b":"secret-2"}})",
         "member \"body\"", {{"body", {{"b", "secret-2"}}}}},
        {"several in one message", streamMessage, R"({"a":"secret-1","a":"secret-2","b":{"c":"secret-3","c":"secret-4"}})",
         "member \"a\" is repeated, the last value is kept (2 repeated members in all)",
         {{"a", "secret-2"}, {"b", {{"c", "secret-4"}}}}},
        {"a key that would break the log line", streamMessage, "{\"a\\n\\\"b\":\"secret-1\",\"a\\n\\\"b\":\"secret-2\"}",
         "member \"a??b\"", {{"a\n\"b", "secret-2"}}},
        {"a long key", streamMessage, "{\"" + longKey + "\":\"secret-1\",\"" + longKey + "\":\"secret-2\"}",
         "member \"" + std::string(platform::foundation::json::ParseNotes::MaxPathBytes - 3, 'k') + "...\"",
         {{longKey, "secret-2"}}},
        {"a REST answer", restAnswer, R"({"code":200,"body":{"sequence":"secret-1","sequence":"secret-2"}})",
         "Dropped an earlier value in a REST answer: member \"body.sequence\" is repeated",
         {{"code", 200}, {"body", {{"sequence", "secret-2"}}}}},
        {"a REST answer's list", restAnswer, R"([{"id":"secret-1"},{"id":"secret-2","id":"secret-3"}])", "member \"[].id\"",
         nlohmann::json::array({{{"id", "secret-1"}}, {{"id", "secret-3"}}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case, so the count of one warning below holds nothing from the
        // case before.
        auto logs = LogCapture::install();
        const auto parsed = c.parse(c.text);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(*parsed, c.kept);
        const auto lines = repeatedMemberWarnings(*logs);
        // One line even when two members repeat: the case with several in one message names a, and
        // b.c shows only in the count of 2.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].text.find(c.member), std::string::npos) << lines[0].text;
        EXPECT_LT(lines[0].text.size(), 200u) << lines[0].text;
        EXPECT_FALSE(logs->anyContains("secret"));
    }
}

// Both elements of list lead to the same path, list[].id, so telling repeats by path alone would
// warn here; only a name met twice within one object counts.
TEST(RepeatedMembersTest, TheSameNameInSiblingObjectsIsNoRepetition) {
    auto logs = LogCapture::install();
    EXPECT_TRUE(Utils::JSONDictionaryFromString(R"({"a":{"id":1},"b":{"id":2},"list":[{"id":3},{"id":4}]})"));
    EXPECT_TRUE(RestAnswer::parse(R"([{"id":1},{"id":2}])"));
    EXPECT_TRUE(repeatedMemberWarnings(*logs).empty());
}

}  // namespace
