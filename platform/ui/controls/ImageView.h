#pragma once

#include "platform/ui/Image.h"
#include "platform/ui/views/View.h"

#include <optional>
#include <vector>

namespace platform::ui {

// Shows an image, placed by the content mode. Not interactive unless told.
class ImageView : public View {
public:
    ImageView();
    explicit ImageView(const Rect& frame);
    explicit ImageView(std::optional<Image> image);

    static std::shared_ptr<ImageView> make(std::optional<Image> image = {});

    const std::optional<Image>& image() const { return image_; }
    void setImage(std::optional<Image> image);
    const std::optional<Image>& highlightedImage() const { return highlightedImage_; }
    void setHighlightedImage(std::optional<Image> image) { highlightedImage_ = std::move(image); }
    bool isHighlighted = false;
    // The image shown now (the highlighted one while highlighted, when there is one).
    const std::optional<Image>& displayedImage() const;

    // Frame animation on the clock: the frames share animationDuration equally (0: 1/30 s
    // each) and the round repeats animationRepeatCount times (0: for ever); after the last
    // round the view shows its still image again.
    std::vector<Image> animationImages;
    double animationDuration = 0.0;
    int animationRepeatCount = 0;
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const;
    // The frame shown now while animating (-1: none, the still image shows).
    int currentAnimationFrame() const;

    // Where the image is drawn in the bounds for the content mode.
    Rect imageFrame() const;

    Size intrinsicContentSize() const override;
    Size sizeThatFits(const Size& size) const override;
    void draw(const Rect& rect) override;
    unsigned long long accessibilityTraits() const override;

private:
    std::optional<Image> image_;
    std::optional<Image> highlightedImage_;
    std::optional<double> animationStart_;
    mutable std::optional<Image> frameImage_;
};

}  // namespace platform::ui
