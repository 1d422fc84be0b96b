#pragma once

#include "foundation/logging/LogsManager.h"
#include "foundation/logging/LogsManagerDelegate.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvanta::testing {

// Every record of the library's log, as the host's tap receives it. Header-only: only test
// programs that link the library's foundation include it.
class LogCapture : public LogsManagerDelegate {
public:
    struct Record {
        LogLevel level;
        std::string text;
        std::string function;
    };

    // One tap for the process, with every level let through; installed again when another
    // test of the program cleared the manager or gave it a tap of its own.
    static std::shared_ptr<LogCapture> shared() {
        static const auto capture = std::make_shared<LogCapture>();
        auto& logs = LogsManager::instance();
        if (logs.delegate() != capture) {
            logs.clearManager();
            logs.setLogLevel(LogLevel::TRACE);
            logs.setHostAppLogLevel(LogLevel::TRACE);
            logs.initialize("tests", capture, std::nullopt);
        }
        return capture;
    }

    void logInvoked(const std::optional<std::string>& text, LogLevel logLevel, const std::optional<std::string>&,
                    const std::optional<std::string>&, const std::optional<std::string>& funcName) override {
        std::lock_guard lock(mutex_);
        records_.push_back({logLevel, text.value_or(""), funcName.value_or("")});
    }

    void clear() {
        std::lock_guard lock(mutex_);
        records_.clear();
    }

    std::vector<Record> records() const {
        std::lock_guard lock(mutex_);
        return records_;
    }

    // Texts of the records at level that start with prefix.
    std::vector<std::string> lines(LogLevel level, const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& record : records())
            if (record.level == level && record.text.rfind(prefix, 0) == 0) out.push_back(record.text);
        return out;
    }

    std::size_t count(LogLevel level, const std::string& prefix) const { return lines(level, prefix).size(); }

    bool hasPrefix(LogLevel level, const std::string& prefix) const { return count(level, prefix) > 0; }

    std::size_t countAnyLevel(const std::string& prefix) const {
        std::size_t n = 0;
        for (const auto& record : records())
            if (record.text.rfind(prefix, 0) == 0) ++n;
        return n;
    }

    bool has(LogLevel level, const std::string& text) const {
        for (const auto& record : records())
            if (record.level == level && record.text == text) return true;
        return false;
    }

    bool mentions(const std::string& text) const {
        for (const auto& record : records())
            if (record.text.find(text) != std::string::npos) return true;
        return false;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Record> records_;
};

}  // namespace orvanta::testing
