#pragma once

#include "platform/foundation/KeyedArchiverCoding.h"
#include "platform/ui/Image.h"

#include <memory>
#include <optional>
#include <string>

namespace platform::foundation {
class KeyedArchiverDecoder;
}

namespace orvanta {

// A map picture as an archived object of its own: its pixels as PNG, or only its size when it
// has none.
class StructuredContentImage final : public platform::foundation::KeyedArchiverCoding {
public:
    static constexpr const char* CLASS_TAG = "StructuredContentImage";

    explicit StructuredContentImage(std::optional<platform::ui::Image> image) : image(std::move(image)) {}

    // Bytes that are no readable PNG give an object without a picture.
    static std::shared_ptr<StructuredContentImage> decode(platform::foundation::KeyedArchiverDecoder& coder);
    std::string archiveClassTag() const override { return CLASS_TAG; }
    void encode(platform::foundation::KeyedArchiverEncoder& coder) const override;

    std::optional<platform::ui::Image> image;
};

}  // namespace orvanta
