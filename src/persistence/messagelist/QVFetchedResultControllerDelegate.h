#pragma once

#include "persistence/messagelist/QVCustomObject.h"
#include "platform/store/FetchedResultsControllerDelegate.h"
#include "platform/store/IndexPath.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::store {
class ManagedObject;
}

namespace orvanta {

class QVConversationEntity;
class QVFetchedResultController;

// The owner of a message list (the conversation screen): told of every change in the table's
// terms, rows that are not stored counted, and asked which conversations to show.
//
// A batch of store changes comes as willChangeContent, the section changes, the object
// changes, then didChangeContent; when didChangeContent comes, every count and look-up of the
// controller already answers for the state after the batch. Old index paths count in the
// table as it was before the batch, new ones as it is after it.
class QVFetchedResultControllerDelegate {
public:
    using IndexPath = platform::store::IndexPath;
    using ChangeType = platform::store::FetchedResultsChangeType;

    virtual ~QVFetchedResultControllerDelegate() = default;

    // A day section appeared in or vanished from the results.
    virtual void qvFetchedControllerDidChangeSection(QVFetchedResultController& controller,
                                                     const platform::store::FetchedResultsSectionInfo& sectionInfo,
                                                     std::size_t sectionIndex, ChangeType type) = 0;
    // A message was inserted, deleted, moved or updated.
    virtual void qvFetchedControllerDidChangeObject(QVFetchedResultController& controller,
                                                    const std::shared_ptr<platform::store::ManagedObject>& object,
                                                    const std::optional<IndexPath>& indexPath, ChangeType type,
                                                    const std::optional<IndexPath>& newIndexPath) = 0;
    virtual void qvFetchedControllerWillChangeContent(QVFetchedResultController& controller) = 0;
    virtual void qvFetchedControllerDidChangeContent(QVFetchedResultController& controller) = 0;
    // A row that is not stored went in, was replaced, or went out (each on its own, outside a
    // batch of store changes).
    virtual void qvFetchedControllerDidInsert(QVFetchedResultController& controller,
                                              const std::shared_ptr<QVCustomObject>& customObject,
                                              const IndexPath& indexPath) = 0;
    virtual void qvFetchedControllerDidReplace(QVFetchedResultController& controller,
                                               const std::shared_ptr<QVCustomObject>& customObject,
                                               const IndexPath& indexPath) = 0;
    virtual void qvFetchedControllerDidRemove(QVFetchedResultController& controller,
                                              const std::shared_ptr<QVCustomObject>& customObject,
                                              const IndexPath& fromIndexPath) = 0;
    // The handler ids of the conversations whose messages the list shows.
    virtual std::vector<std::string> qvFetchedControllerGetConversationIDsToDisplay(
        const std::vector<std::shared_ptr<QVConversationEntity>>& from, bool shouldIncreaseConversationsNumber) = 0;
};

}  // namespace orvanta
