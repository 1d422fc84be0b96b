#pragma once

#include "files/photos/PhotoError.h"
#include "files/photos/StoredFileOperation.h"
#include "persistence/values/UploadInfo.h"
#include "platform/media/PhotoData.h"
#include "platform/media/PhotoLibrary.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace orvanta {

// The first step of sending a photo: what the end user picked (a photo-library picture named
// by the picker's reference URL, or a camera image) becomes a JPEG photo fitted into 800 x 800
// in the brand's Photos folder and a blurred thumbnail of at most 120 x 120 in its Thumbnails
// folder, recorded on a new stored file that goes to fileReadyCompletion; or an error goes to
// failure, with the new file in state "GENERATE_ERROR". The image work runs on the operation's
// thread; the stored file is made and reported on the main queue.
class GeneratePhotoOperation final : public StoredFileOperation {
public:
    static constexpr const char* ERROR_DOMAIN = "GeneratePhotoOperation";
    // Photo data above this many bytes is fitted and compressed again.
    static constexpr double MAX_PHOTO_KILOBYTES = 3.0;
    static constexpr double PHOTO_MAX_SIZE = 800.0;
    static constexpr double PHOTO_COMPRESSION_QUALITY = 0.45;
    static constexpr double THUMBNAIL_MAX_SIZE = 120.0;
    static constexpr double THUMBNAIL_BLUR_RADIUS = 2.0;

    GeneratePhotoOperation(UploadInfo uploadInfo, FileReady fileReadyCompletion, Failure failure);

    void start() override;

    const UploadInfo uploadInfo;

private:
    using Bytes = std::vector<std::uint8_t>;

    void handlePhotoFromPhotoLibrary(const std::shared_ptr<PreparedFile>& file, const std::string& imageURL);
    void handlePhotoFromCamera(const std::shared_ptr<PreparedFile>& file, const platform::ui::Image& image);
    // Writes the photo and its thumbnail; the error that ends the preparation, if any.
    std::optional<PhotoError> setFileAttributes(PreparedFile& file, const platform::media::PhotoData& data,
                                                const std::optional<platform::media::PhotoLibrary::Info>& assetInfo);
    static std::optional<Bytes> resizeImageData(const platform::media::PhotoData& imageData);
    static std::optional<platform::ui::Image> createThumbnailInPhotoContainer(const Bytes& photoImageData,
                                                                            const std::filesystem::path& destination,
                                                                            PreparedFile& file);
    void finishWith(const std::shared_ptr<PreparedFile>& file, const std::optional<PhotoError>& error);
    void invokeCompletion(const std::shared_ptr<PreparedFile>& file);
    void invokeFailure(const std::shared_ptr<PreparedFile>& file, const platform::foundation::Error& error);
    platform::foundation::Error errorOf(PhotoError error) const;
};

}  // namespace orvanta
