// The console host application (the demo) run as a program against the local back end: a
// scripted conversation reaches the scripted agent's reply, a reply that never comes fails the
// run, and a container folder keeps the conversation for the next run. Also the host's script
// format and command line.
#include "examples/console/ConsoleCommand.h"
#include "examples/console/ConsoleHost.h"
#include "examples/console/DemoOptions.h"
#include "examples/console/DemoScript.h"
#include "examples/console/StatusText.h"
#include "examples/console/TerminalCanvas.h"
#include "examples/console/TerminalScreen.h"
#include "persistence/stack/DataManager.h"
#include "platform/store/Database.h"
#include "support/LocalBackend.h"
#include "support/StalledStartTlsServer.h"
#include "support/TerminalEmulator.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>
#include <regex>
#include <chrono>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace orvanta::console;
using orvanta::testing::LocalBackend;
using orvanta::testing::TemporaryDirectory;

namespace {

constexpr const char* DemoBrand = "brand-demo";
// Real seconds within which the console ends once told to leave. The session closes at once; one
// that did not would hold the console for its 10 s close patience. A busy machine may hold the
// program a second or two: the time a person waits is a figure of scripts/console-exit.
constexpr double ConsoleLeaveBound = 5.0;

// The built console host: $ORVANTA_CONSOLE_PROGRAM, else found in the build tree above the
// running test program.
std::filesystem::path consoleProgram() {
    if (const char* configured = std::getenv("ORVANTA_CONSOLE_PROGRAM"); configured && *configured) return configured;
    std::error_code error;
    auto dir = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
    for (; !dir.empty() && dir != dir.root_path(); dir = dir.parent_path()) {
        const auto candidate = dir / "examples" / "console" / "orvanta_console";
        if (std::filesystem::exists(candidate, error)) return candidate;
    }
    return {};
}

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The texts of a conversation's content events as the service keeps them, in order.
std::vector<std::string> contentTexts(const nlohmann::json& conversation) {
    std::vector<std::string> texts;
    for (const auto& event : conversation["events"]) {
        const auto& content = event.value("event", nlohmann::json::object());
        // A file's message is an object, not a text.
        const auto message = content.find("message");
        if (content.value("type", "") == "ContentEvent" && message != content.end() && message->is_string())
            texts.push_back(message->get<std::string>());
    }
    return texts;
}

struct HostRun {
    int exitCode = -1;  // -1: still running at the deadline (then killed)
    std::string out;
    std::string err;
    double seconds = 0;
};

class DemoScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        program = consoleProgram();
        ASSERT_FALSE(program.empty()) << "orvanta_console was not found; build it or set ORVANTA_CONSOLE_PROGRAM";
        LocalBackend::Options options;
        options.agentPaused = false;
        options.agentScript = agentScript();
        options.strict = strict();
        backend = std::make_unique<LocalBackend>(options);
        ASSERT_TRUE(backend->start()) << backend->lastError();
    }

    void TearDown() override {
        if (backend) backend->stop();
    }

    // A back end that answers only in the protocol's forms.
    virtual bool strict() const { return false; }

    // The agent answers at once, reading back what it was told.
    virtual std::string agentScript() const {
        return R"({"replyDelay": 0.2, "typingDuration": 0.1, "replies": ["You said: {message}"]})";
    }

    // The host program pointed at the back end, with its output in files; killed if still running
    // when the test ends.
    struct Host {
        pid_t pid = -1;
        int input = -1;  // the write end of its standard input; -1 when it reads nothing
        std::filesystem::path outFile;
        std::filesystem::path errFile;
        std::chrono::steady_clock::time_point started;

        // A line typed at the host's terminal.
        void type(const std::string& line) const {
            const std::string typed = line + "\n";
            ASSERT_EQ(::write(input, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
        }

        ~Host() {
            if (input >= 0) ::close(input);
            if (pid > 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
        std::string out() const { return readFile(outFile); }

        // Waits for the program to end, at most limit seconds (then kills it).
        HostRun wait(double limit) {
            HostRun run;
            const auto deadline = started + std::chrono::duration<double>(limit);
            int status = 0;
            for (; pid > 0;) {
                if (::waitpid(pid, &status, WNOHANG) == pid) {
                    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                    pid = -1;
                    break;
                }
                if (std::chrono::steady_clock::now() >= deadline) {
                    ::kill(pid, SIGKILL);
                    ::waitpid(pid, &status, 0);
                    pid = -1;
                    break;
                }
                pollfd nothing{-1, 0, 0};
                ::poll(&nothing, 1, 20);
            }
            run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            run.out = readFile(outFile);
            run.err = readFile(errFile);
            return run;
        }

        // Waits until the output holds text, at most limit seconds; false when the program ended
        // or the time ran out first.
        bool waitForOutput(const std::string& text, double limit) const {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit);
            while (std::chrono::steady_clock::now() < deadline) {
                if (out().find(text) != std::string::npos) return true;
                if (::kill(pid, 0) != 0) return false;
                pollfd nothing{-1, 0, 0};
                ::poll(&nothing, 1, 20);
            }
            return false;
        }
    };

    // The host program's command line, pointed at the back end (a flag given again later wins).
    std::vector<std::string> hostArguments(const std::filesystem::path& container) const {
        return {
            program.string(),
            "--base-domain", backend->baseDomain(),
            "--domain-service", backend->domainServiceHost(),
            "--xmpp-host", backend->xmppHost(),
            "--xmpp-port", std::to_string(backend->xmppPort()),
            "--ca-file", backend->caFile().string(),
            "--account", DemoBrand,
            "--container", container.string(),
        };
    }

    // inThisProgram: the console host runs in this test program's DemoShownLineChild test instead
    // (the same host, with an output that dies on the first line of yours shown as sending).
    std::unique_ptr<Host> startHost(const std::filesystem::path& container, std::vector<std::string> extra,
                                    bool withInput, bool inThisProgram = false) {
        static int count = 0;
        ++count;
        auto host = std::make_unique<Host>();
        host->outFile = directory.path() / ("out" + std::to_string(count));
        host->errFile = directory.path() / ("err" + std::to_string(count));
        auto arguments = hostArguments(container);
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        std::vector<std::string> environment;
        for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
        if (inThisProgram) {
            std::string joined;
            for (std::size_t i = 1; i < arguments.size(); ++i) joined += arguments[i] + "\n";
            environment.push_back("ORVANTA_SHOWN_LINE_CHILD=" + joined);
            environment.push_back("ORVANTA_SHOWN_LINE_FILE=" + shownLineFile().string());
            arguments = {"/proc/self/exe", "--gtest_filter=DemoShownLineChild.DiesWhenItShowsALineOfYoursAsSending"};
        }
        std::vector<char*> envp;
        for (const auto& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
        envp.push_back(nullptr);
        std::vector<char*> argv;
        for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);

        int pipe[2] = {-1, -1};
        if (withInput && ::pipe2(pipe, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "no pipe";
            return host;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (withInput) {
            posix_spawn_file_actions_adddup2(&actions, pipe[0], 0);
        } else {
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        }
        posix_spawn_file_actions_addopen(&actions, 1, host->outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, host->errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The test's own blocked signals must not reach the host blocked.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
        host->started = std::chrono::steady_clock::now();
        const int rc = ::posix_spawn(&host->pid, argv[0], &actions, &attributes, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        if (withInput) {
            ::close(pipe[0]);
            host->input = pipe[1];
        }
        if (rc != 0) {
            host->pid = -1;
            ADD_FAILURE() << "cannot run " << program;
        }
        return host;
    }

    // Runs the host on a script against the back end, waiting at most limit seconds.
    HostRun runScript(const std::string& script, const std::filesystem::path& container, double limit = 90.0) {
        static int count = 0;
        const auto scriptFile = directory.path() / ("run" + std::to_string(++count) + ".script");
        std::ofstream(scriptFile) << script;
        return startHost(container, {"--script", scriptFile.string()}, false)->wait(limit);
    }

    std::filesystem::path shownLineFile() const { return directory.path() / "shown"; }

    std::filesystem::path program;
    std::unique_ptr<LocalBackend> backend;
    TemporaryDirectory directory;
};

TEST_F(DemoScriptTest, AScriptedConversationReachesTheAgentsReplyAndShowsItsProgress) {
    const auto run = runScript("timeout 45\n"
                               "send Hello there\n"
                               "expect You said: Hello there\n"
                               "send Second question\n"
                               "expect You said: Second question\n",
                               directory.path() / "container");
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_LT(run.seconds, 60.0);

    // What the terminal showed: the connection, a day heading, both sides with time and sender,
    // the consumer's messages with their status moving on, the agent typing.
    EXPECT_NE(run.out.find("* connection: connected"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\n--- "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("] You: Hello there  ("), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("] Agent agent-1: You said: Hello there"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"Hello there\" -> read"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("* the agent is typing"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("* script done"), std::string::npos) << run.out;
    // The replies came in order, each after the text it answers.
    const auto first = run.out.find("You said: Hello there");
    const auto second = run.out.find("] You: Second question");
    ASSERT_NE(second, std::string::npos) << run.out;
    EXPECT_LT(first, second);

    // The service holds one conversation of this brand with both texts and both replies.
    const auto conversations = backend->control("GET", std::string("/control/conversations?brandId=") + DemoBrand);
    ASSERT_EQ(conversations.size(), 1u) << conversations.dump();
    const auto texts = contentTexts(conversations[0]);
    EXPECT_EQ(texts, (std::vector<std::string>{"Hello there", "You said: Hello there", "Second question",
                                                "You said: Second question"}));

    // Every request the host's library made was one the service accepted, among them what a host
    // does at start: the account configuration and the push registration.
    std::set<std::string> endpoints;
    for (const auto& request : backend->control("GET", "/control/requests")) {
        const std::string endpoint = request.value("endpoint", "");
        if (endpoint.rfind("control/", 0) == 0) continue;
        endpoints.insert(endpoint);
        EXPECT_LT(request.value("status", 0), 400) << request.dump();
    }
    EXPECT_EQ(endpoints.count("configuration"), 1u) << run.out;
    EXPECT_EQ(endpoints.count("register"), 1u) << run.out;
    EXPECT_NE(run.out.find("* The brand's account allows sharing photos."), std::string::npos) << run.out;
}

TEST_F(DemoScriptTest, AConversationOpenedElsewhereIsAdoptedAndTheScriptRunsInIt) {
    // The consumer's first subscription finds an open conversation this device did not start.
    backend->control("POST", "/control/conversations/openOnSubscribe",
                     nlohmann::json{{"brandId", DemoBrand}, {"greeting", "Picking up where we left off"}}.dump());
    const auto run = runScript("timeout 45\n"
                               "expect Picking up where we left off\n"
                               "send Hello from the console\n"
                               "expect You said: Hello from the console\n",
                               directory.path() / "container");
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;

    // The text typed went into the adopted conversation and was shown there, with its reply.
    EXPECT_NE(run.out.find("] You: Hello from the console  ("), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"Hello from the console\" -> read"), std::string::npos) << run.out;
    const auto conversations = backend->control("GET", std::string("/control/conversations?brandId=") + DemoBrand);
    ASSERT_EQ(conversations.size(), 1u) << conversations.dump();
    const auto texts = contentTexts(conversations[0]);
    EXPECT_EQ(texts, (std::vector<std::string>{"Picking up where we left off", "Hello from the console",
                                                "You said: Hello from the console"}));
    // Nothing went to the placeholder the console made before the subscription answered.
    for (const auto& request : backend->control("GET", "/control/requests")) {
        if (request.value("endpoint", "").rfind("control/", 0) == 0) continue;
        EXPECT_LT(request.value("status", 0), 400) << request.dump();
    }
}

TEST_F(DemoScriptTest, VerboseDiagnosticsGoToStandardErrorAndTheConversationToStandardOutput) {
    static int count = 0;
    const auto scriptFile = directory.path() / ("verbose" + std::to_string(++count) + ".script");
    std::ofstream(scriptFile) << "send Hello\nexpect You said: Hello\n";
    const auto run = startHost(directory.path() / "container", {"-v", "--script", scriptFile.string()}, false)->wait(90);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    // The library's log lines ("[time] [thread] [LEVEL]: [file] [function] [Lnn]: text").
    EXPECT_NE(run.err.find("[INFO]: ["), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("]: ["), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("] You: Hello  ("), std::string::npos) << run.out;
}

TEST_F(DemoScriptTest, AFailedConnectionSaysWhyAndWhenItTriesAgain) {
    // A CA of its own that signed nothing the back end shows.
    const auto otherCa = directory.path() / "other-ca.pem";
    const std::string make = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout '" +
                             (directory.path() / "other-ca.key").string() + "' -out '" + otherCa.string() +
                             "' -subj /CN=Other -days 1 >/dev/null 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0);
    const struct {
        std::vector<std::string> arguments;
        const char* reason;
    } cases[] = {
        {{"--ca-file", otherCa.string()}, "certificate not trusted"},
        {{"--base-domain", "127.0.0.1:1", "--domain-service", "127.0.0.1:1"}, "server refused"},
    };
    const auto scriptFile = directory.path() / "unreachable.script";
    std::ofstream(scriptFile) << "timeout 3\nsend Hello\n";
    for (const auto& each : cases) {
        auto arguments = each.arguments;
        arguments.insert(arguments.end(), {"--script", scriptFile.string()});
        const auto run = startHost(directory.path() / "container", arguments, false)->wait(60);
        EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
        const std::string said = std::string("* Connection failed: ") + each.reason + "; trying again at ";
        const auto at = run.out.find(said);
        ASSERT_NE(at, std::string::npos) << run.out;
        // "... at HH:MM:SS (in N s)."
        const auto line = run.out.substr(at, run.out.find('\n', at) - at);
        EXPECT_NE(line.find(" s)."), std::string::npos) << line;
    }
}

TEST_F(DemoScriptTest, AReplyThatNeverComesFailsTheRunAtItsTimeOut) {
    const auto run = runScript("send Hello\n"
                               "timeout 3\n"
                               "expect words the agent never says\n",
                               directory.path() / "container");
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_NE(run.err.find("line 3: no reply containing \"words the agent never says\""), std::string::npos)
        << run.err;
    // The real reply came and was shown; it just was not the one expected.
    EXPECT_NE(run.out.find("You said: Hello"), std::string::npos) << run.out;
    EXPECT_LT(run.seconds, 45.0);
}

TEST_F(DemoScriptTest, TheContainerFolderKeepsTheConversationForTheNextRun) {
    const auto container = directory.path() / "kept";
    const auto first = runScript("send First visit\nexpect You said: First visit\n", container);
    ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
    // While the host is away the agent writes; the next run catches up from the transcript.
    const auto opened = backend->control("GET", std::string("/control/conversations?brandId=") + DemoBrand);
    ASSERT_EQ(opened.size(), 1u) << opened.dump();
    backend->control("POST", "/control/agent/message",
                     nlohmann::json{{"dialogId", opened[0]["dialogId"]}, {"text", "While you were away"}}.dump());
    const auto second = runScript("send Back again\nexpect You said: Back again\n", container);
    ASSERT_EQ(second.exitCode, 0) << second.out << second.err;
    EXPECT_NE(second.out.find(": While you were away"), std::string::npos) << second.out;

    // The second run shows the first run's messages before its own, as the same consumer, in the
    // same conversation.
    const auto earlier = second.out.find("] You: First visit");
    const auto now = second.out.find("] You: Back again");
    ASSERT_NE(earlier, std::string::npos) << second.out;
    ASSERT_NE(now, std::string::npos) << second.out;
    EXPECT_LT(earlier, now);
    const auto consumer = [](const std::string& out) {
        const auto at = out.find("as consumer ");
        return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
    };
    EXPECT_EQ(consumer(first.out), consumer(second.out));
    const auto conversations = backend->control("GET", std::string("/control/conversations?brandId=") + DemoBrand);
    EXPECT_EQ(conversations.size(), 1u) << conversations.dump();
}

TEST_F(DemoScriptTest, ALineTypedIsSentAndASignalEndsTheHostCleanly) {
    auto host = startHost(directory.path() / "container", {}, true);
    ASSERT_TRUE(host->waitForOutput("* connection: connected", 45.0)) << host->out();
    const std::string line = "Typed at the terminal\n";
    ASSERT_EQ(::write(host->input, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    ASSERT_TRUE(host->waitForOutput("] Agent agent-1: You said: Typed at the terminal", 45.0)) << host->out();

    ::kill(host->pid, SIGTERM);
    const auto run = host->wait(30.0);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("* leaving (terminated)"), std::string::npos) << run.out;
}

// Waits for a condition on state outside this process, at most limit seconds.
bool eventually(const std::function<bool()>& condition, double limit) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit);
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        pollfd nothing{-1, 0, 0};
        ::poll(&nothing, 1, 50);
    }
}

// A host killed outright in the middle of a burst of sends and started again on its container:
// the store it left is sound, every message it saved reaches the service, and none twice.
TEST_F(DemoScriptTest, AHostKilledInTheMiddleOfABurstDuplicatesNothingAndLosesNoSavedMessage) {
    const auto container = directory.path() / "container";
    auto host = startHost(container, {}, true);
    ASSERT_TRUE(host->waitForOutput("* connection: connected", 45.0)) << host->out();
    std::string burst;
    for (int i = 1; i <= 40; ++i) burst += "burst message " + std::to_string(i) + "\n";
    ASSERT_EQ(::write(host->input, burst.data(), burst.size()), static_cast<ssize_t>(burst.size()));
    ASSERT_TRUE(eventually([&] { return backend->consumerTexts(DemoBrand).size() >= 3; }, 45.0)) << host->out();
    ::kill(host->pid, SIGKILL);
    host->wait(10.0);

    const auto storeFile = container / "Documents" / orvanta::DataManager::sdkDatabaseFilename;
    std::int64_t saved = 0;
    {
        // Opened for writing, as the next run opens it: the write-ahead log is taken in.
        auto opened = platform::store::Database::open(storeFile.string(), SQLITE_OPEN_READWRITE);
        ASSERT_TRUE(opened.ok()) << "the killed host's store does not open";
        auto& db = opened.value();
        auto check = db->query("PRAGMA integrity_check");
        ASSERT_TRUE(check.ok());
        ASSERT_FALSE(check.value().empty());
        const std::string* verdict = check.value()[0][0].string();
        EXPECT_TRUE(verdict && *verdict == "ok") << (verdict ? *verdict : "no answer");
        auto rows = db->query("SELECT count(*) FROM \"QVMessageEntity\" WHERE \"messageType\" = 'userMsg'");
        ASSERT_TRUE(rows.ok());
        saved = rows.value()[0][0].integer().value_or(0);
    }
    ASSERT_GE(saved, 3);

    auto again = startHost(container, {}, true);
    ASSERT_TRUE(again->waitForOutput("* connection: connected", 45.0)) << again->out();
    // Pending messages go out again after the restart, with the event ids they were saved with.
    EXPECT_TRUE(eventually([&] { return static_cast<std::int64_t>(backend->consumerTexts(DemoBrand).size()) >= saved; }, 45.0));
    ::kill(again->pid, SIGTERM);
    const auto run = again->wait(30.0);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;

    auto texts = backend->consumerTexts(DemoBrand);
    EXPECT_EQ(static_cast<std::int64_t>(texts.size()), saved);
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(std::adjacent_find(texts.begin(), texts.end()), texts.end()) << "a message reached the service twice";
    for (const auto& text : texts) EXPECT_EQ(text.rfind("burst message ", 0), 0u) << text;
}

// The console's output, which dies the moment it has shown a line of yours as sending: what it
// showed is in the file it names, and the host goes as a killed one does, with no clean-up.
class DieWhenShownAsSending final : public std::streambuf {
public:
    explicit DieWhenShownAsSending(const char* shownFile) : shown_(shownFile) {}

protected:
    int overflow(int c) override {
        if (c == EOF) return 0;
        const char byte = static_cast<char>(c);
        (void)!::write(STDOUT_FILENO, &byte, 1);
        if (byte != '\n') {
            line_ += byte;
            return c;
        }
        if (line_.find("] You: ") != std::string::npos && line_.size() >= 11 &&
            line_.compare(line_.size() - 11, 11, "  (sending)") == 0) {
            const int fd = ::open(shown_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            const std::string text = line_ + "\n";
            (void)!::write(fd, text.data(), text.size());
            ::raise(SIGKILL);
        }
        line_.clear();
        return c;
    }

private:
    std::string shown_;
    std::string line_;
};

// Run by DemoScriptTest.ALineShownAsSendingIsInTheStoreFileWhenTheHostDiesRightThen: the console
// host as its program runs it, on the arguments it was given.
TEST(DemoShownLineChild, DiesWhenItShowsALineOfYoursAsSending) {
    const char* joined = std::getenv("ORVANTA_SHOWN_LINE_CHILD");
    const char* shownFile = std::getenv("ORVANTA_SHOWN_LINE_FILE");
    if (!joined || !shownFile) GTEST_SKIP() << "run by ALineShownAsSendingIsInTheStoreFileWhenTheHostDiesRightThen";
    orvanta::console::ConsoleHost::blockTerminationSignals();
    std::vector<std::string> arguments;
    std::istringstream lines(joined);
    for (std::string argument; std::getline(lines, argument);) arguments.push_back(argument);
    auto parsed = DemoOptions::parse(arguments);
    ASSERT_FALSE(parsed.error) << *parsed.error;
    DieWhenShownAsSending dying(shownFile);
    std::ostream out(&dying);
    orvanta::console::ConsoleHost host(std::move(parsed.options), out, std::cerr);
    host.run();
    ADD_FAILURE() << "the host ended without showing a line of yours as sending";
}

// A host killed right after it showed a typed line as sending still has that line in its store
// file: the screen shows no message that is not saved.
TEST_F(DemoScriptTest, ALineShownAsSendingIsInTheStoreFileWhenTheHostDiesRightThen) {
    const auto container = directory.path() / "container";
    auto host = startHost(container, {}, true, true);
    ASSERT_TRUE(host->waitForOutput("* connection: connected", 45.0)) << host->out();
    host->type("shown and then killed");
    const auto run = host->wait(45.0);
    ASSERT_EQ(run.exitCode, 128 + SIGKILL) << run.out << run.err;
    const std::string shown = readFile(shownLineFile());
    ASSERT_NE(shown.find("] You: shown and then killed  (sending)"), std::string::npos) << shown;

    const auto storeFile = container / "Documents" / orvanta::DataManager::sdkDatabaseFilename;
    // Opened for writing, as the next run opens it: the write-ahead log is taken in.
    auto opened = platform::store::Database::open(storeFile.string(), SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(opened.ok()) << "the killed host's store does not open";
    auto rows = opened.value()->query("SELECT count(*) FROM \"QVMessageEntity\" WHERE \"messageType\" = 'userMsg'");
    ASSERT_TRUE(rows.ok());
    EXPECT_EQ(rows.value()[0][0].integer().value_or(0), 1) << "shown as sending, then lost: " << shown;
}

// An agent's text of 200 KB without a space and a link as long reach the shown screen: the host
// lives through them, shows them, and shows the conversation again when started once more.
TEST_F(DemoScriptTest, VeryLongAgentTextsAreShownAndTheConversationOpensAgainAfterARestart) {
    const auto container = directory.path() / "container";
    const std::string word = std::string(200 * 1024, 'w');
    const std::string link = "https://example.com/" + std::string(200 * 1024, 'l');
    auto host = startHost(container, {}, true);
    ASSERT_TRUE(host->waitForOutput("* connection: connected", 45.0)) << host->out();
    const std::string hello = "Hello there\n";
    ASSERT_EQ(::write(host->input, hello.data(), hello.size()), static_cast<ssize_t>(hello.size()));
    ASSERT_TRUE(host->waitForOutput("You said: Hello there", 45.0)) << host->out();
    const auto opened = backend->control("GET", std::string("/control/conversations?brandId=") + DemoBrand);
    ASSERT_EQ(opened.size(), 1u) << opened.dump();
    for (const auto& text : {word, link}) {
        backend->control("POST", "/control/agent/message",
                         nlohmann::json{{"dialogId", opened[0]["dialogId"]}, {"text", text}}.dump());
    }
    // Both texts printed whole, and the screen drawn after them.
    ASSERT_TRUE(host->waitForOutput(": " + link, 60.0)) << host->out().substr(0, 2000);
    ASSERT_TRUE(host->waitForOutput(": " + word, 5.0));
    const auto shown = host->out().rfind("──── screen ");
    ASSERT_NE(shown, std::string::npos);
    const std::string hello2 = "Still here?\n";
    ASSERT_EQ(::write(host->input, hello2.data(), hello2.size()), static_cast<ssize_t>(hello2.size()));
    // Each frame from here on lays out both long texts: under a sanitizer the answer takes that much longer.
    const double answeredWithin = std::chrono::duration<double>(orvanta::testing::timeBound(std::chrono::seconds(45))).count();
    ASSERT_TRUE(host->waitForOutput("You said: Still here?", answeredWithin));
    EXPECT_NE(host->out().find("──── screen ", shown + 1), std::string::npos);
    ::kill(host->pid, SIGTERM);
    // The limit counts from the start: this host has run a while already.
    const auto run = host->wait(600.0);
    EXPECT_EQ(run.exitCode, 0) << run.err;

    // The saved conversation, long texts and all, opens on the next start.
    auto again = startHost(container, {}, true);
    ASSERT_TRUE(again->waitForOutput("* connection: connected", 45.0)) << again->out().substr(0, 2000);
    // The texts are laid out again before the first screen: a sanitizer's build takes seconds for it.
    const double shownWithin = std::chrono::duration<double>(orvanta::testing::timeBound(std::chrono::seconds(10))).count();
    EXPECT_TRUE(again->waitForOutput(": " + word, shownWithin));
    EXPECT_TRUE(again->waitForOutput(": " + link, shownWithin));
    EXPECT_TRUE(again->waitForOutput("──── screen ", shownWithin));
    ::kill(again->pid, SIGTERM);
    const auto second = again->wait(600.0);
    EXPECT_EQ(second.exitCode, 0) << second.err;
}

// The library's conversation screen drawn from its view tree: the exchange in bubbles, a photo
// from a file sent through the composer's photo menu until delivered, and a button of the agent's
// card tapped, whose text reaches the agent (who answers it with a photo) and whose press is
// reported with its metadata.
TEST_F(DemoScriptTest, TheScreenIsDrawnAPhotoIsDeliveredAndACardButtonReachesTheAgent) {
    const std::string photo = (orvanta::testing::sourceDir() / "examples/console/demo-photo.png").string();
    const auto run = runScript("timeout 45\n"
                               "send Hello there\n"
                               "expect You said: Hello there\n"
                               "photo " + photo + "\n"
                               "send Show me a card\n"
                               "tap A photo\n"
                               "expect Here is a photo\n",
                               directory.path() / "container");
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_LT(run.seconds, 60.0);

    // Frames of the screen, with both sides' bubbles, the card's buttons as numbered targets, the
    // photo as a box.
    EXPECT_NE(run.out.find("──── screen "), std::string::npos) << run.out;
    // The text inside its bubble's sides.
    bool inBubble = false;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        const auto text = line.find("Hello there");
        if (text != std::string::npos && line.rfind("│", text) != std::string::npos &&
            line.find("│", text) != std::string::npos)
            inBubble = true;
    }
    EXPECT_TRUE(inBubble) << run.out;
    EXPECT_NE(run.out.find(" A photo]"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("┘"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("* the photo demo-photo.png was delivered"), std::string::npos) << run.out;
    // The photo's status changes name it as its line does, never by an empty text.
    EXPECT_NE(run.out.find("(a photo) -> "), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("\"\" -> "), std::string::npos) << run.out;

    const auto conversations = backend->control("GET", std::string("/control/conversations?brandId=") + DemoBrand);
    ASSERT_EQ(conversations.size(), 1u) << conversations.dump();
    const auto& conversation = conversations[0];
    bool consumerPhoto = false;
    for (const auto& event : conversation["events"]) {
        const auto& content = event.value("event", nlohmann::json::object());
        if (event["originatorId"] == conversation["consumerId"] && content.value("contentType", "") == "hosted/file") {
            consumerPhoto = true;
        }
    }
    EXPECT_TRUE(consumerPhoto) << conversation.dump();
    const auto texts = contentTexts(conversation);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Show me a photo"), texts.end()) << conversation.dump();
    bool reported = false;
    for (const auto& entry : backend->control("GET", "/control/conversations/reports?dialogId=" +
                                                         conversation["dialogId"].get<std::string>())) {
        const auto& event = entry["event"];
        if (event.value("status", "") == "ACTION" && event["metadata"][0]["id"] == "demo-photo") reported = true;
    }
    EXPECT_TRUE(reported);
}

class StrictDemoScriptTest : public DemoScriptTest {
protected:
    bool strict() const override { return true; }
};

// The strict back end's discovery answer names no service address, and a photo's upload address
// is a request on the stream: sent as the first thing of a run, before the service has spoken, it
// still reaches the service. The first run finds it by service discovery, the next one (a
// restart) where the service was heard from before.
TEST_F(StrictDemoScriptTest, APhotoSentAsTheFirstThingOfARunIsDelivered) {
    const std::string photo = (orvanta::testing::sourceDir() / "examples/console/demo-photo.png").string();
    const auto container = directory.path() / "container";
    const auto scriptFile = directory.path() / "photo.script";
    std::ofstream(scriptFile) << "timeout 30\nphoto " << photo << "\n";
    const auto runOnce = [&] { return startHost(container, {"-v", "--script", scriptFile.string()}, false)->wait(60.0); };
    // The photo step ends only when the photo is delivered.
    const auto first = runOnce();
    ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
    EXPECT_NE(first.err.find("found by service discovery"), std::string::npos);

    const auto second = runOnce();
    ASSERT_EQ(second.exitCode, 0) << second.out << second.err;
    EXPECT_NE(second.err.find("where the service was heard from before"), std::string::npos);
    EXPECT_EQ(second.err.find("found by service discovery"), std::string::npos);

    const auto conversations = backend->control("GET", std::string("/control/conversations?brandId=") + DemoBrand);
    ASSERT_EQ(conversations.size(), 1u) << conversations.dump();
    int photos = 0;
    for (const auto& event : conversations[0]["events"]) {
        const auto& content = event.value("event", nlohmann::json::object());
        if (event["originatorId"] == conversations[0]["consumerId"] && content.value("contentType", "") == "hosted/file") {
            ++photos;
        }
    }
    EXPECT_EQ(photos, 2) << conversations[0].dump();
}

// ---- the screen as drawn in a terminal, checked frame by frame ----

// One frame the console drew: its size and its rows, each a list of characters.
struct DrawnFrame {
    int columns = 0;
    int rows = 0;
    std::vector<std::vector<std::string>> cells;
    std::string text;

    const std::string& at(int r, int c) const {
        static const std::string blank = " ";
        if (r < 0 || c < 0 || r >= static_cast<int>(cells.size())) return blank;
        const auto& line = cells[static_cast<std::size_t>(r)];
        return c < static_cast<int>(line.size()) ? line[static_cast<std::size_t>(c)] : blank;
    }
    int height() const { return static_cast<int>(cells.size()); }
    int width(int r) const { return static_cast<int>(cells[static_cast<std::size_t>(r)].size()); }
};

// The frames in the console's output, in order: "──── screen CxR ────", the rows, "──── end of screen ────".
std::vector<DrawnFrame> framesIn(const std::string& out) {
    std::vector<DrawnFrame> frames;
    std::istringstream in(out);
    std::string line;
    DrawnFrame* open = nullptr;
    while (std::getline(in, line)) {
        if (line.rfind("──── screen ", 0) == 0) {
            DrawnFrame frame;
            std::sscanf(line.c_str() + std::string("──── screen ").size(), "%dx%d", &frame.columns, &frame.rows);
            frames.push_back(frame);
            open = &frames.back();
        } else if (line == "──── end of screen ────") {
            open = nullptr;
        } else if (open) {
            open->cells.push_back(orvanta::console::TerminalCanvas::characters(line));
            open->text += line + "\n";
        }
    }
    return frames;
}

bool isEdge(const std::string& cell) {
    return cell == "─" || cell == "│" || cell == "╭" || cell == "╮" || cell == "╰" || cell == "╯";
}
bool isWordCharacter(const std::string& cell) {
    return cell.size() == 1 && std::isalnum(static_cast<unsigned char>(cell[0]));
}

struct Box {
    int top, left, bottom, right;
};

// The box whose top left corner is at the cell, when it is closed on its four sides (its right
// edge in one column from top to bottom); a failure when it is not, unless the composer's edge
// cuts it (the list clips a bubble that scrolls off at its foot).
std::optional<Box> checkedBox(const std::function<std::string(int, int)>& at, int rows, int r, int c,
                              const std::string& shown) {
    int right = c + 1;
    while (at(r, right) == "─") ++right;
    if (at(r, right) != "╮") {
        ADD_FAILURE() << "the box at row " << r << " column " << c << " has no top right corner\n" << shown;
        return std::nullopt;
    }
    int bottom = r + 1;
    while (bottom < rows && at(bottom, c) == "│" && at(bottom, right) == "│") ++bottom;
    bool closed = at(bottom, c) == "╰" && at(bottom, right) == "╯";
    for (int k = c + 1; closed && k < right; ++k) closed = at(bottom, k) == "─";
    const bool cutByTheComposer = at(bottom, c) == "─" && at(bottom, right) == "─";
    EXPECT_TRUE(closed || cutByTheComposer) << "the box at row " << r << " column " << c << " is not closed\n" << shown;
    if (!closed) return std::nullopt;
    return Box{r, c, bottom, right};
}

// Checks the rules every frame keeps and gives its bubbles' boxes: every box that starts in the
// frame ends in it, closed on all four sides; no row is wider than the frame; no letter touches a
// box's edge (a text or a time drawn over an edge).
std::vector<Box> checkFrame(const DrawnFrame& frame, const std::string& where) {
    std::vector<Box> boxes;
    EXPECT_LE(frame.height(), frame.rows) << where << frame.text;
    for (int r = 0; r < frame.height(); ++r) {
        EXPECT_LE(frame.width(r), frame.columns) << where << "row " << r << "\n" << frame.text;
        for (int c = 0; c < frame.width(r); ++c) {
            const auto& cell = frame.at(r, c);
            if (isEdge(cell) && cell != "│") {
                EXPECT_FALSE(isWordCharacter(frame.at(r, c - 1)) || isWordCharacter(frame.at(r, c + 1)))
                    << where << "a text touches an edge at row " << r << " column " << c << "\n" << frame.text;
            }
            if (cell != "╭") continue;
            const auto at = [&frame](int row, int column) { return frame.at(row, column); };
            if (const auto box = checkedBox(at, frame.height(), r, c, where + frame.text)) boxes.push_back(*box);
        }
    }
    return boxes;
}

// The box a text is drawn in, when there is one.
std::optional<Box> boxAround(const DrawnFrame& frame, const std::vector<Box>& boxes, const std::string& text) {
    for (int r = 0; r < frame.height(); ++r) {
        std::string row;
        for (const auto& cell : frame.cells[static_cast<std::size_t>(r)]) row += cell;
        const auto at = row.find(text);
        if (at == std::string::npos) continue;
        const int start = orvanta::console::TerminalCanvas::length(row.substr(0, at));
        const int end = start + orvanta::console::TerminalCanvas::length(text);
        for (const auto& box : boxes) {
            if (box.top < r && r < box.bottom && box.left < start && end <= box.right) return box;
        }
    }
    return std::nullopt;
}

// The agent types a while before each reply.
class DemoScreenTest : public DemoScriptTest {
protected:
    std::string agentScript() const override {
        return R"({"replyDelay": 0.2, "typingDuration": 1.0, "replies": ["You said: {message}"]})";
    }
};

// The console run on a script at one terminal size, then resized in the middle: each frame drawn
// keeps the rules, the texts sit in closed boxes with the checkmarks under the consumer's, the
// typing words appear, and the frame after the resize is laid out at the new size.
TEST_F(DemoScreenTest, EveryFrameKeepsTheRulesAtTwoSizesAndAcrossAResize) {
    const std::string photo = (orvanta::testing::sourceDir() / "examples/console/demo-photo.png").string();
    const struct {
        const char* size;
        const char* resized;
    } cases[] = {{"120x40", "60x24"}, {"60x24", "100x30"}};
    for (const auto& each : cases) {
        SCOPED_TRACE(std::string(each.size) + " then " + each.resized);
        static int count = 0;
        const auto scriptFile = directory.path() / ("screen" + std::to_string(++count) + ".script");
        std::ofstream(scriptFile) << "timeout 45\n"
                                     "send Hello there\n"
                                     "expect You said: Hello there\n"
                                     "photo " << photo << "\n"
                                     "send Show me a card\n"
                                     "expect What would you like to see?\n"
                                     "size " << each.resized << "\n"
                                     "tap A photo\n"
                                     "expect Here is a photo\n"
                                     "send Thanks\n"
                                     "expect You said: Thanks\n";
        const auto run = startHost(directory.path() / ("container" + std::to_string(count)),
                                   {"--size", each.size, "--script", scriptFile.string()}, false)
                             ->wait(120);
        ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
        const auto frames = framesIn(run.out);
        ASSERT_GT(frames.size(), 3u) << run.out;

        int columns = 0, rows = 0;
        std::sscanf(each.size, "%dx%d", &columns, &rows);
        int newColumns = 0, newRows = 0;
        std::sscanf(each.resized, "%dx%d", &newColumns, &newRows);
        // The first frame is laid out at the terminal's size, not a default one.
        EXPECT_EQ(frames.front().columns, columns) << run.out;
        bool checkmark = false, typing = false, resizedWithText = false, textInBox = false;
        bool resized = false;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const auto& frame = frames[i];
            const std::string where = "frame " + std::to_string(i) + ": ";
            const auto boxes = checkFrame(frame, where);
            if (frame.columns == newColumns && frame.rows == newRows - 2) {
                // The frames at the new size show the conversation laid out again, not an empty
                // or clipped list.
                resizedWithText = resizedWithText || frame.text.find("What would you like") != std::string::npos;
                resized = true;
            } else {
                EXPECT_FALSE(resized) << where << "a frame of the old size after the resize\n" << frame.text;
                EXPECT_EQ(frame.columns, columns) << where;
                EXPECT_EQ(frame.rows, rows - 2) << where;
            }
            if (const auto box = boxAround(frame, boxes, "Hello there")) {
                textInBox = true;
                // The consumer's checkmarks sit under the bubble, on its right.
                for (int r = box->bottom + 1; r < frame.height() && r <= box->bottom + 2; ++r) {
                    for (int c = box->left; c <= box->right; ++c) checkmark = checkmark || frame.at(r, c) == "✓";
                }
            }
            typing = typing || frame.text.find(" is typing") != std::string::npos;
        }
        EXPECT_TRUE(textInBox) << run.out;
        EXPECT_TRUE(checkmark) << run.out;
        EXPECT_TRUE(typing) << run.out;
        EXPECT_TRUE(resized) << run.out;
        EXPECT_TRUE(resizedWithText) << run.out;
        // The card's text and the photo's caption reach the script like any reply.
        EXPECT_NE(run.out.find("(a card) What would you like to see?"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("(a photo) Here is a photo"), std::string::npos) << run.out;
    }
}

// The last frame drawn in the output, empty when there is none.
std::string lastFrame(const std::string& out) {
    const auto frames = framesIn(out);
    return frames.empty() ? std::string() : frames.back().text;
}

// Without a terminal and without --size the frames are the screen the help gives for the default
// size: the default's rows less the status and typing lines a terminal would have under it.
TEST_F(DemoScriptTest, WithoutATerminalEachFrameIsTheScreenTheHelpGivesForTheDefaultSize) {
    const std::string usage = DemoOptions::usage();
    const std::regex said("default\\s+([0-9]+)x([0-9]+): a screen of ([0-9]+)x([0-9]+) above");
    std::smatch found;
    ASSERT_TRUE(std::regex_search(usage, found, said)) << usage;
    const DemoOptions defaults;
    EXPECT_EQ(std::to_string(defaults.columns) + "x" + std::to_string(defaults.rows), found[1].str() + "x" + found[2].str());
    const auto run = runScript("timeout 45\nsend Hello\nexpect You said: Hello\n", directory.path() / "container");
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const auto frames = framesIn(run.out);
    ASSERT_FALSE(frames.empty()) << run.out;
    for (const auto& frame : frames) {
        EXPECT_EQ(std::to_string(frame.columns) + "x" + std::to_string(frame.rows), found[3].str() + "x" + found[4].str())
            << frame.text;
    }
}

// At the terminal: the list of conversations takes the whole screen (the conversation's composer
// is not drawn over it), and a brand shown from the list takes the list's place, where what is
// typed next is sent and answered.
TEST_F(DemoScriptTest, TheListCoversTheConversationAndABrandShownFromItReplacesIt) {
    auto host = startHost(directory.path() / "container", {}, true);
    ASSERT_TRUE(host->waitForOutput("* connection: connected", 45.0)) << host->out();
    const auto type = [&host](const std::string& line) { host->type(line); };
    type("Hello there");
    ASSERT_TRUE(eventually([&] { return lastFrame(host->out()).find("You said: Hello there") != std::string::npos; }, 45.0))
        << host->out();

    type("/list");
    ASSERT_TRUE(host->waitForOutput("* the list of conversations", 20.0)) << host->out();
    const auto listed = [&host] {
        const auto frame = lastFrame(host->out());
        return frame.find(std::string("   ") + DemoBrand) != std::string::npos && frame.find("Write a message") == std::string::npos;
    };
    EXPECT_TRUE(eventually(listed, 20.0)) << lastFrame(host->out());

    type(std::string("/brand ") + DemoBrand);
    ASSERT_TRUE(host->waitForOutput(std::string("* the conversation with ") + DemoBrand, 20.0)) << host->out();
    const auto conversationShown = [&host](const std::string& text) {
        const auto frame = lastFrame(host->out());
        return frame.find(std::string("   ") + DemoBrand) == std::string::npos && frame.find("Write a message") != std::string::npos &&
               frame.find(text) != std::string::npos;
    };
    EXPECT_TRUE(eventually([&] { return conversationShown("Hello there"); }, 20.0)) << lastFrame(host->out());
    type("Back from the list");
    EXPECT_TRUE(eventually([&] { return conversationShown("You said: Back from the list"); }, 45.0))
        << lastFrame(host->out());

    type("/quit");
    const auto run = host->wait(60.0);
    EXPECT_EQ(run.exitCode, 0) << run.err;
}

// At the terminal, after the conversation was switched to another brand and back five times, each
// text's reply is drawn while nothing else is typed: none waits for the next text to show.
TEST_F(DemoScriptTest, RepliesAreDrawnOnTheirOwnAfterBrandsWereSwitched) {
    auto host = startHost(directory.path() / "container", {}, true);
    ASSERT_TRUE(host->waitForOutput("* connection: connected", 45.0)) << host->out();
    const auto type = [&host](const std::string& line) { host->type(line); };
    for (int i = 0; i < 5; ++i) {
        type("/brand brand-other");
        ASSERT_TRUE(eventually([&] { return lastFrame(host->out()).find("Write a message") != std::string::npos &&
                                            host->out().find("* the conversation with brand-other") != std::string::npos; },
                               20.0))
            << host->out();
        type(std::string("/brand ") + DemoBrand);
        ASSERT_TRUE(host->waitForOutput(std::string("* the conversation with ") + DemoBrand, 20.0)) << host->out();
    }
    // The reply's bubble wraps its text: its first words are enough to find it.
    for (const std::string word : {"First", "Second"}) {
        type(word + " after the switches");
        EXPECT_TRUE(eventually([&] { return lastFrame(host->out()).find("You said: " + word) != std::string::npos; }, 20.0))
            << lastFrame(host->out());
    }
    type("/quit");
    const auto run = host->wait(60.0);
    EXPECT_EQ(run.exitCode, 0) << run.err;
}

// A publish the service answers with something unreadable, or with a sequence no event can have,
// ends in error: the screen draws the message's error mark (it never stays sending), and a tap on
// it offers the resend, which reaches the agent once.
TEST_F(DemoScriptTest, AFailedMessageShowsItsErrorMarkAndATapOnItResendsIt) {
    const std::pair<std::string, std::string> answers[] = {
        {"<html>not an answer", "Sent into a broken answer"},
        {R"({"body":{"sequence":-7}})", "Sent into an unusable sequence"},
    };
    int run = 0;
    for (const auto& [answer, text] : answers) {
        SCOPED_TRACE(answer);
        backend->control("POST", "/control/faults",
                         nlohmann::json{{"endpoint", "message"}, {"status", 200}, {"body", answer}}.dump());
        const auto result = runScript("timeout 45\n"
                                      "send " + text + "\n"
                                      "tap !\n"
                                      "tap Retry\n"
                                      "expect You said: " + text + "\n",
                                      directory.path() / ("container" + std::to_string(++run)));
        ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
        EXPECT_NE(result.out.find(" !]"), std::string::npos) << result.out;
        const auto texts = backend->consumerTexts(DemoBrand);
        EXPECT_EQ(std::count(texts.begin(), texts.end(), text), 1);
    }
}

// Against a back end that answers only in the protocol's forms, each agent message the screen
// shows is reported to it ACCEPT once and READ once, the ACCEPT first: the report of a received
// message and the one of a row read on the screen are one report.

TEST_F(StrictDemoScriptTest, EachAgentMessageIsReportedAcceptedOnceThenReadOnce) {
    auto host = startHost(directory.path() / "container", {}, true);
    ASSERT_TRUE(host->waitForOutput("* connection: connected", 45.0)) << host->out();
    const std::vector<std::string> lines{"First question", "Second question", "Third question"};
    for (const auto& line : lines) {
        host->type(line);
        ASSERT_TRUE(host->waitForOutput("] Agent agent-1: You said: " + line, 45.0)) << host->out();
    }
    const auto conversations = backend->control("GET", std::string("/control/conversations?brandId=") + DemoBrand);
    ASSERT_EQ(conversations.size(), 1u) << conversations.dump();
    const std::string dialogId = conversations[0]["dialogId"].get<std::string>();
    // The agent's messages, by sequence.
    std::vector<std::int64_t> agentSequences;
    for (const auto& event : conversations[0]["events"]) {
        if (event["originatorMetadata"].value("role", "") != "ASSIGNED_AGENT") continue;
        if (event["event"].value("type", "") != "ContentEvent") continue;
        agentSequences.push_back(event["sequence"].get<std::int64_t>());
    }
    ASSERT_EQ(agentSequences.size(), lines.size()) << conversations.dump();
    // The statuses reported for each of them, in the order the back end received them.
    const auto statusesOf = [&](std::int64_t sequence) {
        std::vector<std::string> statuses;
        for (const auto& report : backend->control("GET", "/control/conversations/reports?dialogId=" + dialogId)) {
            const auto& event = report["event"];
            if (event.value("type", "") != "AcceptStatusEvent") continue;
            for (const auto& reported : event["sequenceList"]) {
                if (reported == sequence) statuses.push_back(event["status"].get<std::string>());
            }
        }
        return statuses;
    };
    const auto allRead = [&] {
        for (const auto sequence : agentSequences) {
            const auto statuses = statusesOf(sequence);
            if (std::find(statuses.begin(), statuses.end(), "READ") == statuses.end()) return false;
        }
        return true;
    };
    ASSERT_TRUE(eventually(allRead, 45.0)) << host->out();
    // What was still on its way leaves before the host ends.
    host->type("/quit");
    const auto run = host->wait(60.0);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    for (const auto sequence : agentSequences) {
        EXPECT_EQ(statusesOf(sequence), (std::vector<std::string>{"ACCEPT", "READ"})) << "sequence " << sequence;
    }
}

// ---- the host's script format and command line ----

TEST(DemoScriptFormat, ReadsStepsWithTheirTimeOutsAndNamesTheLineOfAMistake) {
    const auto parsed = DemoScript::parse("# greeting\n\nsend  Hello  \nexpect Hi\ntimeout 5\nexpect Bye\n");
    ASSERT_FALSE(parsed.error) << *parsed.error;
    const auto& steps = parsed.script.steps;
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0].kind, DemoScript::Step::Kind::send);
    EXPECT_EQ(steps[0].text, "Hello");
    EXPECT_EQ(steps[0].line, 3u);
    EXPECT_EQ(steps[1].kind, DemoScript::Step::Kind::expect);
    EXPECT_EQ(steps[1].timeout, 30.0);
    EXPECT_EQ(steps[2].timeout, 5.0);
    const auto resized = DemoScript::parse("send Hi\nsize 80x24\n");
    ASSERT_FALSE(resized.error) << *resized.error;
    ASSERT_EQ(resized.script.steps.size(), 2u);
    EXPECT_EQ(resized.script.steps[1].kind, DemoScript::Step::Kind::size);
    EXPECT_EQ(resized.script.steps[1].columns, 80);
    EXPECT_EQ(resized.script.steps[1].rows, 24);

    const struct {
        const char* text;
        const char* error;
    } mistakes[] = {
        {"send Hello\nshout Hi\n", "line 2: unknown step \"shout\""},
        {"photo\n", "line 1: photo needs a file"},
        {"tap\n", "line 1: tap needs a text"},
        {"expect\n", "line 1: expect needs a text"},
        {"timeout soon\nsend x\n", "line 1: timeout takes a number"},
        {"timeout -1\nsend x\n", "line 1: timeout takes a number"},
        {"timeout 99999\nsend x\n", "line 1: timeout takes a number"},
        {"# nothing to do\n", "the script has no send or expect step"},
        {"size 20x5\nsend x\n", "line 1: size takes COLUMNSxROWS"},
        {"size wide\nsend x\n", "line 1: size takes COLUMNSxROWS"},
    };
    for (const auto& mistake : mistakes) {
        const auto result = DemoScript::parse(mistake.text);
        ASSERT_TRUE(result.error) << mistake.text;
        EXPECT_EQ(result.error->rfind(mistake.error, 0), 0u) << *result.error;
    }
}

TEST(DemoScriptFormat, APhotosFileIsFoundBesideTheScript) {
    TemporaryDirectory folder;
    std::ofstream(folder.path() / "run.script") << "photo cat.png\nphoto /abs/dog.png\ntap Gold\n";
    const auto loaded = DemoScript::load(folder.path() / "run.script");
    ASSERT_FALSE(loaded.error) << *loaded.error;
    const auto& steps = loaded.script.steps;
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0].kind, DemoScript::Step::Kind::photo);
    EXPECT_EQ(steps[0].text, (folder.path() / "cat.png").string());
    EXPECT_EQ(steps[1].text, "/abs/dog.png");
    EXPECT_EQ(steps[2].kind, DemoScript::Step::Kind::tap);
    EXPECT_EQ(steps[2].text, "Gold");
}

TEST(DemoConsoleCommands, TextsAndCommandsAreToldApart) {
    using Kind = ConsoleCommand::Kind;
    const struct {
        const char* line;
        Kind kind;
        const char* argument;
        int number;
    } cases[] = {
        {"Hello there", Kind::text, "Hello there", 0},
        {"  //photo is a word  ", Kind::text, "/photo is a word", 0},
        {"/photo  ~/Pictures/cat.png ", Kind::photo, "~/Pictures/cat.png", 0},
        {"/tap 3", Kind::tap, "", 3},
        {"/tap 0", Kind::invalid, "", 0},
        {"/tap three", Kind::invalid, "", 0},
        {"/scroll up", Kind::scroll, "", 0},
        {"/scroll sideways", Kind::invalid, "", 0},
        {"/brand other-brand", Kind::brand, "other-brand", 0},
        {"/brand Brand_2.eu", Kind::brand, "Brand_2.eu", 0},
        {"/brand", Kind::invalid, "", 0},
        // A brand's id names its folder: no path, nor a folder's own names.
        {"/brand ../escaped", Kind::invalid, "", 0},
        {"/brand ..", Kind::invalid, "", 0},
        {"/brand .", Kind::invalid, "", 0},
        {"/brand a/b", Kind::invalid, "", 0},
        {"/brand two words", Kind::invalid, "", 0},
        {"/list", Kind::list, "", 0},
        {"/reset now", Kind::invalid, "", 0},
        {"/quit", Kind::quit, "", 0},
        {"/dance", Kind::invalid, "", 0},
    };
    for (const auto& each : cases) {
        const auto command = ConsoleCommand::parse(each.line);
        EXPECT_EQ(command.kind, each.kind) << each.line;
        if (each.kind != Kind::invalid) {
            EXPECT_EQ(command.argument, each.argument) << each.line;
        }
        EXPECT_EQ(command.number, each.number) << each.line;
    }
    EXPECT_EQ(ConsoleCommand::parse("/scroll up").scroll, ConsoleCommand::Scroll::up);
    EXPECT_EQ(ConsoleCommand::parse("/scroll").scroll, ConsoleCommand::Scroll::down);
    EXPECT_EQ(ConsoleCommand::parse("/scroll bottom").scroll, ConsoleCommand::Scroll::bottom);
}

TEST(DemoScriptFormat, EachExpectationTakesALaterReplyThanTheOneBefore) {
    ReplyMatcher matcher;
    matcher.replyArrived("Hello, how can I help?");
    matcher.replyArrived("One moment");
    EXPECT_TRUE(matcher.take("One moment"));
    // An earlier reply cannot meet a later expectation.
    EXPECT_FALSE(matcher.take("how can I help"));
    matcher.replyArrived("How can I help you further?");
    EXPECT_TRUE(matcher.take("help"));
    EXPECT_FALSE(matcher.take("help"));
}

TEST(DemoCommandLine, SettingsComeFromFlagsOrTheBackEndsFileAndBadValuesAreRefused) {
    const auto parsed = DemoOptions::parse({"--base-domain", "127.0.0.1:8443", "--xmpp-host", "127.0.0.1",
                                            "--account", "brand-7", "--container", "/tmp/x"});
    ASSERT_FALSE(parsed.error) << *parsed.error;
    EXPECT_EQ(parsed.options.domainServiceHost, "127.0.0.1:8443");  // the base domain by default
    EXPECT_EQ(parsed.options.xmppPort, 5222);
    EXPECT_EQ(parsed.options.domainServiceURLFormat(),
              "https://127.0.0.1:8443/ndrx/account/%@/service/baseURI.json?version=1.0");

    TemporaryDirectory directory;
    const auto envFile = directory.path() / "backend.env";
    std::ofstream(envFile) << "ORVANTA_BACKEND_BASE_DOMAIN=127.0.0.1:4000\n"
                              "ORVANTA_BACKEND_NDRS_DOMAIN=https://127.0.0.1:4001/ndrx/account/%@/service/"
                              "baseURI.json?version=1.0\n"
                              "ORVANTA_BACKEND_XMPP_HOST=127.0.0.1\n"
                              "ORVANTA_BACKEND_XMPP_PORT=5300\n"
                              "ORVANTA_BACKEND_CA_FILE=/tmp/ca.pem\n";
    const auto fromFile = DemoOptions::parse({"--env", envFile.string(), "--xmpp-port", "5400"});
    ASSERT_FALSE(fromFile.error) << *fromFile.error;
    EXPECT_EQ(fromFile.options.baseDomain, "127.0.0.1:4000");
    EXPECT_EQ(fromFile.options.domainServiceHost, "127.0.0.1:4001");
    EXPECT_EQ(fromFile.options.xmppPort, 5400);  // the flag wins over the file
    EXPECT_EQ(fromFile.options.caFile, "/tmp/ca.pem");

    const std::vector<std::vector<std::string>> refused = {
        {},                                                          // no back end at all
        {"--base-domain", "https://host:1"},                         // a URL, not host:port
        {"--base-domain", "host:99999"},                             // no such port
        {"--base-domain", "host:1", "--xmpp-port", "x"},             // not a port
        {"--base-domain", "host:1", "--account", "../../etc"},       // an account id becomes part of paths
        {"--base-domain", "host:1", "--account", ".."},              // and names a folder
        {"--base-domain", "host:1", "--domain-service", "a/b:1"},    // nor may a host
        {"--base-domain", "host:1", "--bogus", "1"},                 // unknown flag
        {"--base-domain"},                                           // flag without its value
        {"--base-domain", "host:1", "--size", "30x10"},              // smaller than the screen is laid out for
        {"--base-domain", "host:1", "--size", "80"},                 // not COLUMNSxROWS
    };
    for (const auto& arguments : refused) {
        std::string line;
        for (const auto& argument : arguments) line += argument + " ";
        EXPECT_TRUE(DemoOptions::parse(arguments).error) << line;
    }
}

// A brand id refused is told the rule it broke: its characters, a folder's own name, or its
// length, up to which an id of letters is taken.
TEST(DemoCommandLine, ABrandIdRefusedNamesTheRuleItBroke) {
    const struct {
        std::string id;
        std::optional<std::string> problem;
    } cases[] = {
        {"demo-brand_2.x", std::nullopt},
        {std::string(DemoOptions::BrandIdLimit, 'a'), std::nullopt},
        {std::string(DemoOptions::BrandIdLimit + 1, 'a'), "a brand id is at most 128 characters, not 129"},
        {std::string(300, 'a') + "/", "a brand id is letters, digits, '-', '_' and '.'"},
        {"caf\xC3\xA9", "a brand id is letters, digits, '-', '_' and '.'"},
        {"..", "a brand id is not . or .. alone"},
        {"", "a brand id is not empty"},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(DemoOptions::brandIdProblem(each.id), each.problem) << each.id;
    }
    EXPECT_EQ(DemoOptions::parse({"--base-domain", "host:1", "--account", std::string(300, 'a')}).error,
              "--account: a brand id is at most 128 characters, not 300");
    EXPECT_EQ(ConsoleCommand::parse("/brand " + std::string(300, 'a')).argument,
              "/brand: a brand id is at most 128 characters, not 300: " + std::string(300, 'a'));
}

}  // namespace

// ---- the console in a terminal: a pseudo-terminal, kept as a terminal keeps its screen ----

namespace {

// The console host run in a pseudo-terminal of a size, its screen kept by a TerminalEmulator from
// what it writes; killed if still running when the test ends.
class TerminalRun {
public:
    TerminalRun(const std::vector<std::string>& arguments, int columns, int rows) : screen_(columns, rows) {
        std::vector<char*> argv;
        for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        winsize size{};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = static_cast<unsigned short>(rows);
        pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ == 0) {
            // The test's blocked signals must not reach the host blocked.
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::execve(argv[0], argv.data(), environ);
            ::_exit(127);
        }
    }
    ~TerminalRun() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) ::close(master_);
    }
    bool started() const { return pid_ > 0 && master_ >= 0; }
    // The program's process; -1 once it ended and was reaped.
    pid_t pid() const { return pid_; }

    const orvanta::testing::TerminalEmulator& screen() const { return screen_; }
    orvanta::testing::TerminalEmulator& screen() { return screen_; }
    std::string shown() const { return screen_.text(); }
    // Whether the text stands anywhere on the screen.
    bool shows(const std::string& text) const { return screen_.find(text).first >= 0; }
    // All the program wrote so far.
    const std::string& written() const { return written_; }
    // The row the person types on.
    std::string typingLine() const { return screen_.line(screen_.rows() - 1); }

    // Keys pressed at the terminal.
    void type(const std::string& keys) const {
        ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // The terminal takes a new size: the kernel tells the program with SIGWINCH.
    void resize(int columns, int rows) {
        winsize size{};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = static_cast<unsigned short>(rows);
        ASSERT_EQ(::ioctl(master_, TIOCSWINSZ, &size), 0);
        screen_.resize(columns, rows);
    }

    // Reads what the program writes until the screen is settled (all that was written is read
    // and the cursor is back on the typing line, where each redraw ends) and the condition holds
    // on it, at most limit seconds. check runs on every settled screen on the way.
    bool waitFor(const std::function<bool()>& condition, double limit,
                 const std::function<void()>& check = {}) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit);
        for (;;) {
            const bool quiet = !pump(50);
            if (quiet && screen_.cursorRow() == screen_.rows() - 1) {
                if (check) check();
                if (condition()) return true;
            }
            if (exited() || std::chrono::steady_clock::now() >= deadline) return false;
        }
    }

    // Waits for the conversation's screen, known by its composer's text, at most limit seconds.
    // What is printed before it comes up is lines of text, which the terminal may wrap and scroll:
    // their faults are dropped, so the rules hold from the screen's first frame on.
    bool waitForScreen(const std::string& composer = "Write a message", double limit = 60.0) {
        if (!waitFor([&] { return shows(composer); }, limit)) return false;
        screen_.takeFaults();
        return true;
    }

    // Reads what the program writes until text is among it, at most limit seconds; the screen
    // need not be settled (lines printed before the screen is shown end anywhere).
    bool waitForOutput(const std::string& text, double limit) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit);
        while (written_.find(text) == std::string::npos) {
            if (exited() || std::chrono::steady_clock::now() >= deadline) return false;
            pump(50);
        }
        return true;
    }

    // Runs check on every frame the program draws from now on (none: no longer), however fast
    // the frames follow each other: a frame is done when the program, having put the cursor on
    // the typing line (each redraw's last row), moves it to another row or has written nothing more.
    void judgeEveryFrame(std::function<void()> check) { everyFrame_ = std::move(check); }
    int framesJudged() const { return framesJudged_; }

    // Waits for the program to end, at most limit seconds; its exit status, -1 when it did not end.
    int waitForExit(double limit) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit);
        while (!exited() && std::chrono::steady_clock::now() < deadline) pump(20);
        if (!exited()) return -1;
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
    }

