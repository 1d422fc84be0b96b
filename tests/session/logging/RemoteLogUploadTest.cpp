/*
 * Exercises the path of a log record from LogsManager to the collector: the manager hands records
 * to a RemoteLogUploader, which buffers them until an error record makes a SendLogsOperation post
 * the whole buffer as one JSON array. FakeServices stands in for the network, recording requests
 * and answering them later on the main queue. Tests that log therefore first drain the manager's
 * serial queue and then pump the main queue with runUntil before they look at results. The
 * SendLogsBodyTest cases call the static body builders directly, and some tests start operations
 * by hand. The last test swaps the fake for QuillaryServices and a local HTTPS server.
 */
#include "foundation/logging/LogsManager.h"
#include "foundation/logging/Quillary.h"
#include "foundation/logging/RemoteLogUploader.h"
#include "foundation/logging/SendLogsOperation.h"
#include "foundation/operations/QVDispatchQueue.h"
#include "platform/foundation/Text.h"
#include "platform/operation/OperationQueue.h"
#include "session/logging/QuillaryServices.h"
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
using platform::foundation::Text;

namespace {

// Transport and domain service of the uploads, answered as each test wants.
class FakeServices final : public RemoteLogServices {
public:
    // Fail and Cancel both end in the failure callback and differ only in the error code. Hold
    // answers nothing: the callbacks are parked in held, so the upload stays unfinished until a
    // test calls them or TearDown clears them.
    enum class Mode { Succeed, Fail, Cancel, Hold };

    // The request is recorded before the mode is looked at, so requestCount() also counts uploads
    // that are then refused or held. Answers are queued rather than called here because the mutex
    // is held and is not recursive: a callback that sent another request from inside this call
    // would deadlock.
    void httpRequest(const Request& request, Success success, Failure failure) override {
        std::lock_guard lock(mutex);
        requests.push_back(request);
        if (mode == Mode::Succeed) {
            platform::dispatch::Queue::main().async([success] { success(nlohmann::json{{"ok", true}}); });
        } else if (mode == Mode::Fail || mode == Mode::Cancel) {
            // In NSURLErrorDomain, -1004 means the host could not be connected to and -999 means
            // the request was cancelled. The uploader counts the first as a failure and not the
            // second.
            const long code = mode == Mode::Fail ? -1004 : -999;
            platform::dispatch::Queue::main().async([failure, code] { failure(Error("NSURLErrorDomain", code)); });
        } else {
            held.push_back({std::move(success), std::move(failure)});
        }
    }
    // Answers before it returns, unlike httpRequest, so a test can check quillaryDomain() right
    // after initialize() or start() without pumping a queue.
    void lookUpCollectorHost(const std::string& brandID, std::function<void(const std::string&)> completion,
                             std::function<void(const Error&)> failure) override {
        lookedUp.push_back(brandID);
        if (collectorHost) {
            completion(*collectorHost);
        } else {
            failure(Error("NDRSManager", 4001));
        }
    }
    std::optional<std::string> sdkVersion() const override { return version; }

    std::size_t requestCount() {
        std::lock_guard lock(mutex);
        return requests.size();
    }
    // Hands back a copy, so the caller can inspect it after the lock is released. An index past
    // the end throws from at() instead of reading stray memory.
    Request request(std::size_t index) {
        std::lock_guard lock(mutex);
        return requests.at(index);
    }

    // Guards requests and held, which httpRequest fills and the test reads or clears.
    std::mutex mutex;
    Mode mode = Mode::Succeed;
    std::vector<Request> requests;
    std::vector<std::pair<Success, Failure>> held;
    std::vector<std::string> lookedUp;
    // Left empty, the lookup fails and the uploader stays on the host it was constructed with.
    std::optional<std::string> collectorHost;
    std::optional<std::string> version;
};

// The pretty layout written out member by member, to hold a body against.
std::string prettyLayout(const nlohmann::ordered_json& records) {
    std::string text = "[\n";
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i > 0) text += ",\n";
        text += "  {\n";
        bool first = true;
        for (const auto& [name, value] : records[i].items()) {
            if (!first) text += ",\n";
            first = false;
            // The space before the colon is why this is built by hand: the library's own indented
            // dump writes "name": value. The name goes in unescaped, which suits the plain member
            // names used here, while dump() escapes the value.
            text += "    \"" + name + "\" : " + value.dump();
        }
        text += "\n  }";
    }
    return text + "\n]";
}

