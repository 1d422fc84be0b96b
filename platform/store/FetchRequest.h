#pragma once

#include "platform/store/Predicate.h"
#include "platform/store/SortDescriptor.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace platform::store {

// What to fetch: the objects of an entity (and its sub-entities) that match the predicate,
// in the order of the sort descriptors (then by row key; in no defined order without any),
// from fetchOffset, at most
// fetchLimit of them (0: no limit). fetchBatchSize (0: none) is how many rows a
// fetched-results controller reads at a time as they are asked for; Context::fetch reads
// every object at once whatever it is.
struct FetchRequest {
    FetchRequest() = default;
    explicit FetchRequest(std::string entity) : entityName(std::move(entity)) {}

    std::string entityName;
    std::optional<Predicate> predicate;
    std::vector<SortDescriptor> sortDescriptors;
    std::size_t fetchLimit = 0;
    std::size_t fetchOffset = 0;
    std::size_t fetchBatchSize = 0;
    bool includesSubentities = true;
    bool includesPendingChanges = true;
};

}  // namespace platform::store
