// The orvanta_backend program and the tests' Prosody as processes: the configuration is checked,
// and neither outlives the process that started it.
#include "support/LocalBackend.h"
#include "support/ProsodyServer.h"
#include "support/TestCertificates.h"
#include "support/TestSupport.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

using orvanta::testing::LocalBackend;
using orvanta::testing::TemporaryDirectory;

namespace {

struct Run {
    int exitCode = -1;
    std::string output;
};

// Runs argv to its end with standard output and error in one pipe.
Run run(const std::vector<std::string>& arguments) {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], 2);
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    Run result;
    if (rc != 0) {
        ::close(pipe[0]);
        return result;
    }
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;) result.output.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// True once the process has ended (gone, or a zombie nobody reaped yet).
bool hasEnded(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return true;
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() || line[close + 2] == 'Z' || line[close + 2] == 'X';
}

// Waits until the process has ended, at most the given time.
bool waitForEnd(pid_t pid, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!hasEnded(pid) && std::chrono::steady_clock::now() < deadline) {
        pollfd none{-1, 0, 0};
        ::poll(&none, 1, 20);
    }
    return hasEnded(pid);
}

// The first line of fd that starts with prefix (without it), waiting at most until the deadline.
std::string readLineStartingWith(int fd, const std::string& prefix, std::chrono::steady_clock::time_point deadline) {
    std::string line;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return {};
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) continue;
        char c = 0;
        if (::read(fd, &c, 1) != 1) return {};
        if (c != '\n') {
            line += c;
            continue;
        }
        if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
        line.clear();
    }
}

std::string writeConfig(const TemporaryDirectory& dir, const nlohmann::json& config) {
    const auto file = dir.path() / "backend.json";
    std::ofstream(file) << config.dump();
    ::chmod(file.c_str(), 0600);
    return file.string();
}

TEST(BackendProcessTest, RefusesAnIncompleteConfiguration) {
    const auto program = LocalBackend::program().string();
    ASSERT_FALSE(program.empty());
    TemporaryDirectory dir;
    const auto& certs = orvanta::testing::TestCertificates::shared();
    struct Case {
        nlohmann::json config;
        const char* complaint;
    };
    const Case cases[] = {
        {nlohmann::json::object(), "https"},
        {{{"https", {{"certFile", certs.certFile.string()}}}}, "keyFile"},
        {{{"https", {{"certFile", certs.certFile.string()}, {"keyFile", certs.keyFile.string()}}},
          {"xmpp", {{"domain", "localhost"}}}},
         "clientPort"},
        {{{"https", {{"certFile", certs.certFile.string()}, {"keyFile", certs.keyFile.string()}}},
          {"agent", {{"replyDelay", -1}}}},
         "script times"},
        {{{"https", {{"certFile", certs.certFile.string()}, {"keyFile", certs.keyFile.string()}}}, {"port", 1}},
         "unknown member port"},
        // A new connection has this long for its first request: none would drop it for being late
        // by a few milliseconds.
        {{{"https", {{"certFile", certs.certFile.string()}, {"keyFile", certs.keyFile.string()}, {"idleTimeout", 0}}}},
         "idleTimeout is out of range"},
    };
    for (const auto& c : cases) {
        const auto result = run({program, "--config", writeConfig(dir, c.config)});
        EXPECT_EQ(result.exitCode, 2) << result.output;
        EXPECT_NE(result.output.find(c.complaint), std::string::npos) << result.output;
    }
    EXPECT_EQ(run({program, "--config"}).exitCode, 2);
    EXPECT_EQ(run({program, "--config", (dir.path() / "missing.json").string()}).exitCode, 2);
}

