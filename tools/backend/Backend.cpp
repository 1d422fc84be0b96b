/*
 * Assembles the services of the back end into one process and runs them behind an HTTPS server on
 * the loopback address. start() binds the port first, then makes the services in the order they
 * depend on each other, installs their routes, waits for the XMPP component and only then starts
 * the agent and the serving thread. An HTTP request passes from httplib through toServiceRequest()
 * to the router; a stream request comes in through the component's handler. Both work on the same
 * messaging service and object store. stop() ends the parts in an order that lets each thread be
 * joined.
 */
#include "tools/backend/Backend.h"

#include "tools/backend/ApiError.h"
#include "tools/backend/JsonFields.h"
#include "platform/foundation/Json.h"

#include "tools/backend/ComponentConnection.h"
#include "tools/backend/ConfigurationService.h"
#include "tools/backend/ConsumerAccounts.h"
#include "tools/backend/ControlApi.h"
#include "tools/backend/DeliveryLog.h"
#include "tools/backend/DomainService.h"
#include "tools/backend/FaultPlan.h"
#include "tools/backend/HttpRouter.h"
#include "tools/backend/LogCollector.h"
#include "tools/backend/MessagingService.h"
#include "tools/backend/FormGateway.h"
#include "tools/backend/ObjectStore.h"
#include "tools/backend/PreviewPages.h"
#include "tools/backend/ProtocolMessages.h"
#include "tools/backend/PushRegistry.h"
#include "tools/backend/RequestJournal.h"
#include "tools/backend/RestApi.h"
#include "tools/backend/ScriptedAgent.h"
#include "tools/backend/ServiceClock.h"
#include "tools/backend/StreamRequests.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <thread>

namespace orvanta::backend {

namespace {

// Serves both as the address to bind and as the host in the addresses handed to clients, so the
// two cannot drift apart.
constexpr const char* LoopbackHost = "127.0.0.1";

// path comes decoded from httplib, while rawPath keeps the percent-encoding and loses only the
// query: the target "/a%20b?x=1" gives the path "/a b" and the rawPath "/a%20b". Without a '?'
// find() returns npos and the whole target is taken.
ServiceRequest toServiceRequest(const httplib::Request& request) {
    ServiceRequest converted;
    converted.method = request.method;
    converted.path = request.path;
    converted.rawPath = request.target.substr(0, request.target.find('?'));
    for (const auto& [name, value] : request.params) converted.params.emplace(name, value);
    for (const auto& [name, value] : request.headers) converted.headers.emplace(name, value);
    converted.body = request.body;
    return converted;
}

}  // namespace

// The order of the members matters: they are destroyed from the last to the first, so the server
// and the agent go before the messaging service, and that goes before the component, the clock and
// the log which callbacks reach through plain pointers or references.
class Backend::Impl {
public:
    // The parameter is moved into config first, so the store's limit is read from the member and
    // not from the moved-from parameter. This relies on config being declared before objects.
    explicit Impl(BackendConfig configuration)
        : config(std::move(configuration)),
          router(journal, faults),
          objects(clock, config.objectStoreMaxBytes) {}

