#pragma once

#include "platform/ui/Image.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvanta {

// What the composer's strip shows of a link's preview. The preview's image download calls
// imageDownloadCompleted once, with the image or with nothing, on the main queue.
struct RealTimeLinkPreview {
    std::optional<std::string> url;
    std::optional<std::string> title;
    std::optional<std::string> description;
    std::optional<platform::ui::Image> image;
    std::function<void(std::optional<platform::ui::Image>)> imageDownloadCompleted;
};

// Answers of a link-preview builder, always on the main queue.
class LinkPreviewBuildingDelegate {
public:
    virtual ~LinkPreviewBuildingDelegate() = default;
    virtual void linkPreviewDataRecieved(const std::shared_ptr<RealTimeLinkPreview>& linkPreview, bool isNewURL) = 0;
    virtual void noLinkPreviewData() = 0;
};

// Turns the composer's text into previews of its first link.
class LinkPreviewBuilding {
public:
    virtual ~LinkPreviewBuilding() = default;
    std::weak_ptr<LinkPreviewBuildingDelegate> delegate;
    // The text changed: publishing turns on again.
    virtual void inputTextViewDidChange(const std::string& text) = 0;
    // Answers still on their way are dropped.
    virtual void stopBuilding() = 0;
};

}  // namespace orvanta
