/*
 * Checks how the manager finds the host of a brand's service: from its cache, from the map stored
 * by an earlier run, or by a fetch that callers of one brand share. Most tests put FakeTransport
 * in place of the request runner, ask through the fixture, then answer or fail the recorded
 * requests by index, which leaves them in charge of the order of events. The last ones go through
 * the shared runner to a local HTTPS server and check the path that is sent. The manager is a
 * single instance for the whole process, so the fixtures reset it around each test.
 */
#include "session/ndrs/NDRSManager.h"

#include "foundation/constants/QVNotificationName.h"
#include "foundation/constants/QVUserDefaults.h"
#include "foundation/constants/QVUserDefaultsKey.h"
#include "foundation/settings/CoreSettings.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "session/support/SessionTestSupport.h"
#include "session/support/ReadyServer.h"
#include "support/HttpsTestServer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

using namespace orvanta;
using platform::foundation::Error;
using platform::foundation::NotificationCenter;
using platform::foundation::PropertyValue;

namespace {

// Holds requests back until the test settles them by their index, counted from 0 in the order they
// were sent. Nothing is answered by itself, so a test can look at the state while a fetch is under
// way.
class FakeTransport {
public:
    struct Request {
        QVHTTPRequestModel model;
        HTTPSuccessHandler success;
        HTTPFailHandler failure;
    };

    HttpRequestRunner::Performer performer() {
        // The closure keeps a plain pointer to this object, so the manager must not send through
        // it once the transport is gone.
        return [this](const QVHTTPRequestModel& model, HTTPSuccessHandler success, HTTPFailHandler failure) {
            requests.push_back({model, std::move(success), std::move(failure)});
        };
    }
    void answer(std::size_t index, const std::optional<nlohmann::json>& response) { requests.at(index).success(response); }
    void fail(std::size_t index) {
        requests.at(index).failure(Error("NSURLErrorDomain", -1004));
    }

    std::vector<Request> requests;
};

// Both fields empty means the caller is still waiting.
struct Answer {
    std::optional<std::string> baseURI;
    std::optional<Error> error;
};

nlohmann::json servicesAnswer(std::initializer_list<std::pair<const char*, const char*>> entries) {
    // Made an array from the start, so that no entries give an empty list instead of null. One
    // entry {"stovra", "s.test"} gives a list holding {"service": "stovra", "baseURI": "s.test"}.
    nlohmann::json list = nlohmann::json::array();
    for (const auto& [service, uri] : entries) list.push_back({{"service", service}, {"baseURI", uri}});
    // The extra key shows that fields beside the list do no harm.
    return {{"baseURIs", list}, {"other", 1}};
}

class NDRSManagerTest : public orvanta::testing::SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        // Drops what an earlier test left in the single instance, and with it the performer in
        // use, so the fake transport has to be set after this.
        manager().resetForTesting();
        capture = orvanta::testing::LogCapture::install();
        manager().setRequestPerformer(transport.performer());
    }
    void TearDown() override {
        // Callers still waiting hold this fixture.
        manager().resetForTesting();
        // The test for changed services registers under this fixture and captures its own locals,
        // so its block must be gone before another test posts the same notice.
        NotificationCenter::defaultCenter().removeObserver(this);
        // Some tests change the environment or the address template in these shared settings.
        orvanta::CoreSettings::shared().reset();
        SessionTest::TearDown();
    }

    static NDRSManager& manager() { return NDRSManager::instance(); }

    // Asks and records the answer; answers[i] fills in when it comes.
    std::size_t ask(const std::string& brand, NDRSService service) {
        // The slot must exist before the manager is asked, because a cached brand or an empty
        // brand id is answered inside the call.
        answers.emplace_back();
        const std::size_t index = answers.size() - 1;
        manager().getNDRSDomain(
            brand, service,
            [this, index](const std::string& uri) {
                answers[index].baseURI = uri;
                order.push_back(index);
            },
            [this, index](const Error& error) {
                answers[index].error = error;
                order.push_back(index);
            });
        return index;
    }

    // The tests expect two codes here: 4000 when the brand has a map but the service is not in it,
    // and 4001 when the fetch brought no usable map.
    void expectError(std::size_t index, long code, const std::string& service, const std::string& brand) {
        // ASSERT leaves only this helper, not the test that called it; the index printed tells
        // which ask was meant.
        ASSERT_TRUE(answers[index].error) << index;
        EXPECT_EQ(answers[index].error->domain(), "NDRSManager");
        EXPECT_EQ(answers[index].error->code(), code);
        EXPECT_EQ(answers[index].error->stringValue("Message"),
                  "Couldn't find NDRS domains for service: " + service + " for account " + brand);
    }

    std::optional<PropertyValue> persisted() {
        // Reads the stored defaults directly, so it shows what a later run would find and not what
        // the manager holds in memory.
        return QVUserDefaults::standard()->object(QVUserDefaultsKey::NDRS_CACHE);
    }

    FakeTransport transport;
    std::vector<Answer> answers;
    std::vector<std::size_t> order;
    std::shared_ptr<orvanta::testing::LogCapture> capture;
};

