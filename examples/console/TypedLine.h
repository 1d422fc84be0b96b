#pragma once

#include <string>
#include <vector>

namespace orvanta::console {

// The line a person types at the terminal, kept by the console rather than by the terminal's
// own line discipline, so that every redraw can draw it again whole. It takes the keys' bytes
// read by read, each read with the time it came: characters are added, Backspace takes the last
// character away, Ctrl-U the whole line, Enter ends the line; other control characters and the
// keys the console does not use are ignored. Ctrl-D on an empty line ends the input.
//
// A terminal writes a key's escape sequence at once, so what came with an Esc decides what it
// was: a control sequence (ESC [, its parameters, up to its final byte), a single shift (ESC O
// and one byte), or Esc and one key (Alt and that key), none of which changes the line. An Esc
// that ends a read is a lone Esc unless the next read comes within EscapePatience (a sequence
// a slow link split); the same holds for ESC [ and ESC O (Alt+[ and Alt+O). What follows a
// lone Esc is a key of its own.
class TypedLine {
public:
    // Seconds within which a read still continues the sequence the read before ended in.
    static constexpr double EscapePatience = 0.025;

    // The lines ended by the bytes of one read, in order; at: when the read came, in seconds
    // on any clock the caller keeps to.
    std::vector<std::string> take(const std::string& bytes, double at);
    // What is typed so far on the line.
    const std::string& text() const { return text_; }
    bool ended() const { return ended_; }

private:
    void erase();

    std::string text_;
    // Where in a key's escape sequence the bytes are.
    enum class Escape { none, started, control, controlParameters, controlFinal, shifted, alternate };
    // Whether the byte is the next one of the sequence being read (false: the sequence ended
    // before it, and the byte is a key).
    bool continuesEscape(unsigned char c);

    Escape escape_ = Escape::none;
    // The bytes still to come of the character typed with Alt.
    int alternateBytesLeft_ = 0;
    // When the read that left a sequence open came.
    double escapeReadAt_ = 0;
    bool ended_ = false;
};

}  // namespace orvanta::console
