/*
 * Offers text searching, trimming, regex matching, link finding and path building as stateless
 * functions over the platform's text classes. Search positions count characters, so lastIndexOf
 * advances by Text::characterCount and not by byte sizes, while the path functions work on bytes,
 * which suits the one-byte "/" separator. The path functions lean on standardizedPath for single
 * separators and no trailing one. Link finding puts a cheap byte scan ahead of a detector that all
 * calls share.
 */
#include "foundation/additions/StringAdditions.h"

#include "foundation/logging/LogsManager.h"
#include "platform/foundation/LinkDetector.h"
#include "platform/foundation/Text.h"

namespace orvanta {

namespace {

using platform::foundation::Error;
using platform::foundation::LinkDetector;
using platform::foundation::Regex;
using platform::foundation::Text;
using platform::foundation::TextCheckingResult;

// Doubled separators collapsed, a trailing one dropped (the root "/" stays).
std::string standardizedPath(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (const char c : path) {
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out += c;
    }
    // The size test keeps the root: "//" has become "/" by now and stays, while "a//b/" has become
    // "a/b/" and ends as "a/b".
    if (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

const std::optional<LinkDetector>& linkDetector() {
    // Built on the first call, under the thread-safe initialization of local statics. A failed
    // build is kept as well, so firstURL then finds nothing for the rest of the process.
    static const std::optional<LinkDetector> detector = LinkDetector::make(LinkDetector::link);
    return detector;
}

// Every link the detector finds has a scheme's "://" or a domain, whose last dot a letter follows
// (an e-mail address too). Most chat texts have neither and need no detection at all.
bool mayHoldLink(std::string_view text) {
    if (text.find("://") != std::string_view::npos) return true;
    // In "Pay 3.50." a digit follows the first dot and nothing follows the last, so the scan ends
    // with false and the detector is not run.
    for (std::size_t dot = text.find('.'); dot != std::string_view::npos && dot + 1 < text.size();
         dot = text.find('.', dot + 1)) {
        const auto next = static_cast<unsigned char>(text[dot + 1]);
        // A byte of 0x80 or more starts a letter of another script, maybe.
        if ((next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') || next >= 0x80) return true;
    }
    return false;
}

}  // namespace

// An empty text gives true. "\n \n" gives false: the outer line breaks shield the space from the
// first trim, and it is still there after the second.
bool StringAdditions::containsWhitespacesOrNewlines(std::string_view text) {
    return trimNewlines(trimWhitespaces(text)).empty();
}

std::int64_t StringAdditions::indexOf(std::string_view text, std::string_view target) {
    return Text::indexOf(text, target, Text::Search::canonical);
}

// Literal, unlike the two-argument form: a composed accented letter does not match its decomposed
// spelling here.
std::int64_t StringAdditions::indexOf(std::string_view text, std::string_view target, std::int64_t startIndex) {
    return Text::indexOf(text, target, Text::Search::literal, startIndex);
}

// Walks forward from the first hit, resuming behind each one. For "ab" in "abcab" the first hit is
// 0, the search from 2 finds 3, and 3 + 2 reaches the length 5, so 3 is returned.
std::int64_t StringAdditions::lastIndexOf(std::string_view text, std::string_view target) {
    std::int64_t index = indexOf(text, target);
    if (index == -1) return -1;
    const std::int64_t targetLength = Text::characterCount(target);
    const std::int64_t textLength = Text::characterCount(text);
    for (;;) {
        // Once a hit touches the end of the text there is nothing left to search.
        if (index + targetLength >= textLength) return index;
        const std::int64_t next = indexOf(text, target, index + targetLength);
        if (next == -1) return index;
        index = next;
    }
}

std::string StringAdditions::subString(std::string_view text, std::int64_t from, std::int64_t length) {
    return Text::substring(text, from, length);
}

std::string StringAdditions::characterAt(std::string_view text, std::int64_t offset) {
    return Text::characterAt(text, offset);
}

std::optional<std::vector<std::string>> StringAdditions::matchForRegexInText(std::string_view text,
                                                                             std::string_view pattern) {
    Error error;
    const auto regex = Regex::cached(pattern, Regex::caseInsensitive, &error);
    if (!regex) {
        QVLOG_TRACE("invalid regex: " + error.localizedDescription());
        return std::nullopt;
    }
    std::vector<std::string> matches = regex->matchedTexts(text);
    // No match gives the same answer as an invalid pattern; only the TRACE line tells them apart.
    if (matches.empty()) return std::nullopt;
    return matches;
}

std::vector<TextCheckingResult> StringAdditions::getMatches(std::string_view text, std::string_view pattern,
                                                            Regex::Options options) {
    Error error;
    const auto regex = Regex::cached(pattern, options, &error);
    if (!regex) {
        QVLOG_TRACE(error.localizedDescription());
        return {};
    }
    return regex->matches(text);
}

std::optional<std::string> StringAdditions::firstURL(std::string_view text, bool shouldIncludeEmails) {
    // The scan may pass a text without a link, but must not reject one that has a link, since the
    // detector never sees a rejected text.
    if (!mayHoldLink(text)) return std::nullopt;
    const auto& detector = linkDetector();
    if (!detector) return std::nullopt;
    for (const TextCheckingResult& match : detector->matches(text)) {
        if (!match.url()) continue;
        // A skipped mail link does not end the search; a later web link can still be returned.
        if (!shouldIncludeEmails && match.url()->find("mailto:") != std::string::npos) continue;
        return *match.url();
    }
    return std::nullopt;
}

std::string StringAdditions::replace(std::string_view text, std::string_view target, std::string_view replacement) {
    return Text::replacingOccurrences(text, target, replacement);
}

std::string StringAdditions::replaceWithString(std::string_view text, std::string_view target,
                                               std::string_view withString) {
    return Text::replacingOccurrences(text, target, withString);
}

std::string StringAdditions::removeWhitespaces(std::string_view text) {
    return replace(text, " ", "");
}

std::string StringAdditions::trimWhitespaces(std::string_view text) {
    return Text::trimming(text, Text::CharacterSet::whitespaces);
}

std::string StringAdditions::trimNewlines(std::string_view text) {
    return Text::trimming(text, Text::CharacterSet::newlines);
}

std::string StringAdditions::stringByAppendingPathComponent(std::string_view path, std::string_view component) {
    if (path.empty()) return standardizedPath(component);
    if (component.empty()) return standardizedPath(path);
    std::string joined(path);
    // The separator is added unconditionally, since standardizedPath folds the extras: "a/" and
    // "/b" join as "a///b" and come out as "a/b".
    joined += '/';
    joined += component;
    return standardizedPath(joined);
}

std::string StringAdditions::stringByAppendingPathExtension(std::string_view path, std::string_view extension) {
    const std::string base = standardizedPath(path);
    if (extension.empty() || extension.find('/') != std::string_view::npos || base.empty() || base == "/") {
        // A refused extension hands back the path as it came, trailing separator included;
        // otherwise "docs/" with "txt" becomes "docs.txt".
        return std::string(path);
    }
    return base + "." + std::string(extension);
}

std::string StringAdditions::lastPathComponent(std::string_view path) {
    const std::string base = standardizedPath(path);
    if (base == "/") return base;
    const std::size_t slash = base.rfind('/');
    return slash == std::string::npos ? base : base.substr(slash + 1);
}

std::string StringAdditions::deleteLastPathComponent(std::string_view path) {
    const std::string base = standardizedPath(path);
    if (base == "/") return base;
    const std::size_t slash = base.rfind('/');
    if (slash == std::string::npos) return {};
    // Without this case "/a" would give an empty text and turn an absolute path into a relative
    // one.
    if (slash == 0) return "/";
    return base.substr(0, slash);
}

}  // namespace orvanta
