#pragma once

#include "persistence/values/RingState.h"
#include "platform/foundation/Date.h"

#include <optional>
#include <string>

namespace orvanta {

// A routing offer of a conversation to an agent, for host code; the library never makes one.
class Ring {
public:
    using OptionalString = std::optional<std::string>;

    Ring(OptionalString ringID, std::optional<RingState> ringState, OptionalString brandId,
         OptionalString conversationID, OptionalString consumerId, OptionalString skillId,
         std::optional<platform::foundation::Date> ringExpiration);

    OptionalString ringID;
    std::optional<RingState> ringState;
    OptionalString brandId;
    OptionalString conversationID;
    OptionalString consumerId;
    OptionalString skillId;
    std::optional<platform::foundation::Date> ringExpiration;
};

}  // namespace orvanta
