#pragma once

#include <cstddef>

namespace platform::foundation {

// Bounds of one archive, applied when writing and when reading.
struct KeyedArchiverLimits {
    std::size_t maxBytes = 4u << 20;   // encoded size
    std::size_t maxDepth = 64;         // nesting: the root is at depth 1
    std::size_t maxValues = 100000;    // values of every kind, containers included
};

}  // namespace platform::foundation
