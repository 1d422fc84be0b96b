#include "foundation/uikit/ImageAdditions.h"

#include "foundation/constants/BundleIdentifier.h"
#include "platform/foundation/Bundle.h"
#include "platform/media/ImageProcessing.h"
#include "platform/media/ImageResources.h"
#include "platform/media/JpegCodec.h"

#include <cmath>

namespace orvanta {

using platform::media::ImageProcessing;
using platform::ui::Image;

namespace {

// Whole pixels of a size in points at one pixel per point; 0 for sizes that make no bitmap.
int pixels(double points) {
    if (!std::isfinite(points) || points < 0.5 || points > 1e6) return 0;
    return static_cast<int>(std::lround(points));
}

}  // namespace

Image ImageAdditions::resized(const Image& image, platform::ui::Size to, double scale) {
    const int width = pixels(to.width);
    const int height = pixels(to.height);
    if (width == 0 || height == 0) return image;
    if (!image.hasPixels()) return Image(platform::ui::Size{static_cast<double>(width), static_cast<double>(height)});

    const Image redrawn = ImageProcessing::resize(image, width, height);
    if (!redrawn.hasPixels()) return image;  // no bitmap of that size can be made
    // A bitmap context at one pixel per point: the redrawn image has scale 1.
    const Image drawn = Image::fromPixels(width, height, *redrawn.pixelData(), 1.0, image.hasAlpha());
    const auto encoded = platform::media::JpegCodec::encode(drawn, scale);
    if (encoded.ok()) {
        auto decoded = platform::media::JpegCodec::decode(encoded.data);
        if (decoded.ok()) return decoded.image;
    }
    // Without the JPEG pass the caller still gets the redrawn picture, as flat as JPEG makes it.
    return ImageProcessing::flattened(drawn, platform::ui::Color::black());
}

std::optional<Image> ImageAdditions::blurImage(const Image& image, double radius, platform::ui::Size size) {
    const int width = pixels(size.width);
    const int height = pixels(size.height);
    if (!image.hasPixels() || width == 0 || height == 0) return std::nullopt;
    const Image blurred = radius > 0 ? ImageProcessing::gaussianBlur(image, radius) : image;
    const Image cut = ImageProcessing::crop(blurred, 0, 0, width, height);
    if (!cut.hasPixels()) return std::nullopt;
    // The rendered bitmap is in pixels: scale 1.
    return Image::fromPixels(width, height, *cut.pixelData(), 1.0, cut.hasAlpha());
}

Image ImageAdditions::imageWithTint(const Image& image, const platform::ui::Color& tint) {
    return ImageProcessing::tinted(image, tint);
}

std::optional<Image> ImageAdditions::imageFromBundle(const std::string& name) {
    const auto bundle = platform::foundation::Bundle::forIdentifier(bundleIdentifier);
    if (!bundle) return std::nullopt;
    return platform::media::ImageResources::imageNamed(name, *bundle);
}

}  // namespace orvanta
