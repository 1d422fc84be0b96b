#include "tools/backend/FaultPlan.h"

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
    std::lock_guard lock(mutex_);
    faults_.clear();
}

}  // namespace orvanta::backend
