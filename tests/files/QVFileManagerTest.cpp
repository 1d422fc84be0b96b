/*
 * Runs the file manager against a real folder on disk and checks three things after each call: the
 * callbacks, the state of the entity and the files left. The tests build entities with makeFile or
 * storedPhoto, whose paths are relative to filesFolder(), and hand them to manager(). Photo and
 * thumbnail reads answer before the call returns, so their results are checked at once. Refused
 * uploads and the deletion of the whole folder answer later and have to be waited for. The photo
 * cache shows only indirectly, by whether a photo can still be read once its file is gone.
 */
#include "files/QVFileManager.h"

#include "files/support/FilesTest.h"
#include "persistence/data/ConversationDiskCleaner.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/UUID.h"
#include "platform/media/MediaTestSupport.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace orvanta;
using orvanta::testing::FileOutcome;
using orvanta::testing::LogCapture;
using platform::ui::Image;

namespace {

class QVFileManagerTest : public orvanta::testing::FilesTest {
protected:
    // Does not save: a test that needs a clean context calls saveData itself. A nullopt state is a
    // case of its own, used for files that never had one.
    std::shared_ptr<QVFileEntity> makeFile(std::optional<std::string> state) {
        auto file = DataManager::instance().createObject<QVFileEntity>(true);
        file->setUid(platform::foundation::UUID().uuidString());
        file->setState(std::move(state));
        return file;
    }

    // A stored photo with its files on disk.
    std::shared_ptr<QVFileEntity> storedPhoto(const std::string& brand, const std::string& name) {
        auto file = makeFile(std::string("SYNCED"));
        file->setRelativeFilePath(brand + "/Photos/" + name);
        file->setRelativeThumbnailPath(brand + "/Thumbnails/" + name);
        // The photo is 80 pixels wide and the thumbnail 12, so a width check tells which of the
        // two files was read.
        writeBytes(filesFolder() / *file->relativeFilePath(), jpegOf(orvanta::testing::gradientImage(80, 60)));
        writeBytes(filesFolder() / *file->relativeThumbnailPath(), thumbnailBytes);
        return file;
    }

    // Kept as a member so that the bytes written by storedPhoto can be compared with what the
    // manager hands back.
    const std::vector<std::uint8_t> thumbnailBytes = jpegOf(orvanta::testing::solidImage(12, 9, 10, 20, 30));
};

// The state of every transfer that an exit cut off, after the next start.
TEST_F(QVFileManagerTest, StartUpRepairsTransfersCutOffByAnExit) {
    // Each row holds the state before and the state expected after. Only the four exact upper-case
    // transfer states change; "uploading" and "Downloading" stay as they are because the match is
    // case-sensitive, and a file without a state gets none.
    const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> table = {
        {"PRE_UPLOAD", "UPLOAD_ERROR"},         {"UPLOADING", "UPLOAD_ERROR"},
        {"PRE_DOWNLOAD", "DOWNLOAD_ERROR"},     {"DOWNLOADING", "DOWNLOAD_ERROR"},
        {"SYNCED", "SYNCED"},                   {"CREATED", "CREATED"},
        {"NO_FILE", "NO_FILE"},                 {"uploading", "uploading"},
        {"Downloading", "Downloading"},         {std::nullopt, std::nullopt},
    };
    std::vector<std::shared_ptr<QVFileEntity>> files;
    for (const auto& row : table) files.push_back(makeFile(row.first));
    // Leaves nothing pending in the context, so the hasChanges check below tells whether the
    // repair saved its own edits.
    DataManager::instance().saveData();

    manager().detectInactiveFileStates();
    runUntilIdle();
    EXPECT_FALSE(context->hasChanges());
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(files[i]->state(), table[i].second) << table[i].first.value_or("nil");
    }
}

