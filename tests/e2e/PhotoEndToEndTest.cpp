// Photos end to end against the local back end: the consumer's photo goes through preparation,
// an upload address, the object store and the publish; the agent's photo shows its preview at
// once and its full image downloads on request, also after the store failed a first attempt.
#include "e2e/EndToEndTest.h"

#include "engine/ZEMSessionEngine.h"
#include "engine/handler/ZEMConversationHandler.h"
#include "engine/manager/ZEMManager.h"
#include "files/QVFileManager.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/entities/QVFileEntity.h"
#include "persistence/entities/QVMessageEntity.h"
#include "persistence/entities/QVUserEntity.h"
#include "persistence/queries/BrandQuery.h"
#include "persistence/stack/DataManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/MediaTestSupport.h"
#include "platform/store/Context.h"
#include "platform/ui/app/Application.h"
#include "platform/ui/controllers/ImagePickerController.h"
#include "session/model/QVModel.h"
#include "session/model/QVModelDelegate.h"
#include "session/stream/ServiceAddressBook.h"
#include "support/LogCapture.h"
#include "support/StoreTest.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace orvanta;
using namespace orvanta::testing;
using nlohmann::json;
using platform::foundation::Error;
using platform::ui::Application;

namespace {

// Sends and downloads photos through ZEMManager against a running back end and its object store,
// and checks each transfer from several sides: the callbacks, the file entity's state, and the
// bytes or events held remotely. SetUp starts the local store and the engine model and begins
// recording saved file states. openConversation must follow before any transfer, because the
// message lookups read the conversation it sets. A test then starts a transfer, waits until its
// Outcome has ended and only then asserts. The derived fixture changes the back end's options in
// its constructor and reuses the rest.
constexpr const char* PhotoBrand = "brand-photo";

// Reads in binary mode so that the bytes can be compared exactly with those in the object store. A
// path that cannot be opened gives an empty string and no error, so a caller should check the size
// before trusting a comparison.
std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class PhotoEndToEndTest : public EndToEndTest {
protected:
    void SetUp() override {
        EndToEndTest::SetUp();
        // A fatal assertion in the base set-up returns only from that function, so without this
        // check the rest would run on a half-started fixture.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(store.start(directory.path() / "container"));
        // The Application is shared by the whole process. It is reset here and again in TearDown
        // so that one test's background tasks do not show up in the counts the next one checks.
        Application::shared().reset();
        model = startEngineModel();
        ASSERT_TRUE(model->localUser());
        consumerId = model->localUser()->uid();
        // Each saved state of each file, in order.
        saves = platform::foundation::NotificationCenter::defaultCenter().addObserver(
            platform::store::Context::DidSaveNotification, [this](const platform::foundation::Notification& note) {
                // A file arrives under the inserted key when first saved and under the updated key
                // afterwards, so both are read to get its whole history. Either key may be absent
                // from a given save.
                for (const char* key : {platform::store::Context::InsertedObjectsKey, platform::store::Context::UpdatedObjectsKey}) {
                    const auto found = note.userInfo.find(key);
                    if (found == note.userInfo.end()) continue;
                    for (const auto& object :
                         std::any_cast<std::vector<std::shared_ptr<platform::store::ManagedObject>>>(found->second)) {
                        // A save carries entities of several types; the cast gives null for those
                        // that are not files, and they are skipped.
                        const auto file = std::dynamic_pointer_cast<QVFileEntity>(object);
                        if (!file) continue;
                        auto& seen = savedStates[file->uid()];
                        const auto state = file->state().value_or("nil");
                        // Only a change from the last recorded state is kept, so saves reading
                        // CREATED, CREATED, PRE_UPLOAD leave two entries. A state that comes back
                        // after a different one is recorded again.
                        if (seen.empty() || seen.back() != state) seen.push_back(state);
                    }
                }
            });
    }

    void TearDown() override {
        // The observer's closure holds this fixture's pointer, so it goes first: saves made during
        // the shutdown below must not reach a fixture that is being taken apart.
        platform::foundation::NotificationCenter::defaultCenter().removeObserver(saves);
        // The model is null when SetUp stopped at an earlier assertion, and the screen is null
        // when the test never opened a conversation.
        if (model) {
            if (screen) model->removeDelegate(screen);
            // File operations get a bounded time to finish before the model they work with is
            // stopped. The result is not asserted, so a stuck operation delays the teardown but
            // does not hang it.
            runUntil([&] { return QVFileManager::instance().operationCount() == 0; }, Patience);
            stopEngineModel(model, nullptr);
        }
        Application::shared().reset();
        store.stop();
        EndToEndTest::TearDown();
    }

    // Opens the dialog at the back end first, which gives the id, then adds the brand's screen to
    // the model and waits for the conversation with that id to appear in the local store. An
    // assertion failing in here returns only from this helper, so each test checks the
    // conversation again after the call.
    void openConversation() {
        dialogId = backend.control("POST", "/control/conversations/open",
                                   json{{"consumerId", consumerId}, {"brandId", PhotoBrand}}.dump())["dialogId"]
                       .get<std::string>();
        BrandQuery query(PhotoBrand);
        screen = std::make_shared<BrandScreen>(PhotoBrand, query.createNewConversation());
        model->addDelegate(screen);
        // The assignment inside the condition is intended: the poll that finds the entity also
        // leaves it in the member.
        ASSERT_TRUE(runUntil([&] { return (conversation = storedConversation()) != nullptr; }, Patience));
        screen->shown = conversation;
    }

    std::shared_ptr<QVConversationEntity> storedConversation() const { return storedConversationWithId(dialogId); }

    // The object's bytes as the store serves them to a signed GET.
    std::string storedObject(const std::string& path) const {
        // The signature is asked for one method and one path, so reading and writing an object
        // each need their own. The two query values returned are appended to the path as they are.
        const auto signedAnswer =
            backend.control("POST", "/control/objectStore/sign", json{{"method", "GET"}, {"relativePath", path}}.dump());
        const auto& query = signedAnswer["body"]["queryParams"];
        const auto got = backend.request("GET", path + "?temp_url_sig=" + query["temp_url_sig"].get<std::string>() +
                                                    "&temp_url_expires=" + query["temp_url_expires"].get<std::string>());
        // A non-fatal check, because gtest's ASSERT macros can only be used in functions returning
        // void. On a failure the answer's body is still returned.
        EXPECT_EQ(got.status, 200);
        return got.body;
    }

    // Writes to the store directly, past the library's own upload, so that a test can place bytes
    // there which the photo preparation would never produce.
    void putObject(const std::string& path, const std::string& bytes) const {
        const auto signedAnswer =
            backend.control("POST", "/control/objectStore/sign", json{{"method", "PUT"}, {"relativePath", path}}.dump());
        const auto& query = signedAnswer["body"]["queryParams"];
        const auto put = backend.request("PUT", path + "?temp_url_sig=" + query["temp_url_sig"].get<std::string>() +
                                                    "&temp_url_expires=" + query["temp_url_expires"].get<std::string>(),
                                         bytes);
        EXPECT_LT(put.status, 300);
    }

    // The photo events the consumer published, as the back end recorded them.
    std::vector<json> publishedPhotos() const {
        // Entries with another content type are left out, so the size of the result can be
        // compared with the number of photos sent.
        std::vector<json> out;
        for (const auto& entry : backend.control("GET", "/control/conversations/reports?dialogId=" + dialogId)) {
            if (entry["event"]["contentType"] == "hosted/file") out.push_back(entry["event"]["message"]);
        }
        return out;
    }

    // Returns the first of the consumer's messages with this text and a file attached, or null.
    // Captions must therefore differ within a test, or an earlier photo would be found in place of
    // the one just sent.
    std::shared_ptr<QVMessageEntity> photoMessageWithCaption(const std::string& caption) const {
        for (const auto& message : conversation->conversationMessages()) {
            if (message->isUserMessage() && message->content() == caption && message->file()) return message;
        }
        return nullptr;
    }

    void arrangeStoreFault(json fault) const {
        // The fault is taken by value, so adding the endpoint leaves the caller's object
        // unchanged: {"status": 503} is posted as status 503 with endpoint objectStore.
        fault["endpoint"] = "objectStore";
        backend.control("POST", "/control/faults", fault.dump());
    }

    // What one send or download reported to its caller.
    struct Outcome {
        int completions = 0;
        std::optional<platform::ui::Image> image;
        std::vector<Error> failures;
        // True from the first answer of whatever kind: uploads count completions, downloads set
        // the image, and both collect failures. Since waiting stops at that first answer, the
        // tests check the counts afterwards to catch a caller told twice or told both ways. The
        // callbacks write here by reference, so an Outcome has to outlive its transfer.
        bool ended() const { return completions > 0 || image || !failures.empty(); }
    };

    const UploadInfo::ImageInfo picked = {
        {platform::ui::ImagePickerInfoKey::originalImage, orvanta::testing::gradientImage(640, 480)}};

    TestStore store;
    std::shared_ptr<QVModel> model;
    std::shared_ptr<BrandScreen> screen;
    std::shared_ptr<QVConversationEntity> conversation;
    std::string consumerId;
    std::string dialogId;
    platform::foundation::ObserverToken saves;
    // Keyed by the file's uid, with consecutive repeats already dropped.
    std::map<std::string, std::vector<std::string>> savedStates;
};

// Four sends in one conversation: a clean one, one whose upload fails, that same message sent
// again, and one whose publish fails. After each, the background task count must be back at zero,
// whichever way the send ended.
TEST_F(PhotoEndToEndTest, TheConsumersPhotoReachesTheStoreAndTheAgentAndAFailedUploadIsSentAgain) {
    // Held from before the first send, so that the scan at the end covers the failing transfers as
    // well as the good ones.
    auto logs = LogCapture::shared();
    openConversation();
    ASSERT_TRUE(conversation);

    Outcome sent;
    ZEMManager::instance().uploadFileFromImageInfo(
        picked, "The receipt", conversation, [&] { ++sent.completions; },
        [&](const Error& error) { sent.failures.push_back(error); });
    ASSERT_TRUE(runUntil([&] { return sent.ended(); }, Patience));
    ASSERT_TRUE(sent.failures.empty()) << sent.failures[0].localizedDescription();
    EXPECT_EQ(sent.completions, 1);
    const auto message = photoMessageWithCaption("The receipt");
    ASSERT_TRUE(message);
    const auto file = message->file();
    EXPECT_EQ(message->status(), QVMessageEntity::MessageStatus::distributed);
    // Lets any save still queued when the completion ran reach the observer before the list of
    // states is compared.
    runUntilIdle();
    EXPECT_EQ(savedStates[file->uid()], (std::vector<std::string>{"CREATED", "PRE_UPLOAD", "UPLOADING", "SYNCED"}));
    EXPECT_EQ(Application::shared().backgroundTaskCount(), 0u);

    // The agent's side got the photo event; its path names the prepared JPEG's bytes.
    const auto photos = publishedPhotos();
    ASSERT_EQ(photos.size(), 1u);
    EXPECT_EQ(photos[0]["caption"], "The receipt");
    EXPECT_EQ(photos[0]["fileType"], "JPG");
    EXPECT_EQ(photos[0]["relativePath"], file->stovraRelativePath().value_or(""));
    // rfind with position 0 can match only at the very start, so this is a test for the prefix.
    EXPECT_EQ(photos[0]["preview"].get<std::string>().rfind("data:image/jpeg;base64,", 0), 0u);
    const auto prepared = readAll(QVFileManager::filesDirectoryPath() / *file->relativeFilePath());
    // Guards the comparison below: a missing file reads as an empty string, which would equal an
    // empty object.
    ASSERT_GT(prepared.size(), 1000u);
    EXPECT_EQ(storedObject(*file->stovraRelativePath()), prepared);

    // The store fails the next upload: the file ends "UPLOAD_ERROR", the message stays pending,
    // the task ends; sent again, it goes up and out.
    arrangeStoreFault({{"status", 503}});
    Outcome failed;
    ZEMManager::instance().uploadFileFromImageInfo(
        picked, "Second", conversation, [&] { ++failed.completions; },
        [&](const Error& error) { failed.failures.push_back(error); });
    ASSERT_TRUE(runUntil([&] { return failed.ended(); }, Patience));
    // Fatal, because the next lines index the first failure.
    ASSERT_EQ(failed.failures.size(), 1u);
    EXPECT_EQ(failed.failures[0].domain(), "GlobalTransportManager");
    // The arranged HTTP status comes through as the error's code, under the transport's domain.
    EXPECT_EQ(failed.failures[0].code(), 503);
    const auto second = photoMessageWithCaption("Second");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->file()->state(), "UPLOAD_ERROR");
    EXPECT_EQ(second->status(), QVMessageEntity::MessageStatus::pending);
    EXPECT_EQ(Application::shared().backgroundTaskCount(), 0u);

