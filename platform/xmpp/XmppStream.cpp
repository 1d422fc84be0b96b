#include "platform/xmpp/XmppStream.h"

#include "platform/dispatch/Timer.h"
#include "platform/security/TlsLibrary.h"

#include <pthread.h>
#include <csignal>
#include <strophe.h>

#include <atomic>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform::xmpp {

using foundation::Error;

namespace {

constexpr const char* ErrorDomain = XmppStream::ErrorDomain;
constexpr const char* StanzasNamespace = "urn:ietf:params:xml:ns:xmpp-stanzas";

std::mutex& defaultsMutex() {
    static std::mutex mutex;
    return mutex;
}
XmppServerOptions& defaults() {
    // Never destroyed: objects that go at exit may still use it.
    static XmppServerOptions& options = *new XmppServerOptions();
    return options;
}

Error streamError(long code, const std::string& text) {
    return Error(ErrorDomain, code, {{Error::LocalizedDescriptionKey, text}});
}

Stanza fromStrophe(xmpp_stanza_t* node) {
    if (xmpp_stanza_is_text(node)) {
        const char* text = xmpp_stanza_get_text_ptr(node);
        return Stanza::textNode(text ? text : "");
    }
    Stanza stanza = Stanza::element(xmpp_stanza_get_name(node) ? xmpp_stanza_get_name(node) : "");
    const int count = xmpp_stanza_get_attribute_count(node);
    if (count > 0) {
        std::vector<const char*> pairs(static_cast<std::size_t>(count) * 2);
        const int filled = xmpp_stanza_get_attributes(node, pairs.data(), static_cast<int>(pairs.size()));
        for (int i = 0; i + 1 < filled; i += 2) stanza.attributes.emplace_back(pairs[i], pairs[i + 1]);
    }
    for (xmpp_stanza_t* child = xmpp_stanza_get_children(node); child; child = xmpp_stanza_get_next(child)) {
        stanza.children.push_back(fromStrophe(child));
    }
    return stanza;
}

xmpp_stanza_t* toStrophe(xmpp_ctx_t* ctx, const Stanza& stanza) {
    xmpp_stanza_t* node = xmpp_stanza_new(ctx);
    if (stanza.isText()) {
        xmpp_stanza_set_text(node, stanza.text.c_str());
        return node;
    }
    xmpp_stanza_set_name(node, stanza.name.c_str());
    for (const auto& [key, value] : stanza.attributes) xmpp_stanza_set_attribute(node, key.c_str(), value.c_str());
    for (const auto& child : stanza.children) {
        xmpp_stanza_t* built = toStrophe(ctx, child);
        xmpp_stanza_add_child(node, built);
        xmpp_stanza_release(built);
    }
    return node;
}

}  // namespace

// Every stream whose thread may still run, so that tear-down and exit can stop them all.
class XmppStream::Registry {
public:
    static Registry& shared() {
        static Registry* registry = new Registry();  // used by the exit handler: never destroyed
        return *registry;
    }
    // False once the process stopped its streams for good: the stream must not start.
    bool add(const std::shared_ptr<Impl>& impl) {
        std::lock_guard lock(mutex_);
        if (ended_) return false;
        std::erase_if(live_, [](const std::weak_ptr<Impl>& entry) { return entry.expired(); });
        live_.push_back(impl);
        return true;
    }
    // The streams to stop; for good, no stream is added after.
    std::vector<std::shared_ptr<Impl>> take(bool forGood) {
        std::lock_guard lock(mutex_);
        ended_ = ended_ || forGood;
        std::vector<std::shared_ptr<Impl>> alive;
        for (auto& entry : live_) {
            if (auto impl = entry.lock()) alive.push_back(std::move(impl));
        }
        live_.clear();
        return alive;
    }

private:
    std::mutex mutex_;
    std::vector<std::weak_ptr<Impl>> live_;
    bool ended_ = false;
};

class XmppStream::Impl : public std::enable_shared_from_this<Impl> {
public:
    enum class State { Idle, Connecting, Authenticated, Disconnected };

