/*
 * Keeps the executing and finished states of an asynchronous operation and announces their changes
 * to observers. start() marks it executing, finishOperation() moves it on to finished, and the two
 * main-queue helpers let subclasses run work or a final report there.
 */
#include "foundation/operations/QVOperation.h"

#include "foundation/logging/LogsManager.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/UUID.h"

namespace orvanta {

QVOperation::QVOperation() : uid(platform::foundation::UUID().uuidString()) {}

void QVOperation::setIsExecuting(bool value) {
    if (_isExecuting.load() == value) return;
    willChangeValue("isExecuting");
    _isExecuting.store(value);
    didChangeValue("isExecuting");
}

void QVOperation::setIsFinished(bool value) {
    // Makes a repeated finishOperation() silent: the second call finds the value already set.
    if (_isFinished.load() == value) return;
    willChangeValue("isFinished");
    _isFinished.store(value);
    didChangeValue("isFinished");
}

void QVOperation::start() {
    Operation::start();
    setIsExecuting(true);
}

void QVOperation::main() { (void)isCancelled(); }

void QVOperation::cancel() {
    // Comes before the hook, so a subclass clears its state on an operation already marked
    // cancelled.
    Operation::cancel();
    clearOperationOnCancel();
}

void QVOperation::finishOperation() {
    setIsExecuting(false);
    setIsFinished(true);
}

void QVOperation::clearOperationOnCancel() { QVLOG_ERROR("Operation is not cleaned in subclass"); }

void QVOperation::onMainQueue(std::function<void()> work) {
    if (platform::dispatch::isMainThread()) {
        work();
        return;
    }
    std::weak_ptr<platform::operation::Operation> weakSelf = weak_from_this();
    platform::dispatch::Queue::main().async([weakSelf, work = std::move(work)] {
        // The locked pointer holds the operation alive while the work runs; if it is already gone,
        // the work is dropped.
        if (const auto self = weakSelf.lock()) work();
    });
}

void QVOperation::finishOnMain(std::function<void()> report) {
    platform::dispatch::Queue::main().async([self = std::static_pointer_cast<QVOperation>(shared_from_this()),
                                             report = std::move(report)] {
        report();
        self->finishOperation();
    });
}

}  // namespace orvanta
