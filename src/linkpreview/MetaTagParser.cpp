/*
 * Turns a page's text into the keyed values a link preview is built from. The parse narrows the
 * text to its head when it finds one, cuts out the meta tags, and looks for each wanted key in a
 * lower-cased copy of the tags while taking the value from the original. Texts and addresses
 * gather in two sets because they are decoded differently, then merge into one; the page's own
 * address and the rule for images are applied last. No state is kept between calls.
 */
#include "linkpreview/MetaTagParser.h"

#include "foundation/logging/LogsManager.h"
#include "linkpreview/HtmlTextDecoder.h"
#include "linkpreview/PreviewURL.h"
#include "session/support/DescriptionText.h"

namespace orvanta {

namespace {

// Changes ASCII letters only and never the length, so UTF-8 text passes through intact and a
// position found in a lowered copy is also right in the original.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = lower(c);
    return result;
}

bool isLineBreak(char c) { return c == '\n' || c == '\r'; }

bool contains(std::string_view text, const std::string& part) { return text.find(part) != std::string_view::npos; }

// Addresses among the parsed values: logged as their scheme and host only.
bool isAddressKey(const std::string& key) { return key == OGTag::url.key || key == OGTag::image.key; }

}  // namespace

// The result is a view into html, so the caller's text must outlive it. With "<head>" at 6 and
// "</head>" at 40, it starts at 12 and is 28 bytes long.
std::optional<std::string_view> MetaTagParser::getHeadFromHTMLString(std::string_view html) {
    const auto open = html.find("<head>");
    const auto close = html.find("</head>");
    if (open == std::string_view::npos || close == std::string_view::npos || close <= open) return std::nullopt;
    const auto start = open + std::string_view("<head>").size();
    if (close < start) return std::nullopt;
    return html.substr(start, close - start);
}

std::vector<std::string> MetaTagParser::metaTags(std::string_view text) {
    std::vector<std::string> tags;
    // Searched in place of the text so that "<META" is found too. The tags are cut from the
    // original at the same positions, which keeps the case of their values.
    const std::string lowerText = lowered(text);
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t start = lowerText.find("<meta", at);
        if (start == std::string::npos) break;
        std::size_t end = start + 5;
        while (end < text.size() && text[end] != '>' && !isLineBreak(text[end])) ++end;
        if (end < text.size() && text[end] == '>') {
            tags.emplace_back(text.substr(start, end + 1 - start));
        }
        // A "<meta" without its ">" before the line ends: every later "<meta" on that line
        // stops at the same place, so the search goes on after it, in one pass over the text.
        at = end + 1;
    }
    return tags;
}

std::optional<std::string> MetaTagParser::getContent(std::string_view metaText) {
    static constexpr std::string_view attribute = "content=";
    std::size_t at = 0;
    // A "content=" with no quote right after it, or whose quote never closes, does not end the
    // search: it moves on past the equals sign to the next one. An empty quoted value comes back
    // as an empty string, not as nothing, and parse skips it.
    while ((at = metaText.find(attribute, at)) != std::string_view::npos) {
        const std::size_t quoteAt = at + attribute.size();
        if (quoteAt < metaText.size() && (metaText[quoteAt] == '"' || metaText[quoteAt] == '\'')) {
            const char quote = metaText[quoteAt];
            const auto close = metaText.find(quote, quoteAt + 1);
            if (close != std::string_view::npos) return std::string(metaText.substr(quoteAt + 1, close - quoteAt - 1));
        }
        at = quoteAt;
    }
    return std::nullopt;
}

