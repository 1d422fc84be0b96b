/*
 * Starts added operations in the order added, up to a limit, and refills free places as they
 * finish. addOperation() claims the operation process-wide, observes it and records an entry;
 * startReady() marks entries started and posts them to a dispatch queue; the finish notice reaches
 * operationDidChange(), which drops the entry and calls startReady() again. mutex_ guards the
 * entries, the running count and the limit, and is let go before operations are posted.
 */
#include "platform/operation/OperationQueue.h"

#include "platform/dispatch/Queue.h"

#include <algorithm>

namespace platform::operation {

namespace {
// Operations that belong to some queue; an operation runs in one queue only.
std::mutex queuedMutex;
// Compared by address only. The queue's entry owns the operation until after release(), so a
// claimed address cannot be reused by a new one.
std::vector<const Operation*> queuedOperations;

bool claim(const Operation* operation) {
    std::lock_guard lock(queuedMutex);
    if (std::find(queuedOperations.begin(), queuedOperations.end(), operation) != queuedOperations.end()) return false;
    queuedOperations.push_back(operation);
    return true;
}

void release(const Operation* operation) {
    std::lock_guard lock(queuedMutex);
    auto it = std::find(queuedOperations.begin(), queuedOperations.end(), operation);
    if (it != queuedOperations.end()) queuedOperations.erase(it);
}
}  // namespace

OperationQueue::OperationQueue(Token, std::string name, bool isMain) : name_(std::move(name)), isMain_(isMain) {
    if (isMain_) maxConcurrent_ = 1;
}

OperationQueue::~OperationQueue() {
    for (auto& entry : entries_) {
        entry.operation->removeObserver(entry.observer);
        release(entry.operation.get());
    }
}

std::shared_ptr<OperationQueue> OperationQueue::create(std::string name) {
    return std::make_shared<OperationQueue>(Token{}, std::move(name), false);
}

std::shared_ptr<OperationQueue> OperationQueue::main() {
    // Never destroyed: objects that go at exit may still use it.
    static const auto& queue =
        *new auto(std::make_shared<OperationQueue>(Token{}, "NSOperationQueue Main Queue", true));
    return queue;
}

int OperationQueue::maxConcurrentOperationCount() const {
    std::lock_guard lock(mutex_);
    return maxConcurrent_;
}

void OperationQueue::setMaxConcurrentOperationCount(int count) {
    if (isMain_) return;  // the main queue runs one at a time
    {
        std::lock_guard lock(mutex_);
        maxConcurrent_ = count < 1 ? defaultMaxConcurrentOperationCount : count;
    }
    startReady();
}

void OperationQueue::addOperation(std::shared_ptr<Operation> operation) {
    if (!operation || operation->isFinished()) return;
    if (!claim(operation.get())) return;
    std::weak_ptr<OperationQueue> weakSelf = weak_from_this();
    const Operation* key = operation.get();
    // The observer holds the queue weakly: the queue owns the operation and the operation owns the
    // observer, so a strong reference would close a cycle.
    const auto observer = operation->addObserver([weakSelf, key](const std::string& name, bool isPrior) {
        if (isPrior || name != "isFinished") return;
        if (auto self = weakSelf.lock()) self->operationDidChange(key);
    });
    {
        std::lock_guard lock(mutex_);
        entries_.push_back(Entry{std::move(operation), observer, false});
    }
    startReady();
}

void OperationQueue::addOperation(std::function<void()> block) {
    addOperation(std::make_shared<BlockOperation>(std::move(block)));
}

// A repeated notice finds no entry and returns, so running_ drops once per operation. With a limit
// of 2 and three entries, the first to finish takes running_ from 2 to 1 and startReady() then
// starts the third.
void OperationQueue::operationDidChange(const Operation* operation) {
    if (!operation->isFinished()) return;
    Entry finished;
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(entries_.begin(), entries_.end(),
                               [operation](const Entry& entry) { return entry.operation.get() == operation; });
        if (it == entries_.end()) return;
        finished = std::move(*it);
        entries_.erase(it);
        if (finished.started) --running_;
    }
    // This may remove the observer now being called; notify() holds a copy until it returns, and
    // finished keeps the operation alive meanwhile.
    finished.operation->removeObserver(finished.observer);
    release(operation);
    startReady();
}

// Marking an entry started under the lock keeps two concurrent calls from posting it twice. A
// limit of -1 skips the check, so everything waiting is taken.
void OperationQueue::startReady() {
    std::vector<std::shared_ptr<Operation>> toStart;
    {
        std::lock_guard lock(mutex_);
        for (auto& entry : entries_) {
            if (maxConcurrent_ > 0 && running_ >= static_cast<std::size_t>(maxConcurrent_)) break;
            if (entry.started) continue;
            entry.started = true;
            ++running_;
            toStart.push_back(entry.operation);
        }
    }
    for (auto& operation : toStart) run(operation);
}

void OperationQueue::run(const std::shared_ptr<Operation>& operation) {
    const auto target = isMain_ ? dispatch::Queue::main() : dispatch::Queue::global();
    // The closure owns the operation, so it can still run if the queue goes first.
    target.async([operation] { operation->start(); });
}

// Works on a copy, as cancel() calls observers at once and those may come back to this queue,
// whose mutex_ is not recursive.
void OperationQueue::cancelAllOperations() {
    for (const auto& operation : operations()) operation->cancel();
}

std::size_t OperationQueue::operationCount() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

std::vector<std::shared_ptr<Operation>> OperationQueue::operations() const {
    std::vector<std::shared_ptr<Operation>> result;
    std::lock_guard lock(mutex_);
    result.reserve(entries_.size());
    for (const auto& entry : entries_) result.push_back(entry.operation);
    return result;
}

}  // namespace platform::operation