private:
    // Reads what is there within the wait (milliseconds); false when nothing came.
    bool pump(int wait) {
        pollfd fd{master_, POLLIN, 0};
        if (::poll(&fd, 1, wait) <= 0) return false;
        char buffer[65536];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0) {
            // The program closed the terminal: it ended.
            if (pid_ > 0 && ::waitpid(pid_, &status_, 0) == pid_) pid_ = -1;
            return false;
        }
        const std::string data(buffer, static_cast<std::size_t>(n));
        written_ += data;
        if (!everyFrame_) {
            screen_.feed(data);
            return true;
        }
        // Fed up to each move away from the typing line, where a frame ended.
        const std::string typingRow = "\x1b[" + std::to_string(screen_.rows()) + ";1H";
        std::size_t fed = 0;
        for (std::size_t at = data.find("\x1b[", 0); at != std::string::npos; at = data.find("\x1b[", at + 1)) {
            const auto end = data.find('H', at);
            if (end == std::string::npos || data.find_first_not_of("0123456789;", at + 2) != end) continue;
            const bool toTypingRow = data.compare(at, end + 1 - at, typingRow) == 0;
            if (onTypingRow_ && !toTypingRow) {
                screen_.feed(data.substr(fed, at - fed));
                fed = at;
                judgeFrame();
            }
            onTypingRow_ = toTypingRow;
        }
        screen_.feed(data.substr(fed));
        if (onTypingRow_ && !pump(0) && onTypingRow_) judgeFrame();
        return true;
    }
    void judgeFrame() {
        ++framesJudged_;
        everyFrame_();
    }
    bool exited() {
        if (pid_ > 0 && ::waitpid(pid_, &status_, WNOHANG) == pid_) {
            pid_ = -1;
            // What it wrote just before it ended may still wait in the terminal, unread.
            while (pump(0)) {
            }
        }
        return pid_ <= 0;
    }

    pid_t pid_ = -1;
    int master_ = -1;
    int status_ = 0;
    orvanta::testing::TerminalEmulator screen_;
    std::string written_;
    std::function<void()> everyFrame_;
    int framesJudged_ = 0;
    // The cursor was last put on the typing line: a frame is done unless the typing line is
    // still being written.
    bool onTypingRow_ = false;
};

