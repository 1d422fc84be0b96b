/*
 * Runs one XMPP connection to the messaging service and matches what comes in to what was asked.
 * connect() starts an attempt, the client's callbacks carry it on, and its outcome is given once.
 * A request stays in requests_ from request() to finishRequest(); between them it is sent to the
 * best address known, or held until discovery or the service itself supplies one. Incoming answers
 * end requests, other protocol messages go to the delegate. The callbacks are asked for on the
 * main queue, where the methods also expect to be called, so the shared state has no lock.
 */
#include "session/stream/MessageStream.h"

#include "foundation/constants/QVNotificationName.h"
#include "foundation/logging/LogsManager.h"
#include "foundation/utilities/RepeatedMembers.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/UUID.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/xmpp/Jid.h"
#include "platform/xmpp/XmppStream.h"
#include "session/network/ORVConnectionError.h"
#include "session/stream/ServiceAddress.h"
#include "session/stream/ServiceAddressBook.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace orvanta {

using platform::foundation::Error;
using platform::xmpp::Jid;
using platform::xmpp::Stanza;
using platform::xmpp::XmppStream;

// The stream must be owned by a shared_ptr: connect() and request() use weak_from_this(), which
// would be empty otherwise, leaving time-outs without effect.
std::shared_ptr<MessageStream> MessageStream::create() {
    return std::make_shared<MessageStream>(Token{});
}

// description_ is also the domain of the errors made here. The buffer suffices for a pointer
// printed as 0x and 16 digits: 33 characters before it, 18 for it and the closing bracket make 52
// of 64.
MessageStream::MessageStream(Token) : xmppStream_(XmppStream::create()) {
    char text[64];
    std::snprintf(text, sizeof text, "<OrvantaMessaging.MessageStream: %p>", static_cast<const void*>(this));
    description_ = text;
}

MessageStream::~MessageStream() { forgetPassword(); }

std::shared_ptr<ConnectionDelegate> MessageStream::delegate() const {
    platform::dispatch::assertMain("MessageStream.delegate");
    return delegate_.lock();
}

void MessageStream::setDelegate(std::shared_ptr<ConnectionDelegate> delegate) {
    platform::dispatch::assertMain("MessageStream.setDelegate");
    delegate_ = delegate;
}

bool MessageStream::connected() const {
    platform::dispatch::assertMain("MessageStream.connected");
    return connected_;
}

void MessageStream::setConnected(bool connected) {
    platform::dispatch::assertMain("MessageStream.setConnected");
    connected_ = connected;
}

Error MessageStream::error(long code) const { return Error(description_, code); }

// Overwritten first, because clear() alone only sets the length and leaves the characters in the
// buffer.
void MessageStream::forgetPassword() {
    password_.assign(password_.size(), '\0');
    password_.clear();
}

// Drops what an earlier attempt left behind, then starts the client. The handler and reported_ are
// set before anything can call report(). The outcome normally comes from a later callback, but
// when the client cannot start, the handler runs before this call returns.
void MessageStream::connect(const std::string& user, const std::string& password, const std::string& domain,
                            const std::string& consumerId, ConnectionResultsHandler connectionResults) {
    platform::dispatch::assertMain("MessageStream.connect");
    connectionResults_ = std::move(connectionResults);
    reported_ = false;
    password_ = password;
    domain_ = domain;
    lastSender_.clear();
    heldRequests_.clear();
    routes_.clear();
    // An address given to setServiceAddress() beforehand wins over the default. Only when both are
    // empty is the address remembered for this domain looked up.
    if (serviceAddress_.empty()) serviceAddress_ = defaultServiceAddress();
    knownAddress_ = serviceAddress_.empty() ? ServiceAddressBook::recall(domain) : std::string();
    if (!knownAddress_.empty()) {
        QVLOG_DEBUG("Stream requests go to " + knownAddress_ + " until the service speaks, where the service was heard from before");
    }
    // A new object for each attempt, so queries can be asked again and candidates passed over
    // earlier count again.
    discovery_ = std::make_unique<ServiceDiscovery>(domain);
    xmppStream_->setDelegate(weak_from_this(), platform::dispatch::Queue::main());
    // The client library authenticates as part of connecting, so it needs the password first.
    xmppStream_->setPassword(password);
    // No host is named: the server is found from the domain as XMPP prescribes.
    xmppStream_->setMyJid(Jid{user, domain, consumerId});
    if (xmppStream_->connect(ConnectTimeout)) {
        report(ORVMessageStreamConnectResults::error(error(static_cast<long>(ORVConnectionError::xmppConnection))));
    }
}

