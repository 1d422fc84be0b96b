#pragma once

#include "foundation/logging/LogLevel.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace platform::foundation {
class UserDefaults;
}

namespace orvanta {

class LogsManagerDelegate;
class RemoteLogOutlet;
class QVDispatchQueue;

// The library's one logger. Records below the level are dropped before anything is formatted;
// the rest become one line each and go to the host's tap, the console (development builds,
// printLogEntries on) or the remote outlet (release builds, shouldWriteLogs on).
class LogsManager {
public:
    static constexpr LogLevel DEFAULT_FACTOR_LOG_LEVEL = LogLevel::ERROR;
    static constexpr LogLevel DEFAULT_MIN_LOG_LEVEL = LogLevel::INFO;
    static constexpr int DEFAULT_RANDOM_FACTOR = 1000;

    struct Constants {
        static constexpr const char* QUILLARY_SERVICE_NAME = "quillary";
        static constexpr const char* QUILLARY_API_REQUEST_URL = "https://%@/api/quillary/log/";
    };

    // What the manager asks of its surroundings. The shared instance uses the host bundle's
    // provisioning profile and the library's user-defaults suite; tests pass their own.
    struct Environment {
        // True unless the build is a simulator or development build; asked for every record.
        std::function<bool()> isReleaseMode;
        // The object stored under "LOG_LEVEL_KEY", when it is an integer.
        std::function<std::optional<long long>()> readStoredLevel;
        std::function<void(int)> storeLevel;
        // Where console lines go (standard error by default).
        std::function<void(const std::string&)> printLine;

        // The shared instance's: build kind from the host bundle, level in the library's suite
        // (QVUserDefaults::standard(), or suite when given).
        static Environment standard(std::shared_ptr<platform::foundation::UserDefaults> suite = nullptr);
    };

    static LogsManager& instance();

    // A manager of its own over env, started as the shared one starts (tests: a "restart").
    explicit LogsManager(Environment env);
    ~LogsManager();
    LogsManager(const LogsManager&) = delete;
    LogsManager& operator=(const LogsManager&) = delete;

    // Cheap test used by the QVLOG_* macros before anything is evaluated.
    static bool passes(LogLevel level) noexcept {
        return rawValue(level) >= gateLevel_.load(std::memory_order_relaxed);
    }

    LogLevel logLevel() const { return static_cast<LogLevel>(logLevel_.load()); }
    // Sets the minimum level and stores it for the next run.
    void setLogLevel(LogLevel level);

    std::optional<LogLevel> hostAppLogLevel() const;
    void setHostAppLogLevel(std::optional<LogLevel> level);

    // Remote-buffer switch: only the value true turns it on. Starts absent.
    std::optional<bool> shouldWriteLogs() const;
    void setShouldWriteLogs(std::optional<bool> value);

    // Console switch of development builds. Starts false.
    static bool printLogEntries() { return printLogEntries_.load(std::memory_order_relaxed); }
    static void setPrintLogEntries(bool value) { printLogEntries_.store(value); }

    LogLevel minFactorLogLevel() const { return minFactorLogLevel_; }

    // A console line that is no record (the network trace, notes about log uploads): printed
    // where records are printed, only while printLogEntries is on, and never uploaded.
    void printConsoleLine(const std::string& line);

    void log(const std::string& message, LogLevel logLevel, std::string_view fileName,
             std::string_view funcName, long line);

    static void TRACE(const std::string& message, std::string_view fileName, std::string_view funcName, long line);
    static void DEBUG(const std::string& message, std::string_view fileName, std::string_view funcName, long line);
    static void INFO(const std::string& message, std::string_view fileName, std::string_view funcName, long line);
    static void WARNING(const std::string& message, std::string_view fileName, std::string_view funcName, long line);
    static void ERROR(const std::string& message, std::string_view fileName, std::string_view funcName, long line);

    // Acts on the first call only: keeps the tap (held strongly), the brand and sub-context.
    void initialize(const std::string& brandID, std::shared_ptr<LogsManagerDelegate> delegate,
                    const std::optional<std::string>& subContext);
    bool isInitialized() const { return isInitialized_.load(); }
    std::string brandID() const;
    std::optional<std::string> subContext() const;
    std::shared_ptr<LogsManagerDelegate> delegate() const;

    // The remote outlet plugs in here; without one, remote records go nowhere.
    void setRemoteOutlet(std::shared_ptr<RemoteLogOutlet> outlet);
    std::shared_ptr<RemoteLogOutlet> remoteOutlet() const;
    QVDispatchQueue& logEventsSerialQueue() const { return *logEventsSerialQueue_; }
    QVDispatchQueue& nslogSerialQueue() const { return *nslogSerialQueue_; }

    // Back to the state after start: not initialized, no tap, no host level, no remote switch
    // or outlet (tests; the level itself stays).
    void clearManager();

    // Memory warning: cancels the uploads.
    void didReceiveMemoryWarning();

    // Part of a source path the records name: after the last "/", before the first ".".
    static std::string fileNameFromPath(std::string_view path);

private:
    void updateGate();

    // The lowest level any record can pass for the shared instance (0 before it exists).
    static inline std::atomic<int> gateLevel_{0};
    static inline std::atomic<bool> printLogEntries_{false};
    static constexpr int kAbsent = -1;

    Environment env_;
    bool isShared_ = false;
    std::unique_ptr<QVDispatchQueue> logEventsSerialQueue_;
    std::unique_ptr<QVDispatchQueue> nslogSerialQueue_;
    std::atomic<int> logLevel_{rawValue(LogLevel::INFO)};
    std::atomic<int> hostAppLogLevel_{kAbsent};
    std::atomic<int> shouldWriteLogs_{kAbsent};
    std::atomic<bool> isInitialized_{false};
    const LogLevel minFactorLogLevel_ = DEFAULT_MIN_LOG_LEVEL;

    mutable std::mutex mutex_;  // guards the members below
    std::shared_ptr<LogsManagerDelegate> delegate_;
    std::string brandID_;
    std::optional<std::string> subContext_;
    std::shared_ptr<RemoteLogOutlet> remoteOutlet_;

    friend struct LogsManagerAccess;
};

}  // namespace orvanta

// Logging calls of the library: the text is evaluated only when the record passes the level.
#define QVLOG_AT(qvLevel, text)                                                                     \
    do {                                                                                            \
        if (::orvanta::LogsManager::passes(qvLevel))                                                \
            ::orvanta::LogsManager::instance().log((text), (qvLevel), __FILE__, __func__, __LINE__); \
    } while (false)

#define QVLOG_TRACE(text) QVLOG_AT(::orvanta::LogLevel::TRACE, text)
#define QVLOG_DEBUG(text) QVLOG_AT(::orvanta::LogLevel::DEBUG, text)
#define QVLOG_INFO(text) QVLOG_AT(::orvanta::LogLevel::INFO, text)
#define QVLOG_WARNING(text) QVLOG_AT(::orvanta::LogLevel::WARNING, text)
#define QVLOG_ERROR(text) QVLOG_AT(::orvanta::LogLevel::ERROR, text)
