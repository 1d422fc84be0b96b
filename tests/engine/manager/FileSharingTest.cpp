// The photo send and file download flows up to the object store: every way they can end before
// a byte moves, what the caller, the file's observer and the delegate hear, and whether the
// background task has been ended.
#include "engine/manager/ManagerFixture.h"

#include "files/QVFileManager.h"
#include "persistence/entities/QVFileEntity.h"
#include "platform/media/MediaTestSupport.h"
#include "platform/ui/app/Application.h"
#include "platform/ui/controllers/ImagePickerController.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace orvanta;
using platform::ui::Application;

namespace {

// Starts the manager's upload and download flows against the fake network and counts the
// background tasks they leave open. The file manager and the application are shared by the whole
// process, so work or tasks left by one test would show up in the next one unless they are
// cleared.
class FileSharingTest : public orvanta::testing::ManagerTest {
protected:
    void SetUp() override {
        ManagerTest::SetUp();
        Application::shared().reset();
        conversation = makeConversation();
    }
    void TearDown() override {
        // File operations can outlast the test body. They are waited out before anything is taken
        // down, since a late one could still reach the application or the store of the base
        // fixture.
        runUntil([] { return QVFileManager::instance().operationCount() == 0; });
        Application::shared().reset();
        ManagerTest::TearDown();
    }

    // What one flow reported to its caller and to the file's observer.
    struct Outcome {
        int completions = 0;
        // Lists and not flags, so that a flow that fails twice is seen as two entries and breaks
        // the checks for a size of 1.
        std::vector<Error> failures;
        std::vector<Error> observed;
    };
    // The callbacks hold a reference to the outcome, so it must live until the flow has reported.
    // The tests declare it before they start the flow and wait for the failure before it goes out
    // of scope.
    std::function<void()> completed(Outcome& outcome) { return [&outcome] { ++outcome.completions; }; }
    std::function<void(const Error&)> failed(Outcome& outcome) {
        return [&outcome](const Error& error) { outcome.failures.push_back(error); };
    }
    // The file's own failure callback is a second channel beside the caller's. Some ends reach the
    // caller alone, which is why the tables count the observed errors separately.
    void observe(const std::shared_ptr<QVFileEntity>& file, Outcome& outcome) {
        file->failure = [&outcome](const Error& error) { outcome.observed.push_back(error); };
    }

    // A photo message whose file is prepared as the file store leaves it.
    std::shared_ptr<QVMessageEntity> photoMessage(std::optional<double> size = 5000.0,
                                                  std::optional<std::string> extension = std::string("JPG")) {
        // Size and extension can be varied because the upload checks both: a missing size and a
        // type the store refuses end the flow at different points.
        auto message = makeMessage(conversation, "caption", Type::userPhoto);
        auto file = QVFileEntity::createNewFile();
        file->setFileSize(size);
        file->setFileExtension(std::move(extension));
        // The path ends in .JPG whatever extension is passed in, so a HEIC case differs from the
        // others only in the extension field.
        file->setRelativeFilePath(std::string(kBrandID) + "/Photos/" + file->uid() + ".JPG");
        message->setFile(file);
        return message;
    }

    // A received photo's file: its local path and its object-store path.
    std::shared_ptr<QVFileEntity> receivedFile(bool withPath = true, bool withStorePath = true) {
        auto message = makeMessage(conversation, "", Type::remoteUserPhoto);
        auto file = QVFileEntity::createNewFile();
        if (withPath) file->setRelativeFilePath(std::string(kBrandID) + "/Photos/" + file->uid() + ".JPG");
        if (withStorePath) file->setStovraRelativePath(std::string("/storage/agent/") + file->uid() + ".jpg");
        // The state before any download. A flow that gives up before it really starts must leave
        // it as it is, which the case without a local path checks as "NO_FILE".
        file->setState(QVFileEntity::FileState::NoFile);
        message->setFile(file);
        return file;
    }

    // Counts the tasks begun and not yet ended. A task that a flow leaves open stays in the count
    // until it expires or the application is reset.
    static std::size_t openTasks() { return Application::shared().backgroundTaskCount(); }

