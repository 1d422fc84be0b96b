#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <sys/types.h>

namespace orvanta::testing {

// A Prosody XMPP server on 127.0.0.1 and free ports, configured in a temporary folder with the
// test CA's certificate for the domain "localhost", TLS required. Stopped on destruction.
class ProsodyServer {
public:
    struct Options {
        std::map<std::string, std::string> users;  // local part -> password
        std::string componentName = "backend.localhost";
        std::string componentSecret = "component-secret";
    };

    explicit ProsodyServer(Options options);
    ~ProsodyServer();
    ProsodyServer(const ProsodyServer&) = delete;
    ProsodyServer& operator=(const ProsodyServer&) = delete;

    // Starts the server and waits until it accepts connections; false when it did not come up.
    bool start();
    void stop();

    const std::string& domain() const { return domain_; }
    int clientPort() const { return clientPort_; }
    int componentPort() const { return componentPort_; }
    const Options& options() const { return options_; }
    std::filesystem::path logFile() const { return dir_ / "prosody.log"; }

    static int freePort();

private:
    Options options_;
    std::string domain_ = "localhost";
    std::filesystem::path dir_;
    int clientPort_ = 0;
    int componentPort_ = 0;
    pid_t pid_ = -1;
};

}  // namespace orvanta::testing
