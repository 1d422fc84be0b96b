/*
 * Keeps the outcome of file work until a stored row is made from it on the main queue, or until
 * its written files are deleted because the work was dropped.
 */
#include "files/photos/PreparedFile.h"

#include "persistence/stack/DataManager.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/UUID.h"

#include <system_error>

namespace orvanta {

// Both are fixed at construction, so the row made later carries the time this object was made, not
// the time of the save.
PreparedFile::PreparedFile()
    : uid(platform::foundation::UUID().uuidString()), creationDate(platform::foundation::Date::now()) {}

std::shared_ptr<QVFileEntity> PreparedFile::makeStoredFile(QVFileEntity::FileState state) const {
    platform::dispatch::assertMain("PreparedFile::makeStoredFile");
    auto file = DataManager::instance().createObject<QVFileEntity>(true);
    if (!file) return nullptr;
    file->setUid(uid);
    file->setCreationDate(creationDate);
    file->setState(state);
    file->setFileName(fileName);
    file->setFileExtension(fileExtension);
    file->setFileSize(fileSize);
    file->setRelativeFilePath(relativeFilePath);
    file->setRelativeThumbnailPath(relativeThumbnailPath);
    file->setStovraRelativePath(stovraRelativePath);
    file->thumbnailImage = thumbnailImage;
    // Saved after the last attribute is set, so this one save covers them all.
    DataManager::instance().saveData(std::static_pointer_cast<platform::store::ManagedObject>(file));
    return file;
}

void PreparedFile::removeWrittenFiles() const {
    for (const auto& path : written) {
        // The error_code overload does not throw when a path cannot be deleted, so the loop still
        // reaches the rest.
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
}

}  // namespace orvanta
