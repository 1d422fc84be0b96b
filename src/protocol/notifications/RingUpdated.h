#pragma once

#include "protocol/GeneralResponse.h"

#include <memory>
#include <optional>
#include <string>

namespace orvanta {

// The notification that a ring (a consumer's conversation offered to a skill of a brand until
// an expiry) was updated.
class RingUpdated : public GeneralResponse {
public:
    class Body {
    public:
        Body(std::optional<std::string> ringId, std::optional<std::string> brandId,
             std::optional<std::string> conversationID, std::optional<std::string> consumerId,
             std::optional<std::string> skillId, std::optional<double> ringExpiration,
             std::optional<std::string> ringState)
            : ringId(std::move(ringId)),
              brandId(std::move(brandId)),
              conversationID(std::move(conversationID)),
              consumerId(std::move(consumerId)),
              skillId(std::move(skillId)),
              ringExpiration(ringExpiration),
              ringState(std::move(ringState)) {}

        std::optional<std::string> ringId;
        std::optional<std::string> brandId;
        std::optional<std::string> conversationID;  // "convId" on the wire
        std::optional<std::string> consumerId;
        std::optional<std::string> skillId;
        std::optional<double> ringExpiration;  // seconds since 1970
        std::optional<std::string> ringState;
    };

    explicit RingUpdated(const nlohmann::json& jsonDict);

    std::shared_ptr<Body> body;

    std::string responseDescription() const override;
};

}  // namespace orvanta