    Outcome resent;
    // Takes the existing message and not the picked image, so the same entity moves from pending
    // to distributed. The fault was never cleared, so this success also shows that it applied to
    // the failed attempt alone.
    ZEMManager::instance().uploadFileFromDisk(
        second, conversation, [&] { ++resent.completions; }, [&](const Error& error) { resent.failures.push_back(error); });
    ASSERT_TRUE(runUntil([&] { return resent.ended(); }, Patience));
    ASSERT_TRUE(resent.failures.empty()) << resent.failures[0].localizedDescription();
    EXPECT_EQ(second->file()->state(), "SYNCED");
    EXPECT_EQ(second->status(), QVMessageEntity::MessageStatus::distributed);
    // Two and not three: the first photo and the resent one. The attempt whose upload failed
    // published nothing.
    EXPECT_EQ(publishedPhotos().size(), 2u);
    EXPECT_EQ(Application::shared().backgroundTaskCount(), 0u);

    // The publish fails after the upload: the file is "SYNCED", the message in error, the task ended.
    backend.control("POST", "/control/faults", json{{"endpoint", "message"}, {"status", 500}}.dump());
    Outcome unpublished;
    ZEMManager::instance().uploadFileFromImageInfo(
        picked, "Third", conversation, [&] { ++unpublished.completions; },
        [&](const Error& error) { unpublished.failures.push_back(error); });
    ASSERT_TRUE(runUntil([&] { return unpublished.ended(); }, Patience));
    EXPECT_EQ(unpublished.failures.size(), 1u);
    // The upload itself went through, so this makes sure that a failed publish is not reported as
    // a completion too.
    EXPECT_EQ(unpublished.completions, 0);
    const auto third = photoMessageWithCaption("Third");
    ASSERT_TRUE(third);
    EXPECT_EQ(third->file()->state(), "SYNCED");
    // A failed publish puts the message in error, whereas the failed upload above left it pending.
    EXPECT_EQ(third->status(), QVMessageEntity::MessageStatus::error);
    EXPECT_EQ(Application::shared().backgroundTaskCount(), 0u);

