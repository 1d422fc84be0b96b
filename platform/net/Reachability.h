#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace platform::dispatch {
class Timer;
}

namespace platform::net {

// Whether the network can be reached. On Linux: whether a default route exists, looked at
// every few seconds of Clock time while the notifier runs. Tests set the answer themselves.
class Reachability {
public:
    using Callback = std::function<void()>;

    static Reachability& shared();

    bool isReachable() const;
    // Callbacks run on the main queue when the answer changes (and once when the notifier starts).
    void setWhenReachable(Callback callback);
    void setWhenUnreachable(Callback callback);
    void startNotifier();
    void stopNotifier();

    // Replaces the route check (tests, or a host that knows better); nullopt restores it.
    void setOverride(std::optional<bool> reachable);

    // How often the route is looked at.
    static constexpr double PollInterval = 2.0;

private:
    Reachability() = default;
    bool probe() const;
    void update(bool announceAlways);

    mutable std::mutex mutex_;
    Callback whenReachable_;
    Callback whenUnreachable_;
    std::optional<bool> override_;
    std::optional<bool> last_;
    std::shared_ptr<dispatch::Timer> timer_;
};

// True when the routing table holds a default route (the parsing is separate for tests).
bool hasDefaultRoute(const std::string& procNetRoute);

}  // namespace platform::net
