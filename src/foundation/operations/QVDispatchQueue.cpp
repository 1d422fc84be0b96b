/*
 * Wraps a serial platform queue; sync() first asks currentQueueIdentity() whether the caller is
 * already on it, and only otherwise blocks.
 */
#include "foundation/operations/QVDispatchQueue.h"

namespace orvanta {

QVDispatchQueue::QVDispatchQueue(const std::string& label)
    : queue_(platform::dispatch::Queue::serial(label)) {}

std::optional<QVDispatchQueue::QueueIdentity> QVDispatchQueue::currentQueueIdentity() const {
    // The queue object decides the match; the label is merely copied into the result.
    if (!queue_.isCurrent()) return std::nullopt;
    return QueueIdentity{queue_.label()};
}

void QVDispatchQueue::sync(const std::function<void()>& execute) const {
    if (currentQueueIdentity()) {
        execute();
        return;
    }
    queue_.sync(execute);
}

void QVDispatchQueue::async(std::function<void()> execute) const { queue_.async(std::move(execute)); }

}  // namespace orvanta
