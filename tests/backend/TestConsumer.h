#pragma once

#include "platform/net/HttpResponse.h"
#include "platform/xmpp/XmppStream.h"
#include "support/LocalBackend.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvanta::testing {

// A consumer's device talking to the local back end the way the library does: REST through the
// platform's HTTP client, the stream through the platform's XMPP stream, every IQ with text
// answered with a "result" IQ. Calls are synchronous: they drive the main run loop until the
// answer is there. The main run loop's clock may be manual; only real I/O is awaited.
class TestConsumer {
public:
    // The URL-encoding of one query value as the library writes it.
    static std::string encode(const std::string& value);

    TestConsumer(const LocalBackend& backend, std::string consumerId);
    ~TestConsumer();

    const std::string& consumerId() const { return consumerId_; }

    // An HTTPS request to the back end; nullopt when the transfer itself failed.
    std::optional<platform::net::HttpResponse> request(const std::string& method, const std::string& pathAndQuery,
                                                       const std::string& body = {},
                                                       const std::string& contentType = "application/json");
    // The JSON body of a 2xx answer; records a failure and gives null otherwise.
    nlohmann::json json(const std::string& method, const std::string& pathAndQuery, const std::string& body = {});
    // The messaging REST path with a query.
    static std::string api(const std::string& pathAndQuery);

    // Asks discovery for the credentials and logs in with them (JID user@service/consumerId),
    // then announces itself with its available presence unless told not to yet.
    bool connect(bool announce = true);
    // Sends the available presence.
    void announce();
    void disconnect();
    bool isConnected() const;
    // The full JID it logged in with; empty before connect().
    std::string jid() const;
    // Who the presence stanzas it received came from, in order.
    const std::vector<std::string>& presencesFrom() const;

    // The protocol messages received on the stream, parsed, in order.
    const std::vector<nlohmann::json>& messages() const;
    // The chat states ("composing", "active", ...) of the message stanzas received.
    const std::vector<std::string>& chatStates() const;
    // Drives the run loop until predicate holds (at most 15 s of real time).
    static bool waitUntil(const std::function<bool()>& predicate);
    // The same for a predicate on another process's state, which no event of this run loop
    // announces: it is asked again every 20 ms.
    static bool pollUntil(const std::function<bool()>& predicate);
    // Waits until a message of that "type" arrived for which accept holds; returns it.
    std::optional<nlohmann::json> waitForMessage(const std::string& type,
                                                 const std::function<bool(const nlohmann::json&)>& accept = {});

    // A text event published as the library publishes one (an "ORVMessage" envelope).
    static std::string textEnvelope(const std::string& brandId, const std::string& dialogId,
                                    const std::string& consumerId, const std::string& text);

private:
    class Recorder;

    const LocalBackend& backend_;
    std::string consumerId_;
    std::shared_ptr<platform::xmpp::XmppStream> stream_;
    std::shared_ptr<Recorder> recorder_;
};

}  // namespace orvanta::testing
