#include "support/TestSupport.h"

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"

#include <cstdlib>
#include <random>
#include <string>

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

TemporaryDirectory::TemporaryDirectory() {
    std::random_device device;
    std::mt19937_64 random(device());
    const auto base = std::filesystem::temp_directory_path();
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

std::filesystem::path sourceDir() {
    if (const char* dir = std::getenv("ORVANTA_SOURCE_DIR")) return dir;
    return ORVANTA_SOURCE_DIR;
}

}  // namespace orvanta::testing
