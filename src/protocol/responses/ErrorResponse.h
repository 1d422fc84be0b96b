#pragma once

#include "protocol/GeneralResponse.h"

#include <memory>
#include <optional>
#include <string>

namespace orvanta {

// An error answer whose "body" is a plain text. Its body is present after every parse.
class ErrorResponse : public GeneralResponse {
public:
    class Body {
    public:
        explicit Body(std::optional<std::string> message) : message(std::move(message)) {}
        std::optional<std::string> message;
    };

    explicit ErrorResponse(const nlohmann::json& jsonDict);

    std::shared_ptr<Body> body;

    std::string responseDescription() const override;
};

}  // namespace orvanta
