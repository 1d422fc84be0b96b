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
#include "tools/backend/HeldPort.h"

#include "platform/foundation/Json.h"

#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <vector>

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: orvanta_backend --config FILE [--parent-pid PID] [--strict]\n"
                 "       orvanta_backend --hold-ports N [--parent-pid PID]\n");
    return 2;
}

// Holds N ports of 127.0.0.1 and prints them on one line.
bool holdPorts(long count, std::vector<std::unique_ptr<orvanta::backend::HeldPort>>& held) {
    std::string ports;
    for (long i = 0; i < count; ++i) {
        held.push_back(std::make_unique<orvanta::backend::HeldPort>());
        if (held.back()->port() == 0) return false;
        ports += (i == 0 ? "" : " ") + std::to_string(held.back()->port());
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
        std::vector<std::unique_ptr<orvanta::backend::HeldPort>> held;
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
