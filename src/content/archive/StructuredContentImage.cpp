/*
 * Saves a picture as PNG bytes or, failing that, as a bare width and height, with the scale beside
 * them, and restores whichever form it finds. Decoding gives an object even when no picture can be
 * restored.
 */
#include "content/archive/StructuredContentImage.h"

#include "content/archive/StructuredContentCoding.h"
#include "platform/foundation/KeyedArchiverDecoder.h"
#include "platform/foundation/KeyedArchiverEncoder.h"
#include "platform/media/ImageCodec.h"

namespace orvanta {

namespace {
constexpr const char* kPng = "png";
constexpr const char* kWidth = "width";
constexpr const char* kHeight = "height";
constexpr const char* kScale = "scale";
}  // namespace

std::shared_ptr<StructuredContentImage> StructuredContentImage::decode(platform::foundation::KeyedArchiverDecoder& coder) {
    using C = StructuredContentCoding;
    double scale = C::doubleValue(coder, kScale);
    // The negated test also catches NaN, for which each comparison is false. A missing scale reads
    // as 0 and becomes 1, as does 9, while 8 is kept.
    if (!(scale > 0 && scale <= 8)) scale = 1.0;
    std::optional<platform::ui::Image> image;
    if (const auto value = coder.decodeView(kPng)) {
        if (const auto bytes = value->asData()) {
            // The codec's own limits bound the pixels a stored archive can ask for.
            auto decoded = platform::media::ImageCodec::decode(*bytes, {}, scale);
            if (decoded.ok()) image = std::move(decoded.image);
        }
    } else {
        // Reached only with no value under the PNG key: bytes that fail to decode do not fall back
        // to a stored size.
        const double width = C::doubleValue(coder, kWidth);
        const double height = C::doubleValue(coder, kHeight);
        if (width > 0 && height > 0) image = platform::ui::Image(platform::ui::Size{width, height}, scale);
    }
    return std::make_shared<StructuredContentImage>(std::move(image));
}

void StructuredContentImage::encode(platform::foundation::KeyedArchiverEncoder& coder) const {
    // Nothing is written here, so decode later reads both sides as 0 and leaves the picture empty
    // again.
    if (!image) return;
    coder.encodeDouble(kScale, image->scale());
    if (image->hasPixels()) {
        auto png = platform::media::ImageCodec::encode(*image, platform::media::ImageFormat::png);
        // A failed PNG encoding falls through to the size, which keeps the picture's dimensions
        // but loses its pixels.
        if (png.ok()) {
            coder.encodeData(kPng, std::move(png.data));
            return;
        }
    }
    coder.encodeDouble(kWidth, image->size().width);
    coder.encodeDouble(kHeight, image->size().height);
}

}  // namespace orvanta
