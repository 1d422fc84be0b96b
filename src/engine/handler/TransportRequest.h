#pragma once

#include "foundation/constants/RequestType.h"
#include "platform/foundation/Error.h"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <memory>

namespace orvanta {

class DictRequestResults;
class NetworkConnectionProtocol;

// A request of the handler's roles through the transport, and the error its failed answer gives.
class TransportRequest {
public:
    // Without a transport the request fails on a later turn of the main queue, as the transport
    // itself would.
    static void getDict(const std::shared_ptr<NetworkConnectionProtocol>& socket, RequestType type,
                        const nlohmann::json& payload, std::function<void(DictRequestResults)> results);
    static platform::foundation::Error errorOf(const DictRequestResults& results);
    // The error domain the handler's own request errors carry.
    static constexpr const char* HANDLER_TYPE = "ZEMConversationHandler";
};

}  // namespace orvanta
