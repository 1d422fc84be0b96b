#include "support/ProsodyServer.h"

#include "support/TestCertificates.h"
#include "support/TestSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string_view>

extern char** environ;

namespace orvanta::testing {

namespace {

// Waits, bounded, for a TCP listener on 127.0.0.1:port; each attempt blocks in poll(), not sleep.
bool waitForListener(int port, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        if (rc != 0 && errno == EINPROGRESS) {
            pollfd entry{fd, POLLOUT, 0};
            if (::poll(&entry, 1, 100) == 1) {
                int error = 0;
                socklen_t length = sizeof error;
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
                rc = error == 0 ? 0 : -1;
            }
        }
        ::close(fd);
        if (rc == 0) return true;
        // Refused at once: wait a little on an idle descriptor before the next try.
        pollfd none{-1, 0, 0};
        ::poll(&none, 1, 20);
    }
    return false;
}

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

int ProsodyServer::freePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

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
    // A restart keeps the ports, so that clients find the server where it was.
    if (clientPort_ == 0) clientPort_ = freePort();
    if (componentPort_ == 0) componentPort_ = freePort();
    const std::string d = dir_.string();
    std::ofstream(dir_ / "prosody.cfg.lua")
        << "run_as_root = true\n"
        << "daemonize = false\n"
        << "pidfile = \"" << d << "/prosody.pid\"\n"
        << "data_path = \"" << d << "/data\"\n"
        << "log = { " << (std::getenv("ORVANTA_PROSODY_DEBUG") ? "debug" : "error") << " = \"" << d
        << "/prosody.log\" }\n"
        << "interfaces = { \"127.0.0.1\" }\n"
        << "c2s_ports = { " << clientPort_ << " }\n"
        << "component_ports = { " << componentPort_ << " }\n"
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
    if (program.empty()) return false;
    const int log = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (log < 0) return false;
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
        return false;
    }
    // A loaded machine can take long to start Prosody: only a hang fails here.
    const auto guard = std::chrono::seconds(static_cast<int>(HangGuard));
    return waitForListener(clientPort_, guard) && waitForListener(componentPort_, guard);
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