    Impl() : wakeFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~Impl() {
        shutdown();
        if (wakeFd_ >= 0) ::close(wakeFd_);
    }

    std::weak_ptr<XmppStream> owner;
    std::mutex mutex;
    std::weak_ptr<XmppStreamDelegate> delegate;
    dispatch::Queue queue = dispatch::Queue::main();
    std::string password;
    std::atomic<State> state{State::Idle};

    std::optional<Error> connect(const Jid& jid, double timeoutSeconds);
    void send(Stanza stanza);
    void disconnect();
    void shutdown();

private:
    template <typename Fn>
    void post(Fn fn) {
        std::weak_ptr<XmppStreamDelegate> target;
        dispatch::Queue callbackQueue = dispatch::Queue::main();
        {
            std::lock_guard lock(mutex);
            target = delegate;
            callbackQueue = queue;
        }
        callbackQueue.async([self = shared_from_this(), target, fn = std::move(fn)] {
            auto stream = self->owner.lock();
            auto receiver = target.lock();
            if (stream && receiver) fn(*stream, *receiver);
        });
    }

    // The stream's thread: finds the server, connects, runs the loop, and frees the client
    // library's objects when it ends.
    void run(XmppServerOptions server);
    void loop();
    // Ends whatever the thread waits for on the server's connection (a TLS handshake the
    // client library runs without a limit, the connection's set-up), now and for every
    // connection the attempt makes after.
    void cutConnection();
    // Wakes the loop's thread for a send, a disconnection or the end.
    void wake();
    // Sleeps until the server sends, queued bytes can go out, or wake(); then lets the client
    // library read and write.
    void waitAndRun();
    // The thread's last act: what it kept for the end goes, on the delegate's queue.
    void ended();
    void onConnection(xmpp_conn_event_t status, int error);
    void onStanza(xmpp_stanza_t* stanza);
    void answerUnhandled(const Stanza& iq);

    static void connectionHandler(xmpp_conn_t*, xmpp_conn_event_t status, int error, xmpp_stream_error_t*,
                                  void* user) {
        static_cast<Impl*>(user)->onConnection(status, error);
    }
    // The client library names no socket of a connection but hands each new one here; the
    // stream whose call made it is the thread's current one.
    static thread_local Impl* socketOwner;
    static int socketMade(xmpp_conn_t*, void* socket) {
        if (socketOwner != nullptr) socketOwner->connectionMade(*static_cast<int*>(socket));
        return 0;
    }
    void connectionMade(int socket);
    // The server's certificate did not pass the check: the reason is kept for the disconnection's
    // report, and the connection is refused.
    static int certificateFailed(const xmpp_tlscert_t*, const char* reason) {
        if (socketOwner) socketOwner->tlsFailure_ = reason && *reason ? reason : "certificate refused";
        return 0;
    }
    static int stanzaHandler(xmpp_conn_t*, xmpp_stanza_t* stanza, void* user) {
        static_cast<Impl*>(user)->onStanza(stanza);
        return 1;
    }

    xmpp_ctx_t* ctx_ = nullptr;
    xmpp_conn_t* conn_ = nullptr;
    std::thread thread_;
    std::deque<Stanza> outgoing_;
    // Under `mutex`: the thread runs, and the delegate that asked it to disconnect, kept until then.
    bool threadRuns_ = false;
    std::shared_ptr<XmppStreamDelegate> keptUntilTheEnd_;
    bool disconnectRequested_ = false;
    bool disconnectIssued_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<bool> timedOut_{false};
    std::atomic<bool> closedByUs_{false};
    std::atomic<bool> secured_{false};
    // Why TLS refused the server; touched on the loop's thread only.
    std::string tlsFailure_;
    std::shared_ptr<dispatch::Timer> timeout_;
    const int wakeFd_;
    std::atomic<int> socket_{-1};
    // A descriptor of our own on the connection's socket, for cutConnection() from any thread: the
    // client library closes its own whenever it likes, and its number may then name another file.
    std::mutex connectionMutex_;
    int connection_ = -1;
    bool cut_ = false;
    // Until the server's address is known: a look-up cannot be interrupted, so an ending lets the
    // thread go instead of waiting for it.
    std::atomic<bool> resolving_{false};
    // Tear-down may come from the owner and from the exit handler.
    std::mutex shutdownMutex_;
};

