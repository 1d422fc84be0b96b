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
// together, on disk as they were). Its first write marks the reset as under way in the suite
// and its last removes the mark: a process killed in between leaves the mark, and the next start
// finishes the reset (InstallationCheck) instead of reading rows no password opens. The suite is
// emptied in one write that keeps the installation flag and the mark, so there is no moment
// without a settings file. The password goes with the keychain, not with the managers: a text
// stored while the deletions run is sealed with the password the next start reads. The store is
// emptied by removing its files, which a full disk cannot stop; the new consumer's password and
// id are made and kept before success is told. Once the keychain was emptied the reset goes on to
// its end whatever fails (settings that could not be emptied are tried once more), and a failure
// says what is left: files no row names, no store open (texts given up until one is), or a reset
// that is not whole, which the next start finishes (the mark stays until the store is emptied
// and the new consumer kept) with no store open meanwhile. It answers only after its last write:
// what waits for the answer goes out as a consumer every later start will be. Main queue.
class MessagingReset {
public:
    using Completion = std::function<void()>;
    using Failure = std::function<void(const platform::foundation::Error&)>;

    // Why a step could not be done (the file or folder and the system's reason); nothing when
    // it was.
    using Problem = std::optional<std::string>;

    // The steps, each over the library's own manager by default.
    struct Steps {
        // Writes the installation flag and the mark of a reset under way before anything is
        // wiped: a problem when the suite cannot be kept.
        std::function<Problem()> markResetUnderWay;
        // Empties the keychain and forgets the password and the texts decrypted with it.
        std::function<Problem()> clearKeychain;
        // Empties the suite but for the installation flag and the mark, in one write; a problem
        // when it could not be written.
        std::function<Problem()> clearUserDefaults;
        // Run once nothing keeps the reset from forgetting the consumer, before anything of his
        // is wiped: the texts he wrote that are not on the wire are given up and told.
        std::function<void()> giveUpUnsentTexts;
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
        // Run last, once the store was emptied and the new consumer kept: removes the mark.
        std::function<Problem()> markResetDone;
        // Run before clearManagers when the old consumer could not be forgotten whole, or after
        // keepNewConsumer or markResetDone when either could not be written (the next start
        // finishes the reset): no store is open until then, so no text is kept or sent as a
        // consumer that start would not have.
        std::function<void(const std::string& why)> closeStore;
        // Why no store is open at the end (texts are then given up); nothing when one is.
        std::function<Problem()> storeProblem;
    };

    // The library's managers for everything but the push registration and the screens.
    static Steps defaultSteps();
    static void clearManagers();
    // Empties the keychain and forgets the password held in memory; false when the keychain
    // cannot be written (then nothing is forgotten, and problem, when given, says why).
    static bool forgetPassword(std::string* problem = nullptr);
    // Empties the settings but for the installation flag, the mark of a reset under way when
    // asked and what a start that dropped the history still owes the host, in one write; a
    // problem when it could not be written.
    static Problem keepOnlyTheInstallation(bool resetUnderWay);

    static void reset(const Steps& steps, Completion completion, Failure failure);
};

}  // namespace orvanta
