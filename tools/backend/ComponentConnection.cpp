/*
 * Keeps a component link to the XMPP server and carries messages over it in both directions. One
 * thread runs run(), which makes a new Session for each connection and tries again when it ends.
 * Other threads only put items into the queue and wake that thread through an event descriptor;
 * the session sends them and feeds what it receives to the XML parser, whose callbacks build
 * stanzas for handle(). Queue and routes belong to the ComponentConnection under its mutex, so
 * they outlast a lost connection. The delivery log follows each queued item from its entry to its
 * result.
 */
#include "tools/backend/ComponentConnection.h"

#include <expat.h>
#include <openssl/evp.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace orvanta::backend {

namespace {

constexpr const char* ChatStatesNamespace = "http://jabber.org/protocol/chatstates";
constexpr const char* StanzasNamespace = "urn:ietf:params:xml:ns:xmpp-stanzas";
constexpr const char* DiscoInfoNamespace = "http://jabber.org/protocol/disco#info";
// Counted from the start of serve(); a server that has not accepted the handshake by then loses
// the connection, and run() tries anew.
constexpr auto HandshakeTimeout = std::chrono::seconds(10);

// The five states are also the only texts that may become an element name in serialize(), which
// writes them unescaped.
bool isChatState(const std::string& state) {
    return state == "composing" || state == "active" || state == "paused" || state == "inactive" || state == "gone";
}

// One element of the server's stream, as much of it as the component reads.
struct Element {
    // The name as written, prefix included, because the parser is made without namespace
    // processing; that is why handle() can compare with "stream:error".
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<Element> children;
    // Character data directly inside this element; the text of a child is kept in the child.
    std::string text;

    // A missing attribute and an empty one look the same to the caller. "xmlns" is found here like
    // any other attribute.
    std::string attribute(std::string_view key) const {
        for (const auto& [name_, value] : attributes) {
            if (name_ == key) return value;
        }
        return {};
    }
    // Looks at direct children only and returns the first match. The pointer is good for as long
    // as the parent element stays unchanged.
    const Element* child(std::string_view childName) const {
        for (const auto& element : children) {
            if (element.name == childName) return &element;
        }
        return nullptr;
    }
};

}  // namespace

// One connection to the server: the socket, the XML parser of the server's stream and the
// stanzas being read.
class ComponentConnection::Session {
public:
    explicit Session(ComponentConnection& owner) : owner_(owner) {}
    // Also cleans up after an open() that failed halfway, since both members start with values
    // that mean "none".
    ~Session() {
        if (parser_) XML_ParserFree(parser_);
        if (fd_ >= 0) ::close(fd_);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool open();
    // Reads and writes until the stream ends, fails or the component stops.
    void serve();
    bool wasAccepted() const { return accepted_; }

private:
    // Static because expat takes plain function pointers; the session comes back through the user
    // pointer set in open().
    static void XMLCALL onStart(void* user, const XML_Char* name, const XML_Char** attributes);
    static void XMLCALL onEnd(void* user, const XML_Char* name);
    static void XMLCALL onText(void* user, const XML_Char* text, int length);

    void handle(const Element& stanza);
    bool write(const std::string& text);
    bool flushQueue();

    ComponentConnection& owner_;
    int fd_ = -1;
    XML_Parser parser_ = nullptr;
    // Open elements including the stream itself: 1 is the stream, 2 a stanza, more its content.
    int depth_ = 0;
    // The open elements of the current stanza, outermost first. The stream element is not on it,
    // so an empty stack means "between stanzas".
    std::vector<Element> stack_;
    // Names, attributes and text of the current stanza added up, to bound the memory one stanza
    // can take.
    std::size_t stanzaBytes_ = 0;
    bool accepted_ = false;
    std::uint64_t answers_ = 0;  // answers sent as messages of their own, for their ids
    // Set by whatever ends the session: a failed write, a closed stream, a stream error or an
    // oversized stanza. serve() looks at it before each round.
    bool ended_ = false;
};

// The host has to be an IPv4 address in digits: inet_pton() resolves no names, so "localhost"
// fails here. The socket does not block, which keeps an unreachable server from holding the thread
// longer than the time given to poll().
bool ComponentConnection::Session::open() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(owner_.settings_.port);
    if (::inet_pton(AF_INET, owner_.settings_.host.c_str(), &address.sin_addr) != 1) return false;
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EINPROGRESS) return false;
        pollfd entry{fd_, POLLOUT, 0};
        if (::poll(&entry, 1, 5000) != 1) return false;
        // A writable socket says only that the attempt is over; SO_ERROR tells whether it
        // succeeded.
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) return false;
    }
    parser_ = XML_ParserCreate(nullptr);
    if (!parser_) return false;
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, &Session::onStart, &Session::onEnd);
    XML_SetCharacterDataHandler(parser_, &Session::onText);
    // Opens the stream element and leaves it open: everything sent later is a child of it, until
    // serve() closes it. The server's own header then triggers the handshake in onStart().
    return write("<?xml version='1.0'?><stream:stream xmlns='jabber:component:accept' "
                 "xmlns:stream='http://etherx.jabber.org/streams' to='" +
                 escapeXml(owner_.settings_.name) + "'>");
}

