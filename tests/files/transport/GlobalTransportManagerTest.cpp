/*
 * Runs uploads, downloads and JSON requests of GlobalTransportManager against a local HTTPS server
 * and checks callbacks, error codes and the files left behind. Many routes take the status to
 * answer from the URL: /file/404 sends the body with status 404. Transfers report into a Report
 * off the main thread while the test runs the main loop until one has ended. The server's handlers
 * share fileBody, beforeAnswer and the recorded upload with the test, so a body or hook is set
 * before the transfer that uses it starts.
 */
#include "files/transport/GlobalTransportManager.h"

#include "persistence/security/EncryptionManager.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/ApplicationContainer.h"
#include "platform/net/HttpClient.h"
#include "platform/net/UrlError.h"
#include "session/support/RefusingPort.h"
#include "session/support/ReadyServer.h"
#include "support/HttpsTestServer.h"
#include "support/TestCertificates.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

using namespace orvanta;
using orvanta::testing::HttpsTestServer;
using orvanta::testing::writeFile;
using platform::foundation::Error;

namespace {

// A missing file reads as an empty string, so a comparison with a body that is not empty also
// proves that the file exists.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// What one transfer reported. Callbacks arrive off the main thread.
struct Report {
    // Guards all fields below, which the callbacks write on other threads while the test polls
    // ended(). The callbacks keep this object's address, so a Report must outlive its transfer.
    std::mutex mutex;
    int completions = 0;
    int failures = 0;
    // Starts false and turns true if a completion or failure ever arrives on the main thread.
    // Progress calls are not looked at.
    bool onMain = false;
    std::optional<Error> error;
    std::vector<std::optional<double>> progress;  // nothing: indeterminate

