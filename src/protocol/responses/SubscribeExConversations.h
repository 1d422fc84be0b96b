#pragma once

#include "protocol/GeneralResponse.h"

#include <memory>
#include <optional>
#include <string>

namespace orvanta {

// The answer to the subscription to conversation changes: the subscription's id.
class SubscribeExConversations : public GeneralResponse {
public:
    class Body {
    public:
        explicit Body(std::optional<std::string> subscriptionId) : subscriptionId(std::move(subscriptionId)) {}
        std::optional<std::string> subscriptionId;
    };

    explicit SubscribeExConversations(const nlohmann::json& jsonDict);

    std::shared_ptr<Body> body;

    std::string responseDescription() const override;
};

}  // namespace orvanta
