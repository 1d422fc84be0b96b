/*
 * Finds web links, mail addresses and phone numbers in text and reports them in order without
 * overlaps. matches collects candidates from findLinks and findPhoneNumbers, sorts them and keeps
 * the first of those that overlap. Link search is first narrowed to runs of characters that can
 * belong to a link; broad patterns then match, and code after them checks the domain ending, trims
 * punctuation and builds an ASCII URL. Positions count UTF-16 units, while URLs and phone texts
 * are UTF-8. Patterns, domain list and ICU objects are built on first use and then kept.
 */
#include "platform/foundation/LinkDetector.h"

#include "platform/foundation/IcuSupport.h"
#include "platform/foundation/Regex.h"
#include "platform/foundation/Text.h"

#include <unicode/idna.h>
#include <unicode/region.h>
#include <unicode/strenum.h>
#include <unicode/uniset.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <set>
#include <string>

namespace platform::foundation {

namespace {

// Characters that may continue a link: no white space, controls, format characters, symbols
// such as emoji, nor the characters that delimit links in prose.
constexpr const char* kBodyChar = R"([^\p{White_Space}\p{Z}\p{C}\p{So}\p{Sk}<>"{}|\\])";
// One host label: a letter or digit at both ends, hyphens only inside, and at most 1 + 61 + 1 = 63
// characters.
constexpr const char* kLabel = R"([\p{L}\p{N}](?:[\p{L}\p{N}\-]{0,61}[\p{L}\p{N}])?)";

// Labels that each end in a dot, then a last part of letters, which is captured. That capture is
// group 1 in bareLinkPattern and group 2 in emailPattern, where the optional "mailto:" comes
// first; findLinks relies on these numbers.
std::string domainPattern() {
    return std::string("(?:") + kLabel + R"(\.)+(\p{L}{2,63}))";
}

// The look-behind keeps a match from starting in the middle of a word. The tail runs on through
// punctuation, which findLinks trims afterwards.
const Regex& schemeLinkPattern() {
    static const Regex regex = *Regex::compile(std::string(R"((?<![\p{L}\p{N}+.\-])[A-Za-z][A-Za-z0-9+.\-]{0,31}://)") +
                                               kBodyChar + "+");
    return regex;
}

// The part before '@' has at most 64 characters and neither starts nor ends with a dot. The
// look-behind on ':' and '/' keeps the user part of a URL from being taken for a mail address.
const Regex& emailPattern() {
    static const Regex regex = *Regex::compile(
        std::string(R"((?<![\p{L}\p{N}._%+\-@:/])(mailto:)?[\p{L}\p{N}_%+\-](?:[\p{L}\p{N}._%+\-]{0,62}[\p{L}\p{N}_%+\-])?@)") +
            domainPattern() + R"((?![\p{L}\p{N}\-@]))",
        Regex::caseInsensitive);
    return regex;
}

// The look-behind keeps this from matching again inside a mail address or right after a scheme.
// The look-ahead stops the domain from ending inside a word or before an '@', as in the dotted
// name of a mail address. Port and path are optional.
const Regex& bareLinkPattern() {
    static const Regex regex = *Regex::compile(std::string(R"((?<![\p{L}\p{N}._%+\-@/:]))") + domainPattern() +
                                               R"((?![\p{L}\p{N}\-@])(?::\d{1,5})?(?:[/?#])" + kBodyChar + "*)?");
    return regex;
}

// A loose first pass that bounds length and ends; findPhoneNumbers then checks digit count and
// shape.
const Regex& phoneCandidatePattern() {
    static const Regex regex =
        *Regex::compile(R"((?<![\p{L}\p{N}+_/.\-])\+?\(?\d[\d().\- \u00A0]{4,24}\d(?![\p{L}\p{N}]))");
    return regex;
}

// An optional country code, an optional group in parentheses, then digit groups with one separator
// between them. "+1 (555) 123-4567" fits, while "123--4567" fails on the double hyphen.
const Regex& phoneShapePattern() {
    static const Regex regex =
        *Regex::compile(R"(^(?:\+\d{1,3}[ \u00A0.\-]?)?(?:\(\d{1,5}\)[ \u00A0.\-]?)?\d+(?:[ \u00A0.\-]\d+)*$)");
    return regex;
}