// Sends the whole text or ends the session. send() may take a part: of 10000 bytes it may accept
// 6000, and the next round goes on with the remaining 4000. When the socket's buffer is full it
// waits up to five seconds for room. MSG_NOSIGNAL turns a connection closed by the server into an
// error instead of a signal that would end the process.
bool ComponentConnection::Session::write(const std::string& text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t n = ::send(fd_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            pollfd entry{fd_, POLLOUT, 0};
            if (::poll(&entry, 1, 5000) == 1) continue;
        }
        ended_ = true;
        return false;
    }
    return true;
}

void XMLCALL ComponentConnection::Session::onStart(void* user, const XML_Char* name, const XML_Char** attributes) {
    auto& session = *static_cast<Session*>(user);
    ++session.depth_;
    Element element;
    element.name = name;
    // expat passes names and values in turn, closed by a null pointer.
    for (int i = 0; attributes[i] && attributes[i + 1]; i += 2) element.attributes.emplace_back(attributes[i], attributes[i + 1]);
    if (session.depth_ == 1) {
        // The server's stream header: answer with the handshake over its id.
        const std::string id = element.attribute("id");
        if (element.name != "stream:stream" || id.empty()) {
            session.ended_ = true;
            return;
        }
        // The digest needs the id from the server's header, so the handshake cannot be sent any
        // earlier.
        session.write("<handshake>" + handshakeDigest(id, session.owner_.settings_.secret) + "</handshake>");
        return;
    }
    // Names and attributes count as well as text; otherwise a stanza of many empty elements would
    // grow without limit.
    session.stanzaBytes_ += element.name.size();
    for (const auto& [key, value] : element.attributes) session.stanzaBytes_ += key.size() + value.size();
    session.stack_.push_back(std::move(element));
    if (session.stanzaBytes_ > MaxStanzaBytes) session.ended_ = true;
}

// Moves a finished element into its parent, or to handle() when it was the outermost. For an iq
// holding a json element, the end of json makes it a child of iq, and the end of iq empties the
// stack and hands over the whole stanza.
void XMLCALL ComponentConnection::Session::onEnd(void* user, const XML_Char*) {
    auto& session = *static_cast<Session*>(user);
    const int depth = session.depth_--;
    if (depth == 1) {
        session.ended_ = true;  // the server closed its stream
        return;
    }
    if (session.stack_.empty()) return;
    Element element = std::move(session.stack_.back());
    session.stack_.pop_back();
    if (session.stack_.empty()) {
        // Reset for the next stanza: the limit holds for each one, not for the connection.
        session.stanzaBytes_ = 0;
        session.handle(element);
    } else {
        session.stack_.back().children.push_back(std::move(element));
    }
}

// expat may deliver one text in several pieces, so it is appended. Text between stanzas, such as
// whitespace sent to keep the connection alive, finds an empty stack and is dropped.
void XMLCALL ComponentConnection::Session::onText(void* user, const XML_Char* text, int length) {
    auto& session = *static_cast<Session*>(user);
    if (session.stack_.empty() || length <= 0) return;
    session.stack_.back().text.append(text, static_cast<std::size_t>(length));
    session.stanzaBytes_ += static_cast<std::size_t>(length);
    if (session.stanzaBytes_ > MaxStanzaBytes) session.ended_ = true;
}

