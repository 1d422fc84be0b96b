#include "platform/ui/controls/LinkDetection.h"

#include <algorithm>
#include <string_view>

namespace platform::ui {

namespace {

using Link = AttributedLabel::Link;

// Every scanner below moves forward only, so detection costs time linear in the text and a
// constant amount of stack, whatever the text holds.
struct Match {
    std::size_t begin = 0;  // bytes
    std::size_t end = 0;
    Link::Kind kind = Link::Kind::url;
    std::string value;
    bool asked = true;
    std::size_t reach = 0;  // where the scan of this match stopped, trailing punctuation included
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isAlnum(char c) { return isDigit(c) || isLetter(c); }
bool isWord(char c) { return isAlnum(c) || c == '_'; }
bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool isClosingPunctuation(char c) { return std::string_view(".,;:!?'\")]}>").find(c) != std::string_view::npos; }
bool isAddressCharacter(char c) { return !isSpace(c) && c != '<' && c != '>' && c != '"'; }
bool isMailLocal(char c) { return isAlnum(c) || std::string_view("._%+-").find(c) != std::string_view::npos; }
bool isLabelCharacter(char c) { return isAlnum(c) || c == '-'; }
bool isPhoneFiller(char c) { return isDigit(c) || std::string_view(" ().-").find(c) != std::string_view::npos; }

// Whether [begin, end) overlaps one of the first `count` matches.
bool overlapsFirst(const std::vector<Match>& taken, std::size_t count, std::size_t begin, std::size_t end) {
    for (std::size_t i = 0; i < count; ++i) {
        if (begin < taken[i].end && taken[i].begin < end) return true;
    }
    return false;
}

// The length of "http://", "https://" (any case) or "www." at `at`, 0 when none starts there.
std::size_t addressPrefix(std::string_view text, std::size_t at) {
    if (at > 0 && isWord(text[at - 1])) return 0;
    const auto startsWith = [&](std::string_view word, bool anyCase) {
        if (text.size() - at < word.size()) return false;
        for (std::size_t i = 0; i < word.size(); ++i) {
            const char c = anyCase ? lower(text[at + i]) : text[at + i];
            if (c != word[i]) return false;
        }
        return true;
    };
    if (startsWith("https://", true)) return 8;
    if (startsWith("http://", true)) return 7;
    if (startsWith("www.", false)) return 4;
    return 0;
}

// Addresses: a scheme or "www." after a word boundary, then everything up to white space or
// a character that never stands unencoded in one, less the punctuation that closes a sentence.
void findAddresses(std::string_view text, bool asked, std::vector<Match>& into) {
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t prefix = addressPrefix(text, at);
        std::size_t end = at + prefix;
        while (prefix > 0 && end < text.size() && isAddressCharacter(text[end])) ++end;
        if (prefix == 0 || end == at + prefix) {
            ++at;
            continue;
        }
        std::size_t kept = end;
        while (kept > at + prefix && isClosingPunctuation(text[kept - 1])) --kept;
        if (kept > at + prefix) {
            const std::string found(text.substr(at, kept - at));
            Match match{at, kept, Link::Kind::url, prefix == 4 ? "http://" + found : found, asked, end};
            into.push_back(std::move(match));
        }
        at = end;
    }
}

// The end of the mail domain that starts at `at` (just after "@"), 0 when there is none:
// labels of letters, digits and hyphens joined by single dots, and a last part of at least two
// letters after a dot. With several ways to end, the one with the most labels wins.
std::size_t mailDomainEnd(std::string_view text, std::size_t at) {
    std::size_t end = 0;
    std::size_t label = at;
    bool first = true;
    while (true) {
        std::size_t i = label;
        while (i < text.size() && isLabelCharacter(text[i])) ++i;
        if (i == label) break;  // an empty label ends the domain
        if (!first) {
            std::size_t letters = label;
            while (letters < i && isLetter(text[letters])) ++letters;
            if (letters - label >= 2) end = letters;
        }
        first = false;
        if (i >= text.size() || text[i] != '.') break;
        label = i + 1;
    }
    return end;
}

void findMailAddresses(std::string_view text, bool asked, std::vector<Match>& into, std::size_t takenBefore) {
    std::size_t searchFrom = 0;  // a match never starts inside the one before it
    std::size_t localStart = 0;  // where the run of local-part characters before `at` began
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '@') {
            if (!isMailLocal(text[at])) localStart = at + 1;
            continue;
        }
        const std::size_t begin = std::max(localStart, searchFrom);
        localStart = at + 1;
        if (begin == at) continue;
        const std::size_t end = mailDomainEnd(text, at + 1);
        if (end == 0) continue;
        searchFrom = end;
        if (!overlapsFirst(into, takenBefore, begin, end)) {
            into.push_back({begin, end, Link::Kind::url, "mailto:" + std::string(text.substr(begin, end - begin)), asked, end});
        }
        at = end - 1;
        localStart = end;
    }
}

