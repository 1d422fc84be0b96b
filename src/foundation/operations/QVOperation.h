#pragma once

#include "platform/operation/Operation.h"

#include <atomic>
#include <functional>
#include <string>

namespace orvanta {

// Base of the library's asynchronous operations: after start() returns the operation stays
// executing, and it is finished only when its subclass calls finishOperation().
//
// What a subclass does: it calls the base start() first and, when isCancelled() is then true,
// calls finishOperation() and returns; otherwise it begins its work, and calls finishOperation()
// exactly once when the work ends. It overrides clearOperationOnCancel() to drop its callbacks.
class QVOperation : public platform::operation::Operation {
public:
    QVOperation();

    // Backing flags; writing them directly sends no notices.
    std::atomic<bool> _isExecuting{true};
    std::atomic<bool> _isFinished{false};
    // A fresh upper-case UUID per operation.
    std::string uid;

    bool isExecuting() const override { return _isExecuting.load(); }
    // Sends the "isExecuting" pair of notices only when the value changes.
    void setIsExecuting(bool value);
    bool isFinished() const override { return _isFinished.load(); }
    void setIsFinished(bool value);
    bool isAsynchronous() const override { return true; }

    void start() override;
    void main() override;
    void cancel() override;

    // Lowers isExecuting, then raises isFinished; an override must call this one.
    virtual void finishOperation();
    // Subclasses drop their callbacks here, so a cancelled operation reports to nobody.
    virtual void clearOperationOnCancel();

protected:
    // Runs work at once on the main queue, or posts it there while the operation lives: for
    // state that belongs to the main queue when cancel() comes from another thread. Whoever
    // reads that state there also checks isCancelled(), which holds at once.
    void onMainQueue(std::function<void()> work);
    // Posts report to the main queue and finishes the operation after it; the operation lives
    // until then, whoever else lets it go.
    void finishOnMain(std::function<void()> report);
};

}  // namespace orvanta
