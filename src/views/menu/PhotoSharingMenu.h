#pragma once

#include "views/controls/ContentSizeObserver.h"
#include "platform/ui/views/View.h"
#include "views/menu/PhotoSharingMenuDelegate.h"

#include <memory>

namespace platform::ui {
class Button;
class Label;
}  // namespace platform::ui

namespace orvanta {

// The content of the photo menu: two round buttons with captions that pop in one after the
// other when the panel has opened and go transparent when it has closed.
class PhotoSharingMenu : public platform::ui::View {
public:
    using View::View;

    std::shared_ptr<platform::ui::Button> takePhotoButton;
    std::shared_ptr<platform::ui::Button> openGalleryButton;
    std::shared_ptr<platform::ui::Label> takePhotoLabel;
    std::shared_ptr<platform::ui::Label> openGalleryLabel;
    std::weak_ptr<PhotoSharingMenuDelegate> delegate;

    // Delays of the four pops, in the order gallery button, photo button, gallery label,
    // photo label.
    static constexpr double popDelays[4] = {0.0, 0.15, 0.28, 0.41};
    static constexpr double popDuration = 0.5;
    static constexpr double popDamping = 0.5;
    static constexpr double popVelocity = 0.9;

    void animateIn();
    void animateOut();
    void openGalleryButtonClicked();
    void takePhotoButtonClicked();
    void setFontForContentSizeChange();

    // Called once the nib has connected the outlets.
    void awakeFromNib() override;
    void layoutSubviews() override;

private:
    ContentSizeObserver contentSizeObserver_;
};

}  // namespace orvanta
