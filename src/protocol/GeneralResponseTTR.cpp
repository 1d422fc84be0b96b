/*
 * Renders a time to respond as text for debugging, with absent members shown as nil.
 */
#include "protocol/GeneralResponseTTR.h"

#include "protocol/DebugText.h"

namespace orvanta {

std::string GeneralResponse::TTR::description() const {
    return "TTR: ttrType = " + DebugText::optional(ttrType) + ",\n value = " + DebugText::optional(value);
}

}  // namespace orvanta
