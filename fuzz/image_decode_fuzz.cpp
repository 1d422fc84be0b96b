// Decodes any bytes as a received picture, the way the library does: at a thumbnail's size, at
// a screen's size and whole, with the library's limits. No file may crash a decoder, and none
// may give a picture larger than the size asked for.
#include "platform/media/ImageCodec.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using platform::media::ImageCodec;
    const std::span<const std::uint8_t> bytes(data, size);
    (void)ImageCodec::readInfo(bytes);
    // A thumbnail on a phone of scale 3, and such a phone's screen.
    const struct {
        std::uint32_t width, height;
    } bounds[] = {{360, 360}, {2532, 2532}};
    for (const auto& bound : bounds) {
        const auto decoded = ImageCodec::decodeFitting(bytes, bound.width, bound.height);
        if (!decoded.ok()) continue;
        if (decoded.image.pixelWidth() <= 0 || decoded.image.pixelHeight() <= 0 ||
            decoded.image.pixelWidth() > static_cast<int>(bound.width) ||
            decoded.image.pixelHeight() > static_cast<int>(bound.height)) {
            std::abort();
        }
    }
    (void)ImageCodec::decodeCovering(bytes, 120, 120);
    return 0;
}