// Phone numbers: an optional "+" and "(", a digit, then digits and the usual separators
// ending in a digit, seven to fifteen digits in all, not inside a longer run of letters or
// digits.
void findPhoneNumbers(std::string_view text, std::vector<Match>& into, std::size_t takenBefore) {
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t first = at;
        if (first < text.size() && text[first] == '+') ++first;
        if (first < text.size() && text[first] == '(') ++first;
        if (first >= text.size() || !isDigit(text[first])) {
            ++at;
            continue;
        }
        std::size_t run = first + 1;
        std::size_t lastDigit = std::string_view::npos;
        while (run < text.size() && isPhoneFiller(text[run])) {
            if (isDigit(text[run]) && run - (first + 1) >= 5) lastDigit = run;
            ++run;
        }
        if (lastDigit == std::string_view::npos) {
            // Any later start inside this run reaches the same end with less room.
            at = std::max(run, at + 1);
            continue;
        }
        const std::size_t end = lastDigit + 1;
        const auto digits = std::count_if(text.begin() + static_cast<std::ptrdiff_t>(at),
                                          text.begin() + static_cast<std::ptrdiff_t>(end), isDigit);
        const bool alone = (end >= text.size() || !isAlnum(text[end])) && (at == 0 || !isAlnum(text[at - 1]));
        if (digits >= 7 && digits <= 15 && alone && !overlapsFirst(into, takenBefore, at, end)) {
            into.push_back({at, end, Link::Kind::phoneNumber, std::string(text.substr(at, end - at)), true, end});
        }
        at = end;
    }
}

// The byte length of the first `characters` characters of text (whole UTF-8 sequences).
std::size_t prefixBytes(const std::string& text, std::size_t characters) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (count == characters) return i;
            ++count;
        }
    }
    return text.size();
}

}  // namespace

std::vector<AttributedLabel::Link> detectLinks(const std::string& text, unsigned types) {
    const std::string_view scanned(text.data(), prefixBytes(text, maxDetectedCharacters));

    // Addresses are found even when not asked for: the digits in one are no phone number.
    const bool linksAsked = (types & TextCheckingTypeLink) != 0;
    std::vector<Match> matches;
    findAddresses(scanned, linksAsked, matches);
    findMailAddresses(scanned, linksAsked, matches, matches.size());
    if ((types & TextCheckingTypePhoneNumber) != 0) findPhoneNumbers(scanned, matches, matches.size());
    // A match that runs into the end of the searched part may go on past it: no link is better
    // than one to a cut address or number.
    if (scanned.size() < text.size()) {
        std::erase_if(matches, [&](const Match& match) { return match.reach >= scanned.size(); });
    }
    std::sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) { return a.begin < b.begin; });

    // One walk turns the sorted byte offsets into UTF-16 indexes.
    std::vector<Link> links;
    std::size_t byte = 0;
    std::size_t unit = 0;
    const auto unitAt = [&](std::size_t offset) {
        while (byte < offset) {
            const auto lead = static_cast<unsigned char>(scanned[byte]);
            std::size_t length = 1;
            if (lead >= 0xF0 && lead < 0xF8) length = 4;
            else if (lead >= 0xE0 && lead < 0xF0) length = 3;
            else if (lead >= 0xC0 && lead < 0xE0) length = 2;
            std::size_t valid = 1;
            while (valid < length && byte + valid < scanned.size() &&
                   (static_cast<unsigned char>(scanned[byte + valid]) & 0xC0) == 0x80) ++valid;
            if (valid < length) length = 1;  // malformed: one unit per byte
            unit += length == 4 ? 2 : 1;
            byte += length;
        }
        return unit;
    };
    for (const auto& match : matches) {
        if (!match.asked) continue;
        const std::size_t start = unitAt(match.begin);
        links.push_back({TextRange{start, unitAt(match.end) - start}, match.kind, match.value});
    }
    return links;
}

}  // namespace platform::ui
