/*
 * Checks the helpers placed around the nlohmann library for reading and writing JSON without
 * exceptions. Text passes through a parser bounded in bytes and depth, typed readers then take
 * members out of the value, and a writer turns values back into text. Bad input, a missing member
 * or a wrong type shows up as an empty optional or a null pointer, so callers test results instead
 * of catching errors.
 */
#include "platform/foundation/Json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace json = platform::foundation::json;
using Json = nlohmann::json;

namespace {

// Builds arrays inside one another with nothing in them: nested(2) is "[[]]", which has depth 2.
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

}  // namespace

TEST(JsonParse, AcceptsValidAndRefusesBadInputWithoutThrowing) {
    struct Case {
        std::string name;
        std::string text;
        bool valid;
    };
    // The two quotes and the filler add up to exactly DefaultMaxBytes. Adding one space later
    // leaves the JSON valid but one byte too long, so only the size limit can refuse it.
    const std::string big = "\"" + std::string(json::DefaultMaxBytes - 2, 'a') + "\"";
    // The unclosed inputs are invalid at any depth; what matters is that a million brackets end in
    // a refusal and do not exhaust the stack. "1e400" is well-formed JSON but too large for a
    // double, so it is refused as well.
    const std::vector<Case> cases = {
        {"object", R"({"a":1,"b":[true,null,"x"]})", true},
        {"scalar", " 12 ", true},
        {"string", R"("caf\u00e9 / ok")", true},
        {"empty", "", false},
        {"whitespace", "   ", false},
        {"unterminated", R"({"a":)", false},
        {"trailing comma", "[1,]", false},
        {"trailing text", "{} x", false},
        {"two values", "1 2", false},
        {"nan literal", "NaN", false},
        {"single quotes", "{'a':1}", false},
        {"comment", "// c\n{}", false},
        {"invalid utf-8", "\"\xff\xfe\"", false},
        {"raw control char", "\"a\x01\"", false},
        {"depth at limit", nested(json::DefaultMaxDepth), true},
        {"depth over limit", nested(json::DefaultMaxDepth + 1), false},
        {"deep objects", std::string(200, '{'), false},
        {"very deep unclosed", std::string(1'000'000, '['), false},
        {"exactly max bytes", big, true},
        {"over max bytes", big + " ", false},
        {"huge number", "1e400", false},
    };
    for (const auto& c : cases) {
        // Declared outside the macro so the result can be checked afterwards; if parse did throw,
        // it stays empty.
        std::optional<Json> parsed;
        EXPECT_NO_THROW(parsed = json::parse(c.text)) << c.name;
        EXPECT_EQ(parsed.has_value(), c.valid) << c.name;
    }
}

TEST(JsonParse, KeepsNumberKindsApartAndHonoursCustomBounds) {
    // 18446744073709551615 is 2^64 - 1, which fits only an unsigned 64-bit integer. Reading it as
    // a double would lose digits.
    auto value = json::parse(R"({"i":-3,"u":18446744073709551615,"f":200.0,"b":false,"n":null,"d":{"k":1},"d2":{"k":2}})");
    ASSERT_TRUE(value);
    EXPECT_TRUE((*value)["i"].is_number_integer());
    EXPECT_TRUE((*value)["u"].is_number_unsigned());
    EXPECT_TRUE((*value)["f"].is_number_float());
    EXPECT_TRUE((*value)["b"].is_boolean());
    EXPECT_TRUE((*value)["n"].is_null());
    EXPECT_EQ((*value)["d2"]["k"], 2);

    // The text is seven bytes long, so a bound of 6 refuses it and 7 accepts it: the limit is
    // inclusive.
    EXPECT_FALSE(json::parse("[1,2,3]", 6));
    EXPECT_TRUE(json::parse("[1,2,3]", 7));
    // The object is level one and the array inside it level two. A bare number has depth 0, so it
    // passes with a limit of 0 where "[]" does not.
    EXPECT_FALSE(json::parse(R"({"a":[1]})", 100, 1));
    EXPECT_TRUE(json::parse(R"({"a":[1]})", 100, 2));
    EXPECT_TRUE(json::parse("5", 100, 0));
    EXPECT_FALSE(json::parse("[]", 100, 0));

    // A repeated key is not an error, and the later value wins.
    auto repeated = json::parse(R"({"a":1,"a":2})");
    ASSERT_TRUE(repeated);
    EXPECT_EQ((*repeated)["a"], 2);
}

