/*
 * Takes each text argument by value and moves it into the member of the same name, while the state
 * and expiry are copied. Nothing is checked, so a field may be absent.
 */
#include "persistence/values/Ring.h"

namespace orvanta {

Ring::Ring(OptionalString ringID_, std::optional<RingState> ringState_, OptionalString brandId_,
           OptionalString conversationID_, OptionalString consumerId_, OptionalString skillId_,
           std::optional<platform::foundation::Date> ringExpiration_)
    : ringID(std::move(ringID_)),
      ringState(ringState_),
      brandId(std::move(brandId_)),
      conversationID(std::move(conversationID_)),
      consumerId(std::move(consumerId_)),
      skillId(std::move(skillId_)),
      ringExpiration(ringExpiration_) {}

}  // namespace orvanta
