#pragma once

#include "platform/ui/controls/Button.h"
#include "platform/ui/views/LayoutConstraint.h"
#include "views/composer/LinkPreviewStripView.h"
#include "views/controls/ContentSizeObserver.h"

#include <memory>
#include <optional>
#include <vector>

namespace orvanta {

// The strip above the composer that previews the first link of its text: title, description,
// a small picture and a close button, styled from the settings and spoken in that order.
class LinkPreviewRealTimeView : public LinkPreviewStripView {
public:
    static constexpr const char* nibName = "LinkPreviewRealTimeView";
    static constexpr double imageViewWidthConstraintOriginalConstant = 50;
    static constexpr double imageViewLeadingConstraintOriginalConstant = 20;

    explicit LinkPreviewRealTimeView(const platform::ui::Rect& frame = {});

    // Registers the nib the composer loads the strip from.
    static void registerNib();
    // A strip as the nib gives it, woken up.
    static std::shared_ptr<LinkPreviewRealTimeView> make();

    std::shared_ptr<platform::ui::Button> closeButton;
    std::shared_ptr<platform::ui::LayoutConstraint> imageViewWidthConstraint;
    std::shared_ptr<platform::ui::LayoutConstraint> imageViewLeadingConstraint;

    void awakeFromNib() override;
    void setupConfigurations() override;
    void setupImageConfiguration() override;
    // With a picture, its column at full width; without, the texts take its room.
    void setImage(std::optional<platform::ui::Image> image) override;
    virtual void setAccessibility();
    virtual void setFontForContentSizeChange();
    void closeButtonPressed();

    void layoutSubviews() override;

private:
    void buildPrototype();
    ContentSizeObserver contentSizeObserver_;
};

}  // namespace orvanta
