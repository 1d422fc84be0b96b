#include "platform/maps/MapItem.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace platform::maps {

namespace {

// Metres of one degree along a meridian and along the equator, on the WGS 84 sphere radius.
constexpr double kEarthRadius = 6378137.0;
constexpr double kMetersPerDegree = kEarthRadius * std::numbers::pi / 180.0;

struct OpenerState {
    MapItem::Opener opener;
    std::vector<MapItem::Opened> opened;
};

OpenerState& state() {
    static OpenerState& shared = *new OpenerState();  // Never destroyed: objects that go at exit may still use it.
    return shared;
}

}  // namespace

CoordinateRegion regionMakeWithDistance(Coordinate center, double latitudinalMeters, double longitudinalMeters) {
    CoordinateRegion region;
    region.center = center;
    region.span.latitudeDelta = latitudinalMeters / kMetersPerDegree;
    // A degree of longitude shrinks towards the poles; at a pole the whole circle is in view.
    const double parallel = std::cos(center.latitude * std::numbers::pi / 180.0);
    region.span.longitudeDelta =
        parallel > 1e-9 ? std::min(360.0, longitudinalMeters / (kMetersPerDegree * parallel)) : 360.0;
    return region;
}

bool MapItem::openInMaps(const MapLaunchOptions& options) const {
    auto& shared = state();
    Opened request{placemark_, name, options};
    shared.opened.push_back(request);
    return shared.opener ? shared.opener(request) : false;
}

void MapItem::setOpener(Opener opener) { state().opener = std::move(opener); }

const std::vector<MapItem::Opened>& MapItem::openedItems() { return state().opened; }

void MapItem::reset() { state() = OpenerState{}; }

}  // namespace platform::maps
