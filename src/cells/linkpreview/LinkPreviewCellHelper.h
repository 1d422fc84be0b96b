#pragma once

#include <string>

namespace orvanta {

// Measures the texts of a link-preview item the way its labels show them.
class LinkPreviewCellHelper {
public:
    LinkPreviewCellHelper() = delete;

    // Height of the text at width: any number of lines for title and description, at most two
    // for the site name; 0 for an empty text.
    static double titleLabelHeight(double width, const std::string& text);
    static double descriptionLabelHeight(double width, const std::string& text);
    static double siteNameLabelHeight(double width, const std::string& text);
    // The three heights, each capped at its label's maximum.
    static double labelsHeight(double width, const std::string& titleText, const std::string& descriptionText,
                               const std::string& siteName);
};

}  // namespace orvanta
