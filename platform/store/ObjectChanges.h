#pragma once

#include <memory>
#include <vector>

namespace platform::store {

class ManagedObject;

// The objects a batch of changes inserted, updated and deleted.
struct ObjectChanges {
    std::vector<std::shared_ptr<ManagedObject>> inserted;
    std::vector<std::shared_ptr<ManagedObject>> updated;
    std::vector<std::shared_ptr<ManagedObject>> deleted;

    bool empty() const { return inserted.empty() && updated.empty() && deleted.empty(); }
};

}  // namespace platform::store
