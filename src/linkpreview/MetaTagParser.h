#pragma once

#include "linkpreview/OGTag.h"
#include "linkpreview/ParsedPage.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta {

// Reads the Open Graph properties (and, when allowed, the named meta tags) of a page's text
// into the values a link preview shows.
class MetaTagParser {
public:
    MetaTagParser() = delete;

    // The text between the first "<head>" and the first "</head>" (exact, case-sensitive);
    // nothing when either is missing or they are out of order.
    static std::optional<std::string_view> getHeadFromHTMLString(std::string_view html);
    // Every "<meta ...>" of the text (any case), in document order; a tag that spans lines is
    // not one.
    static std::vector<std::string> metaTags(std::string_view text);
    // The content attribute's value of one meta tag: in double quotes or apostrophes, up to
    // the quote that opened it. Nothing without a lower-case "content=" and a quoted value.
    static std::optional<std::string> getContent(std::string_view metaText);

    // Scans html for tags: a property tag ("og:" + key) wins over a name tag, the last
    // property tag and the first name tag count; name tags only with useNonOGTags. Values of
    // keys flagged encodeHtml are decoded. "url" is always pageURL (when not empty); an image
    // that is a relative reference is resolved against baseURL, and an image whose address is
    // not http(s) is dropped. Nothing for an empty page.
    static std::optional<ParsedPage> parse(const std::string& pageURL, const std::string& baseURL,
                                           std::string_view html, const std::vector<OGTag>& tagsToParse,
                                           bool useNonOGTags);
};

}  // namespace orvanta
