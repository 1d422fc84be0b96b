#pragma once

#include "platform/media/ImageLimits.h"
#include "platform/media/PhotoLibrary.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform::media {

// The photo library of a host without one: a picture is a file, named by its "file://" URL or
// its absolute path, or bytes the host handed over with addImageData. The information of a
// picture holds its file URL under FileURLKey, percent-encoded (for bytes: a URL ending in the
// given file name).
// A file is handed over open, to be read as it is decoded; one larger than the limits' byte
// count gives no data.
class LocalPhotoLibrary final : public PhotoLibrary {
public:
    static constexpr const char* MemoryScheme = "orvanta-photo://";

    explicit LocalPhotoLibrary(ImageLimits limits = {}) : limits_(limits) {}

    // Keeps the bytes as a picture and returns the reference URL that names it.
    std::string addImageData(std::vector<std::uint8_t> bytes, const std::string& fileName);
    // Forgets the pictures handed over as bytes.
    void removeAllImageData();

    std::optional<PhotoAsset> fetchAsset(const std::string& referenceURL) override;
    void requestImageData(const PhotoAsset& asset, ImageDataHandler handler) override;

private:
    struct Stored {
        std::vector<std::uint8_t> bytes;
        std::string fileURL;
    };

    // Shared with answers still on their way, which may outlive the library.
    struct Memory {
        std::mutex mutex;
        std::map<std::string, Stored> pictures;
    };

    const ImageLimits limits_;
    const std::shared_ptr<Memory> memory_ = std::make_shared<Memory>();
};

}  // namespace platform::media
