#include "ConversationScreenFixture.h"

#include "cells/UserPhotoTableViewCell.h"
#include "examples/console/ScreenActions.h"
#include "examples/console/ScreenRenderer.h"
#include "files/QVFileManager.h"
#include "foundation/constants/QVNotificationName.h"
#include "foundation/uikit/TableViewAdditions.h"
#include "persistence/entities/QVFileEntity.h"
#include "platform/foundation/UUID.h"
#include "platform/media/ImageCodec.h"
#include "platform/media/MediaTestSupport.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/app/RenderPass.h"
#include "platform/ui/controllers/AlertController.h"
#include "session/ndrs/NDRSManager.h"
#include "session/support/ReadyServer.h"
#include "support/HttpsTestServer.h"
#include "support/TestCertificates.h"
#include "views/screens/QVImageViewerViewController.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>

namespace orvanta::testing {
namespace {

using platform::ui::Accessibility;
using platform::ui::AccessibilityNotification;

std::vector<std::uint8_t> jpegOf(int width, int height) {
    return platform::media::ImageCodec::encode(gradientImage(width, height), platform::media::ImageFormat::jpeg).data;
}

// Photo rows on a screen whose object store is a loopback server holding one agent photo.
class PhotoViewingTest : public ConversationScreenTest {
protected:
    void SetUp() override {
        ConversationScreenTest::SetUp();
        QVFileManager::instance().clearManager();
        platform::net::HttpClient::shared().setCaFile(TestCertificates::shared().caFile);
        const auto stored = jpegOf(120, 90);
        storedPhoto.assign(stored.begin(), stored.end());
        server.server().Get(R"(/storage/.*)", [this](const httplib::Request&, httplib::Response& response) {
            ++downloads;
            response.set_content(storedPhoto, "image/jpeg");
        });
        startReady(server);
        NDRSManager::instance().resetForTesting();
        NDRSManager::instance().setRequestPerformer(
            [this](const QVHTTPRequestModel&, HTTPSuccessHandler success, HTTPFailHandler) {
                success(nlohmann::json{
                    {"baseURIs", nlohmann::json::array({{{"service", "stovra"}, {"baseURI", server.hostAndPort()}}})}});
            });
        conversation = makeConversation();
    }
    void TearDown() override {
        runUntil([] { return QVFileManager::instance().operationCount() == 0; });
        NDRSManager::instance().resetForTesting();
        ConversationScreenTest::TearDown();
        QVFileManager::instance().clearManager();
    }

