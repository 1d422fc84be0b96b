#pragma once

#include <string>
#include <vector>

namespace orvanta::console {

// The line a person types at the terminal, kept by the console rather than by the terminal's
// own line discipline, so that every redraw can draw it again whole. It takes the keys' bytes as
// they come: characters are added, Backspace takes the last character away, Ctrl-U the whole
// line, Enter ends the line; other control characters and the keys the console does not use are
// ignored. Such a key's escape sequence is read whole, however the reads split it: a control
// sequence (ESC [, its parameters, up to its final byte), a single shift (ESC O and one byte).
// An ESC followed by anything else is a lone Esc, which changes nothing, and what follows it is
// a key of its own. Ctrl-D on an empty line ends the input.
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
    // Where in a key's escape sequence the bytes are.
    enum class Escape { none, started, control, controlParameters, controlFinal, shifted };
    // Whether the byte is the next one of the sequence being read (false: the sequence ended
    // before it, and the byte is a key).
    bool continuesEscape(unsigned char c);

    Escape escape_ = Escape::none;
    bool ended_ = false;
};

}  // namespace orvanta::console