// Compared with names read through ordered_json, since plain nlohmann::json sorts its members and
// would hide a wrong order.
const std::vector<std::string> kFieldOrder = {"url", "time",      "logLevel",   "context", "msg",       "namespace",
                                              "accountId", "uid", "sdkVersion", "title",   "subContext"};

// Accepts the 8-4-4-4-12 form, with dashes at indexes 8, 13, 18 and 23 and upper-case hex digits
// elsewhere. A lower-case digit fails; the version and variant digits are not examined.
bool isUpperCaseUUID(const std::string& text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

// Fixes the time and uid so that a body can be compared text for text. The message lands in two
// members, as the title and, behind "[line] ", as msg, so each character of it counts twice in the
// body's length. An empty subContext is written as null.
Quillary record(const std::string& message, const std::string& uid, std::optional<std::string> subContext) {
    Quillary event("", "2024-01-31 09:05:00.123", "INFO", "iOSSDK", "[line] " + message, "", "brand", "1.2.3", message,
                   std::move(subContext));
    event.uid = uid;
    return event;
}

// Gives each test a fresh manager, uploader and fake services. "collector.test" is the host used
// when the domain lookup yields none.
class RemoteLogUploadTest : public orvanta::testing::SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        LogsManager::Environment env;
        env.isReleaseMode = [] { return true; };
        // No level is read from storage and none is written, so nothing carries over from one test
        // to the next through this environment.
        env.readStoredLevel = [] { return std::optional<long long>(); };
        env.storeLevel = [](int) {};
        env.printLine = [](const std::string&) {};
        manager = std::make_unique<LogsManager>(env);
        manager->setShouldWriteLogs(true);
        uploader = std::make_shared<RemoteLogUploader>(services, "collector.test");
        manager->setRemoteOutlet(uploader);
        // The upload notes are console lines of the log.
        LogsManager::setPrintLogEntries(true);
        ::testing::internal::CaptureStderr();
    }
    // GoogleTest allows one stderr capture at a time, so the one begun in SetUp has to end here. A
    // test that reads the capture midway must start another at once, or there would be none left
    // to end.
    void TearDown() override {
        ::testing::internal::GetCapturedStderr();
        LogsManager::setPrintLogEntries(false);
        {
            // Held answers keep their uploads, and the uploads these services.
            std::lock_guard lock(services->mutex);
            services->held.clear();
        }
        manager->clearManager();
        SessionTest::TearDown();
    }

    // The fixed file, function and line make the prefix of msg predictable: "[File] [run()] [L7]",
    // with the extension dropped.
    void log(LogLevel level, const std::string& message) { manager->log(message, level, "File.cpp", "run()", 7); }
    // Waits until every record handed to the manager has reached the outlet.
    void drain() { manager->logEventsSerialQueue().sync([] {}); }

    std::shared_ptr<FakeServices> services = std::make_shared<FakeServices>();
    std::unique_ptr<LogsManager> manager;
    std::shared_ptr<RemoteLogUploader> uploader;
};

