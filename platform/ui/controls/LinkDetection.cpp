#include "platform/ui/controls/LinkDetection.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <regex>

namespace platform::ui {

namespace {

using Link = AttributedLabel::Link;

struct Match {
    std::size_t begin = 0;  // bytes
    std::size_t end = 0;
    Link::Kind kind = Link::Kind::url;
    std::string value;
    bool asked = true;
};

bool isClosingPunctuation(char c) { return std::string_view(".,;:!?'\")]}>").find(c) != std::string_view::npos; }

void addMatches(const std::string& text, const std::regex& pattern, std::vector<Match>& into,
                const std::function<bool(Match&)>& accept) {
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it) {
        Match match;
        match.begin = static_cast<std::size_t>(it->position(0));
        match.end = match.begin + static_cast<std::size_t>(it->length(0));
        const bool overlaps = std::any_of(into.begin(), into.end(), [&](const Match& taken) {
            return match.begin < taken.end && taken.begin < match.end;
        });
        if (!overlaps && accept(match)) into.push_back(std::move(match));
    }
}

}  // namespace

std::vector<AttributedLabel::Link> detectLinks(const std::string& text, unsigned types) {
    // Addresses stop at white space and at characters that never stand unencoded in one.
    static const std::regex address(R"((?:\b[Hh][Tt][Tt][Pp][Ss]?://|\bwww\.)[^\s<>"]+)");
    static const std::regex email(R"([A-Za-z0-9._%+-]+@[A-Za-z0-9-]+(?:\.[A-Za-z0-9-]+)*\.[A-Za-z]{2,})");
    static const std::regex phone(R"(\+?\(?\d[\d ().-]{5,}\d)");

    // Addresses are found even when not asked for: the digits in one are no phone number.
    const bool linksAsked = (types & TextCheckingTypeLink) != 0;
    std::vector<Match> matches;
    {
        addMatches(text, address, matches, [&](Match& match) {
            const auto scheme = text.find("://", match.begin);
            const std::size_t prefix = scheme < match.end ? scheme + 3 - match.begin : 4;  // or "www."
            while (match.end > match.begin + prefix && isClosingPunctuation(text[match.end - 1])) --match.end;
            // Something must follow the scheme or "www.".
            if (match.end <= match.begin + prefix) return false;
            const std::string found = text.substr(match.begin, match.end - match.begin);
            match.value = scheme < match.end ? found : "http://" + found;
            match.asked = linksAsked;
            return true;
        });
        addMatches(text, email, matches, [&](Match& match) {
            match.value = "mailto:" + text.substr(match.begin, match.end - match.begin);
            match.asked = linksAsked;
            return true;
        });
    }
    if ((types & TextCheckingTypePhoneNumber) != 0) {
        addMatches(text, phone, matches, [&](Match& match) {
            const std::string found = text.substr(match.begin, match.end - match.begin);
            const auto digits = std::count_if(found.begin(), found.end(), [](unsigned char c) { return std::isdigit(c); });
            if (digits < 7 || digits > 15) return false;
            // A number inside a longer run of digits or letters is no phone number.
            if (match.end < text.size() && std::isalnum(static_cast<unsigned char>(text[match.end]))) return false;
            if (match.begin > 0 && std::isalnum(static_cast<unsigned char>(text[match.begin - 1]))) return false;
            match.kind = Link::Kind::phoneNumber;
            match.value = found;
            return true;
        });
    }
    std::sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) { return a.begin < b.begin; });
    std::vector<Link> links;
    for (const auto& match : matches) {
        if (!match.asked) continue;
        const std::size_t start = utf16::indexOfByte(text, match.begin);
        links.push_back({TextRange{start, utf16::indexOfByte(text, match.end) - start}, match.kind, match.value});
    }
    return links;
}

}  // namespace platform::ui
