#include "facade/MessagingErrorCode.h"

namespace orvanta {

template <>
std::optional<MessagingErrorCode> fromRaw<MessagingErrorCode>(std::int64_t value) {
    switch (value) {
        case 101:
        case 102:
        case 103:
        case 5000:
        case 5001:
        case 5002:
        case 5003:
        case 5004:
        case 9990:
        case 9999:
            return static_cast<MessagingErrorCode>(value);
        default:
            return std::nullopt;
    }
}

}  // namespace orvanta
