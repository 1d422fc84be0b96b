/*
 * The states fill -9 to 8 without a gap, so two bounds suffice to validate a number.
 */
#include "foundation/constants/ZEMState.h"

namespace orvanta {

template <>
std::optional<ZEMState> fromRaw<ZEMState>(std::int64_t value) {
    if (value < -9 || value > 8) {
        return std::nullopt;
    }
    return static_cast<ZEMState>(value);
}

}  // namespace orvanta
