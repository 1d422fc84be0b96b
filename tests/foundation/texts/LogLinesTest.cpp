/*
 * Checks which log lines the utilities and the language code write, with their level and wording.
 * A recording delegate is handed to the log manager as the host's tap; a test calls a helper, then
 * drains the tap and compares what arrived. Delivery goes through queues that the manual clock
 * fixture runs, so lines must be taken with takeLines, not read directly. The log manager, the
 * bundle registry and the tap are shared between tests, which is why setup clears them.
 */
#include "foundation/constants/BundleIdentifier.h"
#include "foundation/localization/LanguagesManager.h"
#include "foundation/logging/LogsManager.h"
#include "foundation/logging/LogsManagerDelegate.h"
#include "foundation/utilities/Utils.h"
#include "platform/foundation/ApplicationContainer.h"
#include "platform/foundation/Bundle.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace orvanta {
namespace {

using platform::foundation::Bundle;

// Keeps level and text in order of arrival and ignores the other parameters. The mutex lets a call
// on one thread and a reader on another share the vector.
class RecordingTap : public LogsManagerDelegate {
public:
    void logInvoked(const std::optional<std::string>& text, LogLevel logLevel, const std::optional<std::string>&,
                    const std::optional<std::string>&, const std::optional<std::string>&) override {
        std::lock_guard lock(mutex);
        // A call without text is recorded as an empty line, so it still counts in the size checks.
        lines.emplace_back(logLevel, text.value_or(""));
    }

    std::mutex mutex;
    std::vector<std::pair<LogLevel, std::string>> lines;
};

// The lines the helpers write, seen through the host's log tap at level TRACE.
class LogLinesTest : public testing::ManualClockTest {
protected:
    void SetUp() override {
        ManualClockTest::SetUp();
        platform::foundation::ApplicationContainer::shared().setRoot(container_.path());
        auto& logs = LogsManager::instance();
        // The manager keeps the first tap it is given until cleared: another test of the
        // program may have given it its own.
        logs.clearManager();
        logs.setLogLevel(LogLevel::TRACE);
        logs.setHostAppLogLevel(LogLevel::TRACE);
        logs.initialize("brand", tap(), std::nullopt);
        // Throws away whatever the start of the manager itself logged, and lines left from an
        // earlier test, so that a test counts just its own.
        takeLines();
        // No library bundle is registered from here on; a test that needs one registers it, and
        // the first diagnostic below depends on its absence.
        Bundle::resetAll();
    }
    void TearDown() override {
        Bundle::resetAll();
        ManualClockTest::TearDown();
        LogsManager::instance().clearManager();
    }

    std::vector<std::pair<LogLevel, std::string>> takeLines() {
        // Pending work has to run first, or lines still queued would turn up in a later call.
        runUntilIdle();
        std::lock_guard lock(tap()->mutex);
        // The exchange empties the tap, so each call returns the lines written since the previous
        // one.
        return std::exchange(tap()->lines, {});
    }

    testing::TemporaryDirectory container_;
    static const std::shared_ptr<RecordingTap>& tap() {
        // One tap serves the whole fixture and outlives its tests, since the manager is given a
        // shared pointer to it.
        static const auto shared = std::make_shared<RecordingTap>();
        return shared;
    }
};

TEST_F(LogLinesTest, UtilitiesReportFailures) {
    EXPECT_FALSE(Utils::JSONStringify(Utils::Dictionary{{"when", platform::foundation::Date(0)}}).has_value());
    auto lines = takeLines();
    ASSERT_EQ(lines.size(), 1u);
    // The level is TRACE although the text itself begins with "ERROR: ".
    EXPECT_EQ(lines[0].first, LogLevel::TRACE);
    // rfind with position 0 tests for a prefix, so the rest of the message may vary.
    EXPECT_EQ(lines[0].second.rfind("ERROR: Cannot serialize to JSON: ", 0), 0u) << lines[0].second;

    testing::TemporaryDirectory folder;
    const auto file = folder.path() / "file";
    std::ofstream(file) << "x";
    // A regular file already has this path, so no folder can be made; unlike the JSON failure this
    // is logged at ERROR.
    EXPECT_FALSE(Utils::createContainerFolderAtPath(file.string()));
    lines = takeLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, LogLevel::ERROR);

    EXPECT_TRUE(Utils::createContainerFolderAtPath(folder.path().string()));
    EXPECT_TRUE(takeLines().empty());
}

TEST_F(LogLinesTest, DiagnosticsOfTheEnglishTable) {
    LanguagesManager::printAllKeys();
    auto lines = takeLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], std::make_pair(LogLevel::ERROR, std::string("Failed to find en.lproj in bundle resources!")));

    // The diagnostic moves one step further with each bundle: first no en.lproj, then a folder
    // without the strings file, then a complete table. Registering again under the same identifier
    // must replace the bundle before.
    Bundle::registerBundle(bundleIdentifier, testing::sourceDir() / "tests/foundation/texts/fixtures/library-without-table");
    LanguagesManager::printAllKeys();
    lines = takeLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], std::make_pair(LogLevel::ERROR,
                                       std::string("Failed to find en.lproj/QVLocalizable.strings in bundle resources!")));

    Bundle::registerBundle(bundleIdentifier, testing::sourceDir() / "tests/foundation/texts/fixtures/library");
    LanguagesManager::printAllKeys();
    lines = takeLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, LogLevel::INFO);
    EXPECT_EQ(lines[0].second.rfind("Localized strings keys with English values:\n", 0), 0u);
    EXPECT_NE(lines[0].second.find("Hello (library en)"), std::string::npos);

    LanguagesManager::printSupportedLanguages();
    lines = takeLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].second.rfind("Supported Languages:\n", 0), 0u);
}

TEST_F(LogLinesTest, AFormatThatDoesNotFitIsReported) {
    Bundle::registerBundle(bundleIdentifier, testing::sourceDir() / "tests/foundation/texts/fixtures/library");
    LanguagesManager::instance().setCurrentLanguage("de");
    EXPECT_EQ(LanguagesManager::localizedFormat(QVLanguagesKeys::callTo, {"555"}), "Call 555");
    const auto lines = takeLines();
    // The German text is reported once; the English one used in its place fits and adds no second
    // line.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], std::make_pair(LogLevel::WARNING, std::string("The text of callTo does not fit its arguments")));
    // This fixture's TearDown leaves the language alone, so the test puts it back itself.
    LanguagesManager::instance().setCurrentLanguage("en");
}

}  // namespace
}  // namespace orvanta
