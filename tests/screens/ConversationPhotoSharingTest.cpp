/*
 * Drives the conversation screen's photo path from the composer menu to the published message,
 * checking each step that can stop it. The tests call the screen's own handlers, answer
 * permissions, picker and preview through test hooks, then wait with runUntil() or advance()
 * before looking at what the screen presents. Permissions, camera availability, the file manager
 * and the NDRS manager are process-wide, so the first fixture puts them back around each test. The
 * second fixture adds a loopback HTTPS store, so that one test can follow a picked photo through
 * preparation, upload and publish.
 */
#include "ConversationScreenFixture.h"

#include "cells/UserPhotoTableViewCell.h"
#include "files/QVFileManager.h"
#include "foundation/localization/LanguagesManager.h"
#include "foundation/uikit/TableViewAdditions.h"
#include "persistence/entities/QVFileEntity.h"
#include "platform/media/MediaTestSupport.h"
#include "platform/media/Permissions.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/controllers/AlertController.h"
#include "platform/ui/controllers/ImagePickerController.h"
#include "screens/conversation/ConversationPhotoSharing.h"
#include "session/ndrs/NDRSManager.h"
#include "session/support/ReadyServer.h"
#include "support/HttpsTestServer.h"
#include "support/TestCertificates.h"
#include "views/composer/InputTextView.h"
#include "views/controls/CustomResponderTextView.h"
#include "views/controls/QVScrollButton.h"
#include "views/screens/QVImagePreviewViewController.h"

#include <gtest/gtest.h>

#include <atomic>

namespace orvanta::testing {
namespace {

using platform::media::AuthorizationStatus;
using platform::media::Permissions;
using platform::ui::AlertController;
using platform::ui::ImagePickerController;
using platform::ui::ImagePickerSourceType;

// Keeps tests independent although the objects they configure are shared by the whole process. A
// test that changes another shared setting has to put it back in TearDown() too.
class PhotoSharingTest : public ConversationScreenTest {
protected:
    void SetUp() override {
        ConversationScreenTest::SetUp();
        Permissions::shared().reset();
        QVFileManager::instance().clearManager();
    }
    void TearDown() override {
        // File operations are waited for first, so that none is still at work while the screen and
        // its data are taken down. The result is ignored: a timeout here does not fail the test.
        runUntil([] { return QVFileManager::instance().operationCount() == 0; });
        // Availability is a static setting, so a camera switched on by one test would otherwise
        // still exist in the next.
        ImagePickerController::setSourceTypeAvailable(ImagePickerSourceType::camera, false);
        Permissions::shared().reset();
        // The derived fixture gives this singleton a request performer that captures the fixture
        // itself, so the reset has to come before the fixture is gone.
        NDRSManager::instance().resetForTesting();
        ConversationScreenTest::TearDown();
        QVFileManager::instance().clearManager();
    }

    // Lets every permission answer already on its way reach the screen: the answers come in
    // order on one queue, so a later request's answer comes after them.
    void settlePermissions() {
        // The callback shares ownership of the flag, so a late answer still writes to live memory
        // if the wait below has given up and this function has returned.
        auto answered = std::make_shared<std::atomic<bool>>(false);
        Permissions::shared().requestCameraAccess([answered](bool) { *answered = true; });
        // A failed ASSERT leaves only this helper, not the test that called it; the caller goes on
        // and fails at its own checks.
        ASSERT_TRUE(runUntil([answered] { return answered->load(); }));
        // The answers may have queued further main-queue work, such as presenting the picker, and
        // this lets it run.
        runUntilIdle();
    }