    BackendConfig config;
    ServiceClock clock;
    DeliveryLog deliveries;
    RequestJournal journal;
    FaultPlan faults;
    HttpRouter router;
    ConfigurationService configuration;
    ObjectStore objects;
    FormGateway forms;
    LogCollector logs;
    PushRegistry push;
    // The pointers from here on are empty until start() fills them. component stays empty without
    // XMPP, and accounts stays empty without an accounts folder as well.
    std::unique_ptr<DomainService> domains;
    std::unique_ptr<ComponentConnection> component;
    std::unique_ptr<ConsumerAccounts> accounts;
    std::unique_ptr<MessagingService> messaging;
    std::unique_ptr<ScriptedAgent> agent;
    std::unique_ptr<StreamRequests> streamRequests;
    std::unique_ptr<httplib::SSLServer> server;
    std::thread serverThread;
    // The port really bound: 0 before start(), -1 after a failed bind.
    int port = 0;
    bool started = false;
};

Backend::Backend(BackendConfig config) : impl_(std::make_unique<Impl>(std::move(config))) {}

// A std::thread destroyed while joinable ends the process, so the serving thread has to be joined
// before the members go.
Backend::~Backend() { stop(); }

// A second call on a running back end changes nothing and returns true. On failure started stays
// false and error holds the reason; stop() copes with whatever was made up to then.
bool Backend::start(std::string& error) {
    auto& d = *impl_;
    if (d.started) return true;
    d.server = std::make_unique<httplib::SSLServer>(d.config.certFile.c_str(), d.config.keyFile.c_str());
    if (!d.server->is_valid()) {
        error = "the HTTPS certificate or key cannot be used";
        return false;
    }
    // Both ways of binding end in one value: the port, or a number that is not positive on
    // failure. A configured 8443 gives 8443 when it is free and -1 when it is taken; a configured
    // 0 gives the port the system picked.
    d.port = d.config.httpsPort == 0 ? d.server->bind_to_any_port(LoopbackHost)
                                     : (d.server->bind_to_port(LoopbackHost, d.config.httpsPort) ? d.config.httpsPort : -1);
    if (d.port <= 0) {
        error = "cannot listen on 127.0.0.1";
        return false;
    }
    // Can be built only after the bind, since with a configured 0 the port is not known earlier.
    const std::string ownHost = std::string(LoopbackHost) + ":" + std::to_string(d.port);
    d.domains = std::make_unique<DomainService>(ownHost);

    // Comes before any messaging object is made, so that no message is built under another
    // setting.
    ProtocolMessages::setStrict(d.config.strict);
    if (d.config.xmppEnabled) {
        ComponentConnection::Settings settings;
        settings.host = d.config.componentHost;
        settings.port = static_cast<unsigned short>(d.config.componentPort);
        settings.name = d.config.componentName;
        settings.secret = d.config.componentSecret;
        settings.xmppDomain = d.config.xmppDomain;
        settings.consumerUser = d.config.consumerUser;
        settings.answersAsMessages = d.config.strict;
        // Makes the connection hold a delivery for a while until the consumer's presence has told
        // which account it uses.
        settings.accountsOfTheirOwn = !d.config.accountsFolder.empty();
        d.component = std::make_unique<ComponentConnection>(settings, d.deliveries);
    }
    // The messaging service's only way out to the consumers here. The callbacks hold plain
    // pointers, which works because Impl owns the targets and destroys them after the messaging
    // service.
    Outbox outbox;
    if (d.component) {
        ComponentConnection* component = d.component.get();
        outbox.deliver = [component](const std::string& consumerId, const std::string& json) {
            component->sendJson(consumerId, json);
        };
        outbox.chatState = [component](const std::string& consumerId, const std::string& state) {
            component->sendChatState(consumerId, state);
        };
    } else {
        // Without XMPP a delivery is still logged, under the same kind "iq" that sendJson() uses,
        // and marked undeliverable at once, so the log shows what would have gone out. chatState
        // is left unset.
        DeliveryLog* log = &d.deliveries;
        outbox.deliver = [log](const std::string& consumerId, const std::string& json) {
            log->setStatus(log->add(consumerId, "", "iq", json), "undeliverable", "no XMPP server");
        };
    }
    d.messaging = std::make_unique<MessagingService>(d.clock, std::move(outbox));
    d.agent = std::make_unique<ScriptedAgent>(*d.messaging, d.clock, d.config.agentScript, d.config.agentPaused,
                                              &d.objects);
    // Agent and messaging service need each other: the agent is built on the service, and the
    // service reports consumer messages back through this observer. Hence the observer is set only
    // once both exist.
    ScriptedAgent* agent = d.agent.get();
    d.messaging->setConsumerMessageObserver(
        [agent](const std::string& dialogId, const std::string& brandId, const std::string& text,
                std::int64_t sequence) { agent->onConsumerMessage(dialogId, brandId, text, sequence); });

    d.streamRequests = std::make_unique<StreamRequests>(*d.messaging, d.objects, d.clock);
    if (d.component) {
        // Runs on the component's own thread, while the session handles the stanza. An ApiError
        // must not leave the handler, as it would pass through the XML parser's C callbacks; its
        // reason becomes the text of the error stanza instead.
        d.component->setRequestHandler([requests = d.streamRequests.get()](const std::string& consumerId,
                                                                            const std::string& text) {
            ComponentConnection::RequestAnswer answer;
            try {
                const auto request = JsonFields::parse(text, "the request");
                answer.text = platform::foundation::json::stringify(requests->answer(consumerId, request));
                answer.ok = true;
            } catch (const ApiError& refusal) {
                answer.text = refusal.reason();
            }
            return answer;
        });
    }

    RestApi::Discovery discovery;
    discovery.available = d.config.xmppEnabled;
    discovery.user = d.config.consumerUser;
    discovery.password = d.config.consumerPassword;
    discovery.service = d.config.xmppDomain;
    discovery.component = d.config.componentName;
    discovery.protocolMembersOnly = d.config.strict;
    discovery.host = d.config.xmppClientHost;
    discovery.port = d.config.xmppClientPort;
    // Each call of issueAccount asks for a new account, and nullopt tells discovery that none
    // could be issued. Without a folder the callback stays empty and the shared user and password
    // set above are what discovery has to give.
    if (d.config.xmppEnabled && !d.config.accountsFolder.empty()) {
        d.accounts = std::make_unique<ConsumerAccounts>(d.config.accountsFolder, d.config.componentName);
        discovery.issueAccount = [accounts = d.accounts.get()]() -> std::optional<std::pair<std::string, std::string>> {
            std::string reason;
            auto account = accounts->issue(reason);
            if (!account) return std::nullopt;
            return std::make_pair(std::move(account->user), std::move(account->password));
        };
    }
    // The pointers are dereferenced here, so every service must have been made by now.
    RestApi::install(d.router, RestApi::Parts{*d.messaging, d.configuration, *d.domains, d.objects, d.logs, d.push, d.forms},
                     discovery);
    PreviewPages::install(d.router);
    ComponentConnection* component = d.component.get();
    // The last part is a question, not a value: the link may drop and come back while the back end
    // runs, and without XMPP the answer is false.
    ControlApi::install(d.router,
                        ControlApi::Parts{*d.messaging, *d.agent, d.clock, d.configuration, *d.domains, d.objects,
                                          d.logs, d.push, d.deliveries, d.journal, d.faults, d.forms,
                                          [component] { return component && component->isConnected(); }});

    // httplib gets this one handler for every path and method registered below; which endpoint
    // answers is decided by the router alone.
    auto handler = [router = &d.router](const httplib::Request& request, httplib::Response& response) {
        auto reply = router->dispatch(toServiceRequest(request));
        response.status = reply.status;
        // An answer that is to break off midway. With a body of 1000 bytes and cutAt 300, the
        // first call writes 300 bytes and returns true; the next comes with offset 300 and returns
        // false, which makes httplib give up the connection.
        if (reply.cutAt) {
            // The whole length is announced; the connection ends after the first part.
            auto body = std::make_shared<std::string>(std::move(reply.body));
            const std::size_t cut = std::min(*reply.cutAt, body->size());
            response.set_content_provider(body->size(), reply.contentType.c_str(),
                                          [body, cut](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                              if (offset < cut) sink.write(body->data() + offset, cut - offset);
                                              return offset < cut;
                                          });
            return;
        }
        response.set_content(std::move(reply.body), reply.contentType.c_str());
    };
    d.server->Get(".*", handler);
    d.server->Post(".*", handler);
    d.server->Put(".*", handler);
    d.server->Delete(".*", handler);
    d.server->Patch(".*", handler);
    d.server->Options(".*", handler);
    // The larger of the store's limit and 1 MiB, plus 4096 bytes: a store limit of 1000 bytes
    // still admits bodies up to 1052672 bytes, so a small store does not shrink what other
    // requests may send.
    d.server->set_payload_max_length(std::max<std::size_t>(d.config.objectStoreMaxBytes, std::size_t{1} << 20) + 4096);
    d.server->set_read_timeout(10, 0);
    d.server->set_write_timeout(10, 0);
    // stop() waits for every idle kept-alive connection to time out, and the library's HTTP client
    // keeps its connections: a short time-out lets the back end stop promptly. It is also the time
    // a new connection has for its first request (BackendConfig keeps it at a second or more).
    d.server->set_keep_alive_timeout(d.config.idleTimeoutSeconds);

    // A loaded machine can take a while to bring Prosody's component port to life; the connection
    // keeps retrying until then, and only a server that never answers costs the whole bound.
    if (d.component && !d.component->start(std::chrono::seconds(45))) {
        error = "the XMPP server did not accept the component";
        d.component->stop();
        return false;
    }
    d.agent->start();
    // listen_after_bind() blocks until the server is stopped, hence a thread of its own, joined in
    // stop().
    d.serverThread = std::thread([server = d.server.get()] { server->listen_after_bind(); });
    // stop() only ends a server that runs: wait until it does (the socket already accepts).
    for (int i = 0; i < 5000 && !d.server->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    d.started = true;
    return true;
}

// Held answers are released first: a request still waiting in a handler would keep the server from
// finishing and the join from returning. The agent stops before the component that carries its
// replies. May be called more than once, or after a start() that failed, since each part is
// checked before use.
void Backend::stop() {
    auto& d = *impl_;
    d.faults.releaseHeldAnswers();
    if (d.server) d.server->stop();
    if (d.serverThread.joinable()) d.serverThread.join();
    if (d.agent) d.agent->stop();
    if (d.component) d.component->stop();
    d.started = false;
}

int Backend::httpsPort() const { return impl_->port; }

// The XMPP members are null, not absent, when XMPP is off, so a reader finds the same keys either
// way. The "%@" in ndrsDomain stays in the text as a placeholder for the reader to fill. Before
// start() the port shown is 0.
nlohmann::json Backend::describe() const {
    const auto& d = *impl_;
    const std::string host = std::string(LoopbackHost) + ":" + std::to_string(d.port);
    return nlohmann::json{{"ready", true},
                          {"baseDomain", host},
                          {"domainService", host},
                          {"ndrsDomain", "https://" + host + "/ndrx/account/%@/service/baseURI.json?version=1.0"},
                          {"httpsPort", d.port},
                          {"xmppDomain", d.config.xmppEnabled ? nlohmann::json(d.config.xmppDomain) : nlohmann::json()},
                          {"xmppHost", d.config.xmppEnabled ? nlohmann::json(d.config.xmppClientHost) : nlohmann::json()},
                          {"xmppPort", d.config.xmppEnabled ? nlohmann::json(d.config.xmppClientPort) : nlohmann::json()},
                          {"control", "https://" + host + "/control/"}};
}

}  // namespace orvanta::backend
