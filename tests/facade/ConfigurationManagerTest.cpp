/*
 * Checks ConfigurationManager against a fake transport, a manual clock and the process-wide device
 * and bundle settings. A test asks for a configuration, which either completes from the cache at
 * once or leaves a request in the transport; the test then answers that request by its index, and
 * the manager's completion and stored minimum versions change while the main queue runs. Indexes
 * count only requests that reached the transport, so a cached answer uses none. Results collect in
 * two lists, one of configurations received by completions and one of SDK_ERROR notifications, and
 * the tests also look at what must stay absent from them.
 */
#include "facade/ConfigurationManager.h"

#include "FakeTransport.h"
#include "facade/ConfigurationKey.h"
#include "facade/MessagingErrorCode.h"
#include "foundation/constants/QVNotificationName.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Device.h"
#include "session/network/DictRequestResults.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <any>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace orvanta {
namespace {

using platform::foundation::Error;
using platform::foundation::Notification;
using platform::foundation::NotificationCenter;
using testing::FakeTransport;

// An answer of the back end as it comes over the wire.
nlohmann::json exampleAnswer() {
    // Besides the three entries the tests read, this holds unknown ids and an unrelated top-level
    // member. One unknown entry has a number as its value, so the tests also show that such extras
    // do not spoil the answer.
    return nlohmann::json::parse(R"({
        "sdkConf": [
            {"id": "os.min.version", "propertyValue": {"value": "9.0"}},
            {"id": "sdk.min.version", "propertyValue": {"value": "1.0.0"}},
            {"id": "some.other.entry", "propertyValue": {"value": 12}}
        ],
        "accountConf": [
            {"id": "messaging.file.sharing.enabled", "propertyValue": {"value": true}},
            {"id": "messaging.something.else", "propertyValue": {"value": false}}
        ],
        "unrelated": {"x": 1}
    })");
}

// Supplies both lists because an answer that lacks either one is ignored as a whole; see
// AnswersOfAnotherFormAreIgnoredSilently.
nlohmann::json answerWith(nlohmann::json sdkConf, nlohmann::json accountConf) {
    return {{"sdkConf", std::move(sdkConf)}, {"accountConf", std::move(accountConf)}};
}

nlohmann::json osMinimum(const std::string& version) {
    // The lists of name and value pairs become objects, while json::array keeps the outer level an
    // array even with one entry. The empty accountConf is spelled the same way because empty
    // braces would give null, not an empty list.
    return answerWith(nlohmann::json::array({{{"id", "os.min.version"}, {"propertyValue", {{"value", version}}}}}),
                      nlohmann::json::array());
}

