/*
 * Builds the typing animation from numbered bundle images, tinted with the configured color, and
 * leaves it stopped until the owner starts it.
 */
#include "views/typing/RemoteUserIsTypingView.h"

#include "views/settings/ScreenSettings.h"
#include "foundation/uikit/ImageAdditions.h"
#include "platform/ui/controls/ImageView.h"

#include <cstdio>

namespace orvanta {

// A view constructed directly gets no imageView, because the frames are loaded here, after
// construction.
std::shared_ptr<RemoteUserIsTypingView> RemoteUserIsTypingView::make(const platform::ui::Rect& frame) {
    auto view = std::make_shared<RemoteUserIsTypingView>(frame);
    view->initializeTypingImage();
    return view;
}

void RemoteUserIsTypingView::initializeTypingImage() {
    std::vector<platform::ui::Image> frames;
    const auto tint = ScreenSettings::shared().remoteUserTypingTintColor;
    for (int n = 1; n <= frameCount; ++n) {
        char name[16];
        // Gives typing_01 to typing_05, nine characters and a terminator, which fit the buffer.
        std::snprintf(name, sizeof name, "typing_%02d", n);
        // An image not found is skipped, and the rest share the same round duration.
        if (auto image = ImageAdditions::imageFromBundle(name)) frames.push_back(ImageAdditions::imageWithTint(*image, tint));
    }
    // Without frames the bubble stays empty rather than showing a broken image.
    if (frames.empty()) return;
    const auto size = frames.front().size();
    auto view = std::make_shared<platform::ui::ImageView>(platform::ui::Rect(0, 0, size.width, size.height));
    // The first frame must be read before the move below empties the vector.
    view->setImage(frames.front());
    view->animationImages = std::move(frames);
    view->animationRepeatCount = repeatCount;
    view->animationDuration = roundDuration;
    addSubview(view);
    imageView = view;
}

}  // namespace orvanta
