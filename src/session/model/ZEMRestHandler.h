#pragma once

#include "platform/foundation/Error.h"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <string>

namespace orvanta {

class RequestConversation;

// Where the conversation engine hands a new-conversation request made while the application
// is not active. Nothing is sent from the background: the request fails, on the main queue,
// so that the engine never waits for an answer that cannot come.
class ZEMRestHandler {
public:
    using Completion = std::function<void(const RequestConversation&)>;
    using Failure = std::function<void(const platform::foundation::Error&)>;

    static ZEMRestHandler& instance();
    ZEMRestHandler(const ZEMRestHandler&) = delete;
    ZEMRestHandler& operator=(const ZEMRestHandler&) = delete;

    void requestConversationFromZEM(const std::string& brandID, const nlohmann::json& payload, Completion completion,
                                    Failure failure);

private:
    ZEMRestHandler() = default;
    void performRestRequest(const std::string& requestType, const std::string& brandID, const nlohmann::json& payload,
                            std::function<void(const nlohmann::json&)> completion, Failure failure);
};

}  // namespace orvanta
