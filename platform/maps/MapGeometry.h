#pragma once

namespace platform::maps {

// A place on the earth in degrees.
struct Coordinate {
    double latitude = 0;
    double longitude = 0;
};

// How much of the map a region shows, in degrees.
struct CoordinateSpan {
    double latitudeDelta = 0;
    double longitudeDelta = 0;
};

struct CoordinateRegion {
    Coordinate center;
    CoordinateSpan span;
};

}  // namespace platform::maps