// Number shapes that are not phone numbers: dates, IPv4 addresses, decimals.
const Regex& notPhonePattern() {
    // These can pass the other checks: 1234567.89 has nine digits and a valid shape, and is ruled
    // out only here.
    static const Regex regex = *Regex::compile(
        R"(^(?:\d{4}[.\-]\d{1,2}[.\-]\d{1,2}|\d{1,2}[.\-]\d{1,2}[.\-]\d{2,4}|\d{1,3}(?:\.\d{1,3}){3}|\d+\.\d+)$)");
    return regex;
}

const std::set<std::string>& topLevelDomains() {
    static const std::set<std::string> domains = [] {
        std::set<std::string> names = {
            "com", "org", "net", "edu", "gov", "mil", "int", "info", "biz", "name", "pro", "aero", "coop",
            "museum", "mobi", "asia", "tel", "travel", "jobs", "cat", "post", "app", "dev", "page", "online",
            "site", "shop", "store", "tech", "blog", "cloud", "xyz", "top", "club", "live", "news", "email",
            "design", "art", "agency", "digital", "media", "network", "solutions", "services", "support",
            "company", "group", "world", "today", "life", "one", "global", "website", "space", "link", "help",
            "chat", "social", "bank", "finance", "health", "care", "games", "video", "music", "photo", "photos",
            "studio", "systems", "software", "academy", "education", "school", "university", "center", "city",
            "london", "paris", "berlin", "nyc", "tokyo", "io", "ai", "co", "me", "tv", "ly", "fm", "gg", "eu",
            "uk", "ac", "su", "amazon", "google", "apple", "microsoft",
        };
        // ICU's territory codes add the country domains, such as "de" from "DE". "uk" is in the
        // fixed list because the territory code is GB. If ICU gives no regions, the fixed names
        // still work.
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::StringEnumeration> regions(icu::Region::getAvailable(URGN_TERRITORY, status));
        if (U_SUCCESS(status) && regions) {
            while (const char* code = regions->next(nullptr, status)) {
                if (U_FAILURE(status)) break;
                std::string name(code);
                if (name.size() != 2) continue;
                std::transform(name.begin(), name.end(), name.begin(),
                               [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
                names.insert(name);
            }
        }
        return names;
    }();
    return domains;
}

// The list holds ASCII names, so a domain with a non-ASCII ending is found only when a scheme
// precedes it.
bool knownTopLevelDomain(const std::string& name) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return topLevelDomains().count(lower) > 0;
}

// Drops what prose puts after a link: sentence punctuation, quotes, closing brackets that
// the link does not open.
std::u16string_view trimTrailing(std::u16string_view link) {
    // Counts in what is left of the link, so each removal changes the next test. For "/x_(y))."
    // the dot goes, then one ')' as 2 > 1, and "/x_(y)" stays because the counts are equal.
    auto count = [&](char16_t c) { return std::count(link.begin(), link.end(), c); };
    while (!link.empty()) {
        const char16_t last = link.back();
        bool drop = std::u16string_view(u".,;:!?'*\u2026").find(last) != std::u16string_view::npos;
        if (last == u')') drop = count(u')') > count(u'(');
        if (last == u']') drop = count(u']') > count(u'[');
        if (last == u'}') drop = count(u'}') > count(u'{');
        if (!drop) break;
        link.remove_suffix(1);
    }
    return link;
}

// Null when ICU cannot make the converter; asciiHost then falls back to percent-encoding.
const icu::IDNA* idna() {
    static const std::unique_ptr<icu::IDNA> instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::IDNA> made(icu::IDNA::createUTS46Instance(UIDNA_DEFAULT, status));
        if (U_FAILURE(status)) made.reset();
        return made;
    }();
    return instance.get();
}

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Works on UTF-8 bytes, so "é" becomes "%C3%A9". An existing '%' is copied as it is, which keeps
// text that is already encoded from being encoded twice.
std::string percentEncodeNonAscii(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        }
    }
    return out;
}

// Turns "bücher" into "xn--bcher-kva"; an ASCII host is returned unchanged.
std::string asciiHost(std::string_view host) {
    if (isAscii(host)) return std::string(host);
    if (const icu::IDNA* converter = idna()) {
        icu::UnicodeString ascii;
        icu::IDNAInfo info;
        UErrorCode status = U_ZERO_ERROR;
        converter->nameToASCII(icu_support::unicode(host), ascii, info, status);
        // ICU reports bad labels in info, not in status, so both have to be checked.
        if (U_SUCCESS(status) && !info.hasErrors()) return icu_support::utf8(ascii);
    }
    return percentEncodeNonAscii(host);
}

