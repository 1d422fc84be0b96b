/*
 * Carries a log record from the call to its outlet: log() tests the levels, builds one line,
 * offers the record to the host's tap, then either prints it on nslogSerialQueue_ in a development
 * build or hands it to the remote outlet on logEventsSerialQueue_ in a release build. The levels
 * and switches are atomics, so the level test takes no lock, while the tap, brand and outlet sit
 * behind mutex_. That mutex is not recursive, so code here copies what it needs under the lock and
 * calls the tap, the outlet or log() after releasing it. The shared instance also publishes its
 * threshold in the static gate that passes() reads.
 */
#include "foundation/logging/LogsManager.h"

#include "foundation/constants/QVUserDefaults.h"
#include "foundation/constants/QVUserDefaultsKey.h"
#include "foundation/logging/LogDateFormatter.h"
#include "foundation/logging/LogsManagerDelegate.h"
#include "foundation/logging/ReleaseMode.h"
#include "foundation/logging/RemoteLogOutlet.h"
#include "foundation/operations/QVDispatchQueue.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PlatformLog.h"
#include "platform/foundation/UserDefaults.h"

#include <pthread.h>

#include <algorithm>
#include <cstdio>

namespace orvanta {

namespace {

constexpr const char* kMemoryWarningNotification = "UIApplicationDidReceiveMemoryWarningNotification";

LogLevel levelOf(platform::foundation::PlatformLogLevel level) {
    using platform::foundation::PlatformLogLevel;
    switch (level) {
    case PlatformLogLevel::Debug: return LogLevel::DEBUG;
    case PlatformLogLevel::Info: return LogLevel::INFO;
    case PlatformLogLevel::Warning: return LogLevel::WARNING;
    case PlatformLogLevel::Error: return LogLevel::ERROR;
    }
    return LogLevel::ERROR;
}

// "%p" of the current thread, made once per thread.
const std::string& threadText() {
    thread_local const std::string text = [] {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%p", reinterpret_cast<void*>(pthread_self()));
        return std::string(buffer);
    }();
    return text;
}

// The newline is joined to the line first so that both go out in a single fwrite, not in two that
// other output could split.
void printToConsole(const std::string& line) {
    std::string out = line;
    out.push_back('\n');
    std::fwrite(out.data(), 1, out.size(), stderr);
}

}  // namespace

LogsManager::Environment LogsManager::Environment::standard(std::shared_ptr<platform::foundation::UserDefaults> suite) {
    // The suite is opened on first use, not when the manager is made.
    auto defaults = [suite] { return suite ? suite : QVUserDefaults::standard(); };
    Environment env;
    // Anything that ReleaseMode does not report as development counts as release.
    env.isReleaseMode = [] { return !ReleaseMode::isDevelopment(ReleaseMode::shared().releaseMode()); };
    env.readStoredLevel = [defaults]() -> std::optional<long long> {
        const auto value = defaults()->object(QVUserDefaultsKey::LOG_LEVEL);
        if (!value) return std::nullopt;
        return value->integerValue();
    };
    env.storeLevel = [defaults](int level) { defaults()->setInteger(level, QVUserDefaultsKey::LOG_LEVEL); };
    env.printLine = printToConsole;
    return env;
}

LogsManager& LogsManager::instance() {
    // Never destroyed: worker threads may still log while the process exits.
    union Holder {
        // As a union member the manager is not destroyed automatically, and the empty destructor
        // of Holder leaves it alone.
        LogsManager manager;
        Holder() : manager(Environment::standard()) {
            // Set only after the constructor has loaded the level, so the gate is first written by
            // the updateGate() call that follows, from the final value.
            manager.isShared_ = true;
            manager.updateGate();
            // The platform layer's diagnostics become records of the library's log.
            platform::foundation::setPlatformLogSink([](platform::foundation::PlatformLogLevel level,
                                                        std::string_view text) {
                const LogLevel logLevel = levelOf(level);
                // The gate is tested before the text is copied into a string, so a dropped
                // platform message costs no allocation.
                if (LogsManager::passes(logLevel)) {
                    LogsManager::instance().log(std::string(text), logLevel, "platform", "platformLog", 0);
                }
            });
        }
        ~Holder() {}
    };
    static Holder& holder = *new Holder();  // Never destroyed: objects that go at exit may still use it.
    return holder.manager;
}

LogsManager::LogsManager(Environment env)
    : env_(std::move(env)),
      logEventsSerialQueue_(std::make_unique<QVDispatchQueue>("logEventsSerialQueue")),
      nslogSerialQueue_(std::make_unique<QVDispatchQueue>("nslogSerialQueue")) {
    // log() and printConsoleLine() call printLine without testing it, so it must not stay empty.
    if (!env_.printLine) env_.printLine = printToConsole;
    // An environment without isReleaseMode is treated as release, here and in log().
    if (!env_.isReleaseMode || env_.isReleaseMode()) {
        const auto stored = env_.readStoredLevel ? env_.readStoredLevel() : std::nullopt;
        if (stored) {
            // A stored number outside 0 to 5, such as 9, is ignored and the level stays at its
            // initial INFO.
            if (auto level = logLevelFromRawValue(*stored)) logLevel_.store(rawValue(*level));
        }
    } else {
        // Development builds start at TRACE whatever was stored, so a level set in one run does
        // not carry over to the next.
        logLevel_.store(rawValue(LogLevel::TRACE));
    }
    // The handler captures this, so the registration must not outlive the manager; the destructor
    // removes it under the same key.
    platform::foundation::NotificationCenter::defaultCenter().addObserver(
        this, kMemoryWarningNotification,
        [this](const platform::foundation::Notification&) { didReceiveMemoryWarning(); });
}

LogsManager::~LogsManager() { platform::foundation::NotificationCenter::defaultCenter().removeObserver(this); }

void LogsManager::updateGate() {
    // The gate is static and shared by all managers, so one made over its own environment must not
    // move it.
    if (!isShared_) return;
    // Serialised, so that two setters racing cannot leave a gate made of stale halves.
    std::lock_guard lock(mutex_);
    // The stricter level wins: INFO (2) with a host level of ERROR (4) gives 4. An absent host
    // level is -1 and so never raises the gate. Callers must not hold mutex_ here.
    gateLevel_.store(std::max(logLevel_.load(), hostAppLogLevel_.load()));
}

void LogsManager::setLogLevel(LogLevel level) {
    // The new value has to be in place before updateGate() reads it, or the gate would keep the
    // previous threshold.
    logLevel_.store(rawValue(level));
    updateGate();
    if (env_.storeLevel) env_.storeLevel(rawValue(level));
}

std::optional<LogLevel> LogsManager::hostAppLogLevel() const {
    const int value = hostAppLogLevel_.load();
    if (value == kAbsent) return std::nullopt;
    return static_cast<LogLevel>(value);
}

void LogsManager::setHostAppLogLevel(std::optional<LogLevel> level) {
    hostAppLogLevel_.store(level ? rawValue(*level) : kAbsent);
    updateGate();
}

std::optional<bool> LogsManager::shouldWriteLogs() const {
    const int value = shouldWriteLogs_.load();
    if (value == kAbsent) return std::nullopt;
    return value == 1;
}

void LogsManager::setShouldWriteLogs(std::optional<bool> value) {
    // Three states share one integer: -1 for absent, 0 for false and 1 for true. log() compares
    // with 1, so absent acts like false there.
    shouldWriteLogs_.store(value ? (*value ? 1 : 0) : kAbsent);
}

std::string LogsManager::fileNameFromPath(std::string_view path) {
    const auto slash = path.rfind('/');
    if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
    // The search runs after the folders are cut off, so dots in folder names do not matter:
    // "a.b/Foo.test.cpp" gives "Foo". A name without a dot is kept whole.
    const auto dot = path.find('.');
    if (dot != std::string_view::npos) path = path.substr(0, dot);
    return std::string(path);
}

void LogsManager::log(const std::string& message, LogLevel logLevel, std::string_view fileName,
                      std::string_view funcName, long line) {
    // A record below the host's level reaches no outlet either: drop it before formatting too.
    const int host = hostAppLogLevel_.load();
    // Repeats the test of passes() because TRACE() to ERROR() call log() without it, and because
    // the gate does not describe a manager that is not shared.
    if (rawValue(logLevel) < logLevel_.load() || (host != kAbsent && rawValue(logLevel) < host)) return;

    const std::string file = fileNameFromPath(fileName);
    const std::string timestamp = LogDateFormatter::format(platform::dispatch::Clock::current().now());
    const std::string_view level = description(logLevel);
    const std::string lineNumber = std::to_string(line);
    const std::string& thread = threadText();

    std::string text;
    // The brackets, spaces, colons and the "L" added below come to 21 characters, so 24 spares the
    // string a reallocation.
    text.reserve(timestamp.size() + thread.size() + level.size() + file.size() + funcName.size() +
                 lineNumber.size() + message.size() + 24);
    text.append("[").append(timestamp).append("] [").append(thread).append("] [").append(level);
    text.append("]: [").append(file).append("] [").append(funcName).append("] [L").append(lineNumber);
    text.append("]: ").append(message);

    // The tap hears records only while a host level is set. delegate() returns its own reference
    // and has released the lock, so the tap may call back into the manager and stays alive even if
    // clearManager() runs during the call.
    if (host != kAbsent) {
        if (auto tap = delegate()) tap->logInvoked(message, logLevel, timestamp, file, std::string(funcName));
    }

    if (env_.isReleaseMode && !env_.isReleaseMode()) {
        // sync makes the caller wait until the line is printed, which is why text can be captured
        // by reference. Going through one queue keeps lines from different threads apart.
        if (printLogEntries()) nslogSerialQueue_->sync([&] { env_.printLine(text); });
        // A development build ends here, so its records do not reach the remote outlet even with
        // shouldWriteLogs on.
        return;
    }
    // A second floor for remote records: with the level at TRACE, a DEBUG record (1) still stays
    // out because minFactorLogLevel_ is INFO (2).
    if (shouldWriteLogs_.load() == 1 && logLevel >= minFactorLogLevel_) {
        if (auto outlet = remoteOutlet()) {
            // The block runs after log() may have returned, so it owns all it uses: copies of the
            // strings and a reference that keeps the outlet alive. text can be moved because
            // nothing reads it afterwards.
            logEventsSerialQueue_->async([outlet, timestamp, logLevel, text = std::move(text), message] {
                outlet->append(timestamp, logLevel, text, message);
            });
        }
    }
}

void LogsManager::printConsoleLine(const std::string& line) {
    if (printLogEntries()) nslogSerialQueue_->sync([&] { env_.printLine(line); });
}

void LogsManager::TRACE(const std::string& message, std::string_view fileName, std::string_view funcName, long line) {
    instance().log(message, LogLevel::TRACE, fileName, funcName, line);
}
void LogsManager::DEBUG(const std::string& message, std::string_view fileName, std::string_view funcName, long line) {
    instance().log(message, LogLevel::DEBUG, fileName, funcName, line);
}
void LogsManager::INFO(const std::string& message, std::string_view fileName, std::string_view funcName, long line) {
    instance().log(message, LogLevel::INFO, fileName, funcName, line);
}
void LogsManager::WARNING(const std::string& message, std::string_view fileName, std::string_view funcName, long line) {
    instance().log(message, LogLevel::WARNING, fileName, funcName, line);
}
void LogsManager::ERROR(const std::string& message, std::string_view fileName, std::string_view funcName, long line) {
    instance().log(message, LogLevel::ERROR, fileName, funcName, line);
}

void LogsManager::initialize(const std::string& brandID, std::shared_ptr<LogsManagerDelegate> delegate,
                             const std::optional<std::string>& subContext) {
    std::shared_ptr<RemoteLogOutlet> outlet;
    bool first = false;
    {
        // Test and assignment share one lock, so of two racing calls exactly one becomes first and
        // the other changes nothing.
        std::lock_guard lock(mutex_);
        if (!isInitialized_.load()) {
            isInitialized_.store(true);
            delegate_ = std::move(delegate);
            brandID_ = brandID;
            subContext_ = subContext;
            outlet = remoteOutlet_;
            first = true;
        }
    }
    if (!first) {
        // Must stay outside the locked block: log() may call delegate() or remoteOutlet(), which
        // lock mutex_ again.
        log("LogsManager is already initialized", LogLevel::INFO, __FILE__, __func__, __LINE__);
        return;
    }
    // Covers an outlet plugged in before initialize(); one that comes later is started by
    // setRemoteOutlet().
    if (outlet) outlet->start(brandID, subContext);
}

std::string LogsManager::brandID() const {
    std::lock_guard lock(mutex_);
    return brandID_;
}

std::optional<std::string> LogsManager::subContext() const {
    std::lock_guard lock(mutex_);
    return subContext_;
}

std::shared_ptr<LogsManagerDelegate> LogsManager::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_;
}

