/*
 * Takes picker info through QVFileManager::prepareFile and checks the photo, the thumbnail, the
 * stored entity and the errors that come out. Each test builds an ImageInfo, hands it to the
 * manager with the callbacks of a FileOutcome and runs the loop until the operation has ended. The
 * fixture installs a LocalPhotoLibrary as the shared library. The failure and cancellation tests
 * put a HeldPhotoLibrary in its place, so that they choose the moment the image data arrives and
 * can change folders just before it. The shared library is process-wide state, so each test sets
 * it before it calls prepareFile.
 */
#include "files/photos/GeneratePhotoOperation.h"

#include "files/QVFileManager.h"
#include "files/support/FilesTest.h"
#include "persistence/values/UploadInfo.h"
#include "platform/media/ImageCodec.h"
#include "platform/media/LocalPhotoLibrary.h"
#include "platform/media/MediaTestSupport.h"
#include "platform/ui/controllers/ImagePickerController.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

using namespace orvanta;
using orvanta::testing::FileOutcome;
using orvanta::testing::modeOf;
using orvanta::testing::HeldPhotoLibrary;
using platform::media::ImageCodec;
using platform::media::LocalPhotoLibrary;
using platform::media::PhotoLibrary;
using platform::ui::Image;
namespace Key = platform::ui::ImagePickerInfoKey;

namespace {

class GeneratePhotoOperationTest : public orvanta::testing::FilesTest {
protected:
    void SetUp() override {
        // The base has to go first: its SetUp sets the shared library to null, which would undo
        // the one installed below.
        FilesTest::SetUp();
        library = std::make_shared<LocalPhotoLibrary>();
        PhotoLibrary::setShared(library);
    }

    // Runs one preparation to its end. The callbacks write into the local outcome through its
    // address, so the method waits for them before it returns the value.
    FileOutcome prepare(UploadInfo::ImageInfo info, const std::string& brandID = "brand-1") {
        FileOutcome outcome;
        manager().prepareFile(UploadInfo(std::move(info), brandID), outcome.ready(), outcome.failed());
        // One report is not enough to stop on: the operation count must be zero too, so that
        // nothing of this preparation is still running when the caller looks at the files or
        // starts the next one.
        EXPECT_TRUE(runUntil([&] { return outcome.calls > 0 && manager().operationCount() == 0; }));
        return outcome;
    }

    // Takes the reference URL route: the bytes become an asset of the local library and only its
    // URL goes into the info. The name given here is the one the tests expect back from
    // fileName().
    FileOutcome prepareBytes(std::vector<std::uint8_t> bytes, const std::string& brandID = "brand-1") {
        return prepare({{Key::referenceURL, library->addImageData(std::move(bytes), "IMG_0001.JPG")}}, brandID);
    }

