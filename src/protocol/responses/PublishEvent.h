#pragma once

#include "protocol/GeneralResponse.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace orvanta {

// The answer to a published conversation event: the sequence the back end gave it.
class PublishEvent : public GeneralResponse {
public:
    class Body {
    public:
        explicit Body(std::optional<std::int64_t> sequence) : sequence(sequence) {}
        std::optional<std::int64_t> sequence;
    };

    explicit PublishEvent(const nlohmann::json& jsonDict);

    std::shared_ptr<Body> body;

    std::string responseDescription() const override;
};

}  // namespace orvanta
