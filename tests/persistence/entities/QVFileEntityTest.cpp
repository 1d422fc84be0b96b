/*
 * Checks the life of a file record: creation with a deferred save, which states count as a
 * transfer, thumbnail look-up with caching, and what survives storage. A fake thumbnail source is
 * installed globally for each test and removed afterwards, and its counter shows whether the file
 * asked the source or used what it had kept. Stored fields are checked after a save and refresh,
 * along with a callback that lives only in memory.
 */
#include "persistence/entities/QVFileEntity.h"
#include "persistence/entities/QVMessageEntity.h"
#include "persistence/entities/StoredModelFixture.h"
#include "persistence/services/FileThumbnailSource.h"
#include "platform/foundation/UUID.h"

#include <gtest/gtest.h>

namespace orvanta::testing {
namespace {

using platform::ui::Image;
using FileState = QVFileEntity::FileState;

// Answers a set thumbnail (or none) and counts the questions.
class FakeThumbnails : public FileThumbnailSource {
public:
    std::optional<Image> getThumbnailFromFile(const QVFileEntity&) override {
        // Counted even when there is no answer, so that repeated misses show up.
        ++asked;
        return answer;
    }
    std::optional<Image> answer;
    int asked = 0;
};

class FileEntityTest : public StoredModelTest {
protected:
    void SetUp() override {
        StoredModelTest::SetUp();
        // The test keeps its own pointer so that it can change the answer and read the counter
        // after installation.
        thumbnails = std::make_shared<FakeThumbnails>();
        FileThumbnailSource::install(thumbnails);
    }
    void TearDown() override {
        // The source is shared by the whole process, so it is removed before the base teardown and
        // cannot reach the next test.
        FileThumbnailSource::install(nullptr);
        StoredModelTest::TearDown();
    }
    std::shared_ptr<FakeThumbnails> thumbnails;
};

TEST_F(FileEntityTest, NewFileIsCreatedNowWithAUidAndSavedLater) {
    clock->set(1'650'000'000.25);
    auto file = QVFileEntity::createNewFile();
    auto second = QVFileEntity::createNewFile();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->state(), "CREATED");
    EXPECT_EQ(file->uid().size(), 36u);
    EXPECT_TRUE(platform::foundation::UUID::parse(file->uid()).has_value());
    EXPECT_NE(file->uid(), second->uid());
    EXPECT_EQ(file->creationDate(), platform::foundation::Date(1'650'000'000.25));
    EXPECT_EQ(file->uploadPercentage, 0);
    EXPECT_EQ(file->downloadPercentage, 0);
    EXPECT_FALSE(file->completion || file->failure || file->preUpload || file->preDownload || file->uploading ||
                 file->downloading || file->synced);
    EXPECT_FALSE(file->isTransferring());

    // Creation only schedules the save. Nothing is in the store until the main loop has run, and
    // then both files are.
    EXPECT_EQ(storedCount("QVFileEntity"), 0u);
    runUntilIdle();
    EXPECT_EQ(storedCount("QVFileEntity"), 2u);
}

TEST_F(FileEntityTest, OnlyTheFourTransferStatesCountAsTransferring) {
    struct Case {
        std::optional<std::string> state;
        bool transferring;
    };
    // The match is on exact text: "UPLOADING" is a transfer, "uploading" is not. Finished, failed,
    // empty and absent states are not transfers either.
    const Case cases[] = {
        {std::nullopt, false},     {"CREATED", false},       {"SYNCED", false},         {"NO_FILE", false},
        {"UPLOAD_ERROR", false},   {"DOWNLOAD_ERROR", false}, {"FETCH_ERROR", false},   {"GENERATE_ERROR", false},
        {"uploading", false},      {"", false},               {"PRE_UPLOAD", true},     {"UPLOADING", true},
        {"PRE_DOWNLOAD", true},    {"DOWNLOADING", true},
    };
    auto file = QVFileEntity::createNewFile();
    for (const auto& c : cases) {
        file->setState(c.state);
        EXPECT_EQ(file->isTransferring(), c.transferring) << c.state.value_or("<absent>");
    }
}

// A miss is not remembered, so the first two calls both reach the source. The third finds an image
// and keeps it, and the fourth is served from the file itself, which leaves the counter at 3.
TEST_F(FileEntityTest, ThumbnailIsAskedForUntilFoundAndThenKept) {
    auto file = QVFileEntity::createNewFile();
    EXPECT_FALSE(file->getThumbnailImage().has_value());
    EXPECT_FALSE(file->getThumbnailImage().has_value());
    EXPECT_EQ(thumbnails->asked, 2);

    thumbnails->answer = Image::filled({4, 4}, platform::ui::Color(1, 1, 1, 1));
    const auto found = file->getThumbnailImage();
    EXPECT_EQ(found, thumbnails->answer);
    EXPECT_EQ(file->getThumbnailImage(), found);
    EXPECT_EQ(thumbnails->asked, 3);
}

TEST_F(FileEntityTest, WithoutAFileManagerThereIsNoThumbnail) {
    FileThumbnailSource::install(nullptr);
    auto file = QVFileEntity::createNewFile();
    // Having a path is not enough: with no source installed the result is empty.
    file->setRelativeThumbnailPath("thumbs/x.jpg");
    EXPECT_FALSE(file->getThumbnailImage().has_value());
}

TEST_F(FileEntityTest, StoredFieldsSurviveAndInMemoryOnesStayWithTheObject) {
    auto file = QVFileEntity::createNewFile();
    file->setFileExtension("jpg");
    file->setFileName("photo");
    file->setRelativeFilePath("files/photo.jpg");
    file->setStovraRelativePath("store/abc");
    file->setFileSize(1024.0);
    file->setState(FileState::Synced);
    auto message = DataManager::instance().createObject<QVMessageEntity>(true);
    file->setOwnerMessage(message);
    int synced = 0;
    // A callback is not a stored attribute. It is still there after the refresh because the
    // look-up below returns this same object.
    file->synced = [&] { ++synced; };
    save();
    context->refreshAllObjects();

    auto found = DataManager::instance().getEntityById<QVFileEntity>(file->uid());
    ASSERT_EQ(found, file);
    EXPECT_EQ(found->fileExtension(), "jpg");
    EXPECT_EQ(found->fileSize(), 1024.0);
    EXPECT_EQ(found->state(), "SYNCED");
    EXPECT_EQ(found->ownerMessage(), message);
    // Only the file's side of the relationship was set; the message's side follows from it.
    EXPECT_EQ(message->file(), file);
    ASSERT_TRUE(found->synced);
    found->synced();
    EXPECT_EQ(synced, 1);
    EXPECT_EQ(found->description(), "<QVFileEntity uid: " + file->uid() + ", state: SYNCED>");
}

TEST_F(FileEntityTest, FileStatesReadBackOnlyFromExactTexts) {
    // Relies on the states being numbered from 0 without gaps and on GenerateError being the last.
    // A state added after it is not visited until this bound is moved.
    for (int i = 0; i <= static_cast<int>(FileState::GenerateError); ++i) {
        const auto state = static_cast<FileState>(i);
        EXPECT_EQ(fromRaw<FileState>(rawValue(state)), state);
    }
    EXPECT_FALSE(fromRaw<FileState>("created").has_value());
}

}  // namespace
}  // namespace orvanta::testing
