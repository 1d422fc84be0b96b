#pragma once

#include "platform/ui/Image.h"

#include <optional>
#include <string>

namespace platform::foundation {
class Bundle;
}

namespace platform::media {

// Named images of a bundle: <name>.png (or .jpg) in its "images" folder or at its top. Each
// file is decoded once and kept; copies share its pixels.
class ImageResources {
public:
    ImageResources() = delete;

    static constexpr const char* Folder = "images";

    static std::optional<ui::Image> imageNamed(const std::string& name, const foundation::Bundle& bundle);
    // Makes ui::Image::named() find images this way, in the bundle registered under the
    // identifier it is given (the main bundle for none).
    static void installNamedLoader();
    static void clearCache();
};

}  // namespace platform::media
