#pragma once

#include "platform/foundation/Error.h"

#include <functional>
#include <optional>
#include <string>

namespace orvanta {

// Wipes what the library keeps about the consumer: the keychain items, the library's defaults
// suite, the saved photos and link-preview images, the push registration, the store, the
// singletons' memory and the screens on display. Reports exactly once, on the main queue (a
// suite that cannot be written or a keychain that cannot be emptied is reported at once, before
// anything else is touched, so the consumer id, the password and the stored history stay
// together, on disk as they were). The installation flag is no part of the consumer: it stays,
// or the next start would wipe the password that the next write makes. The password goes with
// the keychain, not with the managers: a text stored while the deletions run is sealed with the
// password the next start reads. The store is emptied by removing its files, which a full disk
// cannot stop; the new consumer's password and id are made and kept before success is told.
// A failure says why, and when it comes after the consumer was forgotten it says so: the next
// reset finishes the work. Main queue.
class MessagingReset {
public:
    using Completion = std::function<void()>;
    using Failure = std::function<void(const platform::foundation::Error&)>;

    // Why a step could not be done (the file or folder and the system's reason); nothing when
    // it was.
    using Problem = std::optional<std::string>;

    // The steps, each over the library's own manager by default.
    struct Steps {
        // Writes the installation flag before anything is wiped: a problem when the suite cannot
        // be kept.
        std::function<Problem()> keepInstallationFlag;
        // Empties the keychain and forgets the password and the texts decrypted with it.
        std::function<Problem()> clearKeychain;
        // Empties the suite but for the installation flag; a problem when the flag could not be
        // kept.
        std::function<Problem()> clearUserDefaults;
        // Each calls one of its closures, on any thread (a removal error may also be followed by
        // the completion: the member still counts once).
        std::function<void(Completion, Failure)> clearSavedPhotos;
        std::function<void(Completion, Failure)> clearSavedPreviewImages;
        // Answers nothing when the store was emptied, else its error.
        std::function<void(std::function<void(const std::optional<platform::foundation::Error>&)>)> resetDatabase;
        // Started; its answer is not waited for.
        std::function<void()> unregisterPushNotifications;
        // Run once every deletion has reported: the managers' clear-up cancels their queues and
        // must not cancel a deletion before it ran.
        std::function<void()> clearManagers;
        std::function<void()> removeAllConversationControllers;
        // Run after clearManagers: makes the new consumer's store password and id and keeps
        // them; a problem when either cannot be kept (the next start would be another consumer).
        std::function<Problem()> keepNewConsumer;
    };

    // The library's managers for everything but the push registration and the screens.
    static Steps defaultSteps();
    static void clearManagers();

    static void reset(const Steps& steps, Completion completion, Failure failure);
};

}  // namespace orvanta