// Takes one complete stanza, on the connection's thread. Kinds it does not know are ignored.
void ComponentConnection::Session::handle(const Element& stanza) {
    if (stanza.name == "handshake") {
        accepted_ = true;
        {
            // Changed under the mutex so that start(), which waits on the condition with the same
            // mutex, cannot miss it between its check and its sleep.
            std::lock_guard lock(owner_.mutex_);
            owner_.connected_ = true;
        }
        owner_.changed_.notify_all();
        return;
    }
    if (stanza.name == "stream:error") {
        ended_ = true;
        return;
    }
    if (stanza.name == "presence") {
        owner_.notePresence(stanza.attribute("from"), stanza.attribute("type"));
        return;
    }
    if (stanza.name != "iq") return;
    const std::string type = stanza.attribute("type");
    const std::string id = stanza.attribute("id");
    // The answer to an IQ sent from the queue. Its id is the one the log gave out in enqueue(),
    // which is how the entry is found again.
    if (type == "result" || type == "error") {
        if (id.empty()) return;
        std::string condition;
        if (type == "error") {
            // The first child of the error element other than its text names the condition, for
            // example "service-unavailable"; the plain word "error" stands when there is none.
            condition = "error";
            if (const Element* error = stanza.child("error")) {
                for (const auto& child : error->children) {
                    if (child.name != "text") {
                        condition = child.name;
                        break;
                    }
                }
            }
        }
        owner_.log_.setStatus(id, type == "result" ? "acknowledged" : "failed", condition);
        return;
    }
    // XMPP requires an answer to every "get" and "set", so each branch below writes a result or an
    // error.
    if (type == "get" || type == "set") {
        std::string addressing;
        // The request's addresses swapped: its sender becomes the receiver, and its id is repeated
        // so that the sender can match the answer.
        if (!id.empty()) addressing += " id='" + escapeXml(id) + "'";
        if (!stanza.attribute("from").empty()) addressing += " to='" + escapeXml(stanza.attribute("from")) + "'";
        addressing += " from='" + escapeXml(owner_.settings_.name) + "'";
        const Element* query = stanza.child("query");
        if (type == "get" && query && query->attribute("xmlns") == DiscoInfoNamespace) {
            // Says what it serves, as a service does, so that a consumer finds it among the
            // domain's other components.
            write("<iq type='result'" + addressing + "><query xmlns='" + std::string(DiscoInfoNamespace) +
                  "'><identity category='component' type='generic' name='Messaging'/><feature var='" +
                  std::string(DiscoInfoNamespace) + "'/><feature var='" + std::string(JsonNamespace) +
                  "'/></query></iq>");
            return;
        }
        const Element* request = stanza.child("json");
        // Empty when the sender's address does not speak for a consumer; such a request is refused
        // like an unknown one.
        const std::string consumerId = owner_.consumerOf(stanza.attribute("from"));
        if (!request || consumerId.empty() || !owner_.requestHandler_) {
            // Nothing the component serves.
            write("<iq type='error'" + addressing + "><error type='cancel'><service-unavailable xmlns='" +
                  std::string(StanzasNamespace) + "'/></error></iq>");
            return;
        }
        // Runs on this thread: nothing is read or sent on the connection until the handler
        // returns.
        const auto answer = owner_.requestHandler_(consumerId, request->text);
        // Here the result stays empty and the answer follows as a "set" with an id of its own:
        // "answer-1", "answer-2" and so on, counted anew for each connection.
        if (answer.ok && owner_.settings_.answersAsMessages) {
            write("<iq type='result'" + addressing + "/>");
            const std::string answerId = "answer-" + std::to_string(++answers_);
            write("<iq type='set' id='" + escapeXml(answerId) + "' to='" + escapeXml(stanza.attribute("from")) +
                  "' from='" + escapeXml(owner_.settings_.name) + "'><json xmlns='" + std::string(JsonNamespace) +
                  "'>" + escapeXml(answer.text) + "</json></iq>");
        } else if (answer.ok) {
            write("<iq type='result'" + addressing + "><json xmlns='" + std::string(JsonNamespace) + "'>" +
                  escapeXml(answer.text) + "</json></iq>");
        } else {
            write("<iq type='error'" + addressing + "><error type='modify'><bad-request xmlns='" +
                  std::string(StanzasNamespace) + "'/><text xmlns='" + std::string(StanzasNamespace) + "'>" +
                  escapeXml(answer.text) + "</text></error></iq>");
        }
    }
}

