/*
 * Checks how ReleaseMode turns an embedded provisioning profile into a release mode, and when it
 * keeps or repeats that work. Several tests build a Probe, whose locator hands over a fixed path
 * while counting its calls and whose console sink collects the lines written. Calling
 * releaseMode() or getMobileProvision() then drives the lookup, and the tests compare the mode,
 * the count and the console text. The last two tests build ReleaseMode directly, to go through the
 * main bundle and through a locator that calls back into it.
 */
#include "foundation/logging/ReleaseMode.h"
#include "platform/foundation/Bundle.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using orvanta::ReleaseMode;
using orvanta::UIApplicationReleaseMode;
namespace fs = std::filesystem;

namespace {

fs::path fixture(const std::string& name) {
    return orvanta::testing::sourceDir() / "tests/foundation/logging/fixtures" / (name + ".mobileprovision");
}

struct Probe {
    // Both lambdas capture this, so a Probe has to stay where it was built; a copy would still
    // count and log into the first object. The path is captured by value because the parameter
    // ends with the constructor.
    explicit Probe(std::optional<fs::path> path)
        : mode([this, path]() -> std::optional<fs::path> {
              ++lookups;
              return path;
          }) {
        mode.setConsole([this](const std::string& line) { console.push_back(line); });
    }
    int lookups = 0;
    std::vector<std::string> console;
    // Declared last so that lookups and console exist before the locator that uses them is handed
    // over.
    ReleaseMode mode;
};

// The temporary stream closes at the end of the statement, so the text is written out before the
// caller reads the file.
void write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace

TEST(ReleaseModeTest, ClassifiesFixtureProfiles) {
    // A null console means the row must log nothing; otherwise it holds the start of the single
    // line expected.
    const struct {
        const char* fixture;
        UIApplicationReleaseMode mode;
        const char* console;
    } cases[] = {
        {"development", UIApplicationReleaseMode::releaseModeDevelopment, nullptr},
        {"adhoc", UIApplicationReleaseMode::releaseModeAdHoc, nullptr},
        {"adhoc-no-entitlements", UIApplicationReleaseMode::releaseModeAdHoc, nullptr},
        {"appstore", UIApplicationReleaseMode::releaseModeAppStore, nullptr},
        {"appstore-empty-devices", UIApplicationReleaseMode::releaseModeAppStore, nullptr},
        {"enterprise", UIApplicationReleaseMode::releaseModeEnterprise, nullptr},
        {"starts-with-plist", UIApplicationReleaseMode::releaseModeDevelopment, nullptr},
        {"no-begin", UIApplicationReleaseMode::releaseModeUnknown, "unable to find beginning of plist"},
        {"no-end", UIApplicationReleaseMode::releaseModeUnknown, "unable to find end of plist"},
        {"malformed", UIApplicationReleaseMode::releaseModeUnknown, "error parsing extracted plist — "},
    };
    for (const auto& row : cases) {
        Probe probe(fixture(row.fixture));
        EXPECT_EQ(probe.mode.releaseMode(), row.mode) << row.fixture;
        if (row.console) {
            // A wrong count ends the test here, because the next line indexes console[0].
            ASSERT_EQ(probe.console.size(), 1u) << row.fixture;
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test; the parsing error may carry more text after its dash.
            EXPECT_EQ(probe.console[0].rfind(row.console, 0), 0u) << probe.console[0];
        } else {
            EXPECT_TRUE(probe.console.empty()) << row.fixture;
        }
    }
}

TEST(ReleaseModeTest, DevelopmentKindsAreSimulatorAndDevelopmentOnly) {
    EXPECT_TRUE(ReleaseMode::isDevelopment(UIApplicationReleaseMode::releaseModeSimulator));
    EXPECT_TRUE(ReleaseMode::isDevelopment(UIApplicationReleaseMode::releaseModeDevelopment));
    for (auto mode : {UIApplicationReleaseMode::releaseModeUnknown, UIApplicationReleaseMode::releaseModeAdHoc,
                      UIApplicationReleaseMode::releaseModeAppStore, UIApplicationReleaseMode::releaseModeEnterprise}) {
        EXPECT_FALSE(ReleaseMode::isDevelopment(mode));
    }
}

TEST(ReleaseModeTest, ParsedProfileKeepsItsValues) {
    Probe probe(fixture("development"));
    const auto profile = probe.mode.getMobileProvision();
    ASSERT_TRUE(profile);
    EXPECT_EQ(*profile->at("AppIDName").stringValue(), "Demo \xC3\xA9");
    EXPECT_EQ(profile->at("TimeToLive").integerValue(), 365);
    const auto* certificates = profile->at("DeveloperCertificates").arrayValue();
    ASSERT_TRUE(certificates && certificates->size() == 1);
    EXPECT_EQ((*certificates)[0].dataValue()->size(), 18u);
    const auto* entitlements = profile->at("Entitlements").dictionaryValue();
    ASSERT_TRUE(entitlements);
    EXPECT_EQ(entitlements->at("get-task-allow").boolValue(), true);
}

TEST(ReleaseModeTest, NoProfileIsASimulatorAndIsCached) {
    // Having no path is a valid answer that gives simulator and an empty profile, whereas a path
    // that cannot be read gives unknown.
    Probe probe(std::nullopt);
    EXPECT_EQ(probe.mode.releaseMode(), UIApplicationReleaseMode::releaseModeSimulator);
    EXPECT_EQ(probe.mode.releaseMode(), UIApplicationReleaseMode::releaseModeSimulator);
    ASSERT_TRUE(probe.mode.getMobileProvision());
    EXPECT_TRUE(probe.mode.getMobileProvision()->empty());
    // The four calls above, two of each method, share one lookup, so the empty result is cached as
    // well.
    EXPECT_EQ(probe.lookups, 1);
}

TEST(ReleaseModeTest, FailedReadsAreRetriedAndASuccessIsKept) {
    orvanta::testing::TemporaryDirectory folder;
    // No file exists here yet, which is what makes the first two reads fail.
    const fs::path path = folder.path() / "embedded.mobileprovision";
    Probe probe(path);

    // Unreadable: unknown on every call, and read again each time.
    EXPECT_EQ(probe.mode.releaseMode(), UIApplicationReleaseMode::releaseModeUnknown);
    EXPECT_EQ(probe.mode.releaseMode(), UIApplicationReleaseMode::releaseModeUnknown);
    EXPECT_EQ(probe.lookups, 2);
    EXPECT_TRUE(probe.console.empty());

    write(path, "<plist><dict><key>ProvisionedDevices</key><array><string>a</string></array>");
    EXPECT_EQ(probe.mode.releaseMode(), UIApplicationReleaseMode::releaseModeUnknown);
    EXPECT_EQ(probe.console, (std::vector<std::string>{"unable to find end of plist"}));

    // The truncated text is still at this path, so the copy needs permission to overwrite it.
    fs::copy_file(fixture("adhoc"), path, fs::copy_options::overwrite_existing);
    EXPECT_EQ(probe.mode.releaseMode(), UIApplicationReleaseMode::releaseModeAdHoc);
    // Taken after the first success: the next call must add nothing to it and must still answer ad
    // hoc, although the file then holds the enterprise profile.
    const int lookups = probe.lookups;

    fs::copy_file(fixture("enterprise"), path, fs::copy_options::overwrite_existing);
    EXPECT_EQ(probe.mode.releaseMode(), UIApplicationReleaseMode::releaseModeAdHoc);
    EXPECT_EQ(probe.lookups, lookups);
}

TEST(ReleaseModeTest, MainBundleLocatorFindsTheHostsProfile) {
    orvanta::testing::TemporaryDirectory host;
    fs::copy_file(fixture("enterprise"), host.path() / "embedded.mobileprovision");
    platform::foundation::Bundle::setMain(platform::foundation::Bundle::open(host.path()));
    ReleaseMode withProfile(ReleaseMode::mainBundleLocator());
    EXPECT_EQ(withProfile.releaseMode(), UIApplicationReleaseMode::releaseModeEnterprise);

    orvanta::testing::TemporaryDirectory bare;
    platform::foundation::Bundle::setMain(platform::foundation::Bundle::open(bare.path()));
    ReleaseMode withoutProfile(ReleaseMode::mainBundleLocator());
    EXPECT_EQ(withoutProfile.releaseMode(), UIApplicationReleaseMode::releaseModeSimulator);
    // The main bundle outlives the test, so it is reset for later ones. The checks above are
    // EXPECTs, which do not return early, so a failed one still gets here.
    platform::foundation::Bundle::resetAll();
}

TEST(ReleaseModeTest, ALookupThatAsksAgainGetsNoAnswerInsteadOfDeadlocking) {
    // Starts empty, so the final check fails if the lookup never ran.
    std::optional<UIApplicationReleaseMode> nested;
    // Assigned only after mode is built. Calling it while empty would throw, so the ReleaseMode
    // constructor must not run the lookup itself.
    std::function<ReleaseMode&()> self;
    ReleaseMode mode([&]() -> std::optional<fs::path> {
        nested = self().releaseMode();  // what a log line written by the lookup would do
        return fixture("adhoc");
    });
    self = [&]() -> ReleaseMode& { return mode; };
    EXPECT_EQ(mode.releaseMode(), UIApplicationReleaseMode::releaseModeAdHoc);
    EXPECT_EQ(nested, UIApplicationReleaseMode::releaseModeUnknown);
}
