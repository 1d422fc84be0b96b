#include "platform/store/FetchedResultsSection.h"

#include "platform/store/ManagedObject.h"

namespace platform::store {

std::shared_ptr<ManagedObject> FetchedResultsSection::object(std::size_t row) const {
    return row < entries_.size() ? entries_[row].object : nullptr;
}

std::vector<std::shared_ptr<ManagedObject>> FetchedResultsSection::objects() const {
    std::vector<std::shared_ptr<ManagedObject>> result;
    result.reserve(entries_.size());
    for (const auto& entry : entries_) result.push_back(entry.object);
    return result;
}

}  // namespace platform::store