void MessageStream::setServiceAddress(std::string address) {
    platform::dispatch::assertMain("MessageStream.setServiceAddress");
    serviceAddress_ = std::move(address);
}

namespace {
std::string& defaultAddress() {
    static std::string& address = *new std::string();  // Never destroyed: objects that go at exit may still use it.
    return address;
}
}  // namespace

// Read in connect() only, so a stream that has already connected keeps the address it took then.
void MessageStream::setDefaultServiceAddress(std::string address) {
    platform::dispatch::assertMain("MessageStream.setDefaultServiceAddress");
    defaultAddress() = std::move(address);
}

std::string MessageStream::defaultServiceAddress() {
    platform::dispatch::assertMain("MessageStream.defaultServiceAddress");
    return defaultAddress();
}

// The order is one of trust in the address: configured, heard from on this connection, remembered
// from before, found by discovery. With "a" remembered and "b" found, requests go to "a" until it
// fails or the service speaks from another address. An empty result makes sendRequest() hold the
// request.
std::string MessageStream::requestAddress() const {
    platform::dispatch::assertMain("MessageStream.requestAddress");
    if (!serviceAddress_.empty()) return serviceAddress_;
    if (!lastSender_.empty()) return lastSender_;
    if (!knownAddress_.empty()) return knownAddress_;
    return discovery_ ? discovery_->found() : std::string();
}

// Checks the sender of answers, protocol IQs and message stanzas. With an address configured, only
// that service passes; without one, the wider rule for the domain's services applies.
bool MessageStream::accepts(const Stanza& stanza, const char* kind) const {
    const auto from = stanza.attribute("from");
    const bool fromService = serviceAddress_.empty() ? ServiceAddress::isFromDomainService(from, domain_)
                                                     : ServiceAddress::isFromService(from, serviceAddress_);
    if (fromService) return true;
    // The sender is named (it is an address, not content); the text never is.
    QVLOG_WARNING(std::string("Ignored ") + kind + " from " + (from ? "\"" + *from + "\"" : "no sender") +
                  ": not the messaging service");
    return false;
}

void MessageStream::close() {
    platform::dispatch::assertMain("MessageStream.close");
    failRequests(static_cast<long>(ORVConnectionError::xmppConnection));
    // An attempt under way ends here, whether or not the client reports its end: a client stopped
    // while it looks its server up (the library's last object going) reports nothing, and the
    // outcome's handler, kept until then, may hold what holds this stream. Posted: the owner is
    // never called back inside its own close().
    if (!reported_ && connectionResults_) {
        // Set now so that the disconnect callback, which comes later, finds the attempt already
        // reported and gives no second outcome.
        reported_ = true;
        forgetPassword();
        platform::dispatch::Queue::main().async(
            [handler = std::exchange(connectionResults_, nullptr),
             ended = error(static_cast<long>(ORVConnectionError::xmppConnection))] {
                handler(ORVMessageStreamConnectResults::error(ended));
            });
    }
    // The client keeps this stream alive until its thread has ended, so that its end still
    // reaches the delegate when the owner lets the stream go now.
    xmppStream_->disconnect();
}