class ConfigurationManagerTest : public testing::ManualClockTest {
protected:
    // The base class must set up first, since the clock used here belongs to it.
    void SetUp() override {
        ManualClockTest::SetUp();
        // A fixed start makes cache ages and timestamps depend only on the advance calls of a
        // test.
        clock->set(1'700'000'000.0);
        transport = std::make_shared<FakeTransport>();
        manager = std::make_unique<ConfigurationManager>(transport);
        // The observer captures this fixture, so TearDown has to remove it before the fixture goes
        // away.
        errorToken = NotificationCenter::defaultCenter().addObserver(
            QVNotificationName::SDK_ERROR, [this](const Notification& n) { posted.push_back(n); });
    }

    // Notification centre, bundle registry and device are shared by the whole process. Without
    // these resets a version set by one test would decide the outcome of the next, for example
    // where LibraryVersionComesFromItsBundle expects no bundle at first.
    void TearDown() override {
        NotificationCenter::defaultCenter().removeObserver(errorToken);
        platform::foundation::Bundle::resetAll();
        platform::ui::Device::current().reset();
        ManualClockTest::TearDown();
    }

    // Asks for brand's configuration and records what completion receives.
    void ask(const std::string& referenceID, std::int64_t maxCacheTime) {
        // On a cache hit the lambda runs inside this call; otherwise it runs during a later
        // respond, or not at all when the answer is malformed or an error.
        manager->accountConfiguration(referenceID, maxCacheTime,
                                      [this](const AccountConfiguration& c) { answers.push_back(c); });
    }

    // The transport answers its request number index the way the real one does: on the main queue.
    void respond(std::size_t index, DictRequestResults results) {
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_LT(index, transport->requests.size());
        // The handler is copied, so the queued task does not depend on the request list, which may
        // grow before the task runs.
        auto handler = transport->requests[index].results;
        platform::dispatch::Queue::main().async([handler, results] { handler(results); });
        // Draining the queue here lets a test check the effects as soon as respond returns.
        runUntilIdle();
    }

    void answerWithExample(std::size_t index) { respond(index, DictRequestResults::success(exampleAnswer())); }

    // Can be called repeatedly in one test: opening the file truncates it, so the new version
    // replaces the former one. The stream is a temporary that closes at the end of its statement,
    // so the file is complete before the bundle is registered.
    void registerLibraryBundle(const std::string& version) {
        std::ofstream(bundleDir.path() / "Info.json")
            << nlohmann::json{{"CFBundleIdentifier", "com.tidewell.Orvanta"}, {"CFBundleShortVersionString", version}}
                   .dump();
        ASSERT_TRUE(platform::foundation::Bundle::registerBundle("com.tidewell.Orvanta", bundleDir.path()));
    }

    std::shared_ptr<FakeTransport> transport;
    std::unique_ptr<ConfigurationManager> manager;
    std::vector<AccountConfiguration> answers;
    std::vector<Notification> posted;
    platform::foundation::ObserverToken errorToken;
    testing::TemporaryDirectory bundleDir;
};

TEST_F(ConfigurationManagerTest, ExampleAnswerEnablesFileSharingAndSetsMinimums) {
    ask("brand-1", 1400);
    ASSERT_EQ(transport->requests.size(), 1U);
    EXPECT_EQ(transport->requests[0].type, RequestType::configuration);
    EXPECT_EQ(transport->requests[0].payload, (nlohmann::json{{"referenceID", "brand-1"}}));
    EXPECT_TRUE(answers.empty());

    answerWithExample(0);
    ASSERT_EQ(answers.size(), 1U);
    EXPECT_TRUE(answers[0].fileSharingEnabled);
    // Equality holds because the manual clock does not move between the request and this check.
    EXPECT_EQ(answers[0].timestamp, platform::foundation::Date::now());
    EXPECT_EQ(manager->osMinVersion(), std::optional<std::string>("9.0"));
    EXPECT_EQ(manager->sdkMinVersion(), std::optional<std::string>("1.0.0"));
    EXPECT_TRUE(posted.empty());
}

TEST_F(ConfigurationManagerTest, CacheServesWithinItsAgeSynchronouslyAndExpiresExactlyAtIt) {
    ask("brand-1", 10);
    answerWithExample(0);
    ASSERT_EQ(answers.size(), 1U);

    // The maximum age is given in minutes and the clock moves in seconds: 10 minutes are 600
    // seconds, and at an age of 599 the entry still serves.
    advance(10 * 60 - 1);
    ask("brand-1", 10);
    EXPECT_EQ(answers.size(), 2U) << "answered before the call returned";
    EXPECT_EQ(transport->requests.size(), 1U) << "nothing sent";
    // A hit hands out the original timestamp and does not renew the entry's age. Otherwise the
    // entry would be one second old at the next step and would not expire.
    EXPECT_EQ(answers[1].timestamp, answers[0].timestamp);

    // Another account has its own entry.
    ask("brand-2", 10);
    EXPECT_EQ(transport->requests.size(), 2U);

    // Now the age is exactly 600 seconds, so the limit itself counts as expired. The request for
    // brand-2 was left unanswered, which makes this one the third.
    advance(1);
    ask("brand-1", 10);
    EXPECT_EQ(answers.size(), 2U);
    ASSERT_EQ(transport->requests.size(), 3U) << "stale at exactly the expiry";
}

TEST_F(ConfigurationManagerTest, ZeroMaxAgeAlwaysRequests) {
    ask("brand-1", 0);
    answerWithExample(0);
    // The clock has not moved, so the entry has age 0, and even that is not below a limit of 0.
    ask("brand-1", 0);
    EXPECT_EQ(transport->requests.size(), 2U);
    EXPECT_EQ(answers.size(), 1U);
}

TEST_F(ConfigurationManagerTest, HugeMaxAgeDoesNotOverflow) {
    // Turning this many minutes into seconds does not fit in 64 bits. A wrapped, negative limit
    // would make the fresh entry look expired and cause a second request.
    ask("brand-1", std::numeric_limits<std::int64_t>::max());
    answerWithExample(0);
    ask("brand-1", std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(transport->requests.size(), 1U);
    EXPECT_EQ(answers.size(), 2U);
    // The opposite extreme must count as already expired; wrapping round to a large positive limit
    // would wrongly serve the cache.
    ask("brand-1", std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(transport->requests.size(), 2U);
}

TEST_F(ConfigurationManagerTest, FileSharingEntriesAreReadStrictly) {
    struct Case {
        const char* name;
        const char* accountConf;
        bool expected;
    };
    // An entry counts only if all members of its propertyValue are booleans, so
    // {"value":true,"since":3} is skipped. Skipping differs from reading false: true followed by
    // the text "false" stays true, while true followed by false ends false. The empty list comes
    // right after a case that yields true, which shows that the flag starts at false for each
    // answer.
    const Case cases[] = {
        {"string true is not a boolean", R"([{"id":"messaging.file.sharing.enabled","propertyValue":{"value":"true"}}])",
         false},
        {"number 1 is not a boolean", R"([{"id":"messaging.file.sharing.enabled","propertyValue":{"value":1}}])", false},
        {"another member of another type spoils the entry",
         R"([{"id":"messaging.file.sharing.enabled","propertyValue":{"value":true,"since":3}}])", false},
        {"no value", R"([{"id":"messaging.file.sharing.enabled","propertyValue":{"other":true}}])", false},
        {"id of another type", R"([{"id":7,"propertyValue":{"value":true}}])", false},
        {"propertyValue not an object", R"([{"id":"messaging.file.sharing.enabled","propertyValue":[true]}])", false},
        {"the last entry decides",
         R"([{"id":"messaging.file.sharing.enabled","propertyValue":{"value":true}},
             {"id":"messaging.file.sharing.enabled","propertyValue":{"value":false}}])",
         false},
        {"a skipped entry does not undo an earlier one",
         R"([{"id":"messaging.file.sharing.enabled","propertyValue":{"value":true}},
             {"id":"messaging.file.sharing.enabled","propertyValue":{"value":"false"}}])",
         true},
        {"empty", "[]", false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // A maximum age of 0 forces a request in each round, which keeps request i matched to case
        // i.
        ask("brand", 0);
        respond(i, DictRequestResults::success(answerWith(nlohmann::json::array(),
                                                          nlohmann::json::parse(cases[i].accountConf))));
        // Completion runs even when no entry was usable. Being an ASSERT, this also guards the
        // index below.
        ASSERT_EQ(answers.size(), i + 1) << cases[i].name;
        EXPECT_EQ(answers[i].fileSharingEnabled, cases[i].expected) << cases[i].name;
    }
}

