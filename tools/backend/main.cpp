// orvanta_backend: the local stand-in for the messaging back end, for tests and the demo.
//   orvanta_backend --config FILE [--parent-pid PID] [--strict]
//     --strict: answer only in the forms the messaging protocol gives, none of the extras the
//     library can also read (see BackendConfig::strict)
//   orvanta_backend --free-ports N      prints N free TCP ports of 127.0.0.1 (for the start script)
// Serving, it prints one JSON line on standard output (where everything listens) and logs to
// standard error. Stops on SIGINT or SIGTERM, and when the process PID (its parent) ends.
#include "tools/backend/Backend.h"
#include "tools/backend/BackendConfig.h"

#include "platform/foundation/Json.h"

#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace {

int usage() {
    std::fprintf(stderr, "usage: orvanta_backend --config FILE [--parent-pid PID] [--strict] | --free-ports N\n");
    return 2;
}

// Binds N sockets to port 0 of 127.0.0.1 at once, so the ports printed differ from each other.
int freePorts(long count) {
    std::vector<int> sockets;
    for (long i = 0; i < count; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return 1;
        }
        sockets.push_back(fd);
        std::printf("%s%d", i == 0 ? "" : " ", ntohs(address.sin_port));
    }
    std::printf("\n");
    for (int fd : sockets) ::close(fd);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string configFile;
    long parentPid = 0;
    bool strict = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--config" && i + 1 < argc) {
            configFile = argv[++i];
        } else if (argument == "--free-ports" && i + 1 < argc && argc == 3) {
            char* end = nullptr;
            const long count = std::strtol(argv[++i], &end, 10);
            if (!end || *end != '\0' || count < 1 || count > 16) return usage();
            return freePorts(count);
        } else if (argument == "--strict") {
            strict = true;
        } else if (argument == "--parent-pid" && i + 1 < argc) {
            char* end = nullptr;
            parentPid = std::strtol(argv[++i], &end, 10);
            if (!end || *end != '\0' || parentPid <= 0) return usage();
        } else {
            return usage();
        }
    }
    if (configFile.empty()) return usage();

    if (parentPid > 0) {
        // Never outlive the test or script that started us, even when it dies without stopping us.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != static_cast<pid_t>(parentPid)) return 1;
    }

    // Every thread made from here on leaves these signals to the sigwait below.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    std::string error;
    auto config = orvanta::backend::BackendConfig::load(configFile, error);
    if (!config) {
        std::fprintf(stderr, "orvanta_backend: bad configuration: %s\n", error.c_str());
        return 2;
    }
    config->strict = strict;
    orvanta::backend::Backend backend(std::move(*config));
    if (!backend.start(error)) {
        std::fprintf(stderr, "orvanta_backend: cannot start: %s\n", error.c_str());
        return 1;
    }
    const std::string ready = platform::foundation::json::stringify(backend.describe());
    std::fprintf(stdout, "%s\n", ready.c_str());
    std::fflush(stdout);
    std::fprintf(stderr, "orvanta_backend: serving on https://127.0.0.1:%d\n", backend.httpsPort());

    int received = 0;
    sigwait(&signals, &received);
    std::fprintf(stderr, "orvanta_backend: stopping (signal %d)\n", received);
    backend.stop();
    return 0;
}
