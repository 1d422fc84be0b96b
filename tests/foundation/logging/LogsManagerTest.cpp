/*
 * Follows a log record through the level filters to its three destinations: the host's delegate,
 * called on the logging thread, the console printer, run on nslogSerialQueue, and the remote
 * outlet, fed on logEventsSerialQueue. Most tests build their own manager with make(), which
 * replaces the build mode, the level store and the printer with fields of the fixture. The macro
 * test uses the shared instance and has to clear it first. The fixture fixes clock and time zone
 * so that whole lines can be compared. Tests that log to a remote outlet run an empty sync on the
 * events queue before they read what was appended.
 */
#include "foundation/constants/QVUserDefaultsKey.h"
#include "foundation/logging/LogLevel.h"
#include "foundation/logging/LogsManager.h"
#include "foundation/logging/LogsManagerDelegate.h"
#include "foundation/logging/QVLog.h"
#include "foundation/logging/RemoteLogOutlet.h"
#include "foundation/operations/QVDispatchQueue.h"
#include "platform/foundation/ApplicationContainer.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PlatformLog.h"
#include "platform/foundation/UserDefaults.h"
#include "support/TestSupport.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace orvanta;

namespace {

// One delegate call as it arrived, with the thread it ran on, so that a test can tell a direct
// call from one handed to another thread.
struct Tapped {
    std::optional<std::string> text;
    LogLevel level;
    std::optional<std::string> timestamp;
    std::optional<std::string> className;
    std::optional<std::string> funcName;
    std::thread::id thread;
};

class RecordingDelegate final : public LogsManagerDelegate {
public:
    void logInvoked(const std::optional<std::string>& text, LogLevel logLevel,
                    const std::optional<std::string>& timestamp, const std::optional<std::string>& className,
                    const std::optional<std::string>& funcName) override {
        // Records may come from more than one thread; a reader that runs alongside logging must
        // take the same mutex.
        std::lock_guard lock(mutex);
        calls.push_back({text, logLevel, timestamp, className, funcName, std::this_thread::get_id()});
    }
    std::mutex mutex;
    std::vector<Tapped> calls;
};

class RecordingOutlet final : public RemoteLogOutlet {
public:
    // The manager is not owned and must outlive the appends that ask it about its queue. Without
    // one, append still records events but checks no queue.
    explicit RecordingOutlet(const LogsManager* manager = nullptr) : manager_(manager) {}
    void append(const std::string& timestamp, LogLevel level, const std::string& line,
                const std::string& message) override {
        std::lock_guard lock(mutex);
        appended.push_back({timestamp, level, line, message});
        if (manager_) {
            // Once a single append runs off the events queue this stays false, so one check at the
            // end covers the whole run.
            onEventsQueue = onEventsQueue && manager_->logEventsSerialQueue().currentQueueIdentity().has_value();
        }
    }
    void start(const std::string& brandID, const std::optional<std::string>& subContext) override {
        starts.emplace_back(brandID, subContext);
    }
    void cancelUploads() override { ++cancels; }

