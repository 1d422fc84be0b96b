#pragma once

#include "foundation/logging/LogLevel.h"
#include "foundation/logging/LogsManager.h"
#include "foundation/logging/LogsManagerDelegate.h"
#include "platform/foundation/ApplicationContainer.h"
#include "platform/net/HttpClient.h"
#include "support/TestCertificates.h"
#include "support/TestSupport.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvanta::testing {

// Records what the shared log manager writes, through the host's tap.
class LogCapture final : public LogsManagerDelegate {
public:
    struct Line {
        LogLevel level;
        std::string text;
    };

    // Taps every level of the shared manager until the next install. The manager keeps the
    // tap of its first initialisation only, so an earlier test's tap is cleared away first.
    static std::shared_ptr<LogCapture> install() {
        auto capture = std::make_shared<LogCapture>();
        LogsManager::instance().clearManager();
        LogsManager::instance().setLogLevel(LogLevel::TRACE);
        LogsManager::instance().setHostAppLogLevel(LogLevel::TRACE);
        LogsManager::instance().initialize("", capture, std::nullopt);
        return capture;
    }

    void logInvoked(const std::optional<std::string>& text, LogLevel logLevel, const std::optional<std::string>&,
                    const std::optional<std::string>&, const std::optional<std::string>&) override {
        std::lock_guard lock(mutex_);
        lines_.push_back({logLevel, text.value_or("")});
    }

    std::vector<Line> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    bool contains(LogLevel level, const std::string& text) const {
        std::lock_guard lock(mutex_);
        for (const auto& line : lines_) {
            if (line.level == level && line.text == text) return true;
        }
        return false;
    }
    bool anyContains(const std::string& fragment) const {
        std::lock_guard lock(mutex_);
        for (const auto& line : lines_) {
            if (line.text.find(fragment) != std::string::npos) return true;
        }
        return false;
    }

    // The texts logged at the level, in order.
    std::vector<std::string> texts(LogLevel level) const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const auto& line : lines_)
            if (line.level == level) out.push_back(line.text);
        return out;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Line> lines_;
};

// A manual clock, the application container in a temporary folder, and the test CA trusted.
class SessionTest : public ManualClockTest {
protected:
    void SetUp() override {
        ManualClockTest::SetUp();
        platform::foundation::ApplicationContainer::shared().setRoot(directory.path() / "container");
        platform::foundation::ApplicationContainer::shared().setApplicationIdentifier("com.example.host");
        platform::net::HttpClient::shared().setCaFile(TestCertificates::shared().caFile);
        platform::net::HttpClient::shared().clearCache();
    }

    TemporaryDirectory directory;
};

}  // namespace orvanta::testing
