#pragma once

#include "platform/maps/MapSnapshotOptions.h"
#include "platform/ui/Image.h"

namespace platform::maps {

// A finished map picture and the region it shows, so that a place can be found on it.
class MapSnapshot {
public:
    MapSnapshot(ui::Image image, MapSnapshotOptions options) : image_(std::move(image)), options_(options) {}

    const ui::Image& image() const { return image_; }
    const MapSnapshotOptions& options() const { return options_; }
    // Where the coordinate lies on the picture, in points from its top-left corner (the
    // region is drawn linearly in latitude and longitude).
    ui::Point pointForCoordinate(const Coordinate& coordinate) const;

private:
    ui::Image image_;
    MapSnapshotOptions options_;
};

}  // namespace platform::maps
