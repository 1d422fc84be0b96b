#pragma once

#include "platform/dispatch/ManualClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta::testing {

// Real seconds after which a wait on real I/O is taken for a hang. Only a guard: every wait ends
// on the condition it checks, so a busy machine (three tests a core) costs time, not a failure.
inline constexpr double HangGuard = 120.0;

// Installs a manual clock for the test and drains the main run loop afterwards.
class ManualClockTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs posted main-queue work until nothing is left.
    void runUntilIdle();
    // Moves the manual clock forward, running every timer that falls due on the way.
    void advance(double seconds);
    // Drives the main run loop until predicate holds (real I/O); false on time-out.
    bool runUntil(const std::function<bool()>& predicate, double realTimeout = HangGuard);
    // Lets the manual clock pass in steps until predicate holds, with a moment of real time at
    // each step for other threads; false on time-out. runUntil alone never moves the clock.
    bool advanceUntil(const std::function<bool()>& predicate, double step, double realTimeout = HangGuard);

    std::shared_ptr<platform::dispatch::ManualClock> clock;
};

// Drives the main run loop until predicate holds; false on time-out. For a condition outside the
// main queue that no posted work announces (a server's or a socket's state, a child's file): the
// loop sleeps until work is posted or a timer falls due, so predicate is also looked at after each
// `every` seconds of real time. A condition that main-queue work changes needs no such step: wait
// for it with runUntil.
bool runUntilChecking(const std::function<bool()>& predicate, double every, double realTimeout = HangGuard);

// A fresh folder under the system temporary folder (in one of this process's own), removed when
// the object goes.
class TemporaryDirectory {
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Makes the file hold exactly these bytes, its folder created when missing.
void writeFile(const std::filesystem::path& path, const std::string& bytes);

// A file's permission bits; 0 when it does not exist.
unsigned modeOf(const std::filesystem::path& path);

// A text's bytes, as the library's byte buffers hold them.
std::vector<std::uint8_t> bytesOf(std::string_view text);

// The source tree (for fixtures and the library's resources).
std::filesystem::path sourceDir();

// How many threads of this process carry the name (as pthread_setname_np gave it).
int threadsNamed(const std::string& name);

// Bytes by which what this process holds grows at its fullest while work runs: what a picture or
// a body costs on a road, whatever allocates it (the library, the codecs, the client), and no
// more. Only meaningful while no other test of the program runs. In the normal build it is the
// peak resident size (reset first), threads and libraries included. Under the address sanitizer,
// whose quarantine keeps freed blocks resident and whose shadow grows with every page touched, it
// is the peak of the heap blocks allocated and not yet freed, as the sanitizer's allocator counts
// them; a block is counted whole even where its pages were never touched.
std::size_t peakMemoryGrowth(const std::function<void()>& work);
// The bound that growth is held to: the thread sanitizer's shadow is resident too, so its build
// allows more (still far below a frame or a body held whole).
std::size_t memoryBound(std::size_t bytes);
// The time this thread has run: on a loaded machine the waits for a core would count otherwise.
std::chrono::nanoseconds threadCpuTime();
// The bound that the time of some work is held to: a sanitizer runs the same code several times
// slower, so its builds allow more (still far below what work that grows out of bounds takes).
std::chrono::nanoseconds timeBound(std::chrono::nanoseconds time);

// While it lives, TMPDIR names a fresh folder of its own, so the child processes started meanwhile
// (death tests, children that are killed or end without running their destructors) make their
// temporary files there; the folder goes, with whatever they left, when the object goes.
class TemporaryDirectoryForChildren {
public:
    TemporaryDirectoryForChildren();
    ~TemporaryDirectoryForChildren();
    TemporaryDirectoryForChildren(const TemporaryDirectoryForChildren&) = delete;
    TemporaryDirectoryForChildren& operator=(const TemporaryDirectoryForChildren&) = delete;

private:
    TemporaryDirectory folder_;
    std::optional<std::string> earlier_;
};

// Runs this test program again with only the named test and the environment variable set,
// and returns its exit status (-1 when it did not exit normally, e.g. on a signal).
int runTestInChild(const std::string& testName, const std::string& variable);

// How a child process ended.
struct ChildEnd {
    int exitCode = -1;      // its exit status, when it exited
    int signal = 0;         // the signal that ended it, when one did
    bool overTime = false;  // still running at the deadline, and then killed
};
// Runs this test program again with only the named test, in exactly the environment given, its
// standard input empty, both output streams to output and no signal blocked (whatever the caller
// blocks); waits for its end, at most limitSeconds of real time, then kills it. exitCode -1 and
// signal 0 when it could not start.
ChildEnd runTestInChild(const std::string& testName, const std::vector<std::string>& environment,
                        const std::filesystem::path& output, double limitSeconds);

// The file-change killer (tests/programs) of this test program's build tree; empty when it was not built.
std::filesystem::path fileChangeKillerLibrary();
// This process's environment less what would kill, fail or preload into a child (the killer's
// preload and settings, AddressSanitizer's options), for a child given its own.
std::vector<std::string> environmentWithoutChildFaults();

}  // namespace orvanta::testing
