#pragma once

#include "support/ProsodyServer.h"
#include "support/TestSupport.h"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>
#include <sys/types.h>

namespace orvanta::testing {

// The local back end for a test: Prosody (with the consumers' account and the back end's
// component) and the orvanta_backend program, on free loopback ports, configured in a temporary
// folder with the test CA's certificate. Everything is stopped on destruction; both processes
// also end by themselves when the thread that started them ends.
class LocalBackend {
public:
    struct Options {
        std::string consumerUser = "consumer";
        // The agent acts only when a test flushes it (control("POST", "/control/agent/flush")).
        bool agentPaused = true;
        // Members of the agent's script as a JSON object text, e.g. R"({"replyDelay": 0})".
        std::string agentScript;
        // Without XMPP no Prosody is started and discovery answers 503.
        bool withXmpp = true;
        // The back end answers only in the protocol's own forms (orvanta_backend --strict).
        bool strict = false;
        // Seconds the back end keeps an idle connection open (1 to 60); it then closes it unannounced.
        int idleTimeoutSeconds = 1;
        // A second component on the XMPP domain, a chat-room service, beside the back end's.
        std::string chatRoomService;
    };

    LocalBackend();
    explicit LocalBackend(Options options);
    ~LocalBackend();
    LocalBackend(const LocalBackend&) = delete;
    LocalBackend& operator=(const LocalBackend&) = delete;

    // Starts Prosody and the back end and waits until both serve; false (with lastError()) when
    // either did not come up.
    bool start();
    // A back end that had ended by itself fails the running test with the last lines it wrote.
    void stop();
    // Changed before start(), by a fixture that needs a back end of another kind.
    Options& options() { return options_; }
    const std::string& lastError() const { return error_; }
    // An outage of the XMPP server alone: Prosody ends, and later starts again on the same ports
    // (the back end's component joins it again by itself). False when it did not come back.
    void stopXmpp();
    bool restartXmpp();

    // What the library is pointed at.
    std::string baseDomain() const;         // "127.0.0.1:<port>"
    std::string domainServiceHost() const;  // "127.0.0.1:<port>"
    std::string ndrsDomain() const;         // "https://127.0.0.1:<port>/ndrx/account/%@/service/baseURI.json?version=1.0"
    std::string xmppDomain() const { return xmppDomain_; }
    std::string xmppHost() const { return "127.0.0.1"; }
    int xmppPort() const;
    std::filesystem::path caFile() const;

    int httpsPort() const { return httpsPort_; }
    std::string url(const std::string& pathAndQuery) const;
    pid_t pid() const { return pid_; }
    // Prosody's process; -1 when none runs.
    pid_t prosodyPid() const { return prosody_ ? prosody_->pid() : -1; }
    std::filesystem::path logFile() const { return dir_.path() / "backend.log"; }
    const std::string& consumerUser() const { return options_.consumerUser; }

    // A control request (or any request) answered by the back end, made synchronously with a
    // client that trusts only the test CA.
    struct Reply {
        int status = 0;  // 0 when the request failed
        std::string body;
    };
    Reply request(const std::string& method, const std::string& pathAndQuery, const std::string& jsonBody = {}) const;
    // The JSON answer of a control request; records a test failure and gives null when the answer
    // is not a 2xx JSON text.
    nlohmann::json control(const std::string& method, const std::string& pathAndQuery,
                           const std::string& jsonBody = {}) const;

    // The texts the consumers published in the brand's conversations (one consumer's only, when
    // named), in the service's order, as the control API lists them.
    std::vector<std::string> consumerTexts(const std::string& brandId, const std::string& consumerId = {}) const;

    // The orvanta_backend program: $ORVANTA_BACKEND_PROGRAM, else found in the build tree above
    // the running test program.
    static std::filesystem::path program();

private:
    bool startBackend();

    Options options_;
    TemporaryDirectory dir_;
    std::unique_ptr<ProsodyServer> prosody_;
    std::string xmppDomain_;
    int httpsPort_ = 0;
    pid_t pid_ = -1;
    std::string error_;
};

}  // namespace orvanta::testing