TEST_F(QVFileManagerTest, RejectedUploadTypesFailLaterWithAnError) {
    struct Case {
        std::optional<std::string> extension;
        std::string message;
        // A missing type moves the file to GENERATE_ERROR, while a type that is present but
        // refused leaves it in CREATED.
        std::optional<std::string> stateAfter;
    };
    // Messages are compared whole, so their spelling here must match the manager's letter for
    // letter.
    const std::vector<Case> cases = {
        {std::nullopt, "Cannot upload file - no file type", "GENERATE_ERROR"},
        {"png", "Cannot upload file - invlid file type", "CREATED"},
        {"HEIC", "Cannot upload file - invlid file type", "CREATED"},
        {"JPEG", "Cannot upload file - invlid file type", "CREATED"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extension.value_or("nil"));
        // A new entity for each case, since the first case changes the state.
        auto file = makeFile(std::string("CREATED"));
        file->setFileExtension(c.extension);
        FileOutcome outcome;
        manager().uploadFile(file, "path", "sig", "1", outcome.ready(), outcome.failed());
        // The failure must not arrive inside uploadFile itself; it comes once the main queue runs.
        EXPECT_EQ(outcome.calls, 0);
        runUntilIdle();
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_TRUE(outcome.onMain);
        // Stops the test here, because the lines below dereference the error.
        ASSERT_TRUE(outcome.error.has_value());
        EXPECT_EQ(outcome.error->domain(), "QVFileManager");
        EXPECT_EQ(outcome.error->code(), static_cast<long>(QVFileManagerErrors::InvalidFileType));
        EXPECT_EQ(outcome.error->stringValue("Message"), c.message);
        EXPECT_EQ(file->state(), c.stateAfter);
    }
    // Upper case matters: "PNG" is allowed, while "png" was refused above.
    EXPECT_TRUE(QVFileManager::allowedFileType("PNG").has_value());
    EXPECT_FALSE(QVFileManager::allowedFileType("jpg").has_value());
}

TEST_F(QVFileManagerTest, FullPhotosAreReadOnceAndServedFromTheCache) {
    auto file = storedPhoto("b1", "p.JPG");
    std::optional<Image> first;
    manager().getPhotoFromFile(file, [&](const std::optional<Image>& image) { first = image; }, nullptr);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->pixelWidth(), 80);
    // Pruned from disk afterwards, it still comes from the cache.
    std::filesystem::remove(filesFolder() / "b1/Photos/p.JPG");
    // A separate variable, so the result of the first read cannot pass for that of the second.
    std::optional<Image> second;
    manager().getPhotoFromFile(file, [&](const std::optional<Image>& image) { second = image; }, nullptr);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->pixelData(), first->pixelData());

    // Missing from disk and cache: a completion without image; no path: failure 1000.
    auto missing = makeFile(std::string("SYNCED"));
    missing->setRelativeFilePath(std::string("b1/Photos/none.JPG"));
    // Counted because the check inside the callback would pass unnoticed if the callback never
    // ran.
    int completions = 0;
    manager().getPhotoFromFile(missing, [&](const std::optional<Image>& image) {
        ++completions;
        EXPECT_FALSE(image.has_value());
    }, nullptr);
    EXPECT_EQ(completions, 1);
    std::optional<platform::foundation::Error> error;
    // This entity has no relative path, so only the failure callback is expected and the
    // completion can be null.
    manager().getPhotoFromFile(makeFile(std::nullopt), nullptr, [&](const auto& e) { error = e; });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code(), 1000);
}

TEST_F(QVFileManagerTest, Base64PreviewOfTheThumbnail) {
    auto file = storedPhoto("b1", "p.JPG");
    std::string text;
    manager().getBase64ThumbnailString(file, [&](const std::string& t) { text = t; }, nullptr);
    const std::string prefix = "data:image/jpeg;base64,";
    // Searching backwards from position 0 can match only at the start, which makes this a
    // starts-with test.
    ASSERT_EQ(text.rfind(prefix, 0), 0u);
    const auto decoded = platform::foundation::Base64::decode(text.substr(prefix.size()));
    ASSERT_TRUE(decoded.has_value());
    // Equal bytes show that the thumbnail file is encoded as it stands, without being compressed
    // again.
    EXPECT_EQ(std::vector<std::uint8_t>(decoded->begin(), decoded->end()), thumbnailBytes);

    writeBytes(filesFolder() / "b1/Thumbnails/empty.JPG", {});
    file->setRelativeThumbnailPath(std::string("b1/Thumbnails/empty.JPG"));
    manager().getBase64ThumbnailString(file, [&](const std::string& t) { text = t; }, nullptr);
    // An empty file counts as success and gives the bare prefix. The variable still held the
    // longer text of the first call, so equality also proves that the callback ran.
    EXPECT_EQ(text, prefix);

    struct Case {
        std::optional<std::string> thumbnail;
        long code;
    };
    // No path at all gives 1000; a path to a file that does not exist and one that climbs out of
    // the folder both give 1002.
    for (const Case& c : {Case{std::nullopt, 1000}, Case{"b1/Thumbnails/none.JPG", 1002},
                          Case{"../../outside.JPG", 1002}}) {
        file->setRelativeThumbnailPath(c.thumbnail);
        std::optional<platform::foundation::Error> error;
        manager().getBase64ThumbnailString(file, nullptr, [&](const auto& e) { error = e; });
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->code(), c.code);
    }
}