    // Null both when nothing is presented and when something other than an alert is. A test that
    // needs an empty screen must check presentedViewController() itself.
    std::shared_ptr<AlertController> presentedAlert() {
        return std::dynamic_pointer_cast<AlertController>(screen->presentedViewController());
    }
    std::shared_ptr<QVImagePreviewViewController> presentedPreview() {
        return std::dynamic_pointer_cast<QVImagePreviewViewController>(screen->presentedViewController());
    }
    // Clears the screen between table cases, without animation. A picker left up from one case
    // would be taken for the next case's result.
    void closePresented() {
        if (!screen->presentedViewController()) return;
        screen->dismiss(false);
        runUntilIdle();
    }
};

TEST_F(PhotoSharingTest, TheCameraIsOfferedOnlyWhereOneExistsAndAccessIsGiven) {
    makeConversation();
    save();
    show();
    struct Case {
        const char* name;
        bool cameraExists;
        AuthorizationStatus status;
        bool promptAnswer;
        bool presented;
        int prompts;
    };
    // The prompt answers are set against the expected result where no prompt may appear.
    // "authorized" would be refused if asked, yet the picker must open; "denied" would be allowed
    // if asked, yet it must not. A handler that prompts needlessly therefore fails on the result
    // as well as on the count.
    const Case cases[] = {
        {"no camera", false, AuthorizationStatus::authorized, true, false, 0},
        {"no camera, never asked", false, AuthorizationStatus::notDetermined, true, false, 0},
        {"authorized", true, AuthorizationStatus::authorized, false, true, 0},
        {"asked and allowed", true, AuthorizationStatus::notDetermined, true, true, 1},
        {"asked and refused", true, AuthorizationStatus::notDetermined, false, false, 1},
        {"denied", true, AuthorizationStatus::denied, true, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImagePickerController::setSourceTypeAvailable(ImagePickerSourceType::camera, c.cameraExists);
        auto& permissions = Permissions::shared();
        permissions.reset();
        permissions.setCameraStatus(c.status);
        permissions.setCameraPromptAnswer(c.promptAnswer);
        // Starts from the other source, so that a change to the camera can be seen, and so can a
        // wrong change in the cases without one.
        screen->imagePicker()->sourceType = ImagePickerSourceType::photoLibrary;

        screen->inputTextViewPhotosharingMenuTakePhotoClicked();
        // Read before settlePermissions(), which makes a camera request of its own and could add a
        // prompt in the case that was never asked.
        EXPECT_EQ(permissions.cameraPromptCount(), c.prompts);
        settlePermissions();
        advance(0.5);
        // Compares two booleans: with presented false, the check holds when nothing is up or when
        // something other than the picker is.
        EXPECT_EQ(screen->presentedViewController() == screen->imagePicker(), c.presented);
        if (c.presented) {
            EXPECT_EQ(screen->imagePicker()->sourceType, ImagePickerSourceType::camera);
        }
        if (!c.cameraExists) {
            EXPECT_EQ(screen->imagePicker()->sourceType, ImagePickerSourceType::photoLibrary);
        }
        EXPECT_FALSE(presentedAlert());
        closePresented();
    }
}

TEST_F(PhotoSharingTest, TheLibraryOpensAfterAccessIsGivenAndNeverOnARefusal) {
    makeConversation();
    save();
    show();
    struct Case {
        const char* name;
        AuthorizationStatus status;
        AuthorizationStatus promptAnswer;
        bool presented;
    };
    // As with the camera, the prompt answer contradicts the status where the status alone must
    // decide: "restricted" stays closed even though a prompt would have said yes.
    const Case cases[] = {
        {"authorized", AuthorizationStatus::authorized, AuthorizationStatus::denied, true},
        {"asked and allowed", AuthorizationStatus::notDetermined, AuthorizationStatus::authorized, true},
        {"asked and refused", AuthorizationStatus::notDetermined, AuthorizationStatus::denied, false},
        {"denied", AuthorizationStatus::denied, AuthorizationStatus::authorized, false},
        {"restricted", AuthorizationStatus::restricted, AuthorizationStatus::authorized, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& permissions = Permissions::shared();
        permissions.reset();
        permissions.setPhotoLibraryStatus(c.status);
        permissions.setPhotoLibraryPromptAnswer(c.promptAnswer);
        screen->imagePicker()->sourceType = ImagePickerSourceType::camera;

        screen->inputTextViewPhotosharingMenuOpenGalleryClicked();
        // Even with access given, the picker comes a main-queue turn later.
        EXPECT_FALSE(screen->presentedViewController());
        // The source is switched before the permission answer arrives, so this holds in the
        // refused cases too. Only the presentation depends on the answer.
        EXPECT_EQ(screen->imagePicker()->sourceType, ImagePickerSourceType::photoLibrary);
        settlePermissions();
        advance(0.5);
        EXPECT_EQ(screen->presentedViewController() == screen->imagePicker(), c.presented);
        closePresented();
    }
}

TEST_F(PhotoSharingTest, APickOpensThePreviewWithTheInfoUnchangedAndACancelOpensNothing) {
    makeConversation();
    save();
    show();
    Permissions::shared().setPhotoLibraryStatus(AuthorizationStatus::authorized);
    auto picker = screen->imagePicker();
    // The picker holds its delegate weakly, hence the lock(). The cast gives both sides of the
    // comparison the same interface type.
    EXPECT_EQ(picker->delegate.lock(), std::static_pointer_cast<platform::ui::ImagePickerControllerDelegate>(screen));
    EXPECT_FALSE(picker->allowsEditing);

    screen->inputTextViewPhotosharingMenuOpenGalleryClicked();
    settlePermissions();
    advance(0.5);
    ASSERT_EQ(screen->presentedViewController(), picker);
    // The cancel comes first, so the second opening also shows that the same picker can be used
    // again after it.
    picker->simulateCancel();
    advance(1.0);
    EXPECT_FALSE(screen->presentedViewController());

    screen->inputTextViewPhotosharingMenuOpenGalleryClicked();
    settlePermissions();
    advance(0.5);
    ASSERT_EQ(screen->presentedViewController(), picker);
    // The reference URL is there only to be carried along: the preview must get the whole map,
    // both entries, and not just the image.
    const std::map<std::string, std::any> info = {
        {platform::ui::ImagePickerInfoKey::originalImage, gradientImage(40, 30)},
        {platform::ui::ImagePickerInfoKey::referenceURL, std::string("assets-library://asset/1")}};
    picker->simulatePick(info);
    advance(1.0);
    auto preview = presentedPreview();
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->delegate.lock(), std::static_pointer_cast<QVImagePreviewDelegate>(screen));
    ASSERT_EQ(preview->imageMediaInfo.size(), 2u);
    EXPECT_EQ(std::any_cast<std::string>(preview->imageMediaInfo.at(platform::ui::ImagePickerInfoKey::referenceURL)),
              "assets-library://asset/1");
    preview->cancelButtonClicked({});
    advance(1.0);
    EXPECT_FALSE(screen->presentedViewController());
    EXPECT_TRUE(network->requests.empty()) << "nothing was sent";
}

TEST_F(PhotoSharingTest, ThePhotoAlertAppearsOnlyForPhotoPreparationErrors) {
    makeConversation();
    save();
    show();
    // Walks 21 codes across both edges of the range: 4000 must stay silent, 4001 to 4006 must
    // alert, and 4007 must be silent again.
    for (long code = 3990; code <= 4010; ++code) {
        SCOPED_TRACE(code);
        screen->photoUploadFailed(code);
        advance(0.5);
        const bool photoError = code >= 4001 && code <= 4006;
        auto alert = presentedAlert();
        ASSERT_EQ(alert != nullptr, photoError);
        if (!alert) continue;
        EXPECT_EQ(alert->title(), text(QVLanguagesKeys::errorSendingThePhoto));
        EXPECT_EQ(alert->message(), text(QVLanguagesKeys::sorryWeveEncounteredAnErrorWhileSendingThePhoto));
        ASSERT_EQ(alert->actions().size(), 1u);
        EXPECT_EQ(alert->actions()[0]->title(), text(QVLanguagesKeys::ok));
        EXPECT_EQ(alert->actions()[0]->style(), platform::ui::AlertActionStyle::defaultStyle);
        // The alert has to be closed before the next code. Left up after 4006, it would be found
        // again at 4007 and counted as a wrong alert.
        ASSERT_TRUE(alert->tapAction(0));
        advance(0.5);
    }
    for (const long code : {101L, 408L, 4007L, 5021L}) {
        screen->photoUploadFailed(code);
        advance(0.5);
        EXPECT_FALSE(presentedAlert()) << code;
    }
}

TEST_F(PhotoSharingTest, APhotoPreparationFailureAfterSendShowsTheAlertOnceAndStillScrolls) {
    auto conversation = makeConversation();
    // Sixty messages a minute apart make the list longer than the screen, so its top and its end
    // are different offsets and a scroll can be measured.
    for (int i = 0; i < 60; ++i) userMessage(conversation, 10 + i, kNow - 6000 + i * 60);
    save();
    show();
    auto table = screen->tableView();
    // Scrolled up, as the scroll button shows: the photo's row, listed at its Send, does not move
    // the list; the Send's own scroll does.
    table->setContentOffset({0, 0});
    screen->scrollButton()->show(false);
    // No image in the info: the preparation fails with one of its own errors.
    screen->imagePreviewControllerSendImageSelected({}, "caption");
    ASSERT_TRUE(runUntil([&] { return presentedAlert() != nullptr; }));
    EXPECT_EQ(presentedAlert()->title(), text(QVLanguagesKeys::errorSendingThePhoto));
    // Stops just short of the half second; the next step goes well past it. Together they pin the
    // delay from both sides.
    advance(0.45);
    EXPECT_DOUBLE_EQ(table->contentOffset().y, 0) << "the scroll waits half a second";
    advance(1.0);
    EXPECT_GT(table->contentOffset().y, 0) << "the list went to its end, failure or not";
    // Once the file operations are finished and the queue is idle, a second failure would have
    // been reported. Tapping the one alert away must then leave the screen empty.
    runUntil([] { return QVFileManager::instance().operationCount() == 0; });
    runUntilIdle();
    EXPECT_TRUE(presentedAlert());
    presentedAlert()->tapAction(0);
    advance(0.5);
    EXPECT_FALSE(screen->presentedViewController()) << "one alert only";
}

TEST_F(PhotoSharingTest, APhotoWithNoConversationEvenAfterMakingOneEndsInAnErrorAndTheAlert) {
    screen = makeScreen();
    // The query is replaced before show(), so the screen is never on display with its usual one.
    screen->conversationQuery = std::make_shared<BarrenQuery>(kBrandID);
    show();
    Permissions::shared().setPhotoLibraryStatus(AuthorizationStatus::authorized);
    screen->inputTextViewPhotosharingMenuOpenGalleryClicked();
    settlePermissions();
    advance(0.5);
    screen->imagePicker()->simulatePick({{platform::ui::ImagePickerInfoKey::originalImage, gradientImage(40, 30)}});
    advance(1.0);
    auto preview = presentedPreview();
    ASSERT_TRUE(preview);
    // Drops what opening the screen and the preview logged, so the single error counted below
    // comes from the send.
    logs->clear();
    // The preview leaves as the send returns: the alert waits for it rather than being refused.
    preview->sendButtonClicked({});
    advance(1.0);
    EXPECT_EQ(logs->lines(LogLevel::ERROR, "Cannot upload image without a conversation").size(), 1u);
    auto alert = presentedAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), text(QVLanguagesKeys::errorSendingThePhoto));
    EXPECT_EQ(QVFileManager::instance().operationCount(), 0u);
    EXPECT_TRUE(network->requests.empty());
}

TEST_F(PhotoSharingTest, TheMenuHidesTheScrollButtonOnlyWhenTheEndOfTheListShows) {
    auto conversation = makeConversation();
    for (int i = 0; i < 60; ++i) userMessage(conversation, 10 + i, kNow - 6000 + i * 60);
    save();
    show();
    auto table = screen->tableView();
    auto button = screen->scrollButton();

    // Scrolled up: the menu changes nothing.
    table->setContentOffset({0, 0});
    button->show(false);
    // Any non-zero count would do: it shows whether the menu leaves the badge alone here or zeroes
    // it below.
    screen->unseenMessagesHandler.badgeUnseenMessagesCounter = 3;
    screen->inputTextViewPhotosharingMenuToggled(true);
    advance(0.5);
    EXPECT_TRUE(button->isShown);
    EXPECT_EQ(screen->unseenMessagesHandler.badgeUnseenMessagesCounter, 3);

    // At the end: the button goes at once and the badge counter is zeroed, open or closed.
    for (const bool shown : {true, false}) {
        screen->scrollToBottom(false);
        runUntilIdle();
        ASSERT_TRUE(screen->isAtLeastOneLastCellVisible());
        button->show(false);
        screen->unseenMessagesHandler.badgeUnseenMessagesCounter = 3;
        screen->inputTextViewPhotosharingMenuToggled(shown);
        // No time is advanced, only queued work is run, so a button that faded out over time would
        // still have some alpha at the check below.
        runUntilIdle();
        EXPECT_FALSE(button->isShown);
        EXPECT_DOUBLE_EQ(button->alpha(), 0);
        EXPECT_EQ(screen->unseenMessagesHandler.badgeUnseenMessagesCounter, 0);
    }
}

TEST_F(PhotoSharingTest, SettingPhotoSharingOffHidesTheCameraButtonWhateverTheSetting) {
    show();
    auto composer = screen->userInputView();
    // Switched on first, so that the disabled state checked afterwards is a real change and not
    // the composer's starting state.
    screen->setupPhotoSharing(true);
    EXPECT_TRUE(composer->cameraButtonEnabled());
    screen->setupPhotoSharing(false);
    EXPECT_FALSE(composer->cameraButtonEnabled());
}

// The whole road on the loopback object store: fake picker, preview, send, preparation, the photo
// row with its ring, the upload with progress, the publish of the photo message.
class PhotoSendTest : public PhotoSharingTest {
protected:
    void SetUp() override {
        PhotoSharingTest::SetUp();
        // The upload address is answered by the test.
        network->failUnservedKinds = false;
        // The upload goes over real TLS to the loopback server, so the client needs the test's CA
        // file before its first connection.
        platform::net::HttpClient::shared().setCaFile(TestCertificates::shared().caFile);
        server.server().Put(R"(/storage/.*)", [this](const httplib::Request& request, httplib::Response& response) {
            // The handler runs on a server thread while the test reads the count from its own,
            // which is why the field is atomic.
            uploadedBytes = request.body.size();
            response.status = 201;
        });
        startReady(server);
        NDRSManager::instance().resetForTesting();
        NDRSManager::instance().setRequestPerformer(
            [this](const QVHTTPRequestModel&, HTTPSuccessHandler success, HTTPFailHandler) {
                // Answers at once with a service list whose "stovra" entry is the loopback server,
                // which sends the upload there.
                success(nlohmann::json{
                    {"baseURIs", nlohmann::json::array({{{"service", "stovra"}, {"baseURI", server.hostAndPort()}}})}});
            });
    }