void LogsManager::setRemoteOutlet(std::shared_ptr<RemoteLogOutlet> outlet) {
    std::optional<std::string> subContext;
    std::string brandID;
    bool initialized = false;
    {
        // The outlet is stored and the initialized state read under the lock that initialize()
        // uses. Whichever call comes second sees the other's work, so a new outlet is neither
        // missed nor started by both.
        std::lock_guard lock(mutex_);
        remoteOutlet_ = outlet;
        initialized = isInitialized_.load();
        brandID = brandID_;
        subContext = subContext_;
    }
    // An outlet that arrives after initialize() still learns the brand.
    if (outlet && initialized) outlet->start(brandID, subContext);
}

std::shared_ptr<RemoteLogOutlet> LogsManager::remoteOutlet() const {
    std::lock_guard lock(mutex_);
    return remoteOutlet_;
}

void LogsManager::clearManager() {
    // These take over the references, so the manager's own are dropped at the end of the function,
    // with the lock released and the remote queue drained. A destructor of the tap or outlet can
    // then use the manager without blocking on mutex_.
    std::shared_ptr<LogsManagerDelegate> delegate;
    std::shared_ptr<RemoteLogOutlet> outlet;
    {
        std::lock_guard lock(mutex_);
        isInitialized_.store(false);
        delegate = std::move(delegate_);
        outlet = std::move(remoteOutlet_);
        brandID_.clear();
        subContext_.reset();
    }
    shouldWriteLogs_.store(kAbsent);
    // Goes through the setter so that the gate is recomputed too, which needs mutex_ to be free by
    // now.
    setHostAppLogLevel(std::nullopt);
    // Remote work already queued finishes with the outlet it was given.
    logEventsSerialQueue_->sync([] {});
}

void LogsManager::didReceiveMemoryWarning() {
    // Works on its own reference, so the outlet survives the call even if it is unplugged
    // meanwhile; without an outlet the warning has no effect.
    if (auto outlet = remoteOutlet()) outlet->cancelUploads();
}

}  // namespace orvanta
