#pragma once

#include "platform/operation/OperationQueue.h"

#include <memory>

namespace orvanta {

// The platform's main operation queue, the same object on every call.
std::shared_ptr<platform::operation::OperationQueue> sharedOperationQueue();

}  // namespace orvanta
