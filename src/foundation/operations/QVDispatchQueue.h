#pragma once

#include "platform/dispatch/Queue.h"

#include <functional>
#include <optional>
#include <string>

namespace orvanta {

// A serial queue that knows when the caller already runs on it, so that a synchronous call
// made from inside the queue runs at once instead of waiting on itself.
class QVDispatchQueue {
public:
    struct QueueIdentity {
        std::string label;
    };

    explicit QVDispatchQueue(const std::string& label);

    const platform::dispatch::Queue& queue() const { return queue_; }
    const std::string& label() const { return queue_.label(); }

    // Inline when the caller runs on this queue; otherwise waits until the closure has run here.
    void sync(const std::function<void()>& execute) const;
    // Never inline, not even from the queue itself.
    void async(std::function<void()> execute) const;

    // This instance's identity when the caller runs on its queue; queues with equal labels
    // stay distinct.
    std::optional<QueueIdentity> currentQueueIdentity() const;

private:
    platform::dispatch::Queue queue_;
};

}  // namespace orvanta
