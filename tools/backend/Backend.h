#pragma once

#include "tools/backend/BackendConfig.h"

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <string>

namespace orvanta::backend {

// The whole local back end: the HTTPS server on 127.0.0.1 with the library's REST endpoints,
// the domain service, the object store, the log collector and the control API; the XMPP
// component link; the conversations and the scripted agent.
class Backend {
public:
    explicit Backend(BackendConfig config);
    ~Backend();
    Backend(const Backend&) = delete;
    Backend& operator=(const Backend&) = delete;

    // Binds the HTTPS port, joins the XMPP server and starts serving. False, with the reason in
    // error, when any of it fails.
    bool start(std::string& error);
    void stop();

    int httpsPort() const;
    // Where everything listens: {"ready", "baseDomain", "domainService", "ndrsDomain", "httpsPort",
    // "xmppDomain", "xmppHost", "xmppPort", "control"}.
    nlohmann::json describe() const;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace orvanta::backend
