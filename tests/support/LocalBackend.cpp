/*
 * Runs the orvanta_backend program for a test, with a Prosody server beside it unless XMPP is
 * switched off, and talks to it over HTTPS. Prosody has to come up first, because the program's
 * JSON configuration is filled with its ports, domain and secrets. The program is then spawned on
 * that file and reports its HTTPS port as one JSON line on a pipe, which also tells that it is
 * ready. Requests go to that port; control() turns answers into JSON and test failures, and the
 * health polling and the conversation listing build on it. Shutdown runs the other way round,
 * program before Prosody.
 */
#include "support/LocalBackend.h"

#include "support/TestCertificates.h"
#include "support/TestSupport.h"

#include "platform/foundation/Json.h"
#include "platform/foundation/UUID.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iostream>
#include <system_error>

extern char** environ;

namespace orvanta::testing {

namespace {

// Called once for the consumer's password and once for the component secret, so the two differ,
// and each start() with XMPP makes new ones.
std::string randomSecret() {
    return platform::foundation::UUID().uuidString() + platform::foundation::UUID().uuidString();
}

// Reads one line from fd, waiting at most until the deadline; empty when none came.
std::string readLine(int fd, std::chrono::steady_clock::time_point deadline) {
    // A line cut off by the deadline, the end of the pipe or the size limit is dropped whole: the
    // caller gets a complete line or an empty string.
    std::string line;
    for (;;) {
        // Worked out anew for each byte, so that a slow writer cannot stretch the wait past the
        // deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return {};
        pollfd entry{fd, POLLIN, 0};
        // Neither a time-out nor an interrupting signal decides anything here; the check at the
        // top of the loop does.
        if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) continue;
        char c = 0;
        const ssize_t n = ::read(fd, &c, 1);
        if (n <= 0) return {};  // the program ended before it was ready
        if (c == '\n') return line;
        line += c;
        if (line.size() > 65536) return {};
    }
}

// Waits for the process to end, at most the given time; true when it did.
bool reap(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        // ECHILD means that there is no such child left to wait for, so it counts as ended instead
        // of being polled until the limit.
        if (done == pid || (done < 0 && errno == ECHILD)) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // poll() ignores a negative descriptor, so this is just a pause of 10 ms between two
        // looks.
        pollfd none{-1, 0, 0};
        ::poll(&none, 1, 10);
    }
}

// How a process that was not asked to end ended, from its wait status.
std::string howItEnded(int status) {
    if (WIFEXITED(status)) return "exit code " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

// The last lines of a text file, at most count of them.
std::string lastLines(const std::filesystem::path& file, std::size_t count) {
    std::ifstream in(file);
    std::deque<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(std::move(line));
        // The queue never holds more than count + 1 lines, however long the file is. With count 2,
        // the lines a, b, c leave b and c.
        if (lines.size() > count) lines.pop_front();
    }
    std::string text;
    for (const auto& line : lines) text += line + '\n';
    return text;
}

}  // namespace

LocalBackend::LocalBackend() : LocalBackend(Options{}) {}

LocalBackend::LocalBackend(Options options) : options_(std::move(options)) {}

LocalBackend::~LocalBackend() {
    // The program has to be gone before its log is copied out, and the copy must happen here,
    // while dir_ still exists: members are destroyed after this body.
    stop();
    if (std::getenv("ORVANTA_BACKEND_DEBUG")) {
        std::ifstream log(logFile());
        std::cerr << log.rdbuf();
    }
}

std::filesystem::path LocalBackend::program() {
    // An empty variable counts as unset. The configured path is not checked here; a wrong one
    // shows only when startBackend() tries to run it.
    if (const char* configured = std::getenv("ORVANTA_BACKEND_PROGRAM"); configured && *configured) return configured;
    std::error_code error;
    auto dir = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
    // Climbs from the test program's own folder: for /src/build/tests/t it tries /src/build/tests,
    // then /src/build, then /src. The root is not tried, and an unreadable link gives an empty
    // path, which skips the loop.
    for (; !dir.empty() && dir != dir.root_path(); dir = dir.parent_path()) {
        const auto candidate = dir / "tools" / "backend" / "orvanta_backend";
        if (std::filesystem::exists(candidate, error)) return candidate;
    }
    return {};
}

bool LocalBackend::start() {
    error_.clear();
    if (options_.withXmpp) {
        ProsodyServer::Options prosody;
        prosody.users[options_.consumerUser] = randomSecret();
        prosody.componentSecret = randomSecret();
        prosody.chatRoomService = options_.chatRoomService;
        prosody_ = std::make_unique<ProsodyServer>(prosody);
        if (!prosody_->start()) {
            error_ = "Prosody did not start: " + prosody_->lastError();
            return false;
        }
        // Kept as a copy because stop() destroys prosody_, while xmppDomain() can still be asked
        // for afterwards.
        xmppDomain_ = prosody_->domain();
    }
    return startBackend();
}