TEST_F(QVFileManagerTest, ThumbnailOfAStoredFileIsReadThroughTheFileStore) {
    auto file = storedPhoto("b1", "p.JPG");
    const auto thumbnail = file->getThumbnailImage();
    ASSERT_TRUE(thumbnail.has_value());
    EXPECT_EQ(thumbnail->pixelWidth(), 12);

    // Drops earlier lines so that the one counted below comes from the unreadable thumbnail.
    LogCapture::shared()->clear();
    writeBytes(filesFolder() / "b1/Thumbnails/bad.JPG", {'n', 'o'});
    file->setRelativeThumbnailPath(std::string("b1/Thumbnails/bad.JPG"));
    // Bytes that are not an image give an empty result and one log line with code 1003, not an
    // exception.
    EXPECT_FALSE(manager().getThumbnailFromFile(*file).has_value());
    const auto lines = LogCapture::shared()->lines(LogLevel::INFO, "Couldn't load thumbnail: ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("1003"), std::string::npos);
}

// Removing a conversation's photos goes through the file store, and never outside its folder.
TEST_F(QVFileManagerTest, DeletingAFileRemovesItsPhotoAndThumbnailOnlyInsideTheFolder) {
    auto file = storedPhoto("b1", "p.JPG");
    std::optional<Image> cached;
    // Puts the photo in the cache first, so the read after the deletion shows that the cached copy
    // went along with the file.
    manager().getPhotoFromFile(file, [&](const std::optional<Image>& image) { cached = image; }, nullptr);
    ConversationDiskCleaner::current()->deleteFileFromDisk(file);
    EXPECT_TRUE(filesBelow(filesFolder()).empty());
    bool stillCached = false;
    manager().getPhotoFromFile(file, [&](const std::optional<Image>& image) { stillCached = image.has_value(); },
                               nullptr);
    EXPECT_FALSE(stillCached);

    const auto outside = storeFolder.path() / "victim.txt";
    writeBytes(outside, {'k', 'e', 'e', 'p'});
    auto hostile = makeFile(std::string("SYNCED"));
    hostile->setRelativeFilePath((std::filesystem::path("..") / ".." / ".." / "victim.txt").string());
    // Joining a folder with an absolute path yields the absolute path alone, so a plain join would
    // land on the outside file. The relative path above tries the same by climbing up.
    hostile->setRelativeThumbnailPath(outside.string());
    manager().deleteFileFromDisk(hostile);
    EXPECT_TRUE(std::filesystem::exists(outside));
}

TEST_F(QVFileManagerTest, DeletingTheWholeFolderEmptiesTheCacheAndReportsOnTheDiskQueue) {
    auto file = storedPhoto("b1", "p.JPG");
    manager().getPhotoFromFile(file, [](const std::optional<Image>&) {}, nullptr);
    // Atomic because the completion runs off the main thread while the test polls from it.
    std::atomic<int> completions{0};
    std::atomic<bool> onMain{false};
    manager().deleteAllFilesFromDisk(
        [&] {
            // Stored before the counter goes up, so a test that sees the count of 1 also sees this
            // value.
            onMain = platform::dispatch::isMainThread();
            ++completions;
        },
        [](const auto&) { ADD_FAILURE(); });
    ASSERT_TRUE(runUntil([&] { return completions.load() == 1; }));
    EXPECT_FALSE(onMain.load());
    // The folder itself goes, not just its contents.
    EXPECT_FALSE(std::filesystem::exists(filesFolder()));
    // Starts as true, so a callback that never came would fail the check.
    bool found = true;
    manager().getPhotoFromFile(file, [&](const std::optional<Image>& image) { found = image.has_value(); }, nullptr);
    EXPECT_FALSE(found);

    // No folder at all: still a completion.
    manager().deleteAllFilesFromDisk([&] { ++completions; }, [](const auto&) { ADD_FAILURE(); });
    // The counter carries on from the first deletion, hence 2.
    ASSERT_TRUE(runUntil([&] { return completions.load() == 2; }));
}

}  // namespace
