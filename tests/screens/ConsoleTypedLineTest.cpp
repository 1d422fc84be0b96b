// The console's typed line: what the keys' bytes make of it, a key's escape sequence read whole
// and nothing else taken with it, however the bytes are split between reads and whenever the
// reads came.
#include "examples/console/TypedLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvanta::testing {
namespace {

using console::TypedLine;

// A read of the terminal: its bytes and when it came, in seconds.
struct Read {
    std::string bytes;
    double at = 0;
};

// A person's pause between two keys, and the gap a slow link can leave inside one key's sequence.
constexpr double Pause = 0.5;
constexpr double Split = TypedLine::EscapePatience / 4;

TEST(ConsoleTypedLineTest, KeysTheConsoleDoesNotUseChangeNothingAndTakeNoKeyAfterThem) {
    const struct {
        const char* what;
        std::vector<Read> reads;
        std::vector<std::string> sent;
        const char* left;  // what stays typed
    } cases[] = {
        {"a lone Esc, then a command", {{"\x1b", 0}, {"/help\r", Pause}}, {"/help"}, ""},
        {"Esc twice", {{"\x1b\x1b", 0}, {"ok\r", Pause}}, {"ok"}, ""},
        {"Esc and an arrow at once", {{"a\x1b\x1b[Ab", 0}}, {}, "ab"},
        {"Esc, then Enter", {{"ab\x1b\r", 0}}, {"ab"}, ""},
        {"arrows", {{"ab\x1b[A\x1b[B\x1b[C\x1b[Dc", 0}}, {}, "abc"},
        {"arrows in application mode", {{"a\x1bOA\x1bODb", 0}}, {}, "ab"},
        {"Home and End", {{"a\x1b[H\x1b[F\x1b[1~\x1b[4~\x1bOH\x1bOFb", 0}}, {}, "ab"},
        {"function keys", {{"a\x1bOP\x1bOS\x1b[15~\x1b[24~\x1b[[Ab", 0}}, {}, "ab"},
        {"a modified arrow", {{"a\x1b[1;5Cb", 0}}, {}, "ab"},
        {"a sequence split after Esc", {{"a\x1b", 0}, {"[15~b", Split}}, {}, "ab"},
        {"a sequence split in its parameters", {{"a\x1b[1", 0}, {"5~b", Split}}, {}, "ab"},
        {"a sequence split after its introducer", {{"a\x1bO", 0}, {"Pb", Split}}, {}, "ab"},
        {"a line ended inside a broken sequence", {{"a\x1b[1\rb", 0}}, {"a"}, "b"},
        {"Backspace after an arrow", {{"ab\x1b[D\x7f\r", 0}}, {"a"}, ""},
        // Esc, a pause, then a text: its first keys are keys, whatever they are.
        {"Esc, a pause, then O", {{"\x1b", 0}, {"Order 5 is late", Pause}}, {}, "Order 5 is late"},
        {"Esc, a pause, then [", {{"\x1b", 0}, {"[note] hi", Pause}}, {}, "[note] hi"},
        {"Esc at the end of a read, a pause, then [", {{"a\x1b", 0}, {"[15~b", Pause}}, {}, "a[15~b"},
        // Alt and a key: Esc and the key at once, the whole of its character.
        {"Alt and a letter", {{"a\x1bxb", 0}}, {}, "ab"},
        {"Alt and a letter a slow link split", {{"a\x1b", 0}, {"xb", Split}}, {}, "ab"},
        {"Alt and an accented letter", {{"a\x1b\xC3\xA9" "b", 0}}, {}, "ab"},
        {"Alt and an emoji", {{"a\x1b\xF0\x9F\x98\x80" "b", 0}}, {}, "ab"},
        {"Alt and Backspace", {{"ab\x1b\x7f", 0}}, {}, "ab"},
        {"Alt and O, a pause, then a key", {{"p\x1bO", 0}, {"k\r", Pause}}, {"pk"}, ""},
        {"Alt and [, a pause, then a key", {{"q\x1b[", 0}, {"n\r", Pause}}, {"qn"}, ""},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        TypedLine line;
        std::vector<std::string> sent;
        for (const auto& read : each.reads) {
            for (auto& ended : line.take(read.bytes, read.at)) sent.push_back(std::move(ended));
        }
        EXPECT_EQ(sent, each.sent);
        EXPECT_EQ(line.text(), each.left);
        EXPECT_FALSE(line.ended());
    }
}

}  // namespace
}  // namespace orvanta::testing