    GlobalTransportManager::Completion completion() {
        return [this] {
            std::lock_guard lock(mutex);
            ++completions;
            onMain = onMain || platform::dispatch::isMainThread();
        };
    }
    GlobalTransportManager::Progress progressHandler() {
        return [this](std::optional<double> fraction) {
            std::lock_guard lock(mutex);
            progress.push_back(fraction);
        };
    }
    GlobalTransportManager::Failure failure() {
        return [this](const Error& e) {
            std::lock_guard lock(mutex);
            ++failures;
            error = e;
            onMain = onMain || platform::dispatch::isMainThread();
        };
    }
    // Progress does not count as an end; one completion or one failure does.
    bool ended() {
        std::lock_guard lock(mutex);
        return completions + failures > 0;
    }
};

class GlobalTransportManagerTest : public orvanta::testing::ManualClockTest {
protected:
    void SetUp() override {
        ManualClockTest::SetUp();
        // Moves the container into the temporary directory, so that partial downloads of one test
        // are never seen by another.
        platform::foundation::ApplicationContainer::shared().setRoot(directory.path() / "container");
        // The server's certificate comes from the test authority, which the client has to be told
        // to accept before the first request.
        platform::net::HttpClient::shared().setCaFile(orvanta::testing::TestCertificates::shared().caFile);
        server.server().Put(R"(/upload/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
            ++hits;
            {
                // The handler runs on a thread of the server, while the test reads both strings
                // under the same mutex.
                std::lock_guard lock(mutex);
                uploaded = req.body;
                uploadMethod = req.method;
            }
            res.status = std::stoi(req.matches[1]);
        });
        server.server().Get(R"(/file/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
            ++hits;
            // Runs on the server's thread before anything is answered. A test can hold a transfer
            // open here, or change the disk while one is under way.
            if (beforeAnswer) beforeAnswer();
            res.status = std::stoi(req.matches[1]);
            res.set_content(fileBody, "application/octet-stream");
        });
        server.server().Get("/chunked", [this](const httplib::Request&, httplib::Response& res) {
            ++hits;
            // Sends the whole body in one go and ends it. Chunked coding carries no total length,
            // which is what the progress test needs.
            res.set_chunked_content_provider("application/octet-stream", [this](size_t, httplib::DataSink& sink) {
                sink.write(fileBody.data(), fileBody.size());
                sink.done();
                return true;
            });
        });
        // 60 MB of zeros, with its length announced or in chunks without one.
        server.server().Get("/large/announced", [](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(kLargeBytes, "image/jpeg", [](size_t offset, size_t length, httplib::DataSink& sink) {
                static const std::string zeros(64 * 1024, '\0');
                // The provider is called again with a growing offset until the announced length is
                // reached. Each piece is the smallest of what is asked for, the 64 KiB buffer and
                // the rest: 62,914,560 bytes make 960 full buffers.
                return sink.write(zeros.data(), std::min({length, zeros.size(), kLargeBytes - offset}));
            });
        });
        server.server().Get("/large/chunked", [](const httplib::Request&, httplib::Response& res) {
            // The count lives in the lambda made for this response, so each request starts again
            // at zero. After 960 writes of 64 KiB it reaches kLargeBytes and the stream is closed.
            res.set_chunked_content_provider("image/jpeg", [sent = std::size_t{0}](size_t, httplib::DataSink& sink) mutable {
                static const std::string zeros(64 * 1024, '\0');
                if (sent >= kLargeBytes) {
                    sink.done();
                    return true;
                }
                sent += zeros.size();
                // Passing on the result of the write stops the provider when the client has gone,
                // so a refused download does not keep the server sending.
                return sink.write(zeros.data(), zeros.size());
            });
        });
        server.server().Get("/json", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"a":1})", "application/json");
        });
        // Comes last, so that the routes are registered before the server takes its first request.
        orvanta::testing::startReady(server);
    }

    // The assertion leaves only this helper, not the test that called it, so tests check the
    // counts of the report themselves afterwards.
    void awaitEnd(Report& report) { ASSERT_TRUE(runUntil([&] { return report.ended(); })); }

    // Options left empty are passed on as empty, which leaves the choice to the manager: an
    // existing file is then refused and the body is stored in plain form.
    void download(const std::string& url, const std::filesystem::path& destination, Report& report,
                  std::optional<bool> overwrite = std::nullopt, std::optional<bool> encrypt = std::nullopt) {
        manager().downloadFile(url, destination.string(), overwrite, encrypt,
                               platform::net::CachePolicy::UseProtocolCachePolicy, report.completion(),
                               report.progressHandler(), report.failure());
    }

    static GlobalTransportManager& manager() { return GlobalTransportManager::instance(); }

    // 62,914,560 bytes, both the length that is announced and the amount the chunked route sends.
    static constexpr std::size_t kLargeBytes = std::size_t{60} << 20;

    orvanta::testing::TemporaryDirectory directory;
    HttpsTestServer server;
    std::atomic<int> hits{0};
    std::mutex mutex;
    std::string uploaded;
    std::string uploadMethod;
    // 200,003 bytes of which only the last three differ, so a lost or misplaced tail shows in the
    // comparison.
    std::string fileBody = std::string(200000, 'x') + "end";
    std::function<void()> beforeAnswer;
};

