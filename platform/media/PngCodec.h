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

// PNG through libpng.
class PngCodec {
public:
    PngCodec() = delete;

    // Starts with the PNG signature.
    static bool matches(std::span<const std::uint8_t> bytes);
    // The header without decoding; none when it cannot be read.
    static std::optional<ImageInfo> readInfo(std::span<const std::uint8_t> bytes);
    static std::optional<ImageInfo> readInfo(ImageSource& source);
    // 8-bit RGBA whatever the stored format (palette, grey, 16-bit, transparency chunk); the
    // header is checked against the limits before anything of the image's size is allocated.
    static ImageDecodeResult decode(std::span<const std::uint8_t> bytes, const ImageLimits& limits = {},
                                    double scale = 1.0);
    static ImageDecodeResult decode(ImageSource& source, const ImageLimits& limits = {}, double scale = 1.0);
    // At most maxWidth x maxHeight pixels, the aspect kept (a smaller picture keeps its size):
    // rows are averaged as they are read, so a small file claiming a huge picture costs the
    // size asked for. Interlaced pictures larger than that are decoded whole only when small,
    // and only once their data was read through to its end: one cut short never costs its frame.
    static ImageDecodeResult decodeFitting(std::span<const std::uint8_t> bytes, std::uint32_t maxWidth,
                                           std::uint32_t maxHeight, const ImageLimits& limits = {}, double scale = 1.0);
    static ImageDecodeResult decodeFitting(ImageSource& source, std::uint32_t maxWidth, std::uint32_t maxHeight,
                                           const ImageLimits& limits = {}, double scale = 1.0);
    // RGBA, or RGB for an image without alpha.
    static ImageEncodeResult encode(const ui::Image& image);
};

}  // namespace platform::media
