#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform::foundation {

struct Notification {
    std::string name;
    std::any object;
    std::map<std::string, std::any> userInfo;
};

// Identifies one registration; a default-constructed token refers to none.
struct ObserverToken {
    std::uint64_t id = 0;

    explicit operator bool() const { return id != 0; }
    bool operator==(const ObserverToken&) const = default;
};

// Delivers notifications to observers synchronously, on the thread that posts them, in the
// order the observers were added.
class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;
    using UserInfo = std::map<std::string, std::any>;

    NotificationCenter() = default;
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    static NotificationCenter& defaultCenter();

    // Runs every observer of name (and every observer of all names) before returning.
    void post(const std::string& name, std::any object = {}, UserInfo userInfo = {});
    void post(const Notification& notification);

    // An empty name observes every notification.
    ObserverToken addObserver(const std::string& name, Handler handler);
    // Registered for owner, so that removeObserver(owner) removes it with the owner's others.
    ObserverToken addObserver(const void* owner, const std::string& name, Handler handler);
    // Skipped, and dropped, once owner is gone; owner stays alive while its handler runs.
    ObserverToken addObserver(std::weak_ptr<void> owner, const std::string& name, Handler handler);

    // After these return, the removed observers are not called again, not even by a post
    // already running on another thread (one call already under way there may finish).
    void removeObserver(ObserverToken token);
    void removeObserver(const void* owner);
    void removeAllObservers();

    std::size_t observerCount() const;

private:
    struct Entry;

    ObserverToken add(std::shared_ptr<Entry> entry);
    void dropExpired();

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Entry>> entries_;
    std::uint64_t nextId_ = 1;
};

}  // namespace platform::foundation
