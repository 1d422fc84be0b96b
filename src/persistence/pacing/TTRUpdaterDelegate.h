#pragma once

#include "platform/foundation/Date.h"

#include <optional>

namespace orvanta {

// The screen side of the time-to-respond pacer; held weakly.
class TTRUpdaterDelegate {
public:
    virtual ~TTRUpdaterDelegate() = default;

    // Show the time-to-respond notice for this expected answer time.
    virtual void shouldUpdateTTR(platform::foundation::Date ttr) = 0;
    // With a date: show the off-hours notice until then; without: remove it.
    virtual void shouldUpdateOffHours(std::optional<platform::foundation::Date> delay) = 0;
};

}  // namespace orvanta
