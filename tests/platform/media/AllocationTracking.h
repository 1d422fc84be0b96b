#pragma once

#include <cstddef>

namespace orvanta::testing {

// The largest single allocation through operator new between start and stop: a decoder
// that sized its pixel buffer from a lying header before checking it would show here.
void startTrackingAllocations();
std::size_t stopTrackingAllocations();

}  // namespace orvanta::testing
