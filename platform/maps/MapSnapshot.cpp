/*
 * Places a coordinate on the picture by its share of the region's span; a span that is not
 * positive gives the middle.
 */
#include "platform/maps/MapSnapshot.h"

namespace platform::maps {

ui::Point MapSnapshot::pointForCoordinate(const Coordinate& coordinate) const {
    const auto& region = options_.region;
    const auto size = image_.isEmpty() ? options_.size : image_.size();
    const double west = region.center.longitude - region.span.longitudeDelta / 2;
    const double north = region.center.latitude + region.span.latitudeDelta / 2;
    const double x = region.span.longitudeDelta > 0
                         ? (coordinate.longitude - west) / region.span.longitudeDelta * size.width
                         : size.width / 2;
    // Latitude grows upwards but y downwards, so north is the origin: centre 10 and span 4 put
    // latitude 11 at a quarter of the height.
    const double y = region.span.latitudeDelta > 0 ? (north - coordinate.latitude) / region.span.latitudeDelta * size.height
                                                   : size.height / 2;
    return {x, y};
}

}  // namespace platform::maps