// Sends what is queued, in order, but for deliveries to consumers whose presence has not come
// yet, which wait (up to HoldForPresence) in their place. True when some still wait.
bool ComponentConnection::Session::flushQueue() {
    // The queue is swapped out under the lock and worked on without it: routeOf() takes the same
    // mutex, and a slow write must not block the threads that enqueue.
    std::deque<Outgoing> sending;
    {
        std::lock_guard lock(owner_.mutex_);
        sending.swap(owner_.outgoing_);
    }
    std::deque<Outgoing> held;
    const auto now = std::chrono::steady_clock::now();
    while (!sending.empty()) {
        auto& item = sending.front();
        const std::string route = owner_.routeOf(item.consumerId);
        // Only items without a route wait, and later items for other consumers overtake them. Once
        // HoldForPresence has passed, the item goes to the address it got when it was queued.
        if (route.empty() && owner_.settings_.accountsOfTheirOwn && now - item.queuedAt < HoldForPresence) {
            held.push_back(std::move(item));
            sending.pop_front();
            continue;
        }
        // The consumer may have come online, or moved to another stream, since the item was
        // queued; the log is told where it really goes.
        if (!route.empty() && route != item.to) {
            item.to = route;
            owner_.log_.setTarget(item.id, route);
        }
        if (!write(owner_.serialize(item))) {
            // Not sent: back to the head of the queue for the next connection.
            held.insert(held.end(), std::make_move_iterator(sending.begin()), std::make_move_iterator(sending.end()));
            break;
        }
        // Chat-state messages are never answered; an IQ waits for its result.
        owner_.log_.setStatus(item.id, "sent");
        sending.pop_front();
    }
    std::lock_guard lock(owner_.mutex_);
    // Put in front of what was queued in the meantime. If A is held, B is sent and C arrives
    // during the sending, the queue is then A, C.
    owner_.outgoing_.insert(owner_.outgoing_.begin(), std::make_move_iterator(held.begin()),
                            std::make_move_iterator(held.end()));
    return !held.empty();
}

// Each round sends the queue, waits for either descriptor and feeds what arrived to the parser.
// Returning, for whatever reason, leads run() to drop the session.
void ComponentConnection::Session::serve() {
    const auto deadline = std::chrono::steady_clock::now() + HandshakeTimeout;
    char buffer[16384];
    while (!ended_ && !owner_.stop_.load()) {
        // Nothing from the queue goes out before the server has accepted the handshake.
        const bool holding = accepted_ && flushQueue();
        if (!accepted_ && std::chrono::steady_clock::now() >= deadline) return;
        pollfd entries[2] = {{fd_, POLLIN, 0}, {owner_.wakeFd_, POLLIN, 0}};
        // Before acceptance it wakes every 200 ms to check the deadline. While items are held it
        // wakes every 50 ms, since the end of their waiting time raises no event. Otherwise it
        // sleeps until data or a wake() comes.
        const int ready = ::poll(entries, 2, !accepted_ ? 200 : holding ? 50 : -1);
        if (ready < 0 && errno != EINTR) return;
        // Reading sets the event counter back to zero; left alone, it would make every later
        // poll() return at once. Several wake() calls merge into one, which is enough because
        // flushQueue() takes the whole queue.
        if (entries[1].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] const auto drained = ::read(owner_.wakeFd_, &count, sizeof count);
        }
        // Hang-ups and errors go through recv() too, which reports them as an end or a failure
        // after any remaining data.
        if (entries[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return;
            // The callbacks, and with them handle() and the request handler, run inside this call.
            if (n > 0 && XML_Parse(parser_, buffer, static_cast<int>(n), 0) != XML_STATUS_OK) return;
        }
    }
    // Reached with both conditions only when the owner stops, so the stream is closed properly for
    // a server that is still there.
    if (accepted_ && !ended_) write("</stream:stream>");
}

