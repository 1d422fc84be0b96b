/*
 * Lets a test decide when image data arrives, record what a file operation reported and look at
 * the result on disk and in the store. HeldPhotoLibrary parks the handler of a data request until
 * answer() is called, FileOutcome hands out callbacks that write into itself, and FilesTest resets
 * the shared singletons around each test. The usual order is to install the library, start
 * prepareFile with the callbacks, wait for hasRequest(), answer, and wait until no operation is
 * left.
 */
#pragma once

#include "foundation/settings/CoreSettings.h"
#include "files/QVFileManager.h"
#include "persistence/entities/QVFileEntity.h"
#include "platform/dispatch/Queue.h"
#include "platform/media/ImageCodec.h"
#include "platform/media/PhotoLibrary.h"
#include "support/StoreTest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvanta::testing {

// A photo library that keeps each request until the test answers it, on the test's thread.
class HeldPhotoLibrary final : public platform::media::PhotoLibrary {
public:
    // Empty means that the library delivers no data. The mutex covers only the held handler, so
    // this and the other public fields are to be set before the operation reads them.
    std::optional<std::vector<std::uint8_t>> data;
    std::optional<Info> info = Info{};
    bool knowsAsset = true;
    // Runs on the answering thread before the handler.
    std::function<void()> beforeAnswer;

    std::optional<platform::media::PhotoAsset> fetchAsset(const std::string& referenceURL) override {
        if (!knowsAsset) return std::nullopt;
        return platform::media::PhotoAsset{referenceURL};
    }
    void requestImageData(const platform::media::PhotoAsset&, ImageDataHandler handler) override {
        // Returns at once without calling the handler. There is one slot, so a second request
        // before the answer replaces the first.
        std::lock_guard lock(mutex_);
        held_ = std::move(handler);
    }
    bool hasRequest() {
        std::lock_guard lock(mutex_);
        return held_ != nullptr;
    }
    // Runs the held handler here, with data and info.
    void answer() {
        // The handler is taken out under the lock but run after it is released: it may call back
        // into this library, and the mutex is not recursive.
        ImageDataHandler handler;
        {
            std::lock_guard lock(mutex_);
            handler = std::move(held_);
            // A moved-from std::function is in an unspecified state, and hasRequest() compares
            // this one with null.
            held_ = nullptr;
        }
        if (beforeAnswer) beforeAnswer();
        if (handler) handler(data ? std::optional(platform::media::PhotoData(*data)) : std::nullopt, info);
    }

private:
    std::mutex mutex_;
    ImageDataHandler held_;
};

// What one file operation reported.
struct FileOutcome {
    std::shared_ptr<QVFileEntity> file;
    std::optional<platform::foundation::Error> error;
    // Counts successes and failures together, so a test can demand exactly one report of either
    // kind.
    int calls = 0;
    // Starts true and can only fall to false, so it says something only once calls is above zero.
    bool onMain = true;

    // The callbacks returned here and by failed() hold this object's address. It must stay where
    // it is until the operation has ended.
    QVFileManager::FileReady ready() {
        return [this](const std::shared_ptr<QVFileEntity>& f) {
            ++calls;
            onMain = onMain && platform::dispatch::isMainThread();
            file = f;
        };
    }
    QVFileManager::Failure failed() {
        return [this](const platform::foundation::Error& e) {
            ++calls;
            onMain = onMain && platform::dispatch::isMainThread();
            error = e;
        };
    }
};

// The store and the file folder in a temporary container, the file store cleared around each test.
class FilesTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        CoreSettings::shared().reset();
        platform::media::PhotoLibrary::setShared(nullptr);
        QVFileManager::instance().clearManager();
    }

    void TearDown() override {
        // Operations are cancelled and awaited before the store goes away, since one still running
        // could touch it.
        QVFileManager::instance().clearManager();
        runUntil([] { return QVFileManager::instance().operationCount() == 0; });
        platform::media::PhotoLibrary::setShared(nullptr);
        CoreSettings::shared().reset();
        StoreTest::TearDown();
    }

    static QVFileManager& manager() { return QVFileManager::instance(); }
    static std::filesystem::path filesFolder() { return QVFileManager::filesDirectoryPath(); }

    bool awaitOperations() {
        return runUntil([] { return QVFileManager::instance().operationCount() == 0; });
    }

    static std::vector<std::shared_ptr<QVFileEntity>> storedFiles() {
        return DataManager::instance().queryEntities<QVFileEntity>(QVFileEntity::ENTITY_NAME);
    }

    static std::vector<std::uint8_t> jpegOf(const platform::ui::Image& image, double quality = 0.9) {
        return platform::media::ImageCodec::encode(image, platform::media::ImageFormat::jpeg, quality).data;
    }

    static std::vector<std::uint8_t> readBytes(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        // A file that cannot be opened gives an empty vector, not an error.
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    static void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
        // Makes missing parents, so a test can put a file below a brand folder that the
        // application has not created yet.
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
    }

    // Every regular file below the folder.
    static std::vector<std::filesystem::path> filesBelow(const std::filesystem::path& folder) {
        std::vector<std::filesystem::path> found;
        std::error_code ignored;
        // With the error code a missing folder, or a path that is no folder, gives the end
        // iterator instead of an exception, and so an empty list.
        for (auto it = std::filesystem::recursive_directory_iterator(folder, ignored);
             it != std::filesystem::recursive_directory_iterator(); ++it) {
            if (it->is_regular_file()) found.push_back(it->path());
        }
        return found;
    }
};

}  // namespace orvanta::testing
