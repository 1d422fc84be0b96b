#pragma once

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"

#include <optional>
#include <string>

namespace orvanta {

// What the library does to images: photo thumbnails (resize, then blur), the typing
// indicator's tint, and the pictures of its own resource bundle.
class ImageAdditions {
public:
    ImageAdditions() = delete;

    // Redrawn at the target size (one pixel per point, stretched whatever the aspect ratio),
    // then passed once through JPEG at compression quality `scale` (0 to 1): the result has
    // JPEG's compression, no alpha (transparent parts turn black) and scale 1. An image
    // without pixels gives one of the target size without pixels; a target below one pixel, or
    // larger than any decoded image may be, gives the image back unchanged.
    static platform::ui::Image resized(const platform::ui::Image& image, platform::ui::Size to, double scale);
    // Gaussian blur of the given radius (in pixels), cut to the rectangle (0, 0, size) from
    // the top-left corner: parts of it beyond the image are transparent. The image's edges
    // extend outwards, so the blurred border keeps its colour. Radius 0 only cuts. None for an
    // image without pixels or an empty size.
    static std::optional<platform::ui::Image> blurImage(const platform::ui::Image& image, double radius,
                                                        platform::ui::Size size);
    // The image's shape (its alpha) filled with the colour, at the image's size and scale. An
    // image without pixels comes back unchanged.
    static platform::ui::Image imageWithTint(const platform::ui::Image& image, const platform::ui::Color& tint);
    // The named picture of the library's resource bundle; none when the bundle or the picture
    // is missing.
    static std::optional<platform::ui::Image> imageFromBundle(const std::string& name);
};

}  // namespace orvanta