ComponentConnection::ComponentConnection(Settings settings, DeliveryLog& log)
    : settings_(std::move(settings)), log_(log), wakeFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

// The thread polls the event descriptor, so it has to be joined before the descriptor is closed.
ComponentConnection::~ComponentConnection() {
    stop();
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

// The route announced by presence comes first; without one, the shared account with the consumer's
// id as resource, such as "user@localhost/c1".
std::string ComponentConnection::consumerJid(const std::string& consumerId) const {
    const std::string route = routeOf(consumerId);
    return route.empty() ? settings_.consumerUser + "@" + settings_.xmppDomain + "/" + consumerId : route;
}

// The last entry is the stream whose presence came latest. Takes the mutex, so it must not be
// called with the mutex held.
std::string ComponentConnection::routeOf(const std::string& consumerId) const {
    std::lock_guard lock(mutex_);
    const auto route = routes_.find(consumerId);
    return route != routes_.end() && !route->second.empty() ? route->second.back() : std::string();
}

// The id is what follows the slash. With the shared account "user@localhost", "user@localhost/c1"
// gives "c1" straight away, while "other@localhost/c1" gives it only if that very address is among
// the routes of c1. An address without a resource gives an empty id.
std::string ComponentConnection::consumerOf(const std::string& jid) const {
    const auto slash = jid.find('/');
    if (slash == std::string::npos || slash + 1 >= jid.size()) return {};
    const std::string consumerId = jid.substr(slash + 1);
    const std::string shared = settings_.consumerUser + "@" + settings_.xmppDomain + "/";
    if (jid.compare(0, shared.size(), shared) == 0) return consumerId;
    // An account of the consumer's own speaks for the id only once its presence announced it.
    std::lock_guard lock(mutex_);
    const auto route = routes_.find(consumerId);
    return route != routes_.end() && std::find(route->second.begin(), route->second.end(), jid) != route->second.end()
               ? consumerId
               : std::string();
}

// Keeps the routes: an available presence adds the stream, "unavailable" takes it away. One
// consumer may have several streams at once, and when the latest goes the one before it is used
// again.
void ComponentConnection::notePresence(const std::string& from, const std::string& type) {
    // Only a consumer's full JID on the consumers' domain: user@domain/consumerId.
    const auto at = from.find('@');
    const auto slash = from.find('/');
    if (at == std::string::npos || at == 0 || slash == std::string::npos || slash < at ||
        slash + 1 >= from.size() || from.compare(at + 1, slash - at - 1, settings_.xmppDomain) != 0) {
        return;
    }
    const std::string consumerId = from.substr(slash + 1);
    // Other types, such as subscription requests, say nothing about where a consumer can be
    // reached.
    if (!type.empty() && type != "unavailable") return;
    std::unique_lock lock(mutex_);
    auto& streams = routes_[consumerId];
    // An available presence sent again (a presence update) makes that stream the latest.
    std::erase(streams, from);
    if (type.empty()) {
        streams.push_back(from);
        lock.unlock();
        wake();  // deliveries may wait for this consumer
    } else if (streams.empty()) {
        // The lookup above created an entry if there was none; an empty one is removed so that the
        // map holds only consumers with a stream.
        routes_.erase(consumerId);
    }
}

// The component protocol's proof of the shared secret: SHA-1 over the stream id followed directly
// by the secret, as 40 lowercase hex digits. Each byte gives its high half first, so 0x3a becomes
// "3a".
std::string ComponentConnection::handshakeDigest(const std::string& streamId, const std::string& secret) {
    const std::string input = streamId + secret;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(input.data(), input.size(), digest, &length, EVP_sha1(), nullptr);
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += digits[digest[i] >> 4];
        text += digits[digest[i] & 0x0f];
    }
    return text;
}

