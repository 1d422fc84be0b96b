#pragma once

#include "protocol/GeneralResponse.h"

#include <memory>

namespace orvanta {

// One conversation event delivered live on the message stream (".zem.ms.OnlineEventDistribution").
class OnlineEventDistribution : public GeneralResponse {
public:
    explicit OnlineEventDistribution(const nlohmann::json& jsonDict);

    // The event itself; null when "body" is not an object.
    std::shared_ptr<ContentEventBody> body;

    std::string responseDescription() const override;
};

}  // namespace orvanta
