#pragma once

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"

namespace platform::media {

// Pixel operations on images (8-bit RGBA, straight alpha). Each gives a new image and keeps
// the source's scale unless it says otherwise; an image without pixels gives an image of the
// new size without pixels. Colour is averaged with alpha weighting, so transparent pixels do
// not darken their neighbours. A target larger than any image ImageLimits lets through gives
// an empty image instead of an allocation of that size.
class ImageProcessing {
public:
    ImageProcessing() = delete;

    // Stretches to exactly pixelWidth x pixelHeight, whatever the aspect ratio. Downscaling
    // averages every source pixel under each target pixel (area averaging); upscaling is
    // bilinear. Sizes of 0 or less give an empty image.
    static ui::Image resize(const ui::Image& image, int pixelWidth, int pixelHeight);
    // The largest size with the image's aspect ratio inside bounds (in pixels); never larger
    // than the image unless allowUpscale.
    static ui::Image resizeToFit(const ui::Image& image, ui::Size bounds, bool allowUpscale = false);
    // Covers pixelWidth x pixelHeight with the aspect ratio kept and crops the overflow evenly.
    static ui::Image resizeToFill(const ui::Image& image, int pixelWidth, int pixelHeight);
    // The size resizeToFit gives, in whole pixels (at least 1 x 1).
    static ui::Size fitPixelSize(ui::Size imagePixels, ui::Size bounds, bool allowUpscale = false);

    // The rectangle (x, y, width, height) in pixels from the top-left corner; parts outside
    // the image are transparent.
    static ui::Image crop(const ui::Image& image, int x, int y, int width, int height);

    // Gaussian blur with standard deviation sigma (pixels), separable; the image's edges are
    // extended outwards, so the border neither darkens nor turns transparent. Sigma of 0 or
    // less returns the image as it is.
    static ui::Image gaussianBlur(const ui::Image& image, double sigma);

    // The image's shape (its alpha) filled with one colour. An opaque image becomes a
    // rectangle of the colour.
    static ui::Image tinted(const ui::Image& image, const ui::Color& color);

    // Composited over an opaque background colour; the result has no alpha.
    static ui::Image flattened(const ui::Image& image, const ui::Color& background);

    // The overlay drawn over the base with its top-left corner at (x, y) in the base's pixels,
    // source-over; parts outside the base are dropped. The base's size, scale and alpha flag
    // are kept. Without pixels on either side the base is returned as it is.
    static ui::Image drawnOver(const ui::Image& base, const ui::Image& overlay, int x, int y);

    // Applies an EXIF orientation (1 to 8) so the result is upright; others leave it as is.
    static ui::Image oriented(const ui::Image& image, int exifOrientation);
};

}  // namespace platform::media