// The expected text pins down what a parser would not notice: two-space indents, a space on both
// sides of the colon, an unescaped slash, and subContext present as null when it has no value.
TEST(SendLogsBodyTest, TheBodyIsThePrettyArrayOfTheRecordsInFieldOrder) {
    ::testing::internal::CaptureStderr();
    std::vector<Quillary> events = {record("first \"quoted\"\nline/two", "UID-1", std::nullopt),
                                    record("second", "UID-2", "sub")};
    auto body = SendLogsOperation::createJsonDataObject(events, SendLogsOperation::MaxJsonStringSize);
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(body);
    EXPECT_EQ(*body,
              "[\n"
              "  {\n"
              "    \"url\" : \"\",\n"
              "    \"time\" : \"2024-01-31 09:05:00.123\",\n"
              "    \"logLevel\" : \"INFO\",\n"
              "    \"context\" : \"iOSSDK\",\n"
              "    \"msg\" : \"[line] first \\\"quoted\\\"\\nline/two\",\n"
              "    \"namespace\" : \"\",\n"
              "    \"accountId\" : \"brand\",\n"
              "    \"uid\" : \"UID-1\",\n"
              "    \"sdkVersion\" : \"1.2.3\",\n"
              "    \"title\" : \"first \\\"quoted\\\"\\nline/two\",\n"
              "    \"subContext\" : null\n"
              "  },\n"
              "  {\n"
              "    \"url\" : \"\",\n"
              "    \"time\" : \"2024-01-31 09:05:00.123\",\n"
              "    \"logLevel\" : \"INFO\",\n"
              "    \"context\" : \"iOSSDK\",\n"
              "    \"msg\" : \"[line] second\",\n"
              "    \"namespace\" : \"\",\n"
              "    \"accountId\" : \"brand\",\n"
              "    \"uid\" : \"UID-2\",\n"
              "    \"sdkVersion\" : \"1.2.3\",\n"
              "    \"title\" : \"second\",\n"
              "    \"subContext\" : \"sub\"\n"
              "  }\n"
              "]");
}

TEST(SendLogsBodyTest, TheSizeCapKeepsTheNewestWholeRecordsCountingCharacters) {
    // The flag is static and no fixture resets it here, so the test turns it off again itself.
    // Without it the notes checked at the end would not be printed.
    LogsManager::setPrintLogEntries(true);
    ::testing::internal::CaptureStderr();
    std::string pad;
    for (int i = 0; i < 300; ++i) pad += "é";
    // Each "é" takes two bytes in UTF-8, and the 300 of them appear in both msg and title. The
    // body thus has 600 more bytes than characters, enough to tell a byte count from a character
    // count.
    const std::vector<Quillary> events = {record("old " + pad, "U1", std::nullopt),
                                          record("has {\n    \"url\" : inside", "U2", std::nullopt),
                                          record("newest", "U3", std::nullopt)};
    // The limit is far above the body's length, so this is the uncut reference for the comparisons
    // below.
    const std::string full = *SendLogsOperation::createJsonDataObject(events, 1'000'000);
    const std::int64_t length = Text::characterCount(full);
    // Characters outside ASCII count once each, however many bytes they take.
    ASSERT_GT(static_cast<std::int64_t>(full.size()), length + 500);
    // The limit is inclusive: a body of exactly that many characters is kept whole.
    EXPECT_EQ(SendLogsOperation::createJsonDataObject(events, length), full);
    // Characters are cut from the front. The first record's "{" is the fifth character, so cutting
    // up to 4 leaves it intact and the opening is put back, while cutting 5 or 6 damages that
    // record and the body restarts at the next one.
    for (std::int64_t over : {0, 1, 2, 3, 4, 5, 6}) {
        SCOPED_TRACE(over);
        auto capped = SendLogsOperation::adjustJsonStringSize(full, length - over);
        ASSERT_TRUE(capped);
        if (over <= 4) {
            // Only part of the opening "[", line feed and two spaces is cut: the same body.
            EXPECT_EQ(*capped, full);
        } else {
            // The oldest record is dropped whole; the marker inside the second one's text is escaped.
            const auto second = full.find("{\n    \"url\" :", 5);
            // The search began at index 5, just past the first record's brace at index 4, and so
            // found the second record. The expected body is the usual opening followed by
            // everything from there.
            EXPECT_EQ(*capped, "[\n  " + full.substr(second));
            auto parsed = nlohmann::json::parse(*capped);
            ASSERT_EQ(parsed.size(), 2u);
            EXPECT_EQ(parsed[0]["uid"], "U2");
            EXPECT_EQ(parsed[1]["uid"], "U3");
        }
    }
    // The newest record alone is longer than the limit: no body.
    EXPECT_FALSE(SendLogsOperation::adjustJsonStringSize(full, 100));
    EXPECT_FALSE(SendLogsOperation::createJsonDataObject({}, 2000));
    const std::string notes = ::testing::internal::GetCapturedStderr();
    LogsManager::setPrintLogEntries(false);
    EXPECT_NE(notes.find("Exists only one log which is longer then expected by Quillary"), std::string::npos);
    EXPECT_NE(notes.find("logsEvent array is empty"), std::string::npos);
}