// The terminal keeps what a program wrote until it is read, also once the program has ended: a
// run that ends between two reads still has its last words read.
TEST(TerminalRunTest, WhatAProgramWroteJustBeforeItEndedIsRead) {
    TerminalRun run({"/bin/sh", "-c", "printf 'last words'"}, 80, 24);
    ASSERT_TRUE(run.started());
    // Ended, and not reaped yet: nothing it wrote has been read.
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(run.pid()), &info, WEXITED | WNOWAIT), 0);
    EXPECT_EQ(run.waitForExit(10.0), 0);
    EXPECT_NE(run.written().find("last words"), std::string::npos) << run.written();
}

// The rules a terminal's screen keeps, whatever it shows: no character made the terminal wrap or
// scroll; every bubble's box that starts on the screen is closed (its right edge in one column
// from top to bottom, whatever its text's characters), or cut by the composer's edge.
void checkTerminalScreen(orvanta::testing::TerminalEmulator& screen, const std::string& where) {
    for (const auto& fault : screen.takeFaults()) ADD_FAILURE() << where << fault << "\n" << screen.text();
    for (int r = 0; r < screen.rows(); ++r) {
        // A banner's box spans the list: its bottom edge is drawn with the rest of it, never alone.
        const int last = screen.columns() - 1;
        if (screen.at(r, 0) == "╰" && screen.at(r, last) == "╯") {
            bool edge = true;
            for (int c = 1; c < last && edge; ++c) edge = screen.at(r, c) == "─";
            if (edge && (r == 0 || screen.at(r - 1, 0) != "│" || screen.at(r - 1, last) != "│"))
                ADD_FAILURE() << where << "a banner's bottom edge alone on row " << r << "\n" << screen.text();
        }
        for (int c = 0; c < screen.columns(); ++c) {
            if (screen.at(r, c) != "╭") continue;
            const auto at = [&screen](int row, int column) { return screen.at(row, column); };
            checkedBox(at, screen.rows(), r, c, where + "\n" + screen.text());
        }
    }
}

// Whether a time is drawn right under the box of the bubble that holds the text: its bottom edge
// under the text's row, then a letter or digit right under that edge.
// The lowest bubble holding it is the one looked at: the newest, when a text is also in one above.
bool timeShownUnder(const orvanta::testing::TerminalEmulator& screen, const std::string& text) {
    int r = screen.rows() - 1;
    std::size_t at = std::string::npos;
    for (; r >= 0 && at == std::string::npos; --r) at = screen.line(r).find(text);
    if (at == std::string::npos) return false;
    ++r;
    const int c = TerminalCanvas::length(screen.line(r).substr(0, at));
    int left = c;
    while (left > 0 && screen.at(r, left) != "│") --left;
    int bottom = r;
    while (bottom + 1 < screen.rows() && screen.at(bottom, left) != "╰") ++bottom;
    const auto& under = screen.at(bottom + 1, left);
    return screen.at(bottom, left) == "╰" && under.size() == 1 && std::isalnum(static_cast<unsigned char>(under[0]));
}