// Sends one request and promises one result, which finishRequest() posts, so results never runs
// inside this call. The same UUID is the id of the IQ and of the envelope, so an answer can be
// matched by either.
void MessageStream::request(const std::string& type, const nlohmann::json& body,
                            std::function<void(DictRequestResults)> results) {
    platform::dispatch::assertMain("MessageStream.request");
    const std::string id = platform::foundation::UUID().uuidString();
    // Registered before the connection is checked, because finishRequest() finds the handler here.
    requests_.emplace(id, std::move(results));
    if (!connected_) {
        finishRequest(id, DictRequestResults::error(error(static_cast<long>(ORVConnectionError::xmppConnection))));
        return;
    }
    const nlohmann::json envelope = {{"kind", "req"}, {"id", id}, {"type", type}, {"body", body}};
    Stanza payload = Stanza::element("json");
    payload.setAttribute("xmlns", JsonNamespace);
    payload.children.push_back(Stanza::textNode(platform::foundation::json::stringify(envelope)));
    Stanza iq = Stanza::iq("set", std::nullopt, id);
    iq.children.push_back(std::move(payload));
    // Only the kind goes to the log: bodies hold paths and conversation ids.
    QVLOG_DEBUG("Stream request " + type + " " + id);
    std::weak_ptr<MessageStream> weak = weak_from_this();
    // Never cancelled: if the request has ended by then, finishRequest() returns false and nothing
    // happens. The time counts from here, so it includes any time spent held, and sending on to
    // another address does not extend it.
    platform::dispatch::Queue::main().asyncAfter(RequestTimeout, [weak, id] {
        auto self = weak.lock();
        if (!self) return;
        // Read first, because finishRequest() ends the route. This request is over either way; a
        // changed address serves the ones after it.
        const std::string address = self->routes_.address(id);
        if (self->finishRequest(id, DictRequestResults::error(self->error(static_cast<long>(ORVConnectionError::xmppTimeout))))) {
            self->addressFailed(address);
        }
    });
    sendRequest(id, std::move(iq));
}

// Picks the address at the moment of sending, not when the request was made, so held and sent-on
// requests use the latest one.
void MessageStream::sendRequest(const std::string& id, Stanza iq) {
    const std::string address = requestAddress();
    if (address.empty()) {
        // The domain itself is not the service: the request waits for an address.
        heldRequests_.emplace_back(id, std::move(iq));
        discoverService();
        return;
    }
    iq.setAttribute("to", address);
    // The route keeps what sendOn() needs to repeat the request elsewhere; it must be given the
    // stanza before the next line moves it away.
    routes_.sent(id, iq, address);
    xmppStream_->send(std::move(iq));
}

void MessageStream::sendHeldRequests() {
    if (requestAddress().empty()) return;
    // Taken out first, since sendRequest() may append to heldRequests_ and that would invalidate a
    // loop over it.
    auto held = std::move(heldRequests_);
    heldRequests_.clear();
    for (auto& [id, iq] : held) {
        // One that ended meanwhile (its time-out) is not sent.
        if (requests_.count(id) != 0) sendRequest(id, std::move(iq));
    }
}

// Called for each request that finds no address, but the queries go out once per connect().
void MessageStream::discoverService() {
    if (!discovery_ || discovery_->started()) return;
    for (auto& query : discovery_->start()) xmppStream_->send(std::move(query));
}

// Returns true when the IQ answered a discovery query, which keeps answerRequest() from looking at
// it. One answer can lead to further queries, so discovery may take several rounds.
bool MessageStream::takeDiscoveryAnswer(const Stanza& iq) {
    if (!discovery_) return false;
    std::vector<Stanza> next;
    if (!discovery_->take(iq, next)) return false;
    for (auto& query : next) xmppStream_->send(std::move(query));
    if (!discovery_->found().empty()) {
        QVLOG_DEBUG("Stream requests go to " + discovery_->found() +
                    (discovery_->candidatesInTurn() == 0
                         ? std::string(", found by service discovery")
                         : ", the first of " + std::to_string(discovery_->candidatesInTurn()) +
                               " components service discovery could not choose between"));
        sendHeldRequests();
    } else if (discovery_->finished()) {
        // Held requests stay held: they go out if the service speaks, and otherwise end by their
        // time-out or with the connection.
        QVLOG_DEBUG("Service discovery found no messaging service; requests wait for it to speak");
    }
    return true;
}

// Callers must have passed the stanza through accepts() first, because later requests go to this
// address unless one is configured. From then on addressFailed() no longer doubts the address.
void MessageStream::serviceHeardFrom(const std::string& address) {
    if (address == lastSender_) return;
    lastSender_ = address;
    // Only an address taken by the rule for the domain is kept: a configured one needs no memory.
    if (serviceAddress_.empty()) ServiceAddressBook::remember(domain_, address);
    sendHeldRequests();
}

