/*
 * Renders a delay as text for debugging, with absent members shown as nil.
 */
#include "protocol/GeneralResponseDelay.h"

#include "protocol/DebugText.h"

namespace orvanta {

std::string GeneralResponse::Delay::description() const {
    return "Delay: type = " + DebugText::optional(type) + ",\n tillWhen = " + DebugText::optional(tillWhen);
}

}  // namespace orvanta
