/*
 * Reads a typed line into a ConsoleCommand and lays out the help. parse trims the line, tells
 * texts from commands by the leading slash, then checks what follows the command word; a refusal
 * comes back as kind invalid with the reason in argument. helpEntries is the table that help
 * prints, but parse doesn't read it, so a new command has to be added in both places.
 */
#include "examples/console/ConsoleCommand.h"

#include "examples/console/DemoOptions.h"

#include <algorithm>
#include <charconv>

namespace orvanta::console {

// A newline is not among the blanks removed; a text of blanks alone comes back empty.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

namespace {

ConsoleCommand invalid(std::string why, std::vector<std::string> shorter = {}) {
    // kind keeps its default, which is already invalid.
    ConsoleCommand command;
    command.argument = std::move(why);
    command.shorter = std::move(shorter);
    return command;
}

}  // namespace

ConsoleCommand ConsoleCommand::parse(const std::string& raw) {
    const std::string line = trimmed(raw);
    ConsoleCommand command;
    // Has to come before line[0] is examined below.
    if (line.empty()) return invalid("nothing to send");
    if (line[0] != '/' || line.starts_with("//")) {
        command.kind = Kind::text;
        // One slash is dropped, so "//help" is sent as the text "/help".
        command.argument = line[0] == '/' ? line.substr(1) : line;
        return command;
    }
    const auto space = line.find_first_of(" \t");
    // For "/tap 3" the space is at 4, so the word is the 3 characters "tap". A lone "/" gives an
    // empty word and ends as an unknown command.
    const std::string word = line.substr(1, space == std::string::npos ? std::string::npos : space - 1);
    const std::string rest = space == std::string::npos ? std::string() : trimmed(line.substr(space + 1));
    if (word == "quit" || word == "help" || word == "list" || word == "reset") {
        if (!rest.empty()) return invalid("/" + word + " takes nothing after it");
        command.kind = word == "quit" ? Kind::quit : word == "help" ? Kind::help : word == "list" ? Kind::list : Kind::reset;
        return command;
    }
    if (word == "photo" || word == "brand") {
        if (rest.empty()) return invalid(word == "photo" ? "/photo needs the path of a picture file" : "/brand needs a brand id");
        // The rule broken before the id, which may be too long for the status line.
        if (const auto problem = word == "brand" ? DemoOptions::brandIdRuleBroken(rest) : std::nullopt)
            return invalid("/brand: " + problem->text + ": " + rest,
                           {"/brand: " + problem->text, "/brand: " + problem->brief});
        command.kind = word == "photo" ? Kind::photo : Kind::brand;
        // Blanks inside rest are kept, so a path with spaces needs no quotes.
        command.argument = rest;
        return command;
    }
    if (word == "tap") {
        int number = 0;
        const auto* end = rest.data() + rest.size();
        const auto [stop, error] = std::from_chars(rest.data(), end, number);
        // The whole of rest must be one positive int: "12" passes, "3x" stops before the end, and
        // a number too large for int sets error.
        if (rest.empty() || error != std::errc() || stop != end || number <= 0) {
            return invalid("/tap needs the number drawn beside a button or link", {"/tap needs the number of a button"});
        }
        command.kind = Kind::tap;
        command.number = number;
        return command;
    }
    if (word == "scroll") {
        command.kind = Kind::scroll;
        if (rest == "up") {
            command.scroll = Scroll::up;
        } else if (rest == "down" || rest.empty()) {
            command.scroll = Scroll::down;
        } else if (rest == "bottom") {
            command.scroll = Scroll::bottom;
        } else {
            // Returns a fresh command, so the scroll kind set above is dropped.
            return invalid("/scroll takes up, down or bottom");
        }
        return command;
    }
    return invalid("unknown command /" + word + " (/help lists them)", {"unknown command; /help lists them"});
}

std::vector<ConsoleCommand::HelpEntry> ConsoleCommand::helpEntries(const std::string& brandId) {
    return {
        {"TEXT", "sends the text when you press Enter", "//TEXT sends /TEXT"},
        {"/photo PATH", "sends the picture in the file", ""},
        {"/tap N", "taps the button or link drawn as [N ...] or ...[N]", ""},
        {"/scroll up|down|bottom", "", ""},
        {"/list", "the list of conversations", ""},
        {"/brand ID", "the conversation with another brand", "this one's id: " + brandId},
        {"/reset", "wipes what the library keeps about this consumer", ""},
        {"/help, /quit", "", ""},
    };
}

std::string ConsoleCommand::help(const std::string& brandId) {
    std::string text;
    for (const auto& entry : helpEntries(brandId)) {
        std::string line = "  " + entry.command;
        if (!entry.what.empty()) {
            // Pads to column 21: "  /tap N" has 8 characters and gets 13 blanks. A command too
            // long for the column still gets one blank.
            line.resize(std::max<std::size_t>(line.size() + 1, 21), ' ');
            line += entry.what;
        }
        if (!entry.aside.empty()) line += " (" + entry.aside + ")";
        text += line + "\n";
    }
    return text;
}

}  // namespace orvanta::console
