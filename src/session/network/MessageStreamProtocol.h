#pragma once

#include "session/network/ConnectionDelegate.h"
#include "session/network/DictRequestResults.h"
#include "session/network/ORVMessageStreamConnectResults.h"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <memory>
#include <string>

namespace orvanta {

// How the REST client holds the XMPP message stream. The stream holds its delegate weakly: the
// delegate (the session model) owns the connection, which owns the stream.
class MessageStreamProtocol {
public:
    using ConnectionResultsHandler = std::function<void(ORVMessageStreamConnectResults)>;

    virtual ~MessageStreamProtocol() = default;

    virtual std::shared_ptr<ConnectionDelegate> delegate() const = 0;
    virtual void setDelegate(std::shared_ptr<ConnectionDelegate> delegate) = 0;
    virtual bool connected() const = 0;
    virtual void setConnected(bool connected) = 0;
    // Starts connecting; the outcome arrives later through connectionResults, on the main queue
    // (only an attempt that cannot even start reports inside the call). Only the first counts.
    virtual void connect(const std::string& user, const std::string& password, const std::string& domain,
                         const std::string& consumerId, ConnectionResultsHandler connectionResults) = 0;
    virtual void close() = 0;
    // Sends a protocol request of the type (its protocol type name) with the body; the answer,
    // or the failure, once and later on the main queue.
    virtual void request(const std::string& type, const nlohmann::json& body,
                         std::function<void(DictRequestResults)> results) = 0;
};

}  // namespace orvanta
