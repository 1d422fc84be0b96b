#pragma once

#include "protocol/GeneralResponse.h"
#include "protocol/NumberValue.h"

#include <optional>
#include <string>

namespace orvanta {

// A delay announced by the back end (for example off hours): its kind and the moment it lasts
// until, in milliseconds since 1970 as received.
class GeneralResponse::Delay {
public:
    Delay(std::optional<std::string> mDelayType, std::optional<NumberValue> mTillWhen)
        : type(std::move(mDelayType)), tillWhen(mTillWhen) {}

    std::optional<std::string> type;
    std::optional<NumberValue> tillWhen;

    // "Delay: type = nil,\n tillWhen = Optional(2500)"
    std::string description() const;
};

}  // namespace orvanta
