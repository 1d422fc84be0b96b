/*
 * Gives three kinds of queue one interface: main tasks go to the run loop, global ones straight to
 * the worker pool, and serial ones into a list that a single pool job empties in order. A
 * thread-local list records which serial queue the thread is running, which is how sync() knows to
 * run a task in place instead of waiting on itself. Delayed tasks of every kind wait as run-loop
 * timers, so they start only while that loop is driven.
 */
#include "platform/dispatch/Queue.h"

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/WorkerPool.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <vector>
#include <algorithm>

namespace platform::dispatch {

class QueueImpl : public std::enable_shared_from_this<QueueImpl> {
public:
    enum class Kind { Main, Global, Serial };

    QueueImpl(Kind kind, std::string label) : kind_(kind), label_(std::move(label)) {}

    void async(Queue::Task task);
    void sync(const Queue::Task& task);
    bool isCurrent() const;
    const std::string& label() const { return label_; }

private:
    void drain();

    Kind kind_;
    std::string label_;
    std::mutex mutex_;
    std::deque<Queue::Task> tasks_;
    bool draining_ = false;
};

namespace {
// The serial queues the current thread is running inside, innermost last.
thread_local std::vector<const QueueImpl*> currentSerial;

struct SerialScope {
    explicit SerialScope(const QueueImpl* queue) { currentSerial.push_back(queue); }
    ~SerialScope() { currentSerial.pop_back(); }
};
}  // namespace

void QueueImpl::async(Queue::Task task) {
    switch (kind_) {
    case Kind::Main:
        RunLoop::main().post(std::move(task));
        return;
    case Kind::Global:
        WorkerPool::shared().submit(std::move(task));
        return;
    case Kind::Serial: {
        bool start = false;
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
            // draining_ stands for a drain job submitted or running, so at most one exists and
            // queued tasks never overlap: three tasks added before the drain starts are all run by
            // one job.
            if (!draining_) draining_ = start = true;
        }
        if (start) WorkerPool::shared().submit([self = shared_from_this()] { self->drain(); });
        return;
    }
    }
}

void QueueImpl::drain() {
    SerialScope scope(this);
    for (;;) {
        Queue::Task task;
        {
            std::lock_guard lock(mutex_);
            // Emptiness is tested and draining_ cleared under one lock, so a concurrent async()
            // either gets its task seen by this loop or starts a new drain; none is stranded.
            if (tasks_.empty()) {
                draining_ = false;
                return;
            }
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

void QueueImpl::sync(const Queue::Task& task) {
    // Queuing to a main or serial queue from inside itself would wait forever, so the task runs in
    // place; a global task needs no order and uses the calling thread too. Two serial queues whose
    // tasks sync() into each other still block.
    if (kind_ == Kind::Global || isCurrent()) {
        if (kind_ == Kind::Serial) {
            SerialScope scope(this);
            task();
        } else {
            task();
        }
        return;
    }
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    async([&] {
        task();
        // The lambda borrows locals of the waiting caller. Notifying under the lock keeps that
        // caller from returning and destroying them before notify_all() is done.
        std::lock_guard lock(mutex);
        finished = true;
        done.notify_all();
    });
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return finished; });
}

bool QueueImpl::isCurrent() const {
    switch (kind_) {
    case Kind::Main:
        return RunLoop::main().isCurrentThread();
    case Kind::Global:
        // A worker draining a serial queue counts as being on that queue, not on the global one.
        return WorkerPool::isWorkerThread() && currentSerial.empty();
    case Kind::Serial:
        for (const QueueImpl* queue : currentSerial) {
            if (queue == this) return true;
        }
        return false;
    }
    return false;
}

// Never destroyed, like the run loop and the worker pool: a worker still running at exit may
// reach for either queue while the exit handlers run.
Queue Queue::main() {
    static const Queue* queue = new Queue(std::make_shared<QueueImpl>(QueueImpl::Kind::Main, "main"));
    return *queue;
}

Queue Queue::global() {
    static const Queue* queue = new Queue(std::make_shared<QueueImpl>(QueueImpl::Kind::Global, "global"));
    return *queue;
}

Queue Queue::serial(std::string label) {
    return Queue(std::make_shared<QueueImpl>(QueueImpl::Kind::Serial, std::move(label)));
}

void Queue::async(Task task) const { impl_->async(std::move(task)); }

void Queue::sync(const Task& task) const { impl_->sync(task); }

void Queue::asyncAfter(double delay, Task task) const {
    const double fireDate = Clock::current().now() + std::max(0.0, delay);
    if (isMainQueue()) {
        RunLoop::main().scheduleAt(fireDate, std::move(task));
        return;
    }
    RunLoop::main().scheduleAt(fireDate, [impl = impl_, task = std::move(task)]() mutable {
        impl->async(std::move(task));
    });
}

bool Queue::isCurrent() const { return impl_->isCurrent(); }

const std::string& Queue::label() const { return impl_->label(); }

bool Queue::isMainQueue() const { return impl_ == Queue::main().impl_; }

bool isMainThread() { return RunLoop::main().isCurrentThread(); }

void assertMain(const char* where) {
#ifndef NDEBUG
    if (!isMainThread()) {
        std::fprintf(stderr, "not on the main queue: %s\n", where ? where : "(unknown)");
        std::abort();
    }
#else
    (void)where;
#endif
}

}  // namespace platform::dispatch
