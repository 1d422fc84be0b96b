/*
 * Holds the process-wide photo library behind a mutex and creates a LocalPhotoLibrary on first
 * use.
 */
#include "platform/media/PhotoLibrary.h"

#include "platform/media/LocalPhotoLibrary.h"

#include <mutex>

namespace platform::media {

namespace {

std::mutex& libraryMutex() {
    static std::mutex mutex;
    return mutex;
}

// Returns the slot itself, not a copy, so callers must hold libraryMutex while they use it.
std::shared_ptr<PhotoLibrary>& installedLibrary() {
    // Never destroyed: objects that go at exit may still use it.
    static std::shared_ptr<PhotoLibrary>& library =
        *new std::shared_ptr<PhotoLibrary>(std::make_shared<LocalPhotoLibrary>());
    return library;
}

}  // namespace

std::shared_ptr<PhotoLibrary> PhotoLibrary::shared() {
    std::lock_guard lock(libraryMutex());
    // The returned copy keeps the caller's library alive even if setShared replaces it meanwhile.
    return installedLibrary();
}

void PhotoLibrary::setShared(std::shared_ptr<PhotoLibrary> library) {
    std::lock_guard lock(libraryMutex());
    installedLibrary() = library ? std::move(library) : std::make_shared<LocalPhotoLibrary>();
}

}  // namespace platform::media