// Returns true when requests should now go elsewhere. A configured address, or any address once
// the service has been heard, is kept despite a failure. Otherwise a remembered address is dropped
// in favour of discovery, and a discovered one gives way to the next candidate, if there is one.
bool MessageStream::addressFailed(const std::string& address) {
    if (address.empty() || !lastSender_.empty() || !serviceAddress_.empty()) return false;
    if (ServiceAddress::isFromService(address, knownAddress_)) {
        QVLOG_WARNING("Stream requests to " + knownAddress_ +
                      " failed before the service spoke: that address is forgotten and service discovery asked");
        ServiceAddressBook::forget(domain_);
        knownAddress_.clear();
        discoverService();
        return true;
    }
    if (!discovery_ || !discovery_->passOver(address)) return false;
    QVLOG_INFO("Stream requests to " + address + " failed as if no service were there: requests go to " +
               discovery_->found() + ", the next component of the domain");
    return true;
}

// Repeats a refused request with its id, handler and running time-out unchanged. If no address is
// known yet, sendRequest() holds it.
bool MessageStream::sendOn(const std::string& id) {
    auto iq = routes_.sendOn(id, requestAddress());
    if (!iq) return false;
    sendRequest(id, std::move(*iq));
    return true;
}

// Every request ends here. The entry is erased before the handler is posted, so when an answer, a
// time-out and a disconnect compete, the first wins and the others get false. Posting lets the
// handler call back into the stream freely.
bool MessageStream::finishRequest(const std::string& id, DictRequestResults results) {
    const auto found = requests_.find(id);
    if (found == requests_.end()) return false;
    auto handler = std::move(found->second);
    requests_.erase(found);
    routes_.ended(id);
    platform::dispatch::Queue::main().async([handler = std::move(handler), results = std::move(results)] {
        if (handler) handler(results);
    });
    return true;
}

void MessageStream::failRequests(long code) {
    heldRequests_.clear();
    // The ids are copied because finishRequest() erases from requests_, which would break a loop
    // over it. Held requests are in requests_ too, so they also get the error.
    std::vector<std::string> ids;
    for (const auto& entry : requests_) ids.push_back(entry.first);
    for (const auto& id : ids) finishRequest(id, DictRequestResults::error(error(code)));
}

// Matches an answer by the IQ's id or by the "reqId" in its text; if both name a waiting request,
// the text decides. Returns false for an IQ that answers none. The match comes before the sender
// check, so unrelated IQs are not logged as ignored answers.
bool MessageStream::answerRequest(const Stanza& iq, const std::string& type) {
    const auto iqId = iq.attribute("id");
    const bool byId = iqId && requests_.count(*iqId) != 0;
    platform::foundation::json::ParseNotes notes;
    auto answer = platform::foundation::json::parse(iq.textContent(), notes);
    const auto byEnvelope = answer ? answeredRequest(*answer) : std::nullopt;
    if (!byId && !byEnvelope) return false;
    if (!accepts(iq, "an answer")) return false;
    const std::string id = byEnvelope ? *byEnvelope : *iqId;
    if (type == "error") {
        const std::string reason = refusalReason(iq);
        QVLOG_DEBUG("Stream request " + id + " refused: " + reason);
        if (requests_.count(id) == 0) return false;
        // A refusal can come from the service or from a server saying that nothing is there. The
        // first confirms the address; the second moves the request to another address, and the
        // caller sees an error only if there is none.
        if (!ServiceDiscovery::showsNoService(iq)) {
            // The service itself refused the request: its address is right.
            serviceHeardFrom(iq.attribute("from").value_or(""));
        } else if (addressFailed(routes_.address(id)) && sendOn(id)) {
            return true;
        }
        return finishRequest(
            id, DictRequestResults::error(Error(description_, static_cast<long>(ORVConnectionError::invalidResponse),
                                                {{Error::LocalizedDescriptionKey, reason}})));
    }
    if (requests_.count(id) != 0) serviceHeardFrom(iq.attribute("from").value_or(""));
    // An empty "result" only says that the request arrived; its answer comes as a message.
    if (type == "result" && !byEnvelope && iq.textContent().empty()) return true;
    // A match by IQ id alone does not prove the text usable: "[1]" parses but is no object, so the
    // request ends with invalidResponse.
    if (!answer || !answer->is_object()) {
        QVLOG_WARNING("Stream request " + id + " answered with no JSON object");
        return finishRequest(id, DictRequestResults::error(error(static_cast<long>(ORVConnectionError::invalidResponse))));
    }
    logRepeatedMembers("a stream answer", notes);
    return finishWithAnswer(id, std::move(*answer));
}

