/*
 * Looks up a section's objects by row, and has the owning controller read the row's batch when its
 * entry has no object to give.
 */
#include "platform/store/FetchedResultsSection.h"

#include "platform/store/FetchedResultsController.h"
#include "platform/store/ManagedObject.h"

namespace platform::store {

std::shared_ptr<ManagedObject> FetchedResultsSection::object(std::size_t row) const {
    if (row >= entries_.size()) return nullptr;
    if (auto object = entries_[row].object()) return object;
    return owner_ != nullptr ? owner_->readBatch(*this, row) : nullptr;
}

std::vector<std::shared_ptr<ManagedObject>> FetchedResultsSection::objects() const {
    std::vector<std::shared_ptr<ManagedObject>> result;
    result.reserve(entries_.size());
    // A row that yields null is still added, so positions in result match row numbers.
    for (std::size_t row = 0; row < entries_.size(); ++row) result.push_back(object(row));
    return result;
}

}  // namespace platform::store
