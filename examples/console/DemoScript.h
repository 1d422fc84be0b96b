#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvanta::console {

// A conversation to run without a terminal. One step a line:
//   send TEXT       sends TEXT as the consumer
//   expect TEXT     waits for the next reply from the other side that contains TEXT
//   photo PATH      sends the picture in the file (relative to the script's folder) through the
//                   screen's photo menu and waits until it is delivered
//   tap TITLE       waits for a button with the title to be drawn and taps it
//   size COLSxROWS  the terminal takes a new size: the screen is laid out again and drawn
//   timeout SECONDS how long each later wait may take (30 by default)
// Blank lines and lines starting with '#' are skipped. The run succeeds only when every expected
// reply arrived in time.
class DemoScript {
public:
    struct Step {
        enum class Kind { send, expect, photo, tap, size };
        Kind kind = Kind::send;
        std::string text;
        double timeout = 30.0;  // seconds, for expect, photo and tap
        std::size_t line = 0;
        // For size: the new size in cells.
        int columns = 0;
        int rows = 0;
    };

    struct Parsed;
    static Parsed parse(const std::string& text);
    static Parsed load(const std::filesystem::path& file);

    std::vector<Step> steps;
};

struct DemoScript::Parsed {
    DemoScript script;
    std::optional<std::string> error;
};

// Matches the other side's replies, in the order they arrived, against the expectations: each
// expectation is met by a reply that arrived after the one that met the expectation before it.
class ReplyMatcher {
public:
    void replyArrived(std::string text) { replies_.push_back(std::move(text)); }
    // Consumes the first unconsumed reply that contains the text; false when none does yet.
    bool take(const std::string& expected);
    const std::vector<std::string>& replies() const { return replies_; }

private:
    std::vector<std::string> replies_;
    std::size_t next_ = 0;
};

}  // namespace orvanta::console