TEST_F(GlobalTransportManagerTest, UploadsCompleteUpTo399AndFailAboveWithTheStatusAsCode) {
    const auto file = directory.path() / "photo.jpg";
    writeFile(file, std::string(100000, 'p'));
    struct Case {
        int status;
        bool completes;
        std::string statusText;
    };
    // 399 and 400 sit on either side of the limit; 201 and 500 are ordinary values of each kind.
    for (const Case& c : {Case{201, true, ""}, Case{399, true, ""}, Case{400, false, "bad request"},
                          Case{500, false, "internal server error"}}) {
        SCOPED_TRACE(c.status);
        Report report;
        // The signature in the query is there to be looked for later: it must not turn up in the
        // error message.
        const std::string url = server.url("/upload/" + std::to_string(c.status)) + "?temp_url_sig=secret";
        manager().uploadFile(url, file, HTTPMethod::PUT, report.completion(), report.progressHandler(), report.failure());
        awaitEnd(report);
        // Gives a second, unwanted callback the chance to arrive before the calls are counted.
        runUntilIdle();
        std::lock_guard lock(report.mutex);
        EXPECT_FALSE(report.onMain);
        EXPECT_EQ(report.completions + report.failures, 1);
        if (c.completes) {
            EXPECT_EQ(report.completions, 1);
        } else {
            ASSERT_TRUE(report.error);
            EXPECT_EQ(report.error->domain(), "GlobalTransportManager");
            EXPECT_EQ(report.error->code(), c.status);
            const auto message = report.error->stringValue("Message").value_or("");
            // rfind with position 0 tests for a prefix. For 400 the message has to begin with
            // "Failed uploading to STOVRA with code: 400, error: bad request, url: ".
            EXPECT_EQ(message.rfind("Failed uploading to STOVRA with code: " + std::to_string(c.status) + ", error: " +
                                        c.statusText + ", url: ",
                                    0),
                      0u)
                << message;
            EXPECT_EQ(message.find("secret"), std::string::npos);
        }
        ASSERT_FALSE(report.progress.empty());
        // Holds for the refused uploads as well: the status comes after the body has been sent, so
        // progress has reached 1 by then.
        EXPECT_DOUBLE_EQ(report.progress.back().value_or(0), 1.0);
        for (const auto& fraction : report.progress) EXPECT_TRUE(fraction && *fraction >= 0 && *fraction <= 1);
    }
    std::lock_guard lock(mutex);
    // What the server holds now comes from the last case, the 500, so the body arrived whole even
    // where the upload failed.
    EXPECT_EQ(uploaded, std::string(100000, 'p'));
    EXPECT_EQ(uploadMethod, "PUT");
    EXPECT_EQ(manager().uploadsInfoCount(), 0u);
}

TEST_F(GlobalTransportManagerTest, UploadRefusalsComeBeforeAnyRequestOnTheCallersThread) {
    Report missing;
    const auto absent = directory.path() / "absent.jpg";
    manager().uploadFile(server.url("/upload/200"), absent, HTTPMethod::PUT, missing.completion(),
                         missing.progressHandler(), missing.failure());
    ASSERT_EQ(missing.failures, 1);  // before uploadFile returned
    // Code 5000 belongs to the check of the file and 5001 to the check of the address. No lock is
    // needed to read the report, as the failure ran on this thread.
    EXPECT_EQ(missing.error->code(), 5000);
    EXPECT_EQ(missing.error->stringValue("Message"), "File doesn't exist at path: file://" + absent.string());

    const auto file = directory.path() / "photo.jpg";
    writeFile(file, "p");
    Report badURL;
    // The file exists this time, so the space in the address is the only reason left to refuse.
    manager().uploadFile("https://h.test/a b", file, HTTPMethod::PUT, badURL.completion(), badURL.progressHandler(),
                         badURL.failure());
    ASSERT_EQ(badURL.failures, 1);
    EXPECT_EQ(badURL.error->code(), 5001);
    // An address it cannot read shows as none: its path may be the conversation's.
    EXPECT_EQ(badURL.error->stringValue("Message"), "File to create NSURL from string: <url>");
    EXPECT_EQ(hits.load(), 0);
    EXPECT_EQ(manager().uploadsInfoCount(), 0u);
}

