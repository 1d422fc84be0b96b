/*
 * Converts numbers to cases; the bounds must follow the enum's first and last values.
 */
#include "foundation/constants/CheckmarksState.h"

namespace orvanta {

template <>
std::optional<CheckmarksState> fromRaw<CheckmarksState>(std::int64_t value) {
    return caseInRange<CheckmarksState>(value, 1, 3);
}

}  // namespace orvanta
