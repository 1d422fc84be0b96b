#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace orvanta::backend {

class ConfigurationService;
class DomainService;
class FormGateway;
class HttpRouter;
class LogCollector;
class MessagingService;
class ObjectStore;
class PushRegistry;

// The endpoints the library calls: the messaging REST interface under BasePath (discovery,
// configuration, clock, unsubscribe, subscription, conversationTranscript, message, register,
// unregister), the domain service, the object store, the secure-form pages and the log collector. Each checks its
// query and body as the protocol defines them.
class RestApi {
public:
    static constexpr const char* BasePath = "/api/v1.0/messaging/mobileSDK/";
    static constexpr const char* LogCollectorPath = "/api/quillary/log/";

    struct Discovery {
        bool available = false;  // false: the service runs without streams
        std::string user;
        std::string password;
        std::string service;    // the XMPP domain
        std::string component;  // the JID the service's protocol messages come from
        // Only the members the protocol names: user, password and domain.
        bool protocolMembersOnly = false;
        std::string host;
        int port = 0;
        // When set, each answer carries an account of its own in place of user and password.
        std::function<std::optional<std::pair<std::string, std::string>>()> issueAccount;
    };

    struct Parts {
        MessagingService& messaging;
        ConfigurationService& configuration;
        DomainService& domains;
        ObjectStore& objects;
        LogCollector& logs;
        PushRegistry& push;
        FormGateway& forms;
    };

    static void install(HttpRouter& router, Parts parts, Discovery discovery);
};

}  // namespace orvanta::backend