bool LocalBackend::startBackend() {
    const auto executable = program();
    if (executable.empty()) {
        error_ = "orvanta_backend was not found; build it or set ORVANTA_BACKEND_PROGRAM";
        return false;
    }
    const auto& certs = TestCertificates::shared();
    // The certificate comes from the same shared set as caFile(), which is why request() can
    // verify the server.
    nlohmann::json config{{"https", {{"certFile", certs.certFile.string()}, {"keyFile", certs.keyFile.string()},
                                      {"idleTimeout", options_.idleTimeoutSeconds}}}};
    if (prosody_) {
        const auto& prosodyOptions = prosody_->options();
        // Ports and secrets are read back from the running server, not from options_, so both
        // sides agree. The password lookup relies on start() having entered consumerUser among the
        // users; at() would throw otherwise.
        config["xmpp"] = {{"domain", prosody_->domain()},
                          {"clientHost", "127.0.0.1"},
                          {"clientPort", prosody_->clientPort()},
                          {"componentHost", "127.0.0.1"},
                          {"componentPort", prosody_->componentPort()},
                          {"componentName", prosodyOptions.componentName},
                          {"componentSecret", prosodyOptions.componentSecret},
                          {"user", options_.consumerUser},
                          // Each discovery answer then carries an account of its own.
                          {"accountsFolder", (prosody_->directory() / "data" / prosody_->domain()).string()},
                          {"password", prosodyOptions.users.at(options_.consumerUser)}};
    }
    nlohmann::json agent = nlohmann::json::object();
    if (!options_.agentScript.empty()) {
        auto parsed = platform::foundation::json::parse(options_.agentScript);
        if (!parsed || !parsed->is_object()) {
            error_ = "Options::agentScript is not a JSON object";
            return false;
        }
        agent = std::move(*parsed);
    }
    // Set after the script is taken over, so Options::agentPaused wins over a "paused" member of
    // the script. With the defaults, {"replyDelay": 0} becomes {"replyDelay": 0, "paused": true}.
    agent["paused"] = options_.agentPaused;
    config["agent"] = std::move(agent);

    // The configuration holds the component secret and the consumers' password: owner only.
    const auto configFile = dir_.path() / "backend.json";
    {
        const int fd = ::open(configFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0) {
            error_ = "cannot write " + configFile.string();
            return false;
        }
        const std::string text = platform::foundation::json::stringify(config);
        // A short write counts as a failure too, so the program is not started on half a
        // configuration.
        const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::close(fd);
        if (!written) {
            error_ = "cannot write " + configFile.string();
            return false;
        }
    }

    int ready[2];
    // Close-on-exec keeps both original ends out of the program; only the copy made on its
    // standard output survives. Once the parent has closed its own write end, the program's exit
    // ends the pipe, and readLine() returns at once instead of waiting out its minute.
    if (::pipe2(ready, O_CLOEXEC) != 0) {
        error_ = "no pipe";
        return false;
    }
    // argv only points into these strings, so they have to live until posix_spawn() has returned.
    const std::string log = logFile().string();
    const std::string path = executable.string();
    const std::string configPath = configFile.string();
    const std::string parent = std::to_string(::getpid());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ready[1], 1);
    // Truncated at each start, so the log quoted in an error holds this run's lines only.
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Without strict the first null already ends the list and the second is never read.
    const char* argv[] = {path.c_str(), "--config", configPath.c_str(), "--parent-pid", parent.c_str(),
                          options_.strict ? "--strict" : nullptr, nullptr};
    const int rc = ::posix_spawn(&pid_, path.c_str(), &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ready[1]);
    if (rc != 0) {
        ::close(ready[0]);
        // The value is unspecified after a failed spawn; -1 keeps stop() from signalling some
        // other process.
        pid_ = -1;
        error_ = "cannot run " + path;
        return false;
    }
    const std::string line = readLine(ready[0], std::chrono::steady_clock::now() + std::chrono::seconds(60));
    // Nothing else is written there; the program ignores SIGPIPE.
    ::close(ready[0]);
    auto description = platform::foundation::json::parse(line);
    if (!description || !description->is_object() || !description->contains("httpsPort")) {
        // Ending the program before its log is read means that nothing more gets added to it. This
        // also takes Prosody down, so a later start() begins afresh.
        stop();
        std::ifstream in(logFile());
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        error_ = "orvanta_backend did not start: " + text;
        return false;
    }
    httpsPort_ = (*description)["httpsPort"].get<int>();
    return true;
}

void LocalBackend::stop() {
    if (pid_ > 0) {
        int status = 0;
        // Zero means that the program still runs. Its own pid means that it has ended and is
        // reaped by this very call, so it must not be signalled any more.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // It ended while the test ran (a crash, a sanitizer's report): the test's own failure
            // then only says that the back end did not answer, and its log goes with the folder.
            ADD_FAILURE() << "orvanta_backend " << pid_ << " ended before it was stopped (" << howItEnded(status)
                          << "); the last lines it wrote:\n"
                          << lastLines(logFile(), 80);
        } else {
            ::kill(pid_, SIGTERM);
            if (!reap(pid_, std::chrono::seconds(10))) {
                ::kill(pid_, SIGKILL);
                reap(pid_, std::chrono::seconds(10));
            }
        }
        // Makes a second call harmless, such as the destructor's after a test's own stop().
        pid_ = -1;
    }
    // Connections kept alive by the library's HTTP client would only time out.
    if (prosody_) {
        prosody_->stop();
        prosody_.reset();
    }
}

