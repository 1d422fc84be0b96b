#pragma once

#include <functional>
#include <memory>

namespace platform::store {
class StoreFile;
}

namespace orvanta {

// Saves made in passing (a received message, a changed status) wait while the store's log waits
// to be copied back into the database: the thread copies it undisturbed, and the save that
// follows starts the log over, so the main queue never copies the log itself under a stream of
// messages. Saves asked for meanwhile are the one waiting (a save writes all the context holds).
// A save waits at most MaxWait seconds, for a log the thread cannot copy (an old reader).
//
// Main queue only.
class LogPacedSave {
public:
    static constexpr double MaxWait = 0.1;

    // Runs save now, or once the log is copied back or MaxWait has passed; the last save asked
    // for is the one run.
    void request(const std::shared_ptr<platform::store::StoreFile>& store, std::function<void()> save);

private:
    struct Slot {
        std::function<void()> save;
        // Tells a wait's own calls from a finished one's.
        unsigned long generation = 0;
    };
    std::shared_ptr<Slot> slot_ = std::make_shared<Slot>();
};

}  // namespace orvanta
