#pragma once

#include <string>
#include <vector>

namespace orvanta::console {

// The line a person types at the terminal, kept by the console rather than by the terminal's
// own line discipline, so that every redraw can draw it again whole. It takes the keys' bytes as
// they come: characters are added, Backspace takes the last character away, Ctrl-U the whole
// line, Enter ends the line; the escape sequences of other keys (arrows, function keys) and
// other control characters are ignored. Ctrl-D on an empty line ends the input.
class TypedLine {
public:
    // The lines ended by the bytes, in order.
    std::vector<std::string> take(const std::string& bytes);
    // What is typed so far on the line.
    const std::string& text() const { return text_; }
    bool ended() const { return ended_; }

private:
    void erase();

    std::string text_;
    // An escape sequence being skipped: 1 after ESC, 2 inside a control sequence.
    int escape_ = 0;
    bool ended_ = false;
};

}  // namespace orvanta::console
