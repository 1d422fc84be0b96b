#include "examples/console/DemoScript.h"

#include <charconv>
#include <fstream>
#include <sstream>

namespace orvanta::console {

namespace {

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

}  // namespace

DemoScript::Parsed DemoScript::parse(const std::string& text) {
    Parsed parsed;
    std::istringstream in(text);
    std::string raw;
    std::size_t number = 0;
    double timeout = 30.0;
    while (std::getline(in, raw)) {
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
            if (error != std::errc() || stop != end || !(seconds > 0) || seconds > 3600) {
                parsed.error = where + "timeout takes a number of seconds (up to 3600)";
                return parsed;
            }
            timeout = seconds;
        } else if (word == "send" || word == "expect") {
            if (rest.empty()) {
                parsed.error = where + word + " needs a text";
                return parsed;
            }
            parsed.script.steps.push_back(
                {word == "send" ? Step::Kind::send : Step::Kind::expect, rest, timeout, number});
        } else {
            parsed.error = where + "unknown step \"" + word + "\" (send, expect, timeout)";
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
    return parse(text.str());
}

bool ReplyMatcher::take(const std::string& expected) {
    for (std::size_t i = next_; i < replies_.size(); ++i) {
        if (replies_[i].find(expected) != std::string::npos) {
            next_ = i + 1;
            return true;
        }
    }
    return false;
}

}  // namespace orvanta::console
