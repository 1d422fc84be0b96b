#pragma once

#include <atomic>
#include <cstdint>

namespace orvanta {

// The settings the file store reads: whether photo sharing is on (pruning runs only then) and
// how many sent or received photos pruning keeps on disk. Read on the disk queue as well as on
// the main queue, so each value is atomic; an assignment counts from the next read.
class FileSettings {
public:
    static constexpr bool DEFAULT_ENABLE_PHOTO_SHARING = false;
    static constexpr std::uint64_t DEFAULT_MAX_NUMBER_OF_SAVED_FILES_ON_DISK = 20;

    FileSettings() = delete;

    static bool enablePhotoSharing();
    static void setEnablePhotoSharing(bool value);
    static std::uint64_t maxNumberOfSavedFilesOnDisk();
    static void setMaxNumberOfSavedFilesOnDisk(std::uint64_t value);
    // Back to the defaults.
    static void reset();
};

}  // namespace orvanta
