/*
 * Drives an operation through its states and tells observers before and after each change. start()
 * and cancel() set the flags between a willChangeValue and a didChangeValue, and both notices go
 * through notify(), which calls the observers on the calling thread.
 */
#include "platform/operation/Operation.h"

namespace platform::operation {

void Operation::start() {
    if (isAsynchronous()) {
        if (!isCancelled()) main();
        return;
    }
    if (isFinished()) return;
    if (!isCancelled()) {
        willChangeValue("isExecuting");
        executing_.store(true);
        didChangeValue("isExecuting");
        main();
        willChangeValue("isExecuting");
        executing_.store(false);
        didChangeValue("isExecuting");
    }
    // The store must come before the second notice, as OperationQueue reads isFinished() again
    // when it arrives. A cancelled operation gets here without running main().
    willChangeValue("isFinished");
    finished_.store(true);
    didChangeValue("isFinished");
}

void Operation::cancel() {
    if (cancelled_.load()) return;
    willChangeValue("isCancelled");
    cancelled_.store(true);
    didChangeValue("isCancelled");
}

Operation::ObserverId Operation::addObserver(Observer observer) {
    std::lock_guard lock(observersMutex_);
    const ObserverId id = nextObserverId_++;
    observers_.emplace_back(id, std::make_shared<Observer>(std::move(observer)));
    return id;
}

void Operation::removeObserver(ObserverId id) {
    // Locals go in reverse order, so declaring this before the lock destroys the observer after
    // the unlock; what it captured may run code of its own.
    std::shared_ptr<Observer> removed;  // released outside the lock
    std::lock_guard lock(observersMutex_);
    for (auto it = observers_.begin(); it != observers_.end(); ++it) {
        if (it->first == id) {
            removed = std::move(it->second);
            observers_.erase(it);
            return;
        }
    }
}

void Operation::willChangeValue(const std::string& key) { notify(key, true); }

void Operation::didChangeValue(const std::string& key) { notify(key, false); }

void Operation::notify(const std::string& key, bool isPrior) {
    // An observer (a queue dropping its finished operation) may release the last owner.
    const auto keepAlive = weak_from_this().lock();
    // Shared copies keep an observer alive through its own call even when it removes itself.
    std::vector<std::shared_ptr<Observer>> current;
    {
        std::lock_guard lock(observersMutex_);
        current.reserve(observers_.size());
        for (const auto& entry : observers_) current.push_back(entry.second);
    }
    // No lock is held while observers run: they may add, remove or change state.
    for (const auto& observer : current) (*observer)(key, isPrior);
}

}  // namespace platform::operation
