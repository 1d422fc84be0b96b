#pragma once

#include "platform/foundation/Error.h"

#include <functional>

namespace orvanta {

// Wipes what the library keeps about the consumer: the keychain items, the library's defaults
// suite, the saved photos and link-preview images, the push registration, the store, the
// singletons' memory and the screens on display. Reports exactly once, on the main queue (a
// suite that cannot be written or a keychain that cannot be emptied is reported at once, before
// anything else is touched, so the consumer id, the password and the stored history stay
// together, on disk as they were). The installation flag is no part of the consumer: it stays,
// or the next start would wipe the password that the next write makes. The password goes with
// the keychain, not with the managers: a text stored while the deletions run is sealed with the
// password the next start reads. Main queue.
class MessagingReset {
public:
    using Completion = std::function<void()>;
    using Failure = std::function<void(const platform::foundation::Error&)>;

    // The steps, each over the library's own manager by default.
    struct Steps {
        // Writes the installation flag before anything is wiped: false when the suite cannot be
        // kept.
        std::function<bool()> keepInstallationFlag;
        // Empties the keychain and forgets the password and the texts decrypted with it.
        std::function<bool()> clearKeychain;
        // Empties the suite but for the installation flag; false when the flag could not be kept.
        std::function<bool()> clearUserDefaults;
        // Each calls one of its closures, on any thread (a removal error may also be followed by
        // the completion: the member still counts once).
        std::function<void(Completion, Failure)> clearSavedPhotos;
        std::function<void(Completion, Failure)> clearSavedPreviewImages;
        std::function<void(std::function<void(bool)>)> resetDatabase;
        // Started; its answer is not waited for.
        std::function<void()> unregisterPushNotifications;
        // Run once every deletion has reported: the managers' clear-up cancels their queues and
        // must not cancel a deletion before it ran.
        std::function<void()> clearManagers;
        std::function<void()> removeAllConversationControllers;
    };

    // The library's managers for everything but the push registration and the screens.
    static Steps defaultSteps();
    static void clearManagers();

    static void reset(const Steps& steps, Completion completion, Failure failure);
};

}  // namespace orvanta