TEST_F(NDRSManagerTest, AnEmptyBrandIdFailsAtOnceAndSendsNothing) {
    const auto index = ask("", NDRSService::stovra);
    ASSERT_TRUE(answers[index].error);
    // No transport answer was given, so the error must have come inside the call.
    EXPECT_EQ(answers[index].error->code(), NDRSManager::EmptyBrandIDErrorCode);
    EXPECT_TRUE(capture->contains(LogLevel::INFO, "Can't get NDRS with empty brandID!"));
    EXPECT_TRUE(transport.requests.empty());
}

TEST_F(NDRSManagerTest, CallersOfOneBrandShareOneFetchAndAreAnsweredInOrderAnotherBrandGetsItsOwn) {
    const auto first = ask("b1", NDRSService::stovra);
    const auto second = ask("b1", NDRSService::quillary);
    const auto other = ask("b2", NDRSService::stovra);
    // Three asks make two requests: both callers of b1 wait for request 0, and b2 has request 1.
    ASSERT_EQ(transport.requests.size(), 2u);
    EXPECT_TRUE(order.empty());

    const auto& model = transport.requests[0].model;
    EXPECT_EQ(model.httpMethod, HTTPMethod::GET);
    EXPECT_EQ(model.dataPost, "");
    EXPECT_EQ(model.destination,
              "https://ndrs.tidewell.com/ndrx/account/b1/service/baseURI.json?version=1.0");
    EXPECT_FALSE(model.headers);
    EXPECT_TRUE(model.useCache);
    ASSERT_TRUE(model.retry);
    EXPECT_TRUE(model.retry->retryOnError);
    EXPECT_FALSE(model.retry->retryTriggerErrorCode);

    transport.answer(0, servicesAnswer({{"stovra", "store.b1.test"}, {"quillary", "logs.b1.test:8443"}}));
    // Both callers are served by one answer, in the order they asked, though they want different
    // services.
    EXPECT_EQ(order, (std::vector<std::size_t>{first, second}));
    EXPECT_EQ(answers[first].baseURI, "store.b1.test");
    EXPECT_EQ(answers[second].baseURI, "logs.b1.test:8443");
    // The answer for b1 must not reach the caller waiting for b2.
    EXPECT_FALSE(answers[other].baseURI || answers[other].error);

    transport.answer(1, servicesAnswer({{"stovra", "store.b2.test"}}));
    EXPECT_EQ(answers[other].baseURI, "store.b2.test");

    // Cached now: answered before the call returns, without a request.
    const auto cached = ask("b1", NDRSService::stovra);
    EXPECT_EQ(answers[cached].baseURI, "store.b1.test");
    const auto missing = ask("b1", NDRSService::ostrid);
    // A map without the service is still a cached map, so this fails with 4000 at once and the
    // request count below stays at 2.
    expectError(missing, 4000, "ostrid", "b1");
    EXPECT_EQ(transport.requests.size(), 2u);
    EXPECT_TRUE(capture->contains(LogLevel::TRACE, "Get NDRS From Cache for service: stovra"));
}

