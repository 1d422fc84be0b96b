#pragma once

#include "platform/foundation/Error.h"
#include "session/network/ConnectionDelegate.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace orvanta::testing {

// Keeps what a connection tells its delegate, in order.
class RecordingDelegate final : public ConnectionDelegate {
public:
    // Each message as compact JSON text.
    void messageReceived(const nlohmann::json& message) override { messages.push_back(message.dump()); }
    void disconnected(const std::optional<platform::foundation::Error>& error) override {
        disconnections.push_back(error);
    }
    std::vector<std::string> messages;
    std::vector<std::optional<platform::foundation::Error>> disconnections;
};

}  // namespace orvanta::testing