    std::shared_ptr<QVConversationEntity> conversation;
};

TEST_F(FileSharingTest, AFirstSendThatEndsBeforeTheUploadReportsOnceAndEndsItsTaskOnlyWhereItShould) {
    // Preparation without an image: the row made at the Send goes, the task waits for its expiry.
    Outcome unprepared;
    // The empty info holds no picture, so the preparation has nothing to work on and fails after
    // the row was already made.
    manager().uploadFileFromImageInfo({}, "caption", conversation, completed(unprepared), failed(unprepared));
    ASSERT_TRUE(runUntil([&] { return !unprepared.failures.empty(); }));
    EXPECT_EQ(unprepared.failures.size(), 1u);
    EXPECT_TRUE(conversation->conversationMessages().empty());
    EXPECT_EQ(openTasks(), 1u);
    EXPECT_EQ(forwarded->count("didSend"), 0u);
    // The task left open is not lost for good: its expiry ends it, so it is neither counted as
    // open nor listed as overdue afterwards.
    Application::shared().expireBackgroundTasks();
    EXPECT_EQ(openTasks(), 0u);
    EXPECT_TRUE(Application::shared().overdueBackgroundTasks().empty());

    // The transport ends the upload-address request with its error 101.
    const UploadInfo::ImageInfo picked = {
        {platform::ui::ImagePickerInfoKey::originalImage, orvanta::testing::gradientImage(300, 200)}};
    Outcome refused;
    // No answer is queued for the address request at this point, and that is what makes the fake
    // network fail it.
    manager().uploadFileFromImageInfo(picked, "", conversation, completed(refused), failed(refused));
    ASSERT_TRUE(runUntil([&] { return !refused.failures.empty(); }));
    ASSERT_EQ(refused.failures.size(), 1u);
    EXPECT_EQ(refused.failures[0].code(), 101);
    EXPECT_EQ(refused.completions, 0);
    // Unlike the send that failed in preparation, this one ends its own task, so the count is 0
    // with no expiry needed.
    EXPECT_EQ(openTasks(), 0u);
    const auto sentRequest = network->requestsOf(RequestType::REQUEST_UPLOAD_URL);
    // One request for the two sends so far: the one without a picture never got as far as asking
    // for an address.
    ASSERT_EQ(sentRequest.size(), 1u);
    EXPECT_EQ(sentRequest[0]->payload["fileType"], "JPG");
    const auto statusCalls = forwarded->callsOf("messagesStatusDidChange");
    ASSERT_EQ(statusCalls.size(), 1u);
    // The row was made inside the manager, so the test takes it from the delegate's report.
    const auto message = statusCalls[0].messages.at(0);
    EXPECT_EQ(message->status(), Status::error);
    EXPECT_EQ(message->content(), "");
    EXPECT_EQ(message->file()->state(), "UPLOAD_ERROR");

    // An answer without a body: the file stays "PRE_UPLOAD", the message pending, the task open.
    network->requestAnswers[RequestType::REQUEST_UPLOAD_URL].push_back(
        orvanta::testing::FakeNetworkConnection::ok(nlohmann::json::object()));
    Outcome bodiless;
    manager().uploadFileFromImageInfo(picked, "caption", conversation, completed(bodiless), failed(bodiless));
    ASSERT_TRUE(runUntil([&] { return !bodiless.failures.empty(); }));
    EXPECT_EQ(bodiless.failures[0].domain(), "ZEMManager");
    EXPECT_EQ(bodiless.failures[0].code(), 4003);
    EXPECT_EQ(openTasks(), 1u);
    std::shared_ptr<QVMessageEntity> last;
    // The caption tells the rows apart. The refused send left a row with empty content, and the
    // first send, which had this same caption, has had its row removed, so only the row of this
    // send can match.
    for (const auto& m : conversation->conversationMessages())
        if (m->content() == "caption") last = m;
    ASSERT_TRUE(last);
    EXPECT_EQ(last->status(), Status::pending);
    EXPECT_EQ(last->file()->state(), "PRE_UPLOAD");
}

// The photo's row is made at its Send, pending and without its file while the photo is prepared.
// A pending pass meanwhile (the conversation made, the session back) leaves it to its Send: the
// prepared file fills that row and goes up once, rather than the pass failing a row with no file.
TEST_F(FileSharingTest, APendingPassWhileThePhotoIsPreparedLeavesItToItsSend) {
    const UploadInfo::ImageInfo picked = {
        {platform::ui::ImagePickerInfoKey::originalImage, orvanta::testing::gradientImage(300, 200)}};
    // Queued ahead so that the send ends with 4003, which leaves the row pending. Without an
    // answer it would end with 101, which sets the row to error and would look just like a row
    // failed by the pending pass.
    network->requestAnswers[RequestType::REQUEST_UPLOAD_URL].push_back(
        orvanta::testing::FakeNetworkConnection::ok(nlohmann::json::object()));
    Outcome sent;
    manager().uploadFileFromImageInfo(picked, "being prepared", conversation, completed(sent), failed(sent));
    std::shared_ptr<QVMessageEntity> row;
    // The queues have not been run since the call, so the row found here was made within the call
    // itself, before the photo is ready.
    for (const auto& m : conversation->conversationMessages())
        if (m->content() == "being prepared") row = m;
    ASSERT_TRUE(row) << "no row at the Send";
    EXPECT_EQ(row->status(), Status::pending);
    EXPECT_FALSE(row->file());
    handler().sendPendingMessages(conversation);
    // Until the send ends, or the row does.
    ASSERT_TRUE(runUntil([&] {
        // The second condition is for a pass that failed the row. The send might then never
        // report, and waiting for its failure alone would use up the time limit before the checks
        // below could tell what happened.
        return !sent.failures.empty() ||
               (row->status() == Status::error && QVFileManager::instance().operationCount() == 0);
    }));
    // Gives anything the pass may have queued its chance to run, so that a second request or a
    // second failure would be counted below.
    runUntilIdle();
    // The answer without a body is the first send's own end: its row pending, its file prepared.
    ASSERT_EQ(sent.failures.size(), 1u);
    EXPECT_EQ(sent.failures[0].code(), 4003);
    EXPECT_EQ(network->requestsOf(RequestType::REQUEST_UPLOAD_URL).size(), 1u);
    EXPECT_EQ(row->status(), Status::pending);
    ASSERT_TRUE(row->file());
    EXPECT_EQ(row->file()->state(), "PRE_UPLOAD");
}

TEST_F(FileSharingTest, AResendThatEndsBeforeTheUploadReportsOnceAndEndsItsTaskOnlyWhereItShould) {
    struct Case {
        const char* name;
        // A function and not a message, so that each message is made in its own turn of the loop,
        // after the application was reset.
        std::function<std::shared_ptr<QVMessageEntity>()> message;
        std::optional<nlohmann::json> answer;  // the upload-address answer; nothing: error 101
        std::string domain;
        long code;
        std::optional<std::string> fileState;
        Status status;
        int observed;
        std::size_t tasksLeft;
    };
    // A complete address, with path and query parameters, so that the HEIC case gets past the
    // address request and fails only at the file's type.
    const nlohmann::json address = {{"body",
                                     {{"relativePath", "/storage/uploads/x.heic"},
                                      {"queryParams", {{"temp_url_sig", "s"}, {"temp_url_expires", "1"}}}}}};
    // The later a flow ends, the more it has touched. Without a file nothing changes; without a
    // size the message goes to error while its file stays "CREATED" and the task stays open. Only
    // the failed address request reaches the file's observer. The refused type marks the file
    // "UPLOAD_ERROR" but leaves the message pending.
    const std::vector<Case> cases = {
        {"no file", [&] { return makeMessage(conversation, "c", Type::userPhoto); }, std::nullopt, "ZEMManager", 4004,
         std::nullopt, Status::pending, 0, 0},
        {"file without size", [&] { return photoMessage(std::nullopt); }, std::nullopt, "ZEMManager", 4007,
         std::string("CREATED"), Status::error, 0, 1},
        {"address request fails", [&] { return photoMessage(); }, std::nullopt, NetworkConnectionErrorDomain, 101,
         std::string("UPLOAD_ERROR"), Status::error, 1, 0},
        {"type the store refuses", [&] { return photoMessage(5000.0, std::string("HEIC")); }, address, "QVFileManager",
         static_cast<long>(QVFileManagerErrors::InvalidFileType), std::string("UPLOAD_ERROR"), Status::pending, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops a task left by the case before, as the one without a size leaves one, so that the
        // count below belongs to this case alone.
        Application::shared().reset();
        if (c.answer) {
            network->requestAnswers[RequestType::REQUEST_UPLOAD_URL].push_back(
                orvanta::testing::FakeNetworkConnection::ok(*c.answer));
        }
        const auto message = c.message();
        Outcome outcome;
        if (message->file()) observe(message->file(), outcome);
        manager().uploadFileFromDisk(message, conversation, completed(outcome), failed(outcome));
        ASSERT_TRUE(runUntil([&] { return !outcome.failures.empty(); }));
        // The caller may hear of the failure while a file operation is still winding down, so
        // states and tasks are read only once none is left.
        runUntil([] { return QVFileManager::instance().operationCount() == 0; });
        runUntilIdle();
        ASSERT_EQ(outcome.failures.size(), 1u);
        EXPECT_EQ(outcome.failures[0].domain(), c.domain);
        EXPECT_EQ(outcome.failures[0].code(), c.code);
        EXPECT_EQ(outcome.observed.size(), static_cast<std::size_t>(c.observed));
        EXPECT_EQ(message->file() ? message->file()->state() : std::nullopt, c.fileState);
        EXPECT_EQ(message->status(), c.status);
        EXPECT_EQ(openTasks(), c.tasksLeft);
        // A resend never reports the message as sent again.
        EXPECT_EQ(forwarded->count("didSend"), 0u);
    }
}

TEST_F(FileSharingTest, ADownloadThatGetsNoAddressEndsInDownloadErrorAndTellsEveryoneOnce) {
    struct Case {
        const char* name;
        bool withPath;
        bool withStorePath;
        std::optional<nlohmann::json> answer;  // the download-address answer; nothing: error 101
        std::string domain;
        long code;
        std::optional<std::string> fileState;
        int observed;
        std::size_t tasksLeft;
    };
    // Only the file without a local path ends early: its state does not change, its observer hears
    // nothing and its task stays open. The other three end in "DOWNLOAD_ERROR", tell the observer
    // and end their task, although their errors come from different layers, as the domains show.
    const Case cases[] = {
        {"no local path", false, true, std::nullopt, "ZEMManager", 5021, std::string("NO_FILE"), 0, 1},
        {"no object-store path", true, false, std::nullopt, "ZEMConversationHandler", 6001,
         std::string("DOWNLOAD_ERROR"), 1, 0},
        {"address request fails", true, true, std::nullopt, NetworkConnectionErrorDomain, 101,
         std::string("DOWNLOAD_ERROR"), 1, 0},
        {"answer without body", true, true, nlohmann::json::object(), "ZEMManager", 4003,
         std::string("DOWNLOAD_ERROR"), 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Application::shared().reset();
        if (c.answer) {
            network->requestAnswers[RequestType::REQUEST_DOWNLOAD_URL].push_back(
                orvanta::testing::FakeNetworkConnection::ok(*c.answer));
        }
        auto file = receivedFile(c.withPath, c.withStorePath);
        Outcome outcome;
        observe(file, outcome);
        int preDownload = 0;
        file->preDownload = [&] { ++preDownload; };
        int images = 0;
        manager().downloadFile(conversation, file, [&](const platform::ui::Image&) { ++images; }, failed(outcome));
        ASSERT_TRUE(runUntil([&] { return !outcome.failures.empty(); }));
        runUntilIdle();
        ASSERT_EQ(outcome.failures.size(), 1u);
        // A failed download must not hand over an image as well, not even an empty one.
        EXPECT_EQ(images, 0);
        EXPECT_EQ(outcome.failures[0].domain(), c.domain);
        EXPECT_EQ(outcome.failures[0].code(), c.code);
        EXPECT_EQ(outcome.observed.size(), static_cast<std::size_t>(c.observed));
        // Only these cases have an observed error to read. It must carry the same code as the one
        // the caller got.
        if (c.observed) {
            EXPECT_EQ(outcome.observed[0].code(), c.code);
        }
        // A local path is enough for this callback to run, even when the object-store path is
        // missing and the download fails right after. An observer can therefore see a start that
        // is followed by a failure and no image.
        EXPECT_EQ(preDownload, c.withPath ? 1 : 0);
        EXPECT_EQ(file->state(), c.fileState);
        EXPECT_EQ(openTasks(), c.tasksLeft);
    }
    EXPECT_TRUE(logs->has(LogLevel::WARNING, "General response is corrupted"));
}

}  // namespace
