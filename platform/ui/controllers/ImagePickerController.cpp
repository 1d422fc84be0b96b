/*
 * Reports a simulated pick or cancel to the delegate, or dismisses the picker when there is none,
 * and keeps the set of available source types. That set is shared by all pickers in the process
 * and is accessed under one mutex.
 */
#include "platform/ui/controllers/ImagePickerController.h"

#include <mutex>
#include <set>

namespace platform::ui {

namespace {

// Both never destroyed: objects that go at exit may still ask.
std::mutex& availabilityMutex() {
    static std::mutex& m = *new std::mutex;
    return m;
}

std::set<ImagePickerSourceType>& available() {
    static auto& sources = *new std::set<ImagePickerSourceType>{ImagePickerSourceType::photoLibrary,
                                                                ImagePickerSourceType::savedPhotosAlbum};
    return sources;
}

}  // namespace

void ImagePickerControllerDelegate::imagePickerDidCancel(ImagePickerController& picker) {
    // Without a delegate answer the platform dismisses the picker.
    picker.dismiss(true);
}

bool ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType type) {
    std::lock_guard lock(availabilityMutex());
    return available().count(type) != 0;
}

void ImagePickerController::setSourceTypeAvailable(ImagePickerSourceType type, bool isAvailable) {
    std::lock_guard lock(availabilityMutex());
    if (isAvailable) {
        available().insert(type);
    } else {
        available().erase(type);
    }
}

void ImagePickerController::simulatePick(const std::map<std::string, std::any>& info) {
    // Keeps the picker alive until the call returns, even if the delegate drops the last other
    // reference to it.
    auto keep = shared_from_this();
    if (auto d = delegate.lock()) {
        // With a delegate present nothing here dismisses the picker after a pick; that is left to
        // the delegate.
        d->imagePickerDidFinishPicking(*this, info);
    } else {
        dismiss(true);
    }
}

void ImagePickerController::simulateCancel() {
    auto keep = shared_from_this();
    if (auto d = delegate.lock()) {
        d->imagePickerDidCancel(*this);
    } else {
        dismiss(true);
    }
}

}  // namespace platform::ui