// An info record only waits in the buffer; the error sends it. The 49 waiting records and the
// error leave together as 50, oldest first.
TEST_F(RemoteLogUploadTest, FortyNineInfoRecordsAndAnErrorMakeOneUploadOfFiftyEvents) {
    services->version = "9.9";
    // No collectorHost is set, so the lookup made here fails and the destination keeps the default
    // host.
    manager->initialize("brand-1", nullptr, std::nullopt);
    for (int i = 1; i <= 49; ++i) log(LogLevel::INFO, "info " + std::to_string(i));
    log(LogLevel::ERROR, "boom");
    drain();
    ASSERT_TRUE(runUntil([&] { return services->requestCount() == 1; }));
    const auto request = services->request(0);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.destination, "https://collector.test/api/quillary/log/");
    EXPECT_EQ(request.headers, (std::map<std::string, std::string>{{"Content-Type", "application/json"}}));
    EXPECT_TRUE(request.useCache);
    // With a start position of 0, rfind can match only at the beginning, which makes this a
    // starts-with check.
    EXPECT_EQ(request.dataPost.rfind("[\n  {\n    \"url\" : \"\",\n    \"time\" : \"", 0), 0u);
    // Every record with its members in field order, in the exact pretty layout.
    const auto ordered = nlohmann::ordered_json::parse(request.dataPost);
    ASSERT_EQ(ordered.size(), 50u);
    for (const auto& event : ordered) {
        std::vector<std::string> names;
        for (const auto& [name, value] : event.items()) names.push_back(name);
        EXPECT_EQ(names, kFieldOrder);
        EXPECT_TRUE(isUpperCaseUUID(event["uid"].get<std::string>())) << event["uid"];
    }
    // Rebuilding the text from the parsed records leaves only layout and escaping to differ, so
    // equality proves both for all 50 records.
    EXPECT_EQ(request.dataPost, prettyLayout(ordered));
    auto events = nlohmann::json::parse(request.dataPost);
    ASSERT_EQ(events.size(), 50u);
    EXPECT_EQ(events[0]["title"], "info 1");
    EXPECT_EQ(events[49]["title"], "boom");
    EXPECT_EQ(events[49]["logLevel"], "ERROR");
    EXPECT_EQ(events[0]["accountId"], "brand-1");
    EXPECT_EQ(events[0]["context"], "iOSSDK");
    EXPECT_EQ(events[0]["sdkVersion"], "9.9");
    EXPECT_TRUE(events[0]["subContext"].is_null());
    EXPECT_NE(events[0]["msg"].get<std::string>().find("[INFO]: [File] [run()] [L7]: info 1"), std::string::npos);
    EXPECT_NE(events[0]["uid"], events[1]["uid"]);
    EXPECT_EQ(uploader->bufferedEventCount(), 0u);
    // The request is counted before its answer arrives. The operation leaves the queue only when
    // it has finished, so the failure counter is read after that.
    ASSERT_TRUE(runUntil([&] { return uploader->sendLogsOperationQueue()->operationCount() == 0; }));
    EXPECT_EQ(uploader->failureCounter(), 0);
}

// Neither INFO nor WARNING triggers an upload, and the buffer drops its oldest record once it
// holds 49. Of records 1 to 60, numbers 12 to 60 remain, so the upload starts with "record 12" and
// the error is its fiftieth event.
TEST_F(RemoteLogUploadTest, WithoutAnErrorTheBufferKeepsTheNewestFortyNine) {
    for (int i = 1; i <= 60; ++i) log(i % 2 ? LogLevel::INFO : LogLevel::WARNING, "record " + std::to_string(i));
    drain();
    EXPECT_EQ(uploader->bufferedEventCount(), 49u);
    log(LogLevel::ERROR, "boom");
    drain();
    ASSERT_TRUE(runUntil([&] { return services->requestCount() == 1; }));
    auto events = nlohmann::json::parse(services->request(0).dataPost);
    ASSERT_EQ(events.size(), 50u);
    EXPECT_EQ(events[0]["title"], "record 12");
}

