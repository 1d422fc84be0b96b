#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace orvanta {

// Where link-preview images are kept: one folder in the application's Library folder, one
// file per image address. The link-preview manager downloads into it and deletes it; the
// link-preview items read their image files from it.
class LinkPreviewImagesDirectory {
public:
    static constexpr const char* IMAGES_DIRECTORY_NAME = ".QVMessagingSDKStructedContentImages";

    LinkPreviewImagesDirectory() = delete;

    static std::filesystem::path previewImagesDirectoryPath();

    // The file of an image name inside the folder. The name comes from an image address, so
    // only a single plain component is accepted: nothing for an empty name, ".", "..", or a
    // name holding a "/" or a NUL.
    static std::optional<std::filesystem::path> imagePath(std::string_view relativeImagePath);
};

}  // namespace orvanta
