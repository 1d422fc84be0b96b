/*
 * Counts unfinished work under a lock and parks tasks until the count reaches zero, then hands
 * them to their queues; copies of a group share the count.
 */
#include "platform/dispatch/Group.h"

#include <cstdio>
#include <cstdlib>

namespace platform::dispatch {

void Group::enter() {
    std::lock_guard lock(state_->mutex);
    ++state_->count;
}

void Group::leave() {
    std::vector<std::pair<Queue, Queue::Task>> ready;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->count == 0) {
            std::fprintf(stderr, "Group::leave() without a matching enter()\n");
            std::abort();
        }
        // The swap empties the list under the lock, so each waiting task is dispatched once, even
        // if the group is reused.
        if (--state_->count == 0) ready.swap(state_->waiting);
    }
    for (auto& [queue, task] : ready) queue.async(std::move(task));
}

void Group::notify(Queue queue, Queue::Task task) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->count > 0) {
            state_->waiting.emplace_back(std::move(queue), std::move(task));
            return;
        }
    }
    queue.async(std::move(task));
}

int Group::pending() const {
    std::lock_guard lock(state_->mutex);
    return state_->count;
}

}  // namespace platform::dispatch