TEST_F(NDRSManagerTest, AnswersWithoutAUsableServiceMapLeaveTheBrandUncached) {
    // In turn: an empty list, no list, text in place of the list, a list of numbers, and no
    // response at all.
    const std::optional<nlohmann::json> unusable[] = {
        servicesAnswer({}),
        nlohmann::json{{"other", 1}},
        nlohmann::json{{"baseURIs", "x"}},
        nlohmann::json{{"baseURIs", {1, 2}}},
        std::nullopt,
    };
    std::size_t request = 0;
    for (const auto& response : unusable) {
        SCOPED_TRACE(response ? response->dump() : "nothing");
        const auto index = ask("b1", NDRSService::stovra);
        // A brand that had been cached after a bad answer would send nothing here. After the five
        // rounds request is 5, which is also the index of the fetch that fails below.
        ASSERT_EQ(transport.requests.size(), request + 1);  // a new fetch each time
        transport.answer(request++, response);
        expectError(index, 4001, "stovra", "b1");
        EXPECT_FALSE(persisted());
    }
    const auto failed = ask("b1", NDRSService::stovra);
    transport.fail(request);
    // A failed transport gives the caller the same error as an unusable answer.
    expectError(failed, 4001, "stovra", "b1");
    EXPECT_TRUE(capture->anyContains("Failed to receive NDRS for url: https://ndrs.tidewell.com/ndrx/account/b1/"));
}

TEST_F(NDRSManagerTest, OnlyEntriesWithTextServiceAndAHostBaseURIAreKept) {
    const auto index = ask("b1", NDRSService::stovra);
    nlohmann::json answer = {{"baseURIs",
                              {{{"service", "stovra"}, {"baseURI", "first.test"}},
                               {{"service", "ostrid"}, {"baseURI", 5}},
                               {{"service", 3}, {"baseURI", "x.test"}},
                               {{"service", "kxCdnDomain"}, {"baseURI", "evil.test/path?x"}},
                               {{"service", "bdCdnDomain"}, {"baseURI", "user@evil.test"}},
                               {{"service", "quillary"}, {"baseURI", "a b.test"}},
                               {{"service", "pellwick"}, {"baseURI", "host.test:99999"}},
                               {{"service", "sealmint"}, {"baseURI", "10.0.0.1:8080"}},
                               {{"service", "stovra"}, {"baseURI", "second.test"}}}}};
    transport.answer(0, answer);
    EXPECT_EQ(answers[index].baseURI, "second.test");
    for (auto service : {NDRSService::ostrid, NDRSService::kxCdn, NDRSService::bdCdn, NDRSService::quillary,
                         NDRSService::pellwick}) {
        // The brand is cached by now, so the error is there as soon as ask returns.
        const auto missing = ask("b1", service);
        EXPECT_TRUE(answers[missing].error) << rawValue(service);
    }
    EXPECT_EQ(answers[ask("b1", NDRSService::sealmint)].baseURI, "10.0.0.1:8080");

    auto stored = persisted();
    ASSERT_TRUE(stored && stored->dictionaryValue());
    const auto& brands = *stored->dictionaryValue();
    ASSERT_EQ(brands.count("b1"), 1u);
    PropertyValue::Dictionary expected = {{"stovra", PropertyValue("second.test")},
                                          {"sealmint", PropertyValue("10.0.0.1:8080")}};
    // Compares the whole dictionary, so a dropped entry must be missing from the stored map too,
    // not just from the answers.
    EXPECT_EQ(brands.at("b1"), PropertyValue(expected));
}

