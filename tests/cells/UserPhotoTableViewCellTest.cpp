/*
 * Checks the photo message row for both sides of a conversation: what it shows for each file
 * state, how transfer reports move its ring, and when a tap reaches the delegate. photoMessage
 * builds a message with its file, setCellWithMessage fills the cell, and the file's own report
 * methods are then called in place of a real transfer. Those reports reach the cell through the
 * main queue, so runUntilIdle must run before the views are read, and advance lets ring and
 * announcement delays pass. The file manager, image loader and accessibility state are shared, so
 * the fixture sets them up anew.
 */
#include "cells/UserPhotoTableViewCell.h"

#include "CellsTestFixture.h"
#include "files/QVFileManager.h"
#include "foundation/localization/LanguagesManager.h"
#include "platform/foundation/UUID.h"
#include "platform/media/ImageCodec.h"
#include "platform/ui/views/Accessibility.h"
#include "platform/ui/views/TapGestureRecognizer.h"
#include "platform/media/MediaTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace orvanta::testing {
namespace {

using platform::ui::Color;
using platform::ui::Image;

// Records each file the cell reports as tapped. The pointers do not own the files, so compare them
// while the message is still alive.
struct PhotoTaps : UserPhotoTableViewCellDelegate {
    std::vector<QVFileEntity*> files;
    void userPhotoTableViewCellThumbnailTapped(QVFileEntity& file, UserPhotoTableViewCell&) override {
        files.push_back(&file);
    }
};

// 12 by 9 keeps the 4:3 shape of the 80 by 60 photo but has a very different width, which is how
// shown() tells the two apart.
const Image thumbnail = solidImage(12, 9, 10, 20, 30);
// Must match the width that putOnDisk passes to gradientImage.
constexpr double photoWidth = 80;

class PhotoCellTest : public CellsTest {
protected:
    void SetUp() override {
        CellsTest::SetUp();
        QVFileManager::instance().clearManager();
        // State images of different shapes, so the ratio each one gives can be told apart.
        Image::setNamedLoader([](const std::string& name, const std::string&) -> std::optional<Image> {
            if (name == "brokenImage") return Image::filled({48, 48}, Color::black()).withName(name);
            if (name == "downloadErrorImage") return Image::filled({40, 40}, Color::black()).withName(name);
            if (name == "downloadButtonImage") return Image::filled({40, 20}, Color::black()).withName(name);
            return std::nullopt;
        });
        platform::ui::Accessibility::reset();
        cell = UserPhotoTableViewCell::make<UserPhotoTableViewCell>("userPhoto");
        cell->photoDelegate = taps;
    }
    void TearDown() override {
        cell.reset();
        QVFileManager::instance().clearManager();
        platform::ui::Accessibility::reset();
        CellsTest::TearDown();
    }

    // A photo message of the side's type whose file is in the state; the full photo is written
    // to disk when asked, the thumbnail kept in memory when asked.
    std::shared_ptr<QVMessageEntity> photoMessage(const std::string& type, const std::string& state, bool onDisk,
                                                  bool withThumbnail = true, bool withPath = true,
                                                  const std::string& caption = "Look") {
        auto made = message(type, std::string("read"));
        made->setContent(caption);
        auto file = DataManager::instance().createObject<QVFileEntity>(true);
        // A fresh uid gives each file its own path below, so a photo written for one message
        // cannot stand in for another's.
        file->setUid(platform::foundation::UUID().uuidString());
        file->setState(state);
        if (withThumbnail) file->thumbnailImage = thumbnail;
        if (withPath) file->setRelativeFilePath("brand/Photos/" + file->uid() + ".png");
        // onDisk needs withPath as well, because putOnDisk builds its target from the relative
        // path.
        if (onDisk) putOnDisk(*file);
        made->setFile(file);
        return made;
    }
    // Writes a real 80 by 60 PNG under the file manager's directory, creating the folders first
    // because an ofstream does not.
    static void putOnDisk(const QVFileEntity& file) {
        const auto path = QVFileManager::filesDirectoryPath() / *file.relativeFilePath();
        std::filesystem::create_directories(path.parent_path());
        const auto bytes = platform::media::ImageCodec::encode(gradientImage(80, 60), platform::media::ImageFormat::png).data;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                     static_cast<std::streamsize>(bytes.size()));
    }

