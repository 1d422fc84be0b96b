#pragma once

#include "persistence/entities/QVFileEntity.h"
#include "platform/foundation/Date.h"
#include "platform/ui/Image.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvanta {

// What a file operation made off the main queue: the attributes of the new stored file and the
// files it wrote. The stored row is made from it on the main queue, in one go, when the
// operation reports, so no entity is touched off the main queue and a cancelled operation
// leaves no row behind.
struct PreparedFile {
    PreparedFile();

    std::string uid;
    platform::foundation::Date creationDate;
    std::optional<std::string> fileName;
    std::optional<std::string> fileExtension;
    std::optional<double> fileSize;
    std::optional<std::string> relativeFilePath;
    std::optional<std::string> relativeThumbnailPath;
    std::optional<std::string> stovraRelativePath;
    std::optional<platform::ui::Image> thumbnailImage;
    std::vector<std::filesystem::path> written;

    // Main queue: a new stored file with these attributes in the given state, saved; null
    // without a store.
    std::shared_ptr<QVFileEntity> makeStoredFile(QVFileEntity::FileState state) const;
    void removeWrittenFiles() const;
};

}  // namespace orvanta
