/*
 * Asks a LocalPhotoLibrary for pictures by reference: fetchAsset turns the reference into an
 * asset, and requestImageData delivers its bytes and info to a handler. The handler may run on
 * another thread, so Answer stores what arrives under a mutex and await() blocks until it is
 * there. The tests read the stored fields only after await() has returned true.
 */
#include "platform/media/LocalPhotoLibrary.h"
#include "platform/media/PhotoLibrary.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

using platform::media::LocalPhotoLibrary;
using platform::media::PhotoLibrary;

namespace {

// Serves one request: answered is never reset, and handler() captures this, so the Answer must
// outlive the call it waits for.
struct Answer {
    std::mutex mutex;
    std::condition_variable done;
    bool answered = false;
    std::optional<platform::media::PhotoData> data;
    std::optional<PhotoLibrary::Info> info;

    PhotoLibrary::ImageDataHandler handler() {
        return [this](auto d, auto i) {
            std::lock_guard lock(mutex);
            data = std::move(d);
            info = std::move(i);
            answered = true;
            done.notify_all();
        };
    }
    bool await() {
        std::unique_lock lock(mutex);
        // The predicate also covers an answer that came before the wait began; ten seconds without
        // one give false instead of a hang.
        return done.wait_for(lock, std::chrono::seconds(10), [this] { return answered; });
    }
    // Needs info to be set and to hold a std::string under FileURLKey; any_cast throws on another
    // type.
    std::string fileURL() { return std::any_cast<std::string>(info->at(PhotoLibrary::FileURLKey)); }
};

TEST(LocalPhotoLibraryTest, PicturesAreFilesByURLOrPathOrBytesHandedOver) {
    orvanta::testing::TemporaryDirectory folder;
    const auto path = folder.path() / "IMG 1.jpg";
    std::ofstream(path, std::ios::binary) << "jpeg bytes";
    LocalPhotoLibrary library;

    // The space is given unescaped and the scheme in either case, yet the URL handed back is the
    // same each time, with the space as %20.
    for (const std::string& reference : {"file://" + path.string(), "FILE://" + path.string(), path.string()}) {
        const auto asset = library.fetchAsset(reference);
        ASSERT_TRUE(asset.has_value()) << reference;
        Answer answer;
        library.requestImageData(*asset, answer.handler());
        ASSERT_TRUE(answer.await());
        ASSERT_TRUE(answer.data.has_value());
        const auto bytes = answer.data->bytes();
        ASSERT_TRUE(bytes.has_value());
        EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "jpeg bytes");
        EXPECT_EQ(answer.fileURL(), "file://" + (folder.path() / "IMG%201.jpg").string());
    }

    const std::string named = library.addImageData({1, 2, 3}, "picked 1.png");
    const auto asset = library.fetchAsset(named);
    ASSERT_TRUE(asset.has_value());
    Answer answer;
    library.requestImageData(*asset, answer.handler());
    ASSERT_TRUE(answer.await());
    ASSERT_TRUE(answer.data.has_value());
    EXPECT_EQ(answer.data->bytes(), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(answer.fileURL().substr(answer.fileURL().rfind('/') + 1), "picked%201.png");

    // A relative path, a missing file, a folder and a memory reference never handed out are no
    // assets.
    for (const std::string& unknown : {std::string("relative.jpg"), (folder.path() / "none.jpg").string(),
                                       folder.path().string(), std::string(LocalPhotoLibrary::MemoryScheme) + "x"}) {
        EXPECT_FALSE(library.fetchAsset(unknown).has_value()) << unknown;
    }
}

TEST(LocalPhotoLibraryTest, AFileBeyondTheByteLimitGivesNoData) {
    orvanta::testing::TemporaryDirectory folder;
    const auto path = folder.path() / "big.jpg";
    std::ofstream(path, std::ios::binary) << std::string(2048, 'x');
    platform::media::ImageLimits limits;
    limits.maxBytes = 1024;
    LocalPhotoLibrary library(limits);
    // The limit does not apply here: the 2048-byte file is still found, and only the request for
    // its data comes back empty.
    const auto asset = library.fetchAsset(path.string());
    ASSERT_TRUE(asset.has_value());
    Answer answer;
    library.requestImageData(*asset, answer.handler());
    ASSERT_TRUE(answer.await());
    EXPECT_FALSE(answer.data.has_value());
    EXPECT_FALSE(answer.info.has_value());
}

}  // namespace