TEST_F(RemoteLogUploadTest, TenUploadsWaitingMakeTheBufferBeDropped) {
    // Held uploads never finish, so each one keeps its place among the waiting operations.
    services->mode = FakeServices::Mode::Hold;
    for (int i = 0; i < 10; ++i) {
        log(LogLevel::ERROR, "e" + std::to_string(i));
        drain();
        // Seeing each request go out before logging the next error ensures ten separate uploads
        // rather than fewer, larger ones.
        ASSERT_TRUE(runUntil([&] { return services->requestCount() == static_cast<std::size_t>(i + 1); }));
    }
    log(LogLevel::INFO, "kept for a moment");
    log(LogLevel::ERROR, "dropped");
    drain();
    // Gives an unwanted eleventh request the chance to appear before the count is checked. The
    // info record is lost along with the error that would have sent it.
    runUntilIdle();
    EXPECT_EQ(services->requestCount(), 10u);
    EXPECT_EQ(uploader->bufferedEventCount(), 0u);
}

TEST_F(RemoteLogUploadTest, MoreThanTenFailuresStopTheUploadsForGood) {
    services->mode = FakeServices::Mode::Fail;
    // The limit is passed only when the counter exceeds ten: the eleventh upload still goes,
    // because the counter stands at 10 when it is made.
    for (int i = 1; i <= 11; ++i) {
        log(LogLevel::ERROR, "e" + std::to_string(i));
        drain();
        // Waits for the counter and not the request, since the failure is delivered later on the
        // main queue and the next error must find the counter already raised.
        ASSERT_TRUE(runUntil([&] { return uploader->failureCounter() == i; }));
    }
    log(LogLevel::ERROR, "not sent");
    log(LogLevel::ERROR, "not sent either");
    drain();
    runUntilIdle();
    EXPECT_EQ(services->requestCount(), 11u);
    // Once uploads have stopped, new records stay in the buffer, whereas too many waiting uploads
    // cause the buffer to be dropped.
    EXPECT_EQ(uploader->bufferedEventCount(), 2u);
    const std::string notes = ::testing::internal::GetCapturedStderr();
    ::testing::internal::CaptureStderr();
    EXPECT_NE(notes.find("Finished sendLogsOperation with error - increase failure counter"), std::string::npos);
    EXPECT_NE(notes.find("Cannot send logs to quillary - reached max failure attempts (11)"), std::string::npos);
}

// Uploads the transport refused as cancelled, before they left (the library had ended), are not
// failures of the collector: however many there were, the next upload goes.
TEST_F(RemoteLogUploadTest, UploadsRefusedAsCancelledDoNotCountAsFailures) {
    services->mode = FakeServices::Mode::Cancel;
    // Twelve refusals would have passed the limit of ten had they been counted.
    for (int i = 1; i <= 12; ++i) {
        log(LogLevel::ERROR, "e" + std::to_string(i));
        drain();
        ASSERT_TRUE(runUntil([&] { return uploader->sendLogsOperationQueue()->operationCount() == 0; }));
    }
    runUntilIdle();
    EXPECT_EQ(uploader->failureCounter(), 0);
    services->mode = FakeServices::Mode::Succeed;
    log(LogLevel::ERROR, "sent");
    drain();
    // The fake also recorded the 12 refused requests, so the one that succeeds is the thirteenth.
    EXPECT_TRUE(runUntil([&] { return services->requestCount() == 13u; })) << services->requestCount();
}

