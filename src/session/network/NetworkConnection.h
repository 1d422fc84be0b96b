#pragma once

#include "session/network/MessageStreamOpener.h"
#include "session/network/MessageStreamProtocol.h"
#include "session/network/MessagingConsumerProperties.h"
#include "session/network/NetworkConnectionProtocol.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvanta {

// The client of the messaging back end's REST interface: one HTTPS GET or POST per request,
// against the base URL built from the consumer properties' base domain. Answers count only
// when their HTTP status is 2xx and their body is a JSON object whose "Success" is not false.
// No cache, no retries; each request keeps the client alive until its answer is handled.
// It lives on the main queue: it is called there and answers there.
//
// Besides the log, a short trace of every request and answer goes to standard output while
// the log manager's console switch is on; message texts, push tokens and the discovery answer
// (it holds the stream password) never appear in it.
class NetworkConnection : public NetworkConnectionProtocol, public std::enable_shared_from_this<NetworkConnection> {
public:
    static constexpr const char* basePath = "https://%1$@/api/v1.0/messaging/mobileSDK/";

    // The URL templates: basePath followed by a path and query.
    struct APIPath {
        static const std::string& discovery();
        static const std::string& configuration();
        static const std::string& time();
        static const std::string& unsubscribe();
        static const std::string& subscribe();
        static const std::string& pendingMessage();
        static const std::string& postMessage();
        static const std::string& registerForPushNotifications();
        static const std::string& unregisterForPushNotifications();
    };

    // Member names of the discovery answer; the stream opener reads them.
    using JabberField = MessageStreamOpener::JabberField;

    NetworkConnection(MessagingConsumerProperties consumerProperties, std::string userID);
    ~NetworkConnection() override;
    NetworkConnection(const NetworkConnection&) = delete;
    NetworkConnection& operator=(const NetworkConnection&) = delete;

    void open(std::shared_ptr<ConnectionDelegate> delegate, ConnectResultsHandler results) override;
    void close() override;
    void registerForPushNotifications(const std::vector<std::uint8_t>& deviceToken,
                                      DictResultsHandler results) override;
    void unregisterForPushNotifications(DictResultsHandler results) override;
    void send(const ORVMessage& message, std::optional<double> timeout, DictResultsHandler results) override;
    void getDict(RequestType type, const nlohmann::json& payload, DictResultsHandler results) override;
    platform::promise::Promise<nlohmann::json> getDictPromise(RequestType type, const nlohmann::json& payload) override;

    // The kinds that go as protocol requests on the message stream instead of REST; every kind
    // that neither serves is refused with invalidUrl (101) without any traffic.
    static bool isStreamRequest(RequestType type);

    // A template with "%1$@" replaced by values[0] (the base domain) as it is, and "%2$@" to
    // "%6$@" by the following values, each percent-encoded as a query value (everything but
    // letters, digits and "-._~" escaped).
    static std::string fillTemplate(std::string text, const std::vector<std::string>& values);

    // The registration body: braces on lines of their own, one tab-indented member a line,
    // every value JSON-escaped, no newline after the closing brace.
    std::string pushRegistrationBody(const std::string& pnToken) const;

    const MessagingConsumerProperties& consumerProperties() const { return consumerProperties_; }
    const std::string& userID() const { return userID_; }

protected:
    // The GET and POST routines every request goes through; the answer is handled on the main queue.
    // traceAnswer false keeps the answer out of the trace; traceBody is what the trace shows of
    // the body (nothing when absent).
    platform::promise::Promise<nlohmann::json> get(const std::string& urlPath, bool traceAnswer = true);
    platform::promise::Promise<nlohmann::json> post(const std::string& urlPath, std::optional<std::string> body,
                                                    std::optional<std::string> traceBody,
                                                    std::optional<double> timeout = std::nullopt);

    // The current message stream, read and replaced on the main queue.
    std::shared_ptr<MessageStreamProtocol> messageStream() const;

private:
    void deliver(platform::promise::Promise<nlohmann::json> promise, DictResultsHandler results) const;

    const MessagingConsumerProperties consumerProperties_;
    const std::string userID_;
    MessageStreamOpener streamOpener_;
};

}  // namespace orvanta
