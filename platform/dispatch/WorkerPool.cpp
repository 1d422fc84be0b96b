#include "platform/dispatch/WorkerPool.h"

#include "platform/dispatch/RunLoop.h"

#include <pthread.h>

namespace platform::dispatch {

namespace {
thread_local bool onWorker = false;
}

WorkerPool& WorkerPool::shared() {
    static WorkerPool* pool = new WorkerPool();  // workers outlive static destruction
    return *pool;
}

bool WorkerPool::isWorkerThread() { return onWorker; }

void WorkerPool::submit(Task task) {
    bool spawn = false;
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
        if (idle_ < tasks_.size() && threads_ < kMaxThreads) {
            ++threads_;
            spawn = true;
        }
    }
    if (spawn) {
        std::thread([this] { workerLoop(); }).detach();
    } else {
        available_.notify_one();
    }
}

void WorkerPool::workerLoop() {
    onWorker = true;
    // A new thread takes its maker's name, and the transfer and stream threads hand work over here.
    pthread_setname_np(pthread_self(), "orvanta-worker");
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        available_.wait(lock, [this] { return !tasks_.empty(); });
        --idle_;
        Task task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        task();
        task = nullptr;
        // The task may have changed what a runUntil() on the main loop waits for.
        RunLoop::main().wakeUp();
        lock.lock();
    }
}

}  // namespace platform::dispatch