    // No signed address's query, and no preview bytes, in any log line.
    for (const auto& record : logs->records()) {
        EXPECT_EQ(record.text.find("temp_url_sig"), std::string::npos) << record.text;
        // The text searched for runs past the prefix into the payload, so a line that logs only
        // the prefix still passes.
        EXPECT_EQ(record.text.find("data:image/jpeg;base64,/9j"), std::string::npos) << record.text;
    }
}

TEST_F(PhotoEndToEndTest, TheAgentsPhotoShowsItsPreviewAndDownloadsOnRequestAfterTheStoreFailed) {
    openConversation();
    ASSERT_TRUE(conversation);
    const auto shared = backend.control("POST", "/control/agent/photo",
                                        json{{"dialogId", dialogId}, {"caption", "Your order"}, {"agentId", "agent-7"}}.dump());
    const auto path = shared["relativePath"].get<std::string>();
    std::shared_ptr<QVFileEntity> file;
    ASSERT_TRUE(runUntil([&] {
        for (const auto& message : conversation->conversationMessages()) {
            // The local path is required as well, because the checks below dereference it. A file
            // whose remote path is not set yet simply compares unequal.
            if (message->file() && message->file()->stovraRelativePath() == path && message->file()->relativeFilePath()) {
                file = message->file();
            }
        }
        return file != nullptr;
    }, Patience));
    // The preview is there before any download.
    const auto preview = file->getThumbnailImage();
    ASSERT_TRUE(preview);
    EXPECT_GT(preview->pixelWidth(), 0);
    int observed = 0;
    // A second listener, set on the file entity itself beside the caller's failure callback; both
    // must hear each failed download.
    file->failure = [&](const Error&) { ++observed; };

    // Returns false only when the wait ran out, so callers assert on it before reading the
    // outcome.
    const auto download = [&](Outcome& outcome) {
        ZEMManager::instance().downloadFile(
            conversation, file, [&](const platform::ui::Image& image) { outcome.image = image; },
            [&](const Error& error) { outcome.failures.push_back(error); });
        return runUntil([&] { return outcome.ended(); }, Patience);
    };

    // A server error, then a body cut short: each ends in "DOWNLOAD_ERROR", told once each.
    struct Fault {
        const char* name;
        json fault;
        // Zero means that the code is not compared. The cut body comes with status 200, so there
        // is no failing HTTP status to expect.
        long code;
    } faults[] = {
        {"server error", {{"status", 500}}, 500},
        {"body cut short", {{"status", 200}, {"cutBody", true}}, 0},
    };
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.name);
        arrangeStoreFault(fault.fault);
        // The counter runs on over all the rounds, so each one is measured against its value just
        // before the download.
        const int observedBefore = observed;
        Outcome outcome;
        ASSERT_TRUE(download(outcome));
        ASSERT_EQ(outcome.failures.size(), 1u);
        if (fault.code) {
            EXPECT_EQ(outcome.failures[0].code(), fault.code);
        }
        EXPECT_EQ(file->state(), "DOWNLOAD_ERROR");
        EXPECT_EQ(observed, observedBefore + 1);
        // A failed download must leave nothing at the final path, not even the part received, or
        // it could be taken for the full image.
        EXPECT_FALSE(std::filesystem::exists(QVFileManager::filesDirectoryPath() / *file->relativeFilePath()));
        EXPECT_EQ(Application::shared().backgroundTaskCount(), 0u);
    }

    // Asked again, it downloads and decodes.
    Outcome retried;
    ASSERT_TRUE(download(retried));
    ASSERT_TRUE(retried.failures.empty()) << retried.failures[0].localizedDescription();
    ASSERT_TRUE(retried.image);
    EXPECT_EQ(retried.image->pixelWidth(), 32);
    EXPECT_EQ(file->state(), "SYNCED");
    // The file on disk is the store's object byte for byte, not an image encoded again after
    // decoding.
    EXPECT_EQ(readAll(QVFileManager::filesDirectoryPath() / *file->relativeFilePath()), storedObject(path));
    EXPECT_EQ(Application::shared().backgroundTaskCount(), 0u);

    // Bytes in the store that are no image: the file is "SYNCED", the caller hears 5020.
    const std::string notAPhoto = "/storage/uploads/not-a-photo.jpg";
    putObject(notAPhoto, "these bytes are no picture");
    // This file comes from no agent message, so the test builds by hand what a download needs: a
    // local path, a remote path, and a message that ties the file to the conversation.
    auto other = QVFileEntity::createNewFile();
    other->setRelativeFilePath(std::string(PhotoBrand) + "/Photos/" + other->uid() + ".JPG");
    other->setStovraRelativePath(notAPhoto);
    auto holder = DataManager::instance().createObject<QVMessageEntity>(true);
    holder->setOwnerConversation(conversation);
    holder->setFile(other);
    Outcome undecodable;
    ZEMManager::instance().downloadFile(
        conversation, other, [&](const platform::ui::Image& image) { undecodable.image = image; },
        [&](const Error& error) { undecodable.failures.push_back(error); });
    ASSERT_TRUE(runUntil([&] { return undecodable.ended(); }, Patience));
    ASSERT_EQ(undecodable.failures.size(), 1u);
    // The transfer succeeded, so the error carries the manager's domain and not the transport's,
    // and the file's state stays that of a finished download.
    EXPECT_EQ(undecodable.failures[0].domain(), "ZEMManager");
    EXPECT_EQ(undecodable.failures[0].code(), 5020);
    EXPECT_EQ(other->state(), "SYNCED");
    EXPECT_EQ(Application::shared().backgroundTaskCount(), 0u);
}

