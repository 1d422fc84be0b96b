/*
 * Accepts 0 and 1 as preview styles; any other number gives nothing.
 */
#include "foundation/constants/QVUrlPreviewStyle.h"

namespace orvanta {

template <>
std::optional<QVUrlPreviewStyle> fromRaw<QVUrlPreviewStyle>(std::int64_t value) {
    return caseInRange<QVUrlPreviewStyle>(value, 0, 1);
}

}  // namespace orvanta