TEST_F(ConfigurationManagerTest, VersionEntriesAreReadStrictly) {
    ask("brand", 0);
    answerWithExample(0);

    ask("brand", 0);
    // None of these four entries is usable: a number beside the version, a number as the version,
    // no value, and no propertyValue. The minimums from the first answer therefore stay, yet the
    // answer is still delivered.
    respond(1, DictRequestResults::success(answerWith(
                   nlohmann::json::parse(R"([
                       {"id":"os.min.version","propertyValue":{"value":"12.0","build":7}},
                       {"id":"sdk.min.version","propertyValue":{"value":2}},
                       {"id":"sdk.min.version","propertyValue":{"other":"5.0"}},
                       {"id":"os.min.version"}
                   ])"),
                   nlohmann::json::array())));
    EXPECT_EQ(answers.size(), 2U);
    EXPECT_EQ(manager->osMinVersion(), std::optional<std::string>("9.0"));
    EXPECT_EQ(manager->sdkMinVersion(), std::optional<std::string>("1.0.0"));

    ask("brand", 0);
    respond(2, DictRequestResults::success(answerWith(
                   nlohmann::json::parse(R"([
                       {"id":"os.min.version","propertyValue":{"value":"10.0","note":"x"}},
                       {"id":"os.min.version","propertyValue":{"value":"11.0"}}
                   ])"),
                   nlohmann::json::array())));
    // Of two usable entries with the same id the later one wins, so 10.0 gives way to 11.0.
    EXPECT_EQ(manager->osMinVersion(), std::optional<std::string>("11.0"));
    EXPECT_EQ(manager->sdkMinVersion(), std::optional<std::string>("1.0.0")) << "kept when not in the answer";
}