// Needs "kind" to be "resp" and "reqId" to name a request still waiting. An answer that arrives in
// an IQ of its own after the time-out therefore finds no match and goes to the delegate like any
// other message.
std::optional<std::string> MessageStream::answeredRequest(const nlohmann::json& message) const {
    if (!message.is_object()) return std::nullopt;
    const auto kind = message.find("kind");
    const auto reqId = message.find("reqId");
    if (kind == message.end() || reqId == message.end() || !kind->is_string() || !reqId->is_string()) return std::nullopt;
    if (kind->get_ref<const std::string&>() != "resp") return std::nullopt;
    const auto& id = reqId->get_ref<const std::string&>();
    if (requests_.count(id) == 0) return std::nullopt;
    return id;
}

bool MessageStream::finishWithAnswer(const std::string& id, nlohmann::json answer) {
    const auto code = answer.find("code");
    // Only an integer of 300 or more is a refusal: 299 succeeds and 404 fails, while a missing
    // code or the text "404" counts as success.
    if (code != answer.end() && code->is_number_integer() && code->get<long long>() >= 300) {
        const std::string reason = "code " + std::to_string(code->get<long long>());
        QVLOG_DEBUG("Stream request " + id + " refused: " + reason);
        return finishRequest(
            id, DictRequestResults::error(Error(description_, static_cast<long>(ORVConnectionError::invalidResponse),
                                                {{Error::LocalizedDescriptionKey, reason}})));
    }
    return finishRequest(id, DictRequestResults::success(std::move(answer)));
}

// Names the first element inside "error" that is not "text" and adds the text: item-not-found with
// the text "gone" gives "item-not-found: gone". Without an "error" child the result is "error".
std::string MessageStream::refusalReason(const Stanza& iq) {
    std::string condition = "error";
    std::string text;
    if (const Stanza* failure = iq.child("error")) {
        bool named = false;
        for (const auto& child : failure->children) {
            if (child.isText()) continue;
            if (child.name == "text") {
                text = child.textContent();
            } else if (!named) {
                condition = child.name;
                named = true;
            }
        }
    }
    // Bounded: the text is the peer's.
    constexpr std::size_t MaxText = 200;
    if (text.size() > MaxText) text.resize(MaxText);
    return text.empty() ? condition : condition + ": " + text;
}

void MessageStream::report(ORVMessageStreamConnectResults results) {
    if (reported_) return;
    reported_ = true;
    // Moved out and cleared before the call, so that a handler which calls connect() again does
    // not have its new handler wiped afterwards.
    ConnectionResultsHandler handler = std::move(connectionResults_);
    connectionResults_ = nullptr;
    forgetPassword();
    if (handler) handler(std::move(results));
}

void MessageStream::streamDidConnect(XmppStream& stream) {
    platform::dispatch::assertMain("MessageStream.streamDidConnect");
    std::string password = password_;
    // The client library refuses only when the stream has already ended: the connection failed
    // before the password was ever tried.
    if (stream.authenticate(password)) {
        report(ORVMessageStreamConnectResults::error(error(static_cast<long>(ORVConnectionError::xmppConnection))));
    }
    // forgetPassword() reaches only password_, so this copy is overwritten separately, whether or
    // not authentication started.
    password.assign(password.size(), '\0');
}

void MessageStream::streamConnectDidTimeout(XmppStream&) {
    report(ORVMessageStreamConnectResults::error(error(static_cast<long>(ORVConnectionError::xmppTimeout))));
}

void MessageStream::streamDidAuthenticate(XmppStream& stream) {
    // In XMPP the first presence marks this client as available, which a server needs before it
    // delivers messages to it.
    stream.send(Stanza::presence());
    // Set before the outcome is reported, so that a handler which sends a request at once is not
    // told there is no connection.
    setConnected(true);
    report(ORVMessageStreamConnectResults::success());
}

