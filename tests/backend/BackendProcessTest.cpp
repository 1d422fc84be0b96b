// The orvanta_backend program as a process: its configuration is checked, and it never outlives
// the process that started it.
#include "support/LocalBackend.h"
#include "support/TestCertificates.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!hasEnded(pid) && std::chrono::steady_clock::now() < deadline) {
        pollfd none{-1, 0, 0};
        ::poll(&none, 1, 20);
    }
    EXPECT_TRUE(hasEnded(pid));
}

}  // namespace
