#pragma once

#include <functional>
#include <memory>
#include <string>

namespace platform::dispatch {

class QueueImpl;

// A dispatch queue: the main queue (the main run loop), a labelled serial queue, or the
// global concurrent pool. Copies refer to the same queue.
class Queue {
public:
    using Task = std::function<void()>;

    static Queue main();
    static Queue global();
    static Queue serial(std::string label);

    // Never runs the task inline, even when called from this queue.
    void async(Task task) const;
    // Runs the task and returns when it has run; inline when already on this queue.
    void sync(const Task& task) const;
    // Runs the task on this queue after delay seconds of Clock time.
    void asyncAfter(double delay, Task task) const;

    bool isCurrent() const;
    bool isMainQueue() const;
    const std::string& label() const;

    bool operator==(const Queue& other) const { return impl_ == other.impl_; }

private:
    explicit Queue(std::shared_ptr<QueueImpl> impl) : impl_(std::move(impl)) {}
    std::shared_ptr<QueueImpl> impl_;
};

bool isMainThread();
// Store and screen code runs on the main queue; debug builds check it.
void assertMain(const char* where = nullptr);

// Convenience for the most common hop.
inline void onMain(Queue::Task task) { Queue::main().async(std::move(task)); }

}  // namespace platform::dispatch