void MessageStream::streamDidNotAuthenticate(XmppStream&, const Error&) {
    report(ORVMessageStreamConnectResults::error(error(static_cast<long>(ORVConnectionError::xmppAuthentication))));
}

// Serves failed attempts and ended connections alike. After a successful connect, report() does
// nothing and the delegate alone learns of the end. Handlers of failed requests are posted, so
// they run after the delegate's disconnected().
void MessageStream::streamDidDisconnect(XmppStream&, const std::optional<Error>& failure) {
    platform::dispatch::assertMain("MessageStream.streamDidDisconnect");
    connected_ = false;
    failRequests(static_cast<long>(ORVConnectionError::xmppConnection));
    // An attempt that ends before authentication has succeeded ends the open, with the reason
    // the client gave (a refused certificate says which way it was refused).
    Error ended = error(static_cast<long>(ORVConnectionError::xmppConnection));
    if (failure) {
        ended = Error(description_, ended.code(),
                      {{UnderlyingErrorKey, *failure}, {Error::LocalizedDescriptionKey, failure->localizedDescription()}});
    }
    report(ORVMessageStreamConnectResults::error(ended));
    if (auto receiver = delegate()) receiver->disconnected(failure);
}

bool MessageStream::streamDidReceiveIq(XmppStream& stream, const Stanza& iq) {
    // Answers ("result", "error") are never answered, and carry no protocol message.
    const std::string type = iq.attribute("type").value_or("");
    platform::dispatch::assertMain("MessageStream.streamDidReceiveIq");
    if (type == "result" || type == "error") return takeDiscoveryAnswer(iq) || answerRequest(iq, type);
    if (type != "get" && type != "set") return false;
    if (!accepts(iq, "an IQ")) return false;
    const std::string text = iq.textContent();
    if (text.empty()) {
        QVLOG_WARNING("Dropped an IQ from the service: it carries no protocol message");
        return false;
    }
    // Placed before the text is parsed: the sender has passed accepts(), so its address is good
    // even if the text is not JSON. Held requests may go out here.
    serviceHeardFrom(iq.attribute("from").value_or(""));
    Stanza reply = acknowledgement(iq);
    platform::foundation::json::ParseNotes notes;
    auto message = platform::foundation::json::parse(text, notes);
    if (!message || !message->is_object()) {
        // The text may hold a conversation's messages: only its size is logged.
        QVLOG_ERROR("ERROR: Failed parsing response JSON :\n<" + std::to_string(text.size()) + " bytes>");
    } else if (const auto id = answeredRequest(*message)) {
        // An answer to a request, sent as a protocol message of its own.
        logRepeatedMembers("a stream answer", notes);
        finishWithAnswer(*id, std::move(*message));
    } else {
        logRepeatedMembers("a received message", notes);
        if (auto receiver = delegate()) receiver->messageReceived(*message);
    }
    // Sent whatever became of the text, parse failures included, and only after the delegate has
    // been given the message.
    stream.send(std::move(reply));
    return true;
}

void MessageStream::streamDidReceiveMessage(XmppStream&, const Stanza& message) {
    platform::dispatch::assertMain("MessageStream.streamDidReceiveMessage");
    if (!accepts(message, "a message stanza")) return;
    // Each accepted stanza posts a state, so one without the composing mark posts false and ends
    // an earlier true.
    platform::foundation::NotificationCenter::defaultCenter().post(
        QVNotificationName::ZEM_CONVERSATION_CHAT_STATE_CHANGED, {},
        {{"state", platform::xmpp::hasComposingChatState(message)}});
}

// An XMPP result must repeat the id of the IQ it answers and go back to its sender; "from" is the
// address the IQ was sent to, in full form.
Stanza MessageStream::acknowledgement(const Stanza& iq) {
    Stanza reply = Stanza::iq("result", iq.attribute("from"), iq.attribute("id"));
    std::string from;
    if (auto to = iq.attribute("to")) {
        if (auto jid = Jid::parse(*to)) from = jid->full();
    }
    reply.setAttribute("from", from);
    return reply;
}

}  // namespace orvanta
