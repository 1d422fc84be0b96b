#pragma once

#include "persistence/messagelist/QVFetchedResultControllerDelegate.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvanta {

class ConversationViewController;
class QVConversationEntity;

// The screen's side of the message list: makes the fetched-results controller, picks the
// conversations it shows, and turns each reported change into a table operation inside one
// batch, with what follows a batch (the scroll to the newest row or the button update, and the
// hand-over of inserted messages to unseen-message tracking).
class ConversationListUpdates {
public:
    using IndexPath = QVFetchedResultControllerDelegate::IndexPath;
    using ChangeType = QVFetchedResultControllerDelegate::ChangeType;

    explicit ConversationListUpdates(ConversationViewController& screen) : screen_(screen) {}

    void initializeFetchedResultsController();
    std::vector<std::string> conversationIDsToDisplay(const std::vector<std::shared_ptr<QVConversationEntity>>& from,
                                                      bool shouldIncreaseConversationsNumber);

    void willChangeContent();
    void didChangeSection(std::size_t sectionIndex, ChangeType type);
    void didChangeObject(const std::optional<IndexPath>& indexPath, ChangeType type,
                         const std::optional<IndexPath>& newIndexPath);
    void didChangeContent();
    void customRowsChanged();
    void customRowRemoved(const IndexPath& fromIndexPath);

private:
    void handOverAddedMessages();

    ConversationViewController& screen_;
    bool handOverPending_ = false;
};

}  // namespace orvanta
