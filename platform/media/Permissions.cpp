/*
 * Keeps a camera status and a photo-library status, each with a preset prompt answer and a prompt
 * counter, all under one mutex. A request settles an undetermined status on the calling thread,
 * copies the outcome while locked and then posts the handler to a serial queue. The status has
 * thus already changed when the request returns, and a prompt answer has to be set before the
 * request that is to use it.
 */
#include "platform/media/Permissions.h"

#include "platform/dispatch/Queue.h"

#include <utility>

namespace platform::media {

namespace {

// The system answers on a thread of its own. Never destroyed: objects that go at exit may still ask.
dispatch::Queue answerQueue() {
    static const dispatch::Queue& queue = *new dispatch::Queue(dispatch::Queue::serial("platform.media.permissions"));
    return queue;
}

}  // namespace

Permissions& Permissions::shared() {
    static Permissions& permissions = *new Permissions();  // Never destroyed: objects that go at exit may still use it.
    return permissions;
}

AuthorizationStatus Permissions::cameraStatus() const {
    std::lock_guard lock(mutex_);
    return cameraStatus_;
}

void Permissions::setCameraStatus(AuthorizationStatus status) {
    std::lock_guard lock(mutex_);
    cameraStatus_ = status;
}

void Permissions::setCameraPromptAnswer(bool granted) {
    std::lock_guard lock(mutex_);
    cameraPromptAnswer_ = granted;
}

AuthorizationStatus Permissions::photoLibraryStatus() const {
    std::lock_guard lock(mutex_);
    return photoStatus_;
}

void Permissions::setPhotoLibraryStatus(AuthorizationStatus status) {
    std::lock_guard lock(mutex_);
    photoStatus_ = status;
}

void Permissions::setPhotoLibraryPromptAnswer(AuthorizationStatus answer) {
    std::lock_guard lock(mutex_);
    photoPromptAnswer_ = answer;
}

void Permissions::requestCameraAccess(std::function<void(bool)> handler) {
    bool granted = false;
    {
        std::lock_guard lock(mutex_);
        // Check and change share one lock, so of two simultaneous first requests only one counts a
        // prompt; the other finds the status settled.
        if (cameraStatus_ == AuthorizationStatus::notDetermined) {
            ++cameraPrompts_;
            cameraStatus_ = cameraPromptAnswer_ ? AuthorizationStatus::authorized : AuthorizationStatus::denied;
        }
        // Restricted and denied both come out as false.
        granted = cameraStatus_ == AuthorizationStatus::authorized;
    }
    answerQueue().async([handler = std::move(handler), granted] {
        if (handler) {
            handler(granted);
        }
    });
}

void Permissions::requestPhotoLibraryAuthorization(std::function<void(AuthorizationStatus)> handler) {
    AuthorizationStatus status;
    {
        std::lock_guard lock(mutex_);
        if (photoStatus_ == AuthorizationStatus::notDetermined) {
            ++photoPrompts_;
            // The answer is stored as it is: if it were notDetermined, the next request would
            // prompt again.
            photoStatus_ = photoPromptAnswer_;
        }
        status = photoStatus_;
    }
    // Posted after the lock is released, with the status captured by value.
    answerQueue().async([handler = std::move(handler), status] {
        if (handler) {
            handler(status);
        }
    });
}

int Permissions::cameraPromptCount() const {
    std::lock_guard lock(mutex_);
    return cameraPrompts_;
}

int Permissions::photoLibraryPromptCount() const {
    std::lock_guard lock(mutex_);
    return photoPrompts_;
}

// Handlers already queued still deliver the outcome they captured before the reset.
void Permissions::reset() {
    std::lock_guard lock(mutex_);
    cameraStatus_ = AuthorizationStatus::notDetermined;
    cameraPromptAnswer_ = false;
    photoStatus_ = AuthorizationStatus::notDetermined;
    photoPromptAnswer_ = AuthorizationStatus::denied;
    cameraPrompts_ = 0;
    photoPrompts_ = 0;
}

}  // namespace platform::media
