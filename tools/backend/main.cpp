// orvanta_backend: the local stand-in for the messaging back end, for tests and the demo.
//   orvanta_backend --config FILE [--parent-pid PID] [--strict]
//     --strict: answer only in the forms the messaging protocol gives, none of the extras the
//     library can also read (see BackendConfig::strict)
//   orvanta_backend --hold-ports N [--parent-pid PID]
//     prints N free TCP ports of 127.0.0.1 on one line and holds them until it ends, for the start
//     script: a server given them binds and listens beside the held sockets (with SO_REUSEADDR, as
//     Prosody does), and no other bind takes them before it starts or while it is away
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
    std::fprintf(stderr,
                 "usage: orvanta_backend --config FILE [--parent-pid PID] [--strict]\n"
                 "       orvanta_backend --hold-ports N [--parent-pid PID]\n");
    return 2;
}

// Binds N sockets to port 0 of 127.0.0.1 with SO_REUSEADDR, none listening, and prints their
// ports. A bind to port 0 elsewhere never shares a port with a bound socket, whatever its options.
bool holdPorts(long count, std::vector<int>& sockets) {
    std::string ports;
    for (long i = 0; i < count; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        sockets.push_back(fd);
        const int on = 1;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
            ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return false;
        }
        ports += (i == 0 ? "" : " ") + std::to_string(ntohs(address.sin_port));
    }
    std::printf("%s\n", ports.c_str());
    std::fflush(stdout);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string configFile;
    long parentPid = 0;
    bool strict = false;
    long holdCount = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--config" && i + 1 < argc) {
            configFile = argv[++i];
        } else if (argument == "--hold-ports" && i + 1 < argc) {
            char* end = nullptr;
            holdCount = std::strtol(argv[++i], &end, 10);
            if (!end || *end != '\0' || holdCount < 1 || holdCount > 16) return usage();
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
    if (configFile.empty() == (holdCount == 0) || (holdCount > 0 && strict)) return usage();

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

    if (holdCount > 0) {
        std::vector<int> held;
        if (!holdPorts(holdCount, held)) {
            std::perror("orvanta_backend: cannot hold a port");
            return 1;
        }
        int received = 0;
        sigwait(&signals, &received);
        return 0;
    }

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