    // Null when the table has no rows or when its last row is not a photo. The layout comes first
    // so that the last row has its cell.
    std::shared_ptr<UserPhotoTableViewCell> lastPhotoCell() {
        auto table = screen->tableView();
        table->layoutIfNeeded();
        const auto last = TableViewAdditions::lastIndexPath(*table);
        if (!last) return nullptr;
        return std::dynamic_pointer_cast<UserPhotoTableViewCell>(table->cellForRow(*last));
    }

    HttpsTestServer server;
    std::atomic<std::size_t> uploadedBytes{0};
};

TEST_F(PhotoSendTest, APickedPhotoIsPreparedSentAndShownWithItsProgress) {
    show();
    // The agent closed the last conversation: the photo goes to a new one.
    const auto closed = screen->conversation();
    ASSERT_TRUE(closed);
    // Closing and saving makes conversation() return null, so the send has to make a new one. The
    // old object is kept to prove that the two differ.
    closed->setStateRaw(std::string(rawValue(State::Close)));
    save();
    ASSERT_FALSE(screen->conversation());
    Permissions::shared().setPhotoLibraryStatus(AuthorizationStatus::authorized);
    screen->inputTextViewPhotosharingMenuOpenGalleryClicked();
    settlePermissions();
    advance(0.5);
    screen->imagePicker()->simulatePick({{platform::ui::ImagePickerInfoKey::originalImage, gradientImage(300, 200)}});
    advance(1.0);
    auto preview = presentedPreview();
    ASSERT_TRUE(preview);
    // Spaces are trimmed first: the two leading ones go, but the trailing one is shielded by the
    // line break. Then the break goes, which leaves "the view " with its last space.
    preview->userInputView()->textView->setText("  the view \n");
    // Showing the screen and the preview may have posted focus moves of their own; only those
    // after the send are to be counted.
    platform::ui::Accessibility::clearPosted();
    preview->sendButtonClicked({});
    const auto conversation = screen->conversation();
    ASSERT_TRUE(conversation);
    EXPECT_NE(conversation, closed);

    // Prepared: the photo row waits for its upload address with a waiting ring.
    std::shared_ptr<QVMessageEntity> photo;
    // Waits for both the row and the address request. The request is left unanswered for now,
    // which holds the photo in its state before the upload.
    ASSERT_TRUE(runUntil([&] {
        for (const auto& m : conversation->conversationMessages())
            if (m->messageType() == std::string(rawValue(Type::userPhoto)) && m->file()) photo = m;
        return photo && !network->requestsOf(RequestType::REQUEST_UPLOAD_URL).empty();
    }));
    advance(1.0);
    const auto focusMoves = [] {
        int count = 0;
        for (const auto& posted : platform::ui::Accessibility::posted())
            if (posted.notification == platform::ui::AccessibilityNotification::screenChanged) ++count;
        return count;
    };
    EXPECT_EQ(focusMoves(), 0) << "VoiceOver moves to the photo a second and a half after the send";
    // With the second already passed this makes 1.6 seconds, just beyond the second and a half at
    // which the focus moves.
    advance(0.6);
    EXPECT_EQ(focusMoves(), 1);
    EXPECT_EQ(photo->content(), "the view ") << "the preview trims spaces, then line breaks";
    EXPECT_EQ(photo->file()->state(), "PRE_UPLOAD");
    auto cell = lastPhotoCell();
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->file, photo->file());
    ASSERT_TRUE(cell->progressBar.lock());
    EXPECT_FALSE(cell->progressBar.lock()->isHidden());
    EXPECT_FALSE(presentedAlert());