// prefix + text with the host in ASCII and the rest percent-encoded where not ASCII.
std::string absoluteURL(std::string_view prefix, std::string_view text) {
    std::string_view rest = text;
    std::string head(prefix);
    // With a prefix given, a "://" in the text belongs to its path or query and must not be taken
    // for the scheme.
    if (const std::size_t scheme = rest.find("://"); scheme != std::string_view::npos && prefix.empty()) {
        head.append(rest.substr(0, scheme + 3));
        rest.remove_prefix(scheme + 3);
    }
    // Splits off user part, host and port, as the host alone goes through IDNA. In "u@host:80/p"
    // the authority ends at 9, hostStart is 2 and hostEnd is 6, which leaves "host"; "u@", ":80"
    // and "/p" are only percent-encoded.
    const std::size_t authorityEnd = std::min(rest.find_first_of("/?#"), rest.size());
    std::string_view authority = rest.substr(0, authorityEnd);
    const std::size_t at = authority.rfind('@');
    const std::size_t hostStart = at == std::string_view::npos ? 0 : at + 1;
    std::size_t hostEnd = authority.find(':', hostStart);
    if (hostEnd == std::string_view::npos) hostEnd = authority.size();
    std::string url = head;
    url += percentEncodeNonAscii(authority.substr(0, hostStart));
    url += asciiHost(authority.substr(hostStart, hostEnd - hostStart));
    url += percentEncodeNonAscii(authority.substr(hostEnd));
    url += percentEncodeNonAscii(rest.substr(authorityEnd));
    return url;
}

std::string mailtoURL(std::string_view address) {
    const std::size_t at = address.rfind('@');
    return "mailto:" + percentEncodeNonAscii(address.substr(0, at + 1)) + asciiHost(address.substr(at + 1));
}

// A find before overlaps are settled. The range refers to the whole text, and either url or phone
// is filled, depending on type.
struct Candidate {
    TextRange range;
    TextCheckingResult::Type type;
    std::string url;
    std::string phone;
};

std::string textOf(std::u16string_view text, TextRange range) {
    return Text::utf8(text.substr(static_cast<std::size_t>(range.location), static_cast<std::size_t>(range.length)));
}

const icu::UnicodeSet* bodyCharacters() {
    static const std::unique_ptr<icu::UnicodeSet> set = [] {
        UErrorCode status = U_ZERO_ERROR;
        // Parses the same expression the patterns use, so a run and a pattern agree on where a
        // link must end.
        auto made = std::make_unique<icu::UnicodeSet>(icu::UnicodeString(kBodyChar), status);
        if (U_FAILURE(status)) made.reset();
        else made->freeze();
        return made;
    }();
    return set.get();
}

// The runs of characters that can belong to a link and hold one of the characters every link
// has ('.', '@' or ':'). Links never cross a run's ends, so only these runs need the patterns.
std::vector<TextRange> linkRuns(std::u16string_view text) {
    std::vector<TextRange> runs;
    const icu::UnicodeSet* body = bodyCharacters();
    const auto length = static_cast<int32_t>(text.size());
    // Without the set the whole text becomes one run, and the patterns search all of it.
    if (body == nullptr) {
        runs.push_back(TextRange{0, length});
        return runs;
    }
    int32_t at = 0;
    while (at < length) {
        // span returns a length from the given start, so at is added back. In "see a.b now" the
        // run "see" has none of the three characters and is skipped, and "a.b" is kept as {4, 3}.
        at = body->span(text.data() + at, length - at, USET_SPAN_NOT_CONTAINED) + at;
        if (at >= length) break;
        const int32_t end = body->span(text.data() + at, length - at, USET_SPAN_CONTAINED) + at;
        const std::u16string_view run = text.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(end - at));
        if (run.find_first_of(u".@:") != std::u16string_view::npos) runs.push_back(TextRange{at, end - at});
        at = end;
    }
    return runs;
}

