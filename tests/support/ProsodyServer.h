#pragma once

#include "tools/backend/HeldPort.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <sys/types.h>

namespace orvanta::testing {

// A Prosody XMPP server on 127.0.0.1 and free ports, configured in a temporary folder with the
// test CA's certificate for the domain "localhost", TLS required. Its ports are held from
// construction to destruction, so that no other bind takes them before a start or while it is
// stopped: clients find it where it was after a restart. Stopped on destruction, and
// ended by the kernel (SIGTERM) when the thread that started it ends, so that a test killed
// outright leaves no server behind: start it from the thread that outlives its use.
class ProsodyServer {
public:
    struct Options {
        std::map<std::string, std::string> users;  // local part -> password
        std::string componentName = "backend.localhost";
        std::string componentSecret = "component-secret";
        // A chat-room service (Prosody's MUC) beside the component, e.g. "conference.localhost";
        // empty: none.
        std::string chatRoomService;
    };

    explicit ProsodyServer(Options options);
    ~ProsodyServer();
    ProsodyServer(const ProsodyServer&) = delete;
    ProsodyServer& operator=(const ProsodyServer&) = delete;

    // Starts the server and waits until it listens on both of its ports; false (with lastError())
    // when it did not come up or could not take a port, at once in that case and with the
    // server's own message. Started again after stop(), it listens on the same ports with the
    // same accounts.
    bool start();
    // Asks the server to end and reaps it (killed when it has not ended within 10 s).
    void stop();

    const std::string& domain() const { return domain_; }
    int clientPort() const { return clientPort_.port(); }
    int componentPort() const { return componentPort_.port(); }
    // Why the last start failed, in the server's own words where it gave any.
    const std::string& lastError() const { return error_; }
    const Options& options() const { return options_; }
    std::filesystem::path logFile() const { return dir_ / "prosody.log"; }
    const std::filesystem::path& directory() const { return dir_; }
    pid_t pid() const { return pid_; }

private:
    bool waitUntilListening(std::uintmax_t logStart);

    Options options_;
    std::string domain_ = "localhost";
    std::filesystem::path dir_;
    backend::HeldPort clientPort_;
    backend::HeldPort componentPort_;
    pid_t pid_ = -1;
    std::string error_;
};

}  // namespace orvanta::testing
