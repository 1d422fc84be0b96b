#include "facade/MessagingErrorCode.h"

namespace orvanta {

template <>
std::optional<MessagingErrorCode> fromRaw<MessagingErrorCode>(std::int64_t value) {
    return caseInRange<MessagingErrorCode>(value, 101, 103);
}

}  // namespace orvanta