// The console in its terminal mode, driven through a pseudo-terminal at 120x40 and then 60x20:
// texts with emoji, CJK and combining marks keep every bubble a closed box with no row wider than
// the terminal; a long text's bubble is as tall as its lines; a line typed before the resize is
// still on the typing line after it and is sent whole; back from the list the newest text is on
// screen; /quit leaves at once.
TEST_F(DemoScriptTest, TheTerminalModeKeepsItsScreenWithAnyTextAcrossAResizeAndLeavesAtOnce) {
    TerminalRun run(hostArguments(directory.path() / "container"), 120, 40);
    ASSERT_TRUE(run.started());
    std::string stage = "120x40: ";
    const auto rules = [&] { checkTerminalScreen(run.screen(), stage); };
    ASSERT_TRUE(run.waitForScreen()) << run.shown();
    // The start's hint stays on the status line.
    EXPECT_NE(run.screen().line(run.screen().rows() - 2).find("/help"), std::string::npos) << run.shown();

    // Wide characters, an emoji with a modifier, a flag, a decomposed é.
    const std::vector<std::string> texts = {"ok 😀", "日本", "cafe\xCC\x81 au lait", "🇫🇷 👍🏽 done"};
    for (const auto& text : texts) {
        run.type(text + "\r");
        ASSERT_TRUE(run.waitFor([&] { return run.shows("You said: " + text); }, 45.0, rules)) << text << "\n" << run.shown();
    }

    // A long text's bubble is as tall as its lines: a row each, a blank row at most above and
    // below them.
    std::string longText;
    for (int i = 0; i < 6; ++i) longText += "The quick brown fox jumps over the lazy dog. ";
    longText.pop_back();
    run.type(longText + "\r");
    ASSERT_TRUE(run.waitFor([&] { return run.shows("You said: The quick"); }, 45.0, rules)) << run.shown();
    {
        const auto& screen = run.screen();
        const auto [r, c] = screen.find("You said: The quick");
        int left = c;
        while (left > 0 && screen.at(r, left) != "│") --left;
        int top = r;
        while (top > 0 && screen.at(top, left) != "╭") --top;
        int bottom = r;
        while (bottom + 1 < screen.rows() && screen.at(bottom, left) != "╰") ++bottom;
        int right = left + 1;
        while (right < screen.columns() && screen.at(top, right) == "─") ++right;
        int blank = 0, written = 0;
        for (int row = top + 1; row < bottom; ++row) {
            bool empty = true;
            for (int k = left + 1; k < right && empty; ++k) empty = screen.at(row, k) == " ";
            ++(empty ? blank : written);
        }
        EXPECT_GE(written, 3) << run.shown();
        EXPECT_LE(blank, 2) << run.shown();
    }

    const auto backFromTheList = [&](const std::string& newest) {
        for (int i = 0; i < 3; ++i) {
            run.type("/list\r");
            ASSERT_TRUE(run.waitFor([&] { return run.shows(std::string("   ") + DemoBrand) && !run.shows("Write a message"); },
                                    20.0, rules))
                << run.shown();
            run.type(std::string("/brand ") + DemoBrand + "\r");
            ASSERT_TRUE(run.waitFor(
                [&] { return run.shows("Write a message") && run.shows(newest) && timeShownUnder(run.screen(), newest); }, 20.0,
                rules))
                << "back from the list " << i + 1 << "\n" << run.shown();
        }
    };
    backFromTheList("You said: The quick");

    // A line typed, not yet sent, when the terminal takes a new size.
    run.type("hidden part");
    ASSERT_TRUE(run.waitFor([&] { return run.typingLine() == "> hidden part"; }, 20.0, rules)) << run.shown();
    run.resize(60, 20);
    stage = "60x20: ";
    // What the console drew for the old size while the terminal changed is no fault of the frame
    // at the new size: the rules apply from the first frame of the new size on.
    ASSERT_TRUE(run.waitFor([&] { return run.shows("Write a message") && run.shows("the lazy dog."); }, 20.0)) << run.shown();
    run.screen().takeFaults();
    ASSERT_TRUE(run.waitFor([&] { return run.typingLine() == "> hidden part"; }, 5.0, rules)) << run.shown();
    // The composer keeps to its line above the status line, however few rows there are.
    EXPECT_EQ(run.screen().find("Write a message").first, run.screen().rows() - 3) << run.shown();
    run.type(" visible part\r");
    ASSERT_TRUE(run.waitFor([&] { return run.shows("You said: hidden part"); }, 45.0, rules)) << run.shown();
    const auto consumerTexts = backend->consumerTexts(DemoBrand);
    EXPECT_NE(std::find(consumerTexts.begin(), consumerTexts.end(), "hidden part visible part"), consumerTexts.end());
    EXPECT_EQ(run.typingLine(), ">");

    // Back from the list, the conversation shows its newest text, each time.
    backFromTheList("You said: hidden part");
    run.type("/quit\r");
    EXPECT_EQ(run.waitForExit(ConsoleLeaveBound), 0)
        << "not ended " << ConsoleLeaveBound << " s after /quit\n" << run.shown();
}

// At the end of the conversation the terminal goes down to its smallest size, 40x12, where the
// agent's reply takes more rows than the list has: the reply is brought in by its end, so the time
// under its bubble is on screen, at that size and again after the terminal grew and shrank.
TEST_F(DemoScriptTest, AtTheSmallestSizeTheNewestMessageIsInViewByItsEnd) {
    TerminalRun run(hostArguments(directory.path() / "container"), 60, 32);
    ASSERT_TRUE(run.started());
    std::string stage = "60x32: ";
    const auto rules = [&] { checkTerminalScreen(run.screen(), stage); };
    ASSERT_TRUE(run.waitForScreen()) << run.shown();
    run.type("Where is my order? It was due on Monday.\r");
    ASSERT_TRUE(run.waitFor([&] { return run.shows("You said: Where") && timeShownUnder(run.screen(), "Monday."); }, 45.0, rules))
        << run.shown();
    for (const auto& [columns, rows] : {std::pair{40, 12}, {60, 20}, {40, 12}}) {
        stage = std::to_string(columns) + "x" + std::to_string(rows) + ": ";
        run.resize(columns, rows);
        ASSERT_TRUE(run.waitFor([&] { return run.screen().columns() == columns && run.shows("[Send]"); }, 20.0)) << stage << run.shown();
        run.screen().takeFaults();
        EXPECT_TRUE(run.waitFor([&] { return timeShownUnder(run.screen(), "Monday."); }, 5.0, rules)) << stage << run.shown();
    }
    run.type("/quit\r");
    EXPECT_EQ(run.waitForExit(ConsoleLeaveBound), 0) << run.shown();
}

// At the terminal a connection that fails says why on the status line in a person's words (no
// object's description), the start's hint is there before it, and Ctrl-D leaves at once.
TEST_F(DemoScriptTest, TheTerminalsStatusLineNamesNoObjectWhenTheStreamCannotConnect) {
    // A stream port where nothing listens.
    auto arguments = hostArguments(directory.path() / "container");
    arguments.insert(arguments.end(), {"--xmpp-port", "1"});
    TerminalRun run(arguments, 100, 24);
    ASSERT_TRUE(run.started());
    const auto status = [&run] { return run.screen().line(run.screen().rows() - 2); };
    ASSERT_TRUE(run.waitFor([&] { return run.shows("Write a message"); }, 60.0)) << run.shown();
    ASSERT_TRUE(run.waitFor([&] { return status().find("Connection failed: stream unreachable") != std::string::npos; }, 60.0))
        << run.shown();
    EXPECT_EQ(status().find("0x"), std::string::npos) << status();
    EXPECT_EQ(status().find("<"), std::string::npos) << status();
    // The failed connection's banner is a target a tap reaches: its number ends its row.
    int number = 0;
    const auto banner = [&run, &number] {
        const auto [r, c] = run.screen().find("Failed to connect");
        std::smatch found;
        const std::string row = r >= 0 ? run.screen().line(r) : std::string();
        if (!std::regex_search(row, found, std::regex("\\[([0-9]+)\\]"))) return false;
        number = std::stoi(found[1]);
        return true;
    };
    EXPECT_TRUE(run.waitFor(banner, 30.0)) << run.shown();
    const auto before = run.written().size();
    run.type("/tap " + std::to_string(number) + "\r");
    // What the tap did is said on the status line, however soon the next failure follows it.
    EXPECT_TRUE(run.waitFor([&] { return run.written().find("tapped banner", before) != std::string::npos; }, 10.0))
        << run.shown();
    run.type("\x04");
    EXPECT_EQ(run.waitForExit(ConsoleLeaveBound), 0)
        << "not ended " << ConsoleLeaveBound << " s after Ctrl-D\n" << run.shown();
}

// At the smallest terminal, 40x12, a stream that cannot be reached is told on the
// status line whole: what failed and when the library tries again, at each attempt, never the
// library's bare error line in its place; once the notice has gone the offline line says the same.
TEST_F(DemoScriptTest, AtFortyColumnsAFailedConnectionSaysWhatFailedAndWhenItTriesAgain) {
    auto arguments = hostArguments(directory.path() / "container");
    arguments.insert(arguments.end(), {"--xmpp-port", "1"});
    TerminalRun run(arguments, 40, 12);
    ASSERT_TRUE(run.started());
    const auto status = [&run] { return run.screen().line(run.screen().rows() - 2); };
    const auto saysNothing = [&] {
        const auto line = status();
        EXPECT_EQ(line.find("CONNECTION ERROR"), std::string::npos) << line;
        EXPECT_EQ(line.find("…"), std::string::npos) << "cut: " << line;
    };
    // "stream unreachable; trying again at HH:MM:SS", or a shorter form with the time.
    const auto retryTime = [&]() -> std::string {
        auto line = status();
        while (!line.empty() && line.back() == ' ') line.pop_back();
        if (line.rfind("stream unreachable; ", 0) != 0 || line.size() < 8) return {};
        const auto time = line.substr(line.size() - 8);
        return time[2] == ':' && time[5] == ':' ? time : std::string();
    };
    // The composer's text is cut at this width: its Send button tells it.
    ASSERT_TRUE(run.waitForScreen("[Send]")) << run.shown();
    ASSERT_TRUE(run.waitFor([&] { return !retryTime().empty(); }, 60.0, saysNothing)) << run.shown();
    // The next attempts are told in turn, each with its own time.
    const auto first = retryTime();
    EXPECT_TRUE(run.waitFor([&] { return !retryTime().empty() && retryTime() != first; }, 60.0, saysNothing)) << run.shown();
    run.type("/quit\r");
    EXPECT_EQ(run.waitForExit(ConsoleLeaveBound), 0) << run.shown();
}

// A reset the library cannot do is said on the status line, whole at 40 columns: the failure is
// told before reset returns, and nothing said after it takes its place. Here the keychain's folder
// has become a file, so the reset fails at its first step.
TEST_F(DemoScriptTest, AFailedResetIsSaidOnTheStatusLine) {
    const auto container = directory.path() / "container";
    TerminalRun run(hostArguments(container), 40, 12);
    ASSERT_TRUE(run.started());
    const auto status = [&run] { return run.screen().line(run.screen().rows() - 2); };
    // The composer's text is cut at this width: its Send button tells it.
    ASSERT_TRUE(run.waitForScreen("[Send]")) << run.shown();
    const auto keychain = container / "Keychain";
    ASSERT_TRUE(std::filesystem::is_directory(keychain)) << keychain;
    std::filesystem::rename(keychain, container / "Keychain.kept");
    std::ofstream(keychain) << "not a folder";
    run.type("/reset\r");
    EXPECT_TRUE(run.waitFor([&] { return status().rfind("The reset failed", 0) == 0; }, 20.0)) << run.shown();
    run.type("/quit\r");
    EXPECT_EQ(run.waitForExit(ConsoleLeaveBound), 0) << run.shown();
}

// Until the conversation screen is shown the terminal keeps the line being typed and shows it
// as it is typed: where the screen cannot be shown (or is not shown yet) nobody types blind. A
// stream server that takes the connection and never answers keeps the session starting, and the
// screen away, while the keys are typed.
TEST_F(DemoScriptTest, BeforeTheScreenIsShownTheTerminalShowsWhatIsTyped) {
    const int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(silent, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(silent, 4), 0);
    ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);
    auto arguments = hostArguments(directory.path() / "container");
    arguments.insert(arguments.end(), {"--xmpp-port", std::to_string(ntohs(address.sin_port))});
    TerminalRun run(arguments, 100, 24);
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.waitForOutput("/quit leaves", 60.0)) << run.written();

    const auto typedAt = run.written().size();
    run.type("typed before the screen");
    ASSERT_TRUE(run.waitForOutput("typed before the screen", 10.0)) << run.written();
    EXPECT_EQ(run.written().find("\x1b[2J", typedAt), std::string::npos) << "the screen came first: " << run.written();
    run.type("\r/quit\r");
    EXPECT_EQ(run.waitForExit(30.0), 0) << run.written();
    ::close(silent);
}

// What was typed before the screen was shown comes over to its typing line when it is, and is
// sent whole with what is typed after.
TEST_F(DemoScriptTest, ALineBegunBeforeTheScreenIsShownGoesOnOnItsTypingLine) {
    TerminalRun run(hostArguments(directory.path() / "container"), 100, 24);
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.waitForOutput("/quit leaves", 60.0)) << run.written();
    run.type("early");
    ASSERT_TRUE(run.waitFor([&] { return run.shows("Write a message") && run.typingLine() == "> early"; },
                            60.0))
        << run.shown();
    run.type(" bird\r");
    ASSERT_TRUE(run.waitFor([&] { return run.shows("You said: early bird"); }, 45.0)) << run.shown();
    run.type("/quit\r");
    EXPECT_EQ(run.waitForExit(30.0), 0);
}


// Ctrl-D leaves at once while the session is still starting, also when a line was typed
// meanwhile: the line, which waited for the session, is said not sent rather than holding the
// console until the stream gives up. The stream's server takes the connection and never answers,
// or stalls the TLS handshake after its <proceed/>.
TEST_F(DemoScriptTest, CtrlDLeavesAtOnceWhileTheSessionStartsAndSaysALineTypedMeanwhileWasNotSent) {
    for (const bool stalledTls : {false, true}) {
        SCOPED_TRACE(stalledTls ? "a stalled TLS handshake" : "a silent server");
        orvanta::testing::StalledStartTlsServer stalled;
        int silent = -1;
        unsigned short port = 0;
        if (stalledTls) {
            ASSERT_TRUE(stalled.start(60.0));
            port = stalled.port();
        } else {
            silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            ASSERT_GE(silent, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t length = sizeof address;
            ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
            ASSERT_EQ(::listen(silent, 4), 0);
            ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);
            port = ntohs(address.sin_port);
        }
        auto arguments = hostArguments(directory.path() / (stalledTls ? "stalled" : "silent"));
        arguments.insert(arguments.end(), {"--xmpp-port", std::to_string(port)});
        TerminalRun run(arguments, 100, 24);
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(run.waitForOutput("/quit leaves", 60.0)) << run.written();
        if (stalledTls) {
            EXPECT_TRUE(stalled.awaitGreeting(30.0));
        }
        run.type("typed while starting\r");
        ASSERT_TRUE(run.waitForOutput("typed while starting", 10.0)) << run.written();
        run.type("\x04");
        EXPECT_EQ(run.waitForExit(ConsoleLeaveBound), 0)
            << "not ended " << ConsoleLeaveBound << " s after Ctrl-D\n" << run.written();
        EXPECT_NE(run.written().find("not sent: typed while starting"), std::string::npos) << run.written();
        const auto texts = backend->consumerTexts(DemoBrand);
        EXPECT_EQ(std::find(texts.begin(), texts.end(), "typed while starting"), texts.end());
        if (silent >= 0) ::close(silent);
    }
}

// The number a target is drawn with on the screen: "[N title]", or "[N]" when title is empty;
// 0 when none is drawn.
int drawnNumber(const orvanta::testing::TerminalEmulator& screen, const std::string& title) {
    const std::regex target("\\[([0-9]+)" + (title.empty() ? std::string() : " " + title) + "\\]");
    std::smatch found;
    const std::string text = screen.text();
    return std::regex_search(text, found, target) ? std::stoi(found[1]) : 0;
}

// Taps what is drawn with the title by the number read in the same look at the screen: a second
// look could fall in the middle of a redraw.
void tapDrawn(TerminalRun& run, const std::string& title, double seconds, const std::function<void()>& rules) {
    int number = 0;
    ASSERT_TRUE(run.waitFor([&] { return (number = drawnNumber(run.screen(), title)) > 0; }, seconds, rules))
        << run.shown();
    run.type("/tap " + std::to_string(number) + "\r");
}

// Asks the agent for its photo and downloads it: done once its progress is gone from the screen
// and the photo is drawn by its number alone (a tap during the download would be ignored).
void downloadTheAgentsPhoto(TerminalRun& run, double seconds, const std::function<void()>& rules) {
    run.type("Show me a photo\r");
    ASSERT_NO_FATAL_FAILURE(tapDrawn(run, "⇩", seconds, rules));
    ASSERT_TRUE(run.waitFor([&] { return !run.shows("⇩") && drawnNumber(run.screen(), "") > 0; }, seconds, rules))
        << run.shown();
}

// At the terminal the agent's photo is downloaded and opened in the viewer, which takes the
// screen with no composer drawn over it and is closed by its numbered back button: the
// conversation shows again with its composer. A brand, the list or a reset while the viewer is up
// takes its place: no viewer is left behind it.
TEST_F(DemoScriptTest, TheAgentsPhotoOpensInTheViewerAndItsNumberedBackButtonClosesIt) {
    TerminalRun run(hostArguments(directory.path() / "container"), 100, 30);
    // Each wait ends on what it looks for; this only catches a hang (a full photo is decoded for
    // the viewer, slow on a loaded machine under a sanitizer).
    constexpr double patience = 120.0;
    ASSERT_TRUE(run.started());
    const auto rules = [&] { checkTerminalScreen(run.screen(), ""); };
    // A photo whose transfer runs is drawn with its progress: its percentage, or ⋯ before it has one.
    const auto transferShown = [&run] {
        static const std::regex percentage("[0-9]%");
        const auto text = run.shown();
        return text.find("⋯") != std::string::npos || std::regex_search(text, percentage);
    };
    const auto conversationShown = [&] {
        return run.shows("Write a message") && run.shows("Here is a photo") && !run.shows("Back]") && !transferShown() &&
               drawnNumber(run.screen(), "") > 0;
    };
    const auto tap = [&](const std::string& title, double seconds) { tapDrawn(run, title, seconds, rules); };
    ASSERT_TRUE(run.waitForScreen()) << run.shown();
    ASSERT_NO_FATAL_FAILURE(downloadTheAgentsPhoto(run, patience, rules));
    ASSERT_TRUE(run.waitFor(conversationShown, patience, rules)) << run.shown();

    const auto openTheViewer = [&] {
        ASSERT_NO_FATAL_FAILURE(tap("", patience));
        ASSERT_TRUE(run.waitFor([&] { return drawnNumber(run.screen(), "Back") > 0; }, patience, rules)) << run.shown();
        // The viewer alone: nothing of the conversation, its composer neither.
        EXPECT_FALSE(run.shows("Here is a photo")) << run.shown();
        EXPECT_FALSE(run.shows("Write a message")) << run.shown();
        EXPECT_FALSE(run.shows("Share photo")) << run.shown();
        for (int r = 0; r < run.screen().rows(); ++r) {
            const auto line = run.screen().line(r);
            EXPECT_FALSE(!line.empty() && line.find_first_not_of("─") == std::string::npos) << "the composer's edge\n" << run.shown();
        }
    };
    ASSERT_NO_FATAL_FAILURE(openTheViewer());
    ASSERT_NO_FATAL_FAILURE(tap("Back", patience));
    ASSERT_TRUE(run.waitFor(conversationShown, patience, rules)) << run.shown();

    // The reset last: the conversation comes back empty.
    const auto emptyConversationShown = [&] {
        return run.shows("Write a message") && !run.shows("Here is a photo") && !run.shows("Back]") && run.shows("forgot");
    };
    const struct {
        std::string command;
        std::string shownMeanwhile;  // empty: the conversation shows at once
        std::function<bool()> shownAfter;
    } leaving[] = {{std::string("/brand ") + DemoBrand, "", conversationShown},
                   {"/list", std::string("   ") + DemoBrand, conversationShown},
                   {"/reset", "", emptyConversationShown}};
    for (const auto& each : leaving) {
        SCOPED_TRACE(each.command);
        ASSERT_NO_FATAL_FAILURE(openTheViewer());
        run.type(each.command + "\r");
        if (!each.shownMeanwhile.empty()) {
            ASSERT_TRUE(run.waitFor([&] { return run.shows(each.shownMeanwhile) && !run.shows("Back]") && !run.shows("Write a message"); },
                                    patience, rules))
                << run.shown();
            run.type(std::string("/brand ") + DemoBrand + "\r");
        }
        ASSERT_TRUE(run.waitFor(each.shownAfter, patience, rules)) << run.shown();
    }
    run.type("/quit\r");
    EXPECT_EQ(run.waitForExit(30.0), 0);
}

// The photo box the screen shows when it is closed on its four sides (the first one from the top).
std::optional<Box> closedPhotoBox(const orvanta::testing::TerminalEmulator& screen) {
    for (int r = 0; r < screen.rows(); ++r) {
        for (int c = 0; c < screen.columns(); ++c) {
            if (screen.at(r, c) != "┌") continue;
            int right = c + 1;
            while (screen.at(r, right) == "─") ++right;
            if (screen.at(r, right) != "┐") return std::nullopt;
            int bottom = r + 1;
            while (bottom < screen.rows() && screen.at(bottom, c) == "│" && screen.at(bottom, right) == "│") ++bottom;
            if (bottom >= screen.rows() || screen.at(bottom, c) != "└" || screen.at(bottom, right) != "┘") return std::nullopt;
            for (int k = c + 1; k < right; ++k) {
                if (screen.at(bottom, k) != "─") return std::nullopt;
            }
            return Box{r, c, bottom, right};
        }
    }
    return std::nullopt;
}

// The agent's square photo in the viewer at 120x40 is taller than the screen: the part in view is
// a box closed at the screen's edges, as wide as the screen, and /scroll moves the photo (its name,
// in its middle, comes into view). The viewer follows the terminal to 200x50 and to 60x20, filling
// the screen each time, and its back button still closes it.
TEST_F(DemoScriptTest, ThePhotoViewerFollowsTheTerminalsSizeAndScrollsThroughThePhoto) {
    TerminalRun run(hostArguments(directory.path() / "container"), 120, 40);
    // Each wait ends on what it looks for; this only catches a hang.
    constexpr double patience = 120.0;
    ASSERT_TRUE(run.started());
    const auto rules = [&] { checkTerminalScreen(run.screen(), ""); };
    // The box fills the screen: the terminal's columns, its rows above the status and typing lines.
    const auto fillsTheScreen = [&run] {
        const auto box = closedPhotoBox(run.screen());
        return box && box->top == 0 && box->left == 0 && box->right == run.screen().columns() - 1 &&
               box->bottom == run.screen().rows() - 3;
    };
    // The row of the photo's name on the screen, -1 when it is out of view.
    const auto nameRow = [&run] {
        for (int r = 0; r < run.screen().rows() - 2; ++r) {
            if (run.screen().line(r).find("photo") != std::string::npos) return r;
        }
        return -1;
    };
    ASSERT_TRUE(run.waitForScreen()) << run.shown();
    ASSERT_NO_FATAL_FAILURE(downloadTheAgentsPhoto(run, patience, rules));
    ASSERT_NO_FATAL_FAILURE(tapDrawn(run, "", patience, rules));
    ASSERT_TRUE(run.waitFor([&] { return drawnNumber(run.screen(), "Back") > 0 && fillsTheScreen(); }, patience, rules))
        << run.shown();
    const int before = nameRow();
    run.type("/scroll down\r");
    ASSERT_TRUE(run.waitFor([&] { return nameRow() >= 0 && nameRow() != before && fillsTheScreen(); }, 20.0, rules))
        << "the name was at row " << before << "\n" << run.shown();

    // At every size the photo's name is in view, on the row nearest its middle when that is not.
    for (const auto& [columns, rows] : {std::pair{200, 50}, std::pair{40, 12}, std::pair{60, 20}}) {
        SCOPED_TRACE(std::to_string(columns) + "x" + std::to_string(rows));
        run.resize(columns, rows);
        ASSERT_TRUE(run.waitFor([&] { return run.screen().columns() == columns && fillsTheScreen(); }, 20.0)) << run.shown();
        run.screen().takeFaults();
        ASSERT_TRUE(run.waitFor([&] { return fillsTheScreen() && nameRow() > 0; }, 5.0, rules)) << run.shown();
    }
    ASSERT_NO_FATAL_FAILURE(tapDrawn(run, "Back", patience, rules));
    ASSERT_TRUE(run.waitFor([&] { return run.shows("Write a message") && !run.shows("Back]"); }, patience, rules)) << run.shown();
    run.type("/quit\r");
    EXPECT_EQ(run.waitForExit(30.0), 0);
}