TEST_F(ConfigurationManagerTest, AnswersOfAnotherFormAreIgnoredSilently) {
    ask("brand", 0);
    answerWithExample(0);
    ASSERT_EQ(answers.size(), 1U);

    // The forms are a missing list, a list of the wrong type, a list element that is not an
    // object, and a top level that is not an object. The version 99.0 is a marker: if an answer
    // were applied in part before being rejected, it would show up as the minimum below.
    const char* malformed[] = {
        R"({"sdkConf":[{"id":"os.min.version","propertyValue":{"value":"99.0"}}]})",
        R"({"accountConf":[]})",
        R"({"sdkConf":[{"id":"os.min.version","propertyValue":{"value":"99.0"}}],"accountConf":{}})",
        R"({"sdkConf":[{"id":"os.min.version","propertyValue":{"value":"99.0"}}, 3],"accountConf":[]})",
        R"({"sdkConf":[],"accountConf":[{"id":"messaging.file.sharing.enabled","propertyValue":{"value":true}},null]})",
        R"([])",
    };
    for (std::size_t i = 0; i < std::size(malformed); ++i) {
        ask("other", 0);
        // Offset by one because request 0 was the valid example.
        respond(i + 1, DictRequestResults::success(nlohmann::json::parse(malformed[i])));
        EXPECT_EQ(answers.size(), 1U) << malformed[i];
    }
    EXPECT_EQ(manager->osMinVersion(), std::optional<std::string>("9.0"));
    EXPECT_TRUE(posted.empty());

    // Nothing was cached for "other".
    ask("other", 1400);
    // One example, six malformed answers and this last request make eight. Any cached entry for
    // "other" would have age 0 and would have been served under the 1400 minute limit.
    EXPECT_EQ(transport->requests.size(), std::size(malformed) + 2);
}

TEST_F(ConfigurationManagerTest, TransportErrorPostsOneSdkError103) {
    ask("brand", 10);
    answerWithExample(0);
    // Ages the entry to its limit, so that the next ask goes to the transport instead of the
    // cache.
    advance(10 * 60);

    ask("brand", 10);
    ASSERT_EQ(transport->requests.size(), 2U);
    respond(1, DictRequestResults::error(
                   Error("NetworkConnection", 104, {{Error::LocalizedDescriptionKey, std::string("The host is down")}})));

    EXPECT_EQ(answers.size(), 1U) << "completion never runs";
    ASSERT_EQ(posted.size(), 1U);
    // The pointer form of any_cast yields null for another type instead of throwing, so the check
    // below can report it.
    const auto* error = std::any_cast<Error>(&posted[0].object);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain(), "com.tidewell.qvmessagingsdk");
    // The transport's domain and its code 104 are replaced by the library's own; only the
    // description is carried over.
    EXPECT_EQ(error->code(), 103);
    EXPECT_EQ(error->localizedDescription(), "The host is down");
    EXPECT_EQ(error->userInfo().size(), 1U);
    EXPECT_TRUE(posted[0].userInfo.empty());

    // The stale entry stays removed.
    ask("brand", 1400);
    // The entry would be just 10 minutes old, well within 1400. A new request shows that finding
    // it stale under the shorter limit had removed it.
    EXPECT_EQ(transport->requests.size(), 3U);
}

TEST_F(ConfigurationManagerTest, NothingHappensWithoutTransport) {
    // With the fixture's pointer gone there are no requests to inspect, so the test checks that
    // neither an answer nor an error arrives.
    transport.reset();
    ask("brand", 1400);
    runUntilIdle();
    EXPECT_TRUE(answers.empty());
    EXPECT_TRUE(posted.empty());
}

