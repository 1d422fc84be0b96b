// The upload and download of a photo through the object store, against a loopback HTTPS server
// that plays the store, with the domain service answered in the test.
#include "files/objectstore/DownloadFileOperation.h"
#include "files/objectstore/UploadFileOperation.h"

#include "files/support/FilesTest.h"
#include "files/transport/GlobalTransportManager.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/net/HttpClient.h"
#include "platform/net/UrlError.h"
#include "session/http/HttpRequestRunner.h"
#include "session/ndrs/NDRSManager.h"
#include "session/support/ReadyServer.h"
#include "support/HttpsTestServer.h"
#include "support/LogCapture.h"
#include "support/TestCertificates.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

using namespace orvanta;
using orvanta::testing::FileOutcome;
using orvanta::testing::LogCapture;
using platform::foundation::Error;

namespace {

// Drives photo transfers from the file manager, or from an operation built by hand, through the
// service lookup to the handlers of a loopback server. The handlers keep what arrived and answer
// with the status and body that the running test has chosen, so those are set before a transfer
// starts. File observers and caller callbacks add to one shared list, and the tests compare its
// order with the file's final state and the number of requests. Handlers run on the server's
// threads, which is why the data they share with the test sits behind a mutex or is atomic.
constexpr const char* Brand = "brand-photos";
// The lookup for this brand succeeds but lists no "stovra" service, which is a different failure
// from a lookup that gets no answer.
constexpr const char* BrandWithoutStore = "brand-nostore";

class ObjectStoreOperationTest : public orvanta::testing::FilesTest {
protected:
    void SetUp() override {
        FilesTest::SetUp();
        logs = LogCapture::shared();
        logs->clear();
        // The client has to accept the loopback server's certificate, otherwise a transfer would
        // end in the TLS handshake and no handler would run.
        platform::net::HttpClient::shared().setCaFile(orvanta::testing::TestCertificates::shared().caFile);
        server.server().Put(R"(/storage/.*)", [this](const httplib::Request& request, httplib::Response& response) {
            record(request);
            // The status is read when the request arrives, so a test can change it between the
            // cases of a loop without registering the handler again.
            response.status = putStatus;
        });
        server.server().Get(R"(/storage/.*)", [this](const httplib::Request& request, httplib::Response& response) {
            record(request);
            response.status = getStatus;
            if (cutBody) {
                // The provider runs after this handler has returned, so it shares ownership of its
                // own copy of the body.
                auto body = std::make_shared<std::string>(storedBody);
                response.set_content_provider(body->size(), "image/jpeg",
                                              [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                                  // The response announces 120003 bytes, but the first
                                                  // call writes 120003 / 2 = 60001 of them. The next
                                                  // call comes with offset 60001, writes nothing and
                                                  // returns false, which makes httplib drop the
                                                  // connection in the middle of the body.
                                                  if (offset == 0) sink.write(body->data(), body->size() / 2);
                                                  return offset == 0;
                                              });
                return;
            }
            response.set_content(storedBody, "image/jpeg");
        });
        orvanta::testing::startReady(server);

        // The domain service names the loopback server as the brand's object store.
        NDRSManager::instance().resetForTesting();
        // The performer answers inside the call, so the lookup needs no network. It reads the
        // server's address at that moment, which is why the server is started first.
        NDRSManager::instance().setRequestPerformer(
            [this](const QVHTTPRequestModel& model, HTTPSuccessHandler success, HTTPFailHandler) {
                nlohmann::json list = nlohmann::json::array({{{"service", "quillary"}, {"baseURI", "logs.example"}}});
                // The brand is recognised by its id inside the destination. "brand-photos" does
                // not contain "brand-nostore", so it gets the second entry, which names the
                // loopback server.
                if (model.destination.find(BrandWithoutStore) == std::string::npos) {
                    list.push_back({{"service", "stovra"}, {"baseURI", server.hostAndPort()}});
                }
                success(nlohmann::json{{"baseURIs", list}});
            });
    }

    void TearDown() override {
        // The manager is a singleton that outlives the fixture, and its performer captured this
        // fixture, so it is reset while the fixture still exists.
        NDRSManager::instance().resetForTesting();
        FilesTest::TearDown();
    }