// At the terminal a lone Esc, Alt with a key, and keys the console does not use change nothing
// and take no key typed after them: a person's pause after an Esc (or after Alt+O, Alt+[) ends
// it, whatever key comes next. The agent's link is drawn with its address and its number right
// after it, at 120 columns and at 60, inside its closed bubble.
TEST_F(DemoScriptTest, AnEscTakesNoKeyAndALinkIsDrawnWithItsNumberAtAnyWidth) {
    TerminalRun run(hostArguments(directory.path() / "container"), 120, 40);
    ASSERT_TRUE(run.started());
    std::string stage = "120x40: ";
    const auto rules = [&] { checkTerminalScreen(run.screen(), stage); };
    const auto status = [&run] { return run.screen().line(run.screen().rows() - 2); };
    ASSERT_TRUE(run.waitForScreen()) << run.shown();

    // The first keys, read and drawn on the typing line before the pause (a settled screen is
    // one quiet for longer than a key's sequence takes to come), then the rest; what is sent.
    const struct {
        const char* first;
        const char* typed;
        const char* then;
        const char* sent;  // "": a command
    } keys[] = {
        {"/he\x1b", "> /he", "lp\r", ""},
        {"Late: \x1b", "> Late:", "Order 5 is late\r", "Late: Order 5 is late"},
        {"Note \x1b", "> Note", "[note] hi\r", "Note [note] hi"},
        {"a\x1bxb", "> ab", "\r", "ab"},
        {"p\x1bO", "> p", "k\r", "pk"},
        {"q\x1b[", "> q", "n\r", "qn"},
    };
    std::vector<std::string> sent;
    for (const auto& each : keys) {
        SCOPED_TRACE(each.first);
        run.type(each.first);
        ASSERT_TRUE(run.waitFor([&] { return run.typingLine() == each.typed; }, 20.0, rules))
            << "typed: " << run.typingLine() << "\n" << run.shown();
        run.type(each.then);
        if (*each.sent) {
            sent.emplace_back(each.sent);
            ASSERT_TRUE(run.waitFor([&] { return run.shows(std::string("You said: ") + each.sent); }, 45.0, rules))
                << "sent so far: " << ::testing::PrintToString(backend->consumerTexts(DemoBrand)) << "\n" << run.shown();
        } else {
            ASSERT_TRUE(run.waitFor([&] { return run.shows("/tap N"); }, 20.0, rules)) << run.shown();
            // The help names the brand id /brand takes to come back here.
            const auto brand = run.screen().find("/brand ID").first;
            EXPECT_NE(run.screen().line(brand).find(DemoBrand), std::string::npos) << run.shown();
        }
    }
    // An arrow, a function key and Home before a text leave it as it is typed.
    run.type("\x1b[A\x1b[15~\x1bOP\x1b[Hlink\r");
    // The address and its number, one after the other, and nothing of the text cut.
    const auto linkShown = [&] {
        const auto [r, c] = run.screen().find("https://www.example.com/help[");
        if (r < 0) return false;
        const auto line = run.screen().line(r);
        const auto number = line.find("help[") + 5;
        return number < line.size() && std::isdigit(static_cast<unsigned char>(line[number])) &&
               line.find(']', number) != std::string::npos && run.shows("Our help pages are at");
    };
    ASSERT_TRUE(run.waitFor(linkShown, 45.0, rules)) << run.shown();
    EXPECT_FALSE(run.shows("Our help pages are at …")) << run.shown();
    sent.emplace_back("link");
    EXPECT_EQ(backend->consumerTexts(DemoBrand), sent);

    run.resize(60, 20);
    stage = "60x20: ";
    ASSERT_TRUE(run.waitFor([&] { return run.shows("Write a message") && run.screen().columns() == 60 && linkShown(); }, 20.0))
        << run.shown();
    run.screen().takeFaults();
    ASSERT_TRUE(run.waitFor(linkShown, 5.0, rules)) << run.shown();

    // Its number opens it: a terminal has no browser, so the status line says what was opened.
    const auto [row, column] = run.screen().find("https://www.example.com/help[");
    const auto line = run.screen().line(row);
    const auto number = line.substr(line.find("help[") + 5, line.find(']', line.find("help[")) - line.find("help[") - 5);
    run.type("/tap " + number + "\r");
    ASSERT_TRUE(run.waitFor([&] { return status().find("Opened https://www.example.com/help") != std::string::npos; }, 20.0))
        << run.shown();
    run.type("/quit\r");
    EXPECT_EQ(run.waitForExit(30.0), 0);
}

// The terminal's faults alone (no character wrapped, no line fed on the last row): while an alert
// is up the bubbles under it are cut by its box, which the rules of an unbroken screen refuse.
void checkTerminalFaults(orvanta::testing::TerminalEmulator& screen, const std::string& where) {
    for (const auto& fault : screen.takeFaults()) ADD_FAILURE() << where << fault << "\n" << screen.text();
}

// The number drawn right after a link whose text ends in the given pattern (a regular
// expression), 0 when none is.
int numberAfterLink(const orvanta::testing::TerminalEmulator& screen, const std::string& pattern) {
    const std::regex link(pattern + "\\[([0-9]+)\\]");
    std::smatch found;
    const std::string text = screen.text();
    return std::regex_search(text, found, link) ? std::stoi(found[1]) : 0;
}

// How many numbers are drawn on the screen, a button's ("[3 OK]") or a link's ("...[4]").
int numbersDrawn(const orvanta::testing::TerminalEmulator& screen) {
    static const std::regex number("\\[[0-9]+[ \\]]");
    const std::string text = screen.text();
    return static_cast<int>(std::distance(std::sregex_iterator(text.begin(), text.end(), number), std::sregex_iterator()));
}

// A mail link tapped at a terminal with no mail account brings the library's "Cannot send email"
// alert over the conversation. While it is up it takes every tap, as on a device: its button alone
// is numbered, and the phone link behind it cannot be tapped (nothing is presented over it, so the
// platform has no warning to write across the screen). Once it is closed nothing of it is left:
// one text of yours with one row of checkmarks, its links numbered again, and the phone link
// opens its sheet, its actions numbered whole.
TEST_F(DemoScriptTest, AnAlertTakesTheTapsWhileItIsUpAndLeavesNothingWhenItGoes) {
    TerminalRun run(hostArguments(directory.path() / "container"), 100, 30);
    ASSERT_TRUE(run.started());
    const auto rules = [&] { checkTerminalScreen(run.screen(), ""); };
    const auto faults = [&] { checkTerminalFaults(run.screen(), ""); };
    const auto status = [&run] { return run.screen().line(run.screen().rows() - 2); };
    ASSERT_TRUE(run.waitForScreen()) << run.shown();

    run.type("mail a@example.com or call +1 415 555 0100\r");
    // The reply and the text's checkmarks: nothing else changes under the taps.
    ASSERT_TRUE(run.waitFor([&] { return run.shows("You said: mail") && run.shows("✓✓"); }, 45.0, rules)) << run.shown();
    const int mail = numberAfterLink(run.screen(), "a@example\\.com");
    const int phone = numberAfterLink(run.screen(), "555 0100");
    ASSERT_GT(mail, 0) << run.shown();
    ASSERT_GT(phone, 1) << run.shown();

    run.type("/tap " + std::to_string(mail) + "\r");
    ASSERT_TRUE(run.waitFor([&] { return run.shows("Cannot send email") && drawnNumber(run.screen(), "OK") > 0; }, 20.0, faults))
        << run.shown();
    // The alert's button takes a number none of the screen's had: the links' numbers name nothing.
    const int ok = drawnNumber(run.screen(), "OK");
    EXPECT_NE(ok, mail) << run.shown();
    EXPECT_NE(ok, phone) << run.shown();
    EXPECT_EQ(numbersDrawn(run.screen()), 1) << "numbered behind the alert\n" << run.shown();
    run.type("/tap " + std::to_string(phone) + "\r");
    ASSERT_TRUE(run.waitFor([&] { return status().find("no button or link is drawn with the number " + std::to_string(phone)) !=
                                         std::string::npos; },
                            20.0, faults))
        << run.shown();
    EXPECT_TRUE(run.shows("Cannot send email")) << run.shown();

    run.type("/tap " + std::to_string(ok) + "\r");
    ASSERT_TRUE(run.waitFor([&] { return run.shows("Write a message") && numberAfterLink(run.screen(), "555 0100") > 0; }, 20.0, faults))
        << run.shown();
    rules();
    EXPECT_FALSE(run.shows("Cannot send email")) << run.shown();
    EXPECT_FALSE(run.shows("No email account")) << run.shown();
    EXPECT_EQ(drawnNumber(run.screen(), "OK"), 0) << run.shown();
    int checkmarkRows = 0;
    for (int r = 0; r < run.screen().rows(); ++r) checkmarkRows += run.screen().line(r).find("✓✓") != std::string::npos;
    EXPECT_EQ(checkmarkRows, 1) << run.shown();
    EXPECT_EQ(run.written().find("Attempt to present"), std::string::npos) << run.written();

    run.type("/tap " + std::to_string(numberAfterLink(run.screen(), "555 0100")) + "\r");
    ASSERT_TRUE(run.waitFor([&] { return drawnNumber(run.screen(), "Call \\+1 415 555 0100") > 0; }, 20.0, faults))
        << run.shown();
    const int cancel = drawnNumber(run.screen(), "Cancel");
    ASSERT_GT(cancel, 0) << run.shown();
    EXPECT_EQ(numbersDrawn(run.screen()), 4) << run.shown();
    run.type("/tap " + std::to_string(cancel) + "\r");
    ASSERT_TRUE(run.waitFor([&] { return run.shows("Write a message") && !run.shows("Cancel]"); }, 20.0, faults)) << run.shown();
    rules();
    run.type("/quit\r");
    EXPECT_EQ(run.waitForExit(30.0), 0);
}

// At the smallest terminal /help shows every command, and the id /brand takes to come back, in a
// box over the screen; the next key closes it and is typed.
TEST_F(DemoScriptTest, HelpShowsEveryCommandAtTheSmallestTerminalUntilTheNextKey) {
    TerminalRun run(hostArguments(directory.path() / "container"), 40, 12);
    ASSERT_TRUE(run.started());
    const auto rules = [&] { checkTerminalScreen(run.screen(), ""); };
    ASSERT_TRUE(run.waitForScreen("Write a")) << run.shown();

    run.type("/help\r");
    const std::vector<std::string> shown = {"TEXT", "/photo", "/tap", "/scroll", "/list", "/brand", "/reset", "/help", "/quit",
                                            DemoBrand};
    ASSERT_TRUE(run.waitFor(
                    [&] { return std::all_of(shown.begin(), shown.end(), [&run](const std::string& text) { return run.shows(text); }); },
                    20.0, rules))
        << run.shown();
    const auto status = [&run] { return run.screen().line(run.screen().rows() - 2); };
    EXPECT_NE(status().find("next key"), std::string::npos) << run.shown();
    run.type("x");
    ASSERT_TRUE(run.waitFor([&] { return run.typingLine() == "> x" && !run.shows("/photo"); }, 20.0, rules)) << run.shown();
    EXPECT_TRUE(run.shows("Write a")) << run.shown();
    // The panel's note went with it.
    EXPECT_EQ(status().find("next key"), std::string::npos) << run.shown();
    run.type("\x15/quit\r");
    EXPECT_EQ(run.waitForExit(30.0), 0);
}

// With -v the library writes its log lines to standard error. At a terminal, while the screen is
// drawn, they are read on its status line: none is written across the screen, which would scroll it.
TEST_F(DemoScriptTest, WhatIsWrittenToStandardErrorIsReadOnTheStatusLineNeverAcrossTheScreen) {
    auto arguments = hostArguments(directory.path() / "container");
    arguments.push_back("-v");
    TerminalRun run(arguments, 100, 30);
    ASSERT_TRUE(run.started());
    const auto status = [&run] { return run.screen().line(run.screen().rows() - 2); };
    bool logOnStatus = false;
    const auto rules = [&] {
        checkTerminalScreen(run.screen(), "");
        for (int r = 0; r < run.screen().rows(); ++r) {
            if (r == run.screen().rows() - 2) continue;
            EXPECT_EQ(run.screen().line(r).find("]: ["), std::string::npos) << "a log line at row " << r << "\n" << run.shown();
        }
        logOnStatus = logOnStatus || (status().rfind("! [", 0) == 0 && status().find("]: [") != std::string::npos);
    };
    ASSERT_TRUE(run.waitForScreen()) << run.shown();
    run.type("Hello\r");
    ASSERT_TRUE(run.waitFor([&] { return run.shows("You said: Hello") && logOnStatus; }, 45.0, rules)) << run.shown();
    run.type("/quit\r");
    EXPECT_EQ(run.waitForExit(30.0), 0);
}

// Whether the console wrote the words (on its status line) since the offset in what it wrote.
bool saidSince(const TerminalRun& run, const std::string& words, std::size_t from) {
    return run.written().find(words, from) != std::string::npos;
}

// /brand takes an id of the characters a brand's folder is named with, and no name of a folder's
// own (. or ..): another is refused in words and the conversation stays as it was.
TEST_F(DemoScriptTest, ABrandIdOutsideItsCharactersIsRefusedAndTheConversationStays) {
    TerminalRun run(hostArguments(directory.path() / "container"), 100, 30);
    ASSERT_TRUE(run.started());
    const auto rules = [&] { checkTerminalScreen(run.screen(), ""); };
    const auto conversationShown = [&] { return run.shows("Write a message") && run.shows("You said: Hello there"); };
    ASSERT_TRUE(run.waitForScreen()) << run.shown();
    run.type("Hello there\r");
    ASSERT_TRUE(run.waitFor(conversationShown, 45.0, rules)) << run.shown();
    for (const std::string id : {"../escaped", "..", ".", "a/b", "caf\xC3\xA9"}) {
        SCOPED_TRACE(id);
        const auto before = run.written().size();
        run.type("/brand " + id + "\r");
        ASSERT_TRUE(run.waitFor([&] { return saidSince(run, "/brand: a brand id is ", before); }, 20.0, rules))
            << run.written().substr(before) << "\n" << run.shown();
        EXPECT_TRUE(conversationShown()) << run.shown();
    }
    // The conversation goes on where it was.
    run.type("Still here\r");
    ASSERT_TRUE(run.waitFor([&] { return run.shows("You said: Still here"); }, 45.0, rules)) << run.shown();
    EXPECT_FALSE(std::filesystem::exists(directory.path() / "escaped"));
    run.type("/quit\r");
    EXPECT_EQ(run.waitForExit(30.0), 0);
}

// The console's own picture, sent with /photo.
std::string demoPhoto() { return (orvanta::testing::sourceDir() / "examples/console/demo-photo.png").string(); }

// /photo with the console's picture, done once the status line says it was delivered.
void sendThePhoto(TerminalRun& run, double seconds, const std::function<void()>& rules) {
    const auto before = run.written().size();
    run.type("/photo " + demoPhoto() + "\r");
    ASSERT_TRUE(run.waitFor([&] { return saidSince(run, "demo-photo.png was delivered", before); }, seconds, rules))
        << run.written().substr(before) << "\n" << run.shown();
}

// Photo library and Camera tapped by hand in the composer's photo menu say on the status line what
// the console does with them, the screen keeps drawing after them (a text typed then is drawn with
// its answer) and /photo sends a photo after them: the library tapped first thing in a session, again
// after a photo went, and the camera.
TEST_F(DemoScriptTest, ThePhotoMenusChoicesTappedByHandSayWhatToDoAndPhotosStillGo) {
    TerminalRun run(hostArguments(directory.path() / "container"), 100, 30);
    // Each wait ends on what it looks for; this only catches a hang.
    constexpr double patience = 60.0;
    ASSERT_TRUE(run.started());
    const auto rules = [&] { checkTerminalScreen(run.screen(), ""); };
    ASSERT_TRUE(run.waitForScreen()) << run.shown();

    const auto tapInTheMenu = [&](const std::string& choice, const std::string& words, const std::string& text) {
        SCOPED_TRACE(choice + ", then " + text);
        const auto before = run.written().size();
        ASSERT_NO_FATAL_FAILURE(tapDrawn(run, "Share photo", patience, rules));
        // As a person taps: once the menu is open (its button closes it then).
        ASSERT_TRUE(run.waitFor([&] { return drawnNumber(run.screen(), "Close sharing") > 0; }, patience, rules))
            << run.shown();
        // A choice tapped while the menu still settles is not taken and the menu stays open: it is
        // tapped again, as a person would.
        bool closed = false;
        for (int attempt = 0; attempt < 10 && !closed; ++attempt) {
            ASSERT_NO_FATAL_FAILURE(tapDrawn(run, choice, patience, rules));
            closed = run.waitFor([&] { return drawnNumber(run.screen(), "Share photo") > 0; }, 2.0, rules);
        }
        ASSERT_TRUE(closed) << run.shown();
        run.type(text + "\r");
        ASSERT_TRUE(run.waitFor([&] { return run.shows("You said: " + text) && run.shows("Write a message"); }, patience, rules))
            << run.shown();
        EXPECT_TRUE(saidSince(run, words, before)) << run.written().substr(before);
    };
    ASSERT_NO_FATAL_FAILURE(tapInTheMenu("Photo library", "/photo PATH", "First the library"));
    ASSERT_NO_FATAL_FAILURE(sendThePhoto(run, patience, rules));
    ASSERT_NO_FATAL_FAILURE(tapInTheMenu("Photo library", "/photo PATH", "The library again"));
    ASSERT_NO_FATAL_FAILURE(tapInTheMenu("Camera", "no camera", "Then the camera"));
    ASSERT_NO_FATAL_FAILURE(sendThePhoto(run, patience, rules));
    EXPECT_EQ(run.written().find("not sent"), std::string::npos) << run.shown();
    run.type("/quit\r");
    EXPECT_EQ(run.waitForExit(30.0), 0);
}

// A photo whose transfer failed (the object store refused its upload, or the service its publish)
// keeps no later photo from going: the next /photo is delivered; a refused publish is said.
TEST_F(DemoScriptTest, APhotoWhoseTransferFailedKeepsNoLaterPhotoFromGoing) {
    // The agent accepts what comes and says nothing, so that the publish refused is the photo's
    // (not the report of an answer read).
    backend->control("POST", "/control/agent/script", R"({"replyDelay": 86400, "typingDuration": 0})");
    TerminalRun run(hostArguments(directory.path() / "container"), 100, 30);
    constexpr double patience = 60.0;
    ASSERT_TRUE(run.started());
    const auto rules = [&] { checkTerminalScreen(run.screen(), ""); };
    ASSERT_TRUE(run.waitForScreen()) << run.shown();
    const struct {
        const char* endpoint;
        int status;
        const char* said;  // what the console says of the failed photo
    } failures[] = {{"objectStore", 503, "demo-photo.png was not sent"}, {"message", 500, "demo-photo.png was not sent"}};
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.endpoint);
        const auto answered = [&] {
            for (const auto& request : backend->control("GET", std::string("/control/requests?endpoint=") + failure.endpoint)) {
                if (request.value("status", 0) == failure.status) return true;
            }
            return false;
        };
        ASSERT_FALSE(answered());
        backend->control("POST", "/control/faults",
                         nlohmann::json{{"endpoint", failure.endpoint}, {"status", failure.status}}.dump());
        const auto before = run.written().size();
        run.type("/photo " + demoPhoto() + "\r");
        ASSERT_TRUE(run.waitFor(answered, patience, rules)) << run.shown();
        ASSERT_TRUE(run.waitFor([&] { return saidSince(run, failure.said, before); }, patience, rules))
            << run.written().substr(before) << "\n" << run.shown();
        ASSERT_NO_FATAL_FAILURE(sendThePhoto(run, patience, rules));
        EXPECT_FALSE(saidSince(run, "already on its way", before)) << run.written().substr(before);
    }
    run.type("/quit\r");
    EXPECT_EQ(run.waitForExit(30.0), 0);
}

// A photo the object store refused is said not sent and why, and its mark, tapped, offers what a
// failed message's mark offers: sent again from there, it goes out. The viewer does not open.
TEST_F(DemoScriptTest, APhotoTheObjectStoreRefusedIsSaidNotSentAndItsMarkOffersToSendItAgain) {
    TerminalRun run(hostArguments(directory.path() / "container"), 100, 30);
    constexpr double patience = 60.0;
    ASSERT_TRUE(run.started());
    const auto rules = [&] { checkTerminalScreen(run.screen(), ""); };
    // While the sheet is up it covers boxes under it.
    const auto faults = [&] { checkTerminalFaults(run.screen(), ""); };
    ASSERT_TRUE(run.waitForScreen()) << run.shown();
    backend->control("POST", "/control/faults", nlohmann::json{{"endpoint", "objectStore"}, {"status", 500}, {"count", 1}}.dump());
    const auto before = run.written().size();
    run.type("/photo " + demoPhoto() + "\r");
    ASSERT_TRUE(run.waitFor([&] { return saidSince(run, "demo-photo.png was not sent: its transfer failed", before); }, patience, rules))
        << run.written().substr(before) << "\n" << run.shown();
    const auto photosPublished = [&] {
        int photos = 0;
        for (const auto& conversation : backend->control("GET", std::string("/control/conversations?brandId=") + DemoBrand))
            for (const auto& event : conversation["events"])
                if (event.value("event", nlohmann::json::object()).value("contentType", "") == "hosted/file") ++photos;
        return photos;
    };
    EXPECT_EQ(photosPublished(), 0);
    ASSERT_NO_FATAL_FAILURE(tapDrawn(run, "⚠", patience, rules));
    ASSERT_TRUE(run.waitFor([&] { return run.shows("Your message was not sent.") && drawnNumber(run.screen(), "Retry") > 0; },
                            patience, faults))
        << run.shown();
    EXPECT_EQ(drawnNumber(run.screen(), "Back"), 0) << run.shown();
    ASSERT_NO_FATAL_FAILURE(tapDrawn(run, "Retry", patience, faults));
    ASSERT_TRUE(run.waitFor([&] { return photosPublished() == 1 && !run.shows("⚠") && !run.shows("Retry"); }, patience, faults))
        << run.shown();
    rules();
    run.type("/quit\r");
    EXPECT_EQ(run.waitForExit(30.0), 0);
}

// Where the list cuts the photo drawn on the screen: "top" when only its box's foot shows, "bottom"
// when only its top does, empty when it shows whole or not at all.
std::string photoCut(const orvanta::testing::TerminalEmulator& screen) {
    const auto text = screen.text();
    const bool top = text.find("┌") != std::string::npos;
    const bool foot = text.find("└") != std::string::npos;
    if (foot && !top) return "top";
    if (top && !foot) return "bottom";
    return {};
}