    std::string stateImage() const {
        const auto& image = cell->stateImageView.lock()->image();
        return image ? image->name() : "";
    }
    // What the photo view shows: "photo", "thumbnail" or "".
    std::string shown() const {
        const auto& image = cell->thumbnailView.lock()->image();
        if (!image) return "";
        return image->size().width == photoWidth ? "photo" : "thumbnail";
    }
    std::shared_ptr<QVRadialProgressBar> ring() const { return cell->progressBar.lock(); }
    void tap() {
        auto stateView = cell->stateImageView.lock();
        // One recogniser must be there however often the cell was refilled; a second could report
        // one tap twice. A failed ASSERT leaves tap() only, and the calling test goes on.
        ASSERT_EQ(stateView->gestureRecognizers().size(), 1u);
        auto recognizer = std::dynamic_pointer_cast<platform::ui::TapGestureRecognizer>(stateView->gestureRecognizers()[0]);
        ASSERT_TRUE(recognizer);
        recognizer->simulateTap({1, 1});
    }

    std::shared_ptr<PhotoTaps> taps = std::make_shared<PhotoTaps>();
    std::shared_ptr<UserPhotoTableViewCell> cell;
};

// The appearance of each file state, on one reused cell: nothing of a row leaks into the next.
TEST_F(PhotoCellTest, FileStateTable) {
    // waiting is the ring with no fraction to show yet (shouldLoad is set); progress draws the
    // stored fraction.
    enum class Ring { hidden, waiting, progress };
    struct Row {
        const char* type;
        const char* state;
        bool onDisk, withThumbnail, withPath;
        double fraction;
        const char* photo;
        Ring ring;
        const char* stateImage;
        bool tapReachesDelegate;
    };
    // The photo on disk wins over the thumbnail. A SYNCED file that is not on disk falls back to
    // its thumbnail and the download button. FETCH_ERROR depends on the path: without one the
    // error image shows, with one the download button. Taps get through in the rows where the ring
    // is hidden and are swallowed in those where it shows.
    const Row rows[] = {
        {"userPhoto", "PRE_UPLOAD", true, true, true, 0, "photo", Ring::waiting, "", false},
        {"userPhoto", "UPLOADING", true, true, true, 0.4, "photo", Ring::progress, "", false},
        {"userPhoto", "SYNCED", true, true, true, 0, "photo", Ring::hidden, "", true},
        {"userPhoto", "SYNCED", false, true, true, 0, "thumbnail", Ring::hidden, "downloadButtonImage", true},
        {"userPhoto", "UPLOAD_ERROR", true, true, true, 0, "photo", Ring::hidden, "downloadErrorImage", true},
        {"userPhoto", "CREATED", false, false, false, 0, "", Ring::hidden, "brokenImage", true},
        {"userPhoto", "GENERATE_ERROR", false, false, false, 0, "", Ring::hidden, "downloadErrorImage", true},
        {"remoteUserPhoto", "NO_FILE", false, true, true, 0, "thumbnail", Ring::hidden, "downloadButtonImage", true},
        {"remoteUserPhoto", "PRE_DOWNLOAD", false, true, true, 0, "thumbnail", Ring::waiting, "", false},
        {"remoteUserPhoto", "DOWNLOADING", false, true, true, 0.3, "thumbnail", Ring::progress, "", false},
        {"remoteUserPhoto", "SYNCED", true, true, true, 0, "photo", Ring::hidden, "", true},
        {"remoteUserPhoto", "DOWNLOAD_ERROR", false, true, true, 0, "thumbnail", Ring::hidden, "downloadErrorImage", true},
        {"remoteUserPhoto", "FETCH_ERROR", false, false, false, 0, "", Ring::hidden, "downloadErrorImage", true},
        {"remoteUserPhoto", "FETCH_ERROR", false, false, true, 0, "", Ring::hidden, "downloadButtonImage", true},
    };
    // The order adds to the test: CREATED, which has no picture, follows UPLOAD_ERROR, which shows
    // a photo, so its empty photo view proves that the fill clears it.
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.type) + " " + row.state);
        auto shownMessage = photoMessage(row.type, row.state, row.onDisk, row.withThumbnail, row.withPath);
        // Both fractions are set so that a row need not say which way the transfer goes; UPLOADING
        // with 0.4 must draw the ring at 0.4.
        shownMessage->file()->uploadPercentage = row.fraction;
        shownMessage->file()->downloadPercentage = row.fraction;
        cell->setCellWithMessage(shownMessage, true);
        EXPECT_EQ(shown(), row.photo);
        EXPECT_EQ(stateImage(), row.stateImage);
        EXPECT_EQ(ring()->isHidden(), row.ring == Ring::hidden);
        EXPECT_EQ(ring()->shouldLoad, row.ring == Ring::waiting);
        if (row.ring == Ring::progress) {
            EXPECT_DOUBLE_EQ(ring()->currentProgress, row.fraction);
        }
        taps->files.clear();
        tap();
        EXPECT_EQ(taps->files.size(), row.tapReachesDelegate ? 1u : 0u);
        if (row.tapReachesDelegate && !taps->files.empty()) {
            EXPECT_EQ(taps->files[0], shownMessage->file().get());
        }
    }
}