void XmppStream::initializeLibrary() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Before the XMPP library sets the TLS library up: its clean-up then never runs at exit.
        security::TlsLibrary::initialise();
        xmpp_initialize();
        // After the TLS library was set up, so this runs before any clean-up of its that another
        // part of the process left on; a stream that connected after it would crash the process.
        std::atexit([] {
            for (const auto& impl : Registry::shared().take(true)) impl->shutdown();
        });
    });
}

thread_local XmppStream::Impl* XmppStream::Impl::socketOwner = nullptr;

std::optional<Error> XmppStream::Impl::connect(const Jid& jid, double timeoutSeconds) {
    State expected = State::Idle;
    if (jid.domain.empty()) return streamError(1, "The stream has no JID.");
    if (!state.compare_exchange_strong(expected, State::Connecting)) {
        return streamError(2, "The stream is already connecting or connected.");
    }
    // Held until the thread runs: a tear-down that comes meanwhile waits for it, and one at exit
    // that came first keeps the stream from starting.
    std::lock_guard starting(shutdownMutex_);
    if (!Registry::shared().add(shared_from_this())) {
        state = State::Disconnected;
        return streamError(4, "The process is exiting: no stream connects any more.");
    }
    XmppStream::initializeLibrary();
    const XmppServerOptions server = XmppStream::defaultServer();
    ctx_ = xmpp_ctx_new(nullptr, nullptr);  // no logger: the library's traces could hold credentials
    conn_ = xmpp_conn_new(ctx_);
    xmpp_conn_set_flags(conn_, XMPP_CONN_FLAG_MANDATORY_TLS | XMPP_CONN_FLAG_DISABLE_SM);
    if (!server.caFile.empty()) xmpp_conn_set_cafile(conn_, server.caFile.c_str());
    xmpp_conn_set_jid(conn_, jid.full().c_str());
    {
        std::lock_guard lock(mutex);
        xmpp_conn_set_pass(conn_, password.c_str());
    }
    xmpp_conn_set_sockopt_callback(conn_, &Impl::socketMade);
    xmpp_conn_set_certfail_handler(conn_, &Impl::certificateFailed);
    // The time-out exists before the thread does: the thread reads it when the attempt ends.
    std::weak_ptr<Impl> weak = shared_from_this();
    timeout_ = dispatch::Timer::scheduled(timeoutSeconds, false, [weak](dispatch::Timer&) {
        auto self = weak.lock();
        if (!self || self->state.load() != State::Connecting) return;
        self->timedOut_ = true;
        self->disconnect();
        self->post([](XmppStream& stream, XmppStreamDelegate& receiver) { receiver.streamConnectDidTimeout(stream); });
        // After the report: the end of the connection it causes is told after it.
        self->cutConnection();
    });
    resolving_ = true;
    {
        std::lock_guard lock(mutex);
        threadRuns_ = true;
    }
    thread_ = std::thread([self = shared_from_this(), server] {
        pthread_setname_np(pthread_self(), "orvanta-xmpp");
        // The TLS library writes to the socket without MSG_NOSIGNAL: a write to a connection
        // the server dropped must fail on this thread, not end the host with SIGPIPE.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        self->run(server);
    });
    return std::nullopt;
}