TEST_F(GlobalTransportManagerTest, ASecondTransferToTheSameURLReplacesTheFirstWhoseCallbacksNeverRun) {
    // The gate keeps both requests waiting inside the server, so that the two transfers really
    // overlap. The server's threads wait on the condition until release is set.
    std::mutex gate;
    std::condition_variable opened;
    bool release = false;
    std::atomic<int> waiting{0};
    beforeAnswer = [&] {
        std::unique_lock lock(gate);
        ++waiting;
        // The main loop waits for this count, which no post announces.
        platform::dispatch::RunLoop::main().wakeUp();
        // The predicate covers wakeups without cause, and a request that gets here only after the
        // gate has opened.
        opened.wait(lock, [&] { return release; });
    };
    Report first, second;
    const std::string url = server.url("/file/200");
    download(url, directory.path() / "first.bin", first);
    // The first request must have reached the server before the second transfer starts. Otherwise
    // it might be dropped before it is sent, and neither count would reach 2.
    ASSERT_TRUE(runUntil([&] { return waiting.load() == 1; }));
    download(url, directory.path() / "second.bin", second);
    ASSERT_TRUE(runUntil([&] { return waiting.load() == 2; }));
    {
        // Set under the lock, so that no thread can check the flag and then miss the notification.
        std::lock_guard lock(gate);
        release = true;
    }
    opened.notify_all();
    awaitEnd(second);
    ASSERT_TRUE(runUntil([&] { return manager().downloadsInfoCount() == 0 && hits.load() == 2; }));
    runUntil([] { return false; }, 0.2);  // the first transfer's end has had time to arrive
    EXPECT_EQ(second.completions, 1);
    EXPECT_EQ(first.completions + first.failures, 0);
    EXPECT_EQ(readFile(directory.path() / "second.bin"), fileBody);
    // The replaced transfer leaves no file either, although the server answered its request in
    // full.
    EXPECT_FALSE(std::filesystem::exists(directory.path() / "first.bin"));
}

TEST_F(GlobalTransportManagerTest, ADownloadLandsExactlyAtItsDestinationWithItsFoldersMade) {
    Report report;
    // None of the three folders exists yet; the download has to make them.
    const auto destination = directory.path() / "a" / "b" / "c" / "file.bin";
    download(server.url("/file/200"), destination, report);
    awaitEnd(report);
    EXPECT_EQ(report.completions, 1);
    EXPECT_FALSE(report.onMain);
    EXPECT_EQ(readFile(destination), fileBody);
    ASSERT_FALSE(report.progress.empty());
    for (const auto& fraction : report.progress) {
        ASSERT_TRUE(fraction);
        // Strictly above zero: a progress call comes only once some of the body has arrived.
        EXPECT_GT(*fraction, 0.0);
        EXPECT_LE(*fraction, 1.0);
    }
    EXPECT_DOUBLE_EQ(report.progress.back().value_or(0), 1.0);
    EXPECT_EQ(manager().downloadsInfoCount(), 0u);
}

TEST_F(GlobalTransportManagerTest, AnErrorPageIsNeverStored) {
    Report report;
    const auto destination = directory.path() / "photo.jpg";
    // The body must be in place before the request, since the server's thread reads it.
    fileBody = "<html>not found</html>";
    download(server.url("/file/404"), destination, report);
    awaitEnd(report);
    ASSERT_EQ(report.failures, 1);
    EXPECT_EQ(report.error->domain(), "GlobalTransportManager");
    EXPECT_EQ(report.error->code(), 404);
    EXPECT_FALSE(std::filesystem::exists(destination));
}

TEST_F(GlobalTransportManagerTest, AnExistingDestinationIsKeptUnlessOverwritingIsAsked) {
    const auto destination = directory.path() / "photo.jpg";
    writeFile(destination, "old");
    Report refused;
    download(server.url("/file/200"), destination, refused);
    ASSERT_EQ(refused.failures, 1);  // before downloadFile returned
    EXPECT_EQ(refused.error->code(), 5000);
    EXPECT_EQ(refused.error->stringValue("Message"), "File already exists at path: " + destination.string());
    EXPECT_EQ(readFile(destination), "old");
    EXPECT_EQ(hits.load(), 0);

    // Overwriting with a URL that is not one: 5001, and the old file is still there.
    Report badURL;
    // Overwriting is allowed here, so the old file survives only if the address is checked before
    // anything is removed.
    download("https://h.test/a b", destination, badURL, true);
    ASSERT_EQ(badURL.failures, 1);
    EXPECT_EQ(badURL.error->code(), 5001);
    EXPECT_EQ(readFile(destination), "old");
    // Clears the way for the next case, which overwrites at a path where no file stands.
    std::filesystem::remove(destination);

    // Overwriting where nothing stands goes on silently.
    Report fresh;
    download(server.url("/file/200"), destination, fresh, true);
    awaitEnd(fresh);
    EXPECT_EQ(fresh.completions, 1);
    EXPECT_EQ(readFile(destination), fileBody);
}