TEST_F(RemoteLogUploadTest, TheCollectorHostComesFromTheDomainServiceWhenItAnswers) {
    // Must be set before initialize(), which makes the lookup and gets its answer within the call.
    services->collectorHost = "brand.collector.test";
    auto capture = orvanta::testing::LogCapture::install();
    manager->initialize("b1", nullptr, "ctx");
    EXPECT_EQ(services->lookedUp, std::vector<std::string>{"b1"});
    EXPECT_EQ(uploader->quillaryDomain(), "brand.collector.test");
    EXPECT_TRUE(capture->contains(LogLevel::INFO, "found ndrs domain: brand.collector.test for service name: quillary"));
    log(LogLevel::ERROR, "boom");
    drain();
    ASSERT_TRUE(runUntil([&] { return services->requestCount() == 1; }));
    EXPECT_EQ(services->request(0).destination, "https://brand.collector.test/api/quillary/log/");
    // The third argument of initialize() comes out as the subContext of the records.
    EXPECT_EQ(nlohmann::json::parse(services->request(0).dataPost)[0]["subContext"], "ctx");

    // These services have no host to offer, so the failure branch runs and the uploader keeps its
    // default domain.
    auto failing = std::make_shared<FakeServices>();
    auto other = std::make_shared<RemoteLogUploader>(failing, "default.test");
    other->start("b2", std::nullopt);
    EXPECT_EQ(other->quillaryDomain(), "default.test");
    EXPECT_TRUE(capture->contains(LogLevel::INFO, "can't find ndrs domain for service name: quillary, brandID: b2"));
}

// The operations are started directly, without a queue, and both callbacks set the same flag, so
// it stays false only if neither is called.
TEST_F(RemoteLogUploadTest, ACancelledUploadFinishesWithoutCallingBack) {
    // Cancelled before it starts: nothing is sent.
    bool called = false;
    auto early = std::make_shared<SendLogsOperation>(
        std::vector<Quillary>{record("a", "U", std::nullopt)}, "c.test", RemoteLogUploader::QUILLARY_API_REQUEST_URL,
        [&] { called = true; }, [&](const std::optional<Error>&) { called = true; }, services);
    early->cancel();
    early->start();
    EXPECT_TRUE(early->isFinished());
    EXPECT_EQ(services->requestCount(), 0u);

    // Cancelled while the request runs: finished when the answer comes, silently.
    services->mode = FakeServices::Mode::Hold;
    auto late = std::make_shared<SendLogsOperation>(
        std::vector<Quillary>{record("a", "U", std::nullopt)}, "c.test", RemoteLogUploader::QUILLARY_API_REQUEST_URL,
        [&] { called = true; }, [&](const std::optional<Error>&) { called = true; }, services);
    late->start();
    ASSERT_EQ(services->requestCount(), 1u);
    // The events have left the operation once the request is made, even though no answer has come.
    EXPECT_EQ(late->pendingEventCount(), 0u);
    late->cancel();
    // The first of the pair is the success callback. It sits at index 0 because the early
    // operation never reached the services. Even a successful answer must not be passed on after
    // the cancel.
    services->held[0].first(std::nullopt);
    runUntilIdle();
    EXPECT_TRUE(late->isFinished());
    EXPECT_FALSE(called);

    // No events: nothing is sent, and the operation ends.
    auto empty = std::make_shared<SendLogsOperation>(std::vector<Quillary>{}, "c.test", "https://%@/x",
                                                     [&] { called = true; },
                                                     [&](const std::optional<Error>&) { called = true; }, services);
    empty->start();
    EXPECT_TRUE(empty->isFinished());
    // The one request is still that of the operation cancelled while running.
    EXPECT_EQ(services->requestCount(), 1u);
    EXPECT_FALSE(called);
}

