#pragma once

#include "platform/maps/MapGeometry.h"
#include "platform/ui/Geometry.h"

namespace platform::maps {

// What a map picture should show and how large it is (points, at scale pixels per point).
struct MapSnapshotOptions {
    static constexpr ui::Size defaultSize{256, 256};

    CoordinateRegion region;
    double scale = 1.0;
    ui::Size size = defaultSize;
    bool showsBuildings = true;
    bool showsPointsOfInterest = true;
};

}  // namespace platform::maps
