#include "support/ProsodyServer.h"

#include "support/TestCertificates.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>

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
    clientPort_ = freePort();
    componentPort_ = freePort();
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

    const std::string config = (dir_ / "prosody.cfg.lua").string();
    const std::string output = (dir_ / "stdout.log").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    const char* argv[] = {"prosody", "--config", config.c_str(), "-F", nullptr};
    const int rc = posix_spawnp(&pid_, "prosody", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        pid_ = -1;
        return false;
    }
    return waitForListener(clientPort_, std::chrono::seconds(20)) &&
           waitForListener(componentPort_, std::chrono::seconds(5));
}

void ProsodyServer::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

}  // namespace orvanta::testing