    // A photo message of the type whose file is synced and, when asked, on disk.
    std::shared_ptr<QVMessageEntity> photoMessage(Type type, bool onDisk, std::int64_t sequence) {
        auto message = makeMessage(conversation, "look", type, kNow - 100 + sequence, sequence);
        if (type == Type::remoteUserPhoto) message->setOwnerUser(agent());
        message->setStatus(Status::read);
        auto file = DataManager::instance().createObject<QVFileEntity>(true);
        file->setUid(platform::foundation::UUID().uuidString());
        file->setFileExtension(std::string("JPG"));
        file->setRelativeFilePath(std::string(kBrandID) + "/Photos/" + file->uid() + ".JPG");
        file->setStovraRelativePath("/storage/agent/" + file->uid() + ".jpg");
        file->setState(onDisk ? QVFileEntity::FileState::Synced : QVFileEntity::FileState::NoFile);
        file->thumbnailImage = gradientImage(12, 9);
        if (onDisk) {
            const auto path = QVFileManager::filesDirectoryPath() / *file->relativeFilePath();
            std::filesystem::create_directories(path.parent_path());
            const auto bytes = jpegOf(80, 60);
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        message->setFile(file);
        return message;
    }

    std::shared_ptr<UserPhotoTableViewCell> photoCellAt(int row) {
        auto table = screen->tableView();
        table->layoutIfNeeded();
        return std::dynamic_pointer_cast<UserPhotoTableViewCell>(table->cellForRow({0, row}));
    }
    // A cell that is filled again loses this mark on its bubble's text.
    static void mark(platform::ui::TableViewCell& cell) {
        if (auto label = dynamic_cast<MessageTableViewCell&>(cell).label.lock()) label->setText(std::string("stale"));
    }
    static bool marked(platform::ui::TableViewCell& cell) {
        auto label = dynamic_cast<MessageTableViewCell&>(cell).label.lock();
        return label && label->text() == std::optional<std::string>("stale");
    }
    // The transport gives the stored photo's address once.
    void answerOneDownloadAddress() {
        const nlohmann::json address = {{"body",
                                         {{"relativePath", "/storage/agent/photo.jpg"},
                                          {"queryParams", {{"temp_url_sig", "sig"}, {"temp_url_expires", "1"}}}}}};
        network->failUnservedKinds = false;
        network->requestAnswers[RequestType::REQUEST_DOWNLOAD_URL].push_back(FakeNetworkConnection::ok(address));
    }
    // After a tap on the downloaded photo: the viewer shows the stored photo, downloaded once.
    void expectTheViewerShowsTheDownloadedPhoto() {
        advance(0.5);
        auto viewer = presentedViewer();
        ASSERT_TRUE(viewer);
        ASSERT_TRUE(viewer->image);
        EXPECT_EQ(viewer->image->size(), (platform::ui::Size{120, 90}));
        EXPECT_EQ(downloads.load(), 1);
    }
    std::shared_ptr<QVImageViewerViewController> presentedViewer() {
        return std::dynamic_pointer_cast<QVImageViewerViewController>(screen->presentedViewController());
    }
    // The first row's photo as the console draws it now: the target of its state image, and the
    // frame's text.
    std::optional<console::ScreenRenderer::Target> photoTarget(std::string& text) {
        constexpr int columns = static_cast<int>(375 / console::ScreenRenderer::ColumnWidth) + 1;
        constexpr int rows = static_cast<int>(667 / console::ScreenRenderer::RowHeight) + 1;
        platform::ui::RenderPass::run();
        const auto frame = console::ScreenRenderer::render(platform::ui::Application::shared().windows(), columns, rows);
        text.clear();
        for (const auto& line : frame.lines) text += line + "\n";
        auto cell = photoCellAt(0);
        if (!cell) return std::nullopt;
        for (const auto& target : frame.targets) {
            if (target.view.lock() == cell->stateImageView.lock()) return target;
        }
        return std::nullopt;
    }
    std::shared_ptr<QVConversationEntity> conversation;
    HttpsTestServer server;
    std::string storedPhoto;
    std::atomic<int> downloads{0};
};

TEST_F(PhotoViewingTest, AStoredPhotoOpensInTheViewerAndClosingItFocusesItsCell) {
    photoMessage(Type::userPhoto, true, 1);
    save();
    show();
    auto cell = photoCellAt(0);
    ASSERT_TRUE(cell);
    cell->thumbnailViewTapped();
    advance(0.5);
    auto viewer = presentedViewer();
    ASSERT_TRUE(viewer);
    ASSERT_TRUE(viewer->image);
    EXPECT_EQ(viewer->image->size(), (platform::ui::Size{80, 60}));
    EXPECT_EQ(downloads.load(), 0);

    Accessibility::clearPosted();
    viewer->backButtonPressed();
    advance(0.5);
    EXPECT_FALSE(screen->presentedViewController());
    ASSERT_EQ(Accessibility::posted().size(), 1u);
    EXPECT_EQ(Accessibility::posted()[0].notification, AccessibilityNotification::screenChanged);
    const auto* focused = std::any_cast<std::shared_ptr<platform::ui::View>>(&Accessibility::posted()[0].argument);
    ASSERT_TRUE(focused);
    EXPECT_EQ(focused->get(), static_cast<platform::ui::View*>(cell.get()));
}

// Back from the viewer, the list shows the same messages at the same rows as when the photo was
// tapped: scrolled back into the history (the rows above measured on the way up, not estimated
// again) or at its end.
TEST_F(PhotoViewingTest, BackFromTheViewerShowsTheSameMessagesWhereTheyWere) {
    std::string longText;
    for (int i = 0; i < 5; ++i) longText += "The parcel was due on Monday and it has not come yet. ";
    for (int i = 0; i < 30; ++i) {
        auto message = userMessage(conversation, 10 + i, kNow - 5000 + i * 60);
        if (i % 3 == 0) message->setContent(longText);
    }
    const auto inHistory = photoMessage(Type::userPhoto, true, 60);
    for (int i = 0; i < 20; ++i) {
        auto message = userMessage(conversation, 70 + i, kNow - 30 + i);
        if (i % 4 == 0) message->setContent(longText);
    }
    const auto atEnd = photoMessage(Type::userPhoto, true, 95);
    save();
    show();
    auto table = screen->tableView();
    const auto rowOf = [&](const std::shared_ptr<QVMessageEntity>& message) {
        const auto path = screen->qvFetchedResultsController->indexPath(message);
        return platform::ui::IndexPath{path->section, path->row};
    };
    // The visible rows as the person sees them: each row's message and where its top is on screen.
    const auto shown = [&] {
        table->layoutIfNeeded();
        std::string out;
        for (const auto& path : table->indexPathsForVisibleRows()) {
            const auto message = screen->qvFetchedResultsController->object({path.section, path.row}).message();
            out += (message ? message->content() : std::string("?")).substr(0, 8) + " #" +
                   std::to_string(path.row) + " at " +
                   std::to_string(std::lround(table->rectForRow(path).minY() - table->contentOffset().y)) + "\n";
        }
        return out;
    };
    struct Case {
        const char* name;
        std::shared_ptr<QVMessageEntity> photo;
        bool scrolled;
    };
    for (const auto& c : {Case{"scrolled into the history", inHistory, true}, Case{"at the end", atEnd, false}}) {
        SCOPED_TRACE(c.name);
        const auto path = rowOf(c.photo);
        if (c.scrolled) {
            // Up from the end a third of a screen at a time, as a drag goes, until the photo is
            // in the middle.
            const auto target = [&] { return table->rectForRow(path).midY() - table->bounds().height() / 2; };
            while (table->contentOffset().y - 160 > target()) {
                table->setContentOffset({0, table->contentOffset().y - 160});
                table->layoutIfNeeded();
                advance(1.0 / 60);
            }
            table->setContentOffset({0, target()});
            advance(0.5);
        } else {
            screen->scrollToBottom(false);
            runUntilIdle();
            advance(0.5);
        }
        const std::string before = shown();
        auto cell = std::dynamic_pointer_cast<UserPhotoTableViewCell>(table->cellForRow(path));
        ASSERT_TRUE(cell) << before;
        cell->thumbnailViewTapped();
        advance(0.5);
        auto viewer = presentedViewer();
        ASSERT_TRUE(viewer);
        viewer->backButtonPressed();
        advance(0.5);
        ASSERT_FALSE(screen->presentedViewController());
        EXPECT_EQ(shown(), before);
    }
}

TEST_F(PhotoViewingTest, APhotoNotOnTheDeviceIsDownloadedIntoItsRowAndTheNextTapOpensIt) {
    photoMessage(Type::userPhoto, true, 1);
    const auto received = photoMessage(Type::remoteUserPhoto, false, 2);
    save();
    show();
    answerOneDownloadAddress();
    auto cell = photoCellAt(1);
    ASSERT_TRUE(cell);
    ASSERT_EQ(cell->file, received->file());
    mark(*photoCellAt(0));
    mark(*cell);
    cell->thumbnailViewTapped();
    ASSERT_TRUE(runUntil([&] { return received->file()->state() == std::optional<std::string>("SYNCED"); }));
    // The photo is decoded off the main queue before the row is filled again.
    EXPECT_TRUE(runUntil([&] { return !marked(*photoCellAt(1)); })) << "the tapped row was filled again";
    advance(1.0);
    EXPECT_EQ(downloads.load(), 1);
    EXPECT_FALSE(screen->presentedViewController()) << "the download does not open the viewer";
    EXPECT_TRUE(marked(*photoCellAt(0))) << "only the tapped row";
    auto reloaded = photoCellAt(1);
    ASSERT_TRUE(reloaded);
    EXPECT_EQ(reloaded->file, received->file());

    reloaded->thumbnailViewTapped();
    expectTheViewerShowsTheDownloadedPhoto();
}

// In the console, the agent's photo is a numbered target whatever its state: before its download
// by its download mark, after it by its number alone; the first tap downloads it, the next opens
// it in the viewer, as taps on the photo do.
TEST_F(PhotoViewingTest, TheConsoleNumbersTheAgentsPhotoBeforeAndAfterItsDownload) {
    const ResourceImage downloadMark("downloadButtonImage");
    const auto received = photoMessage(Type::remoteUserPhoto, false, 1);
    save();
    show();
    answerOneDownloadAddress();
    // The cell finds the photo is not on the device before it shows its download mark.
    ASSERT_TRUE(runUntil([&] {
        const auto cell = photoCellAt(0);
        const auto state = cell ? cell->stateImageView.lock() : nullptr;
        return state && state->image();
    }));
    std::string text;
    const auto before = photoTarget(text);
    ASSERT_TRUE(before) << text;
    EXPECT_NE(text.find("[" + std::to_string(before->number) + " ⇩]"), std::string::npos) << text;
    mark(*photoCellAt(0));
    ASSERT_TRUE(console::ScreenActions::tap(*before));
    ASSERT_TRUE(runUntil([&] { return received->file()->state() == std::optional<std::string>("SYNCED"); }));
    ASSERT_TRUE(runUntil([&] { return !marked(*photoCellAt(0)); }));
    advance(1.0);
    EXPECT_EQ(downloads.load(), 1);
    EXPECT_FALSE(screen->presentedViewController());

    const auto after = photoTarget(text);
    ASSERT_TRUE(after) << text;
    EXPECT_NE(text.find("[" + std::to_string(after->number) + "]"), std::string::npos) << text;
    EXPECT_EQ(text.find("⇩"), std::string::npos) << text;
    ASSERT_TRUE(console::ScreenActions::tap(*after));
    expectTheViewerShowsTheDownloadedPhoto();
}

// The consumer's photo that the object store refused stays on the device with its error mark:
// in the console a tap on that mark offers to send it again, as a failed text's mark does, and
// the retry uploads the same file; the photo viewer does not open.
TEST_F(PhotoViewingTest, ATapOnThePhotoThatNeverWentUpOffersToSendItAgain) {
    const ResourceImage errorImage("downloadErrorImage");
    const auto refused = photoMessage(Type::userPhoto, true, 1);
    refused->setStatus(Status::pending);
    refused->file()->setState(QVFileEntity::FileState::UploadError);
    refused->file()->setFileSize(2048.0);
    save();
    show();
    std::string drawn;
    const auto errorMark = photoTarget(drawn);
    ASSERT_TRUE(errorMark) << drawn;
    EXPECT_NE(drawn.find("[" + std::to_string(errorMark->number) + " ⚠]"), std::string::npos) << drawn;

    ASSERT_TRUE(console::ScreenActions::tap(*errorMark));
    advance(0.5);
    EXPECT_FALSE(presentedViewer());
    const auto sheet = std::dynamic_pointer_cast<platform::ui::AlertController>(screen->presentedViewController());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->title(), text(QVLanguagesKeys::sentMessageErrorTitle));
    ASSERT_TRUE(sheet->tapAction(text(QVLanguagesKeys::retry)));
    advance(0.5);
    EXPECT_TRUE(runUntil([&] { return !network->requestsOf(RequestType::REQUEST_UPLOAD_URL).empty(); }));
    EXPECT_EQ(network->requestsOf(RequestType::PUBLISH_MESSAGING_EVENT).size(), 0u) << "published before its photo went up";
}

// At the end of a long conversation the reader opens the newest photo; while the viewer covers the
// list the agent starts typing, then answers. Back from the viewer, the list is still at its end
// and shows the answer, not the top of the conversation: the list, off screen under the viewer, is
// laid out by nobody before it follows the typing footer.
TEST_F(PhotoViewingTest, BackFromTheViewerTheListIsAtItsEndWithWhatArrivedMeanwhile) {
    for (int i = 0; i < 40; ++i) userMessage(conversation, 10 + i, kNow - 6000 + i * 60);
    photoMessage(Type::userPhoto, true, 60);
    save();
    show();
    auto table = screen->tableView();
    ASSERT_TRUE(screen->isAtLeastOneLastCellVisible());
    const int last = table->numberOfRows(0) - 1;
    auto cell = photoCellAt(last);
    ASSERT_TRUE(cell);
    cell->thumbnailViewTapped();
    advance(0.5);
    auto viewer = presentedViewer();
    ASSERT_TRUE(viewer);

    screen->chatStateDidChange(conversation, "COMPOSING");
    runUntilIdle();
    advance(1.0);
    ASSERT_TRUE(screen->remoteUserTyping);
    // The footer came in at the end of the list, which followed it.
    const auto atTheEnd = [&] {
        const auto inset = table->adjustedContentInset();
        return table->contentOffset().y >= table->contentSize().height + inset.bottom - table->bounds().height() - 1.0;
    };
    EXPECT_TRUE(atTheEnd()) << "offset " << table->contentOffset().y << " of " << table->contentSize().height;
    auto answer = agentMessage(conversation, 61, kNow - 10);
    answer->setContent(std::string("the answer"));
    screen->didReceive({answer}, conversation);
    runUntilIdle();
    save();
    runUntilIdle();
    advance(1.0);

    viewer->backButtonPressed();
    runUntilIdle();
    advance(1.0);
    ASSERT_FALSE(screen->presentedViewController());
    table->layoutIfNeeded();
    EXPECT_TRUE(atTheEnd()) << "offset " << table->contentOffset().y << " of " << table->contentSize().height;
    const int rows = table->numberOfRows(0);
    const auto visible = table->indexPathsForVisibleRows();
    EXPECT_NE(std::find(visible.begin(), visible.end(), platform::ui::IndexPath{0, rows - 1}), visible.end())
        << "offset " << table->contentOffset().y;
}

TEST_F(PhotoViewingTest, APhotoThatCannotBeReadOrHasNoMessageIsNeitherShownNorDownloaded) {
    const auto message = photoMessage(Type::remoteUserPhoto, false, 1);
    save();
    show();
    auto cell = photoCellAt(0);
    ASSERT_TRUE(cell);

    // No owner message: nothing to download for.
    auto orphan = DataManager::instance().createObject<QVFileEntity>(true);
    orphan->setUid(platform::foundation::UUID().uuidString());
    orphan->setRelativeFilePath(std::string(kBrandID) + "/Photos/" + orphan->uid() + ".JPG");
    logs->clear();
    screen->userPhotoTableViewCellThumbnailTapped(*orphan, *cell);
    advance(0.5);
    EXPECT_EQ(logs->lines(LogLevel::INFO, "Can't download photo for file without an owner message!").size(), 1u);

    // No stored path: the file manager refuses it.
    auto pathless = DataManager::instance().createObject<QVFileEntity>(true);
    pathless->setUid(platform::foundation::UUID().uuidString());
    screen->userPhotoTableViewCellThumbnailTapped(*pathless, *cell);
    advance(0.5);
    EXPECT_EQ(logs->lines(LogLevel::DEBUG, "Cannot retreive image: ").size(), 1u);

    // The transport cannot give an address: the failure is only logged.
    screen->userPhotoTableViewCellThumbnailTapped(*message->file(), *cell);
    ASSERT_TRUE(runUntil([&] { return !logs->lines(LogLevel::TRACE, "Cannot download file: ").empty(); }));
    runUntilIdle();
    EXPECT_FALSE(screen->presentedViewController());
    EXPECT_EQ(downloads.load(), 0);
    EXPECT_EQ(network->requestsOf(RequestType::REQUEST_DOWNLOAD_URL).size(), 1u);
}

TEST_F(PhotoViewingTest, AnAvatarTapIsPostedOnceWithItsAgentAndOnlyForAMessageRow) {
    // Unread: the divider row comes before it.
    agentMessage(conversation, 1, kNow - 60);
    save();
    show();
    NotificationRecorder taps(QVNotificationName::AGENT_AVATAR_TAPPED);
    auto table = screen->tableView();
    table->layoutIfNeeded();
    ASSERT_EQ(tableCounts(), std::vector<int>{2});
    auto divider = table->cellForRow({0, 0});
    ASSERT_TRUE(divider);
    screen->avatarViewTapped(*divider);
    EXPECT_TRUE(taps.received.empty());
    auto cell = table->cellForRow({0, 1});
    ASSERT_TRUE(cell);
    screen->avatarViewTapped(*cell);
    ASSERT_EQ(taps.received.size(), 1u);
    const auto* user = std::any_cast<std::shared_ptr<QVUserEntity>>(&taps.received[0].object);
    ASSERT_TRUE(user);
    EXPECT_EQ((*user)->uid(), kAgentID);

    // A cell the table does not show.
    auto stray = platform::ui::TableViewCell::make(platform::ui::TableViewCellStyle::standard, "stray");
    screen->avatarViewTapped(*stray);
    EXPECT_EQ(taps.received.size(), 1u);
}

TEST_F(PhotoViewingTest, AGrownBubbleReloadsItsRowWhenAskedAndFollowsTheEndOfTheList) {
    for (int i = 0; i < 60; ++i) userMessage(conversation, 10 + i, kNow - 6000 + i * 60);
    save();
    show();
    auto table = screen->tableView();
    const double end = table->contentSize().height - table->frame().size.height;
    ASSERT_GT(end, 300);

    // Scrolled up: the row is reloaded when asked, the list stays where it is.
    table->setContentOffset({0, 0});
    auto top = table->cellForRow({0, 0});
    ASSERT_TRUE(top);
    // A row that is filled again loses this mark.
    mark(*top);
    screen->messageContentWasUpdated(*top, true);
    advance(1.0);
    table->layoutIfNeeded();
    EXPECT_DOUBLE_EQ(table->contentOffset().y, 0);
    EXPECT_FALSE(marked(*table->cellForRow({0, 0}))) << "the row was filled again";

    // At the end: without a reload the list still follows the end.
    table->setContentOffset({0, end - 40});
    table->layoutIfNeeded();
    ASSERT_TRUE(screen->isAtLeastOneLastCellVisible());
    const auto last = TableViewAdditions::lastIndexPath(*table);
    auto bottom = table->cellForRow(*last);
    ASSERT_TRUE(bottom);
    mark(*bottom);
    screen->messageContentWasUpdated(*bottom, false);
    advance(1.0);
    EXPECT_TRUE(marked(*table->cellForRow(*last))) << "nothing was filled again";
    EXPECT_GT(table->contentOffset().y, end - 40);
}

}  // namespace
}  // namespace orvanta::testing
