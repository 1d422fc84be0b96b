#pragma once

#include "tools/backend/DeliveryLog.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvanta::backend {

// The service's link to the XMPP server: an external component (XEP-0114: a TCP stream in the
// "jabber:component:accept" namespace, authenticated by a SHA-1 handshake over the stream id and
// the shared secret), on loopback. One thread owns the socket; sends are queued to it and wake it.
// Protocol messages go to a consumer's full JID (user@domain/consumerId) as IQ "set" stanzas
// whose one child element carries the JSON text; the consumer's "result" or "error" answers are
// recorded in the delivery log. A consumer's IQ "set" or "get" with a "json" child is a protocol
// request: the request handler answers it, with a "result" IQ carrying the answer's JSON text,
// or an "error" IQ ("bad-request" with the reason); with answersAsMessages the "result" is empty
// and the answer follows as an IQ "set". Requests from any other address are refused. A service
// discovery information query (disco#info) is answered with what the component serves: the
// protocol's JSON payloads.
// A lost connection is made again.
//
// (libstrophe's component mode is not used: the packaged release dereferences stream-management
// state that only its client connections allocate, and crashes on the first stanza received.)
class ComponentConnection {
public:
    struct Settings {
        std::string host = "127.0.0.1";
        unsigned short port = 0;
        std::string name;    // the component's domain, e.g. "backend.localhost"
        std::string secret;
        std::string xmppDomain;    // the consumers' domain
        std::string consumerUser;  // the account the consumers log in with
        // Answers go as protocol messages of their own (an IQ "set" carrying the answer's
        // envelope) after an empty "result" that acknowledges the request.
        bool answersAsMessages = false;
        // Consumers log in with accounts of their own, found by their presence only.
        bool accountsOfTheirOwn = false;
    };

    static constexpr const char* JsonNamespace = "urn:xmpp:json:0";
    static constexpr std::size_t MaxQueued = 10000;
    static constexpr std::size_t MaxStanzaBytes = std::size_t{1} << 20;

    // The answer to a consumer's request: the JSON text, or (ok false) the reason of the refusal.
    struct RequestAnswer {
        bool ok = false;
        std::string text;
    };
    // Called on the connection's thread with the consumer id (the resource of the sender's
    // address) and the request's JSON text.
    using RequestHandler = std::function<RequestAnswer(const std::string& consumerId, const std::string& json)>;

    ComponentConnection(Settings settings, DeliveryLog& log);
    ~ComponentConnection();
    ComponentConnection(const ComponentConnection&) = delete;
    ComponentConnection& operator=(const ComponentConnection&) = delete;

    // Starts the connection thread; true once the server accepted the component within the time.
    bool start(std::chrono::milliseconds timeout);
    // Set before start().
    void setRequestHandler(RequestHandler handler) { requestHandler_ = std::move(handler); }
    void stop();
    bool isConnected() const { return connected_.load(); }

    // Where a consumer's stream is: of the full JIDs that announced the consumer's id as their
    // resource and are still available (each consumer may have an account of its own, and one
    // consumer may have several streams), the one that announced itself last; else the shared
    // account's.
    std::string consumerJid(const std::string& consumerId) const;
    // The consumer id of a consumer's full address (the shared account's, or an own account's that
    // announced the id); empty for any other address.
    std::string consumerOf(const std::string& jid) const;
    // A presence the server forwarded from a consumer's stream: available ("" type) routes the
    // consumer's id (the JID's resource) to that JID; "unavailable" drops that JID, and the
    // consumer's deliveries go on to the stream of its that announced itself last before it.
    void notePresence(const std::string& from, const std::string& type);
    // Queues a protocol message (JSON text) for the consumer's stream.
    void sendJson(const std::string& consumerId, const std::string& json);
    // Queues a chat-state message ("composing", "active", "paused") for the consumer's stream.
    void sendChatState(const std::string& consumerId, const std::string& state);

    // The handshake digest: lower-case hex SHA-1 of the stream id followed by the secret.
    static std::string handshakeDigest(const std::string& streamId, const std::string& secret);
    // Text and attribute values for XML.
    static std::string escapeXml(const std::string& text);

private:
    struct Outgoing {
        std::string id;
        std::string to;
        std::string kind;
        std::string payload;
        std::string consumerId;
        std::chrono::steady_clock::time_point queuedAt;
    };
    // With accounts of their own, a consumer's presence reaches the component through the
    // server and may come after the consumer's first requests: what is sent to a consumer not
    // announced yet waits this long for its presence before it goes to the address the consumer
    // would have on the shared account (where, for a consumer that is offline, it fails).
    static constexpr std::chrono::milliseconds HoldForPresence{5000};
    // The address of a consumer that has announced itself; empty when none has.
    std::string routeOf(const std::string& consumerId) const;
    class Session;

    void enqueue(const std::string& consumerId, const std::string& kind, const std::string& payload);
    void wake();
    void run();
    std::string serialize(const Outgoing& item) const;

    Settings settings_;
    DeliveryLog& log_;
    RequestHandler requestHandler_;
    std::thread thread_;
    int wakeFd_ = -1;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Outgoing> outgoing_;
    // consumer id -> the available full JIDs that announced it, the latest last
    std::map<std::string, std::vector<std::string>> routes_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> connected_{false};
};

}  // namespace orvanta::backend
