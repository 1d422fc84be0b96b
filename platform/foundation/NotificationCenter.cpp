/*
 * Keeps a mutex-guarded list of registrations and runs the matching handlers on the posting
 * thread. A post copies the matching entries under the lock and calls them after releasing it, so
 * a handler may itself post, add or remove observers. Removal both erases an entry and clears its
 * active flag, which is how a post that already holds the entry learns of it. Entries whose weak
 * owner has gone are noticed during a post and swept out at its end.
 */
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace platform::foundation {

// Shared between the list and the snapshots of running posts, so a handler that removes its own
// registration is not destroyed while it runs.
struct NotificationCenter::Entry {
    std::uint64_t id = 0;
    std::string name;
    Handler handler;
    // Only compared as an address, never dereferenced.
    const void* owner = nullptr;
    std::weak_ptr<void> weakOwner;
    // Needed because an empty weak_ptr also reports itself expired; without the flag, observers
    // with no weak owner would look gone.
    bool ownedWeakly = false;
    // Cleared on removal; a post that took its snapshot earlier checks it before each call.
    std::atomic<bool> active{true};
};

NotificationCenter& NotificationCenter::defaultCenter() {
    // Never destroyed: objects that go at exit may still use it.
    static NotificationCenter& center = *new NotificationCenter();
    return center;
}

void NotificationCenter::post(const std::string& name, std::any object, UserInfo userInfo) {
    post(Notification{name, std::move(object), std::move(userInfo)});
}

void NotificationCenter::post(const Notification& notification) {
    // The mutex is not recursive, so calling handlers under it would deadlock as soon as one used
    // this center. An observer added by a handler first hears the next notification.
    std::vector<std::shared_ptr<Entry>> matching;
    {
        std::lock_guard lock(mutex_);
        for (const auto& entry : entries_) {
            if (entry->name.empty() || entry->name == notification.name) matching.push_back(entry);
        }
    }
    bool sawExpired = false;
    for (const auto& entry : matching) {
        if (!entry->active.load()) continue;
        if (entry->ownedWeakly) {
            // Held to the end of this iteration. If it turns out to be the last reference, the
            // owner is destroyed here, with the mutex free, so its destructor may call
            // removeObserver.
            auto owner = entry->weakOwner.lock();
            if (!owner) {
                entry->active = false;
                sawExpired = true;
                continue;
            }
            entry->handler(notification);
        } else {
            entry->handler(notification);
        }
    }
    // dropExpired takes the mutex itself, so it must be called without it.
    if (sawExpired) dropExpired();
}

ObserverToken NotificationCenter::addObserver(const std::string& name, Handler handler) {
    auto entry = std::make_shared<Entry>();
    entry->name = name;
    entry->handler = std::move(handler);
    return add(std::move(entry));
}

ObserverToken NotificationCenter::addObserver(const void* owner, const std::string& name, Handler handler) {
    auto entry = std::make_shared<Entry>();
    entry->name = name;
    entry->handler = std::move(handler);
    entry->owner = owner;
    return add(std::move(entry));
}

ObserverToken NotificationCenter::addObserver(std::weak_ptr<void> owner, const std::string& name,
                                              Handler handler) {
    auto entry = std::make_shared<Entry>();
    entry->name = name;
    entry->handler = std::move(handler);
    // Also removable by the owner's address, like an observer registered with a raw owner.
    if (auto alive = owner.lock()) entry->owner = alive.get();
    else entry->active = false;
    // Moved only after the lock above has read it.
    entry->weakOwner = std::move(owner);
    entry->ownedWeakly = true;
    return add(std::move(entry));
}

// An entry that is already inactive, for want of a handler or a living owner, is not stored, yet
// the caller still gets a unique non-zero token; removing it later does nothing.
ObserverToken NotificationCenter::add(std::shared_ptr<Entry> entry) {
    if (!entry->handler) entry->active = false;
    std::lock_guard lock(mutex_);
    entry->id = nextId_++;
    // Read before the entry is moved into the list.
    const ObserverToken token{entry->id};
    if (entry->active.load()) entries_.push_back(std::move(entry));
    return token;
}

void NotificationCenter::removeObserver(ObserverToken token) {
    if (!token) return;
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const std::shared_ptr<Entry>& entry) {
        if (entry->id != token.id) return false;
        entry->active = false;
        return true;
    });
}

void NotificationCenter::removeObserver(const void* owner) {
    if (owner == nullptr) return;
    std::lock_guard lock(mutex_);
    // Removes every registration with this address, whether it was made with a raw pointer or a
    // weak one.
    std::erase_if(entries_, [&](const std::shared_ptr<Entry>& entry) {
        if (entry->owner != owner) return false;
        entry->active = false;
        return true;
    });
}

void NotificationCenter::removeAllObservers() {
    std::lock_guard lock(mutex_);
    for (const auto& entry : entries_) entry->active = false;
    entries_.clear();
}

std::size_t NotificationCenter::observerCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(), [](const auto& entry) {
        // Expired entries can stay in the list until a post meets one, so they are left out of the
        // count.
        return entry->active.load() && (!entry->ownedWeakly || !entry->weakOwner.expired());
    }));
}

void NotificationCenter::dropExpired() {
    std::lock_guard lock(mutex_);
    // Sweeps the whole list, including expired entries under names that the post did not match.
    std::erase_if(entries_, [](const std::shared_ptr<Entry>& entry) {
        if (entry->ownedWeakly && entry->weakOwner.expired()) {
            entry->active = false;
            return true;
        }
        return false;
    });
}

}  // namespace platform::foundation
