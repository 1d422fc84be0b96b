#pragma once

#include "platform/foundation/Error.h"
#include "platform/ui/Image.h"

#include <functional>
#include <optional>
#include <string>

namespace orvanta {

class PhotoCache;
class QVFileEntity;

// Reads back what the photo operations wrote: the full photo (kept in the photo cache), the
// thumbnail, and the thumbnail as a Base64 data-URL text. Everything runs on the caller's
// thread and calls back before it returns; decoding is bounded like any outside image.
class StoredPhotoReader {
public:
    using PhotoCompletion = std::function<void(const std::optional<platform::ui::Image>&)>;
    using TextCompletion = std::function<void(const std::string&)>;
    using Failure = std::function<void(const platform::foundation::Error&)>;

    static constexpr const char* IMAGE_BASE64_PREFIX = "data:image/jpeg;base64,";

    explicit StoredPhotoReader(PhotoCache& cache) : cache_(cache) {}

    void getPhotoFromFile(const QVFileEntity& file, const PhotoCompletion& completion, const Failure& failure);
    std::optional<platform::ui::Image> getThumbnailFromFile(const QVFileEntity& file);
    void getBase64ThumbnailString(const QVFileEntity& file, const TextCompletion& completion, const Failure& failure);

private:
    PhotoCache& cache_;
};

}  // namespace orvanta
