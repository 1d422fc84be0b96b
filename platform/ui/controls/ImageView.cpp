/*
 * Chooses between an image, a highlighted image and an animation frame, and works out where the
 * choice goes in the bounds. No timer runs here: the frame is computed from the clock whenever it
 * is asked for. displayedImage() makes the choice that sizing, imageFrame() and draw() share.
 */
#include "platform/ui/controls/ImageView.h"

#include "platform/dispatch/Clock.h"

#include <cmath>

namespace platform::ui {

ImageView::ImageView() : ImageView(Rect{}) {}

// An image view takes no touches unless interaction is turned on again afterwards.
ImageView::ImageView(const Rect& frame) : View(frame) { setUserInteractionEnabled(false); }

ImageView::ImageView(std::optional<Image> image) : ImageView(Rect{}) {
    if (image) setFrame({0, 0, image->size().width, image->size().height});
    image_ = std::move(image);
}

std::shared_ptr<ImageView> ImageView::make(std::optional<Image> image) {
    return std::make_shared<ImageView>(std::move(image));
}

void ImageView::setImage(std::optional<Image> image) {
    image_ = std::move(image);
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

void ImageView::startAnimating() {
    if (animationImages.empty()) return;
    // The start time is the only state of a running animation, so calling this again restarts it
    // from the first frame.
    animationStart_ = dispatch::Clock::current().now();
}

void ImageView::stopAnimating() { animationStart_.reset(); }

bool ImageView::isAnimating() const { return currentAnimationFrame() >= 0; }

int ImageView::currentAnimationFrame() const {
    // -1 means not animating. It is also the answer once the last repeat is over, so isAnimating()
    // turns false without a call to stopAnimating().
    if (!animationStart_ || animationImages.empty()) return -1;
    const auto count = static_cast<double>(animationImages.size());
    // Without a positive duration each image lasts 1/30 of a second: 15 images take 0.5 s a round.
    const double round = animationDuration > 0 ? animationDuration : count / 30.0;
    // A tenth of a millisecond: clock steps that add up to a frame boundary (on a clock far
    // from zero) land on the new frame.
    const double elapsed = std::round((dispatch::Clock::current().now() - *animationStart_) * 1e4) / 1e4;
    // A clock that reads earlier than the start shows the first frame instead of giving a negative
    // index.
    if (elapsed < 0) return 0;
    if (animationRepeatCount > 0 && elapsed >= round * animationRepeatCount - 1e-9) return -1;
    const double frame = round / count;
    // With 4 images over 2 s a frame lasts 0.5 s; at 2.6 s the quotient is 5.2, its floor 5, and 5
    // % 4 gives frame 1. The 1e-9 keeps a quotient that rounding left just under a whole number
    // from showing the frame before.
    const auto index = static_cast<long long>(std::floor(elapsed / frame + 1e-9));
    return static_cast<int>(index % static_cast<long long>(count));
}

const std::optional<Image>& ImageView::displayedImage() const {
    if (const int frame = currentAnimationFrame(); frame >= 0) {
        // A running animation wins over the highlighted image. The frame is stored in a member
        // because a reference is returned, and a later call during the animation overwrites it.
        frameImage_ = animationImages[static_cast<std::size_t>(frame)];
        return frameImage_;
    }
    if (isHighlighted && highlightedImage_) return highlightedImage_;
    return image_;
}

Rect ImageView::imageFrame() const {
    const Rect b = bounds();
    const auto& image = displayedImage();
    if (!image || image->isEmpty()) return b;
    const Size s = image->size();
    switch (contentMode) {
    case ContentMode::scaleToFill:
    case ContentMode::redraw:
        return b;
    case ContentMode::scaleAspectFit: {
        // An image of 200 x 100 in bounds of 100 x 100 fits as 100 x 50 and is centred 25 down.
        // Under aspect fill it stays 200 x 100 and starts 50 left of the bounds, overhanging both
        // sides.
        const Size fit = s.aspectFit(b.size);
        return {b.minX() + (b.width() - fit.width) / 2, b.minY() + (b.height() - fit.height) / 2, fit.width, fit.height};
    }
    case ContentMode::scaleAspectFill: {
        const Size fill = s.aspectFill(b.size);
        return {b.minX() + (b.width() - fill.width) / 2, b.minY() + (b.height() - fill.height) / 2, fill.width,
                fill.height};
    }
    // From here on the image keeps its own size and is only placed, so a larger one overhangs: 60
    // wide in bounds from 0 to 40, centred, it starts at -10.
    case ContentMode::center: return {b.midX() - s.width / 2, b.midY() - s.height / 2, s.width, s.height};
    case ContentMode::top: return {b.midX() - s.width / 2, b.minY(), s.width, s.height};
    case ContentMode::bottom: return {b.midX() - s.width / 2, b.maxY() - s.height, s.width, s.height};
    case ContentMode::left: return {b.minX(), b.midY() - s.height / 2, s.width, s.height};
    case ContentMode::right: return {b.maxX() - s.width, b.midY() - s.height / 2, s.width, s.height};
    case ContentMode::topLeft: return {b.minX(), b.minY(), s.width, s.height};
    case ContentMode::topRight: return {b.maxX() - s.width, b.minY(), s.width, s.height};
    case ContentMode::bottomLeft: return {b.minX(), b.maxY() - s.height, s.width, s.height};
    case ContentMode::bottomRight: return {b.maxX() - s.width, b.maxY() - s.height, s.width, s.height};
    }
    return b;
}

Size ImageView::intrinsicContentSize() const {
    const auto& image = displayedImage();
    // Without an image there is no intrinsic size to report, whereas sizeThatFits() answers zero.
    if (!image) return {noIntrinsicMetric, noIntrinsicMetric};
    return image->size();
}

Size ImageView::sizeThatFits(const Size&) const {
    const auto& image = displayedImage();
    return image ? image->size() : Size{};
}

void ImageView::draw(const Rect&) {
    const auto& image = displayedImage();
    // Does nothing when no graphics context is current or there is no image.
    if (auto* context = GraphicsContext::current(); context && image) context->drawImage(*image, imageFrame());
}

unsigned long long ImageView::accessibilityTraits() const {
    return View::accessibilityTraits() | AccessibilityTraitImage;
}

}  // namespace platform::ui
