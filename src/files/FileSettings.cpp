/*
 * Keeps each setting in a function-local static atomic that starts at its default on first use, so
 * threads can read and write it without a lock.
 */
#include "files/FileSettings.h"

namespace orvanta {

namespace {

std::atomic<bool>& photoSharing() {
    static std::atomic<bool> value{FileSettings::DEFAULT_ENABLE_PHOTO_SHARING};
    return value;
}

std::atomic<std::uint64_t>& maxSavedFiles() {
    static std::atomic<std::uint64_t> value{FileSettings::DEFAULT_MAX_NUMBER_OF_SAVED_FILES_ON_DISK};
    return value;
}

}  // namespace

bool FileSettings::enablePhotoSharing() { return photoSharing().load(); }
void FileSettings::setEnablePhotoSharing(bool value) { photoSharing().store(value); }
std::uint64_t FileSettings::maxNumberOfSavedFilesOnDisk() { return maxSavedFiles().load(); }
void FileSettings::setMaxNumberOfSavedFilesOnDisk(std::uint64_t value) { maxSavedFiles().store(value); }

// The two stores are separate steps: a reader on another thread may briefly see one default beside
// the other old value.
void FileSettings::reset() {
    setEnablePhotoSharing(DEFAULT_ENABLE_PHOTO_SHARING);
    setMaxNumberOfSavedFilesOnDisk(DEFAULT_MAX_NUMBER_OF_SAVED_FILES_ON_DISK);
}

}  // namespace orvanta
