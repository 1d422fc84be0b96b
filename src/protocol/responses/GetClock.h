#pragma once

#include "protocol/GeneralResponse.h"
#include "protocol/NumberValue.h"

#include <memory>
#include <optional>

namespace orvanta {

// The answer to the clock request: the server's current time.
class GetClock : public GeneralResponse {
public:
    class Body {
    public:
        explicit Body(std::optional<NumberValue> currentTime) : currentTime(currentTime) {}
        // Milliseconds since 1970 as received (integer or fractional); readers cut it to an
        // integer with NumberValue::int64Value().
        std::optional<NumberValue> currentTime;
    };

    explicit GetClock(const nlohmann::json& jsonDict);

    std::shared_ptr<Body> body;

    std::string responseDescription() const override;
};

}  // namespace orvanta
