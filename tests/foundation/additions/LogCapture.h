/*
 * Lets a test read back the lines the log manager emits. The fixture connects one shared tap to
 * the manager, the tap stores each level and text under its mutex, and the test collects them with
 * takeLines.
 */
#pragma once

#include "foundation/logging/LogsManager.h"
#include "foundation/logging/LogsManagerDelegate.h"
#include "platform/foundation/ApplicationContainer.h"
#include "support/TestSupport.h"

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace orvanta::testing {

// The host's log tap, recording every line it receives.
class RecordingTap : public LogsManagerDelegate {
public:
    void logInvoked(const std::optional<std::string>& text, LogLevel logLevel, const std::optional<std::string>&,
                    const std::optional<std::string>&, const std::optional<std::string>&) override {
        std::lock_guard lock(mutex);
        lines.emplace_back(logLevel, text.value_or(""));
    }

    std::mutex mutex;
    std::vector<std::pair<LogLevel, std::string>> lines;
};

// A manual clock and the log manager at TRACE with a recording tap (kept for the process).
class LogCaptureTest : public ManualClockTest {
protected:
    void SetUp() override {
        ManualClockTest::SetUp();
        platform::foundation::ApplicationContainer::shared().setRoot(container_.path());
        auto& logs = LogsManager::instance();
        logs.setLogLevel(LogLevel::TRACE);
        logs.setHostAppLogLevel(LogLevel::TRACE);
        logs.initialize("brand", tap(), std::nullopt);
        // Discards what the set-up itself logged, so a test starts with no lines.
        takeLines();
    }

    // Pending work runs first so that queued lines arrive, and it must run before the lock is
    // taken, as the tap needs the same non-recursive mutex. The exchange empties the list, so each
    // line is returned once.
    std::vector<std::pair<LogLevel, std::string>> takeLines() {
        runUntilIdle();
        std::lock_guard lock(tap()->mutex);
        return std::exchange(tap()->lines, {});
    }

    static const std::shared_ptr<RecordingTap>& tap() {
        static const auto shared = std::make_shared<RecordingTap>();
        return shared;
    }

    TemporaryDirectory container_;
};

}  // namespace orvanta::testing
