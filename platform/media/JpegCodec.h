#pragma once

#include "platform/media/ImageInfo.h"
#include "platform/media/ImageLimits.h"
#include "platform/media/ImageResult.h"
#include "platform/ui/Image.h"

#include <cstdint>
#include <optional>
#include <span>

namespace platform::media {

class ImageSource;

// JPEG through libjpeg-turbo.
class JpegCodec {
public:
    JpegCodec() = delete;

    // Starts with the JPEG start-of-image marker.
    static bool matches(std::span<const std::uint8_t> bytes);
    // The header (size and EXIF orientation) without decoding; none when it cannot be read.
    static std::optional<ImageInfo> readInfo(std::span<const std::uint8_t> bytes);
    static std::optional<ImageInfo> readInfo(ImageSource& source);
    // Opaque RGBA pixels, turned upright by the EXIF orientation. The header is checked against
    // the limits before anything of the image's size is allocated.
    static ImageDecodeResult decode(std::span<const std::uint8_t> bytes, const ImageLimits& limits = {},
                                    double scale = 1.0);
    static ImageDecodeResult decode(ImageSource& source, const ImageLimits& limits = {}, double scale = 1.0);
    // As decode, but reduced in the DCT by 1/2, 1/4 or 1/8 while the upright result still covers
    // width x height: a camera frame meant for a small picture never decodes whole.
    static ImageDecodeResult decodeCovering(std::span<const std::uint8_t> bytes, std::uint32_t width,
                                            std::uint32_t height, const ImageLimits& limits = {});
    static ImageDecodeResult decodeCovering(ImageSource& source, std::uint32_t width, std::uint32_t height,
                                            const ImageLimits& limits = {});
    // At most maxWidth x maxHeight pixels upright, the aspect kept (a smaller picture keeps its
    // size): reduced in the DCT, then averaged row by row, so memory follows the size asked for,
    // not the size the header claims.
    static ImageDecodeResult decodeFitting(std::span<const std::uint8_t> bytes, std::uint32_t maxWidth,
                                           std::uint32_t maxHeight, const ImageLimits& limits = {}, double scale = 1.0);
    static ImageDecodeResult decodeFitting(ImageSource& source, std::uint32_t maxWidth, std::uint32_t maxHeight,
                                           const ImageLimits& limits = {}, double scale = 1.0);
    // quality from 0 to 1, as the platform's JPEG representation takes it (1: best). JPEG has
    // no alpha: transparent parts come out black, as a premultiplied bitmap gives them.
    static ImageEncodeResult encode(const ui::Image& image, double quality);
};

}  // namespace platform::media
