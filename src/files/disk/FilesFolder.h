#pragma once

#include "platform/foundation/Error.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta {

// The library's file folder and the paths inside it: one folder per brand holding "Photos" and
// "Thumbnails". Every name that reaches a path from outside (a brand id, a received file type,
// a stored relative path) passes the checks here, so nothing is written, read or deleted outside
// the folder, and every brand id the library accepts has a folder. Folders are made with mode
// 0700, files with mode 0600.
class FilesFolder {
public:
    static constexpr const char* FILES_DIRECTORY_NAME = ".QVMessagingSDKFiles";
    static constexpr const char* PHOTOS_DIRECTORY_CONTAINER_NAME = "Photos";
    static constexpr const char* THUMBNAILS_DIRECTORY_CONTAINER_NAME = "Thumbnails";

    enum class ContainerFailure { photos, thumbnails };

    FilesFolder() = delete;

    // The application's Library folder with FILES_DIRECTORY_NAME.
    static std::filesystem::path filesDirectoryPath();

    // One plain path component: not empty, not "." or "..", no "/" and no NUL.
    static bool isPlainComponent(std::string_view name);
    // 1 to 8 ASCII letters and digits: the only file types that become a file name's extension.
    static bool isSafeFileType(std::string_view fileType);
    // uid.fileType when the type is safe, else the uid alone.
    static std::string storedName(const std::string& uid, const std::optional<std::string>& fileType);
    // The longest name of a folder or file the file system keeps, in bytes.
    static constexpr std::size_t MaxNameBytes = 255;
    // The name of the brand's folder: the id itself when it is one plain component of at most
    // MaxNameBytes (so folders made before keep their names), else the hexadecimal SHA-256 of
    // the id. Either way a name that is its own folder name.
    static std::string brandFolderName(const std::string& brandID);
    // brandFolder/container/name.
    static std::string relativePath(const std::string& brandID, const char* container, const std::string& name);

    // The full path of a path relative to the folder: nothing unless every component is plain,
    // so the result always lies inside the folder.
    static std::optional<std::filesystem::path> resolve(std::string_view relativePath);

    // Makes the brand's Photos folder, then its Thumbnails folder (not tried when the first
    // fails). No brand (an empty id) makes nothing and fails at Photos.
    static std::optional<ContainerFailure> createContainers(const std::string& brandID);

    // Writes atomically with mode 0600.
    static std::optional<platform::foundation::Error> write(const std::filesystem::path& path,
                                                            const std::vector<std::uint8_t>& bytes);
};

}  // namespace orvanta
