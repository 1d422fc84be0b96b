/*
 * Draws a gradient in memory, encodes it as JPEG and shares it as a stored object plus a JSON
 * event. share() calls jpeg() twice: the 32-pixel picture goes to the store, and the 8-pixel one
 * travels inside the event as Base64.
 */
#include "tools/backend/AgentPhoto.h"

#include "tools/backend/ObjectStore.h"

#include "platform/foundation/Base64.h"
#include "platform/foundation/UUID.h"
#include "platform/media/JpegCodec.h"
#include "platform/ui/Image.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace orvanta::backend {

std::string AgentPhoto::jpeg(int pixelSize) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(pixelSize) * static_cast<std::size_t>(pixelSize) * 4);
    for (int y = 0; y < pixelSize; ++y) {
        for (int x = 0; x < pixelSize; ++x) {
            // Rows lie one after another with four bytes per pixel: at size 8, x = 3 and y = 2
            // start at byte (2 * 8 + 3) * 4 = 76.
            auto* pixel = &rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(pixelSize) + static_cast<std::size_t>(x)) * 4];
            // Integer division keeps the value below 255: at size 32 the last column gets 255 * 31
            // / 32 = 247.
            pixel[0] = static_cast<std::uint8_t>(255 * x / pixelSize);
            pixel[1] = static_cast<std::uint8_t>(255 * y / pixelSize);
            pixel[2] = 160;
            pixel[3] = 255;
        }
    }
    const auto image = platform::ui::Image::fromPixels(pixelSize, pixelSize, std::move(rgba), 1.0, false);
    const auto encoded = platform::media::JpegCodec::encode(image, 0.8);
    if (!encoded.ok()) throw std::runtime_error("the agent's photo cannot be encoded");
    return std::string(encoded.data.begin(), encoded.data.end());
}

nlohmann::json AgentPhoto::share(ObjectStore& objects, const std::string& caption) {
    // A new UUID per call keeps repeated shares from overwriting each other.
    const std::string path = std::string(ObjectStore::PathPrefix) + "agent/" + platform::foundation::UUID().uuidString() + ".jpg";
    objects.put(path, jpeg(PixelSize), "image/jpeg");
    return nlohmann::json{{"type", "ContentEvent"},
                          {"contentType", "hosted/file"},
                          {"message",
                           {{"caption", caption},
                            {"relativePath", path},
                            {"fileType", "JPG"},
                            {"preview", "data:image/jpeg;base64," + platform::foundation::Base64::encode(jpeg(PreviewPixelSize))}}}};
}

}  // namespace orvanta::backend
