/*
 * Deletes stored photos and thumbnails for one file, for the whole folder, or for the oldest
 * photos beyond a count. Paths taken from a file entity go through FilesFolder before anything is
 * touched. Pruning walks the brand folders, lists their photos with dates, picks out those the
 * caller named, sorts them by age and removes from the old end.
 */
#include "files/disk/DiskUpkeep.h"

#include "files/disk/FilesFolder.h"
#include "files/disk/PhotoCache.h"
#include "foundation/logging/LogsManager.h"
#include "persistence/entities/QVFileEntity.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>

namespace orvanta {

namespace fs = std::filesystem;
using platform::foundation::Date;
using platform::foundation::Error;

namespace {

// Looks at the link itself, not its target, so a dangling symbolic link still counts.
bool itemExists(const fs::path& path) {
    std::error_code ignored;
    return fs::exists(fs::symlink_status(path, ignored));
}

Error fileSystemError(const std::error_code& code) {
    return Error("NSCocoaErrorDomain", code.value(), {{Error::LocalizedDescriptionKey, code.message()}});
}

}  // namespace

void DiskUpkeep::deleteFileFromDisk(const QVFileEntity& file) {
    if (const auto relative = file.relativeFilePath()) {
        if (const auto path = FilesFolder::resolve(*relative)) {
            QVLOG_INFO("Deleting file at path: " + path->string());
            if (itemExists(*path)) {
                std::error_code error;
                fs::remove(*path, error);
                if (error) QVLOG_WARNING("Cannot delete file at path: " + fileSystemError(error).localizedDescription());
                // The key is the relative path under which StoredPhotoReader caches the photo.
                // Thumbnails are not cached by it, so their branch below has no such step.
                cache_.removeObject(*relative);
            }
        } else {
            QVLOG_WARNING("Cannot delete file at path: the path leaves the files folder");
        }
    }
    if (const auto relative = file.relativeThumbnailPath()) {
        const auto path = FilesFolder::resolve(*relative);
        if (!path) {
            QVLOG_WARNING("Cannot delete thumbnail at path: the path leaves the files folder");
        } else if (itemExists(*path)) {
            std::error_code error;
            fs::remove(*path, error);
            if (error) QVLOG_WARNING("Cannot delete thumbnail at path: " + fileSystemError(error).localizedDescription());
        }
    }
}

void DiskUpkeep::deleteAllFilesFromDisk(const Completion& completion, const Failure& failure) {
    const fs::path folder = FilesFolder::filesDirectoryPath();
    std::error_code error;
    if (itemExists(folder)) fs::remove_all(folder, error);
    if (error) {
        // The folder's name with the system's reason: remove_all names neither.
        const Error failed("NSCocoaErrorDomain", error.value(),
                           {{Error::LocalizedDescriptionKey,
                             "The saved photos folder " + folder.string() + " cannot be removed: " + error.message()}});
        if (failure) failure(failed);
        QVLOG_WARNING(failed.localizedDescription());
    }
    // Done after a failed removal too, because remove_all may have deleted some photos before it
    // stopped.
    cache_.removeAllObjects();
    if (!error && completion) completion();
}

void DiskUpkeep::pruneSyncedPhotos(const std::set<std::string>& syncedRelativePaths, std::uint64_t keep) {
    const fs::path folder = FilesFolder::filesDirectoryPath();
    std::error_code error;
    fs::directory_iterator brands(folder, error);
    if (error) return;
    std::vector<PhotoEntry> photos;
    for (const auto& brand : brands) {
        const std::string brandID = brand.path().filename().string();
        for (auto& entry : getAllFilesInfoAtPath(brand.path() / FilesFolder::PHOTOS_DIRECTORY_CONTAINER_NAME)) {
            // Rebuilt from the names on disk to match the form of the given paths. A folder named
            // by a brand id's hash works as well, since its 64 hexadecimal digits pass
            // brandFolderName unchanged.
            const std::string relative = FilesFolder::relativePath(brandID, FilesFolder::PHOTOS_DIRECTORY_CONTAINER_NAME,
                                                                   entry.path.filename().string());
            if (syncedRelativePaths.count(relative) != 0) photos.push_back(std::move(entry));
        }
    }
    // Past this return keep is smaller than the photo count, so the cast below loses nothing and
    // the subtraction cannot wrap.
    if (photos.size() <= keep) return;
    // All brands share one order, oldest first, so the count applies to the folder as a whole
    // rather than to each brand.
    std::sort(photos.begin(), photos.end(), [](const PhotoEntry& a, const PhotoEntry& b) {
        return a.creationDate.timeIntervalSince1970() < b.creationDate.timeIntervalSince1970();
    });
    // With 5 photos and keep 3, excess is 2 and the entries 0 and 1, the oldest, go.
    const std::size_t excess = photos.size() - static_cast<std::size_t>(keep);
    for (std::size_t i = 0; i < excess; ++i) {
        std::error_code ignored;
        fs::remove(photos[i].path, ignored);
    }
}

std::optional<Date> DiskUpkeep::creationDate(const ItemDates& dates) {
    return dates.birth ? dates.birth : dates.modification;
}

std::optional<Date> DiskUpkeep::readCreationDate(const fs::path& path) {
    struct statx info {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &info) != 0) {
        return std::nullopt;
    }
    const auto seconds = [](const statx_timestamp& t) { return Date(static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9); };
    ItemDates dates;
    // The mask tells which dates the file system really supplied; a date whose bit is clear stays
    // unset, which lets creationDate fall back to the modification date.
    if (info.stx_mask & STATX_BTIME) dates.birth = seconds(info.stx_btime);
    if (info.stx_mask & STATX_MTIME) dates.modification = seconds(info.stx_mtime);
    return creationDate(dates);
}

std::vector<DiskUpkeep::PhotoEntry> DiskUpkeep::getAllFilesInfoAtPath(const fs::path& folder) const {
    std::vector<PhotoEntry> entries;
    std::error_code error;
    fs::directory_iterator items(folder, error);
    // A brand folder without a Photos folder, or a stray file beside the brand folders, ends here
    // with an empty list.
    if (error) return entries;
    for (const auto& item : items) {
        const std::string name = item.path().filename().string();
        if (!name.empty() && name.front() == '.') continue;
        const auto date = dateReader_(item.path());
        if (!date) break;
        entries.push_back({item.path(), *date});
    }
    return entries;
}

}  // namespace orvanta
