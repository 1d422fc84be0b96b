#pragma once

#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"

#include <functional>
#include <optional>

namespace platform::maps {
class MapSnapshot;
}

namespace orvanta {

// A map element's picture: a snapshot of the region around the place from the map service,
// with the standard pin drawn at its centre.
class StructuredContentMapPicture {
public:
    using Completion = std::function<void(const std::optional<platform::ui::Image>& image)>;

    StructuredContentMapPicture() = delete;

    // The completion runs once, later, on the main queue; no picture when the map failed.
    static void snapshot(double longitude, double latitude, std::optional<platform::ui::Size> imageSize,
                         double longitudeSpanDelta, double latitudeSpanDelta, bool drawCenterPinAnnotation,
                         Completion completion);

    // The snapshot on an opaque canvas of its options' size at scale, the pin's tip on the
    // centre.
    static platform::ui::Image withCenterPin(const platform::maps::MapSnapshot& snapshot, double scale);
};

}  // namespace orvanta
