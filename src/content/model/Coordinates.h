#pragma once

namespace orvanta::coordinates {

// A coordinate outside its range (or not a number) is kept as 0.
inline double latitude(double value) { return value >= -90.0 && value <= 90.0 ? value : 0.0; }
inline double longitude(double value) { return value >= -180.0 && value <= 180.0 ? value : 0.0; }

}  // namespace orvanta::coordinates
