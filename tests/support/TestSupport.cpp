#include "support/TestSupport.h"

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <random>
#include <string>
#include <vector>

extern char** environ;

#if defined(ORVANTA_TESTS_ADDRESS_SANITIZER)
// The sanitizer's allocator interface (its header is not installed with every compiler).
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                              void (*free_hook)(const volatile void*));
std::size_t __sanitizer_get_allocated_size(const volatile void* pointer);
}
#endif

namespace orvanta::testing {

using platform::dispatch::Clock;
using platform::dispatch::ManualClock;
using platform::dispatch::RunLoop;

void ManualClockTest::SetUp() {
    clock = std::make_shared<ManualClock>();
    Clock::install(clock);
}

void ManualClockTest::TearDown() {
    RunLoop::main().runUntilIdle();
    RunLoop::main().clear();
    Clock::install(nullptr);
}

void ManualClockTest::runUntilIdle() { RunLoop::main().runUntilIdle(); }

void ManualClockTest::advance(double seconds) { RunLoop::main().advance(seconds); }

bool ManualClockTest::runUntil(const std::function<bool()>& predicate, double realTimeout) {
    return RunLoop::main().runUntil(predicate, realTimeout);
}

bool ManualClockTest::advanceUntil(const std::function<bool()>& predicate, double step, double realTimeout) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                                 std::chrono::duration<double>(realTimeout));
    while (std::chrono::steady_clock::now() < deadline) {
        if (runUntil(predicate, 0.01)) return true;
        advance(step);
    }
    return predicate();
}

bool runUntilChecking(const std::function<bool()>& predicate, double every, double realTimeout) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                                 std::chrono::duration<double>(realTimeout));
    while (std::chrono::steady_clock::now() < deadline) {
        if (RunLoop::main().runUntil(predicate, every)) return true;
    }
    return predicate();
}

namespace {

// The folder of this process's test folders. Work of a test that ends after its folder went (a
// write that was on its way, a reset before the next test names its own container) makes that
// folder again; here it goes with the rest when the program ends.
const std::filesystem::path& processFolder() {
    static const std::filesystem::path folder = [] {
        const pid_t owner = ::getpid();
        auto path = std::filesystem::temp_directory_path() / ("orvanta-tests-" + std::to_string(owner));
        std::filesystem::create_directories(path);
        static pid_t removedBy = owner;
        static std::filesystem::path removed = path;
        // A child forked by a death test runs this too when it exits: the folder is its parent's.
        std::atexit([] {
            if (::getpid() != removedBy) return;
            std::error_code ignored;
            std::filesystem::remove_all(removed, ignored);
        });
        return path;
    }();
    return folder;
}

}  // namespace

TemporaryDirectory::TemporaryDirectory() {
    std::random_device device;
    std::mt19937_64 random(device());
    const auto& base = processFolder();
    for (;;) {
        auto candidate = base / ("orvanta-test-" + std::to_string(random()));
        std::error_code error;
        if (std::filesystem::create_directory(candidate, error)) {
            path_ = candidate;
            return;
        }
    }
}

TemporaryDirectory::~TemporaryDirectory() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
}

TemporaryDirectoryForChildren::TemporaryDirectoryForChildren() {
    if (const char* earlier = std::getenv("TMPDIR")) earlier_ = earlier;
    ::setenv("TMPDIR", folder_.path().c_str(), 1);
}

TemporaryDirectoryForChildren::~TemporaryDirectoryForChildren() {
    if (earlier_) {
        ::setenv("TMPDIR", earlier_->c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
}

int threadsNamed(const std::string& name) {
    int count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(entry.path() / "comm");
        std::string text;
        std::getline(comm, text);
        if (text == name) ++count;
    }
    return count;
}

namespace {

#if defined(ORVANTA_TESTS_ADDRESS_SANITIZER)

// The heap as the address sanitizer's allocator sees it: every block handed out (malloc, operator
// new, the codecs' own allocations) counts from its allocation to its free, whichever thread
// makes them. A freed block counts no more, though the sanitizer keeps it resident in its
// quarantine for a while; nor does the shadow the sanitizer keeps beside every page touched.
struct HeapCount {
    std::atomic<bool> counting{false};
    std::atomic<std::int64_t> held{0};
    std::atomic<std::int64_t> peak{0};
};

// Constant-initialised and never destroyed (its members need no destructor): the hooks run from
// the first allocation after they are installed to the program's last, and may not allocate.
constinit HeapCount heapCount;

void blockAllocated(const volatile void*, std::size_t size) {
    auto& count = heapCount;
    if (!count.counting.load(std::memory_order_relaxed)) return;
    const std::int64_t now = count.held.fetch_add(static_cast<std::int64_t>(size)) + static_cast<std::int64_t>(size);
    std::int64_t peak = count.peak.load(std::memory_order_relaxed);
    while (now > peak && !count.peak.compare_exchange_weak(peak, now)) {
    }
}

void blockFreed(const volatile void* block) {
    auto& count = heapCount;
    if (!count.counting.load(std::memory_order_relaxed)) return;
    // The hook runs before the block leaves its owner, so its size is still known.
    count.held.fetch_sub(static_cast<std::int64_t>(__sanitizer_get_allocated_size(block)));
}

std::size_t peakHeapGrowth(const std::function<void()>& work) {
    // The sanitizer takes a few pairs of hooks and never removes one: installed once.
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(blockAllocated, blockFreed) != 0;
    if (!installed) return SIZE_MAX;
    auto& count = heapCount;
    count.held = 0;
    count.peak = 0;
    count.counting = true;
    work();
    count.counting = false;
    // Blocks made before and freed during the work take their share off: what is counted is
    // how far the heap grew at its fullest.
    return static_cast<std::size_t>(std::max<std::int64_t>(count.peak.load(), 0));
}

#else

std::size_t statusBytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::stoul(line.substr(field.size() + 1)) * 1024;
    }
    return 0;
}