// At the smallest terminal the agent's photo is taller than the list, so it is drawn cut with its
// mark in the part in view, and the mark answers where it is drawn: cut at the top (the list at its
// end) the download mark fetches the photo, cut at the bottom (scrolled up) its number opens it in
// the viewer; the mark of your photo whose upload was refused offers to send it again.
TEST_F(DemoScriptTest, AtTheSmallestTerminalTheMarkOfACutPhotoAnswersWhereItIsDrawn) {
    TerminalRun run(hostArguments(directory.path() / "container"), 40, 12);
    constexpr double patience = 60.0;
    // What a tap answers comes in well under this; a tap that goes nowhere never.
    constexpr double answer = 20.0;
    ASSERT_TRUE(run.started());
    const auto rules = [&] { checkTerminalScreen(run.screen(), ""); };
    const auto faults = [&] { checkTerminalFaults(run.screen(), ""); };
    ASSERT_TRUE(run.waitForScreen("Write a me")) << run.shown();

    run.type("Show me a photo\r");
    ASSERT_TRUE(run.waitFor([&] { return drawnNumber(run.screen(), "⇩") > 0 && photoCut(run.screen()) == "top"; }, patience, rules))
        << run.shown();
    ASSERT_NO_FATAL_FAILURE(tapDrawn(run, "⇩", patience, rules));
    EXPECT_TRUE(run.waitFor([&] { return !run.shows("⇩") && drawnNumber(run.screen(), "") > 0; }, answer, rules)) << run.shown();

    for (int page = 0; page < 6 && photoCut(run.screen()) != "bottom"; ++page) {
        run.type("/scroll up\r");
        run.waitFor([&] { return photoCut(run.screen()) == "bottom"; }, 2.0, rules);
    }
    ASSERT_EQ(photoCut(run.screen()), "bottom") << run.shown();
    ASSERT_NO_FATAL_FAILURE(tapDrawn(run, "", patience, rules));
    EXPECT_TRUE(run.waitFor([&] { return drawnNumber(run.screen(), "Back") > 0; }, answer, rules)) << run.shown();
    if (drawnNumber(run.screen(), "Back") > 0) {
        ASSERT_NO_FATAL_FAILURE(tapDrawn(run, "Back", patience, rules));
    }
    ASSERT_TRUE(run.waitFor([&] { return run.shows("Write a me"); }, patience, rules)) << run.shown();

    backend->control("POST", "/control/faults", nlohmann::json{{"endpoint", "objectStore"}, {"status", 500}, {"count", 1}}.dump());
    const auto before = run.written().size();
    run.type("/photo " + demoPhoto() + "\r");
    ASSERT_TRUE(run.waitFor([&] { return saidSince(run, "not sent", before) && drawnNumber(run.screen(), "⚠") > 0; }, patience, rules))
        << run.written().substr(before) << "\n" << run.shown();
    EXPECT_NE(photoCut(run.screen()), "") << run.shown();
    ASSERT_NO_FATAL_FAILURE(tapDrawn(run, "⚠", patience, rules));
    EXPECT_TRUE(run.waitFor([&] { return run.shows("not sent.") && drawnNumber(run.screen(), "Retry") > 0; }, answer, faults))
        << run.shown();
    run.type("/quit\r");
    EXPECT_EQ(run.waitForExit(ConsoleLeaveBound), 0) << run.shown();
}

// The box drawn around the cell (its four corners), when there is one; left < 0 when not.
Box boxOnScreen(const orvanta::testing::TerminalEmulator& screen, int r, int c) {
    Box box{-1, -1, -1, -1};
    int left = c;
    while (left >= 0 && screen.at(r, left) != "│") --left;
    int right = c;
    while (right < screen.columns() && screen.at(r, right) != "│") ++right;
    if (left < 0 || right >= screen.columns()) return box;
    int top = r;
    while (top > 0 && screen.at(top, right) == "│") --top;
    int bottom = r;
    while (bottom + 1 < screen.rows() && screen.at(bottom, right) == "│") ++bottom;
    if (screen.at(top, left) != "╭" || screen.at(top, right) != "╮" || screen.at(bottom, left) != "╰" ||
        screen.at(bottom, right) != "╯")
        return box;
    return Box{top, left, bottom, right};
}

// Scrolled up at 40x12, 60x24 and 120x40, the button to the newest message is drawn whole at the
// list's right edge and just above the composer: its title whole with a blank cell each side, and
// the row under its box is the composer's edge.
TEST_F(DemoScriptTest, TheScrollButtonIsWholeJustAboveTheComposerAtEverySize) {
    constexpr double patience = 60.0;
    for (const auto& [columns, rows] : {std::pair{40, 12}, {60, 24}, {120, 40}}) {
        const std::string size = std::to_string(columns) + "x" + std::to_string(rows);
        SCOPED_TRACE(size);
        TerminalRun run(hostArguments(directory.path() / ("container-" + size)), columns, rows);
        ASSERT_TRUE(run.started());
        // The button's box covers the bubbles under it.
        const auto rules = [&] { checkTerminalFaults(run.screen(), ""); };
        ASSERT_TRUE(run.waitForScreen("Write a me")) << run.shown();
        for (int i = 1; i <= 8; ++i) {
            run.type("T" + std::to_string(i) + "\r");
            ASSERT_TRUE(run.waitFor([&] { return run.shows("You said: T" + std::to_string(i)); }, patience, rules)) << run.shown();
        }
        for (int page = 0; page < 20 && drawnNumber(run.screen(), "Scroll message") == 0; ++page) {
            run.type("/scroll up\r");
            run.waitFor([&] { return drawnNumber(run.screen(), "Scroll message") > 0; }, 2.0, rules);
        }
        const int number = drawnNumber(run.screen(), "Scroll message");
        ASSERT_GT(number, 0) << run.shown();
        const auto& screen = run.screen();
        const std::string label = "[" + std::to_string(number) + " Scroll message]";
        int r = 0;
        std::size_t at = std::string::npos;
        for (; r < screen.rows() && at == std::string::npos; ++r) at = screen.line(r).find(label);
        --r;
        const int c = TerminalCanvas::length(screen.line(r).substr(0, at));
        const auto box = boxOnScreen(screen, r, c);
        ASSERT_GE(box.left, 0) << run.shown();
        EXPECT_EQ(screen.at(r, c - 1), " ") << run.shown();
        EXPECT_EQ(screen.at(r, c + TerminalCanvas::length(label)), " ") << run.shown();
        // The list's right edge: a cell or two from the screen's.
        EXPECT_GE(box.right, columns - 3) << run.shown();
        // The composer's edge right under it: the row after the screen, the status and typing
        // lines, and the composer's line.
        const int composerEdge = rows - 4;
        EXPECT_EQ(box.bottom, composerEdge - 1) << run.shown();
        EXPECT_EQ(screen.at(composerEdge, 0), "─") << run.shown();
        run.type("/quit\r");
        EXPECT_EQ(run.waitForExit(ConsoleLeaveBound), 0) << run.shown();
    }
}

// While the stream is down the status line says so, why, and when the library tries again, after
// the words of the moment have gone; an error's reason comes first, and the line goes once the
// connection is back.
TEST_F(DemoScriptTest, AnOutageStaysOnTheStatusLineUntilTheConnectionIsBack) {
    TerminalRun run(hostArguments(directory.path() / "container"), 60, 24);
    constexpr double patience = 90.0;
    ASSERT_TRUE(run.started());
    const auto rules = [&] { checkTerminalScreen(run.screen(), ""); };
    const auto status = [&run] { return run.screen().line(run.screen().rows() - 2); };
    ASSERT_TRUE(run.waitForScreen()) << run.shown();
    run.type("Hello there\r");
    ASSERT_TRUE(run.waitFor([&] { return run.shows("You said: Hello there"); }, patience, rules)) << run.shown();

    const auto before = run.written().size();
    backend->stopXmpp();
    ASSERT_TRUE(run.waitFor([&] { return status().rfind("Offline: ", 0) == 0; }, patience, rules))
        << run.written().substr(before) << "\n" << run.shown();
    EXPECT_NE(status().find("again"), std::string::npos) << status();
    // What was said of the failure meanwhile: an error's reason ahead of what the row cuts.
    EXPECT_EQ(run.written().find("! library error:", before), std::string::npos) << run.written().substr(before);

    // Connected again, the line goes with the words of the moment: the status line is left empty.
    ASSERT_TRUE(backend->restartXmpp());
    EXPECT_TRUE(run.waitFor([&] { return status().empty(); }, patience, rules)) << run.shown();
    run.type("/quit\r");
    EXPECT_EQ(run.waitForExit(30.0), 0);
}

// At the smallest terminal the start's hint says what to ask for and the time to respond is said
// whole; a brand id refused says which rule it broke before the id, whatever its length.
TEST_F(DemoScriptTest, TheStatusLineSaysWhatMattersWholeAtTheSmallestTerminal) {
    backend->control("POST", "/control/brands/settings",
                     nlohmann::json{{"brandId", DemoBrand}, {"ttrType", "CUSTOM"}, {"ttrValue", 900}}.dump());
    TerminalRun run(hostArguments(directory.path() / "container"), 40, 20);
    constexpr double patience = 60.0;
    ASSERT_TRUE(run.started());
    const auto rules = [&] { checkTerminalScreen(run.screen(), ""); };
    const auto status = [&run] { return run.screen().line(run.screen().rows() - 2); };
    ASSERT_TRUE(run.waitForScreen("Write a me")) << run.shown();
    EXPECT_TRUE(run.waitFor([&] { return saidSince(run, "Ask for a photo, card or link; /help", 0); }, patience, rules))
        << run.shown();
    run.type("Hello there\r");
    const std::regex expected("An answer is expected by [0-9]{2}:[0-9]{2}\\.");
    ASSERT_TRUE(run.waitFor([&] { return std::regex_search(status(), expected); }, patience, rules))
        << run.written() << "\n" << run.shown();

    const struct {
        std::string id;
        std::string said;
    } refused[] = {
        {std::string(300, 'a'), "/brand: a brand id is at most 128 characters, not 300"},
        {"caf\xC3\xA9", "/brand: a brand id is letters, digits, '-', '_' and '.'"},
        {"..", "/brand: a brand id is not . or .. alone"},
    };
    run.resize(60, 20);
    for (const auto& each : refused) {
        SCOPED_TRACE(each.said);
        run.type("/brand " + each.id + "\r");
        // The rule whole on the status line at 60 columns (the id after it, where there is room).
        EXPECT_TRUE(run.waitFor([&] { return status().rfind(each.said, 0) == 0; }, patience, rules))
            << status() << "\n" << run.shown();
    }
    run.type("/quit\r");
    EXPECT_EQ(run.waitForExit(30.0), 0);
}

// Whether the words stand on the screen in this order, across as many rows as the drawing wraps
// them into (a cell's text wraps at its own width, which the terminal's size decides).
bool showsWords(const orvanta::testing::TerminalEmulator& screen, const std::string& words) {
    std::string shown;
    for (int r = 0; r < screen.rows(); ++r) {
        std::string row;
        for (int c = 0; c < screen.columns(); ++c) {
            const auto& cell = screen.at(r, c);
            // Box edges and blank cells are no words.
            row += (cell.size() == 1 && std::isalnum(static_cast<unsigned char>(cell[0]))) ||
                           cell == "." || cell == "'" || cell == ","
                       ? cell
                       : std::string(" ");
        }
        shown += row + " ";
    }
    std::string collapsed;
    for (const char c : shown) {
        if (c == ' ' && (collapsed.empty() || collapsed.back() == ' ')) continue;
        collapsed += c;
    }
    return collapsed.find(words) != std::string::npos;
}

// Each kind of message an agent's side sends is drawn by its own cell, in the strict back end's
// protocol forms: the agent's secure-form invitation (its title, where the form stands and its
// fill-form button), a message of the service's controller and the row the agent's close leaves. The library's error
// for a message without a cell is never on the screen.
TEST_F(StrictDemoScriptTest, AFormInvitationAControllersMessageAndTheResolveRowAreDrawn) {
    TerminalRun run(hostArguments(directory.path() / "container"), 60, 24);
    constexpr double patience = 60.0;
    ASSERT_TRUE(run.started());
    std::string missingCell;
    const auto rules = [&] {
        checkTerminalScreen(run.screen(), "");
        if (run.shows("No cell is registered")) missingCell = run.shown();
    };
    ASSERT_TRUE(run.waitForScreen()) << run.shown();
    run.type("Hello there\r");
    ASSERT_TRUE(run.waitFor([&] { return run.shows("You said: Hello there"); }, patience, rules)) << run.shown();
    const auto conversations = backend->control("GET", std::string("/control/conversations?brandId=") + DemoBrand);
    ASSERT_EQ(conversations.size(), 1u) << conversations.dump();
    const std::string dialogId = conversations[0]["dialogId"];

    const struct {
        const char* what;
        const char* path;
        nlohmann::json request;
        std::vector<std::string> drawn;
    } steps[] = {
        {"form", "/control/agent/form", {{"dialogId", dialogId}, {"title", "Card details"}},
         {"Card details", "Please fill in this secure form"}},
        {"controller", "/control/controller/message", {{"dialogId", dialogId}, {"text", "Moved to billing"}},
         {"Moved to billing"}},
        {"close", "/control/conversations/close", {{"dialogId", dialogId}, {"reason", "AGENT"}},
         {"ended the conversation on"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        backend->control("POST", step.path, step.request.dump());
        EXPECT_TRUE(run.waitFor(
            [&] {
                for (const auto& words : step.drawn)
                    if (!showsWords(run.screen(), words)) return false;
                return true;
            },
            patience, rules))
            << run.shown();
        if (std::string(step.what) != "form") continue;
        // The form's button answers a tap with its loading look: the form opens nowhere here.
        const auto loading = [&] { return run.shows("⋯") && drawnNumber(run.screen(), "Fill in form") == 0; };
        // Tried again should a tap not reach the button (once loading it has no number to tap).
        for (int attempt = 0; attempt < 3 && !loading(); ++attempt) {
            ASSERT_NO_FATAL_FAILURE(tapDrawn(run, "Fill in form", patience, rules));
            run.waitFor(loading, 5.0, rules);
        }
        EXPECT_TRUE(loading()) << run.shown();
    }
    EXPECT_EQ(missingCell, "");
    run.type("/quit\r");
    EXPECT_EQ(run.waitForExit(30.0), 0);
}

// At the smallest terminal an off-hours banner lies over the list's top and the newest message
// (the text sent: the agents are away) stays in view under it: its text below the banner's box,
// its time right under its bubble.
TEST_F(DemoScriptTest, AtTheSmallestTerminalABannerLeavesTheNewestMessageInView) {
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    backend->control("POST", "/control/brands/settings",
                     nlohmann::json{{"brandId", DemoBrand}, {"offHoursUntil", now + 3 * 3600 * 1000}}.dump());
    TerminalRun run(hostArguments(directory.path() / "container"), 40, 12);
    constexpr double patience = 60.0;
    ASSERT_TRUE(run.started());
    const auto rules = [&] { checkTerminalScreen(run.screen(), ""); };
    ASSERT_TRUE(run.waitForScreen("Write a me")) << run.shown();
    const auto bannerFoot = [&run] {
        const auto [r, c] = run.screen().find("An agent will respond");
        if (r < 0) return -1;
        int left = c;
        while (left > 0 && run.screen().at(r, left) != "│") --left;
        int bottom = r;
        while (bottom + 1 < run.screen().rows() && run.screen().at(bottom, left) != "╰") ++bottom;
        return run.screen().at(bottom, left) == "╰" ? bottom : -1;
    };
    run.type("Hi\r");
    ASSERT_TRUE(run.waitFor([&] { return bannerFoot() >= 0; }, patience, rules)) << run.shown();
    const auto newestInView = [&] {
        const int foot = bannerFoot();
        return foot >= 0 && run.screen().find("Hi ").first > foot && timeShownUnder(run.screen(), "Hi ");
    };
    EXPECT_TRUE(run.waitFor(newestInView, patience, rules)) << run.shown();
    run.type("/quit\r");
    EXPECT_EQ(run.waitForExit(ConsoleLeaveBound), 0) << run.shown();
}

// The dialog of the brand's open conversation, "" when none is open.
std::string openDialog(LocalBackend& backend) {
    for (const auto& conversation : backend.control("GET", std::string("/control/conversations?brandId=") + DemoBrand)) {
        if (conversation["closeReason"].is_null()) return conversation.value("dialogId", "");
    }
    return {};
}

// Waits for the screen, sends a first text and waits for the agent's answer: the conversation
// is open at the service then. At any width: the composer's hint is cut at 40 columns, and the
// answer may wrap.
void openedWithAText(TerminalRun& run, double patience, const std::function<void()>& rules) {
    ASSERT_TRUE(run.waitForScreen("Write a me")) << run.shown();
    run.type("Hello there\r");
    ASSERT_TRUE(run.waitFor([&] { return showsWords(run.screen(), "You said Hello there"); }, patience, rules))
        << run.shown();
}

// After the agent closed the conversation, a text typed at the terminal opens a new one, and a
// photo sent in it is delivered and said so: the conversation the console judges photos by
// follows the brand's new conversation, so nothing is said "not sent" of a photo the screen draws
// as delivered. A second photo goes as well.
TEST_F(DemoScriptTest, APhotoSentAfterTheConversationWasClosedAndReopenedIsSaidDelivered) {
    TerminalRun run(hostArguments(directory.path() / "container"), 60, 24);
    constexpr double patience = 60.0;
    ASSERT_TRUE(run.started());
    const auto rules = [&] { checkTerminalScreen(run.screen(), ""); };
    ASSERT_NO_FATAL_FAILURE(openedWithAText(run, patience, rules));
    const std::string closed = openDialog(*backend);
    backend->control("POST", "/control/conversations/close", nlohmann::json{{"dialogId", closed}, {"reason", "AGENT"}}.dump());
    ASSERT_TRUE(run.waitFor([&] { return showsWords(run.screen(), "ended the conversation on"); }, patience, rules))
        << run.shown();
    run.type("Open it again\r");
    ASSERT_TRUE(run.waitFor([&] { return run.shows("You said: Open it again"); }, patience, rules)) << run.shown();
    ASSERT_NE(openDialog(*backend), closed);
    ASSERT_NE(openDialog(*backend), "");
    for (int photo = 1; photo <= 2; ++photo) {
        SCOPED_TRACE(photo);
        const auto before = run.written().size();
        ASSERT_NO_FATAL_FAILURE(sendThePhoto(run, patience, rules));
        EXPECT_FALSE(saidSince(run, "was not sent", before)) << run.written().substr(before);
    }
    // Both went to the new conversation. The status line's words can name the first photo while
    // the second still waits its turn behind it, so the wait ends on the back end's record.
    const auto files = [&] {
        int count = 0;
        for (const auto& event : backend->control("GET", "/control/conversations/reports?dialogId=" + openDialog(*backend))) {
            if (event["event"].value("contentType", "") == "hosted/file") ++count;
        }
        return count;
    };
    EXPECT_TRUE(run.waitFor([&] { return files() >= 2; }, patience)) << files();
    EXPECT_EQ(files(), 2);
    run.type("/quit\r");
    EXPECT_EQ(run.waitForExit(30.0), 0);
}

// A folder nothing can be written in while it lives: read-only for its owner, and for root (whom
// modes do not stop) immutable. Empty reason when it is so.
class UnwritableFolder {
public:
    explicit UnwritableFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
        if (::geteuid() != 0) {
            std::filesystem::permissions(folder_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec,
                                         std::filesystem::perm_options::replace);
            cause_ = "Permission denied";
            return;
        }
        fd_ = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int flags = 0;
        if (fd_ < 0 || ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) != 0) {
            reason_ = "the folder's flags cannot be read here";
            return;
        }
        flags |= FS_IMMUTABLE_FL;
        if (::ioctl(fd_, FS_IOC_SETFLAGS, &flags) != 0) {
            reason_ = "this file system makes no folder immutable";
            return;
        }
        immutable_ = true;
        cause_ = "Operation not permitted";
    }
    ~UnwritableFolder() {
        if (immutable_) {
            int flags = 0;
            if (::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
                flags &= ~FS_IMMUTABLE_FL;
                ::ioctl(fd_, FS_IOC_SETFLAGS, &flags);
            }
        }
        if (fd_ >= 0) ::close(fd_);
        std::error_code ignored;
        if (::geteuid() != 0) std::filesystem::permissions(folder_, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace, ignored);
    }
    const std::string& reason() const { return reason_; }
    // The system's words for a write refused there.
    const std::string& cause() const { return cause_; }

private:
    std::filesystem::path folder_;
    int fd_ = -1;
    bool immutable_ = false;
    std::string reason_;
    std::string cause_;
};

// A reset that fails at its first step, the settings folder taking no file, is said on the status
// line at the smallest terminal with its cause, the library's own words for it: the library's
// lines of that step, which arrive after the failure, do not take its place, nor do the library's
// later failures to write there, in every frame until the person does something else.
TEST_F(DemoScriptTest, AFailedResetStaysOnTheStatusLineWithItsCause) {
    const auto container = directory.path() / "container";
    TerminalRun run(hostArguments(container), 40, 12);
    ASSERT_TRUE(run.started());
    const auto rules = [&] { checkTerminalScreen(run.screen(), ""); };
    const auto status = [&run] { return run.screen().line(run.screen().rows() - 2); };
    ASSERT_TRUE(run.waitForScreen("[Send]")) << run.shown();
    run.type("Hello there\r");
    ASSERT_TRUE(run.waitFor([&] { return run.shows("You said:"); }, 60.0, rules)) << run.shown();
    const auto settings = container / "Library" / "Preferences";
    ASSERT_TRUE(std::filesystem::is_directory(settings)) << settings;
    const UnwritableFolder unwritable(settings);
    if (!unwritable.reason().empty()) GTEST_SKIP() << unwritable.reason();
    run.type("/reset\r");
    // Settled: what the step logged has been read by then.
    const std::string said = "Reset failed: " + unwritable.cause();
    ASSERT_TRUE(run.waitFor([&] { return status() == said; }, 20.0, rules)) << status() << "\n" << run.shown();
    // An agent's text has the library write its settings there meanwhile, which fails; the
    // reset's words stay past the status line's 15 s all the same.
    backend->control("POST", "/control/agent/message", nlohmann::json{{"dialogId", openDialog(*backend)}, {"text", "Still here"}}.dump());
    int looks = 0;
    run.waitFor([] { return false; }, 17.0, [&] {
        rules();
        ++looks;
        EXPECT_EQ(status(), said) << "look " << looks << "\n" << run.shown();
    });
    EXPECT_GT(looks, 0);
    // Once the person has done something else, they go.
    run.type("/scroll bottom\r");
    EXPECT_TRUE(run.waitFor([&] { return status() != said; }, 20.0, rules)) << run.shown();
    run.type("/quit\r");
    EXPECT_EQ(run.waitForExit(ConsoleLeaveBound), 0) << run.shown();
}