    // The address comes: the photo goes up with progress and its message is published.
    logs->clear();
    const nlohmann::json address = {{"body",
                                     {{"relativePath", "/storage/uploads/photo.jpg"},
                                      {"queryParams", {{"temp_url_sig", "sig"}, {"temp_url_expires", "1"}}}}}};
    // Answers the newest request, so the address request must still be the last one made at this
    // point.
    ASSERT_TRUE(network->answerRequest(network->requests.size() - 1, FakeNetworkConnection::ok(address)));
    ASSERT_TRUE(runUntil([&] { return photo->file()->state() == std::optional<std::string>("SYNCED"); }));
    // A separate wait, since the file can be synced before its message has gone out.
    ASSERT_TRUE(runUntil([&] { return !network->sent.empty(); }));
    advance(1.0);
    EXPECT_GT(uploadedBytes.load(), 0u);
    EXPECT_FALSE(logs->lines(LogLevel::TRACE, "Cell file uploading: ").empty()) << "the ring followed the upload";
    // Searches the whole envelope as text, so the check does not depend on which field carries the
    // path.
    EXPECT_NE(network->sent.back().envelope.dump().find("/storage/uploads/photo.jpg"), std::string::npos);
    // Fetched again because the row may have been given another cell since the upload began.
    cell = lastPhotoCell();
    ASSERT_TRUE(cell);
    // A ring that was hidden and one that has faded to nothing both count as gone.
    EXPECT_TRUE(cell->progressBar.lock()->isHidden() || cell->progressBar.lock()->alpha() == 0);
    EXPECT_FALSE(presentedAlert());
}

}  // namespace
}  // namespace orvanta::testing
