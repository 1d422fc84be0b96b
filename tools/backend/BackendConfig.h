#pragma once

#include "tools/backend/AgentScript.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace orvanta::backend {

// What the back end is started with, read from a JSON file (mode 0600: it holds the component
// secret and the consumers' XMPP password):
//   {"https": {"certFile", "keyFile", "port"?, "idleTimeout"?},
//    "xmpp": {"domain", "clientHost"?, "clientPort", "componentHost"?, "componentPort",
//             "componentName", "componentSecret", "user", "password", "accountsFolder"?}?,
//    "agent": {"paused"?, ...AgentScript members}?,
//    "objectStoreMaxBytes"?}
// Without "xmpp" the service runs without streams (discovery then answers 503). With
// "accountsFolder" (the XMPP server's storage folder of the domain) every discovery answer hands
// out an account of its own (ConsumerAccounts); without it, every consumer gets "user".
struct BackendConfig {
    std::filesystem::path certFile;
    std::filesystem::path keyFile;
    int httpsPort = 0;  // 0: any free port
    // Seconds a kept-alive connection may sit idle before the back end closes it, unannounced, as
    // servers and proxies do. At least one: the same limit bounds the wait for a new connection's
    // first request, and none would drop a connection whose request follows its handshake by a
    // few milliseconds (as it does on a busy machine), which no real server does.
    int idleTimeoutSeconds = 1;

    bool xmppEnabled = false;
    std::string xmppDomain = "localhost";
    std::string xmppClientHost = "127.0.0.1";
    int xmppClientPort = 0;
    std::string componentHost = "127.0.0.1";
    int componentPort = 0;
    std::string componentName = "backend.localhost";
    std::string componentSecret;
    std::string consumerUser;
    std::string consumerPassword;
    std::filesystem::path accountsFolder;

    bool agentPaused = false;
    AgentScript agentScript;

    std::size_t objectStoreMaxBytes = std::size_t{20} << 20;

    // Answers only in the forms the protocol gives (set by the command line's --strict): a
    // discovery answer with the protocol's members alone, stream answers as protocol messages of
    // their own (an IQ "set" from the component with a "resp" envelope after an empty "result"),
    // envelopes without their optional members.
    bool strict = false;

    // nullopt with the reason in error when the configuration is incomplete or malformed.
    static std::optional<BackendConfig> fromJson(const nlohmann::json& json, std::string& error);
    static std::optional<BackendConfig> load(const std::filesystem::path& file, std::string& error);
};

}  // namespace orvanta::backend