TEST_F(NDRSManagerTest, AChangedServiceIsAnnouncedBeforeTheNewMapIsUsedButADeskfoldChangeIsNot) {
    std::vector<std::string> announced;
    std::optional<std::string> seenDuringNotice;
    NotificationCenter::defaultCenter().addObserver(this, QVNotificationName::NDRS_DOMAIN_CHANGED,
                                                    [&](const platform::foundation::Notification& note) {
                                                        // The notice carries the brand id as a std::string;
                                                        // any_cast throws if the object holds another type.
                                                        announced.push_back(std::any_cast<std::string>(note.object));
                                                        // Asks the manager again while it is still handling
                                                        // the new answer, so announcing must allow a call
                                                        // back in. The cached brand is answered inside this
                                                        // call, which is how the test sees which map is in
                                                        // force.
                                                        manager().getNDRSDomain(
                                                            "b1", NDRSService::stovra,
                                                            [&](const std::string& uri) { seenDuringNotice = uri; },
                                                            [](const Error&) {});
                                                    });
    ask("b1", NDRSService::stovra);
    transport.answer(0, servicesAnswer({{"stovra", "s1.test"}, {"deskfold", "d1.test"}}));
    EXPECT_TRUE(announced.empty());  // a first map is never a change

    auto& center = NotificationCenter::defaultCenter();
    // Starts a fetch although b1 is already cached.
    center.post(QVNotificationName::SOCKET_OPENED, std::any(std::string("b1")));
    ASSERT_EQ(transport.requests.size(), 2u);
    transport.answer(1, servicesAnswer({{"stovra", "s1.test"}, {"deskfold", "d2.test"}}));
    // Only deskfold went from d1.test to d2.test, so there is no notice, but the new value must
    // still be stored.
    EXPECT_TRUE(announced.empty());
    auto stored = persisted();
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored->dictionaryValue()->at("b1").dictionaryValue()->at("deskfold").stringValue(), "d2.test");

    center.post(QVNotificationName::SOCKET_OPENED, std::any(std::string("b1")));
    // stovra is gone from this map. That counts as a change, so b1 is announced once, and the
    // block above still sees s1.test from the old map.
    transport.answer(2, servicesAnswer({{"quillary", "q.test"}}));
    EXPECT_EQ(announced, std::vector<std::string>{"b1"});
    EXPECT_EQ(seenDuringNotice, "s1.test");
    const auto after = ask("b1", NDRSService::stovra);
    // The new map replaces the old one and is not merged into it: stovra is no longer found once
    // the notice is over.
    EXPECT_EQ(answers[after].error->code(), 4000);
}

TEST_F(NDRSManagerTest, SocketOpenedRefetchesWithoutAnsweringWaitingCallers) {
    const auto waiting = ask("b1", NDRSService::stovra);
    auto& center = NotificationCenter::defaultCenter();
    // A number, or no object at all, names no brand, so the count stays at the one request that
    // ask made.
    center.post(QVNotificationName::SOCKET_OPENED, std::any(42));
    center.post(QVNotificationName::SOCKET_OPENED);
    ASSERT_EQ(transport.requests.size(), 1u);
    center.post(QVNotificationName::SOCKET_OPENED, std::any(std::string("b1")));
    // The fetch for the opened socket does not join the one under way, so b1 now has two requests
    // open.
    ASSERT_EQ(transport.requests.size(), 2u);
    // The later request is answered first. Its map leaves the caller waiting, since that caller
    // belongs to request 0.
    transport.answer(1, servicesAnswer({{"stovra", "s.test"}}));
    EXPECT_FALSE(answers[waiting].baseURI || answers[waiting].error);
    transport.answer(0, servicesAnswer({{"stovra", "s.test"}}));
    EXPECT_EQ(answers[waiting].baseURI, "s.test");
}

TEST_F(NDRSManagerTest, TheEnvironmentChoosesTheTemplateAndTheProductionOneIsReadOnce) {
    // References into the shared settings, so the assignments below take effect for the manager at
    // once.
    QVAccountEnviroment& environment = orvanta::CoreSettings::shared().accountEnvironment;
    std::string& production = orvanta::CoreSettings::shared().ndrsDomain;
    environment = QVAccountEnviroment::qa;
    production = "https://prod.test/ndrx/account/%@/service/baseURI.json?version=1.0";
    ask("b/1 x", NDRSService::stovra);
    // qa has a template of its own and ignores the production text. The id is escaped before it
    // replaces %@: the slash becomes %2F and the space %20.
    EXPECT_EQ(transport.requests[0].model.destination,
              "https://ndrs-qa.tidewell.com/ndrx/account/b%2F1%20x/service/baseURI.json?version=1.0");
    environment = QVAccountEnviroment::alpha;
    ask("b2", NDRSService::stovra);
    // alpha uses the production template.
    EXPECT_EQ(transport.requests[1].model.destination, "https://prod.test/ndrx/account/b2/service/baseURI.json?version=1.0");
    production = "https://changed.test/%@";
    environment = QVAccountEnviroment::production;
    ask("b3", NDRSService::stovra);
    // The text changed above has no effect: b3 still goes to prod.test, because the template read
    // earlier is kept.
    EXPECT_EQ(transport.requests[2].model.destination, "https://prod.test/ndrx/account/b3/service/baseURI.json?version=1.0");
}

