#pragma once

#include "platform/maps/MapGeometry.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform::maps {

// The region centred on a coordinate that spans the given distances, in metres, north to south
// and east to west.
CoordinateRegion regionMakeWithDistance(Coordinate center, double latitudinalMeters, double longitudinalMeters);

// A place to show in the system's maps application.
struct Placemark {
    Coordinate coordinate;
    std::optional<std::map<std::string, std::string>> addressDictionary;
};

// How the maps application shows the place: the map's centre and span.
struct MapLaunchOptions {
    std::optional<Coordinate> mapCenter;
    std::optional<CoordinateSpan> mapSpan;
};

// A point of interest the maps application can open. Opening goes to the host's maps opener
// (none installed: nothing opens) and is recorded. Main thread only.
class MapItem {
public:
    explicit MapItem(Placemark placemark) : placemark_(std::move(placemark)) {}

    const Placemark& placemark() const { return placemark_; }
    std::optional<std::string> name;

    // Whether the maps application took the item.
    bool openInMaps(const MapLaunchOptions& options) const;

    struct Opened {
        Placemark placemark;
        std::optional<std::string> name;
        MapLaunchOptions options;
    };
    using Opener = std::function<bool(const Opened& request)>;
    static void setOpener(Opener opener);
    // Every opening asked for since the last reset, in order.
    static const std::vector<Opened>& openedItems();
    // No opener, nothing recorded (tests).
    static void reset();

private:
    Placemark placemark_;
};

}  // namespace platform::maps
