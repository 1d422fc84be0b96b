/*
 * Checks camera and photo library access and sends the answers through answerOnMain, so they reach
 * the caller the same way whether they come from a stored status or from a request. The camera
 * check settles only the granted status itself and passes the others to the request, while the
 * photo check makes a request only when the status is undecided.
 */
#include "foundation/utilities/PermissionsHandler.h"

#include "platform/dispatch/Queue.h"
#include "platform/media/Permissions.h"

#include <memory>
#include <utility>

namespace orvanta {

namespace {

using platform::media::AuthorizationStatus;
using platform::media::Permissions;

// The queued block owns the completion, so the caller need not keep it; an empty one is skipped
// there.
void answerOnMain(std::function<void(bool)> completion, bool granted) {
    platform::dispatch::Queue::main().async([completion = std::move(completion), granted] {
        if (completion) {
            completion(granted);
        }
    });
}

}  // namespace

void PermissionsHandler::checkCameraPermission(std::function<void(bool)> completion) {
    auto& permissions = Permissions::shared();
    if (permissions.cameraStatus() == AuthorizationStatus::authorized) {
        answerOnMain(std::move(completion), true);
        return;
    }
    // Undecided: the system asks; restricted or denied: it answers false at once.
    permissions.requestCameraAccess([completion = std::move(completion)](bool granted) mutable {
        // Moving the completion out needs the mutable lambda and leaves nothing for a second call,
        // so this handler serves one answer.
        answerOnMain(std::move(completion), granted);
    });
}

void PermissionsHandler::checkPhotosPermission(std::function<void(bool)> completion) {
    auto& permissions = Permissions::shared();
    switch (permissions.photoLibraryStatus()) {
        case AuthorizationStatus::authorized:
            answerOnMain(std::move(completion), true);
            return;
        case AuthorizationStatus::notDetermined:
            permissions.requestPhotoLibraryAuthorization(
                [completion = std::move(completion)](AuthorizationStatus status) mutable {
                    // Only authorized counts as a yes; another status after the request answers
                    // false.
                    answerOnMain(std::move(completion), status == AuthorizationStatus::authorized);
                });
            return;
        case AuthorizationStatus::restricted:
        case AuthorizationStatus::denied:
            answerOnMain(std::move(completion), false);
            return;
    }
}

}  // namespace orvanta
