#pragma once

#include "platform/media/ImageInfo.h"
#include "platform/media/ImageLimits.h"
#include "platform/media/ImageResult.h"
#include "platform/ui/Image.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace platform::media {

class ImageSource;

// Images from bytes and files, whichever of the supported formats they are in (told by their
// first bytes, not by a name or a declared type).
class ImageCodec {
public:
    ImageCodec() = delete;

    static ImageFormat sniff(std::span<const std::uint8_t> bytes);
    static std::optional<ImageInfo> readInfo(std::span<const std::uint8_t> bytes);
    // The header read from the source's current position.
    static std::optional<ImageInfo> readInfo(ImageSource& source);

    static ImageDecodeResult decode(std::span<const std::uint8_t> bytes, const ImageLimits& limits = {},
                                    double scale = 1.0);
    // At least width x height pixels upright, decoded at a reduced size when the format allows it
    // (JPEG); other formats decode whole. The caller resizes to the exact size it needs.
    static ImageDecodeResult decodeCovering(std::span<const std::uint8_t> bytes, std::uint32_t width,
                                            std::uint32_t height, const ImageLimits& limits = {});
    // Read from the source as the decoder needs it: what follows the picture costs nothing.
    static ImageDecodeResult decodeCovering(ImageSource& source, std::uint32_t width, std::uint32_t height,
                                            const ImageLimits& limits = {});
    // Read as the decoder needs it: what follows the picture costs nothing. A file of more than
    // limits.maxBytes is refused without reading it.
    static ImageDecodeResult decodeFile(const std::filesystem::path& path, const ImageLimits& limits = {},
                                        double scale = 1.0);
    // A picture from outside, at most maxWidth x maxHeight pixels upright with its aspect kept:
    // memory follows the size asked for, never the size the header claims. Truncated or corrupt
    // data is refused.
    static ImageDecodeResult decodeFitting(std::span<const std::uint8_t> bytes, std::uint32_t maxWidth,
                                           std::uint32_t maxHeight, const ImageLimits& limits = {}, double scale = 1.0);
    static ImageDecodeResult decodeFileFitting(const std::filesystem::path& path, std::uint32_t maxWidth,
                                               std::uint32_t maxHeight, const ImageLimits& limits = {},
                                               double scale = 1.0);

    // quality (0 to 1) applies to JPEG only.
    static ImageEncodeResult encode(const ui::Image& image, ImageFormat format, double quality = 1.0);

private:
    // The file opened and handed to decodeSource; refused past limits.maxBytes without reading it.
    static ImageDecodeResult decodeOpenFile(const std::filesystem::path& path, const ImageLimits& limits,
                                            const std::function<ImageDecodeResult(ImageSource&)>& decodeSource);
};

}  // namespace platform::media
