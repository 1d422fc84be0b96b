#pragma once

#include "platform/xmpp/Stanza.h"
#include "platform/xmpp/XmppStreamDelegate.h"
#include "session/network/MessageStreamProtocol.h"
#include "session/stream/RequestRoutes.h"
#include "session/stream/ServiceDiscovery.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::xmpp {
class XmppStream;
}

namespace orvanta {

// The XMPP connection on which the back end delivers protocol messages. It connects with the
// credentials of "discovery", authenticates, announces itself with a presence and reports the
// outcome once; from then on it reads the text of every IQ get or set once, hands the protocol
// message (a JSON object; any other text is logged by its size only) to its delegate and
// acknowledges it with a "result" IQ, turns every message stanza into a chat-state
// notification, and reports the end of the connection. It also carries the consumer's protocol
// requests: an IQ "set" whose one "json" child holds {"kind": "req", "id", "type", "body"}. The
// answer is a protocol message whose envelope has "kind" "resp" and the request's id as "reqId",
// whichever IQ carries it (a "result" to the request, or a "set" of its own); a "result" IQ with
// the request's id answers it too. Each request ends once: with the answer, an "error" IQ (its
// condition and text become the error's description), the end of the connection or
// RequestTimeout. Requests go to the service address when one is set, else to the address the
// last protocol message came from, else to where the service was heard from on an earlier
// connection to the domain (ServiceAddressBook), else to what service discovery of the domain
// finds (ServiceDiscovery); until one is known they wait, within their time-out. A request that
// such an address refuses as no service goes on to the next address, within its time-out; an
// answer of any other kind (also a refusal) shows the service is there, and it is kept.
//
// Stanzas are taken only from the messaging service: the address set with setServiceAddress()
// (any resource of it) when there is one, else the XMPP domain itself or one of its component
// addresses (a domain under it), never an address with a user part; anything else, also a
// stanza without a sender, is dropped with a WARNING (its text is never logged). The delegate is not
// owned. The password lives only until the attempt has ended. It lives on the main queue: it
// is called there, and every callback, result and delegate call comes there; only an attempt
// that cannot start reports inside connect().
class MessageStream final : public MessageStreamProtocol,
                            public platform::xmpp::XmppStreamDelegate,
                            public std::enable_shared_from_this<MessageStream> {
public:
    // Seconds the connection and its negotiation may take; a server that accepts the
    // connection and never negotiates must not hold the session for long.
    static constexpr double ConnectTimeout = 30;
    // Seconds a protocol request waits for its answer.
    static constexpr double RequestTimeout = 60;
    static constexpr const char* JsonNamespace = ServiceDiscovery::ServiceFeature;
    // The user-information key of the client's error under a failed attempt's error.
    static constexpr const char* UnderlyingErrorKey = "NSUnderlyingError";

    static std::shared_ptr<MessageStream> create();
    // Only through create().
    struct Token {
        explicit Token() = default;
    };
    explicit MessageStream(Token);
    ~MessageStream() override;
    MessageStream(const MessageStream&) = delete;
    MessageStream& operator=(const MessageStream&) = delete;

    std::shared_ptr<ConnectionDelegate> delegate() const override;
    void setDelegate(std::shared_ptr<ConnectionDelegate> delegate) override;
    bool connected() const override;
    void setConnected(bool connected) override;
    void connect(const std::string& user, const std::string& password, const std::string& domain,
                 const std::string& consumerId, ConnectionResultsHandler connectionResults) override;
    void close() override;
    void request(const std::string& type, const nlohmann::json& body,
                 std::function<void(DictRequestResults)> results) override;

    // The exact address protocol messages must come from; set before connect(). Empty: the
    // default below, else the domain given to connect() and its components.
    void setServiceAddress(std::string address);
    // The service address of every stream that is given none (the host's setting; empty: none).
    static void setDefaultServiceAddress(std::string address);
    static std::string defaultServiceAddress();
    // Where the next request goes; empty while no address is known (requests then wait).
    std::string requestAddress() const;

    // "<OrvantaMessaging.MessageStream: 0x...>": the domain of the errors the stream makes.
    const std::string& description() const { return description_; }

    // The acknowledgement of an IQ: type "result", "to" its sender and its id (each only when
    // the IQ had one), "from" its full "to" address or the empty text.
    static platform::xmpp::Stanza acknowledgement(const platform::xmpp::Stanza& iq);
    // The description of a refused request: the condition of an "error" IQ and its text, if any.
    static std::string refusalReason(const platform::xmpp::Stanza& iq);

    // The XMPP client's reports.
    void streamDidConnect(platform::xmpp::XmppStream& stream) override;
    void streamConnectDidTimeout(platform::xmpp::XmppStream& stream) override;
    void streamDidAuthenticate(platform::xmpp::XmppStream& stream) override;
    void streamDidNotAuthenticate(platform::xmpp::XmppStream& stream, const platform::foundation::Error& error) override;
    void streamDidDisconnect(platform::xmpp::XmppStream& stream,
                             const std::optional<platform::foundation::Error>& error) override;
    bool streamDidReceiveIq(platform::xmpp::XmppStream& stream, const platform::xmpp::Stanza& iq) override;
    void streamDidReceiveMessage(platform::xmpp::XmppStream& stream, const platform::xmpp::Stanza& message) override;

private:
    // The first outcome of connect(); later ones are dropped.
    void report(ORVMessageStreamConnectResults results);
    platform::foundation::Error error(long code) const;
    // Whether a stanza may be read; a refused one is logged with its kind.
    bool accepts(const platform::xmpp::Stanza& stanza, const char* kind) const;
    void forgetPassword();
    // Ends a request with its outcome, posted to the main queue; false when it had ended.
    bool finishRequest(const std::string& id, DictRequestResults results);
    // Ends every request under way with the error.
    void failRequests(long code);
    // An answer to one of the requests; false when it answers none.
    bool answerRequest(const platform::xmpp::Stanza& iq, const std::string& type);
    // The id of the pending request a protocol message answers ("kind" "resp" with its "reqId").
    std::optional<std::string> answeredRequest(const nlohmann::json& message) const;
    // Ends a request with a protocol answer: a "code" of 300 or more is a refusal.
    bool finishWithAnswer(const std::string& id, nlohmann::json answer);
    // Sends a request to the service, or holds it until the service's address is known.
    void sendRequest(const std::string& id, platform::xmpp::Stanza iq);
    // Sends the requests held (those still waiting), now that an address is known.
    void sendHeldRequests();
    // Starts service discovery of the domain, once per connection.
    void discoverService();
    // An answer to a discovery query; false when the IQ is none.
    bool takeDiscoveryAnswer(const platform::xmpp::Stanza& iq);
    // The service spoke from the address: requests follow it, in this run and the next.
    void serviceHeardFrom(const std::string& address);
    // A request to the address was refused as by no service, or went unanswered, before the
    // service spoke: a recalled address may be stale, so it is forgotten and discovery asked; a
    // candidate of discovery gives its turn to the next. True when requests go elsewhere now.
    bool addressFailed(const std::string& address);
    // Sends a refused request on to where requests go now; false when it has been there already.
    bool sendOn(const std::string& id);

    const std::shared_ptr<platform::xmpp::XmppStream> xmppStream_;
    std::string description_;
    std::weak_ptr<ConnectionDelegate> delegate_;
    bool connected_ = false;
    std::string password_;
    std::string serviceAddress_;
    std::string domain_;
    // The full address of the last protocol message taken.
    std::string lastSender_;
    // Where requests go while the service has not spoken on this connection: the address it
    // was heard from before (discovery's answer is asked of discovery_).
    std::string knownAddress_;
    std::unique_ptr<ServiceDiscovery> discovery_;
    RequestRoutes routes_;
    // Requests waiting for an address, in order.
    std::vector<std::pair<std::string, platform::xmpp::Stanza>> heldRequests_;
    ConnectionResultsHandler connectionResults_;
    bool reported_ = false;
    std::map<std::string, std::function<void(DictRequestResults)>> requests_;
};

}  // namespace orvanta
