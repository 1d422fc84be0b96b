#pragma once

#include "protocol/GeneralResponse.h"

#include <memory>
#include <optional>
#include <string>

namespace orvanta {

// Who produced a content event, as the back end describes the originator.
class GeneralResponse::OriginatorMetadata {
public:
    OriginatorMetadata(std::optional<std::string> id, std::optional<std::string> role,
                       std::shared_ptr<const nlohmann::json> clientProperties)
        : id(std::move(id)), role(std::move(role)), clientProperties(std::move(clientProperties)) {}

    std::optional<std::string> id;
    std::optional<std::string> role;
    // A JSON object as received; null when absent.
    std::shared_ptr<const nlohmann::json> clientProperties;
};

}  // namespace orvanta