// The XMPP domain has a chat-room service beside the back end's component, and the back end names
// no component in its discovery answer: the library finds the service among the domain's
// components itself, and a fresh install's first photo goes out promptly.
class PhotoOnADomainWithTwoComponentsEndToEndTest : public PhotoEndToEndTest {
protected:
    // gtest constructs the fixture before it calls SetUp, so the options are in place before the
    // model is started there.
    PhotoOnADomainWithTwoComponentsEndToEndTest() {
        backend.options().strict = true;
        backend.options().chatRoomService = "conference.localhost";
    }
};

TEST_F(PhotoOnADomainWithTwoComponentsEndToEndTest, AFreshInstallsFirstPhotoIsDelivered) {
    // A precondition: with an address already remembered for the domain, the send could skip the
    // search this test is about.
    ASSERT_EQ(ServiceAddressBook::recall(backend.xmppDomain()), "");
    openConversation();
    ASSERT_TRUE(conversation);
    Outcome sent;
    ZEMManager::instance().uploadFileFromImageInfo(
        picked, "First", conversation, [&] { ++sent.completions; },
        [&](const Error& error) { sent.failures.push_back(error); });
    // The clock stands still: a request left waiting for the service would never end here.
    ASSERT_TRUE(runUntil([&] { return sent.ended(); }, Patience));
    ASSERT_TRUE(sent.failures.empty()) << sent.failures[0].localizedDescription();
    const auto photos = publishedPhotos();
    ASSERT_EQ(photos.size(), 1u);
    EXPECT_EQ(photos[0]["caption"], "First");
    // The service answered from there: the next run starts there.
    EXPECT_EQ(ServiceAddressBook::recall(backend.xmppDomain()), "backend.localhost");
}

}  // namespace
