#pragma once

#include "protocol/GeneralResponse.h"

#include <memory>
#include <optional>
#include <string>

namespace orvanta {

// The one-time keys of a secure form. The keys are opaque secrets: never decoded, checked or
// logged here.
class SecureFormReadOTKResponse : public GeneralResponse {
public:
    class Token {
    public:
        Token(std::optional<std::string> type, std::optional<std::string> readOtk, std::optional<std::string> writeOtk)
            : type(std::move(type)), readOtk(std::move(readOtk)), writeOtk(std::move(writeOtk)) {}

        std::optional<std::string> type;
        std::optional<std::string> readOtk;
        std::optional<std::string> writeOtk;
    };

    class Body {
    public:
        explicit Body(std::shared_ptr<Token> token) : token(std::move(token)) {}
        // Always present in a parsed body.
        std::shared_ptr<Token> token;
    };

    explicit SecureFormReadOTKResponse(const nlohmann::json& jsonDict);

    std::shared_ptr<Body> body;

    std::string responseDescription() const override;
};

}  // namespace orvanta
