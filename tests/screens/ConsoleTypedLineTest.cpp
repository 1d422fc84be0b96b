// The console's typed line: what the keys' bytes make of it, a key's escape sequence read whole
// and nothing else taken with it, however the bytes are split between reads.
#include "examples/console/TypedLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvanta::testing {
namespace {

using console::TypedLine;

TEST(ConsoleTypedLineTest, KeysTheConsoleDoesNotUseChangeNothingAndTakeNoKeyAfterThem) {
    const struct {
        const char* what;
        std::vector<std::string> reads;
        std::vector<std::string> sent;
        const char* left;  // what stays typed
    } cases[] = {
        {"a lone Esc, then a command", {"\x1b/help\r"}, {"/help"}, ""},
        {"a lone Esc in a read of its own", {"\x1b", "/help\r"}, {"/help"}, ""},
        {"Esc twice", {"\x1b\x1bok\r"}, {"ok"}, ""},
        {"Esc, then a letter", {"a\x1bx"}, {}, "ax"},
        {"arrows", {"ab\x1b[A\x1b[B\x1b[C\x1b[Dc"}, {}, "abc"},
        {"arrows in application mode", {"a\x1bOA\x1bODb"}, {}, "ab"},
        {"Home and End", {"a\x1b[H\x1b[F\x1b[1~\x1b[4~\x1bOH\x1bOFb"}, {}, "ab"},
        {"function keys", {"a\x1bOP\x1bOS\x1b[15~\x1b[24~\x1b[[Ab"}, {}, "ab"},
        {"a modified arrow", {"a\x1b[1;5Cb"}, {}, "ab"},
        {"a sequence split after Esc", {"a\x1b", "[15~b"}, {}, "ab"},
        {"a sequence split in its parameters", {"a\x1b[1", "5~b"}, {}, "ab"},
        {"a sequence split after its introducer", {"a\x1bO", "Pb"}, {}, "ab"},
        {"a line ended inside a broken sequence", {"a\x1b[1\rb"}, {"a"}, "b"},
        {"Backspace after an arrow", {"ab\x1b[D\x7f\r"}, {"a"}, ""},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        TypedLine line;
        std::vector<std::string> sent;
        for (const auto& read : each.reads) {
            for (auto& ended : line.take(read)) sent.push_back(std::move(ended));
        }
        EXPECT_EQ(sent, each.sent);
        EXPECT_EQ(line.text(), each.left);
        EXPECT_FALSE(line.ended());
    }
}

}  // namespace
}  // namespace orvanta::testing