#endif

}  // namespace

std::size_t peakMemoryGrowth(const std::function<void()>& work) {
#if defined(ORVANTA_TESTS_ADDRESS_SANITIZER)
    return peakHeapGrowth(work);
#else
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    const std::size_t before = statusBytes("VmHWM");
    work();
    const std::size_t peak = statusBytes("VmHWM");
    return peak > before ? peak - before : 0;
#endif
}

std::size_t memoryBound(std::size_t bytes) {
#if defined(ORVANTA_TESTS_THREAD_SANITIZER)
    // Its shadow and metadata: four and a half bytes more for each byte the process touches.
    return bytes * 11 / 2;
#else
    return bytes;
#endif
}

std::chrono::nanoseconds threadCpuTime() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

std::chrono::nanoseconds timeBound(std::chrono::nanoseconds time) {
#if defined(ORVANTA_TESTS_ADDRESS_SANITIZER)
    // Its checks on each access, with the undefined-behaviour checks beside them: about twice.
    return time * 3;
#elif defined(ORVANTA_TESTS_THREAD_SANITIZER)
    // Each access goes through its race detector: five to fifteen times.
    return time * 15;
#else
    return time;
#endif
}

int runTestInChild(const std::string& testName, const std::string& variable) {
    const TemporaryDirectoryForChildren childrensFolder;
    const std::string filter = "--gtest_filter=" + testName;
    const std::string assignment = variable + "=1";
    std::vector<char*> environment;
    for (char** entry = environ; *entry; ++entry) environment.push_back(*entry);
    environment.push_back(const_cast<char*>(assignment.c_str()));
    environment.push_back(nullptr);
    char* arguments[] = {const_cast<char*>("child"), const_cast<char*>(filter.c_str()), nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, arguments, environment.data()) != 0) return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ChildEnd runTestInChild(const std::string& testName, const std::vector<std::string>& environment,
                        const std::filesystem::path& output, double limitSeconds) {
    std::vector<char*> envp;
    for (const auto& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    const std::string filter = "--gtest_filter=" + testName;
    char* arguments[] = {const_cast<char*>("child"), const_cast<char*>(filter.c_str()), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t child = -1;
    const auto started = std::chrono::steady_clock::now();
    const int spawned = posix_spawn(&child, "/proc/self/exe", &actions, &attributes, arguments, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ChildEnd end;
    if (spawned != 0) return end;
    for (;;) {
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child) {
            if (WIFEXITED(status)) end.exitCode = WEXITSTATUS(status);
            if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
            return end;
        }
        if (std::chrono::steady_clock::now() - started > std::chrono::duration<double>(limitSeconds)) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            end.overTime = true;
            end.signal = SIGKILL;
            return end;
        }
        pollfd nothing{-1, 0, 0};
        ::poll(&nothing, 1, 20);
    }
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

unsigned modeOf(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

std::filesystem::path sourceDir() {
    if (const char* dir = std::getenv("ORVANTA_SOURCE_DIR")) return dir;
    return ORVANTA_SOURCE_DIR;
}

std::filesystem::path fileChangeKillerLibrary() {
    std::error_code error;
    auto dir = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
    for (; !dir.empty() && dir != dir.root_path(); dir = dir.parent_path()) {
        const auto candidate = dir / "tests" / "programs" / "libfile_change_killer.so";
        if (std::filesystem::exists(candidate, error)) return candidate;
    }
    return {};
}

std::vector<std::string> environmentWithoutChildFaults() {
    std::vector<std::string> kept;
    for (char** entry = environ; *entry; ++entry) {
        const std::string variable = *entry;
        if (variable.rfind("LD_PRELOAD=", 0) == 0 || variable.rfind("ASAN_OPTIONS=", 0) == 0 ||
            variable.rfind("ORVANTA_KILL_", 0) == 0 || variable.rfind("ORVANTA_FAIL_", 0) == 0)
            continue;
        kept.push_back(variable);
    }
    return kept;
}

}  // namespace orvanta::testing