// An agent photo the user asked for: each step the transfer code reports reaches the cell on
// the main queue, later, in order.
TEST_F(PhotoCellTest, DownloadReportsDriveTheRingAndThePhoto) {
    auto shownMessage = photoMessage("remoteUserPhoto", "NO_FILE", false);
    auto file = shownMessage->file();
    cell->setCellWithMessage(shownMessage, true);
    ASSERT_EQ(stateImage(), "downloadButtonImage");

    // The report carries no state, so the new state has to be on the file before it is sent; the
    // same order holds for each change of state below.
    file->setState(std::string("PRE_DOWNLOAD"));
    file->preDownload();
    EXPECT_EQ(stateImage(), "downloadButtonImage");  // posted, never inline
    runUntilIdle();
    EXPECT_EQ(stateImage(), "");
    EXPECT_TRUE(ring()->shouldLoad);
    EXPECT_FALSE(ring()->isHidden());
    advance(0.5);
    EXPECT_EQ(platform::ui::Accessibility::lastAnnouncement(),
              LanguagesManager::localizedStringForKey(QVLanguagesKeys::accessibilityFileDownloadAnnouncement));

    file->setState(std::string("DOWNLOADING"));
    file->downloading(0);
    runUntilIdle();
    // The first progress report, even at 0, turns the waiting ring into one that shows a fraction.
    EXPECT_FALSE(ring()->shouldLoad);
    EXPECT_DOUBLE_EQ(ring()->currentProgress, 0);
    file->downloading(0.5);
    runUntilIdle();
    EXPECT_DOUBLE_EQ(file->downloadPercentage, 0.5);
    EXPECT_DOUBLE_EQ(ring()->currentProgress, 0.5);
    file->downloading(0.6);
    runUntilIdle();
    EXPECT_DOUBLE_EQ(file->downloadPercentage, 0.6);
    EXPECT_DOUBLE_EQ(ring()->currentProgress, 0.6);
    advance(QVRadialProgressBar::stepDuration);

    // The photo must be on disk before the file turns SYNCED: the table above shows that a SYNCED
    // file without it gets the thumbnail and the download button.
    putOnDisk(*file);
    file->setState(std::string("SYNCED"));
    file->synced();
    file->completion();
    EXPECT_EQ(shown(), "thumbnail");
    runUntilIdle();
    EXPECT_EQ(shown(), "photo");
    // The photo is already there while the ring still takes fadeDuration to go; it then drops back
    // to 0 for its next use.
    EXPECT_FALSE(ring()->isHidden());
    advance(QVRadialProgressBar::fadeDuration);
    EXPECT_TRUE(ring()->isHidden());
    EXPECT_DOUBLE_EQ(ring()->currentProgress, 0);
}

TEST_F(PhotoCellTest, UploadProgressFailureAndANewAttempt) {
    auto shownMessage = photoMessage("userPhoto", "UPLOADING", true);
    auto file = shownMessage->file();
    file->uploadPercentage = 0.4;
    cell->setCellWithMessage(shownMessage, true);
    EXPECT_DOUBLE_EQ(ring()->currentProgress, 0.4);
    file->uploading(0.45);
    runUntilIdle();
    EXPECT_DOUBLE_EQ(ring()->currentProgress, 0.45);
    advance(QVRadialProgressBar::stepDuration);
    // A report of 0 redraws the ring from the stored fraction; it is not stored.
    file->uploading(0);
    runUntilIdle();
    EXPECT_DOUBLE_EQ(file->uploadPercentage, 0.45);
    EXPECT_DOUBLE_EQ(ring()->currentProgress, 0.45);

    file->setState(std::string("UPLOAD_ERROR"));
    file->failure(platform::foundation::Error("test", 1));
    runUntilIdle();
    EXPECT_EQ(stateImage(), "downloadErrorImage");
    EXPECT_EQ(logs->count(LogLevel::TRACE, "Cell file failed: "), 1u);
    advance(QVRadialProgressBar::fadeDuration);
    EXPECT_TRUE(ring()->isHidden());

    // A new attempt starts its ring from the start, not where the failed one stopped.
    file->setState(std::string("PRE_UPLOAD"));
    file->preUpload();
    runUntilIdle();
    EXPECT_EQ(stateImage(), "");
    EXPECT_TRUE(ring()->shouldLoad);
    file->setState(std::string("UPLOADING"));
    file->uploading(0);
    runUntilIdle();
    // The same call with 0 brought back 0.45 before the failure; here it must give 0, so the old
    // fraction has to be gone by now.
    EXPECT_DOUBLE_EQ(ring()->currentProgress, 0);
    advance(0.5);
    EXPECT_EQ(platform::ui::Accessibility::lastAnnouncement(),
              LanguagesManager::localizedStringForKey(QVLanguagesKeys::accessibilityFileUploadAnnouncement));
}

