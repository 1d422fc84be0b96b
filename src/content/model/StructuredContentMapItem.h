#pragma once

#include "content/model/StructuredContentItem.h"
#include "platform/ui/Image.h"

#include <memory>
#include <optional>
#include <string>

namespace orvanta {

// A location on a map, with the map picture once the builder has made it.
class StructuredContentMapItem final : public StructuredContentItem {
public:
    static constexpr const char* CLASS_TAG = "StructuredContentMapItem";
    struct Keys {
        static constexpr const char* latitude = "latitude";
        static constexpr const char* longitude = "longitude";
        static constexpr const char* snapShotImage = "snapShotImage";
    };

    StructuredContentMapItem(double latitude, double longitude, std::optional<std::string> toolTip,
                             std::optional<bool> rtl, std::shared_ptr<StructuredContentClick> click);

    static std::shared_ptr<StructuredContentMapItem> decode(platform::foundation::KeyedArchiverDecoder& coder);
    std::string archiveClassTag() const override { return CLASS_TAG; }
    void encode(platform::foundation::KeyedArchiverEncoder& coder) const override;

    // Degrees; 0 when the value given was outside its range.
    double latitude = 0;
    double longitude = 0;
    std::optional<platform::ui::Image> snapShotImage;

    explicit StructuredContentMapItem(Decoding decoding) : StructuredContentItem(decoding) {}
};

}  // namespace orvanta