TEST_F(RemoteLogUploadTest, ABodyOfExactlyTheLimitIsSentWholeAndANewestRecordOverItIsNotSent) {
    // A record whose title makes the body exactly MaxJsonStringSize characters long.
    auto sized = [](std::int64_t padding) {
        // The message is fixed and only the title is padded, unlike in record(), so each "x"
        // lengthens the body by exactly one character.
        Quillary event("", "2024-01-31 09:05:00.123", "ERROR", "iOSSDK", "[line] boom", "", "brand", "1.2.3",
                       std::string(static_cast<std::size_t>(padding), 'x'), std::nullopt);
        event.uid = "UID";
        return std::vector<Quillary>{event};
    };
    const std::int64_t base = Text::characterCount(*SendLogsOperation::createJsonDataObject(sized(0), 1'000'000));
    // Whatever an unpadded body takes, this many "x" fill it up to the limit exactly.
    const std::int64_t padding = SendLogsOperation::MaxJsonStringSize - base;

    int callbacks = 0;
    // Both callbacks raise the same counter, so a count of 1 means that exactly one of them ran,
    // once.
    auto operation = [&](std::vector<Quillary> events) {
        return std::make_shared<SendLogsOperation>(
            std::move(events), "c.test", RemoteLogUploader::QUILLARY_API_REQUEST_URL, [&] { ++callbacks; },
            [&](const std::optional<Error>&) { ++callbacks; }, services);
    };
    auto whole = operation(sized(padding));
    whole->start();
    // start() sends the request before it returns; only the answer needs the main queue.
    ASSERT_EQ(services->requestCount(), 1u);
    EXPECT_EQ(Text::characterCount(services->request(0).dataPost), SendLogsOperation::MaxJsonStringSize);
    EXPECT_EQ(services->request(0).dataPost, *SendLogsOperation::createJsonDataObject(sized(padding), 1'000'000));
    ASSERT_TRUE(runUntil([&] { return whole->isFinished(); }));
    EXPECT_EQ(callbacks, 1);

    // Restarts the capture so that the notes read below come from the too-long operation alone.
    const std::string before = ::testing::internal::GetCapturedStderr();
    ::testing::internal::CaptureStderr();
    // Four characters over would still cost only the opening of the array. The fifth cuts the
    // brace of the sole record, which leaves no whole record to send.
    auto tooLong = operation(sized(padding + 5));
    tooLong->start();
    runUntilIdle();
    const std::string notes = ::testing::internal::GetCapturedStderr();
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(tooLong->isFinished());
    EXPECT_EQ(services->requestCount(), 1u);
    // With no body to send, the operation finishes without a request and without calling either
    // callback.
    EXPECT_EQ(callbacks, 1);
    EXPECT_NE(notes.find("Exists only one log which is longer then expected by Quillary\nError! Couldn't create JSON "
                         "object"),
              std::string::npos);
}

TEST_F(RemoteLogUploadTest, TheUploadReachesTheCollectorOverHTTPS) {
    // Atomic because the handler reads it on a server thread while the test changes it.
    std::atomic<int> collectorStatus{200};
    orvanta::testing::HttpsTestServer server;
    std::mutex mutex;
    std::string body, contentType, path;
    server.server().Post("/api/quillary/log/", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        body = req.body;
        contentType = req.get_header_value("Content-Type");
        path = req.path;
        res.status = collectorStatus.load();
        res.set_content(R"({"received":true})", "application/json");
    });
    orvanta::testing::startReady(server);
    auto real = std::make_shared<RemoteLogUploader>(std::make_shared<QuillaryServices>(), server.hostAndPort());
    manager->setRemoteOutlet(real);
    log(LogLevel::INFO, "before");
    log(LogLevel::ERROR, "boom");
    drain();
    // The lock is taken anew for each check, so the handler can get in between to store the body.
    ASSERT_TRUE(runUntil([&] {
        std::lock_guard lock(mutex);
        return !body.empty();
    }));
    ASSERT_TRUE(runUntil([&] { return real->sendLogsOperationQueue()->operationCount() == 0; }));
    // A unique_lock because it must be released before the next upload: the handler needs this
    // mutex, and the answer would never come while the test held it.
    std::unique_lock lock(mutex);
    EXPECT_EQ(path, "/api/quillary/log/");
    EXPECT_EQ(contentType, "application/json");
    auto events = nlohmann::json::parse(body);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1]["title"], "boom");
    EXPECT_EQ(real->failureCounter(), 0);
    body.clear();

    // An error page from the collector is a failed upload.
    collectorStatus = 500;
    lock.unlock();
    log(LogLevel::ERROR, "again");
    drain();
    // The counter rises only after the answer, and the handler stores the body before answering,
    // so the body read next is that of the second upload.
    ASSERT_TRUE(runUntil([&] { return real->failureCounter() == 1; }));
    std::lock_guard relock(mutex);
    EXPECT_EQ(nlohmann::json::parse(body)[0]["title"], "again");
}

}  // namespace
