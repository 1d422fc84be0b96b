#pragma once

#include "foundation/logging/LogsManager.h"
#include "foundation/logging/LogsManagerDelegate.h"
#include "persistence/security/EncryptionManager.h"
#include "persistence/security/StringEncryptionTransformer.h"
#include "platform/security/Keychain.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orvanta::testing {

// Every record of the library's log, as the host's tap receives it.
class LogCapture : public LogsManagerDelegate {
public:
    struct Record {
        LogLevel level;
        std::string text;
    };

    // Installs the tap once per process, with every level let through.
    static std::shared_ptr<LogCapture> shared() {
        static const auto capture = [] {
            auto tap = std::make_shared<LogCapture>();
            auto& logs = LogsManager::instance();
            logs.setLogLevel(LogLevel::TRACE);
            logs.setHostAppLogLevel(LogLevel::TRACE);
            logs.initialize("security-tests", tap, std::nullopt);
            return tap;
        }();
        return capture;
    }

    void logInvoked(const std::optional<std::string>& text, LogLevel logLevel, const std::optional<std::string>&,
                    const std::optional<std::string>&, const std::optional<std::string>&) override {
        std::lock_guard lock(mutex_);
        records_.push_back({logLevel, text.value_or("")});
    }

    void clear() {
        std::lock_guard lock(mutex_);
        records_.clear();
    }

    std::vector<Record> records() const {
        std::lock_guard lock(mutex_);
        return records_;
    }

    // Records at level whose text starts with prefix.
    std::vector<std::string> lines(LogLevel level, const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& record : records())
            if (record.level == level && record.text.rfind(prefix, 0) == 0) out.push_back(record.text);
        return out;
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

// A private keychain folder, no password in memory, an empty plaintext cache, logs captured.
class SecurityTest : public ::testing::Test {
protected:
    void SetUp() override {
        logs = LogCapture::shared();
        platform::security::Keychain::shared().setDirectory(keychainFolder());
        EncryptionManager::instance().clearManager();
        StringEncryptionTransformer::instance()->clearManager();
        logs->clear();
    }

    void TearDown() override {
        EncryptionManager::instance().clearManager();
        StringEncryptionTransformer::instance()->clearManager();
        platform::security::Keychain::shared().setDirectory({});
    }

    std::filesystem::path keychainFolder() const { return temp.path() / "Keychain"; }
    std::filesystem::path keychainFile() const { return keychainFolder() / platform::security::Keychain::FileName; }

    TemporaryDirectory temp;
    std::shared_ptr<LogCapture> logs;
};

}  // namespace orvanta::testing
