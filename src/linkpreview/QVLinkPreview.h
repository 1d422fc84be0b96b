#pragma once

#include "persistence/services/HTMLParsedResponse.h"
#include "platform/ui/Image.h"

#include <functional>
#include <optional>
#include <string>

namespace orvanta {

// The composer's live preview of a link: the page's fields, the link that was typed, and the
// preview image once its download has arrived. The manager keeps the current one and tells
// it, through imageDownloadCompleted, when the image download ends (with nothing on failure).
struct QVLinkPreview : HTMLParsedResponse {
    using ImageDownloadCompleted = std::function<void(const std::optional<platform::ui::Image>&)>;

    QVLinkPreview(std::optional<std::string> originalURL, const HTMLParsedResponse& htmlParsedObject)
        : HTMLParsedResponse(htmlParsedObject), originalURL(std::move(originalURL)) {}

    // The image's file name inside the preview-image folder.
    std::optional<std::string> relativeImagePath;
    std::optional<platform::ui::Image> image;
    std::optional<std::string> originalURL;
    ImageDownloadCompleted imageDownloadCompleted;
};

}  // namespace orvanta
