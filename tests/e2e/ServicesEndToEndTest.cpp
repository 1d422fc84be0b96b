// The brand's further services through the local back end: the domain service names them, and
// the library's error logs reach the log collector it names.
#include "e2e/EndToEndTest.h"

#include "foundation/constants/NDRSService.h"
#include "foundation/logging/LogLevel.h"
#include "foundation/logging/RemoteLogUploader.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/UUID.h"
#include "platform/operation/OperationQueue.h"
#include "session/logging/QuillaryServices.h"
#include "session/ndrs/NDRSManager.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

using namespace orvanta;
using namespace orvanta::testing;

namespace {

// Lookups answer through callbacks, so the fixture runs the loop until one of them fires and hands
// the tests a plain value. How often the service was really asked is read from the back end's own
// request record, not from the library.
class ServicesEndToEndTest : public EndToEndTest {
protected:
    // The brand's host for a service as the library looks it up; the error code on failure.
    struct Answer {
        // Success fills only this field and failure only the other. If neither callback comes
        // within the wait, both stay empty and a comparison with an expected host or code fails.
        std::optional<std::string> host;
        std::optional<long> error;
    };
    Answer lookUp(NDRSService service) {
        Answer answer;
        bool done = false;
        // Both callbacks write to the locals by reference, which is why the wait stands between
        // this call and the return.
        NDRSManager::instance().getNDRSDomain(
            brand, service,
            [&](const std::string& host) {
                answer.host = host;
                done = true;
            },
            [&](const platform::foundation::Error& error) {
                answer.error = error.code();
                done = true;
            });
        EXPECT_TRUE(runUntil([&] { return done; }, 30.0));
        return answer;
    }

    std::size_t domainServiceRequests() const {
        return backend.control("GET", "/control/requests?endpoint=domainService").size();
    }

    // The manager is a singleton that outlives a single test, so each fixture object takes a new
    // UUID: what was kept for one test's brand cannot answer for another's.
    const std::string brand = "brand-" + platform::foundation::UUID().uuidString();
};

TEST_F(ServicesEndToEndTest, TheDomainServiceNamesTheBrandsObjectStoreAndLogCollector) {
    EXPECT_EQ(lookUp(NDRSService::stovra).host, backend.baseDomain());
    // The brand's map is kept: later questions are answered without asking again.
    EXPECT_EQ(lookUp(NDRSService::quillary).host, backend.baseDomain());
    // A service that the kept map does not name ends in the error callback with this code. It
    // costs no request either, so the count below is still 1 after three lookups.
    EXPECT_EQ(lookUp(NDRSService::kxCdn).error, NDRSManager::ServiceNotCachedErrorCode);
    EXPECT_EQ(domainServiceRequests(), 1u);
    const auto request = backend.control("GET", "/control/requests?endpoint=domainService");
    ASSERT_EQ(request.size(), 1u);
    EXPECT_EQ(request[0]["path"], "/ndrx/account/" + brand + "/service/baseURI.json");
    EXPECT_EQ(request[0]["params"], (nlohmann::json{{"version", "1.0"}}));
}

TEST_F(ServicesEndToEndTest, ErrorLogsReachTheCollectorThatTheDomainServiceNames) {
    // The function supplies the version, which must come back as sdkVersion in both records below.
    auto uploader = std::make_shared<RemoteLogUploader>(std::make_shared<QuillaryServices>([] {
        return std::optional<std::string>("9.9.9");
    }));
    uploader->start(brand, std::nullopt);
    // The collector's domain arrives some time after start() returns, so the test runs the loop
    // until it is set before it appends lines.
    ASSERT_TRUE(runUntil([&] { return uploader->quillaryDomain() == backend.baseDomain(); }, 30.0));

    // Lines below ERROR wait in the buffer; an ERROR sends them all.
    uploader->append("2030-01-01 10:00:00.000", LogLevel::INFO, "[Session.cpp] open()", "opening");
    uploader->append("2030-01-01 10:00:01.000", LogLevel::ERROR, "[Session.cpp] open()", "it broke");
    nlohmann::json records;
    ASSERT_TRUE(runUntil(
        [&] {
            // The predicate stores each answer in the outer variable, so the checks below read the
            // answer that ended the wait. Waiting for at least two, then asserting exactly two,
            // lets a surplus record in that answer fail the test instead of running into the time
            // limit.
            records = backend.control("GET", "/control/logs");
            return records.size() >= 2;
        },
        30.0));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]["title"], "opening");
    EXPECT_EQ(records[0]["logLevel"], "INFO");
    EXPECT_EQ(records[0]["time"], "2030-01-01 10:00:00.000");
    EXPECT_EQ(records[1]["title"], "it broke");
    EXPECT_EQ(records[1]["logLevel"], "ERROR");
    for (const auto& record : records) {
        EXPECT_EQ(record["accountId"], brand);
        EXPECT_EQ(record["sdkVersion"], "9.9.9");
        EXPECT_EQ(record["msg"], "[Session.cpp] open()");
    }
    // The collector can hold the records before the library has finished the upload operation, so
    // the queue has to drain before the failure count is final.
    ASSERT_TRUE(runUntil([&] { return uploader->sendLogsOperationQueue()->operationCount() == 0; }, 30.0));
    EXPECT_EQ(uploader->failureCounter(), 0);
}

}  // namespace