std::optional<ParsedPage> MetaTagParser::parse(const std::string& pageURL, const std::string& baseURL,
                                               std::string_view html, const std::vector<OGTag>& tagsToParse,
                                               bool useNonOGTags) {
    if (html.empty()) {
        QVLOG_INFO("Failed to parse html data from an empty string");
        return std::nullopt;
    }
    std::string_view region = html;
    // Without an exact head the whole text is scanned. That covers a page cut at its size cap
    // before "</head>", and one that writes the tag in capitals, which the fetch accepts as the
    // end of the head but this search does not.
    if (const auto head = getHeadFromHTMLString(html)) {
        region = *head;
    } else {
        QVLOG_DEBUG("failed to get html header of url: " + DescriptionText::urlForLog(pageURL));
    }

    ParsedPage decodeSet;
    ParsedPage plainSet;
    const auto tags = metaTags(region);
    // Runs in step with tags by index: names are matched here, values are read from tags. A key in
    // tagsToParse must therefore be lower case to match.
    std::vector<std::string> lowerTags;
    lowerTags.reserve(tags.size());
    for (const auto& tag : tags) lowerTags.push_back(lowered(tag));
    // How many, not what they name: a page chooses its tags' names as it chooses its texts.
    if (!tags.empty()) {
        QVLOG_DEBUG("Metadata/OG tags found for url: " + DescriptionText::urlForLog(pageURL) + ": " +
                    std::to_string(tags.size()) + " meta tags");
    }

    for (const auto& descriptor : tagsToParse) {
        auto& target = descriptor.encodeHtml ? decodeSet : plainSet;
        // Made once per key, not once per tag: a page may hold thousands of tags.
        const std::string propertyQuoted = "property=\"og:" + descriptor.key + "\"";
        const std::string propertyApostrophe = "property='og:" + descriptor.key + "'";
        const std::string nameQuoted = "name=\"" + descriptor.key + "\"";
        const std::string nameApostrophe = "name='" + descriptor.key + "'";
        for (std::size_t i = 0; i < tags.size(); ++i) {
            const std::string_view tag = lowerTags[i];
            const bool property = contains(tag, propertyQuoted) || contains(tag, propertyApostrophe);
            const bool name = contains(tag, nameQuoted) || contains(tag, nameApostrophe);
            // A later property tag overwrites, while a name tag only fills a key that is still
            // missing. A name tag "A", then a property tag "B", then a name tag "C" for the same
            // key give "B". A tag that matches both ways counts as a property tag, and an empty
            // value never replaces one already found.
            if (property) {
                auto value = getContent(tags[i]);
                if (value && !value->empty()) target[descriptor.key] = std::move(*value);
            } else if (useNonOGTags && name) {
                auto value = getContent(tags[i]);
                if (value && !value->empty() && !target.count(descriptor.key)) target[descriptor.key] = std::move(*value);
            }
        }
    }

    for (auto& entry : decodeSet) {
        // When the decoder returns nothing, the value stays as the page wrote it.
        if (auto decoded = HtmlTextDecoder::decode(entry.second)) entry.second = std::move(*decoded);
    }
    // Addresses are attribute values too: "&amp;" in one stands for "&" in the address meant.
    for (auto& entry : plainSet) entry.second = HtmlTextDecoder::decodeCharacterReferences(entry.second);

    ParsedPage result = std::move(plainSet);
    for (auto& entry : decodeSet) result[entry.first] = std::move(entry.second);
    if (!pageURL.empty()) result["url"] = pageURL;
    {
        if (const auto image = result.find("image"); image != result.end()) {
            std::optional<std::string> absolute;
            // An address with a scheme is taken as it stands; one without is resolved, and only
            // against an http(s) base. The check that follows applies to both, so a "data:" image
            // is removed just like one that never became absolute.
            if (PreviewURL::scheme(image->second)) {
                absolute = image->second;
            } else if (PreviewURL::isHttp(baseURL)) {
                absolute = PreviewURL::resolve(baseURL, image->second);
            }
            if (absolute && PreviewURL::isHttp(*absolute)) {
                image->second = std::move(*absolute);
            } else {
                result.erase(image);
            }
        }
    }
    // The tags found and their lengths; a page's texts are the user's business and stay out of
    // the log, its addresses show their scheme and host.
    if (LogsManager::passes(LogLevel::DEBUG)) {
        // The opening bracket alone has size 1, which is how the loop knows to leave out the comma
        // before the first entry. A title of five bytes prints as ["title": 5 bytes].
        std::string printed = "[";
        for (const auto& [key, value] : result) {
            printed += (printed.size() > 1 ? ", \"" : "\"") + key + "\": " +
                       (isAddressKey(key) ? DescriptionText::urlForLog(value) : std::to_string(value.size()) + " bytes");
        }
        QVLOG_DEBUG("HTML Parsed with OpenGraph: " + printed + "]");
    }
    return result;
}

}  // namespace orvanta