    std::shared_ptr<LocalPhotoLibrary> library;
};

TEST_F(GeneratePhotoOperationTest, A4000x3000PhotoIsStoredAs800x600JpegWithABlurredThumbnail) {
    // Both sides shrink by the same factor: 4000 / 5 = 800 and 3000 / 5 = 600. The thumbnail keeps
    // the 4:3 shape as well, at 120 by 90.
    const Image picture = orvanta::testing::gradientImage(4000, 3000);
    auto outcome = prepareBytes(jpegOf(picture));
    ASSERT_EQ(outcome.calls, 1);
    ASSERT_FALSE(outcome.error.has_value()) << outcome.error->localizedDescription();
    ASSERT_NE(outcome.file, nullptr);
    EXPECT_TRUE(outcome.onMain);
    const auto& file = *outcome.file;
    EXPECT_EQ(file.state(), "CREATED");
    EXPECT_EQ(file.fileName(), "IMG_0001.JPG");
    EXPECT_EQ(file.fileExtension(), "JPG");
    // On disk the uid names both files, so two pictures called IMG_0001.JPG do not meet in one
    // folder. The picked name lives on only in fileName().
    EXPECT_EQ(file.relativeFilePath(), "brand-1/Photos/" + file.uid() + ".JPG");
    EXPECT_EQ(file.relativeThumbnailPath(), "brand-1/Thumbnails/" + file.uid() + ".JPG");

    const auto photoPath = filesFolder() / *file.relativeFilePath();
    const auto photoBytes = readBytes(photoPath);
    // The size is that of the stored photo after compression, not of the data that was picked.
    EXPECT_EQ(file.fileSize(), static_cast<double>(photoBytes.size()));
    const auto photo = ImageCodec::readInfo(photoBytes);
    ASSERT_TRUE(photo.has_value());
    EXPECT_EQ(photo->format, platform::media::ImageFormat::jpeg);
    EXPECT_EQ(photo->width, 800u);
    EXPECT_EQ(photo->height, 600u);

    const auto thumbnailPath = filesFolder() / *file.relativeThumbnailPath();
    const auto thumbnail = ImageCodec::decodeFile(thumbnailPath);
    ASSERT_TRUE(thumbnail.ok());
    EXPECT_EQ(thumbnail.image.pixelWidth(), 120);
    EXPECT_EQ(thumbnail.image.pixelHeight(), 90);
    ASSERT_TRUE(file.thumbnailImage.has_value());
    // Blurred: the hard edges of the picture's checker pattern are gone from the thumbnail.
    const auto sharp = ImageCodec::decode(jpegOf(orvanta::testing::gradientImage(120, 90)));
    // The reference is drawn by the same generator at the thumbnail's own size and also passes
    // through JPEG, so the two can be compared pixel by pixel. At least one channel has to differ
    // by more than 20.
    EXPECT_GT(orvanta::testing::maxChannelDifference(sharp.image, thumbnail.image), 20);

    // Private to the application: folders 0700, files 0600.
    EXPECT_EQ(modeOf(photoPath), 0600u);
    EXPECT_EQ(modeOf(thumbnailPath), 0600u);
    EXPECT_EQ(modeOf(photoPath.parent_path()), 0700u);
    EXPECT_EQ(modeOf(thumbnailPath.parent_path()), 0700u);
    EXPECT_EQ(modeOf(filesFolder() / "brand-1"), 0700u);
    // Photo and thumbnail share a single stored row.
    EXPECT_EQ(storedFiles().size(), 1u);
}

TEST_F(GeneratePhotoOperationTest, SmallDataIsKeptByteForByteAndSmallPicturesKeepTheirSize) {
    const auto tiny = jpegOf(orvanta::testing::solidImage(8, 8, 200, 30, 30));
    // Guards the premise of the test: up to 3072 bytes the data is stored as it came. If the
    // encoder produced more, the comparison of bytes below would fail for the wrong reason.
    ASSERT_LE(tiny.size(), 3072u);
    auto small = prepareBytes(tiny);
    ASSERT_NE(small.file, nullptr);
    EXPECT_EQ(readBytes(filesFolder() / *small.file->relativeFilePath()), tiny);
    EXPECT_EQ(small.file->fileSize(), static_cast<double>(tiny.size()));

    // Over 3 KiB it is compressed again but never enlarged.
    auto portrait = prepareBytes(jpegOf(orvanta::testing::gradientImage(500, 700)));
    ASSERT_NE(portrait.file, nullptr);
    const auto info = ImageCodec::readInfo(readBytes(filesFolder() / *portrait.file->relativeFilePath()));
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->width, 500u);
    // A height of 700 also shows that the limit is no fixed box of 800 by 600, which would have
    // shrunk this portrait to about 429 by 600.
    EXPECT_EQ(info->height, 700u);
}

