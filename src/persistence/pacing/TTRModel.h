#pragma once

#include "platform/foundation/Date.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orvanta {

// When the brand is expected to answer, and the end of an announced delay (off hours): handed
// by the conversation engine towards the conversation screen and its pacer.
struct TTRModel {
    using Date = platform::foundation::Date;

    TTRModel(Date effectiveTTR, std::optional<Date> manualETTR = std::nullopt,
             std::optional<std::int64_t> ttrValue = std::nullopt, std::optional<Date> delay = std::nullopt)
        : effectiveTTR(effectiveTTR), manualETTR(manualETTR), ttrValue(ttrValue), delay(delay) {}

    Date effectiveTTR;
    std::optional<Date> manualETTR;
    std::optional<std::int64_t> ttrValue;
    // While it lies ahead the brand is off hours.
    std::optional<Date> delay;

    // "effectiveTTR: Optional(...), manualETTR: nil, ttrValue: ..., delay: ..." with UTC dates.
    std::string description() const;
};

}  // namespace orvanta