TEST(JsonExactInteger, TellsWholeNumbersFromEverythingElse) {
    struct Case {
        const char* name;
        Json value;
        std::optional<std::int64_t> expected;
    };
    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    const std::int64_t min = std::numeric_limits<std::int64_t>::min();
    // The edges of the range matter most. The largest int64 is 2^63 - 1, which a double cannot
    // hold and rounds to 2^63, so a float must be strictly below 2^63 to be accepted. -2^63 is
    // exact as a double and equals the minimum, so it is allowed.
    const std::vector<Case> cases = {
        {"integer", 200, 200},
        {"negative", -7, -7},
        {"float without fraction", 200.0, 200},
        {"negative zero", -0.0, 0},
        {"float with fraction", 200.5, std::nullopt},
        {"string", "200", std::nullopt},
        {"bool", true, std::nullopt},
        {"null", nullptr, std::nullopt},
        {"array", Json::array({1}), std::nullopt},
        {"huge float", 1e300, std::nullopt},
        {"nan", std::nan(""), std::nullopt},
        {"infinity", std::numeric_limits<double>::infinity(), std::nullopt},
        {"unsigned in range", static_cast<std::uint64_t>(max), max},
        {"unsigned over range", static_cast<std::uint64_t>(max) + 1, std::nullopt},
        {"int64 min", min, min},
        {"float 2^63", 9223372036854775808.0, std::nullopt},
        {"float -2^63", -9223372036854775808.0, min},
    };
    for (const auto& c : cases) EXPECT_EQ(json::exactInteger(c.value), c.expected) << c.name;

    // Parsed text keeps the same meaning.
    EXPECT_EQ(json::exactInteger(*json::parse("200.0")), 200);
    // The exponent makes the parser store a float, yet the value is whole and still counts as an
    // integer.
    EXPECT_EQ(json::exactInteger(*json::parse("2e2")), 200);
    EXPECT_EQ(json::exactInteger(*json::parse("200.5")), std::nullopt);
}

TEST(JsonMembers, AreAbsentForMissingMembersOtherTypesAndNonObjects) {
    const Json value = *json::parse(R"({"s":"text","b":true,"f":1.5,"i":200.0,"n":7,"o":{"x":1},"a":[1],"z":null})");

    EXPECT_EQ(json::string(value, "s"), "text");
    EXPECT_EQ(json::string(value, "n"), std::nullopt);
    EXPECT_EQ(json::string(value, "missing"), std::nullopt);
    EXPECT_EQ(json::boolean(value, "b"), true);
    EXPECT_EQ(json::boolean(value, "n"), std::nullopt);
    EXPECT_EQ(json::number(value, "f"), 1.5);
    // number() takes integers as well as floats, whereas integer() takes a float only when it has
    // no fraction, so "i" passes and "f" does not.
    EXPECT_EQ(json::number(value, "n"), 7.0);
    EXPECT_EQ(json::number(value, "b"), std::nullopt);
    EXPECT_EQ(json::number(value, "s"), std::nullopt);
    EXPECT_EQ(json::integer(value, "i"), 200);
    EXPECT_EQ(json::integer(value, "f"), std::nullopt);
    EXPECT_EQ(json::integer(value, "s"), std::nullopt);
    ASSERT_NE(json::object(value, "o"), nullptr);
    EXPECT_EQ(json::integer(*json::object(value, "o"), "x"), 1);
    EXPECT_EQ(json::object(value, "a"), nullptr);
    ASSERT_NE(json::array(value, "a"), nullptr);
    EXPECT_EQ(json::array(value, "o"), nullptr);
    // member() tells a null that is present from a missing key: the first gives a pointer to a
    // null value, the second a null pointer. The typed readers treat both as absent.
    ASSERT_NE(json::member(value, "z"), nullptr);
    EXPECT_TRUE(json::member(value, "z")->is_null());
    EXPECT_EQ(json::string(value, "z"), std::nullopt);

    // The array contains an object that does have "s", which shows that lookup does not descend
    // into elements.
    for (const Json& notObject : {Json(nullptr), Json("s"), Json(3), Json::array({Json::object({{"s", "x"}})})}) {
        EXPECT_EQ(json::member(notObject, "s"), nullptr);
        EXPECT_EQ(json::string(notObject, "s"), std::nullopt);
        EXPECT_EQ(json::object(notObject, "s"), nullptr);
    }
}

TEST(JsonStringify, NeverThrowsNeverEscapesSlashAndReplacesBadUtf8) {
    EXPECT_EQ(json::stringify(Json{{"url", "https://a.example/b"}}), R"({"url":"https://a.example/b"})");
    // The literal is split because "b" is a hex digit and would otherwise be read as part of the
    // \xff escape. The stray byte becomes U+FFFD, where the library's default setting would throw.
    EXPECT_EQ(json::stringify(Json("a\xff" "b")), "\"a\xEF\xBF\xBD" "b\"");
    // JSON has no way to write NaN, so it comes out as null.
    EXPECT_EQ(json::stringify(Json(std::nan(""))), "null");
    EXPECT_EQ(json::stringify(Json::parse(R"({"a":[1,2]})"), true), "{\n  \"a\": [\n    1,\n    2\n  ]\n}");
    // The fraction is kept, so the text parses back as a float and not as an integer.
    EXPECT_EQ(json::stringify(Json(200.0)), "200.0");
    // What was parsed comes back the same.
    const auto parsed = json::parse(R"({"a":"\u00e9\n","b":[null,false,-1,2.5,18446744073709551615]})");
    ASSERT_TRUE(parsed);
    // Both sides are optionals, so a failed second parse would also show up as a difference.
    EXPECT_EQ(json::parse(json::stringify(*parsed)), parsed);
}