TEST_F(GeneratePhotoOperationTest, CameraImageAndFilePathRoutes) {
    // Without a reference URL the image itself is the source. It brings no file name, so the name
    // is made from the uid, with a lower-case extension there and an upper-case one in the path.
    auto camera = prepare({{Key::originalImage, orvanta::testing::gradientImage(640, 480)}});
    ASSERT_NE(camera.file, nullptr);
    EXPECT_EQ(camera.file->fileName(), camera.file->uid() + ".jpg");
    EXPECT_EQ(camera.file->relativeFilePath(), "brand-1/Photos/" + camera.file->uid() + ".JPG");

    // A host on Linux hands over a picture as a file path; the reference URL wins over an image.
    const auto picked = storeFolder.path() / "holiday photo.png";
    writeBytes(picked, ImageCodec::encode(orvanta::testing::gradientImage(300, 200),
                                          platform::media::ImageFormat::png).data);
    // The 10 by 10 image is a decoy. A stored width of 300 proves that the file behind the URL was
    // used.
    auto fromFile = prepare({{Key::referenceURL, "file://" + picked.string()},
                             {Key::originalImage, orvanta::testing::gradientImage(10, 10)}});
    ASSERT_NE(fromFile.file, nullptr);
    EXPECT_EQ(fromFile.file->fileName(), "holiday photo.png");
    const auto info = ImageCodec::readInfo(readBytes(filesFolder() / *fromFile.file->relativeFilePath()));
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->width, 300u);
    // Two, because the camera photo from the start of this test lies in the same folder.
    EXPECT_EQ(filesBelow(filesFolder() / "brand-1" / "Photos").size(), 2u);
}

// A picked file holding a small picture followed by 60 MB is read as it is decoded: preparing it
// costs what the picture needs, never the file's size. Measured in a process of its own.
TEST_F(GeneratePhotoOperationTest, APaddedPictureFileCostsWhatItsPictureNeeds) {
    // The variable tells two runs of this same test apart. Without it the test only starts itself
    // again in a child process and expects 0 back; with it the measurement below runs, where
    // memory peaks of earlier tests cannot hide the growth.
    if (!std::getenv("ORVANTA_MEMORY_CHILD")) {
        // The first argument must follow any renaming of this test, since it selects what the
        // child runs, and the second must match the variable read above.
        EXPECT_EQ(orvanta::testing::runTestInChild(
                      "GeneratePhotoOperationTest.APaddedPictureFileCostsWhatItsPictureNeeds", "ORVANTA_MEMORY_CHILD"),
                  0);
        return;
    }
    // A first preparation: what the queue, the codecs and the store set up stays out of the count.
    ASSERT_NE(prepareBytes(jpegOf(orvanta::testing::gradientImage(200, 100))).file, nullptr);
    const auto picked = storeFolder.path() / "padded.jpg";
    writeBytes(picked, jpegOf(orvanta::testing::gradientImage(64, 48)));
    // Grows the file by 60 << 20 = 62,914,560 bytes behind the end of the JPEG data, so the
    // picture stays readable and only the file's length changes.
    std::filesystem::resize_file(picked, std::filesystem::file_size(picked) + (std::size_t{60} << 20));

    // Declared outside the measured function so that the result outlives it. The stored photo is
    // read back only after the measurement, so that readBytes adds nothing to the growth.
    FileOutcome outcome;
    const std::size_t growth = orvanta::testing::peakMemoryGrowth(
        [&] { outcome = prepare({{Key::referenceURL, "file://" + picked.string()}}); });
    std::printf("[ measure ] photo of 60 MB prepared from a file: %zu KB\n", growth >> 10);
    ASSERT_NE(outcome.file, nullptr);
    const auto photo = ImageCodec::readInfo(readBytes(filesFolder() / *outcome.file->relativeFilePath()));
    ASSERT_TRUE(photo.has_value());
    EXPECT_EQ(photo->width, 64u);
    EXPECT_EQ(photo->height, 48u);
    // The base figure is 10 MiB, a sixth of the padding, so loading the whole file even once would
    // show.
    EXPECT_LT(growth, orvanta::testing::memoryBound(std::size_t{10} << 20)) << growth << " bytes";
}