    struct Event {
        std::string timestamp;
        LogLevel level;
        std::string line;
        std::string message;
    };
    std::mutex mutex;
    std::vector<Event> appended;
    std::vector<std::pair<std::string, std::optional<std::string>>> starts;
    int cancels = 0;
    // Starts true, so it proves something only if a manager was given and at least one event was
    // appended.
    bool onEventsQueue = true;

private:
    const LogsManager* manager_;
};

// Gives the calling thread's handle in the form used in the log line. It has to be called on the
// thread that logged, or the texts will differ.
std::string currentThreadText() {
    // A 64-bit pointer takes at most 18 characters with its 0x prefix, plus the terminator, so 32
    // bytes are enough.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%p", reinterpret_cast<void*>(pthread_self()));
    return buffer;
}

class LogsManagerTest : public orvanta::testing::ManualClockTest {
protected:
    void SetUp() override {
        ManualClockTest::SetUp();
        setenv("TZ", "UTC", 1);
        // Makes the C library take up the new TZ now; setenv alone may leave the earlier zone in
        // use.
        tzset();
        clock->set(1'700'000'000.123);  // 2023-11-14 22:13:20.123 UTC
        LogsManager::setPrintLogEntries(true);
    }
    void TearDown() override {
        // The switch belongs to the class, not to one manager, so left on it would carry over into
        // later tests of the same process.
        LogsManager::setPrintLogEntries(false);
        ManualClockTest::TearDown();
    }

    // A manager over the fake store; printed lines are collected with the queue they ran on.
    std::unique_ptr<LogsManager> make(bool release) {
        LogsManager::Environment env;
        env.isReleaseMode = [release] { return release; };
        // These functions hold a pointer to the fixture, so a manager made here must not outlive
        // the test. Changing stored before the next make() sets what that manager finds at its
        // start.
        env.readStoredLevel = [this] { return stored; };
        env.storeLevel = [this](int value) {
            stored = value;
            ++storeWrites;
        };
        env.printLine = [this](const std::string& line) {
            printed.push_back(line);
            // True only if the line is printed by code running on the console queue of the newest
            // manager. The pointer is null until the first manager has been built.
            printedOnQueue.push_back(currentManager && currentManager->nslogSerialQueue().currentQueueIdentity());
        };
        auto manager = std::make_unique<LogsManager>(std::move(env));
        currentManager = manager.get();
        return manager;
    }

    // Empty means that nothing was ever stored. The type is wider than the levels need, so tests
    // can also plant values that belong to no level, such as 6 or -1.
    std::optional<long long> stored;
    // Counts writes apart from the value, so a start that wrote back the same level would still be
    // noticed.
    int storeWrites = 0;
    std::vector<std::string> printed;
    std::vector<bool> printedOnQueue;
    LogsManager* currentManager = nullptr;
};

}  // namespace

TEST(LogLevelTest, NamesValuesAndParsing) {
    const struct {
        LogLevel level;
        int raw;
        const char* name;
    } levels[] = {{LogLevel::TRACE, 0, "TRACE"}, {LogLevel::DEBUG, 1, "DEBUG"},     {LogLevel::INFO, 2, "INFO"},
                  {LogLevel::WARNING, 3, "WARNING"}, {LogLevel::ERROR, 4, "ERROR"}, {LogLevel::OFF, 5, "OFF"}};
    for (const auto& row : levels) {
        EXPECT_EQ(rawValue(row.level), row.raw);
        EXPECT_EQ(description(row.level), row.name);
        EXPECT_EQ(logLevelFromString(row.name), row.level);
        EXPECT_EQ(logLevelFromRawValue(row.raw), row.level);
    }
    // Raw values outside 0 to 5 give no level at all, while an unknown name below falls back to
    // TRACE. Names must match exactly: lower case or a trailing space is enough to miss.
    EXPECT_FALSE(logLevelFromRawValue(-1));
    EXPECT_FALSE(logLevelFromRawValue(6));
    EXPECT_EQ(logLevelFromString("warning"), LogLevel::TRACE);
    EXPECT_EQ(logLevelFromString("ERROR "), LogLevel::TRACE);
    EXPECT_EQ(logLevelFromString(""), LogLevel::TRACE);
    EXPECT_LT(LogLevel::DEBUG, LogLevel::INFO);
}

TEST(QVLogTest, KeepsExactlyWhatItWasMadeWith) {
    const QVLog empty(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_FALSE(empty.timestamp || empty.className || empty.funcName || empty.text || empty.logLevel);

    QVLog record(std::nullopt, LogLevel::WARNING, "2023-11-14 22:13:20.123", "Example", "run");
    EXPECT_EQ(record.logLevel, LogLevel::WARNING);
    EXPECT_FALSE(record.text);
    EXPECT_EQ(record.timestamp, "2023-11-14 22:13:20.123");
    EXPECT_EQ(record.className, "Example");
    // The copy is an independent value: changing its text leaves the record's text empty.
    QVLog copy = record;
    copy.text = "changed";
    EXPECT_FALSE(record.text);
}

TEST(LogsManagerFileName, CutsPathAndExtension) {
    // The name starts after the last slash and ends at the first dot behind it, so "a/b.c.d" gives
    // "b". The path has to be cut first: cutting "folder.d/file" at its first dot would leave
    // "folder". A name that begins with a dot comes out empty.
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"/src/Logging/LogsManager.ext", "LogsManager"},
        {"a/b.c.d", "b"},
        {"Name.ext.more", "Name"},
        {"NoExtension", "NoExtension"},
        {"", ""},
        {"folder/", ""},
        {"folder.d/file", "file"},
        {".hidden", ""},
    };
    for (const auto& row : cases) EXPECT_EQ(LogsManager::fileNameFromPath(row.path), row.name) << row.path;
}