// Runs three passes that may find overlapping ranges; matches settles those later.
void findLinks(std::u16string_view text, std::vector<Candidate>& found) {
    const std::vector<TextRange> runs = linkRuns(text);
    if (runs.empty()) return;
    for (const TextCheckingResult& match : schemeLinkPattern().matches(text, runs)) {
        const TextRange whole = match.range();
        const std::u16string_view link = trimTrailing(text.substr(static_cast<std::size_t>(whole.location),
                                                                  static_cast<std::size_t>(whole.length)));
        const std::size_t separator = link.find(u"://");
        if (separator == std::u16string_view::npos || link.size() <= separator + 3) continue;
        const TextRange range{whole.location, static_cast<std::int64_t>(link.size())};
        found.push_back({range, TextCheckingResult::Type::link, absoluteURL({}, textOf(text, range)), {}});
    }
    for (const TextCheckingResult& match : emailPattern().matches(text, runs)) {
        if (!knownTopLevelDomain(textOf(text, match.rangeAt(2)))) continue;
        const TextRange whole = match.range();
        std::string address = textOf(text, whole);
        // Removes the seven characters because mailtoURL adds the prefix itself; the reported
        // range still covers them.
        if (match.rangeAt(1).found()) address.erase(0, 7);  // the "mailto:" written in the text
        found.push_back({whole, TextCheckingResult::Type::link, mailtoURL(address), {}});
    }
    for (const TextCheckingResult& match : bareLinkPattern().matches(text, runs)) {
        if (!knownTopLevelDomain(textOf(text, match.rangeAt(1)))) continue;
        const TextRange whole = match.range();
        // Trimming drops a sentence's '?' that the pattern took for the start of a query.
        const std::u16string_view link = trimTrailing(text.substr(static_cast<std::size_t>(whole.location),
                                                                  static_cast<std::size_t>(whole.length)));
        const TextRange range{whole.location, static_cast<std::int64_t>(link.size())};
        found.push_back({range, TextCheckingResult::Type::link, absoluteURL("http://", textOf(text, range)), {}});
    }
}

void findPhoneNumbers(std::u16string_view text, std::vector<Candidate>& found) {
    // Searches the whole text, not the link runs, because phone numbers may contain spaces and a
    // run ends at white space.
    for (const TextCheckingResult& match : phoneCandidatePattern().matches(text)) {
        const TextRange range = match.range();
        const std::string number = textOf(text, range);
        const auto digits = std::count_if(number.begin(), number.end(),
                                          [](char c) { return c >= '0' && c <= '9'; });
        // The candidate pattern bounds characters, not digits, so digits are counted here.
        if (digits < 7 || digits > 15) continue;
        if (!phoneShapePattern().firstMatch(number) || notPhonePattern().firstMatch(number)) continue;
        found.push_back({range, TextCheckingResult::Type::phoneNumber, {}, number});
    }
}

}  // namespace

// At least one type must be asked for, and a bit outside the two known ones is refused. The caller
// may pass a null error to get just the empty result.
std::optional<LinkDetector> LinkDetector::make(Types types, Error* error) {
    if (types == 0 || (types & ~(link | phoneNumber)) != 0) {
        if (error) {
            *error = Error(errorDomain, unsupportedTypesCode,
                           {{Error::LocalizedDescriptionKey,
                             std::string("The value \u201C") + std::to_string(types) + "\u201D is invalid."}});
        }
        return std::nullopt;
    }
    return LinkDetector(types);
}

std::vector<TextCheckingResult> LinkDetector::matches(std::string_view text) const {
    // The converted string lives until the inner call returns, so the view stays valid. The ranges
    // count UTF-16 units, not bytes of the UTF-8 input.
    return matches(std::u16string_view(Text::utf16(text)));
}

std::vector<TextCheckingResult> LinkDetector::matches(std::u16string_view text) const {
    std::vector<Candidate> found;
    if (types_ & link) findLinks(text, found);
    if (types_ & phoneNumber) findPhoneNumbers(text, found);
    // Earlier starts come first and, at the same start, the longer range, so the loop below
    // prefers the longer one.
    std::sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
        return a.range.location != b.range.location ? a.range.location < b.range.location
                                                    : a.range.length > b.range.length;
    });
    std::vector<TextCheckingResult> results;
    std::int64_t covered = 0;
    for (Candidate& candidate : found) {
        // covered is the end of the last accepted range. After 0 to 20 is taken, a candidate at 5
        // is dropped and one at 20 is kept.
        if (candidate.range.location < covered) continue;
        covered = candidate.range.end();
        if (candidate.type == TextCheckingResult::Type::phoneNumber) {
            results.emplace_back(candidate.type, std::vector<TextRange>{candidate.range}, std::nullopt,
                                 std::move(candidate.phone));
        } else {
            results.emplace_back(candidate.type, std::vector<TextRange>{candidate.range}, std::move(candidate.url));
        }
    }
    return results;
}

}  // namespace platform::foundation
