#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::dispatch {

// The global concurrent pool. It grows when every worker is busy (a worker may be blocked
// in a synchronous call), so queued work never waits on a blocked worker.
class WorkerPool {
public:
    using Task = std::function<void()>;

    static WorkerPool& shared();

    void submit(Task task);
    static bool isWorkerThread();

private:
    WorkerPool() = default;
    void workerLoop();

    std::mutex mutex_;
    std::condition_variable available_;
    std::deque<Task> tasks_;
    std::size_t threads_ = 0;
    std::size_t idle_ = 0;
    static constexpr std::size_t kMaxThreads = 128;
};

}  // namespace platform::dispatch