TEST_F(GlobalTransportManagerTest, AMoveThatCannotBeMadeFailsAndLeavesOtherFilesAlone) {
    // The folder path names a regular file.
    writeFile(directory.path() / "blocker", "file");
    Report blocked;
    download(server.url("/file/200"), directory.path() / "blocker" / "photo.jpg", blocked);
    awaitEnd(blocked);
    ASSERT_EQ(blocked.failures, 1);
    // The request itself succeeded; the domain shows that the failure comes from the file system
    // and not from the status, which would be reported under "GlobalTransportManager".
    EXPECT_EQ(blocked.error->domain(), "NSPOSIXErrorDomain");
    EXPECT_EQ(readFile(directory.path() / "blocker"), "file");

    // Someone else writes the destination while the download runs.
    const auto destination = directory.path() / "raced.jpg";
    // The hook runs after downloadFile has found the destination free and before the body is sent.
    // The final move therefore meets a file that was not there at the check, and has to refuse
    // instead of replacing it.
    beforeAnswer = [&] { writeFile(destination, "theirs"); };
    Report raced;
    download(server.url("/file/200"), destination, raced);
    awaitEnd(raced);
    ASSERT_EQ(raced.failures, 1);
    EXPECT_EQ(raced.error->domain(), "NSPOSIXErrorDomain");
    EXPECT_EQ(readFile(destination), "theirs");
}

TEST_F(GlobalTransportManagerTest, AnEncryptedDownloadDecryptsToTheExactBody) {
    Report report;
    const auto destination = directory.path() / "card.bin";
    download(server.url("/file/200"), destination, report, std::nullopt, true);
    awaitEnd(report);
    ASSERT_EQ(report.completions, 1);
    const std::string stored = readFile(destination);
    // A difference alone would also hold for a damaged file; only decrypting below proves that the
    // content is intact.
    EXPECT_NE(stored, fileBody);
    std::vector<std::uint8_t> bytes(stored.begin(), stored.end());
    auto plain = EncryptionManager::instance().decryptData(bytes);
    ASSERT_TRUE(plain);
    EXPECT_EQ(std::string(plain->begin(), plain->end()), fileBody);
}

TEST_F(GlobalTransportManagerTest, AnEncryptionThatFailsFailsTheDownloadAndStoresNothing) {
    // The encryptor works in place on the bytes and returns false for failure. A download that
    // cannot be encrypted must not fall back to storing the plain body.
    manager().setDownloadEncryptor([](std::span<std::uint8_t>) { return false; });
    Report report;
    const auto destination = directory.path() / "card.bin";
    download(server.url("/file/200"), destination, report, std::nullopt, true);
    awaitEnd(report);
    ASSERT_EQ(report.failures, 1);
    EXPECT_EQ(report.error->code(), GlobalTransportManager::EncryptionErrorCode);
    EXPECT_FALSE(std::filesystem::exists(destination));
    // The manager is one instance for the whole process, so the replacement is taken out again for
    // the tests that follow.
    manager().setDownloadEncryptor({});
}

TEST_F(GlobalTransportManagerTest, ADownloadWithoutALengthReportsIndeterminateProgress) {
    Report report;
    download(server.url("/chunked"), directory.path() / "c.bin", report);
    awaitEnd(report);
    EXPECT_EQ(report.completions, 1);
    ASSERT_FALSE(report.progress.empty());
    // Without a total there is no fraction to compute, so each call carries an empty value instead
    // of a guess.
    for (const auto& fraction : report.progress) EXPECT_EQ(fraction, std::nullopt);
}