// A number drawn for a target keeps naming it while it is drawn: a banner coming over the list
// after the form's invitation was drawn takes a number of its own, and the form's button keeps the
// one it was drawn with, which a tap then reaches.
TEST_F(DemoScriptTest, ABannerComingUpLeavesTheNumbersDrawnWhereTheyWere) {
    TerminalRun run(hostArguments(directory.path() / "container"), 60, 24);
    constexpr double patience = 60.0;
    ASSERT_TRUE(run.started());
    const auto rules = [&] { checkTerminalScreen(run.screen(), ""); };
    ASSERT_NO_FATAL_FAILURE(openedWithAText(run, patience, rules));
    // A banner's number ends its text's last row, inside its box.
    const auto bannerNumber = [&] {
        const std::regex mark("\\[([0-9]+)\\] *│");
        std::smatch found;
        const std::string text = run.shown();
        return std::regex_search(text, found, mark) ? std::stoi(found[1]) : 0;
    };
    // The time-to-respond banner the first text may have brought has gone.
    ASSERT_TRUE(run.waitFor([&] { return bannerNumber() == 0; }, patience, rules)) << run.shown();
    const std::string dialogId = openDialog(*backend);
    backend->control("POST", "/control/agent/form", nlohmann::json{{"dialogId", dialogId}, {"title", "Card details"}}.dump());
    int form = 0;
    ASSERT_TRUE(run.waitFor([&] { return (form = drawnNumber(run.screen(), "Fill in form")) > 0; }, patience, rules))
        << run.shown();
    const int share = drawnNumber(run.screen(), "Share photo");
    ASSERT_GT(share, 0) << run.shown();
    // A banner over the list: the brand's agents are away for a while.
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    backend->control("POST", "/control/brands/settings",
                     nlohmann::json{{"brandId", DemoBrand}, {"offHoursUntil", now + 3 * 3600 * 1000}}.dump());
    backend->control("POST", "/control/conversations/ttr",
                     nlohmann::json{{"dialogId", dialogId}, {"ttrType", "URGENT"}, {"value", 600}}.dump());
    int banner = 0;
    ASSERT_TRUE(run.waitFor([&] { return (banner = bannerNumber()) > 0; }, patience, rules)) << run.shown();
    EXPECT_NE(banner, form);
    EXPECT_EQ(drawnNumber(run.screen(), "Fill in form"), form) << run.shown();
    EXPECT_EQ(drawnNumber(run.screen(), "Share photo"), share) << run.shown();
    // The number read before the banner came taps the form's button: it shows its loader.
    run.type("/tap " + std::to_string(form) + "\r");
    EXPECT_TRUE(run.waitFor([&] { return run.shows("⋯") && drawnNumber(run.screen(), "Fill in form") == 0; }, patience, rules))
        << run.shown();
    run.type("/quit\r");
    EXPECT_EQ(run.waitForExit(30.0), 0);
}

// An address of another scheme than the web's is plain text in an agent's text (no number), and
// the console is asked about one only when a card's button links to it: it refuses it in words.
TEST_F(DemoScriptTest, AnApplicationsLinkIsAskedAboutFromACardsButtonAndRefused) {
    TerminalRun run(hostArguments(directory.path() / "container"), 60, 24);
    constexpr double patience = 60.0;
    ASSERT_TRUE(run.started());
    const auto rules = [&] { checkTerminalScreen(run.screen(), ""); };
    ASSERT_NO_FATAL_FAILURE(openedWithAText(run, patience, rules));
    const std::string dialogId = openDialog(*backend);
    backend->control("POST", "/control/agent/message",
                     nlohmann::json{{"dialogId", dialogId}, {"text", "Open myapp://orders to see it"}}.dump());
    ASSERT_TRUE(run.waitFor([&] { return run.shows("myapp://orders to see it"); }, patience, rules)) << run.shown();
    EXPECT_FALSE(run.shows("orders[")) << run.shown();
    const nlohmann::json card{
        {"type", "vertical"},
        {"elements", nlohmann::json::array({{{"type", "button"},
                                             {"title", "Open the app"},
                                             {"click", {{"actions", nlohmann::json::array({{{"type", "link"}, {"uri", "myapp://orders"}}})}}}}})}};
    backend->control("POST", "/control/agent/event",
                     nlohmann::json{{"dialogId", dialogId}, {"event", {{"type", "RichContentEvent"}, {"content", card}}}}.dump());
    const auto before = run.written().size();
    ASSERT_NO_FATAL_FAILURE(tapDrawn(run, "Open the app", patience, rules));
    EXPECT_TRUE(run.waitFor([&] { return saidSince(run, "The console opens no myapp: links", before); }, patience, rules))
        << run.written().substr(before) << "\n" << run.shown();
    run.type("/quit\r");
    EXPECT_EQ(run.waitForExit(30.0), 0);
}

// The off-hours banner over the list at the top of what it shows (the brand's agents are away for
// three hours), after a first text; the agent's card with its two buttons under it. The dialog.
std::string offHoursWithACard(LocalBackend& backend, TerminalRun& run, double patience, const std::function<void()>& rules) {
    openedWithAText(run, patience, rules);
    if (::testing::Test::HasFatalFailure()) return {};
    const std::string dialogId = openDialog(backend);
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    backend.control("POST", "/control/brands/settings",
                    nlohmann::json{{"brandId", DemoBrand}, {"offHoursUntil", now + 3 * 3600 * 1000}}.dump());
    backend.control("POST", "/control/conversations/ttr",
                    nlohmann::json{{"dialogId", dialogId}, {"ttrType", "URGENT"}, {"value", 600}}.dump());
    EXPECT_TRUE(run.waitFor([&] { return run.shows("An agent will respond"); }, patience, rules)) << run.shown();
    const auto button = [](const std::string& title, const std::string& text) {
        return nlohmann::json{{"type", "button"},
                              {"title", title},
                              {"click", {{"actions", nlohmann::json::array({{{"type", "publishText"}, {"text", text}}})}}}};
    };
    const nlohmann::json card{{"type", "vertical"},
                              {"elements", nlohmann::json::array({{{"type", "text"}, {"text", "What would you like to see?"}},
                                                                  button("A photo", "Show me a photo"),
                                                                  button("A link", "Send me a link")})}};
    backend.control("POST", "/control/agent/event",
                    nlohmann::json{{"dialogId", dialogId}, {"event", {{"type", "RichContentEvent"}, {"content", card}}}}.dump());
    EXPECT_TRUE(run.waitFor([&] { return drawnNumber(run.screen(), "A link") > 0; }, patience, rules)) << run.shown();
    return dialogId;
}

// The agent's text, done once it is drawn.
void agentSays(LocalBackend& backend, TerminalRun& run, const std::string& dialogId, const std::string& text,
               double patience, const std::function<void()>& rules) {
    backend.control("POST", "/control/agent/message", nlohmann::json{{"dialogId", dialogId}, {"text", text}}.dump());
    ASSERT_TRUE(run.waitFor([&] { return run.shows(text); }, patience, rules)) << run.shown();
}

// A scroll typed at the terminal, done once the screen shows something else (at most a few seconds:
// at an end of the list nothing moves).
void scrolled(TerminalRun& run, const std::string& where, const std::function<void()>& rules) {
    const auto before = run.shown();
    run.type("/scroll " + where + "\r");
    run.waitFor([&] { return run.shown() != before; }, 5.0, rules);
}

// The number at the end of the banner's text, inside its box; 0 when none is drawn.
int bannerNumber(const orvanta::testing::TerminalEmulator& screen) {
    const std::regex mark("\\[([0-9]+)\\] *│");
    std::smatch found;
    const std::string text = screen.text();
    return std::regex_search(text, found, mark) ? std::stoi(found[1]) : 0;
}

// A banner and the scroll button are drawn over the list: while the list moves under them (texts
// arriving at its end, scrolls up and down) each keeps the number it was first drawn with for as
// long as it is drawn, frame after frame, and the scroll button's number taps it.
TEST_F(DemoScriptTest, ABannerAndTheScrollButtonKeepTheirNumbersWhileTheListMovesUnderThem) {
    TerminalRun run(hostArguments(directory.path() / "container"), 60, 24);
    constexpr double patience = 60.0;
    ASSERT_TRUE(run.started());
    // The number each was drawn with in the last frame looked at (0: not drawn there).
    int banner = 0;
    int scrollButton = 0;
    int frames = 0;
    const auto follow = [&run](int& kept, int now, const char* what) {
        if (kept > 0 && now > 0) {
            EXPECT_EQ(now, kept) << what << "\n" << run.shown();
        }
        kept = now;
    };
    const auto numbersStay = [&] {
        checkTerminalFaults(run.screen(), "");
        ++frames;
        follow(banner, bannerNumber(run.screen()), "the banner");
        follow(scrollButton, drawnNumber(run.screen(), "Scroll message"), "the scroll button");
    };
    const std::string dialogId = offHoursWithACard(*backend, run, patience, numbersStay);
    ASSERT_FALSE(HasFatalFailure());
    for (int i = 1; i <= 6; ++i) ASSERT_NO_FATAL_FAILURE(agentSays(*backend, run, dialogId, "Agent text " + std::to_string(i), patience, numbersStay));
    for (int page = 0; page < 20 && drawnNumber(run.screen(), "Scroll message") == 0; ++page) scrolled(run, "up", numbersStay);
    ASSERT_GT(scrollButton, 0) << run.shown();
    for (const char* where : {"up", "up", "down", "up"}) scrolled(run, where, numbersStay);
    ASSERT_GT(banner, 0) << run.shown();
    ASSERT_GT(scrollButton, 0) << run.shown();
    // The number read from the screen taps the scroll button: the list goes back to its end.
    run.type("/tap " + std::to_string(scrollButton) + "\r");
    EXPECT_TRUE(run.waitFor([&] { return run.shows("Agent text 6") && drawnNumber(run.screen(), "Scroll message") == 0; },
                            patience, numbersStay))
        << run.shown();
    EXPECT_GT(frames, 10);
    run.type("/quit\r");
    EXPECT_EQ(run.waitForExit(ConsoleLeaveBound), 0) << run.shown();
}

// The banner's box as drawn: whole, at the top of the list, around its words and its number
// alone (no other target's number or title written into it). Nothing when its words are not drawn.
void checkBannerWhole(const orvanta::testing::TerminalEmulator& screen, const std::string& words) {
    const auto [r, c] = screen.find(words);
    if (r < 0) return;
    int left = c;
    while (left > 0 && screen.at(r, left) != "│") --left;
    int right = c;
    while (right + 1 < screen.columns() && screen.at(r, right) != "│") ++right;
    int top = r;
    while (top > 0 && screen.at(top, left) == "│") --top;
    int bottom = r;
    while (bottom + 1 < screen.rows() && screen.at(bottom, left) == "│") ++bottom;
    ASSERT_EQ(screen.at(top, left), "╭") << screen.text();
    ASSERT_EQ(screen.at(top, right), "╮") << screen.text();
    ASSERT_EQ(screen.at(bottom, left), "╰") << screen.text();
    ASSERT_EQ(screen.at(bottom, right), "╯") << screen.text();
    EXPECT_EQ(top, 0) << screen.text();
    std::string inside;
    for (int row = top; row <= bottom; ++row) {
        for (int column = left + 1; column < right; ++column) {
            const auto& cell = screen.at(row, column);
            if (row == top || row == bottom) {
                EXPECT_EQ(cell, "─") << "row " << row << "\n" << screen.text();
            } else {
                inside += cell;
            }
        }
        if (row != top && row != bottom) {
            EXPECT_EQ(screen.at(row, right), "│") << "row " << row << "\n" << screen.text();
        }
    }
    static const std::regex own("^ *An agent will respond[^\\[\\]]*\\[[0-9]+\\] *$");
    EXPECT_TRUE(std::regex_search(inside, own)) << inside << "\n" << screen.text();
}

// The off-hours banner is drawn over the list, whole, in every frame while the list moves under
// it: a card's buttons going under it are covered, not written into it; and a button it covers
// is no target: its number names nothing.
TEST_F(DemoScriptTest, ABannerIsDrawnWholeOverTheListAndWhatItCoversIsNoTarget) {
    TerminalRun run(hostArguments(directory.path() / "container"), 60, 24);
    constexpr double patience = 60.0;
    ASSERT_TRUE(run.started());
    const auto bannerWhole = [&] {
        checkTerminalFaults(run.screen(), "");
        checkBannerWhole(run.screen(), "An agent will respond");
    };
    const std::string dialogId = offHoursWithACard(*backend, run, patience, bannerWhole);
    ASSERT_FALSE(HasFatalFailure());
    const int link = drawnNumber(run.screen(), "A link");
    ASSERT_GT(link, 0) << run.shown();
    // The card's button goes under the banner as the agent's texts push the list up (the card's
    // time still in view under it): once it is no longer drawn, its number taps nothing.
    bool tapped = false;
    for (int i = 1; i <= 6; ++i) {
        ASSERT_NO_FATAL_FAILURE(agentSays(*backend, run, dialogId, "Agent text " + std::to_string(i), patience, bannerWhole));
        if (tapped || run.shows("A link")) continue;
        const auto before = run.written().size();
        run.type("/tap " + std::to_string(link) + "\r");
        EXPECT_TRUE(run.waitFor([&] { return saidSince(run, "drawn with the number " + std::to_string(link), before); }, patience, bannerWhole))
            << run.written().substr(before) << "\n" << run.shown();
        tapped = true;
    }
    EXPECT_TRUE(tapped) << run.shown();
    for (const char* where : {"up", "up", "up", "down", "down", "bottom"}) scrolled(run, where, bannerWhole);
    // Nothing was tapped: the card's button would have sent its text.
    EXPECT_FALSE(run.shows("Send me a link")) << run.shown();
    run.type("/quit\r");
    EXPECT_EQ(run.waitForExit(ConsoleLeaveBound), 0) << run.shown();
}

// A check for every frame: each target named, where it is drawn, is drawn with its number.
std::function<void()> drawnWithTheirNumbers(TerminalRun& run, std::vector<std::pair<std::string, int>> numbers) {
    return [&run, numbers = std::move(numbers)] {
        for (const auto& [title, number] : numbers) {
            const int drawn = drawnNumber(run.screen(), title);
            if (drawn > 0 && drawn != number)
                ADD_FAILURE() << "[" << title << "] drawn with " << drawn << ", not " << number << ", frame "
                              << run.framesJudged() << "\n" << run.shown();
        }
    };
}

// Stops judging every frame (some were judged) and leaves.
void judgedAndLeft(TerminalRun& run) {
    run.judgeEveryFrame({});
    EXPECT_GT(run.framesJudged(), 0);
    run.type("/quit\r");
    EXPECT_EQ(run.waitForExit(ConsoleLeaveBound), 0) << run.shown();
}

// A banner on its way out goes whole: no frame draws what is left of it at the top of the list
// (its bottom edge) while it leaves. The off-hours banner leaves at the time it names, a few
// seconds after it came, at each size.
TEST_F(DemoScriptTest, ABannerOnItsWayOutIsDrawnWholeOrNotAtAll) {
    for (const auto& [columns, rows] : {std::pair{40, 12}, {60, 24}, {120, 40}}) {
        const std::string size = std::to_string(columns) + "x" + std::to_string(rows);
        SCOPED_TRACE(size);
        TerminalRun run(hostArguments(directory.path() / ("container-" + size)), columns, rows);
        constexpr double patience = 60.0;
        ASSERT_TRUE(run.started());
        int looks = 0;
        const auto rules = [&] {
            ++looks;
            checkTerminalScreen(run.screen(), "look " + std::to_string(looks) + ": ");
        };
        ASSERT_TRUE(run.waitForScreen("[Send]")) << run.shown();
        run.judgeEveryFrame(rules);
        run.type("Hello there\r");
        ASSERT_TRUE(run.waitFor([&] { return run.shows("You said:"); }, patience)) << run.shown();
        const std::string dialogId = openDialog(*backend);
        // More than the list shows: it shows its end.
        for (int i = 1; i <= 4; ++i)
            ASSERT_NO_FATAL_FAILURE(agentSays(*backend, run, dialogId, "Agent text " + std::to_string(i), patience, {}));
        for (int round = 0; round < 2; ++round) {
            const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
            backend->control("POST", "/control/brands/settings",
                             nlohmann::json{{"brandId", DemoBrand}, {"offHoursUntil", now + 3000}}.dump());
            backend->control("POST", "/control/conversations/ttr",
                             nlohmann::json{{"dialogId", dialogId}, {"ttrType", "URGENT"}, {"value", 600}}.dump());
            ASSERT_TRUE(run.waitFor([&] { return run.shows("An agent will respond"); }, patience)) << run.shown();
            // Nothing of a box at the list's left edge, where only a banner's is drawn.
            const auto bannerGone = [&] {
                for (int r = 0; r < run.screen().rows(); ++r) {
                    const auto& cell = run.screen().at(r, 0);
                    if (cell == "╭" || cell == "│" || cell == "╰") return false;
                }
                return true;
            };
            ASSERT_TRUE(run.waitFor(bannerGone, patience)) << run.shown();
            // The frames after it went.
            run.waitFor([] { return false; }, 1.5);
        }
        judgedAndLeft(run);
        backend->control("POST", "/control/conversations/close", nlohmann::json{{"dialogId", dialogId}, {"reason", "AGENT"}}.dump());
    }
}