    // Called on a server thread. The request list grows, while the body, signature and expiry hold
    // just the latest request; a parameter that is absent is recorded as empty text.
    void record(const httplib::Request& request) {
        std::lock_guard lock(mutex);
        // httplib keeps the query out of the path, so the expected entries in the tests show no
        // signature.
        requests.push_back(request.method + " " + request.path);
        received = request.body;
        signature = request.has_param("temp_url_sig") ? request.get_param_value("temp_url_sig") : "";
        expiry = request.has_param("temp_url_expires") ? request.get_param_value("temp_url_expires") : "";
    }
    std::size_t requestCount() {
        std::lock_guard lock(mutex);
        return requests.size();
    }

    // A photo file of a message of a conversation of the brand, its photo on disk when bytes are given.
    std::shared_ptr<QVFileEntity> photoFile(const std::string& brand = Brand,
                                            const std::optional<std::string>& bytes = std::string(150000, 'j')) {
        auto conversation = makeConversation(brand);
        auto message = makeMessage(conversation, QVMessageEntity::MessageStatus::pending);
        auto file = QVFileEntity::createNewFile();
        file->setFileExtension(std::string("JPG"));
        // The uid gives each record its own path, so the cases of a loop do not meet each other's
        // photos on disk.
        file->setRelativeFilePath(brand + "/Photos/" + file->uid() + ".JPG");
        // Without bytes the record still has a path but nothing lies there. Downloads need that,
        // because a photo already in place makes them fail with 5000.
        if (bytes) {
            file->setFileSize(static_cast<double>(bytes->size()));
            writeBytes(filesFolder() / *file->relativeFilePath(), std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
        }
        // This link gives the file its owner message; an upload of a file without one ends with
        // 5008.
        message->setFile(file);
        return file;
    }

    // Records the file's observers, in order, and whether the store had saved when each ran.
    void observe(const std::shared_ptr<QVFileEntity>& file) {
        // The observers belong to the file and are separate from the callbacks passed with a
        // transfer, so a test can tell which of the two was told first.
        file->uploading = [this](double fraction) { note("uploading", fraction); };
        file->downloading = [this](double fraction) { note("downloading", fraction); };
        file->synced = [this] { events.push_back("synced"); };
        file->completion = [this] { events.push_back("completion"); };
        file->failure = [this](const Error& error) { events.push_back("failure " + std::to_string(error.code())); };
    }
    // How many reports come depends on how the body is split up, so just the zero report enters
    // the ordered list. Reports of 0, 0.5 and 1 add one event and raise the counter by three.
    void note(const char* name, double fraction) {
        std::lock_guard lock(mutex);
        EXPECT_GE(fraction, 0.0);
        EXPECT_LE(fraction, 1.0);
        if (fraction == 0.0) events.push_back(std::string(name) + " 0");
        ++progressReports;
    }

    // Caller callbacks that also note whether the new state had been saved by then.
    QVFileManager::FileReady ready(FileOutcome& outcome) {
        // The outcome is captured by reference and has to live until the operation is done with
        // its callbacks.
        return [this, &outcome](const std::shared_ptr<QVFileEntity>& file) {
            // A context without pending changes means the new state has already been saved. This
            // is noted before the outcome is told, since the test's wait ends on the outcome's
            // call count.
            savedAtCallback = !context->hasChanges();
            events.push_back("caller completion");
            outcome.ready()(file);
        };
    }
    QVFileManager::Failure failed(FileOutcome& outcome) {
        return [this, &outcome](const Error& error) {
            savedAtCallback = !context->hasChanges();
            events.push_back("caller failure");
            outcome.failed()(error);
        };
    }

    bool upload(const std::shared_ptr<QVFileEntity>& file, FileOutcome& outcome,
                const std::string& path = "/storage/uploads/photo.jpg") {
        manager().uploadFile(file, path, signatureSent, "1700000000", ready(outcome), failed(outcome));
        // The callback can come before the operation has left its queue. Waiting for both keeps
        // the file, the events and the logs from changing while the test looks at them; false
        // means that one of the waits was not met.
        return runUntil([&] { return outcome.calls > 0; }) && awaitOperations();
    }
    bool download(const std::shared_ptr<QVFileEntity>& file, FileOutcome& outcome,
                  const std::string& path = "/storage/agent/photo.jpg") {
        manager().downloadFile(file, path, signatureSent, "1700000000", ready(outcome), failed(outcome));
        // Waits as upload() does, first for the caller's callback and then for the queue.
        return runUntil([&] { return outcome.calls > 0; }) && awaitOperations();
    }

    // No record at any level shows the signature or the query that carries it.
    void expectSignatureNeverLogged() {
        // In an address the signature appears in its encoded form, here
        // 5f0e%26temp_url_expires%3D1%23x, so that form is searched for along with the parameter's
        // name.
        const std::string encoded =
            platform::foundation::PercentEncoding::encode(signatureSent, platform::foundation::PercentEncoding::Allowed::QueryValue);
        for (const auto& entry : logs->records()) {
            EXPECT_EQ(entry.text.find("temp_url_sig"), std::string::npos) << entry.text;
            EXPECT_EQ(entry.text.find(encoded), std::string::npos) << entry.text;
        }
    }

    orvanta::testing::HttpsTestServer server;
    std::shared_ptr<LogCapture> logs;
    std::mutex mutex;
    std::vector<std::string> requests;
    std::string received, signature, expiry;
    // Written by the test and read on the server's threads.
    std::atomic<int> putStatus{201};
    std::atomic<int> getStatus{200};
    std::atomic<bool> cutBody{false};
    // The distinct ending makes a lost or reordered tail visible; the whole body is 120003 bytes.
    std::string storedBody = std::string(120000, 'g') + "end";
    // Holds characters that have a meaning in a query. Sent unencoded, it would arrive as the
    // signature "5f0e" followed by a second expiry of 1, and the rest would be cut off as a
    // fragment.
    const std::string signatureSent = "5f0e&temp_url_expires=1#x";
    std::vector<std::string> events;
    int progressReports = 0;
    bool savedAtCallback = false;
};

TEST_F(ObjectStoreOperationTest, AnUploadPutsThePhotoOnTheSignedAddressAndEndsSynced) {
    auto file = photoFile();
    observe(file);
    FileOutcome outcome;
    // The helper returns true for a failed transfer as well, since it just waits for an outcome;
    // the error is checked separately below.
    ASSERT_TRUE(upload(file, outcome));

    ASSERT_FALSE(outcome.error) << outcome.error->localizedDescription();
    EXPECT_EQ(outcome.file, file);
    EXPECT_TRUE(outcome.onMain);
    EXPECT_TRUE(savedAtCallback);
    EXPECT_EQ(file->state(), "SYNCED");
    ASSERT_EQ(requests, std::vector<std::string>{"PUT /storage/uploads/photo.jpg"});
    EXPECT_EQ(received, std::string(150000, 'j'));
    // The signature arrives whole, as one query value.
    EXPECT_EQ(signature, signatureSent);
    EXPECT_EQ(expiry, "1700000000");
    // The file's own observers hear of the end before the caller does, and "synced" comes before
    // "completion".
    EXPECT_EQ(events, (std::vector<std::string>{"uploading 0", "synced", "completion", "caller completion"}));
    EXPECT_TRUE(logs->has(LogLevel::DEBUG, "UploadFileOperation completed"));
    expectSignatureNeverLogged();
}

TEST_F(ObjectStoreOperationTest, UploadFailuresEndInUploadErrorWithOneReportEach) {
    struct Case {
        const char* name;
        // A function rather than a finished file, so that the record is created inside the loop,
        // once the events of the previous case are gone.
        std::function<std::shared_ptr<QVFileEntity>()> file;
        std::string path;
        int status;
        std::string domain;
        long code;
        // Tells the failures found before sending from the one the store itself answers, and so
        // decides both the expected events and the request count.
        bool requestLeaves;
    };
    const std::vector<Case> cases = {
        {"no owner message", [&] { auto f = QVFileEntity::createNewFile(); f->setFileExtension(std::string("JPG")); return f; },
         "/storage/u.jpg", 201, "UploadFileOperation", 5008, false},
        {"no relative file path", [&] { auto f = photoFile(); f->setRelativeFilePath(std::nullopt); return f; },
         "/storage/u.jpg", 201, "UploadFileOperation", 5002, false},
        {"photo gone from disk", [&] { return photoFile(Brand, std::nullopt); }, "/storage/u.jpg", 201,
         "UploadFileOperation", 5003, false},
        {"no object store for the brand", [&] { return photoFile(BrandWithoutStore); }, "/storage/u.jpg", 201,
         "NDRSManager", NDRSManager::ServiceNotFetchedErrorCode, false},
        {"store refuses the size", [&] { return photoFile(); }, "/storage/u.jpg", 413, "GlobalTransportManager", 413, true},
        {"path reaching another host", [&] { return photoFile(); }, "@evil.example/x", 201, "UploadFileOperation", 5001,
         false},
    };
    // The fixture lives through the whole table, so events and requests are emptied first;
    // otherwise the exact comparisons below would include earlier cases.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        requests.clear();
        // Cases that stop before sending keep 201, so a request that did leave would succeed and
        // show up as a missing error.
        putStatus = c.status;
        auto file = c.file();
        observe(file);
        FileOutcome outcome;
        ASSERT_TRUE(upload(file, outcome, c.path));
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_EQ(outcome.error->domain(), c.domain);
        EXPECT_EQ(outcome.error->code(), c.code);
        if (c.code == 5003) {
            EXPECT_EQ(outcome.error->stringValue("Message"),
                      "Failed to get full file at path: " + (filesFolder() / *file->relativeFilePath()).string());
        }
        // The file ends in the same state whether the cause was local, the lookup or the store;
        // the error's domain and code tell them apart.
        EXPECT_EQ(file->state(), "UPLOAD_ERROR");
        EXPECT_TRUE(savedAtCallback);
        const std::string failure = "failure " + std::to_string(c.code);
        if (c.requestLeaves) {
            // The zero report marks the start of the transfer, so it is present even though the
            // store then answers 413.
            EXPECT_EQ(events, (std::vector<std::string>{"uploading 0", failure, "caller failure"}));
        } else {
            // Failed before the transfer: never "UPLOADING".
            EXPECT_EQ(events, (std::vector<std::string>{failure, "caller failure"}));
        }
        EXPECT_EQ(requestCount(), c.requestLeaves ? 1u : 0u);
    }
}

// Whatever the back end answers as the path, no request leaves for a host other than the store's.
TEST_F(ObjectStoreOperationTest, PathsThatCouldLeaveTheStoreAreRefusedInBothDirections) {
    for (const std::string path : {"@evil.example/x", ".evil.example/x", "/a?b", "/../x", "/a#b", "evil.example/x"}) {
        SCOPED_TRACE(path);
        FileOutcome up;
        // The photo is on disk and the brand has a store, which leaves the path as the reason for
        // the refusal.
        ASSERT_TRUE(upload(photoFile(), up, path));
        ASSERT_TRUE(up.error);
        EXPECT_EQ(up.error->code(), 5001);
        FileOutcome down;
        // No photo is in place, so the download cannot fail with 5000 instead of 5001.
        auto file = photoFile(Brand, std::nullopt);
        ASSERT_TRUE(download(file, down, path));
        ASSERT_TRUE(down.error);
        EXPECT_EQ(down.error->code(), 5001);
        EXPECT_EQ(file->state(), "DOWNLOAD_ERROR");
    }
    // The list is not emptied between paths, so this covers both directions of the six paths,
    // twelve transfers in total.
    EXPECT_EQ(requestCount(), 0u);
}

TEST_F(ObjectStoreOperationTest, ADownloadStoresTheBodyAsSentAndEndsSynced) {
    auto file = photoFile(Brand, std::nullopt);
    observe(file);
    FileOutcome outcome;
    ASSERT_TRUE(download(file, outcome));

    ASSERT_FALSE(outcome.error) << outcome.error->localizedDescription();
    EXPECT_TRUE(savedAtCallback);
    EXPECT_EQ(file->state(), "SYNCED");
    ASSERT_EQ(requests, std::vector<std::string>{"GET /storage/agent/photo.jpg"});
    EXPECT_EQ(signature, signatureSent);
    const auto stored = readBytes(filesFolder() / *file->relativeFilePath());
    EXPECT_EQ(std::string(stored.begin(), stored.end()), storedBody);
    EXPECT_EQ(events, (std::vector<std::string>{"downloading 0", "synced", "completion", "caller completion"}));
    // More than one report means that progress went on after the zero report.
    EXPECT_GT(progressReports, 1);
    EXPECT_FALSE(logs->hasPrefix(LogLevel::TRACE, "DownloadFileOperation failed"));
    expectSignatureNeverLogged();
}

TEST_F(ObjectStoreOperationTest, DownloadFailuresEndInDownloadErrorAndStoreNothing) {
    struct Case {
        const char* name;
        int status;
        bool cut;
        bool photoAlreadyThere;
        std::string domain;
        long code;
    };
    // The cut body comes with status 200, so the status alone cannot decide success. In the last
    // case the server would deliver a complete body, and the photo on disk is the reason for the
    // failure.
    const Case cases[] = {
        {"server error", 500, false, false, "GlobalTransportManager", 500},
        {"body cut short", 200, true, false, platform::net::UrlError::Domain, platform::net::UrlError::NetworkConnectionLost},
        {"photo already there", 200, false, true, "GlobalTransportManager", 5000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        getStatus = c.status;
        cutBody = c.cut;
        auto file = photoFile(Brand, c.photoAlreadyThere ? std::optional<std::string>("old") : std::nullopt);
        observe(file);
        FileOutcome outcome;
        ASSERT_TRUE(download(file, outcome));
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_EQ(outcome.error->domain(), c.domain);
        EXPECT_EQ(outcome.error->code(), c.code);
        EXPECT_EQ(file->state(), "DOWNLOAD_ERROR");
        // Reports before the end may differ between the cases, so just the last event and the
        // number of failure reports are fixed.
        EXPECT_EQ(events.back(), "caller failure");
        EXPECT_EQ(std::count(events.begin(), events.end(), "failure " + std::to_string(c.code)), 1);
        // The 60001 bytes that arrive in the cut case must not be left at the photo's path, and a
        // photo that was there before keeps its content "old".
        const auto stored = readBytes(filesFolder() / *file->relativeFilePath());
        EXPECT_EQ(std::string(stored.begin(), stored.end()), c.photoAlreadyThere ? "old" : "");
    }
    EXPECT_TRUE(logs->has(LogLevel::TRACE, "DownloadFileOperation failed"));
}

// When the library closes (its last Messaging went) between a transfer being asked for and its
// start on the main queue, nothing is sent: the photo ends failed, to be sent again by a later
// session, and the caller hears why.
TEST_F(ObjectStoreOperationTest, ATransferWhoseStartComesAfterTheLibraryClosedSendsNothing) {
    // The runner is shared by the whole process. The destructor opens it again even when an ASSERT
    // leaves the test early, so later tests can still send.
    struct Reopen {
        ~Reopen() { HttpRequestRunner::shared().open(); }
    } reopen;
    struct Case {
        const char* name;
        bool upload;
        const char* failedState;
    };
    for (const auto& [name, upload, failedState] : {Case{"upload", true, "UPLOAD_ERROR"},
                                                    Case{"download", false, "DOWNLOAD_ERROR"}}) {
        SCOPED_TRACE(name);
        // The first pass leaves the runner closed, so the second has to open it before asking for
        // its transfer.
        HttpRequestRunner::shared().open();
        auto file = upload ? photoFile() : photoFile(Brand, std::nullopt);
        FileOutcome outcome;
        // The manager is called directly because the fixture's helpers also run the main queue,
        // which would let the transfer start before the runner is closed. The bool also hides the
        // helper of the same name.
        if (upload) {
            manager().uploadFile(file, "/storage/uploads/late.jpg", "sig", "1", ready(outcome), failed(outcome));
        } else {
            manager().downloadFile(file, "/storage/agent/late.jpg", "sig", "1", ready(outcome), failed(outcome));
        }
        // Nothing has run the main queue since the request was made, so the start is still waiting
        // there and finds the runner closed once runUntil lets it through.
        HttpRequestRunner::shared().close();
        ASSERT_TRUE(runUntil([&] { return outcome.calls > 0; }) && awaitOperations());

        // A missing error counts as 0, which fails the comparison instead of reading an empty
        // optional.
        EXPECT_EQ(outcome.error ? outcome.error->code() : 0L, platform::net::UrlError::Cancelled);
        EXPECT_EQ(file->state(), failedState);
        EXPECT_EQ(requestCount(), 0u);
    }
}

// A cancel takes away only the caller's callbacks: the photo still goes up and the file follows.
TEST_F(ObjectStoreOperationTest, ACancelledUploadStillRunsWithoutTheCallersCallbacks) {
    auto file = photoFile();
    observe(file);
    FileOutcome outcome;
    // Built by hand so that the test holds the operation itself and can cancel it before it
    // starts.
    auto operation = std::make_shared<UploadFileOperation>(file, "/storage/uploads/c.jpg", "sig", "1", ready(outcome),
                                                           failed(outcome));
    operation->cancel();
    operation->start();
    // The wait is on the operation, because the caller's count stays at zero here and would never
    // end it.
    ASSERT_TRUE(runUntil([&] { return operation->isFinished(); }));
    EXPECT_EQ(outcome.calls, 0);
    EXPECT_EQ(file->state(), "SYNCED");
    // The file's own observers still run in full; just the caller's entry is absent from the end
    // of the list.
    EXPECT_EQ(events, (std::vector<std::string>{"uploading 0", "synced", "completion"}));
    EXPECT_EQ(requestCount(), 1u);
}

}  // namespace