void XmppStream::Impl::run(XmppServerOptions server) {
    socketOwner = this;
    // The server's name (or the domain's SRV records) is looked up here, off the caller's
    // thread: a name server that never answers holds only this thread.
    const int rc = stop_.load() ? XMPP_EOK : xmpp_connect_client(conn_, server.host.empty() ? nullptr : server.host.c_str(),
                                                                  server.port, &Impl::connectionHandler, this);
    resolving_ = false;
    if (!stop_.load()) {
        if (rc != XMPP_EOK) {
            state = State::Disconnected;
            if (timeout_) timeout_->invalidate();
            std::optional<Error> failure;
            if (!closedByUs_.load() && !timedOut_.load()) failure = streamError(rc, "The server could not be found or reached.");
            post([failure](XmppStream& stream, XmppStreamDelegate& receiver) { receiver.streamDidDisconnect(stream, failure); });
        } else {
            {
                // Cut while the connection was being made: it ends as soon as it exists.
                std::lock_guard lock(connectionMutex_);
                if (cut_ && connection_ >= 0) ::shutdown(connection_, SHUT_RDWR);
            }
            loop();
        }
    }
    // The client library's objects belong to this thread: an ending that let it go does not
    // free them under it.
    if (conn_) xmpp_conn_release(conn_);
    if (ctx_) xmpp_ctx_free(ctx_);
    conn_ = nullptr;
    ctx_ = nullptr;
    socketOwner = nullptr;
    {
        std::lock_guard lock(connectionMutex_);
        if (connection_ >= 0) ::close(connection_);
        connection_ = -1;
    }
    ended();
}

void XmppStream::Impl::ended() {
    std::shared_ptr<XmppStreamDelegate> kept;
    dispatch::Queue keptOn = dispatch::Queue::main();
    {
        std::lock_guard lock(mutex);
        threadRuns_ = false;
        kept = std::move(keptUntilTheEnd_);
        keptOn = queue;
    }
    // Let go after every report this thread posted, on the queue the delegate lives on: it may
    // be the last hold of the stream itself.
    if (kept) keptOn.async([kept = std::move(kept)] {});
}

void XmppStream::Impl::connectionMade(int socket) {
    socket_ = socket;
    std::lock_guard lock(connectionMutex_);
    if (connection_ >= 0) ::close(connection_);
    connection_ = ::fcntl(socket, F_DUPFD_CLOEXEC, 0);
}

void XmppStream::Impl::cutConnection() {
    std::lock_guard lock(connectionMutex_);
    cut_ = true;
    if (connection_ >= 0) ::shutdown(connection_, SHUT_RDWR);
}

void XmppStream::Impl::loop() {
    socketOwner = this;
    for (;;) {
        std::deque<Stanza> sending;
        bool disconnectNow = false;
        {
            std::lock_guard lock(mutex);
            sending.swap(outgoing_);
            if (disconnectRequested_ && !disconnectIssued_) disconnectNow = disconnectIssued_ = true;
        }
        if (state.load() == State::Authenticated) {
            for (const auto& stanza : sending) {
                xmpp_stanza_t* node = toStrophe(ctx_, stanza);
                xmpp_send(conn_, node);
                xmpp_stanza_release(node);
            }
        }
        if (disconnectNow) xmpp_disconnect(conn_);
        if (stop_.load() || state.load() == State::Disconnected) return;
        if (state.load() == State::Authenticated && !disconnectIssued_ && socket_.load() >= 0 && wakeFd_ >= 0) {
            waitAndRun();
        } else {
            // Setting up or closing the stream, the client library's own timers (the stream's
            // steps, the closing handshake) bound its timed wait. Without a wake-up descriptor
            // sends can only be picked up by turning often.
            xmpp_run_once(ctx_, wakeFd_ >= 0 ? 50 : 2);
        }
        // The client library tells no one when TLS is up; a failure after it is a refused login.
        if (!secured_.load() && state.load() == State::Connecting && xmpp_conn_is_secured(conn_)) secured_ = true;
    }
}

void XmppStream::Impl::wake() {
    if (wakeFd_ < 0) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wakeFd_, &one, sizeof one);
}

