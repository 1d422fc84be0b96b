#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform::operation {

// A unit of work for an OperationQueue. Its state ("isExecuting", "isFinished", "isCancelled")
// is observable: willChangeValue/didChangeValue notify the observers synchronously on the
// thread that changes the value.
class Operation : public std::enable_shared_from_this<Operation> {
public:
    // key is the property's name; isPrior is true for the notice sent before the change.
    using Observer = std::function<void(const std::string& key, bool isPrior)>;
    using ObserverId = std::uint64_t;

    Operation() = default;
    virtual ~Operation() = default;
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    // Runs main() unless cancelled. A non-asynchronous operation is executing while main()
    // runs and finished when it returns (or at once when cancelled); an asynchronous one
    // manages its own state.
    virtual void start();
    virtual void main() {}
    // Marks the operation cancelled; it is up to the operation to stop its work.
    virtual void cancel();
    bool isCancelled() const { return cancelled_.load(); }

    virtual bool isExecuting() const { return executing_.load(); }
    virtual bool isFinished() const { return finished_.load(); }
    virtual bool isAsynchronous() const { return false; }

    ObserverId addObserver(Observer observer);
    void removeObserver(ObserverId id);

    void willChangeValue(const std::string& key);
    void didChangeValue(const std::string& key);

private:
    void notify(const std::string& key, bool isPrior);

    std::atomic<bool> cancelled_{false};
    std::atomic<bool> executing_{false};
    std::atomic<bool> finished_{false};

    std::mutex observersMutex_;
    std::vector<std::pair<ObserverId, std::shared_ptr<Observer>>> observers_;
    ObserverId nextObserverId_ = 1;
};

// An operation that runs a closure.
class BlockOperation final : public Operation {
public:
    explicit BlockOperation(std::function<void()> block) : block_(std::move(block)) {}
    void main() override {
        if (block_) block_();
    }

private:
    std::function<void()> block_;
};

}  // namespace platform::operation
