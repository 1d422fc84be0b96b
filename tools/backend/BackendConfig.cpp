/*
 * Turns the JSON configuration into a BackendConfig, or into one reason why it cannot be used.
 * load() reads and parses the file and hands the result to fromJson(), which checks the sections
 * one after the other and stops at the first refusal. Inside, refusals travel as ApiError; at the
 * end of fromJson() they become nullopt and a text, so callers deal with no such exception.
 * Members left out keep the defaults of the struct.
 */
#include "tools/backend/BackendConfig.h"

#include "tools/backend/ApiError.h"
#include "tools/backend/JsonFields.h"

#include "platform/foundation/Json.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

namespace orvanta::backend {

namespace {

// An optional port may be missing or 0, and both give 0; a required one must lie between 1 and
// 65535. So 0 is accepted for https.port, where it means any free port, but refused for
// xmpp.clientPort. The range is checked on the 64-bit value, before the cast could cut it.
int port(const nlohmann::json& object, const char* key, const char* path, bool required) {
    const auto value = required ? std::optional<std::int64_t>(JsonFields::integer(object, key, path))
                                : JsonFields::optionalInteger(object, key, path);
    if (!value) return 0;
    if (*value < 0 || *value > 65535 || (required && *value == 0)) {
        throw ApiError(400, JsonFields::join(path, key) + " is not a port");
    }
    return static_cast<int>(*value);
}

}  // namespace

// The config is returned only after every check has passed, so no half-filled one gets out. strict
// is not read here and keeps its default.
std::optional<BackendConfig> BackendConfig::fromJson(const nlohmann::json& json, std::string& error) {
    try {
        if (!json.is_object()) throw ApiError(400, "the configuration is not an object");
        JsonFields::onlyMembers(json, {"https", "xmpp", "agent", "objectStoreMaxBytes"}, "");
        BackendConfig config;
        const auto& https = JsonFields::object(json, "https", "");
        JsonFields::onlyMembers(https, {"certFile", "keyFile", "port", "idleTimeout"}, "https");
        config.certFile = JsonFields::string(https, "certFile", "https");
        config.keyFile = JsonFields::string(https, "keyFile", "https");
        config.httpsPort = port(https, "port", "https", false);
        if (const auto seconds = JsonFields::optionalInteger(https, "idleTimeout", "https")) {
            if (*seconds < 1 || *seconds > 60) throw ApiError(400, "https.idleTimeout is out of range (1 to 60 seconds)");
            config.idleTimeoutSeconds = static_cast<int>(*seconds);
        }

        if (json.contains("xmpp")) {
            const auto& xmpp = JsonFields::object(json, "xmpp", "");
            JsonFields::onlyMembers(xmpp,
                                    {"domain", "clientHost", "clientPort", "componentHost", "componentPort",
                                     "componentName", "componentSecret", "user", "password", "accountsFolder"},
                                    "xmpp");
            // The presence of the section is what switches XMPP on; there is no flag for it in the
            // JSON.
            config.xmppEnabled = true;
            config.xmppDomain = JsonFields::string(xmpp, "domain", "xmpp");
            config.xmppClientHost = JsonFields::optionalString(xmpp, "clientHost", "xmpp").value_or("127.0.0.1");
            config.xmppClientPort = port(xmpp, "clientPort", "xmpp", true);
            config.componentHost = JsonFields::optionalString(xmpp, "componentHost", "xmpp").value_or("127.0.0.1");
            config.componentPort = port(xmpp, "componentPort", "xmpp", true);
            config.componentName = JsonFields::string(xmpp, "componentName", "xmpp");
            config.componentSecret = JsonFields::string(xmpp, "componentSecret", "xmpp");
            config.consumerUser = JsonFields::string(xmpp, "user", "xmpp");
            config.consumerPassword = JsonFields::string(xmpp, "password", "xmpp");
            // An empty folder counts as none, which leaves the consumers on the shared account.
            if (auto folder = JsonFields::optionalString(xmpp, "accountsFolder", "xmpp"); folder && !folder->empty()) {
                config.accountsFolder = *folder;
            }
            // These go into addresses and credentials: an empty user, for example, would make
            // consumer addresses such as "@localhost/c1".
            if (config.xmppDomain.empty() || config.componentName.empty() || config.consumerUser.empty() ||
                config.consumerPassword.empty() || config.componentSecret.empty()) {
                throw ApiError(400, "xmpp members must not be empty");
            }
        }
        if (json.contains("agent")) {
            // A copy, because "paused" is taken out of it before the merge: it belongs to the back
            // end and not to the script, and merged() refuses members it does not know.
            nlohmann::json agent = JsonFields::object(json, "agent", "");
            if (const auto paused = JsonFields::optionalBoolean(agent, "paused", "agent")) config.agentPaused = *paused;
            agent.erase("paused");
            config.agentScript = config.agentScript.merged(agent);
        }
        if (const auto bytes = JsonFields::optionalInteger(json, "objectStoreMaxBytes", "")) {
            // Accepts 1 to 268435456 bytes (256 MiB). Zero and negative numbers have to be refused
            // before the cast, which would turn -1 into a huge unsigned limit.
            if (*bytes <= 0 || *bytes > (std::int64_t{256} << 20)) throw ApiError(400, "objectStoreMaxBytes is out of range");
            config.objectStoreMaxBytes = static_cast<std::size_t>(*bytes);
        }
        return config;
    } catch (const ApiError& refused) {
        error = refused.reason();
        return std::nullopt;
    }
}

// The error tells apart a file that cannot be opened, one that is not JSON and, through
// fromJson(), one whose content is refused.
std::optional<BackendConfig> BackendConfig::load(const std::filesystem::path& file, std::string& error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = "cannot read " + file.string();
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    const auto json = platform::foundation::json::parse(text.str());
    if (!json) {
        error = file.string() + " is not JSON";
        return std::nullopt;
    }
    return fromJson(*json, error);
}

}  // namespace orvanta::backend