TEST_F(LogsManagerTest, LineFormatIsExact) {
    auto manager = make(false);
    auto tap = std::make_shared<RecordingDelegate>();
    manager->initialize("brand", tap, std::nullopt);
    // Without a host level the delegate is never called, so the checks on tap->calls depend on
    // this line.
    manager->setHostAppLogLevel(LogLevel::TRACE);

    manager->log("A", LogLevel::WARNING, "/work/src/Example.ext", "run()", 42);
    // The percent sign and braces show that the text is not treated as a format string, and the
    // line feed that it is passed on unescaped.
    manager->log("with 100% {braces} and\nline feed", LogLevel::ERROR, "Other.cpp", "go", 7);

    // The line names the thread that called log(), not the queue's thread that prints it, so the
    // text is taken here.
    const std::string thread = currentThreadText();
    // Read without waiting: the console line has been printed by the time log() returns.
    ASSERT_EQ(printed.size(), 2u);
    EXPECT_EQ(printed[0], "[2023-11-14 22:13:20.123] [" + thread + "] [WARNING]: [Example] [run()] [L42]: A");
    EXPECT_EQ(printed[1], "[2023-11-14 22:13:20.123] [" + thread +
                              "] [ERROR]: [Other] [go] [L7]: with 100% {braces} and\nline feed");
    EXPECT_EQ(printedOnQueue, (std::vector<bool>{true, true}));

    ASSERT_EQ(tap->calls.size(), 2u);
    const Tapped& first = tap->calls[0];
    EXPECT_EQ(first.text, "A");
    EXPECT_EQ(first.level, LogLevel::WARNING);
    EXPECT_EQ(first.timestamp, "2023-11-14 22:13:20.123");
    EXPECT_EQ(first.className, "Example");
    EXPECT_EQ(first.funcName, "run()");
}