// Reports reach only the cell that shows the file now; a cell reused for another message, or
// gone, ignores them, and the file still keeps the fraction.
TEST_F(PhotoCellTest, LateReportsReachOnlyTheCellStillShowingTheFile) {
    auto first = photoMessage("remoteUserPhoto", "DOWNLOADING", false);
    auto firstFile = first->file();
    cell->setCellWithMessage(first, true);
    auto second = UserPhotoTableViewCell::make<UserPhotoTableViewCell>("remoteUserPhoto");
    // Filling a second cell with the same message makes it the one the reports go to: it moves to
    // 0.3 while the first stays at 0.
    second->setCellWithMessage(first, true);
    firstFile->downloading(0.3);
    runUntilIdle();
    EXPECT_DOUBLE_EQ(second->progressBar.lock()->currentProgress, 0.3);
    EXPECT_DOUBLE_EQ(ring()->currentProgress, 0);

    auto other = photoMessage("remoteUserPhoto", "SYNCED", true);
    second->setCellWithMessage(other, true);
    // The old file goes on reporting after the reuse. Its fraction is stored as 0.7, but neither
    // its progress nor its failure may touch a cell that shows another, finished photo.
    firstFile->downloading(0.7);
    firstFile->failure(platform::foundation::Error("test", 2));
    runUntilIdle();
    EXPECT_DOUBLE_EQ(firstFile->downloadPercentage, 0.7);
    EXPECT_TRUE(second->progressBar.lock()->isHidden());
    EXPECT_FALSE(second->stateImageView.lock()->image());
    EXPECT_EQ(second->thumbnailView.lock()->image()->size().width, photoWidth);

    std::weak_ptr<UserPhotoTableViewCell> gone = second;
    second.reset();
    // Expired straight after the reset, so nothing else, such as a handler left with the file,
    // owns the cell.
    EXPECT_TRUE(gone.expired());
    other->file()->downloading(0.9);
    runUntilIdle();
    EXPECT_DOUBLE_EQ(other->file()->downloadPercentage, 0.9);
}

TEST_F(PhotoCellTest, AMessageWithoutAFileShowsTheBrokenImageAndATapOnlyLogs) {
    for (const char* type : {"userPhoto", "remoteUserPhoto"}) {
        // A complete photo goes in first, so that the checks for an empty view show something was
        // cleared.
        cell->setCellWithMessage(photoMessage(type, "SYNCED", true), true);
        auto bare = message(type, std::string("read"));
        bare->setContent("caption");
        logs->clear();
        cell->setCellWithMessage(bare, true);
        EXPECT_EQ(logs->count(LogLevel::WARNING, "Message file is nil or corrupted"), 1u);
        EXPECT_EQ(stateImage(), "brokenImage");
        EXPECT_EQ(shown(), "");
        EXPECT_EQ(cell->label.lock()->text(), "caption");
        EXPECT_FALSE(cell->file);
        taps->files.clear();
        tap();
        EXPECT_TRUE(taps->files.empty());
        EXPECT_EQ(logs->count(LogLevel::WARNING, "UserPhotoTableViewCell tapped buy no file to present"), 1u);
    }
}

