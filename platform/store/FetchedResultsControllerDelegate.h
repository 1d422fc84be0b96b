#pragma once

#include "platform/store/IndexPath.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace platform::store {

class FetchedResultsController;
class ManagedObject;

enum class FetchedResultsChangeType { Insert = 1, Delete = 2, Move = 3, Update = 4 };

// A section as it was reported changed: inserted (as it is now) or deleted (as it was).
struct FetchedResultsSectionInfo {
    std::string name;
    std::size_t numberOfObjects = 0;
};

// Told of the changes to a controller's results, batch by batch: willChange, then the
// section deletes and inserts, then the object deletes, inserts, moves and updates, then
// didChange. Old index paths (and deleted sections) count in the results before the batch,
// new ones in the results after it, as a table's batch update expects; the controller
// already holds the new results when the calls come.
class FetchedResultsControllerDelegate {
public:
    virtual ~FetchedResultsControllerDelegate() = default;

    virtual void controllerWillChangeContent(FetchedResultsController&) {}
    virtual void controllerDidChangeSection(FetchedResultsController&, const FetchedResultsSectionInfo&,
                                            std::size_t /*sectionIndex*/, FetchedResultsChangeType) {}
    virtual void controllerDidChangeObject(FetchedResultsController&, const std::shared_ptr<ManagedObject>&,
                                           const std::optional<IndexPath>& /*indexPath*/, FetchedResultsChangeType,
                                           const std::optional<IndexPath>& /*newIndexPath*/) {}
    virtual void controllerDidChangeContent(FetchedResultsController&) {}
};

}  // namespace platform::store
