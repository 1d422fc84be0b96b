/*
 * Asks the platform for its main operation queue once, on first use, and keeps that pointer.
 */
#include "foundation/operations/SharedOperationQueue.h"

namespace orvanta {

std::shared_ptr<platform::operation::OperationQueue> sharedOperationQueue() {
    static const std::shared_ptr<platform::operation::OperationQueue> slot =
        platform::operation::OperationQueue::main();
    return slot;
}

}  // namespace orvanta
