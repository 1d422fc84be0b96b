/*
 * Lets a save run at once, or parks it in one shared slot until the store's log is copied or the
 * time is up.
 */
#include "persistence/stack/LogPacedSave.h"

#include "platform/dispatch/Queue.h"
#include "platform/store/StoreFile.h"

#include <utility>

namespace orvanta {

void LogPacedSave::request(const std::shared_ptr<platform::store::StoreFile>& store, std::function<void()> save) {
    platform::dispatch::assertMain("LogPacedSave::request");
    if (slot_->save) {
        slot_->save = std::move(save);
        return;
    }
    if (!store || !store->logAwaitsCopy()) {
        save();
        return;
    }
    slot_->save = std::move(save);
    // Marks this wait, since its timer may fire after it ended: if the copy ends wait 1 and wait 2
    // begins, the timer still carrying 1 returns and leaves the second save waiting.
    const auto generation = ++slot_->generation;
    // Whichever comes first, the copy or the time, runs the save; the other finds it done.
    const auto run = [weak = std::weak_ptr<Slot>(slot_), generation] {
        const auto slot = weak.lock();
        if (!slot || slot->generation != generation || !slot->save) return;
        // Emptied before the call, so a request made from inside the save starts afresh.
        std::exchange(slot->save, nullptr)();
    };
    store->afterLogCopied(run);
    platform::dispatch::Queue::main().asyncAfter(MaxWait, run);
}

}  // namespace orvanta