TEST_F(NDRSManagerTest, ClearingFailsTheWaitingCallersAndForgetsEverything) {
    ask("b1", NDRSService::stovra);
    transport.answer(0, servicesAnswer({{"stovra", "s.test"}}));
    ASSERT_TRUE(persisted());
    // Leaves one brand cached and one waiting, so clearing meets both cases.
    const auto waiting = ask("b2", NDRSService::stovra);
    manager().clearManager();
    // The waiting caller is failed before clearManager returns, with no answer from the transport.
    ASSERT_TRUE(answers[waiting].error);
    EXPECT_EQ(answers[waiting].error->code(), NDRSManager::ClearedErrorCode);
    EXPECT_FALSE(persisted());
    ask("b1", NDRSService::stovra);
    // Requests for b1, b2 and b1 again make 3.
    EXPECT_EQ(transport.requests.size(), 3u);  // no longer cached
    EXPECT_TRUE(capture->contains(LogLevel::TRACE, "NDRSManager - clearManager"));
}

// A new run of the library over what an earlier run stored.
class NDRSManagerPersistenceTest : public ::testing::Test {
protected:
    // What the new run finds on start.
    static void startRun() { NDRSManager::instance().resetForTesting(); }
    // The performer in use holds the test's transport.
    void TearDown() override { NDRSManager::instance().resetForTesting(); }
};

TEST_F(NDRSManagerPersistenceTest, AMapStoredByAnEarlierRunIsServedWithoutARequest) {
    orvanta::testing::TemporaryDirectory directory;
    // The root has to be set before the defaults are written, and the defaults before startRun,
    // which loads them.
    platform::foundation::ApplicationContainer::shared().setRoot(directory.path());
    // The second value has spaces and is no host, so it must be dropped on loading just as it
    // would be from an answer.
    PropertyValue::Dictionary services = {{"stovra", PropertyValue("kept.test")},
                                          {"ostrid", PropertyValue("not a host")}};
    QVUserDefaults::standard()->set(PropertyValue(PropertyValue::Dictionary{{"b1", PropertyValue(services)}}),
                                    QVUserDefaultsKey::NDRS_CACHE);
    startRun();
    FakeTransport transport;
    // Set after startRun, since the reset there lets go of the performer.
    NDRSManager::instance().setRequestPerformer(transport.performer());
    std::optional<std::string> stovra;
    std::optional<long> ostrid;
    NDRSManager::instance().getNDRSDomain("b1", NDRSService::stovra, [&](const std::string& uri) { stovra = uri; },
                                          [](const Error&) {});
    NDRSManager::instance().getNDRSDomain("b1", NDRSService::ostrid, [](const std::string&) {},
                                          [&](const Error& error) { ostrid = error.code(); });
    EXPECT_EQ(stovra, "kept.test");
    // 4000 and not a fetch: b1 has a stored map, only without a usable ostrid.
    EXPECT_EQ(ostrid, 4000);
    EXPECT_TRUE(transport.requests.empty());
}

TEST_F(NDRSManagerPersistenceTest, AStoredValueOfAnotherShapeIsAnEmptyCache) {
    orvanta::testing::TemporaryDirectory directory;
    platform::foundation::ApplicationContainer::shared().setRoot(directory.path());
    // The brand maps to plain text where a dictionary of services belongs, so b1 must count as
    // unknown and cause one request.
    QVUserDefaults::standard()->set(
        PropertyValue(PropertyValue::Dictionary{{"b1", PropertyValue("flat")}}), QVUserDefaultsKey::NDRS_CACHE);
    startRun();
    FakeTransport transport;
    NDRSManager::instance().setRequestPerformer(transport.performer());
    NDRSManager::instance().getNDRSDomain("b1", NDRSService::stovra, [](const std::string&) {}, [](const Error&) {});
    EXPECT_EQ(transport.requests.size(), 1u);
}