TEST_F(GlobalTransportManagerTest, TransferErrorsFailEachTransferOnceAndOnlyItsOwn) {
    orvanta::testing::RefusingPort refusing;
    const std::string url = refusing.url("/file/200");
    const auto file = directory.path() / "photo.jpg";
    writeFile(file, "p");
    // Both transfers use the same URL at the same time. Uploads and downloads are kept apart, so
    // neither replaces the other and each reports its own failure.
    Report upload, down;
    manager().uploadFile(url, file, HTTPMethod::PUT, upload.completion(), upload.progressHandler(), upload.failure());
    download(url, directory.path() / "d.bin", down);
    awaitEnd(upload);
    awaitEnd(down);
    // Waits a little longer, so that a second report of the same error would be counted.
    runUntil([] { return false; }, 0.1);
    EXPECT_EQ(upload.failures, 1);
    EXPECT_EQ(down.failures, 1);
    EXPECT_EQ(upload.completions + down.completions, 0);
    EXPECT_EQ(down.error->domain(), platform::net::UrlError::Domain);
    // The connection was refused, so no byte of a body could be reported.
    EXPECT_TRUE(down.progress.empty());
    EXPECT_EQ(manager().uploadsInfoCount() + manager().downloadsInfoCount(), 0u);
}

TEST_F(GlobalTransportManagerTest, HttpRequestReturnsBeforeTheRequestAndAnswersOnMain) {
    bool done = false, onMain = false;
    manager().httpRequest(
        QVHTTPRequestModel(HTTPMethod::GET, "", server.url("/json"), std::nullopt, true, std::nullopt),
        [&](const std::optional<nlohmann::json>& response) {
            done = response && (*response)["a"] == 1;
            onMain = platform::dispatch::isMainThread();
        },
        [&](const std::optional<Error>&) { done = true; });
    // The test holds the main thread and has not run its loop yet, so an answer at this point
    // would mean that the callback ran inside the call.
    EXPECT_FALSE(done);
    ASSERT_TRUE(runUntil([&] { return done; }));
    EXPECT_TRUE(onMain);
}

// A capped download: one whose server announces more is refused on its headers, before any of
// its body arrives; one that announces nothing fails where it passes the cap. Neither leaves a
// file behind, whole or partial.
TEST_F(GlobalTransportManagerTest, ADownloadPastItsCapFailsOnTheAnnouncedLengthFirstAndLeavesNoFile) {
    // Where the container keeps downloads as they arrive.
    const auto downloads = GlobalTransportManager::downloadsDirectory();
    const struct {
        const char* path;
        bool announced;
    } cases[] = {{"/large/announced", true}, {"/large/chunked", false}};
    for (const auto& c : cases) {
        Report report;
        // The same name serves both cases, which works only because the first leaves nothing
        // there: an existing file would be refused with code 5000.
        const auto destination = directory.path() / "picture.jpg";
        // The cap is the last argument, 1 << 20 = 1,048,576 bytes, and the body is 60 times as
        // long.
        manager().downloadFile(server.url(c.path), destination.string(), std::nullopt, std::nullopt,
                               platform::net::CachePolicy::UseProtocolCachePolicy, report.completion(),
                               report.progressHandler(), report.failure(), false, std::size_t{1} << 20);
        awaitEnd(report);
        EXPECT_EQ(report.completions, 0) << c.path;
        ASSERT_EQ(report.failures, 1) << c.path;
        EXPECT_EQ(report.error->code(), platform::net::UrlError::DataLengthExceedsMaximum) << c.path;
        if (c.announced) {
            EXPECT_TRUE(report.progress.empty()) << "nothing of the body may have arrived";
            // The message has to name the announced length, "62914560 bytes", which the client can
            // know only from the headers at this point.
            EXPECT_NE(report.error->localizedDescription().find(std::to_string(kLargeBytes) + " bytes"),
                      std::string::npos)
                << report.error->localizedDescription();
        }
        EXPECT_FALSE(std::filesystem::exists(destination)) << c.path;
        EXPECT_TRUE(std::filesystem::is_empty(downloads)) << c.path;
    }
}

}  // namespace
