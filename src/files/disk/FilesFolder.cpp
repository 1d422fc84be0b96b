/*
 * Builds and checks the paths under which photos and thumbnails are stored. relativePath joins a
 * brand's folder name, a container and a file name; resolve turns such a relative path back into a
 * full one after checking it piece by piece. createContainers makes a brand's two folders by the
 * same naming rule.
 */
#include "files/disk/FilesFolder.h"

#include "foundation/utilities/Utils.h"
#include "platform/foundation/ApplicationContainer.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/security/Crypto.h"

namespace orvanta {

std::filesystem::path FilesFolder::filesDirectoryPath() {
    return platform::foundation::ApplicationContainer::shared().libraryDirectory() / FILES_DIRECTORY_NAME;
}

bool FilesFolder::isPlainComponent(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

bool FilesFolder::isSafeFileType(std::string_view fileType) {
    if (fileType.empty() || fileType.size() > 8) return false;
    for (const char c : fileType) {
        const bool alphanumeric = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!alphanumeric) return false;
    }
    return true;
}

std::string FilesFolder::storedName(const std::string& uid, const std::optional<std::string>& fileType) {
    // Uid 42 with type PNG gives 42.PNG; with a type such as a/b the type is dropped and 42 is
    // left.
    if (fileType && isSafeFileType(*fileType)) return uid + "." + *fileType;
    return uid;
}

std::string FilesFolder::brandFolderName(const std::string& brandID) {
    if (isPlainComponent(brandID) && brandID.size() <= MaxNameBytes) return brandID;
    return platform::security::Crypto::sha256Hex(brandID);
}

std::string FilesFolder::relativePath(const std::string& brandID, const char* container, const std::string& name) {
    return brandFolderName(brandID) + "/" + container + "/" + name;
}

std::optional<std::filesystem::path> FilesFolder::resolve(std::string_view relativePath) {
    if (relativePath.empty()) return std::nullopt;
    std::size_t start = 0;
    // The <= matters: for "b/Photos/" (9 characters) the last round starts at 9, sees an empty
    // component and refuses the trailing slash. A leading slash fails the same way in the first
    // round, so the join below never gets an absolute path, which would replace the folder.
    while (start <= relativePath.size()) {
        const std::size_t end = std::min(relativePath.find('/', start), relativePath.size());
        if (!isPlainComponent(relativePath.substr(start, end - start))) return std::nullopt;
        start = end + 1;
    }
    return filesDirectoryPath() / std::filesystem::path(std::string(relativePath));
}

std::optional<FilesFolder::ContainerFailure> FilesFolder::createContainers(const std::string& brandID) {
    // brandFolderName would hash an empty id into a usable name, so it has to be refused here.
    if (brandID.empty()) return ContainerFailure::photos;
    const auto brandFolder = filesDirectoryPath() / brandFolderName(brandID);
    if (!Utils::createContainerFolderAtPath((brandFolder / PHOTOS_DIRECTORY_CONTAINER_NAME).string())) {
        return ContainerFailure::photos;
    }
    if (!Utils::createContainerFolderAtPath((brandFolder / THUMBNAILS_DIRECTORY_CONTAINER_NAME).string())) {
        return ContainerFailure::thumbnails;
    }
    return std::nullopt;
}

std::optional<platform::foundation::Error> FilesFolder::write(const std::filesystem::path& path,
                                                              const std::vector<std::uint8_t>& bytes) {
    // The length goes with the pointer, so zero bytes inside the image data do not cut it short.
    return platform::foundation::AtomicFile::write(
        path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), 0600);
}

}  // namespace orvanta
