#include "support/ProsodyServer.h"

#include "support/LoopbackConnections.h"
#include "support/TestCertificates.h"
#include "support/TestSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string_view>

extern char** environ;

namespace orvanta::testing {

namespace {

// Waits, bounded, for the child to end and reaps it; true when it did.
bool reap(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        pollfd none{-1, 0, 0};
        ::poll(&none, 1, 10);
    }
}

// The program's path as a shell would find it on PATH; empty when there is none.
std::string findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string_view directories = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!directories.empty()) {
        const auto end = directories.find(':');
        std::string directory(directories.substr(0, end));
        directories = end == std::string_view::npos ? std::string_view() : directories.substr(end + 1);
        if (directory.empty()) directory = ".";
        const std::string candidate = directory + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

}  // namespace

ProsodyServer::ProsodyServer(Options options) : options_(std::move(options)) {
    std::random_device device;
    dir_ = std::filesystem::temp_directory_path() / ("orvanta-prosody-" + std::to_string(device()));
    std::filesystem::create_directories(dir_ / "data" / domain_ / "accounts");
}

ProsodyServer::~ProsodyServer() {
    stop();
    if (std::getenv("ORVANTA_PROSODY_DEBUG")) return;  // keep the folder to read its log
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

bool ProsodyServer::start() {
    const auto& certs = TestCertificates::shared();
    std::filesystem::copy_file(certs.certFile, dir_ / "localhost.crt", std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(certs.keyFile, dir_ / "localhost.key", std::filesystem::copy_options::overwrite_existing);
    for (const auto& [user, password] : options_.users) {
        std::string quoted;
        for (char c : password) {
            if (c == '"' || c == '\\') quoted += '\\';
            quoted += c;
        }
        std::ofstream(dir_ / "data" / domain_ / "accounts" / (user + ".dat"))
            << "return { [\"password\"] = \"" << quoted << "\"; };\n";
    }
    error_.clear();
    if (clientPort() == 0 || componentPort() == 0) {
        error_ = "no free loopback port for Prosody";
        return false;
    }
    const std::string d = dir_.string();
    std::ofstream(dir_ / "prosody.cfg.lua")
        << "run_as_root = true\n"
        << "daemonize = false\n"
        << "pidfile = \"" << d << "/prosody.pid\"\n"
        << "data_path = \"" << d << "/data\"\n"
        << "log = { " << (std::getenv("ORVANTA_PROSODY_DEBUG") ? "debug" : "error") << " = \"" << d
        << "/prosody.log\" }\n"
        << "interfaces = { \"127.0.0.1\" }\n"
        << "c2s_ports = { " << clientPort() << " }\n"
        << "component_ports = { " << componentPort() << " }\n"
        << "component_interface = \"127.0.0.1\"\n"
        << "s2s_ports = { }\nhttp_ports = { }\nhttps_ports = { }\n"
        << "c2s_direct_tls_ports = { }\nlegacy_ssl_ports = { }\n"
        << "modules_enabled = { \"roster\"; \"saslauth\"; \"tls\"; \"disco\"; \"ping\"; \"presence\" }\n"
        << "modules_disabled = { \"s2s\"; \"offline\"; \"c2s_timeout\" }\n"
        << "c2s_require_encryption = true\n"
        << "authentication = \"internal_plain\"\n"
        << "storage = \"internal\"\n"
        << "certificates = \"" << d << "\"\n"
        << "ssl = { key = \"" << d << "/localhost.key\"; certificate = \"" << d << "/localhost.crt\" }\n"
        << "VirtualHost \"" << domain_ << "\"\n"
        << "Component \"" << options_.componentName << "\"\n"
        << "  component_secret = \"" << options_.componentSecret << "\"\n";
    if (!options_.chatRoomService.empty()) {
        std::ofstream(dir_ / "prosody.cfg.lua", std::ios::app) << "Component \"" << options_.chatRoomService << "\" \"muc\"\n";
    }

    const std::string config = (dir_ / "prosody.cfg.lua").string();
    const std::string output = (dir_ / "stdout.log").string();
    const std::string program = findProgram("prosody");
    if (program.empty()) {
        error_ = "prosody is not on PATH";
        return false;
    }
    const int log = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (log < 0) {
        error_ = "cannot write " + output;
        return false;
    }
    // The server's log goes on across restarts: only what this start adds to it tells about it.
    std::error_code noLog;
    const auto logSize = std::filesystem::file_size(logFile(), noLog);
    const std::uintmax_t logStart = noLog ? 0 : logSize;
    const char* argv[] = {program.c_str(), "--config", config.c_str(), "-F", nullptr};
    const pid_t parent = ::getpid();
    // fork rather than posix_spawn: only a child can ask to be ended with the thread that made it,
    // so that Prosody never outlives a test that was killed outright. Between fork and exec the
    // child makes only async-signal-safe calls.
    pid_ = ::fork();
    if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(127);  // the parent already ended
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);  // a test may have blocked SIGTERM
        ::dup2(log, 1);
        ::dup2(log, 2);
        ::execve(program.c_str(), const_cast<char* const*>(argv), environ);
        ::_exit(127);
    }
    ::close(log);
    if (pid_ < 0) {
        pid_ = -1;
        error_ = "cannot fork";
        return false;
    }
    if (waitUntilListening(logStart)) return true;
    stop();
    return false;
}

bool ProsodyServer::waitUntilListening(std::uintmax_t logStart) {
    // Prosody goes on running when it cannot open a port, and a listener beside a held port may
    // be someone else's: the server is up once it listens on both ports itself.
    // A loaded machine can take long to start Prosody: only a hang fails here.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(HangGuard);
    for (;;) {
        std::ifstream in(logFile());
        in.seekg(static_cast<std::streamoff>(logStart));
        for (std::string line; std::getline(in, line);) {
            // "<time> <source> error\tFailed to open server port <port> on 127.0.0.1, ..."
            const auto message = line.find("Failed to open server port");
            if (message != std::string::npos) {
                error_ = "Prosody could not take its port: " + line.substr(message);
                return false;
            }
        }
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            std::ifstream out(dir_ / "stdout.log");
            error_ = "Prosody ended at its start: " +
                     std::string((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
            return false;
        }
        if (processListensOn(pid_, clientPort()) && processListensOn(pid_, componentPort())) return true;
        if (std::chrono::steady_clock::now() >= deadline) {
            error_ = "Prosody did not listen on ports " + std::to_string(clientPort()) + " and " +
                     std::to_string(componentPort()) + " within " + std::to_string(static_cast<int>(HangGuard)) + " s";
            return false;
        }
        pollfd none{-1, 0, 0};
        ::poll(&none, 1, 20);
    }
}

void ProsodyServer::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    if (!reap(pid_, std::chrono::seconds(10))) {
        ::kill(pid_, SIGKILL);
        reap(pid_, std::chrono::seconds(10));
    }
    pid_ = -1;
}

}  // namespace orvanta::testing