// Covers both element text and attribute values in either kind of quotes. It goes over the input
// once, so the ampersands it writes are not escaped again.
std::string ComponentConnection::escapeXml(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        case '\'': escaped += "&apos;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

// The JSON payload is escaped as text. A chat state becomes the name of an element instead, which
// relies on sendChatState() having let through known states only.
std::string ComponentConnection::serialize(const Outgoing& item) const {
    const std::string addressing = " id='" + escapeXml(item.id) + "' to='" + escapeXml(item.to) + "' from='" +
                                   escapeXml(settings_.name) + "'";
    if (item.kind == "iq") {
        return "<iq type='set'" + addressing + "><json xmlns='" + std::string(JsonNamespace) + "'>" +
               escapeXml(item.payload) + "</json></iq>";
    }
    return "<message type='chat'" + addressing + "><" + item.payload + " xmlns='" + std::string(ChatStatesNamespace) +
           "'/></message>";
}

// Starts the thread on the first call and waits until the server accepts, the time runs out or
// stop() is called. After a time-out the thread goes on trying, so a caller that gives up has to
// call stop(). stop_ is not cleared here: a stopped connection does not come up again.
bool ComponentConnection::start(std::chrono::milliseconds timeout) {
    if (wakeFd_ < 0) return false;
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return connected_.load() || stop_.load(); }) &&
           connected_.load();
}

// Adds one to the event counter, which ends the poll() in serve(). A write refused because the
// counter is full loses nothing, as a wake-up is pending then anyway.
void ComponentConnection::wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wakeFd_, &one, sizeof one);
}

// Two kinds of waiting have to be ended: the condition for start() and the pause in run(), the
// event descriptor for poll(). The queue is emptied only after the join, when no session can put
// items back. A second call finds no thread and an empty queue.
void ComponentConnection::stop() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    wake();
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(mutex_);
    for (const auto& item : outgoing_) log_.setStatus(item.id, "undeliverable", "the service stopped");
    outgoing_.clear();
}

// Returns as soon as the item is queued; whether it arrived is seen in the delivery log.
void ComponentConnection::sendJson(const std::string& consumerId, const std::string& json) {
    enqueue(consumerId, "iq", json);
}

void ComponentConnection::sendChatState(const std::string& consumerId, const std::string& state) {
    if (!isChatState(state)) return;
    enqueue(consumerId, "chatstate", state);
}

// The log entry comes first, so that a refused item shows up there too. The address is worked out
// before the lock because consumerJid() takes the mutex itself.
void ComponentConnection::enqueue(const std::string& consumerId, const std::string& kind, const std::string& payload) {
    const std::string to = consumerJid(consumerId);
    const std::string id = log_.add(consumerId, to, kind, payload);
    {
        std::lock_guard lock(mutex_);
        // Checked under the mutex with which stop() sets the flag: an item either gets in before
        // and is marked when stop() empties the queue, or is refused here.
        if (stop_.load() || outgoing_.size() >= MaxQueued) {
            log_.setStatus(id, "undeliverable", stop_.load() ? "the service stopped" : "too many queued messages");
            return;
        }
        // The consumer's id is kept beside the address so that the route can be looked up again at
        // sending; the time starts the wait for presence.
        outgoing_.push_back({id, to, kind, payload, consumerId, std::chrono::steady_clock::now()});
    }
    wake();
}

// The thread's whole life: connect, serve, pause, again. Unsent items stay in the queue for the
// next session.
void ComponentConnection::run() {
    while (!stop_.load()) {
        bool accepted = false;
        {
            // The inner block ends the session, and with it the socket, before the pause begins.
            Session session(*this);
            if (session.open()) {
                session.serve();
                accepted = session.wasAccepted();
            }
        }
        connected_ = false;
        if (stop_.load()) break;
        // Wait a moment before the next attempt (the server may be restarting).
        std::unique_lock lock(mutex_);
        // 50 ms after a connection that had been accepted, 250 ms after one that had not, so that
        // a server still starting up is not pressed. stop() cuts the pause short.
        changed_.wait_for(lock, std::chrono::milliseconds(accepted ? 50 : 250), [this] { return stop_.load(); });
    }
}

}  // namespace orvanta::backend
