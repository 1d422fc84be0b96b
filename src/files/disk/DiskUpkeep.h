#pragma once

#include "platform/foundation/Date.h"
#include "platform/foundation/Error.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvanta {

class PhotoCache;
class QVFileEntity;

// Removes what the photo operations wrote: one file's photo and thumbnail, the whole file
// folder, and the oldest sent or received photos beyond a count.
class DiskUpkeep {
public:
    using Completion = std::function<void()>;
    using Failure = std::function<void(const platform::foundation::Error&)>;

    // A photo considered by pruning.
    struct PhotoEntry {
        std::filesystem::path path;
        platform::foundation::Date creationDate;
    };

    // How a photo's creation date is read (the file system's, unless a test replaces it).
    using DateReader = std::function<std::optional<platform::foundation::Date>(const std::filesystem::path&)>;

    // The dates a file system keeps of an item.
    struct ItemDates {
        std::optional<platform::foundation::Date> birth;
        std::optional<platform::foundation::Date> modification;
    };

    explicit DiskUpkeep(PhotoCache& cache, DateReader dateReader = readCreationDate)
        : cache_(cache), dateReader_(std::move(dateReader)) {}

    // On the caller's thread; failures are logged.
    void deleteFileFromDisk(const QVFileEntity& file);
    // Removes the whole folder, then empties the photo cache; failure or completion after.
    void deleteAllFilesFromDisk(const Completion& completion, const Failure& failure);
    // Removes the oldest photos beyond keep among those named (relative photo paths); a photo
    // not named (not yet sent, or not in the store) is neither counted nor removed.
    void pruneSyncedPhotos(const std::set<std::string>& syncedRelativePaths, std::uint64_t keep);

    // The photos directly in folder with their creation dates (the modification date where the
    // file system keeps no creation date); names starting with "." are skipped.
    std::vector<PhotoEntry> getAllFilesInfoAtPath(const std::filesystem::path& folder) const;

    // The birth date where the file system records one, else the last modification.
    static std::optional<platform::foundation::Date> creationDate(const ItemDates& dates);
    static std::optional<platform::foundation::Date> readCreationDate(const std::filesystem::path& path);

private:
    PhotoCache& cache_;
    const DateReader dateReader_;
};

}  // namespace orvanta
