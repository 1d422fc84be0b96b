#pragma once

#include "platform/ui/Image.h"
#include "platform/ui/views/View.h"

#include <memory>
#include <optional>

namespace platform::ui {
class ImageView;
class Label;
}  // namespace platform::ui

namespace orvanta {

class LinkPreviewStripViewDelegate {
public:
    virtual ~LinkPreviewStripViewDelegate() = default;
    virtual void linkPreviewRealTimeViewCloseButtonClicked() = 0;
};

// What the composer needs of the real-time link-preview strip that the nib
// "LinkPreviewRealTimeView" gives: its labels, its image and its styling steps.
class LinkPreviewStripView : public platform::ui::View {
public:
    using View::View;

    std::shared_ptr<platform::ui::Label> titleLabel;
    std::shared_ptr<platform::ui::Label> descriptionLabel;
    std::shared_ptr<platform::ui::ImageView> imageView;
    std::weak_ptr<LinkPreviewStripViewDelegate> delegate;

    virtual void setupConfigurations() {}
    virtual void setupImageConfiguration() {}
    virtual void clearImageConfiguration() {}
    virtual void setImage(std::optional<platform::ui::Image> image);
};

}  // namespace orvanta
