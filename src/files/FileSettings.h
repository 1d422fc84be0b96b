#pragma once

#include <atomic>
#include <cstdint>

namespace orvanta {

// The settings the file store reads: whether photo sharing is on (pruning runs only then) and
// how many sent or received photos pruning keeps on disk. Both are read on the main queue when a
// pruning is queued; a host may assign them from any thread, so each value is atomic.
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