// A card's buttons and the composer's keep their numbers across a resize, in every frame drawn
// while the terminal grows and shrinks: the rows moved, the targets did not change.
TEST_F(DemoScriptTest, ACardsButtonsKeepTheirNumbersAcrossAResize) {
    TerminalRun run(hostArguments(directory.path() / "container"), 60, 24);
    constexpr double patience = 60.0;
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.waitForScreen()) << run.shown();
    // A text above the card that takes more rows at one width than at another.
    run.type("Where is my order? It was due on Monday and the tracking page has said nothing since then.\r");
    ASSERT_TRUE(run.waitFor([&] { return run.shows("You said: Where"); }, patience)) << run.shown();
    const std::string dialogId = openDialog(*backend);
    backend->control("POST", "/control/agent/event",
                     nlohmann::json{{"dialogId", dialogId},
                                    {"event", {{"type", "RichContentEvent"}, {"content", nlohmann::json::parse(R"({
                                        "type": "vertical", "elements": [
                                            {"type": "text", "text": "What would you like to see?"},
                                            {"type": "button", "title": "A photo", "click": {"actions": [{"type": "publishText", "text": "Show me a photo"}]}},
                                            {"type": "button", "title": "A link", "click": {"actions": [{"type": "publishText", "text": "Send me a link"}]}}]})")}}}}
                         .dump());
    ASSERT_TRUE(run.waitFor([&] { return drawnNumber(run.screen(), "A link") > 0; }, patience)) << run.shown();
    const int photo = drawnNumber(run.screen(), "A photo");
    const int link = drawnNumber(run.screen(), "A link");
    const int share = drawnNumber(run.screen(), "Share photo");
    ASSERT_GT(photo, 0) << run.shown();
    ASSERT_GT(share, 0) << run.shown();
    run.judgeEveryFrame(drawnWithTheirNumbers(run, {{"A photo", photo}, {"A link", link}, {"Share photo", share}}));
    for (const auto& [columns, rows] : {std::pair{100, 30}, {60, 24}, {120, 40}}) {
        run.resize(columns, rows);
        ASSERT_TRUE(run.waitFor([&] { return run.screen().columns() == columns && drawnNumber(run.screen(), "A link") > 0; }, 20.0))
            << run.shown();
        run.waitFor([] { return false; }, 0.5);
    }
    judgedAndLeft(run);
}

// The photo and the composer's button keep the numbers they were drawn with when the photo viewer
// that covered them closes, in every frame drawn after it: the README's `[1 Share photo]` stays.
TEST_F(DemoScriptTest, WhatThePhotoViewerCoveredKeepsItsNumbersWhenItCloses) {
    TerminalRun run(hostArguments(directory.path() / "container"), 100, 30);
    constexpr double patience = 120.0;
    ASSERT_TRUE(run.started());
    const auto rules = [&] { checkTerminalScreen(run.screen(), ""); };
    ASSERT_TRUE(run.waitForScreen()) << run.shown();
    ASSERT_NO_FATAL_FAILURE(downloadTheAgentsPhoto(run, patience, rules));
    ASSERT_TRUE(run.waitFor([&] { return run.shows("Here is a photo") && drawnNumber(run.screen(), "") > 0; }, patience, rules))
        << run.shown();
    const int photo = drawnNumber(run.screen(), "");
    const int share = drawnNumber(run.screen(), "Share photo");
    EXPECT_EQ(share, 1) << run.shown();
    run.type("/tap " + std::to_string(photo) + "\r");
    ASSERT_TRUE(run.waitFor([&] { return drawnNumber(run.screen(), "Back") > 0; }, patience, rules)) << run.shown();
    const int back = drawnNumber(run.screen(), "Back");
    run.judgeEveryFrame(drawnWithTheirNumbers(run, {{"Share photo", share}, {"", photo}}));
    run.type("/tap " + std::to_string(back) + "\r");
    ASSERT_TRUE(run.waitFor([&] { return run.shows("Write a message") && drawnNumber(run.screen(), "") > 0; }, patience))
        << run.shown();
    run.waitFor([] { return false; }, 1.0);
    judgedAndLeft(run);
}

// A new /photo is said at once on the status line, while the console works the photo menu for it:
// what was said of the photo before ("delivered") is not left there while the new one goes, here
// one the object store refuses.
TEST_F(DemoScriptTest, ANewPhotoIsSaidAtOnceAndLeavesNothingSaidOfTheOneBefore) {
    TerminalRun run(hostArguments(directory.path() / "container"), 60, 24);
    constexpr double patience = 60.0;
    ASSERT_TRUE(run.started());
    const auto rules = [&] { checkTerminalScreen(run.screen(), ""); };
    const auto status = [&run] { return run.screen().line(run.screen().rows() - 2); };
    ASSERT_TRUE(run.waitForScreen()) << run.shown();
    ASSERT_NO_FATAL_FAILURE(sendThePhoto(run, patience, rules));
    ASSERT_NE(status().find("was delivered"), std::string::npos) << status();
    backend->control("POST", "/control/faults", nlohmann::json{{"endpoint", "objectStore"}, {"status", 500}, {"count", 1}}.dump());
    const auto before = run.written().size();
    run.type("/photo " + demoPhoto() + "\r");
    int looks = 0;
    const auto nothingOfTheOneBefore = [&] {
        rules();
        ++looks;
        EXPECT_EQ(status().find("delivered"), std::string::npos) << "look " << looks << "\n" << run.shown();
    };
    EXPECT_TRUE(run.waitFor([&] { return status().find("not sent") != std::string::npos; }, patience, nothingOfTheOneBefore))
        << run.shown();
    EXPECT_GT(looks, 1);
    EXPECT_TRUE(saidSince(run, "sending the photo demo-photo.png...", before)) << run.written().substr(before);
    run.type("/quit\r");
    EXPECT_EQ(run.waitForExit(30.0), 0);
}

// The agent's card with its text and two buttons, then a text of the agent's: one blank row lies
// between the card (its box and the time right under it) and the next message, as between any two.
TEST_F(DemoScriptTest, ACardAndTheNextMessageHaveOneBlankRowBetweenThem) {
    for (const auto& [columns, rows] : {std::pair{60, 24}, {120, 40}}) {
        const std::string size = std::to_string(columns) + "x" + std::to_string(rows);
        SCOPED_TRACE(size);
        TerminalRun run(hostArguments(directory.path() / ("container-" + size)), columns, rows);
        constexpr double patience = 60.0;
        ASSERT_TRUE(run.started());
        const auto rules = [&] { checkTerminalScreen(run.screen(), ""); };
        ASSERT_NO_FATAL_FAILURE(openedWithAText(run, patience, rules));
        const std::string dialogId = openDialog(*backend);
        backend->control("POST", "/control/agent/event",
                         nlohmann::json{{"dialogId", dialogId},
                                        {"event", {{"type", "RichContentEvent"}, {"content", nlohmann::json::parse(R"({
                                            "type": "vertical", "elements": [
                                                {"type": "text", "text": "What would you like to see?"},
                                                {"type": "button", "title": "A photo", "click": {"actions": [{"type": "publishText", "text": "Show me a photo"}]}},
                                                {"type": "button", "title": "A link", "click": {"actions": [{"type": "publishText", "text": "Send me a link"}]}}]})")}}}}
                             .dump());
        ASSERT_TRUE(run.waitFor([&] { return drawnNumber(run.screen(), "A link") > 0; }, patience, rules)) << run.shown();
        ASSERT_NO_FATAL_FAILURE(agentSays(*backend, run, dialogId, "After the card", patience, rules));
        const auto& screen = run.screen();
        // The card's box: its foot is the first bottom edge under its last button.
        const auto [button, at] = screen.find("A link]");
        ASSERT_GE(button, 0) << run.shown();
        int left = at;
        while (left > 0 && screen.at(button, left) != "│") --left;
        int foot = button;
        while (foot + 1 < screen.rows() && screen.at(foot, left) != "╰") ++foot;
        ASSERT_EQ(screen.at(foot, left), "╰") << run.shown();
        // Its time right under it, a blank row, then the next message's box.
        EXPECT_TRUE(timeShownUnder(screen, "What would you like")) << run.shown();
        const auto next = screen.find("After the card");
        ASSERT_GT(next.first, foot) << run.shown();
        EXPECT_EQ(screen.line(foot + 2), "") << run.shown();
        EXPECT_EQ(next.first, foot + 4) << run.shown();
        run.type("/quit\r");
        EXPECT_EQ(run.waitForExit(ConsoleLeaveBound), 0) << run.shown();
        // The next size's console opens a conversation of its own.
        backend->control("POST", "/control/conversations/close", nlohmann::json{{"dialogId", dialogId}, {"reason", "AGENT"}}.dump());
    }
}


// The rows of the screen where a text of yours (its bubble's first row) and a photo's box start:
// the order the conversation draws them in.
int rowOfYourText(const orvanta::testing::TerminalEmulator& screen, const std::string& text) {
    for (int r = 0; r < screen.rows(); ++r) {
        if (screen.line(r).find("│ " + text) != std::string::npos) return r;
    }
    return -1;
}

int rowOfAPhotoBox(const orvanta::testing::TerminalEmulator& screen) {
    for (int r = 0; r < screen.rows(); ++r) {
        if (screen.line(r).find("┌") != std::string::npos) return r;
    }
    return -1;
}

// Texts typed right after /photo, in the same keystrokes or while the console works the photo
// menu, go after the photo: the back end holds the photo first, and no frame draws a text of them
// above the photo's box.
TEST_F(DemoScriptTest, TextsTypedAfterAPhotoGoAfterIt) {
    TerminalRun run(hostArguments(directory.path() / "container"), 60, 40);
    constexpr double patience = 60.0;
    ASSERT_TRUE(run.started());
    const std::vector<std::string> after{"First after", "Second after"};
    const auto order = [&] {
        const int photo = rowOfAPhotoBox(run.screen());
        for (const auto& text : after) {
            const int row = rowOfYourText(run.screen(), text);
            if (row >= 0 && photo > row) ADD_FAILURE() << text << " drawn above the photo\n" << run.shown();
        }
    };
    const auto rules = [&] {
        checkTerminalScreen(run.screen(), "");
        order();
    };
    // What of yours the back end holds, in its order (a photo as "(photo)").
    const auto sent = [&] {
        std::vector<std::string> texts;
        const auto conversations = backend->control("GET", std::string("/control/conversations?brandId=") + DemoBrand);
        if (conversations.size() != 1) return texts;
        for (const auto& event : conversations[0]["events"]) {
            const auto& content = event.value("event", nlohmann::json::object());
            if (event["originatorId"] != conversations[0]["consumerId"] || content.value("type", "") != "ContentEvent") continue;
            const auto message = content.find("message");
            texts.push_back(message != content.end() && message->is_string() ? message->get<std::string>() : "(photo)");
        }
        return texts;
    };
    ASSERT_NO_FATAL_FAILURE(openedWithAText(run, patience, rules));
    run.judgeEveryFrame(rules);
    const auto before = run.written().size();
    run.type("/photo " + demoPhoto() + "\r" + after[0] + "\r");
    ASSERT_TRUE(run.waitFor([&] { return saidSince(run, "sending the photo", before); }, patience)) << run.shown();
    run.type(after[1] + "\r");
    ASSERT_TRUE(run.waitFor([&] { return saidSince(run, "was delivered", before) && sent().size() >= 4; }, patience))
        << run.shown();
    EXPECT_GT(run.framesJudged(), 0);
    run.judgeEveryFrame({});
    EXPECT_EQ(sent(), (std::vector<std::string>{"Hello there", "(photo)", after[0], after[1]}));
    run.type("/quit\r");
    EXPECT_EQ(run.waitForExit(30.0), 0);
}


// After an outage the status line says what the connection does now: once the library tries
// again the failure's "retry at" gives way to "connecting again...", and while a text sent during
// the outage is answered (the stream is back) no frame says the stream is down.
TEST_F(DemoScriptTest, TheStatusLineSaysTheConnectionIsTriedAgainAndNoFailureOnceItIsBack) {
    TerminalRun run(hostArguments(directory.path() / "container"), 40, 12);
    constexpr double patience = 90.0;
    ASSERT_TRUE(run.started());
    const auto status = [&run] { return run.screen().line(run.screen().rows() - 2); };
    const auto rules = [&] { checkTerminalScreen(run.screen(), ""); };
    ASSERT_NO_FATAL_FAILURE(openedWithAText(run, patience, rules));

    backend->stopXmpp();
    ASSERT_TRUE(run.waitFor([&] { return status().find("retry at") != std::string::npos; }, patience, rules))
        << run.shown();
    run.type("While away\r");
    ASSERT_TRUE(backend->restartXmpp());
    bool connecting = false;
    bool answered = false;
    run.judgeEveryFrame([&] {
        rules();
        const auto line = status();
        connecting = connecting || line.find("connecting again...") != std::string::npos;
        if (showsWords(run.screen(), "You said While away")) answered = true;
        if (answered && (line.find("retry") != std::string::npos || line.find("Offline") != std::string::npos ||
                         line.find("connecting") != std::string::npos))
            ADD_FAILURE() << "the stream is back, the status line says: " << line << "\n" << run.shown();
    });
    ASSERT_TRUE(run.waitFor([&] { return answered; }, patience)) << run.shown();
    run.judgeEveryFrame({});
    EXPECT_TRUE(connecting) << run.written();
    run.type("/quit\r");
    EXPECT_EQ(run.waitForExit(30.0), 0);
}


// The numbers drawn after the help links of the screen, from its top row to its bottom one,
// wherever a narrow bubble wraps the address and its number.
std::vector<int> linkNumbers(const orvanta::testing::TerminalEmulator& screen) {
    static const std::regex link("example\\.com/help\\[([0-9]+)\\]");
    std::string text;
    for (int r = 0; r < screen.rows(); ++r) {
        for (int c = 0; c < screen.columns(); ++c) {
            const auto& cell = screen.at(r, c);
            if (cell != " " && cell != "│" && !cell.empty()) text += cell;
        }
    }
    std::vector<int> numbers;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), link); it != std::sregex_iterator(); ++it)
        numbers.push_back(std::stoi((*it)[1]));
    return numbers;
}

// Two of the agent's texts with the same words, each with a link: across resizes the newest one's
// link keeps the number it was drawn with (the newest message stays in view at every size), and
// the older one never takes it, so /tap reaches the row the person read it on.
TEST_F(DemoScriptTest, TwoRowsWithTheSameWordsKeepTheirNumbersAcrossResizes) {
    TerminalRun run(hostArguments(directory.path() / "container"), 60, 24);
    constexpr double patience = 60.0;
    ASSERT_TRUE(run.started());
    const auto rules = [&] { checkTerminalScreen(run.screen(), ""); };
    ASSERT_NO_FATAL_FAILURE(openedWithAText(run, patience, rules));
    const std::string dialogId = openDialog(*backend);
    const std::string text = "Our help pages are at https://www.example.com/help";
    for (int i = 0; i < 2; ++i)
        backend->control("POST", "/control/agent/message", nlohmann::json{{"dialogId", dialogId}, {"text", text}}.dump());
    std::vector<int> numbers;
    ASSERT_TRUE(run.waitFor([&] { return (numbers = linkNumbers(run.screen())).size() == 2; }, patience, rules)) << run.shown();
    const int newest = numbers.back();
    const int older = numbers.front();
    ASSERT_NE(newest, older);
    // Every frame, those drawn while the terminal changes size too (whose boxes the new size may
    // cut until the program has drawn at it).
    run.judgeEveryFrame([&] {
        const auto drawn = linkNumbers(run.screen());
        if (drawn.empty()) return;
        EXPECT_EQ(drawn.back(), newest) << run.shown();
        for (std::size_t i = 0; i + 1 < drawn.size(); ++i) EXPECT_NE(drawn[i], newest) << run.shown();
    });
    for (const auto& [columns, rows] : {std::pair{40, 12}, std::pair{60, 24}, std::pair{40, 12}, std::pair{60, 24}}) {
        SCOPED_TRACE(std::to_string(columns) + "x" + std::to_string(rows));
        run.resize(columns, rows);
        ASSERT_TRUE(run.waitFor([&] { return run.shows("[Send]") && !linkNumbers(run.screen()).empty(); }, patience))
            << run.shown();
        run.screen().takeFaults();
        ASSERT_TRUE(run.waitFor([] { return true; }, patience, rules)) << run.shown();
        EXPECT_EQ(linkNumbers(run.screen()).back(), newest) << run.shown();
    }
    // Back at the first size both are in view with the numbers they were first drawn with.
    EXPECT_EQ(linkNumbers(run.screen()), (std::vector<int>{older, newest})) << run.shown();
    EXPECT_GT(run.framesJudged(), 0);
    run.judgeEveryFrame({});
    run.type("/quit\r");
    EXPECT_EQ(run.waitForExit(30.0), 0);
}


// An agent's link that arrived while the person was scrolled up is drawn under the unread
// divider; a text the person sends takes the divider away, which moves every row under it in the
// table: the link keeps the number it was drawn with in every frame while it is drawn, and /tap
// with that number opens it. A new link of the agent's that comes after takes a number of its own.
TEST_F(DemoScriptTest, ALinkKeepsItsNumberWhenTheUnreadDividerAboveItGoes) {
    TerminalRun run(hostArguments(directory.path() / "container"), 60, 24);
    constexpr double patience = 60.0;
    ASSERT_TRUE(run.started());
    // The scroll button lies over the rows' boxes.
    const auto rules = [&] { checkTerminalFaults(run.screen(), ""); };
    ASSERT_NO_FATAL_FAILURE(openedWithAText(run, patience, rules));
    // The scripted agent answers no more: its typing and answers would move the rows under test.
    backend->control("POST", "/control/agent/pause", nlohmann::json{{"paused", true}}.dump());
    const std::string dialogId = openDialog(*backend);
    for (int i = 1; i <= 5; ++i)
        ASSERT_NO_FATAL_FAILURE(agentSays(*backend, run, dialogId, "Agent text " + std::to_string(i), patience, rules));
    // The console said it received the link (its ACCEPT at the back end) before the list goes
    // down: one that came with the end in view is under no divider.
    const auto accepted = [&](const std::string& path) {
        std::optional<std::int64_t> sequence;
        for (const auto& conversation : backend->control("GET", std::string("/control/conversations?brandId=") + DemoBrand)) {
            if (conversation.value("dialogId", "") != dialogId) continue;
            for (const auto& event : conversation["events"]) {
                if (event["event"].value("message", "").find(path) != std::string::npos) sequence = event["sequence"].get<std::int64_t>();
            }
        }
        if (!sequence) return false;
        for (const auto& report : backend->control("GET", "/control/conversations/reports?dialogId=" + dialogId)) {
            const auto& event = report["event"];
            if (event.value("type", "") != "AcceptStatusEvent" || event.value("status", "") != "ACCEPT") continue;
            for (const auto& each : event["sequenceList"]) {
                if (each == *sequence) return true;
            }
        }
        return false;
    };
    // Scrolled up, the agent's link arrives under the divider. A list still settling at its end
    // from the texts before can take the scroll back; then the link came in view, and the next
    // try sends another.
    std::string help;
    int link = 0;
    for (const char* path : {"help-a", "help-b", "help-c"}) {
        for (int page = 0; page < 5 && (run.shows("Agent text 5") || run.shows("example.com/help")); ++page)
            scrolled(run, "up", rules);
        backend->control("POST", "/control/agent/message",
                         nlohmann::json{{"dialogId", dialogId}, {"text", std::string("Our help pages are at https://www.example.com/") + path}}.dump());
        ASSERT_TRUE(run.waitFor([&] { return accepted(path); }, patience, rules)) << run.shown();
        // Back down, as far as the list goes: the link is drawn under the divider.
        if (drawnNumber(run.screen(), "Scroll message") > 0) scrolled(run, "down", rules);
        const std::string pattern = std::string("example\\.com/") + path;
        ASSERT_TRUE(run.waitFor([&] { return numberAfterLink(run.screen(), pattern) > 0; }, patience, rules)) << run.shown();
        if (!run.shows("unread")) continue;
        help = pattern;
        link = numberAfterLink(run.screen(), pattern);
        break;
    }
    ASSERT_GT(link, 0) << "no link came under the divider\n" << run.shown();
    run.judgeEveryFrame([&] {
        rules();
        const int drawn = numberAfterLink(run.screen(), help);
        if (drawn > 0 && drawn != link)
            ADD_FAILURE() << "the link drawn with " << drawn << ", first with " << link << ", frame " << run.framesJudged()
                          << "\n" << run.shown();
    });
    run.type("Thanks\r");
    ASSERT_TRUE(run.waitFor([&] { return !run.shows("unread") && timeShownUnder(run.screen(), "Thanks"); }, patience)) << run.shown();
    // A new link of the agent's takes a number of its own, not the one the first is drawn with.
    backend->control("POST", "/control/agent/message",
                     nlohmann::json{{"dialogId", dialogId}, {"text", "More help: https://www.example.com/more"}}.dump());
    int more = 0;
    ASSERT_TRUE(run.waitFor([&] { return (more = numberAfterLink(run.screen(), "example\\.com/more")) > 0; }, patience)) << run.shown();
    EXPECT_NE(more, link) << run.shown();
    run.judgeEveryFrame({});
    ASSERT_EQ(numberAfterLink(run.screen(), help), link) << run.shown();
    // The number the person read opens the link they read it on.
    run.type("/tap " + std::to_string(link) + "\r");
    EXPECT_TRUE(run.waitFor([&] { return run.screen().line(run.screen().rows() - 2).find(help.substr(help.find('/') + 1)) != std::string::npos; },
                            patience, rules))
        << run.shown();
    run.type("/quit\r");
    EXPECT_EQ(run.waitForExit(ConsoleLeaveBound), 0) << run.shown();
}

// A text the back end does not take is given up, and the status line says which text and why in
// the console's words, whole at 40 columns, a long text cut before its why: no frame shows the
// error's or the message's description.
TEST_F(DemoScriptTest, AGivenUpTextIsNamedWithWhyOnTheStatusLineAtFortyColumns) {
    TerminalRun run(hostArguments(directory.path() / "container"), 40, 12);
    constexpr double patience = 60.0;
    ASSERT_TRUE(run.started());
    const auto status = [&run] { return run.screen().line(run.screen().rows() - 2); };
    const auto rules = [&] { checkTerminalScreen(run.screen(), ""); };
    ASSERT_NO_FATAL_FAILURE(openedWithAText(run, patience, rules));
    const struct {
        std::string text;
        std::string said;
    } cases[] = {
        {"Order 5?", "Not sent (not taken): \"Order 5?\""},
        {"Where is the order I placed on Monday?", "Not sent (not taken): \"Where is the"},
    };
    // The line whole: a text cut ends in "…" inside its quotes.
    const auto said = [&](const std::string& words, const std::string& text) {
        const auto line = status();
        if (line.rfind(words, 0) != 0) return false;
        return line == words || (words.back() != '"' && line.size() >= 5 && line.compare(line.size() - 4, 4, "…\"") == 0 &&
                                 words.size() + 4 <= line.size() && text.size() > 15);
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.text);
        // Every attempt of the text refused.
        backend->control("POST", "/control/faults", nlohmann::json{{"endpoint", "message"}, {"status", 500}, {"count", 50}}.dump());
        run.judgeEveryFrame([&] {
            rules();
            const auto line = status();
            for (const auto* raw : {"Error Domain", "MessagingError", "send failure", "library error"})
                EXPECT_EQ(line.find(raw), std::string::npos) << line;
        });
        run.type(each.text + "\r");
        EXPECT_TRUE(run.waitFor([&] { return said(each.said, each.text); }, patience)) << status() << "\n" << run.shown();
        run.judgeEveryFrame({});
        backend->control("DELETE", "/control/faults");
    }
    run.type("/quit\r");
    EXPECT_EQ(run.waitForExit(30.0), 0);
}


// Two texts given up together (every publish refused): the status line names each, or says how
// many were not sent, at 60 columns and whole at 40; never the last one alone.
TEST_F(DemoScriptTest, TextsGivenUpTogetherAreAllSaidNotSent) {
    constexpr double patience = 60.0;
    const struct {
        int columns;
        int rows;
    } sizes[] = {{60, 24}, {40, 12}};
    int runs = 0;
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows));
        TerminalRun run(hostArguments(directory.path() / ("container" + std::to_string(++runs))), size.columns, size.rows);
        ASSERT_TRUE(run.started());
        const auto status = [&run] { return run.screen().line(run.screen().rows() - 2); };
        const auto rules = [&] { checkTerminalScreen(run.screen(), ""); };
        ASSERT_NO_FATAL_FAILURE(openedWithAText(run, patience, rules));
        backend->control("POST", "/control/faults", nlohmann::json{{"endpoint", "message"}, {"status", 500}, {"count", 50}}.dump());
        // Typed at once: both go in one turn, and both are refused.
        run.type("Order 5?\rOrder 6?\r");
        const auto bothSaid = [&] {
            const auto line = status();
            const bool named = line.find("\"Order 5?\"") != std::string::npos && line.find("\"Order 6?\"") != std::string::npos;
            return named || line.rfind("2 texts", 0) == 0;
        };
        // Every status line drawn, to say what was said instead.
        std::vector<std::string> said;
        run.judgeEveryFrame([&] {
            if (said.empty() || said.back() != status()) said.push_back(status());
        });
        bool saidOfBoth = false;
        run.waitFor([&] { return saidOfBoth = bothSaid(); }, patience, rules);
        run.judgeEveryFrame({});
        std::string lines;
        for (const auto& line : said) lines += line + "\n";
        EXPECT_TRUE(saidOfBoth) << lines << run.shown();
        // Whole: no form of it is cut.
        EXPECT_EQ(status().find("…"), std::string::npos) << status();
        backend->control("DELETE", "/control/faults");
        run.type("/quit\r");
        EXPECT_EQ(run.waitForExit(30.0), 0);
    }
}

// A given-up text's narrowest line fits the narrowest status line whole, whatever the text: it says
// it was not sent and why, then as much of the text as fits inside its quotes.
TEST(DemoStatusText, AGivenUpTextsNarrowestLineSaysWhyAndNamesTheText) {
    const std::string texts[] = {"Hi", "Where is the order I placed on Monday?", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x96\x87\xE7\xAB\xA0\xE3\x81\xA7\xE3\x81\x99\xE3\x80\x82\xE9\x95\xB7\xE3\x81\x84\xE3\x81\xA7\xE3\x81\x99"};
    for (const auto& [why, brief] : {std::pair{"the service did not answer in time", "no answer"},
                                     std::pair{"the service did not take it", "not taken"}}) {
        for (const auto& text : texts) {
            SCOPED_TRACE(text);
            const auto said = StatusText::textNotSent(text, why, brief);
            EXPECT_NE(said.line.find("\"" + text + "\""), std::string::npos) << said.line;
            EXPECT_NE(said.line.find(why), std::string::npos) << said.line;
            ASSERT_FALSE(said.shorter.empty());
            const auto& narrowest = said.shorter.back();
            EXPECT_LE(TerminalCanvas::length(narrowest), TerminalScreen::MinimumColumns - 1) << narrowest;
            EXPECT_EQ(narrowest.rfind(std::string("Not sent (") + brief + "): \"", 0), 0u) << narrowest;
            EXPECT_EQ(narrowest.back(), '"') << narrowest;
            const bool whole = narrowest.find(text) != std::string::npos;
            EXPECT_TRUE(whole || narrowest.find("\xE2\x80\xA6\"") != std::string::npos) << narrowest;
        }
    }
}

// Texts given up together: the whole line names each text with why, and the narrowest form fits
// the narrowest status line whole and says how many, for any count, reasons and texts; one text
// alone is said as ever.
TEST(DemoStatusText, TextsGivenUpTogetherAreEachNamedAndTheNarrowestLineCountsThem) {
    const StatusText::TextNotSent refused{"Order 5?", "the service did not take it", "not taken"};
    const StatusText::TextNotSent unanswered{"Where is the order I placed on Monday?", "the service did not answer in time", "no answer"};
    const struct {
        std::vector<StatusText::TextNotSent> texts;
        std::string narrowest;
    } cases[] = {
        {{refused, refused}, "2 texts not sent (not taken)"},
        {{refused, unanswered, refused}, "3 texts not sent (not taken, no answer)"},
        {std::vector<StatusText::TextNotSent>(12, unanswered), "12 texts not sent (no answer)"},
        {{refused, unanswered, refused, unanswered, refused, unanswered, refused, unanswered, refused, unanswered, refused},
         "11 texts not sent"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.narrowest);
        const auto said = StatusText::textsNotSent(each.texts);
        std::size_t from = 0;
        for (const auto& text : each.texts) {
            // In order, each quoted, with its why when they differ.
            from = said.line.find("\"" + text.text + "\"", from);
            ASSERT_NE(from, std::string::npos) << said.line;
            ++from;
            EXPECT_NE(said.line.find(text.brief), std::string::npos) << said.line;
        }
        ASSERT_FALSE(said.shorter.empty());
        // The screen shows the longest form that fits: the narrowest one it ever shows.
        std::string shown = said.shorter.back();
        for (auto form = said.shorter.rbegin(); form != said.shorter.rend(); ++form) {
            if (TerminalCanvas::length(*form) <= TerminalScreen::MinimumColumns - 1) shown = *form;
        }
        EXPECT_EQ(shown, each.narrowest);
        EXPECT_LE(TerminalCanvas::length(said.shorter.back()), TerminalScreen::MinimumColumns - 1);
    }
    const auto one = StatusText::textsNotSent({refused});
    const auto alone = StatusText::textNotSent(refused.text, refused.why, refused.brief);
    EXPECT_EQ(one.line, alone.line);
    EXPECT_EQ(one.shorter, alone.shorter);
}

}  // namespace
