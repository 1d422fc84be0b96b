#pragma once

#include "platform/media/PhotoData.h"

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::media {

// A picture of the photo library.
struct PhotoAsset {
    std::string localIdentifier;
};

// The photo library as the image picker names its pictures (by a reference URL), and the
// encoded bytes of a picture with the library's information about it. The host installs its
// own; the default is a LocalPhotoLibrary.
class PhotoLibrary {
public:
    using Info = std::map<std::string, std::any>;
    // The data as stored (JPEG, PNG ...) and the information dictionary; either may be missing.
    using ImageDataHandler = std::function<void(std::optional<PhotoData> data, std::optional<Info> info)>;

    // Information key of the picture's file URL (a text).
    static constexpr const char* FileURLKey = "PHImageFileURLKey";

    virtual ~PhotoLibrary() = default;

    // The picture a reference URL names; none when the library has none.
    virtual std::optional<PhotoAsset> fetchAsset(const std::string& referenceURL) = 0;
    // Answers later on a queue of the library's choosing, never inside this call.
    virtual void requestImageData(const PhotoAsset& asset, ImageDataHandler handler) = 0;

    static std::shared_ptr<PhotoLibrary> shared();
    // Null restores a fresh default library.
    static void setShared(std::shared_ptr<PhotoLibrary> library);
};

}  // namespace platform::media