void XmppStream::Impl::waitAndRun() {
    pollfd watched[2] = {{socket_.load(), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    if (xmpp_conn_send_queue_len(conn_) > 0) watched[0].events |= POLLOUT;
    // The connected stream sets no timer of the client library's: only the socket and wake()
    // end the wait.
    if (::poll(watched, 2, -1) > 0 && (watched[1].revents & POLLIN) != 0) {
        std::uint64_t count = 0;
        [[maybe_unused]] const auto drained = ::read(wakeFd_, &count, sizeof count);
    }
    // Each turn of the client library reads at most 4 KB, and a TLS record it began to read
    // (up to 16 KB) stays behind in the TLS layer where no poll sees it: after the socket was
    // readable, enough turns follow to empty such a record.
    constexpr int kTurnsPerRecord = 5;
    int owed = 1;
    while (owed > 0) {
        pollfd socket{socket_.load(), POLLIN, 0};
        if (::poll(&socket, 1, 0) > 0 && (socket.revents & (POLLIN | POLLHUP | POLLERR)) != 0) owed = kTurnsPerRecord;
        xmpp_run_once(ctx_, 0);
        --owed;
        if (state.load() != State::Authenticated) return;
    }
}

void XmppStream::Impl::onConnection(xmpp_conn_event_t status, int error) {
    if (status == XMPP_CONN_CONNECT) {
        state = State::Authenticated;
        if (timeout_) timeout_->invalidate();
        {
            std::lock_guard lock(mutex);
            password.assign(password.size(), '\0');
            password.clear();
        }
        xmpp_conn_set_pass(conn_, "");
        // One handler for every stanza: the client library keeps only one entry per function and data.
        xmpp_handler_add(conn_, &Impl::stanzaHandler, nullptr, nullptr, nullptr, this);
        post([](XmppStream& stream, XmppStreamDelegate& receiver) {
            receiver.streamDidConnect(stream);
            receiver.streamDidAuthenticate(stream);
        });
        return;
    }
    if (status != XMPP_CONN_DISCONNECT && status != XMPP_CONN_FAIL) return;
    const State previous = state.exchange(State::Disconnected);
    if (timeout_) timeout_->invalidate();
    const bool secured = secured_.load();
    std::optional<Error> failure;
    if (!closedByUs_.load() && !timedOut_.load()) {
        failure = streamError(error ? error : -1, "The connection was lost.");
    }
    if (previous == State::Connecting && !tlsFailure_.empty() && !closedByUs_.load() && !timedOut_.load()) {
        // The server's certificate was refused: the attempt ends with that reason alone.
        failure = streamError(XmppStream::tlsFailureCode(tlsFailure_), "TLS: " + tlsFailure_);
    } else if (previous == State::Connecting && secured && !closedByUs_.load() && !timedOut_.load()) {
        // TLS was up and the stream ended before the session started: the server refused the login.
        post([](XmppStream& stream, XmppStreamDelegate& receiver) {
            receiver.streamDidNotAuthenticate(stream, streamError(401, "Authentication failed."));
        });
    } else if (previous == State::Connecting && !closedByUs_.load() && !timedOut_.load()) {
        post([](XmppStream& stream, XmppStreamDelegate& receiver) { receiver.streamDidConnect(stream); });
    }
    post([failure](XmppStream& stream, XmppStreamDelegate& receiver) { receiver.streamDidDisconnect(stream, failure); });
}

void XmppStream::Impl::onStanza(xmpp_stanza_t* node) {
    if (state.load() != State::Authenticated) return;
    const char* id = xmpp_stanza_get_id(node);
    // Answers to the client library's own session set-up are not the application's.
    if (id && std::string_view(id).rfind("_xmpp_", 0) == 0) return;
    Stanza stanza = fromStrophe(node);
    if (stanza.name == "iq") {
        post([stanza = std::move(stanza)](XmppStream& stream, XmppStreamDelegate& receiver) {
            const bool handled = receiver.streamDidReceiveIq(stream, stanza);
            const std::string type = stanza.attribute("type").value_or("");
            if (!handled && (type == "get" || type == "set")) stream.impl_->answerUnhandled(stanza);
        });
    } else if (stanza.name == "message") {
        post([stanza = std::move(stanza)](XmppStream& stream, XmppStreamDelegate& receiver) {
            receiver.streamDidReceiveMessage(stream, stanza);
        });
    } else if (stanza.name == "presence") {
        post([stanza = std::move(stanza)](XmppStream& stream, XmppStreamDelegate& receiver) {
            receiver.streamDidReceivePresence(stream, stanza);
        });
    }
}

void XmppStream::Impl::answerUnhandled(const Stanza& iq) {
    Stanza reply = Stanza::iq("error", iq.attribute("from"), iq.attribute("id"));
    Stanza error = Stanza::element("error");
    error.setAttribute("type", "cancel");
    Stanza condition = Stanza::element("service-unavailable");
    condition.setAttribute("xmlns", StanzasNamespace);
    error.children.push_back(std::move(condition));
    reply.children.push_back(std::move(error));
    send(std::move(reply));
}

void XmppStream::Impl::send(Stanza stanza) {
    {
        std::lock_guard lock(mutex);
        outgoing_.push_back(std::move(stanza));
    }
    wake();
}

void XmppStream::Impl::disconnect() {
    if (!timedOut_.load()) closedByUs_ = true;
    {
        std::lock_guard lock(mutex);
        disconnectRequested_ = true;
        if (threadRuns_) keptUntilTheEnd_ = delegate.lock();
    }
    wake();
}

void XmppStream::Impl::shutdown() {
    std::lock_guard lock(shutdownMutex_);
    stop_ = true;
    wake();
    cutConnection();
    if (timeout_) timeout_->invalidate();
    if (thread_.joinable()) {
        // A thread still looking the server up goes on alone: it sees the stop when the look-up
        // returns, touches nothing shared and frees what is its own.
        if (thread_.get_id() == std::this_thread::get_id() || resolving_.load()) {
            thread_.detach();
        } else {
            thread_.join();
        }
    }
}

XmppStream::XmppStream() : impl_(std::make_shared<Impl>()) {}

void XmppStream::shutdownAll() {
    for (const auto& impl : Registry::shared().take(false)) impl->shutdown();
}

XmppStream::~XmppStream() { impl_->shutdown(); }

long XmppStream::tlsFailureCode(const std::string& reason) {
    // The verifier's reason, as OpenSSL words it or by its code's name ("X509_V_ERR_..."):
    // compared in lower case with underscores read as spaces.
    std::string text = reason;
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c == '_' || c == '-') c = ' ';
    }
    const auto has = [&text](const char* part) { return text.find(part) != std::string::npos; };
    if (has("hostname mismatch") || has("host name mismatch")) return TlsCertificateWrongHost;
    if (has("issuer") || has("self signed") || has("unable to verify") || has("untrusted") || has("not trusted")) {
        return TlsCertificateUntrusted;
    }
    return TlsFailed;
}

