#pragma once

#include "platform/dispatch/Queue.h"

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace platform::dispatch {

// Counts outstanding work; notify blocks run on their queue once the count is back to zero.
class Group {
public:
    Group() : state_(std::make_shared<State>()) {}

    void enter();
    void leave();
    void notify(Queue queue, Queue::Task task);
    int pending() const;

private:
    struct State {
        std::mutex mutex;
        int count = 0;
        std::vector<std::pair<Queue, Queue::Task>> waiting;
    };
    std::shared_ptr<State> state_;
};

}  // namespace platform::dispatch