class NDRSManagerServerTest : public orvanta::testing::SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        // No performer is set after this, so lookups go to the shared runner.
        NDRSManager::instance().resetForTesting();
    }
    void TearDown() override {
        NDRSManager::instance().resetForTesting();
        orvanta::CoreSettings::shared().reset();
        SessionTest::TearDown();
    }
};

TEST_F(NDRSManagerServerTest, TheLookupGoesOutThroughTheSharedRunner) {
    orvanta::testing::HttpsTestServer server;
    // The route runs on a thread of the server while the test reads the count.
    std::atomic<int> hits{0};
    std::string path;
    server.server().Get(R"(/ndrx/account/.*)", [&](const httplib::Request& req, httplib::Response& res) {
        ++hits;
        // The target is the raw request line part, query included, so the escaping can be compared
        // as it was sent.
        path = req.target;
        res.set_content(servicesAnswer({{"stovra", "store.test"}}).dump(), "application/json");
    });
    orvanta::testing::startReady(server);
    // Must come before the first lookup, because the production template is read once and then
    // kept.
    orvanta::CoreSettings::shared().ndrsDomain = server.url("/ndrx/account/%@/service/baseURI.json?version=1.0");
    std::optional<std::string> uri;
    NDRSManager::instance().getNDRSDomain("brand 1", NDRSService::stovra, [&](const std::string& value) { uri = value; },
                                          [](const Error&) {});
    ASSERT_TRUE(runUntil([&] { return uri.has_value(); }));
    EXPECT_EQ(*uri, "store.test");
    EXPECT_EQ(hits.load(), 1);
    EXPECT_EQ(path, "/ndrx/account/brand%201/service/baseURI.json?version=1.0");
}

// A brand id is one segment of the path whatever it holds: a client that removes dot segments
// must not turn "." or ".." into a request for another path.
TEST_F(NDRSManagerServerTest, ABrandIdOfDotsStaysInItsOwnSegment) {
    orvanta::testing::HttpsTestServer server;
    std::mutex lock;
    std::vector<std::string> targets;
    server.server().Get(R"(/.*)", [&](const httplib::Request& req, httplib::Response& res) {
        {
            // Covers only the list, which the server's threads write and the test reads at the
            // end.
            std::lock_guard<std::mutex> guard(lock);
            targets.push_back(req.target);
        }
        res.set_content(servicesAnswer({{"stovra", "store.test"}}).dump(), "application/json");
    });
    orvanta::testing::startReady(server);
    orvanta::CoreSettings::shared().ndrsDomain = server.url("/ndrx/account/%@/service/baseURI.json?version=1.0");
    // Ids made up only of dots have them escaped, whatever their number. In "a..b" and "..a" the
    // dots stay, since neither is a dot segment, and "a/.." is held together by escaping the
    // slash.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {".", "%2E"}, {"..", "%2E%2E"}, {"...", "%2E%2E%2E"}, {"a..b", "a..b"}, {"..a", "..a"}, {"a/..", "a%2F.."},
    };
    for (const auto& [brand, segment] : cases) {
        bool answered = false;
        // An error also ends the wait, so a failed lookup shows up in the targets below and not as
        // a timeout.
        NDRSManager::instance().getNDRSDomain(brand, NDRSService::stovra, [&](const std::string&) { answered = true; },
                                              [&](const Error&) { answered = true; });
        // Waiting for one brand before asking for the next keeps targets in the order of cases,
        // which the comparison by index needs.
        ASSERT_TRUE(runUntil([&] { return answered; })) << brand;
    }
    std::lock_guard<std::mutex> guard(lock);
    // One request per brand: a repeated one would shift the indexes compared below.
    ASSERT_EQ(targets.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(targets[i], "/ndrx/account/" + cases[i].second + "/service/baseURI.json?version=1.0")
            << "brand id \"" << cases[i].first << "\"";
    }
}

}  // namespace
