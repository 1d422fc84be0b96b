#pragma once

#include "platform/ui/Image.h"
#include "platform/ui/views/View.h"

#include <optional>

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

    // Where the image is drawn in the bounds for the content mode.
    Rect imageFrame() const;

    Size intrinsicContentSize() const override;
    Size sizeThatFits(const Size& size) const override;
    void draw(const Rect& rect) override;
    unsigned long long accessibilityTraits() const override;

private:
    std::optional<Image> image_;
    std::optional<Image> highlightedImage_;
};

}  // namespace platform::ui