TEST_F(ConfigurationManagerTest, AnswerAfterTheManagerIsGoneIsDropped) {
    ask("brand", 1400);
    // The transport still holds the request's handler, which now outlives the manager. Running it
    // must neither touch the destroyed manager nor call the completion.
    manager.reset();
    answerWithExample(0);
    EXPECT_TRUE(answers.empty());
}

TEST_F(ConfigurationManagerTest, EmptyReferenceIdIsRequestedAndCached) {
    ask("", 1400);
    ASSERT_EQ(transport->requests.size(), 1U);
    EXPECT_EQ(transport->requests[0].payload, (nlohmann::json{{"referenceID", ""}}));
    answerWithExample(0);
    ask("", 1400);
    EXPECT_EQ(answers.size(), 2U);
    EXPECT_EQ(transport->requests.size(), 1U);
}

TEST_F(ConfigurationManagerTest, SystemVersionComparesPartByPartAsNumbers) {
    struct Case {
        const char* system;
        const char* minimum;
        bool supported;
    };
    // Missing parts count as zero, so 3.2 equals 3.2.0 in both directions, while 1.2.3 is below
    // 1.2.3.1. Comparing 11.4 with 9.0 as text would give the wrong order. The 23-digit parts
    // exceed a 64-bit integer and must still rank as larger, on either side.
    const Case cases[] = {
        {"9.3", "9.0", true},
        {"11.4", "9.0", true},
        {"9.0", "11.4", false},
        {"3.2", "3.2.0", true},
        {"3.2.0", "3.2", true},
        {"3.2.0", "3.2.1", false},
        {"10.3", "10.3", true},
        {"", "1.0", false},
        {"", "", true},
        {"03", "3", true},
        {"3.", "3.0", true},
        {"1.2.3.4", "1.2.3", true},
        {"1.2.3", "1.2.3.1", false},
        {"6.1.0-rc2", "6.1", true},
        {"99999999999999999999999", "1.0", true},
        {"1.0", "99999999999999999999999", false},
    };
    ask("brand", 0);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        respond(i, DictRequestResults::success(osMinimum(cases[i].minimum)));
        // Sends the request that the next round answers, so respond(i) always finds request i; the
        // one sent in the last round stays unanswered.
        ask("brand", 0);
        // Set after the answer has arrived, so the comparison has to use the device's version at
        // the time of the call.
        platform::ui::Device::current().setSystemVersion(cases[i].system);
        EXPECT_EQ(manager->isOSSupported(), cases[i].supported) << cases[i].system << " vs " << cases[i].minimum;
    }
}

TEST_F(ConfigurationManagerTest, NoMinimumImposesNoRestriction) {
    platform::ui::Device::current().setSystemVersion("1.0");
    EXPECT_TRUE(manager->isOSSupported());
    // No bundle is registered here, so the library's version cannot be read. That matters only
    // once a minimum exists, as LibraryVersionComesFromItsBundle shows.
    EXPECT_TRUE(manager->isSDKSupported());
    EXPECT_EQ(ConfigurationManager::obsoleteVersionError(*manager), std::nullopt);
}

TEST_F(ConfigurationManagerTest, SystemVersionIsTheDevicesByDefaultTheKernelRelease) {
    platform::ui::Device::current().reset();
    const std::string kernel = platform::ui::Device::kernelSystemVersion();
    // stoll stops at the first character that is not a digit, so a release such as 6.1.0 gives 6
    // and the next major becomes 7.0.
    const std::string nextMajor = std::to_string(std::stoll(kernel) + 1) + ".0";

    ask("brand", 0);
    respond(0, DictRequestResults::success(osMinimum(kernel)));
    EXPECT_TRUE(manager->isOSSupported()) << kernel;

    ask("brand", 0);
    respond(1, DictRequestResults::success(osMinimum(nextMajor)));
    EXPECT_FALSE(manager->isOSSupported()) << kernel << " vs " << nextMajor;

    // The host may report another version.
    platform::ui::Device::current().setSystemVersion(nextMajor);
    EXPECT_TRUE(manager->isOSSupported());
}

