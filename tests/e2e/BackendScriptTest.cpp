// scripts/backend as a person runs it from a terminal: its folder holds the run's secrets (the
// component secret, the XMPP password, Prosody's accounts), and nothing of it is left however the
// run ends: Ctrl-C once or twice, the terminal closed, or the script killed outright. scripts/demo
// notices when the back end it started is gone and says how to go on, and prints what the README's
// examples of playing the agent take.
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using orvanta::testing::TemporaryDirectory;

namespace {

using Clock = std::chrono::steady_clock;

// The build folder of this test program: the script builds nothing there that is not built.
std::filesystem::path buildDir() {
    std::error_code error;
    auto dir = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
    for (; !dir.empty() && dir != dir.root_path(); dir = dir.parent_path()) {
        if (std::filesystem::exists(dir / "CMakeCache.txt", error)) return dir;
    }
    return {};
}

// The script in a process group of its own, as a terminal's foreground job is. Its input is
// empty, or (keepInput) a pipe that stays open, as a terminal nobody types on.
class ScriptRun {
public:
    ScriptRun(const std::filesystem::path& tmp, const std::filesystem::path& build, const char* name = "backend",
              bool keepInput = false) {
        int out[2];
        int in[2] = {-1, -1};
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        if (keepInput && ::pipe2(in, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setpgid(0, 0);
            ::dup2(out[1], STDOUT_FILENO);
            ::dup2(keepInput ? in[0] : ::open("/dev/null", O_RDWR), STDIN_FILENO);
            ::dup2(out[1], STDERR_FILENO);
            ::setenv("TMPDIR", tmp.c_str(), 1);
            ::setenv("ORVANTA_BUILD_DIR", build.c_str(), 1);
            ::setenv("ORVANTA_JOBS", "1", 1);
            const auto script = orvanta::testing::sourceDir() / "scripts" / name;
            ::execl("/bin/bash", "bash", script.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        out_ = out[0];
        if (keepInput) {
            ::close(in[0]);
            in_ = in[1];
        }
        if (pid_ > 0) ::setpgid(pid_, pid_);
    }
    ~ScriptRun() {
        if (pid_ > 0 && !reaped_) {
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
        if (in_ >= 0) ::close(in_);
    }

    // Reads what the script prints until it says the servers run (false: it ended or timed out).
    bool waitUntilRunning(double seconds) { return waitForPrinted("Local back end is running", seconds); }

    // Reads what the script prints until the text is among it (false: it ended or timed out).
    bool waitForPrinted(const std::string& text, double seconds) {
        const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < deadline) {
            if (printed_.find(text) != std::string::npos) return true;
            pollfd fd{out_, POLLIN, 0};
            if (::poll(&fd, 1, 100) <= 0) continue;
            char buffer[4096];
            const auto n = ::read(out_, buffer, sizeof buffer);
            if (n <= 0) return false;
            printed_.append(buffer, static_cast<std::size_t>(n));
        }
        return false;
    }

    // A line typed on the script's input (kept open: keepInput).
    void type(const std::string& line) const {
        const std::string typed = line + "\n";
        ASSERT_EQ(::write(in_, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    }

    void signalGroup(int signal) const { ::kill(-pid_, signal); }
    void signalScript(int signal) const { ::kill(pid_, signal); }

    bool waitForExit(double seconds) {
        const int exited = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
        if (exited < 0) return false;
        pollfd fd{exited, POLLIN, 0};
        const bool ended = ::poll(&fd, 1, static_cast<int>(seconds * 1000)) == 1;
        ::close(exited);
        if (ended && ::waitpid(pid_, nullptr, 0) == pid_) reaped_ = true;
        return reaped_;
    }

    const std::string& printed() const { return printed_; }
    pid_t group() const { return pid_; }

    // Reads the rest of what the script printed, once it has ended: until every writer has gone, at
    // most the seconds.
    void readToEnd(double seconds) {
        const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < deadline) {
            pollfd fd{out_, POLLIN, 0};
            if (::poll(&fd, 1, 100) <= 0) continue;
            char buffer[4096];
            const auto n = ::read(out_, buffer, sizeof buffer);
            if (n <= 0) return;
            printed_.append(buffer, static_cast<std::size_t>(n));
        }
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    int in_ = -1;
    bool reaped_ = false;
    std::string printed_;
};

std::vector<std::string> leftIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) names.push_back(entry.path().filename());
    return names;
}

// The processes of the group whose program has the name and whose command line holds the word.
std::vector<pid_t> groupProcesses(pid_t group, const std::string& program, const std::string& word) {
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream statFile(entry.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
        const auto open = stat.find('(');
        const auto close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        // After the name: state, parent, group.
        std::istringstream rest(stat.substr(close + 1));
        std::string state;
        long parent = 0;
        long processGroup = 0;
        rest >> state >> parent >> processGroup;
        if (processGroup != group || stat.substr(open + 1, close - open - 1) != program) continue;
        std::ifstream commandFile(entry.path() / "cmdline");
        std::string command((std::istreambuf_iterator<char>(commandFile)), std::istreambuf_iterator<char>());
        std::replace(command.begin(), command.end(), '\0', ' ');
        if (command.find(word) != std::string::npos) found.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return found;
}

struct Ending {
    const char* name;
    std::vector<int> groupSignals;  // sent one right after the other, as a terminal does
    bool killScript = false;        // SIGKILL to the script alone, after the group's signals
};

}  // namespace

TEST(BackendScriptTest, NothingOfTheRunIsLeftHoweverItEnds) {
    const auto build = buildDir();
    ASSERT_FALSE(build.empty());
    const std::vector<Ending> endings = {
        {"Ctrl-C", {SIGINT}},
        {"Ctrl-C twice", {SIGINT, SIGINT}},
        {"the terminal closed", {SIGHUP, SIGCONT}},
        {"killed outright", {}, true},
    };
    for (const auto& ending : endings) {
        SCOPED_TRACE(ending.name);
        TemporaryDirectory tmp;
        ScriptRun run(tmp.path(), build);
        // Certificates, both servers and the back end's build check: generous, the machine may be busy.
        ASSERT_TRUE(run.waitUntilRunning(120)) << run.printed();
        ASSERT_FALSE(leftIn(tmp.path()).empty()) << run.printed();
        const int changes = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        ASSERT_GE(::inotify_add_watch(changes, tmp.path().c_str(), IN_DELETE | IN_MOVED_FROM), 0);
        for (const int signal : ending.groupSignals) run.signalGroup(signal);
        if (ending.killScript) run.signalScript(SIGKILL);
        ASSERT_TRUE(run.waitForExit(60)) << run.printed();
        // The folder goes once the servers, which end with the script, are gone too.
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (!leftIn(tmp.path()).empty() && Clock::now() < deadline) {
            pollfd fd{changes, POLLIN, 0};
            if (::poll(&fd, 1, 1000) == 1) {
                char events[4096];
                while (::read(changes, events, sizeof events) > 0) {
                }
            }
        }
        ::close(changes);
        EXPECT_TRUE(leftIn(tmp.path()).empty()) << leftIn(tmp.path()).front() << "\n" << run.printed();
    }
}

// The back end that scripts/demo started goes away under the console: the demo closes the console
// and says so, and how to go on, rather than leave it talking to nothing.
TEST(DemoScriptRunTest, TheDemoSaysWhenItsBackEndHasStoppedAndHowToGoOn) {
    const auto build = buildDir();
    ASSERT_FALSE(build.empty());
    TemporaryDirectory tmp;
    ScriptRun run(tmp.path(), build, "demo", true);
    // The build's check, certificates and both servers: generous, the machine may be busy.
    ASSERT_TRUE(run.waitForPrinted("OrvantaMessaging console: conversation with", 180)) << run.printed();
    const auto backend = groupProcesses(run.group(), "orvanta_backend", "--config");
    ASSERT_EQ(backend.size(), 1u) << run.printed();
    ::kill(backend.front(), SIGKILL);
    ASSERT_TRUE(run.waitForExit(60)) << run.printed();
    run.readToEnd(30);
    EXPECT_NE(run.printed().find("demo: the local back end has stopped"), std::string::npos) << run.printed();
    EXPECT_NE(run.printed().find("run scripts/demo again"), std::string::npos) << run.printed();
    EXPECT_NE(run.printed().find("--container DIR keeps"), std::string::npos) << run.printed();
}

namespace {

// The value printed after the words on a line of the printed text, up to the first blank ("" when
// there is none).
std::string printedValue(const std::string& printed, const std::string& words) {
    const auto at = printed.find(words);
    if (at == std::string::npos) return {};
    const auto start = at + words.size();
    const auto end = printed.find_first_of(" \n", start);
    return printed.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The addresses the README's demo section builds on CONTROL, in its order ("/conversations?...").
std::vector<std::string> readmeControlPaths() {
    std::ifstream file(orvanta::testing::sourceDir() / "README.md");
    const std::string readme((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto begin = readme.find("## Run the demo");
    const auto end = readme.find("\n## ", begin + 1);
    const std::string section = readme.substr(begin, end - begin);
    std::vector<std::string> paths;
    for (auto at = section.find("CONTROL/"); at != std::string::npos; at = section.find("CONTROL/", at + 1)) {
        const auto start = at + std::string("CONTROL").size();
        paths.push_back(section.substr(start, section.find_first_of("' \n`", start) - start));
    }
    return paths;
}

// A request to an address written as curl takes it (https://HOST:PORT/PATH, the path as written),
// trusting the CA file. The status, 0 when no answer came; the body.
std::pair<int, std::string> request(const std::string& url, const std::string& caFile, const std::string& jsonBody = {}) {
    const std::string scheme = "https://";
    if (url.rfind(scheme, 0) != 0) return {0, "not an https address: " + url};
    const auto slash = url.find('/', scheme.size());
    const auto authority = url.substr(scheme.size(), slash - scheme.size());
    const auto colon = authority.rfind(':');
    if (colon == std::string::npos || slash == std::string::npos) return {0, "no port or path: " + url};
    httplib::SSLClient client(authority.substr(0, colon), std::stoi(authority.substr(colon + 1)));
    client.set_ca_cert_path(caFile.c_str());
    client.enable_server_certificate_verification(true);
    client.set_connection_timeout(10, 0);
    client.set_read_timeout(30, 0);
    const std::string path = url.substr(slash);
    auto result = jsonBody.empty() ? client.Get(path) : client.Post(path, jsonBody, "application/json");
    if (!result) return {0, "no answer from " + url};
    return {result->status, result->body};
}

}  // namespace

// The README's examples of playing the agent, with the control API's address and the CA file that
// scripts/demo prints put in for CONTROL and CA: the conversation's dialogId, then a secure form's
// invitation and the conversation closed, each answered as the README says.
TEST(DemoScriptRunTest, TheReadmesControlExamplesWorkWithWhatTheDemoPrints) {
    const auto paths = readmeControlPaths();
    ASSERT_EQ(paths, (std::vector<std::string>{"/conversations?brandId=demo-brand", "/agent/form", "/conversations/close"}));
    const auto build = buildDir();
    ASSERT_FALSE(build.empty());
    TemporaryDirectory tmp;
    ScriptRun run(tmp.path(), build, "demo", true);
    // The build's check, certificates and both servers: generous, the machine may be busy.
    ASSERT_TRUE(run.waitForPrinted("OrvantaMessaging console: conversation with", 180)) << run.printed();
    const std::string control = printedValue(run.printed(), "demo: the local back end's control API is ");
    const std::string ca = printedValue(run.printed(), "demo:   its CA file: ");
    ASSERT_FALSE(control.empty()) << run.printed();
    ASSERT_FALSE(ca.empty()) << run.printed();
    // A text opens the brand's conversation: there once the agent's side has the text.
    run.type("Hello there");
    ASSERT_TRUE(run.waitForPrinted("\"Hello there\" -> delivered", 60)) << run.printed();
    const auto [status, body] = request(control + paths[0], ca);
    ASSERT_EQ(status, 200) << control + paths[0] << ": " << body;
    const auto conversations = nlohmann::json::parse(body, nullptr, false);
    ASSERT_TRUE(conversations.is_array() && conversations.size() == 1u) << body;
    const std::string dialogId = conversations[0].value("dialogId", "");
    ASSERT_FALSE(dialogId.empty()) << body;
    const auto form = request(control + paths[1], ca, nlohmann::json{{"dialogId", dialogId}}.dump());
    EXPECT_EQ(form.first, 200) << control + paths[1] << ": " << form.second;
    const auto close = request(control + paths[2], ca, nlohmann::json{{"dialogId", dialogId}, {"reason", "AGENT"}}.dump());
    EXPECT_EQ(close.first, 200) << control + paths[2] << ": " << close.second;
    run.signalGroup(SIGINT);
    EXPECT_TRUE(run.waitForExit(60)) << run.printed();
}
