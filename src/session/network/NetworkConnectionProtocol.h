#pragma once

#include "foundation/constants/RequestType.h"
#include "platform/promise/Promise.h"
#include "session/network/ConnectResults.h"
#include "session/network/ConnectionDelegate.h"
#include "session/network/DictRequestResults.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <memory>
#include <vector>

namespace orvanta {

struct ORVMessage;

// The transport's whole interface: what the session model and the conversation engine call.
class NetworkConnectionProtocol {
public:
    using DictResultsHandler = std::function<void(DictRequestResults)>;
    using ConnectResultsHandler = std::function<void(ConnectResults)>;

    virtual ~NetworkConnectionProtocol() = default;

    // Opens the XMPP message stream; results once, on the main queue.
    virtual void open(std::shared_ptr<ConnectionDelegate> delegate, ConnectResultsHandler results) = 0;
    virtual void close() = 0;
    virtual void registerForPushNotifications(const std::vector<std::uint8_t>& deviceToken,
                                              DictResultsHandler results) = 0;
    virtual void unregisterForPushNotifications(DictResultsHandler results) = 0;
    // Publishes a consumer's text; results once, on the main queue. timeout: seconds the answer
    // is waited for, when less than the requests' own time-out.
    virtual void send(const ORVMessage& message, std::optional<double> timeout, DictResultsHandler results) = 0;
    // The REST request of a kind; payload is a JSON object, or null for none. results once, on
    // the main queue.
    virtual void getDict(RequestType type, const nlohmann::json& payload, DictResultsHandler results) = 0;
    // The same as a promise; the caller names the queue of its continuations.
    virtual platform::promise::Promise<nlohmann::json> getDictPromise(RequestType type,
                                                                      const nlohmann::json& payload) = 0;
};

}  // namespace orvanta