// Every failure: the error as reported, a stored file in "GENERATE_ERROR", one call on main.
TEST_F(GeneratePhotoOperationTest, FailureTable) {
    // One row of the table. setUp runs when its turn in the loop comes, not when the table is
    // built: it arranges the disk and the held library for this case and returns the picker info.
    struct Case {
        const char* name;
        std::function<UploadInfo::ImageInfo(GeneratePhotoOperationTest&)> setUp;
        const char* domain;
        long code;
        std::string message;
        // True for failures in the thumbnail step, which comes after the photo has been written:
        // that photo is expected to remain on disk.
        bool photoStays;
    };
    // The cases capture this pointer and share the one library, so each changes the same object
    // that the loop installs and resets.
    auto held = std::make_shared<HeldPhotoLibrary>();
    const auto big = jpegOf(orvanta::testing::gradientImage(400, 300));
    // Replaces a folder by a file once the operation made it, so that writing into it fails.
    auto blockFolder = [](const char* container) {
        const auto folder = QVFileManager::filesDirectoryPath() / "brand-1" / container;
        // The folder has to go first, since a file cannot be opened for writing at a path where a
        // directory stands.
        std::filesystem::remove_all(folder);
        std::ofstream(folder) << "in the way";
    };
    const std::vector<Case> cases = {
        {"photos folder",
         [](auto& t) {
             // writeBytes makes the brand folder and then a regular file named Photos, so the
             // operation finds the name taken when it wants to create its directory.
             t.writeBytes(t.filesFolder() / "brand-1" / "Photos", {1});
             return UploadInfo::ImageInfo{{Key::originalImage, orvanta::testing::gradientImage(50, 50)}};
         },
         "GeneratePhotoOperation", 4003, "Failed to create photos container directory", false},
        {"thumbnails folder",
         [](auto& t) {
             t.writeBytes(t.filesFolder() / "brand-1" / "Thumbnails", {1});
             return UploadInfo::ImageInfo{{Key::originalImage, orvanta::testing::gradientImage(50, 50)}};
         },
         "GeneratePhotoOperation", 4004, "Failed to create thumbnails container directory", false},
        {"no picture", [](auto&) { return UploadInfo::ImageInfo{{"other", 1}}; }, "QVFileManager", 4006,
         "Failed to retrieve UIImagePickerControllerReferenceURL", false},
        {"no asset",
         [](auto&) { return UploadInfo::ImageInfo{{Key::referenceURL, std::string("file:///no/such/picture.jpg")}}; },
         "GeneratePhotoOperation", 4006, "Image Asset is nil!", false},
        {"no data",
         [held](auto&) {
             // With no data the held library passes an empty optional to the handler, while the
             // asset itself was found. This separates the case from the one above, which ends at
             // the asset.
             held->data.reset();
             return UploadInfo::ImageInfo{{Key::referenceURL, std::string("assets-library://1")}};
         },
         "GeneratePhotoOperation", 4006, "ImageData and Asset Info are invalid for imageURL: assets-library://1", false},
        {"camera image without pixels",
         [](auto&) { return UploadInfo::ImageInfo{{Key::originalImage, Image(platform::ui::Size{40, 40})}}; },
         "QVFileManager", 4006, "Failed to retrieve create Image data from UIImage", false},
        {"large data that is no picture",
         [held](auto&) {
             // 5000 bytes are above the 3072 kept as they are, so the data has to be decoded for
             // compression. That fails before a photo is written, hence code 4001.
             held->data = std::vector<std::uint8_t>(5000, 0x41);
             return UploadInfo::ImageInfo{{Key::referenceURL, std::string("assets-library://2")}};
         },
         "GeneratePhotoOperation", 4001, "Failed to create photo", false},
        {"photo cannot be written",
         [held, big, blockFolder](auto&) {
             held->data = big;
             // The folder is blocked only at the answer, because the operation has created its
             // folders by the time it asks for the data. Blocking it earlier would end in 4003
             // instead.
             held->beforeAnswer = [blockFolder] { blockFolder("Photos"); };
             return UploadInfo::ImageInfo{{Key::referenceURL, std::string("assets-library://3")}};
         },
         "GeneratePhotoOperation", 4001, "Failed to create photo", false},
        {"small data that is no picture",
         [held](auto&) {
             // 100 bytes are below the limit of 3072 and are stored without decoding, so the photo
             // step succeeds. The thumbnail is the first step that needs a picture, hence code
             // 4002 and a photo that stays. Compare the 5000 bytes above.
             held->data = std::vector<std::uint8_t>(100, 0x41);
             return UploadInfo::ImageInfo{{Key::referenceURL, std::string("assets-library://4")}};
         },
         "GeneratePhotoOperation", 4002, "Failed to create thumbnail", true},
        {"thumbnail cannot be written",
         [held, big, blockFolder](auto&) {
             held->data = big;
             // By the time the thumbnail fails the photo has already been written, so it is
             // expected to stay.
             held->beforeAnswer = [blockFolder] { blockFolder("Thumbnails"); };
             return UploadInfo::ImageInfo{{Key::referenceURL, std::string("assets-library://5")}};
         },
         "GeneratePhotoOperation", 4002, "Failed to create thumbnail", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the blocking files of the previous case, which would otherwise make the next one
        // fail at the folders.
        std::filesystem::remove_all(filesFolder());
        // Back to neutral before setUp runs, because a case sets only the fields it needs and
        // would otherwise inherit data or a blocking hook from the one before.
        held->data.reset();
        held->beforeAnswer = nullptr;
        // Tied to the text of the case's name: renaming "no asset" in the table must be matched
        // here.
        held->knowsAsset = std::string(c.name) != "no asset";
        PhotoLibrary::setShared(held);
        auto info = c.setUp(*this);
        FileOutcome outcome;
        manager().prepareFile(UploadInfo(std::move(info), "brand-1"), outcome.ready(), outcome.failed());
        // Cases that fail at the folders or without an asset never ask for data, so the wait ends
        // on a request or on a report, whichever comes.
        ASSERT_TRUE(runUntil([&] { return held->hasRequest() || outcome.calls > 0; }));
        // Harmless where no request was made: the held handler is empty then, and the hook is set
        // only by cases that do reach the request.
        held->answer();
        ASSERT_TRUE(runUntil([&] { return outcome.calls > 0 && manager().operationCount() == 0; }));
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_TRUE(outcome.onMain);
        ASSERT_TRUE(outcome.error.has_value());
        EXPECT_EQ(outcome.error->domain(), c.domain);
        EXPECT_EQ(outcome.error->code(), c.code);
        EXPECT_EQ(outcome.error->stringValue("Message"), c.message);
        const auto stored = storedFiles();
        ASSERT_FALSE(stored.empty());
        EXPECT_EQ(stored.back()->state(), "GENERATE_ERROR");
        // Where Photos is itself a regular file, listing it fails and yields an empty result, so
        // the expected 0 holds for those cases too.
        const auto photos = filesBelow(filesFolder() / "brand-1" / "Photos");
        EXPECT_EQ(photos.size(), c.photoStays ? 1u : 0u);
        // Only the folder is wiped at the start of a round, not the store. Without this,
        // stored.back() in the next round could be a row of this one.
        for (const auto& file : stored) DataManager::instance().deleteManagedObject(file);
    }
}

// A reset cancels a preparation whose files are written but not yet reported: nothing of it stays.
TEST_F(GeneratePhotoOperationTest, CancelledPreparationLeavesNoFileAndNoStoredRow) {
    auto held = std::make_shared<HeldPhotoLibrary>();
    held->data = jpegOf(orvanta::testing::gradientImage(400, 300));
    PhotoLibrary::setShared(held);
    FileOutcome outcome;
    manager().prepareFile(UploadInfo({{Key::referenceURL, std::string("assets-library://9")}}, "brand-1"),
                          outcome.ready(), outcome.failed());
    ASSERT_TRUE(runUntil([&] { return held->hasRequest(); }));
    held->answer();  // writes the photo and the thumbnail here; the report waits on the main queue
    // The photo and the thumbnail. This proves that there is something to clean up when the reset
    // comes.
    EXPECT_EQ(filesBelow(filesFolder()).size(), 2u);

    // Has to follow the answer with no turn of the main loop between them, or the waiting report
    // would be delivered and there would be nothing left to cancel.
    manager().clearManager();
    ASSERT_TRUE(awaitOperations());
    // Drains what is still queued, so that a report wrongly delivered after the reset would be
    // counted below.
    runUntilIdle();
    EXPECT_EQ(outcome.calls, 0);
    EXPECT_TRUE(filesBelow(filesFolder()).empty());
    EXPECT_TRUE(storedFiles().empty());
}

}  // namespace