std::shared_ptr<XmppStream> XmppStream::create() {
    std::shared_ptr<XmppStream> stream(new XmppStream());
    stream->impl_->owner = stream;
    return stream;
}

void XmppStream::setDefaultServer(XmppServerOptions options) {
    std::lock_guard lock(defaultsMutex());
    defaults() = std::move(options);
}

XmppServerOptions XmppStream::defaultServer() {
    std::lock_guard lock(defaultsMutex());
    return defaults();
}

void XmppStream::setDelegate(std::weak_ptr<XmppStreamDelegate> delegate, dispatch::Queue queue) {
    std::lock_guard lock(impl_->mutex);
    impl_->delegate = std::move(delegate);
    impl_->queue = std::move(queue);
}

void XmppStream::setMyJid(Jid jid) { jid_ = std::move(jid); }

void XmppStream::setPassword(std::string password) {
    std::lock_guard lock(impl_->mutex);
    impl_->password = std::move(password);
}

std::optional<Error> XmppStream::connect(double timeoutSeconds) { return impl_->connect(jid_, timeoutSeconds); }

std::optional<Error> XmppStream::authenticate(const std::string&) {
    const auto state = impl_->state.load();
    if (state == Impl::State::Connecting || state == Impl::State::Authenticated) return std::nullopt;
    return streamError(3, "The stream is not connected.");
}

void XmppStream::send(Stanza stanza) { impl_->send(std::move(stanza)); }

void XmppStream::disconnect() { impl_->disconnect(); }

bool XmppStream::isConnected() const { return impl_->state.load() == Impl::State::Authenticated; }

bool XmppStream::isAuthenticated() const { return impl_->state.load() == Impl::State::Authenticated; }

}  // namespace platform::xmpp
