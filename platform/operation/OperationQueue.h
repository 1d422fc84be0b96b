#pragma once

#include "platform/operation/Operation.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform::operation {

// Runs operations: each added operation is started once (on the global pool, or on the main
// queue for OperationQueue::main()), whatever its isExecuting reports, with at most
// maxConcurrentOperationCount started and not yet finished. An operation counts as pending
// until it reports isFinished, which the queue learns from its "isFinished" notices.
class OperationQueue : public std::enable_shared_from_this<OperationQueue> {
public:
    // No limit of our own: as many as the global pool runs.
    static constexpr int defaultMaxConcurrentOperationCount = -1;

    static std::shared_ptr<OperationQueue> create(std::string name = {});
    // The queue of the main thread: one operation at a time, on the main queue.
    static std::shared_ptr<OperationQueue> main();

    struct Token {
        explicit Token() = default;
    };
    // Through create() or main(): a queue is always shared.
    OperationQueue(Token, std::string name, bool isMain);
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;
    ~OperationQueue();

    const std::string& name() const { return name_; }
    bool isMainQueue() const { return isMain_; }

    int maxConcurrentOperationCount() const;
    // A value below 1 means the default (no limit of our own).
    void setMaxConcurrentOperationCount(int count);

    // Adding an operation that is already finished, or already in a queue, does nothing.
    void addOperation(std::shared_ptr<Operation> operation);
    void addOperation(std::function<void()> block);

    // Cancels every pending operation; each is still started, and ends as its start() decides.
    void cancelAllOperations();

    // Operations added and not yet finished.
    std::size_t operationCount() const;
    std::vector<std::shared_ptr<Operation>> operations() const;

private:
    struct Entry {
        std::shared_ptr<Operation> operation;
        Operation::ObserverId observer = 0;
        bool started = false;
    };

    void operationDidChange(const Operation* operation);
    void startReady();
    void run(const std::shared_ptr<Operation>& operation);

    const std::string name_;
    const bool isMain_;
    mutable std::mutex mutex_;
    int maxConcurrent_ = defaultMaxConcurrentOperationCount;
    std::size_t running_ = 0;
    std::vector<Entry> entries_;  // in the order added
};

}  // namespace platform::operation
