#include "platform/foundation/Utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::foundation {
namespace {

TEST(Utf8Test, AcceptsWellFormedTextAndRefusesEveryIllFormedSequence) {
    struct Case {
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"plain ascii", true},
        {"caf\xC3\xA9", true},
        {"\xE2\x82\xAC", true},                 // U+20AC
        {"\xF0\x9F\x98\x80", true},             // U+1F600
        {"\xF4\x8F\xBF\xBF", true},             // U+10FFFF, the last point
        {std::string("a\0b", 3), true},         // NUL is a character like any other
        {"\xC0\xAF", false},                    // overlong '/'
        {"\xE0\x80\xAF", false},                // overlong, three bytes
        {"\xF0\x80\x80\xAF", false},            // overlong, four bytes
        {"\xED\xA0\x80", false},                // a surrogate
        {"\xF4\x90\x80\x80", false},            // past U+10FFFF
        {"\xC3", false},                        // truncated at the end
        {"\xE2\x82", false},
        {"\xC3\x28", false},                    // continuation byte missing
        {"\x80", false},                        // lone continuation byte
        {"\xFF", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isValidUtf8(c.text), c.valid) << testing::PrintToString(c.text);
}

}  // namespace
}  // namespace platform::foundation