// The person's photo is a row from its Send, before its file is prepared: while it is on its way
// the cell shows it waiting (the ring, its caption, nothing broken and nothing logged) and a tap
// does nothing; once its file comes, the same row shows the photo. A row without a file that is no
// longer on its way (refused) shows the broken image.
TEST_F(PhotoCellTest, APhotoBeingPreparedShowsItWaitsUntilItsFileComes) {
    struct Row {
        const char* status;
        bool waiting;
    };
    // The message status alone separates the cases: pending and created still wait for a file,
    // while error shows the row as broken.
    for (const auto& row : {Row{"pending", true}, Row{"created", true}, Row{"error", false}}) {
        SCOPED_TRACE(row.status);
        cell->setCellWithMessage(photoMessage("userPhoto", "SYNCED", true), true);
        auto preparing = message("userPhoto", std::string(row.status));
        preparing->setContent("on its way");
        logs->clear();
        cell->setCellWithMessage(preparing, true);
        EXPECT_EQ(logs->count(LogLevel::WARNING, "Message file is nil or corrupted"), row.waiting ? 0u : 1u);
        EXPECT_EQ(stateImage(), row.waiting ? "" : "brokenImage");
        EXPECT_EQ(ring()->isHidden(), !row.waiting);
        EXPECT_EQ(ring()->shouldLoad, row.waiting);
        EXPECT_EQ(shown(), "");
        EXPECT_EQ(cell->label.lock()->text(), "on its way");
        taps->files.clear();
        tap();
        EXPECT_TRUE(taps->files.empty());
        if (!row.waiting) continue;
        // Its file prepared, as the send gives it, then going up.
        const auto prepared = photoMessage("userPhoto", "PRE_UPLOAD", true);
        // The file is attached to the same message and the cell filled again. PRE_UPLOAD keeps the
        // ring in its waiting look, so the picture appears while the ring goes on as before.
        preparing->setFile(prepared->file());
        cell->setCellWithMessage(preparing, true);
        EXPECT_EQ(shown(), "photo");
        EXPECT_EQ(stateImage(), "");
        EXPECT_TRUE(ring()->shouldLoad);
    }
}

TEST_F(PhotoCellTest, AnEmptyCaptionCollapsesItsSpaceUntilACaptionComes) {
    // Read from a cell that has not been filled yet. Were it 0, the collapsed and the restored
    // space could not be told apart.
    const double spacing = cell->captionTopConstraint.lock()->constant();
    ASSERT_GT(spacing, 0);
    cell->setCellWithMessage(photoMessage("userPhoto", "SYNCED", true, true, true, ""), true);
    EXPECT_EQ(cell->captionTopConstraint.lock()->constant(), 0);
    const auto& elements = *cell->accessibilityElements;
    // An empty caption leaves nothing to read out, so the label drops out of the list and the
    // photo comes first with a label of its own.
    EXPECT_EQ(std::count(elements.begin(), elements.end(), cell->label.lock()), 0);
    EXPECT_EQ(elements.front(), cell->thumbnailView.lock());
    EXPECT_EQ(cell->thumbnailView.lock()->accessibilityLabel(),
              LanguagesManager::localizedStringForKey(QVLanguagesKeys::accessibilityPhotoMessageFromUser));

    cell->setCellWithMessage(photoMessage("userPhoto", "SYNCED", true), true);
    EXPECT_EQ(cell->captionTopConstraint.lock()->constant(), spacing);
    // The list is read anew after the refill; the caption is back in second place.
    const auto& again = *cell->accessibilityElements;
    ASSERT_GE(again.size(), 2u);
    EXPECT_EQ(again[1], cell->label.lock());
}

TEST_F(PhotoCellTest, TheStateImageViewTakesTheRatioOfEachImage) {
    // Held with a strong pointer so that its state can still be read after the cell has swapped it
    // for another constraint.
    auto original = cell->stateImageViewRatioConstraint.lock();
    cell->setStateImageView(FileStateImageName::downloadButton);
    auto ratio = cell->stateImageViewRatioConstraint.lock();
    ASSERT_TRUE(ratio);
    // The button image is 40 by 20, so width over height is 2.0; the square broken image below
    // gives 1.0.
    EXPECT_DOUBLE_EQ(ratio->multiplier(), 2.0);
    EXPECT_TRUE(ratio->isActive());
    // The old ratio has to be off, or two ratios would bind the same view at once.
    EXPECT_FALSE(original->isActive());
    cell->setStateImageView(FileStateImageName::broken);
    EXPECT_DOUBLE_EQ(cell->stateImageViewRatioConstraint.lock()->multiplier(), 1.0);
    // A missing image clears the view like none.
    Image::setNamedLoader([](const std::string&, const std::string&) { return std::optional<Image>(); });
    logs->clear();
    // A name is asked for, but the loader now finds nothing, so the view must end up empty instead
    // of keeping the previous image.
    cell->setStateImageView(FileStateImageName::downloadButton);
    EXPECT_EQ(stateImage(), "");
    EXPECT_EQ(logs->count(LogLevel::DEBUG, "Removing state image view view"), 1u);
}

}  // namespace
}  // namespace orvanta::testing
