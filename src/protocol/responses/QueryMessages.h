#pragma once

#include "protocol/GeneralResponse.h"

#include <memory>
#include <optional>
#include <vector>

namespace orvanta {

// The answer to a message query: the returned content events, in the order of the answer.
class QueryMessages : public GeneralResponse {
public:
    class Body {
    public:
        explicit Body(std::optional<std::vector<std::shared_ptr<ContentEventBody>>> messages)
            : messages(std::move(messages)) {}
        // Always present (maybe empty) in a parsed body.
        std::optional<std::vector<std::shared_ptr<ContentEventBody>>> messages;
    };

    // "body" must be an array of objects only; one element of another type leaves body absent.
    explicit QueryMessages(const nlohmann::json& jsonDict);

    std::shared_ptr<Body> body;

    std::string responseDescription() const override;
};

}  // namespace orvanta