void LocalBackend::stopXmpp() {
    // Unlike stop(), this keeps the object and its options, so a restart uses the secrets that the
    // running back end was configured with.
    if (prosody_) prosody_->stop();
}

bool LocalBackend::restartXmpp() {
    if (!prosody_) return false;
    // One bound for the whole restart: its parts' waits in a row would outlast a test's time-out.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(HangGuard);
    if (!prosody_->start()) {
        error_ = "Prosody did not start again: " + prosody_->lastError();
        return false;
    }
    // The service is back once its component has joined the new server: what a test makes it
    // push before then would be lost, as no real service's would be after its own restart. Nothing
    // tells the test when that happens, so it asks in short steps.
    nlohmann::json health;
    while (std::chrono::steady_clock::now() < deadline) {
        // A failed request gives null, on which value() would throw, hence the is_object() test.
        // The deadline is looked at between requests only, so one under way may overrun it by its
        // own time-outs.
        health = control("GET", "/control/health");
        if (health.is_object() && health.value("xmppConnected", false)) return true;
        ::poll(nullptr, 0, 20);
    }
    error_ = "the back end's component did not join Prosody again; its health: " + health.dump();
    return false;
}

std::vector<std::string> LocalBackend::consumerTexts(const std::string& brandId, const std::string& consumerId) const {
    std::vector<std::string> texts;
    std::string query = "/control/conversations?brandId=" + brandId;
    if (!consumerId.empty()) query += "&consumerId=" + consumerId;
    // After a failed request this iterates over null, which has no elements, so the result is
    // empty and the failure is already recorded.
    for (const auto& conversation : control("GET", query)) {
        const auto consumer = conversation.value("consumerId", std::string());
        for (const auto& event : conversation.value("events", nlohmann::json::array())) {
            // An event is the consumer's when its originator is the conversation's consumerId: for
            // "c1", a text from "c1" is kept and one from "a1" is skipped. Messages that are not
            // plain strings are left out below.
            if (event.value("originatorId", std::string()) != consumer) continue;
            const auto message = event.value("event", nlohmann::json::object()).value("message", nlohmann::json());
            if (message.is_string()) texts.push_back(message.get<std::string>());
        }
    }
    return texts;
}

std::string LocalBackend::baseDomain() const { return "127.0.0.1:" + std::to_string(httpsPort_); }

std::string LocalBackend::domainServiceHost() const { return baseDomain(); }

// The %@ is part of the returned text; nothing is filled in here.
std::string LocalBackend::ndrsDomain() const {
    return "https://" + domainServiceHost() + "/ndrx/account/%@/service/baseURI.json?version=1.0";
}

// Also 0 after stop(), which drops the server, but not after stopXmpp().
int LocalBackend::xmppPort() const { return prosody_ ? prosody_->clientPort() : 0; }

std::filesystem::path LocalBackend::caFile() const { return TestCertificates::shared().caFile; }

std::string LocalBackend::url(const std::string& pathAndQuery) const { return "https://" + baseDomain() + pathAndQuery; }

LocalBackend::Reply LocalBackend::request(const std::string& method, const std::string& pathAndQuery,
                                          const std::string& jsonBody) const {
    // A new client for each call, so no kept connection can run into the back end's short idle
    // time-out.
    httplib::SSLClient client("127.0.0.1", httpsPort_);
    client.set_ca_cert_path(caFile().c_str());
    client.enable_server_certificate_verification(true);
    client.set_connection_timeout(10, 0);
    client.set_read_timeout(30, 0);
    // Any method other than these three is sent as POST, and the body is ignored for GET and
    // DELETE.
    httplib::Result result = method == "GET"      ? client.Get(pathAndQuery.c_str())
                             : method == "DELETE" ? client.Delete(pathAndQuery.c_str())
                             : method == "PUT"    ? client.Put(pathAndQuery.c_str(), jsonBody, "application/json")
                                                  : client.Post(pathAndQuery.c_str(), jsonBody, "application/json");
    if (!result) return {};
    return Reply{result->status, result->body};
}

nlohmann::json LocalBackend::control(const std::string& method, const std::string& pathAndQuery,
                                     const std::string& jsonBody) const {
    const auto reply = request(method, pathAndQuery, jsonBody);
    auto parsed = platform::foundation::json::parse(reply.body);
    // A request that got no answer has status 0 and is therefore reported here as well.
    if (reply.status < 200 || reply.status >= 300 || !parsed) {
        ADD_FAILURE() << method << " " << pathAndQuery << " answered " << reply.status << ": " << reply.body;
        return nullptr;
    }
    return std::move(*parsed);
}

}  // namespace orvanta::testing
