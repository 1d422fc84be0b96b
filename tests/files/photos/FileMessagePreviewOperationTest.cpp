#include "files/photos/FileMessagePreviewOperation.h"

#include "files/QVFileManager.h"
#include "files/support/FilesTest.h"
#include "platform/foundation/Base64.h"
#include "platform/media/JpegCodec.h"
#include "platform/media/MediaTestSupport.h"
#include "platform/security/Crypto.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

using namespace orvanta;
using orvanta::testing::FileOutcome;
using orvanta::testing::modeOf;
using FileMessage = GeneralResponse::Event::FileMessage;

namespace {

std::string base64(const std::vector<std::uint8_t>& bytes) {
    return platform::foundation::Base64::encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// A real small JPEG whose frame header then claims width x height: the data ends long before
// the picture it announces, as a hostile preview does.
std::vector<std::uint8_t> jpegDeclaring(std::uint16_t width, std::uint16_t height, bool progressive = false) {
    return orvanta::testing::declaringJpegSize(
        platform::media::JpegCodec::encode(orvanta::testing::gradientImage(16, 16), 0.9).data, width, height,
        progressive);
}

class FileMessagePreviewOperationTest : public orvanta::testing::FilesTest {
protected:
    FileOutcome receive(std::optional<std::string> preview, std::optional<std::string> fileType,
                        std::optional<std::string> relativePath = std::string("stovra/path/1"),
                        const std::string& brandID = "b1") {
        FileOutcome outcome;
        manager().prepareFileFromFileMessage(
            brandID, std::make_shared<FileMessage>(std::string("caption"), fileType, preview, relativePath),
            outcome.ready(), outcome.failed());
        EXPECT_TRUE(runUntil([&] { return outcome.calls > 0 && manager().operationCount() == 0; }));
        return outcome;
    }

    const std::vector<std::uint8_t> thumbnail = jpegOf(orvanta::testing::gradientImage(90, 120));
};

TEST_F(FileMessagePreviewOperationTest, PreviewWithOrWithoutDataPrefixBecomesTheThumbnailOfANoFileRecord) {
    for (const std::string& prefix : {std::string("data:image/jpeg;base64,"), std::string()}) {
        SCOPED_TRACE(prefix);
        std::string payload = base64(thumbnail);
        payload.insert(40, "\r\n");  // wrapped text still decodes
        auto outcome = receive(prefix + payload, std::string("jpg"));
        ASSERT_NE(outcome.file, nullptr);
        EXPECT_TRUE(outcome.onMain);
        const auto& file = *outcome.file;
        EXPECT_EQ(file.state(), "NO_FILE");
        EXPECT_EQ(file.fileExtension(), "jpg");
        EXPECT_EQ(file.stovraRelativePath(), "stovra/path/1");
        EXPECT_EQ(file.relativeThumbnailPath(), "b1/Thumbnails/" + file.uid() + ".jpg");
        EXPECT_EQ(file.relativeFilePath(), "b1/Photos/" + file.uid() + ".jpg");
        const auto written = filesFolder() / *file.relativeThumbnailPath();
        EXPECT_EQ(readBytes(written), thumbnail);
        EXPECT_EQ(modeOf(written), 0600u);
        ASSERT_TRUE(file.thumbnailImage.has_value());
        EXPECT_EQ(file.thumbnailImage->pixelWidth(), 90);
        EXPECT_TRUE(filesBelow(filesFolder() / "b1" / "Photos").empty());
    }
}

// Undecodable Base64 ends in "NO_FILE" without thumbnail; bytes that are no picture, or a
// picture declaring more pixels than the decoding limits, are written but give no image.
TEST_F(FileMessagePreviewOperationTest, UndecodableOrHostilePreviewsNeverCrashAndEndInNoFile) {
    auto undecodable = receive(std::string("data:image/jpeg;base64,QUJD="), std::string("jpg"));
    ASSERT_NE(undecodable.file, nullptr);
    EXPECT_EQ(undecodable.file->state(), "NO_FILE");
    EXPECT_FALSE(undecodable.file->relativeThumbnailPath().has_value());
    EXPECT_TRUE(undecodable.file->relativeFilePath().has_value());

    auto notAPicture = receive(base64({'h', 'e', 'l', 'l', 'o'}), std::string("png"));
    ASSERT_NE(notAPicture.file, nullptr);
    EXPECT_EQ(notAPicture.file->state(), "NO_FILE");
    EXPECT_TRUE(notAPicture.file->relativeThumbnailPath().has_value());
    EXPECT_FALSE(notAPicture.file->thumbnailImage.has_value());

    // A PNG header claiming 100,000 x 100,000 pixels.
    std::vector<std::uint8_t> bomb = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                      0x00, 0x01, 0x86, 0xA0, 0x00, 0x01, 0x86, 0xA0, 8, 6, 0, 0, 0, 0, 0, 0, 0};
    auto huge = receive(base64(bomb), std::string("png"));
    ASSERT_NE(huge.file, nullptr);
    EXPECT_EQ(huge.file->state(), "NO_FILE");
    EXPECT_FALSE(huge.file->thumbnailImage.has_value());
}

// Previews of a few hundred bytes claiming pictures of 50 megapixels: each is refused, and
// memory never holds the frames they announce.
TEST_F(FileMessagePreviewOperationTest, TinyPreviewsOfHugePicturesCostNoMemory) {
    const std::vector<std::vector<std::uint8_t>> previews = {
        jpegDeclaring(7000, 7000), jpegDeclaring(8000, 6000), jpegDeclaring(5000, 9990), jpegDeclaring(7000, 7000, true)};
    receive(base64(thumbnail), std::string("jpg"));  // the first operation's own set-up stays out of the count
    const std::size_t growth = orvanta::testing::peakMemoryGrowth([&] {
        for (const auto& preview : previews) {
            ASSERT_LT(preview.size(), 1024u);
            auto outcome = receive(base64(preview), std::string("jpg"));
            ASSERT_NE(outcome.file, nullptr);
            EXPECT_EQ(outcome.file->state(), "NO_FILE");
            EXPECT_FALSE(outcome.file->thumbnailImage.has_value());
        }
    });
    EXPECT_LT(growth, orvanta::testing::memoryBound(std::size_t{10} << 20));
}

// A received file type becomes an extension only when it is 1 to 8 letters and digits.
TEST_F(FileMessagePreviewOperationTest, HostileFileTypesWriteNothingOutsideTheThumbnailsFolder) {
    for (const std::string& type : {std::string("../x"), std::string("a/b"), std::string(300, 'j'),
                                    std::string(".."), std::string("j\0pg", 4)}) {
        SCOPED_TRACE(type.size());
        auto outcome = receive(base64(thumbnail), type);
        ASSERT_NE(outcome.file, nullptr);
        const auto& file = *outcome.file;
        EXPECT_EQ(file.relativeThumbnailPath(), "b1/Thumbnails/" + file.uid());
        EXPECT_EQ(file.relativeFilePath(), "b1/Photos/" + file.uid());
    }
    for (const auto& path : filesBelow(storeFolder.path())) {
        const auto relative = path.lexically_relative(filesFolder());
        if (relative.empty() || *relative.begin() == "..") continue;  // the store and other files of the container
        EXPECT_EQ(relative.parent_path(), std::filesystem::path("b1/Thumbnails")) << path;
    }
    EXPECT_EQ(filesBelow(filesFolder()).size(), 5u);
}

// A brand id that is no single name the file system keeps (a path, a parent, longer than a name
// may be) keeps its photos in a folder named after its digest, inside the files folder; a name
// that fits names its folder as it always did. No brand at all fails with 5007.
TEST_F(FileMessagePreviewOperationTest, EveryBrandIdKeepsItsPreviewInsideTheFilesFolder) {
    const struct {
        std::string brand;
        bool namesItsFolder;
    } cases[] = {
        {"../escape", false}, {"..", false}, {"a/b", false}, {std::string(256, 'c'), false},
        {std::string(255, 'd'), true}, {"Brand-NC", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.brand);
        auto outcome = receive(base64(thumbnail), std::string("jpg"), std::string("p"), c.brand);
        ASSERT_FALSE(outcome.error.has_value()) << outcome.error->localizedDescription();
        ASSERT_NE(outcome.file, nullptr);
        const std::string folder =
            c.namesItsFolder ? c.brand : platform::security::Crypto::sha256Hex(c.brand);
        EXPECT_EQ(outcome.file->relativeThumbnailPath(), folder + "/Thumbnails/" + outcome.file->uid() + ".jpg");
        EXPECT_EQ(outcome.file->relativeFilePath(), folder + "/Photos/" + outcome.file->uid() + ".jpg");
        EXPECT_EQ(readBytes(filesFolder() / *outcome.file->relativeThumbnailPath()), thumbnail);
    }
    EXPECT_FALSE(std::filesystem::exists(filesFolder().parent_path() / "escape"));
    for (const auto& path : filesBelow(storeFolder.path())) {
        const auto relative = path.lexically_relative(filesFolder());
        if (relative.empty() || *relative.begin() == "..") continue;  // the store and other files of the container
        EXPECT_EQ(relative.parent_path().filename(), "Thumbnails") << path;
    }

    auto none = receive(base64(thumbnail), std::string("jpg"), std::string("p"), std::string());
    ASSERT_TRUE(none.error.has_value());
    EXPECT_EQ(none.error->domain(), "FileMessagePreviewOperation");
    EXPECT_EQ(none.error->code(), 5007);
    ASSERT_NE(storedFiles().back(), nullptr);
    EXPECT_EQ(storedFiles().back()->state(), "FETCH_ERROR");
}

// A message without its data is refused inside the call, before the operation is queued, and
// only once: the queued operation ends without a file and without a second report.
TEST_F(FileMessagePreviewOperationTest, MessageWithoutRelativePathIsRefusedWith5005AtOnce) {
    FileOutcome outcome;
    manager().prepareFileFromFileMessage(
        "b1", std::make_shared<FileMessage>(std::nullopt, std::string("jpg"), base64(thumbnail), std::nullopt),
        outcome.ready(), outcome.failed());
    EXPECT_EQ(outcome.calls, 1);
    ASSERT_TRUE(outcome.error.has_value());
    EXPECT_EQ(outcome.error->code(), 5005);
    EXPECT_EQ(outcome.error->domain(), "FileMessagePreviewOperation");
    EXPECT_EQ(outcome.error->stringValue("Message"), "Can't create file without preview data and file type!");
    ASSERT_TRUE(awaitOperations());
    runUntilIdle();
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_TRUE(storedFiles().empty());
}

}  // namespace
