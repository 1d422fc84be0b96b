#pragma once

#include <string>
#include <vector>

namespace orvanta::console {

// One line typed at the terminal: a text to send, or a command beside it.
//   TEXT            sends the text (a text that begins with '/' is typed as "//...")
//   /photo PATH     sends the photo in the file
//   /tap N          taps the button or link drawn with the number N
//   /scroll up|down|bottom
//   /list           shows the list of conversations
//   /brand ID       shows the conversation with another brand
//   /reset          wipes what the library keeps about this consumer
//   /help, /quit
struct ConsoleCommand {
    enum class Kind { text, photo, tap, scroll, list, brand, reset, help, quit, invalid };
    enum class Scroll { up, down, bottom };

    Kind kind = Kind::invalid;
    // The text to send, the photo's path, the brand; for invalid, why.
    std::string argument;
    // For invalid: why in fewer words, longest first, for a narrow status line.
    std::vector<std::string> shorter;
    int number = 0;
    Scroll scroll = Scroll::down;

    static ConsoleCommand parse(const std::string& line);

    // A command as /help lists it: what is typed, what it does (may be empty) and a word aside
    // that is shown however short the list must be ("this one's id: ...").
    struct HelpEntry {
        std::string command;
        std::string what;
        std::string aside;
    };
    // The commands, with the brand the console started with (the id /brand takes).
    static std::vector<HelpEntry> helpEntries(const std::string& brandId);
    // helpEntries as lines of text, each command in a column before what it does.
    static std::string help(const std::string& brandId);
};

// The text without the blanks around it; typed lines and script lines are read alike.
std::string trimmed(const std::string& text);

}  // namespace orvanta::console