TEST_F(LogsManagerTest, TimestampFollowsTheClockInLocalTime) {
    // +05:30, no daylight saving. A zone change shows from the next second on (the date part is
    // cached per second), so these times differ from every other test's.
    setenv("TZ", "Asia/Kolkata", 1);
    tzset();
    auto manager = make(false);
    // The first time is one hour after the fixture's 22:13:20 UTC, so 23:13:20 UTC, and five and a
    // half hours more lead to 04:43:20 on the next day. The .999 case shows that milliseconds are
    // not rounded up into the next second.
    const struct {
        double time;
        const char* text;
    } cases[] = {
        {1'700'003'600.0, "2023-11-15 04:43:20.000"},
        {1'700'003'600.999, "2023-11-15 04:43:20.999"},
        {1'700'003'601.5, "2023-11-15 04:43:21.500"},
        {1'000'000'000.007, "2001-09-09 07:16:40.007"},
    };
    for (const auto& row : cases) {
        clock->set(row.time);
        printed.clear();
        manager->log("x", LogLevel::INFO, "f", "g", 1);
        ASSERT_EQ(printed.size(), 1u);
        // Skips the opening bracket and takes the 23 characters of date, time and milliseconds.
        EXPECT_EQ(printed[0].substr(1, 23), row.text);
    }
}

TEST_F(LogsManagerTest, LevelsDecideWhichOutletsARecordReaches) {
    // A record has to reach both the manager's level and the host's. With INFO and a host level of
    // WARNING, an INFO record passes the first but not the second and is dropped everywhere. An
    // unset host level filters nothing, but leaves the delegate without calls.
    const struct {
        LogLevel level;
        std::optional<LogLevel> host;
        LogLevel record;
        bool tapped;
        bool printed;
    } cases[] = {
        {LogLevel::TRACE, std::nullopt, LogLevel::DEBUG, false, true},  // no host level: no tap
        {LogLevel::TRACE, LogLevel::ERROR, LogLevel::DEBUG, false, false},
        {LogLevel::TRACE, LogLevel::ERROR, LogLevel::ERROR, true, true},
        {LogLevel::INFO, LogLevel::TRACE, LogLevel::DEBUG, false, false},
        {LogLevel::INFO, LogLevel::WARNING, LogLevel::WARNING, true, true},
        {LogLevel::INFO, LogLevel::WARNING, LogLevel::INFO, false, false},
        {LogLevel::OFF, LogLevel::TRACE, LogLevel::ERROR, false, false},
    };
    for (const auto& row : cases) {
        // Each row needs its own manager, since initialize() takes effect only once.
        auto manager = make(false);
        auto tap = std::make_shared<RecordingDelegate>();
        manager->initialize("brand", tap, std::nullopt);
        manager->setLogLevel(row.level);
        manager->setHostAppLogLevel(row.host);
        // Drops anything printed during the set-up, so that only the record below is judged.
        printed.clear();
        manager->log("m", row.record, "f", "g", 1);
        EXPECT_EQ(!tap->calls.empty(), row.tapped) << description(row.level) << " " << description(row.record);
        EXPECT_EQ(!printed.empty(), row.printed) << description(row.level) << " " << description(row.record);
    }
}

TEST_F(LogsManagerTest, OffDropsEveryLevel) {
    auto manager = make(true);
    auto tap = std::make_shared<RecordingDelegate>();
    auto outlet = std::make_shared<RecordingOutlet>();
    manager->setRemoteOutlet(outlet);
    // A release manager, remote writing switched on and a host level of TRACE open the ways to the
    // outlet and the delegate, so only OFF can hold the records back.
    manager->setShouldWriteLogs(true);
    manager->initialize("brand", tap, std::nullopt);
    manager->setHostAppLogLevel(LogLevel::TRACE);
    manager->setLogLevel(LogLevel::OFF);
    for (LogLevel level : {LogLevel::TRACE, LogLevel::DEBUG, LogLevel::INFO, LogLevel::WARNING, LogLevel::ERROR}) {
        manager->log("m", level, "f", "g", 1);
    }
    // The queue is serial, so this returns only after everything queued earlier has run. Without
    // it an append still waiting would go unseen and the emptiness check below would prove
    // nothing.
    manager->logEventsSerialQueue().sync([] {});
    EXPECT_TRUE(tap->calls.empty());
    EXPECT_TRUE(outlet->appended.empty());
}

TEST_F(LogsManagerTest, TapRunsSynchronouslyOnTheLoggingThread) {
    auto manager = make(false);
    auto tap = std::make_shared<RecordingDelegate>();
    manager->initialize("brand", tap, std::nullopt);
    manager->setHostAppLogLevel(LogLevel::INFO);

    std::thread::id worker;
    std::size_t seenRightAfter = 0;
    std::thread([&] {
        worker = std::this_thread::get_id();
        manager->log("from worker", LogLevel::INFO, "f", "g", 1);
        std::lock_guard lock(tap->mutex);
        // Read on the worker straight after log() returns. A count taken after join() could not
        // tell a direct call from one delivered a little later.
        seenRightAfter = tap->calls.size();
    }).join();
    EXPECT_EQ(seenRightAfter, 1u);
    ASSERT_EQ(tap->calls.size(), 1u);
    EXPECT_EQ(tap->calls[0].thread, worker);
}

TEST_F(LogsManagerTest, ConsoleNeedsItsSwitchAndADevelopmentBuild) {
    LogsManager::setPrintLogEntries(false);
    auto development = make(false);
    development->log("m", LogLevel::ERROR, "f", "g", 1);
    EXPECT_TRUE(printed.empty());

    LogsManager::setPrintLogEntries(true);
    auto release = make(true);
    release->log("m", LogLevel::ERROR, "f", "g", 1);
    EXPECT_TRUE(printed.empty());

    // A caller already on the console queue prints directly instead of waiting on itself.
    development->nslogSerialQueue().sync([&] { development->log("nested", LogLevel::ERROR, "f", "g", 1); });
    // The only line comes from the nested call: the switch is on again and this manager is a
    // development one, so both conditions hold for the first time.
    ASSERT_EQ(printed.size(), 1u);
}

TEST_F(LogsManagerTest, RemoteOutletGetsRecordsOnlyWhenSwitchedOnInReleaseBuilds) {
    // The switch has three states, and unset counts as off. A development build keeps records from
    // the outlet even when it is on.
    const struct {
        bool release;
        std::optional<bool> shouldWriteLogs;
        bool reaches;
    } cases[] = {
        {true, std::nullopt, false}, {true, false, false}, {true, true, true}, {false, true, false},
    };
    for (const auto& row : cases) {
        auto manager = make(row.release);
        auto outlet = std::make_shared<RecordingOutlet>(manager.get());
        manager->setRemoteOutlet(outlet);
        manager->setShouldWriteLogs(row.shouldWriteLogs);
        // Set explicitly because release and development managers start at different levels; this
        // way the level cannot decide any row.
        manager->setLogLevel(LogLevel::TRACE);
        manager->log("info", LogLevel::INFO, "f", "g", 1);
        manager->logEventsSerialQueue().sync([] {});
        EXPECT_EQ(outlet->appended.size(), row.reaches ? 1u : 0u) << row.release;
    }
}

TEST_F(LogsManagerTest, RemoteEventsAreInfoAndAboveInOrderOnTheEventsQueue) {
    auto manager = make(true);
    auto outlet = std::make_shared<RecordingOutlet>(manager.get());
    manager->setRemoteOutlet(outlet);
    manager->setShouldWriteLogs(true);
    manager->setLogLevel(LogLevel::TRACE);
    manager->setHostAppLogLevel(LogLevel::TRACE);
    // Both levels are TRACE, so every record passes the filters; TRACE and DEBUG are held back by
    // the outlet's own lower bound of INFO, which leaves three of five.
    const LogLevel sequence[] = {LogLevel::TRACE, LogLevel::DEBUG, LogLevel::INFO, LogLevel::WARNING, LogLevel::ERROR};
    // The text is the level's name, so a message also shows which record arrived in which place.
    for (LogLevel level : sequence) manager->log(std::string(description(level)), level, "a/Src.cpp", "fn", 3);
    manager->logEventsSerialQueue().sync([] {});

    ASSERT_EQ(outlet->appended.size(), 3u);
    EXPECT_TRUE(outlet->onEventsQueue);
    EXPECT_EQ(outlet->appended[0].level, LogLevel::INFO);
    EXPECT_EQ(outlet->appended[2].level, LogLevel::ERROR);
    EXPECT_EQ(outlet->appended[2].message, "ERROR");
    EXPECT_EQ(outlet->appended[2].timestamp, "2023-11-14 22:13:20.123");
    EXPECT_EQ(outlet->appended[2].line,
              "[2023-11-14 22:13:20.123] [" + currentThreadText() + "] [ERROR]: [Src] [fn] [L3]: ERROR");

    // Below the host's level nothing reaches the outlet either.
    manager->setHostAppLogLevel(LogLevel::ERROR);
    manager->log("warning", LogLevel::WARNING, "f", "g", 1);
    manager->logEventsSerialQueue().sync([] {});
    EXPECT_EQ(outlet->appended.size(), 3u);
}

TEST_F(LogsManagerTest, HostLevelBeforeInitializeStillFiltersWithoutTapping) {
    auto manager = make(false);
    // No delegate exists yet, but the level already counts: the INFO record is dropped and the
    // WARNING one is printed.
    manager->setHostAppLogLevel(LogLevel::WARNING);
    manager->log("info", LogLevel::INFO, "f", "g", 1);
    manager->log("warning", LogLevel::WARNING, "f", "g", 1);
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_NE(printed[0].find("warning"), std::string::npos);
}

TEST_F(LogsManagerTest, SecondInitializeChangesNothingAndSaysSo) {
    auto manager = make(false);
    auto outlet = std::make_shared<RecordingOutlet>();
    manager->setRemoteOutlet(outlet);
    auto first = std::make_shared<RecordingDelegate>();
    auto second = std::make_shared<RecordingDelegate>();
    EXPECT_FALSE(manager->isInitialized());
    // Set before the calls below because the notice about the second initialize() is an INFO
    // record, which reaches the first delegate only if a host level lets it through.
    manager->setHostAppLogLevel(LogLevel::TRACE);
    manager->initialize("brand-1", first, std::nullopt);
    manager->initialize("brand-2", second, "sub");

    EXPECT_TRUE(manager->isInitialized());
    EXPECT_EQ(manager->brandID(), "brand-1");
    EXPECT_FALSE(manager->subContext());
    EXPECT_EQ(manager->delegate(), first);
    EXPECT_TRUE(second->calls.empty());
    ASSERT_EQ(first->calls.size(), 1u);
    EXPECT_EQ(first->calls[0].text, "LogsManager is already initialized");
    EXPECT_EQ(first->calls[0].level, LogLevel::INFO);
    // The repeated call does not start the outlet again, so it never hears of the second brand.
    ASSERT_EQ(outlet->starts.size(), 1u);
    EXPECT_EQ(outlet->starts[0].first, "brand-1");

    // An outlet plugged in after initialize() still learns the brand.
    auto late = std::make_shared<RecordingOutlet>();
    manager->setRemoteOutlet(late);
    ASSERT_EQ(late->starts.size(), 1u);
    EXPECT_EQ(late->starts[0].first, "brand-1");
}

TEST_F(LogsManagerTest, StoredLevelIsTheNextReleaseRunsStartingLevel) {
    {
        // The inner block destroys this manager, so the next make() acts as a new run with nothing
        // but the stored value in common.
        auto manager = make(true);
        EXPECT_EQ(manager->logLevel(), LogLevel::INFO);  // nothing stored yet
        EXPECT_EQ(storeWrites, 0);                       // start writes nothing
        manager->setLogLevel(LogLevel::OFF);
        EXPECT_EQ(stored, 5);
    }
    EXPECT_EQ(make(true)->logLevel(), LogLevel::OFF);
    EXPECT_EQ(make(false)->logLevel(), LogLevel::TRACE);  // development builds ignore the store

    // Stored values that belong to a level are taken over; 6 and -1 lie outside 0 to 5 and lead to
    // INFO, just like an empty store.
    const struct {
        std::optional<long long> stored;
        LogLevel start;
    } cases[] = {{0, LogLevel::TRACE}, {3, LogLevel::WARNING}, {6, LogLevel::INFO}, {-1, LogLevel::INFO},
                 {std::nullopt, LogLevel::INFO}};
    for (const auto& row : cases) {
        stored = row.stored;
        EXPECT_EQ(make(true)->logLevel(), row.start);
    }
    // The one write is the setLogLevel(OFF) above. Unusable stored values are left as they are,
    // not replaced at start.
    EXPECT_EQ(storeWrites, 1);
}

TEST_F(LogsManagerTest, LevelSurvivesARestartInTheLibrarysSuite) {
    using platform::foundation::UserDefaults;
    orvanta::testing::TemporaryDirectory container;
    platform::foundation::ApplicationContainer::shared().setRoot(container.path());
    const auto file = UserDefaults::fileForSuite(QV_USER_DEFAULTS_SUITNAME);
    // Checks that the suite file lies under the temporary root before anything is written, so a
    // wrong root ends the test instead of touching other settings.
    ASSERT_EQ(file.string().rfind(container.path().string(), 0), 0u);

    // Each "run" opens the suite file afresh, as a new process would.
    auto run = [&](bool release) {
        auto env = LogsManager::Environment::standard(std::make_shared<UserDefaults>(QV_USER_DEFAULTS_SUITNAME, file));
        // Everything else is the standard environment, real store included; only the build mode is
        // replaced, so one process can play both kinds of run.
        env.isReleaseMode = [release] { return release; };
        return std::make_unique<LogsManager>(std::move(env));
    };
    EXPECT_EQ(run(true)->logLevel(), LogLevel::INFO);
    EXPECT_FALSE(std::filesystem::exists(file));  // start writes nothing
    run(true)->setLogLevel(LogLevel::OFF);
    // A new UserDefaults object reads the value back, so it must have reached the file, as the
    // integer 5 for OFF.
    EXPECT_EQ(UserDefaults(QV_USER_DEFAULTS_SUITNAME, file).object(QVUserDefaultsKey::LOG_LEVEL),
              platform::foundation::PropertyValue(5));
    EXPECT_EQ(run(true)->logLevel(), LogLevel::OFF);
    EXPECT_EQ(run(false)->logLevel(), LogLevel::TRACE);

    // Not an integer: the release start level.
    UserDefaults(QV_USER_DEFAULTS_SUITNAME, file).set("4", QVUserDefaultsKey::LOG_LEVEL);
    EXPECT_EQ(run(true)->logLevel(), LogLevel::INFO);
    UserDefaults(QV_USER_DEFAULTS_SUITNAME, file).set(4.0, QVUserDefaultsKey::LOG_LEVEL);
    EXPECT_EQ(run(true)->logLevel(), LogLevel::INFO);
    // The root applies to the whole process, so it is put back before the temporary directory goes
    // out of scope.
    platform::foundation::ApplicationContainer::shared().reset();
}

TEST_F(LogsManagerTest, MemoryWarningCancelsUploads) {
    auto manager = make(true);
    auto outlet = std::make_shared<RecordingOutlet>();
    manager->setRemoteOutlet(outlet);
    platform::foundation::NotificationCenter::defaultCenter().post("UIApplicationDidReceiveMemoryWarningNotification");
    // Checked right after the post, so the observer has run by the time post() returns.
    EXPECT_EQ(outlet->cancels, 1);
    // Destroying the manager must end its subscription; the second post then leaves the count at
    // 1.
    manager.reset();
    platform::foundation::NotificationCenter::defaultCenter().post("UIApplicationDidReceiveMemoryWarningNotification");
    EXPECT_EQ(outlet->cancels, 1);
}

// The shared instance: the macros, the class-level calls and the platform's diagnostics.
TEST_F(LogsManagerTest, MacrosEvaluateTheTextOnlyWhenTheRecordPasses) {
    // The shared instance does not use make()'s collecting printer, so the switch that SetUp
    // turned on is turned off again.
    LogsManager::setPrintLogEntries(false);
    auto& shared = LogsManager::instance();
    // The shared instance lives on between tests, and an earlier initialize() would make the one
    // below have no effect.
    shared.clearManager();
    auto tap = std::make_shared<RecordingDelegate>();
    shared.initialize("brand", tap, std::nullopt);
    shared.setHostAppLogLevel(LogLevel::WARNING);

    // Counts how often the argument expression runs. A macro whose record is filtered out must not
    // evaluate it, so callers cannot rely on side effects in a log text.
    int evaluated = 0;
    auto text = [&] {
        ++evaluated;
        return std::string("evaluated");
    };
    QVLOG_TRACE(text());
    QVLOG_DEBUG(text());
    QVLOG_INFO(text());
    EXPECT_EQ(evaluated, 0);
    EXPECT_TRUE(tap->calls.empty());

    QVLOG_WARNING(text());
    QVLOG_ERROR("literal " + std::to_string(7));
    // Two records arrived, but only the WARNING one was built from text().
    EXPECT_EQ(evaluated, 1);
    ASSERT_EQ(tap->calls.size(), 2u);
    // The class name is taken from this source file's name without path and extension. TestBody is
    // the method in which GoogleTest places the body of a test.
    EXPECT_EQ(tap->calls[0].className, "LogsManagerTest");
    EXPECT_EQ(tap->calls[0].funcName, "TestBody");
    EXPECT_EQ(tap->calls[1].text, "literal 7");
    EXPECT_EQ(tap->calls[1].level, LogLevel::ERROR);

    // The class-level calls pass through the same filter, so INFO is dropped below the host's
    // WARNING. They are plain functions, however, so their text is built even for a dropped
    // record.
    LogsManager::ERROR("class-level", "x/Caller.mm", "call", 9);
    LogsManager::INFO("dropped", "x/Caller.mm", "call", 9);
    ASSERT_EQ(tap->calls.size(), 3u);
    EXPECT_EQ(tap->calls[2].className, "Caller");

    // Platform diagnostics end up in the shared manager with their level translated, and the
    // host's level applies to them as well: Warning arrives and Debug does not.
    platform::foundation::platformLog(platform::foundation::PlatformLogLevel::Warning, "disk nearly full");
    platform::foundation::platformLog(platform::foundation::PlatformLogLevel::Debug, "chatter");
    ASSERT_EQ(tap->calls.size(), 4u);
    EXPECT_EQ(tap->calls[3].text, "disk nearly full");
    EXPECT_EQ(tap->calls[3].level, LogLevel::WARNING);
}
