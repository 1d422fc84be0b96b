/*
 * Defines the metadata keys a link preview reads: texts are flagged for HTML decoding, addresses
 * are not. Keys are lower case because MetaTagParser matches them against lowered tags.
 */
#include "linkpreview/OGTag.h"

namespace orvanta {

std::string_view rawValue(LinkPreviewTagType) { return "og"; }

std::optional<LinkPreviewTagType> linkPreviewTagTypeFromRaw(std::string_view text) {
    if (text == "og") return LinkPreviewTagType::og;
    return std::nullopt;
}

const OGTag OGTag::title{"title", true};
const OGTag OGTag::url{"url", false};
const OGTag OGTag::image{"image", false};
const OGTag OGTag::description{"description", true};
const OGTag OGTag::site_name{"site_name", true};

// Copies the constants above, so it must not be called before they are initialised at program
// start.
std::vector<OGTag> OGTag::linkPreviewTags() { return {title, url, image, description, site_name}; }

}  // namespace orvanta
