/*
 * Lays out and animates the two choices of the photo menu and forwards their taps to a weakly held
 * delegate. awakeFromNib needs all four outlets and leaves the menu hidden; the first animateIn
 * reveals it. animateIn shrinks the elements and springs them back in turn, and animateOut makes
 * them transparent until the next animateIn.
 */
#include "views/menu/PhotoSharingMenu.h"

#include "foundation/uikit/FontAdditions.h"
#include "platform/ui/animation/ViewAnimation.h"
#include "platform/ui/app/UiNotifications.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/Label.h"

#include <array>

namespace orvanta {

using platform::ui::AffineTransform;


void PhotoSharingMenu::awakeFromNib() {
    View::awakeFromNib();
    // The corner radius is half the button's width, so the frames must be settled first: a button
    // 60 wide gets a radius of 30.
    layoutIfNeeded();
    for (const auto& button : {takePhotoButton, openGalleryButton}) {
        button->layer()->setCornerRadius(button->frame().size.width / 2);
    }
    setHidden(true);
    setFontForContentSizeChange();
    // Held weakly, so that the observer's callback does not keep the menu alive.
    std::weak_ptr<PhotoSharingMenu> weak = std::static_pointer_cast<PhotoSharingMenu>(shared_from_this());
    contentSizeObserver_.observe([weak] {
            if (auto self = weak.lock()) self->setFontForContentSizeChange();
    });
}

void PhotoSharingMenu::layoutSubviews() {
    View::layoutSubviews();
    // Each choice in the middle of its half, whatever width the menu has (the pops scale them
    // about their centres, so the centres are what moves).
    const double width = bounds().size.width;
    // In a menu 320 wide the gallery pair is centred at 80 and the photo pair at 240, with
    // captions 160 wide.
    const std::array<std::pair<std::shared_ptr<platform::ui::View>, double>, 4> placed{
        {{openGalleryButton, width / 4}, {takePhotoButton, 3 * width / 4}, {openGalleryLabel, width / 4}, {takePhotoLabel, 3 * width / 4}}};
    for (const auto& [view, x] : placed) {
        if (!view) continue;
        // Only captions take the width of their half; the buttons keep the size their corner
        // radius was derived from.
        if (std::dynamic_pointer_cast<platform::ui::Label>(view)) {
            const auto b = view->bounds();
            view->setBounds({b.origin.x, b.origin.y, width / 2, b.size.height});
        }
        view->setCenter({x, view->center().y});
    }
}

void PhotoSharingMenu::animateIn() {
    const std::array<std::shared_ptr<platform::ui::View>, 4> elements{openGalleryButton, takePhotoButton,
                                                                       openGalleryLabel, takePhotoLabel};
    // At 0.01 the elements all but vanish while the transform stays invertible, which a scale of 0
    // would not be.
    for (const auto& element : elements) element->setTransform(AffineTransform::scale(0.01, 0.01));
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const auto element = elements[i];
        // The photo label pops last: it starts at 0.41 and ends at 0.91.
        platform::ui::ViewAnimation::animateWithSpring(popDuration, popDelays[i], popDamping, popVelocity, 0,
                                                       [element] {
                                                           element->setTransform(AffineTransform::identity());
                                                           element->setAlpha(1.0);
                                                       });
    }
    // Undoes the hiding from awakeFromNib. animateOut does not hide the menu again, it only takes
    // the alpha of the elements to 0.
    setHidden(false);
}

void PhotoSharingMenu::animateOut() {
    for (const auto& element : std::array<std::shared_ptr<platform::ui::View>, 4>{
             openGalleryButton, takePhotoButton, openGalleryLabel, takePhotoLabel}) {
        element->setAlpha(0.0);
    }
}

void PhotoSharingMenu::openGalleryButtonClicked() {
    if (auto d = delegate.lock()) d->photosharingMenuOpenGalleryClicked();
}

void PhotoSharingMenu::takePhotoButtonClicked() {
    if (auto d = delegate.lock()) d->photosharingMenuTakePhotoClicked();
}

void PhotoSharingMenu::setFontForContentSizeChange() {
    const auto font =
        FontAdditions::qvPreferredFont(platform::ui::TextStyle::headline, QVPreferredFontType::nonConversationFeed);
    takePhotoLabel->setFont(font);
    openGalleryLabel->setFont(font);
}

}  // namespace orvanta