TEST(BackendProcessTest, EndsWhenTheProcessThatStartedItEnds) {
    const auto program = LocalBackend::program().string();
    ASSERT_FALSE(program.empty());
    TemporaryDirectory dir;
    const auto& certs = orvanta::testing::TestCertificates::shared();
    const auto config = writeConfig(
        dir, {{"https", {{"certFile", certs.certFile.string()}, {"keyFile", certs.keyFile.string()}}}});
    const auto fifo = (dir.path() / "ready").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A shell starts the back end as its child, waits until it serves, prints its pid and ends
    // without stopping it.
    const auto result = run({"/bin/sh", "-c",
                             "\"$0\" --config \"$1\" --parent-pid $$ > \"$2\" 2>/dev/null & pid=$!; read -r line < \"$2\"; "
                             "echo \"$pid $line\"",
                             program, config, fifo});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    std::istringstream words(result.output);
    pid_t pid = 0;
    std::string ready;
    words >> pid >> ready;
    ASSERT_GT(pid, 0) << result.output;
    EXPECT_NE(ready.find("\"httpsPort\""), std::string::npos) << result.output;

    EXPECT_TRUE(waitForEnd(pid, std::chrono::seconds(15)));
}

// A back end that ends while a test runs (a crash, a sanitizer's report) fails the test with the
// last lines it wrote: its log goes with the test's folder, and the test itself sees only that
// the service stopped answering.
TEST(BackendProcessTest, ABackEndThatEndsByItselfFailsTheTestWithItsLastLines) {
    LocalBackend::Options options;
    options.withXmpp = false;
    LocalBackend backend(options);
    ASSERT_TRUE(backend.start()) << backend.lastError();
    EXPECT_EQ(backend.request("GET", "/last-words").status, 404);
    const pid_t pid = backend.pid();
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    // Until all its threads are gone: its main thread alone shows as ended before that.
    siginfo_t ended{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT), 0);

    ::testing::TestPartResultArray failures;
    {
        const ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        backend.stop();
    }
    ASSERT_EQ(failures.size(), 1);
    const std::string message = failures.GetTestPartResult(0).message();
    EXPECT_TRUE(failures.GetTestPartResult(0).nonfatally_failed()) << message;
    EXPECT_NE(message.find("signal 9"), std::string::npos) << message;
    EXPECT_NE(message.find("GET /last-words -> 404"), std::string::npos) << message;
    EXPECT_EQ(backend.pid(), -1);
}

// Set in the copy of this test program that plays the test that is killed.
constexpr const char* ProsodyHolder = "ORVANTA_TEST_PROSODY_HOLDER";
constexpr const char* HolderPrefix = "prosody-holder: ";

TEST(BackendProcessTest, ProsodyEndsWhenTheProcessThatStartedItIsKilled) {
    if (std::getenv(ProsodyHolder)) {
        // The holder: starts Prosody, says where it runs and waits to be killed.
        orvanta::testing::ProsodyServer server({});
        const pid_t pid = server.start() ? server.pid() : -1;
        std::printf("%s%d %s\n", HolderPrefix, static_cast<int>(pid), server.directory().c_str());
        std::fflush(stdout);
        for (;;) ::pause();
    }
    // The holder is killed: what it made in its temporary folder goes with this one.
    const orvanta::testing::TemporaryDirectoryForChildren childrensFolder;
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    ASSERT_FALSE(error);
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    std::vector<std::string> environment{std::string(ProsodyHolder) + "=1"};
    for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    const std::string program = self.string();
    const char* argv[] = {program.c_str(), filter.c_str(), nullptr};

    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], 1);
    pid_t holder = -1;
    const int rc = ::posix_spawn(&holder, program.c_str(), &actions, nullptr, const_cast<char* const*>(argv), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    ASSERT_EQ(rc, 0);
    const std::string line =
        readLineStartingWith(pipe[0], HolderPrefix, std::chrono::steady_clock::now() + std::chrono::seconds(30));
    ::close(pipe[0]);
    std::istringstream words(line);
    int prosody = -1;
    std::string directory;
    words >> prosody >> directory;

    ::kill(holder, SIGKILL);
    int status = 0;
    ::waitpid(holder, &status, 0);
    ASSERT_GT(prosody, 0) << "the holder did not start Prosody: " << line;
    const bool ended = waitForEnd(prosody, std::chrono::seconds(15));
    if (!ended) ::kill(prosody, SIGKILL);
    if (!directory.empty()) std::filesystem::remove_all(directory, error);
    EXPECT_TRUE(ended) << "Prosody " << prosody << " outlived the process that started it";
}

}  // namespace
