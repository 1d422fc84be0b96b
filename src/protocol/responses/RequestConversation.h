#pragma once

#include "protocol/GeneralResponse.h"

#include <memory>
#include <optional>
#include <string>

namespace orvanta {

// The answer to the request for a new conversation: the id the back end gave it.
class RequestConversation : public GeneralResponse {
public:
    class Body {
    public:
        explicit Body(std::optional<std::string> conversationID) : conversationID(std::move(conversationID)) {}
        // "conversationId" on the wire.
        std::optional<std::string> conversationID;
    };

    explicit RequestConversation(const nlohmann::json& jsonDict);

    std::shared_ptr<Body> body;

    std::string responseDescription() const override;
};

}  // namespace orvanta
