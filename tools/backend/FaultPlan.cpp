/*
 * Queues arranged faults per endpoint, first in, first out, and holds back answers until they are
 * released. One mutex guards both the queues and the release state. A held thread waits on the
 * condition variable until clear or releaseHeldAnswers changes that state and wakes it.
 */
#include "tools/backend/FaultPlan.h"

#include <chrono>

namespace orvanta::backend {

void FaultPlan::add(const std::string& endpoint, Fault fault, int count) {
    std::lock_guard lock(mutex_);
    auto& queue = faults_[endpoint];
    for (int i = 0; i < count; ++i) queue.push_back(fault);
}

std::optional<FaultPlan::Fault> FaultPlan::take(const std::string& endpoint) {
    std::lock_guard lock(mutex_);
    const auto it = faults_.find(endpoint);
    if (it == faults_.end() || it->second.empty()) return std::nullopt;
    Fault fault = std::move(it->second.front());
    it->second.pop_front();
    return fault;
}

void FaultPlan::clear() {
    {
        std::lock_guard lock(mutex_);
        faults_.clear();
        ++releases_;
    }
    released_.notify_all();
}

void FaultPlan::holdAnswer() {
    std::unique_lock lock(mutex_);
    // The wait ends when the count differs from this value, so only a clear made after this point
    // lets the answer go. Once stopping_ is set, nothing is held at all.
    const std::uint64_t release = releases_;
    released_.wait_for(lock, std::chrono::minutes(3), [&] { return stopping_ || releases_ != release; });
}

void FaultPlan::releaseHeldAnswers() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    released_.notify_all();
}

}  // namespace orvanta::backend