TEST_F(ConfigurationManagerTest, LibraryVersionComesFromItsBundle) {
    EXPECT_EQ(ConfigurationManager::sdkVersion(), std::nullopt);
    EXPECT_EQ(ConfigurationManager::sdkBundle(), nullptr);

    ask("brand", 0);
    answerWithExample(0);  // minimum 1.0.0
    EXPECT_FALSE(manager->isSDKSupported()) << "an unreadable version never passes a minimum";

    registerLibraryBundle("1.0");
    EXPECT_EQ(ConfigurationManager::sdkVersion(), std::optional<std::string>("1.0"));
    EXPECT_TRUE(manager->isSDKSupported());

    // Fails at the first part, 0 against 1, however large the later parts are.
    registerLibraryBundle("0.9.9");
    EXPECT_FALSE(manager->isSDKSupported());

    // The library's own resources carry a version that passes the minimum.
    ASSERT_TRUE(platform::foundation::Bundle::registerBundle("com.tidewell.Orvanta", testing::sourceDir() / "resources"));
    const auto own = ConfigurationManager::sdkVersion();
    ASSERT_TRUE(own.has_value());
    EXPECT_FALSE(own->empty());
    EXPECT_TRUE(manager->isSDKSupported()) << *own;
}

TEST_F(ConfigurationManagerTest, ObsoleteVersionErrors) {
    registerLibraryBundle("2.0.0");
    ask("brand", 0);
    respond(0, DictRequestResults::success(nlohmann::json::parse(R"({
        "sdkConf": [{"id":"os.min.version","propertyValue":{"value":"10.0"}},
                    {"id":"sdk.min.version","propertyValue":{"value":"3.0"}}],
        "accountConf": []})")));

    struct Case {
        const char* system;
        const char* library;
        std::optional<long> code;
        const char* text;
    };
    // The minimums are 10.0 for the system and 3.0 for the library. In the first case both are too
    // old and the system's error is the one reported, so that check takes precedence.
    const Case cases[] = {
        {"9.0", "2.0.0", 101, "iOS Version Not Supported"},
        {"9.0", "3.0.0", 101, "iOS Version Not Supported"},
        {"10.0", "2.9", 102, "SDK Version Not Supported"},
        {"10.0", "3.0", std::nullopt, ""},
    };
    // One answer serves all cases because the manager keeps the minimums; only the device and the
    // bundle change between rounds.
    for (const auto& c : cases) {
        platform::ui::Device::current().setSystemVersion(c.system);
        registerLibraryBundle(c.library);
        const auto error = ConfigurationManager::obsoleteVersionError(*manager);
        // Stops the test on a mismatch, so c.code is known to hold a value wherever an error is
        // present below.
        ASSERT_EQ(error.has_value(), c.code.has_value()) << c.system << " / " << c.library;
        if (error) {
            EXPECT_EQ(error->code(), *c.code);
            EXPECT_EQ(error->domain(), "com.tidewell.qvmessagingsdk");
            EXPECT_EQ(error->localizedDescription(), c.text);
        }
    }
}

TEST(ConfigurationConstantsTest, RawValues) {
    EXPECT_EQ(rawValue(ConfigurationKey::sdkMinVersion), "iOS_SDK_min_version");
    EXPECT_EQ(rawValue(ConfigurationKey::logsConfig), "logs");
    EXPECT_EQ(rawValue(ConfigurationKey::features), "features");
    EXPECT_EQ(fromRaw<ConfigurationKey>("logs"), ConfigurationKey::logsConfig);
    // Lookup by raw value is case-sensitive, and an unknown value gives nullopt instead of a
    // default.
    EXPECT_EQ(fromRaw<ConfigurationKey>("Logs"), std::nullopt);

    EXPECT_EQ(rawValue(MessagingErrorCode::unsupportedOSVersion), 101);
    EXPECT_EQ(rawValue(MessagingErrorCode::unsupportedSDKVersion), 102);
    EXPECT_EQ(rawValue(MessagingErrorCode::unableToRetrieveConfiguration), 103);
    EXPECT_EQ(fromRaw<MessagingErrorCode>(std::int64_t{104}), std::nullopt);

    EXPECT_EQ(ConfigurationManager::rawValue(ConfigurationManager::AccountEntryKey::fileSharingEnabled),
              "messaging.file.sharing.enabled");
}

}  // namespace
}  // namespace orvanta
