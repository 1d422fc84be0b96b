/*
 * Builds paths for preview images, refusing names that could lead outside their folder.
 */
#include "persistence/services/LinkPreviewImagesDirectory.h"

#include "platform/foundation/ApplicationContainer.h"

namespace orvanta {

std::filesystem::path LinkPreviewImagesDirectory::previewImagesDirectoryPath() {
    return platform::foundation::ApplicationContainer::shared().libraryDirectory() / IMAGES_DIRECTORY_NAME;
}

std::optional<std::filesystem::path> LinkPreviewImagesDirectory::imagePath(std::string_view relativeImagePath) {
    if (relativeImagePath.empty() || relativeImagePath == "." || relativeImagePath == "..") return std::nullopt;
    // The length 2 is spelled out because a view made from the literal alone would end at the NUL
    // and search only for "/".
    if (relativeImagePath.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos) return std::nullopt;
    return previewImagesDirectoryPath() / std::filesystem::path(std::string(relativeImagePath));
}

}  // namespace orvanta
