#pragma once

#include "protocol/GeneralResponse.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orvanta {

// A conversation's time to respond as the back end reports it: its type ("NORMAL", "CUSTOM",
// "PRIORITIZED", "URGENT") and value.
class GeneralResponse::TTR {
public:
    TTR(std::optional<std::string> mTtrType, std::optional<std::int64_t> mValue)
        : ttrType(std::move(mTtrType)), value(mValue) {}

    std::optional<std::string> ttrType;
    std::optional<std::int64_t> value;

    // "TTR: ttrType = Optional(\"NORMAL\"),\n value = Optional(0)"
    std::string description() const;
};

}  // namespace orvanta
