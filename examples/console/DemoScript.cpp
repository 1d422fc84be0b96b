/*
 * Turns a script's text into an ordered list of steps and, separately, checks a run's replies
 * against expected texts. Loading reads the whole file, passes its text to the parser and then
 * resolves the photo paths, which the parser leaves as written. Parsing stops at the first bad
 * line, so a result with an error can still hold the steps before it: check the error before using
 * the steps.
 */
#include "examples/console/DemoScript.h"

#include "examples/console/ConsoleCommand.h"
#include "examples/console/DemoOptions.h"

#include <charconv>
#include <fstream>
#include <sstream>
#include <tuple>

namespace orvanta::console {

DemoScript::Parsed DemoScript::parse(const std::string& text) {
    Parsed parsed;
    std::istringstream in(text);
    std::string raw;
    std::size_t number = 0;
    double timeout = 30.0;
    while (std::getline(in, raw)) {
        // Counted before blank lines and comments are skipped, so the number in an error matches
        // the line in the file.
        ++number;
        const std::string line = trimmed(raw);
        if (line.empty() || line[0] == '#') continue;
        const auto space = line.find_first_of(" \t");
        const std::string word = line.substr(0, space);
        const std::string rest = space == std::string::npos ? std::string() : trimmed(line.substr(space + 1));
        const std::string where = "line " + std::to_string(number) + ": ";
        if (word == "timeout") {
            double seconds = 0;
            const auto* end = rest.data() + rest.size();
            const auto [stop, error] = std::from_chars(rest.data(), end, seconds);
            // The whole rest must be the number: "5s" stops short of the end and is refused, as is
            // an empty rest. Written as !(seconds > 0), the test also refuses NaN, which seconds
            // <= 0 would let through.
            if (error != std::errc() || stop != end || !(seconds > 0) || seconds > 3600) {
                parsed.error = where + "timeout takes a number of seconds (up to 3600)";
                return parsed;
            }
            // Each step copies the value in force when its line is read, so a change here leaves
            // the earlier steps as they were.
            timeout = seconds;
        } else if (word == "size") {
            const auto size = DemoOptions::parseScreenSize(rest);
            if (!size) {
                parsed.error = where + "size takes COLUMNSxROWS, from 40x12 to 400x200";
                return parsed;
            }
            Step step{Step::Kind::size, rest, timeout, number};
            std::tie(step.columns, step.rows) = *size;
            parsed.script.steps.push_back(step);
        } else if (word == "send" || word == "expect" || word == "photo" || word == "tap") {
            if (rest.empty()) {
                parsed.error = where + word + (word == "photo" ? " needs a file" : " needs a text");
                return parsed;
            }
            const auto kind = word == "send"     ? Step::Kind::send
                              : word == "expect" ? Step::Kind::expect
                              : word == "photo"  ? Step::Kind::photo
                                                 : Step::Kind::tap;
            parsed.script.steps.push_back({kind, rest, timeout, number});
        } else {
            parsed.error = where + "unknown step \"" + word + "\" (send, expect, photo, tap, size, timeout)";
            return parsed;
        }
    }
    if (parsed.script.steps.empty()) parsed.error = "the script has no send or expect step";
    return parsed;
}

DemoScript::Parsed DemoScript::load(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) {
        Parsed parsed;
        parsed.error = "cannot read " + file.string();
        return parsed;
    }
    std::ostringstream text;
    text << in.rdbuf();
    auto parsed = parse(text.str());
    // A photo's file is found beside the script.
    for (auto& step : parsed.script.steps) {
        // With the script at demo/run.txt, "pics/../cat.png" becomes "demo/cat.png"; an absolute
        // path stays as written.
        if (step.kind == Step::Kind::photo && std::filesystem::path(step.text).is_relative()) {
            step.text = (file.parent_path() / step.text).lexically_normal().string();
        }
    }
    return parsed;
}

bool ReplyMatcher::take(const std::string& expected) {
    for (std::size_t i = next_; i < replies_.size(); ++i) {
        if (replies_[i].find(expected) != std::string::npos) {
            // Replies passed over on the way to the match are used up too: after "Done" is taken
            // from "Wait", "Done", a later "Wait" needs a new reply. Without a match next_ stays
            // put, so the same text can be tried again once more replies arrive.
            next_ = i + 1;
            return true;
        }
    }
    return false;
}

}  // namespace orvanta::console
