#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta {

// The kind of meta tags a page parse looks for.
enum class LinkPreviewTagType { og };

std::string_view rawValue(LinkPreviewTagType type);
std::optional<LinkPreviewTagType> linkPreviewTagTypeFromRaw(std::string_view text);

// One metadata key a page parse looks for: the name after "og:" in a property attribute and
// in a name attribute, and whether its value is HTML text to decode.
struct OGTag {
    std::string key;
    bool encodeHtml = false;

    static const OGTag title;
    static const OGTag url;
    static const OGTag image;
    static const OGTag description;
    static const OGTag site_name;

    // A new list each time: title, url, image, description, site_name.
    static std::vector<OGTag> linkPreviewTags();
};

}  // namespace orvanta
