#include "screens/conversation/ConversationListUpdates.h"

#include "foundation/settings/CoreSettings.h"
#include "foundation/uikit/TableViewAdditions.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/messagelist/QVFetchedResultController.h"
#include "persistence/queries/ConversationParamProtocol.h"
#include "platform/dispatch/Queue.h"
#include "platform/ui/lists/TableView.h"
#include "screens/conversation/ConversationViewController.h"
#include "views/controls/QVScrollButton.h"

namespace orvanta {

using platform::ui::TableViewRowAnimation;

namespace {

platform::ui::IndexPath toTable(const platform::store::IndexPath& path) { return {path.section, path.row}; }

}  // namespace

void ConversationListUpdates::initializeFetchedResultsController() {
    // A screen uncovered (a viewer, a picker or an alert went) keeps the list it had: the heights
    // measured for its messages still hold, and its saved offset shows the same rows only when
    // the rows above keep them. A list made anew (first shown, or shown again after a dismissal)
    // measures every row again. A change of conversation empties the heights where it happens.
    const bool uncovered = screen_.qvFetchedResultsController != nullptr;
    auto controller = QVFetchedResultController::create();
    screen_.qvFetchedResultsController = controller;
    // Before the fetch: the fetch asks the delegate which conversations to show.
    controller->delegate = std::static_pointer_cast<QVFetchedResultControllerDelegate>(screen_.sharedSelf());
    if (!uncovered) screen_.rowsHeights.clear();
    if (controller->refetchTableViewData(*screen_.conversationQuery, false)) screen_.tableView()->reloadData();
}

std::vector<std::string> ConversationListUpdates::conversationIDsToDisplay(
    const std::vector<std::shared_ptr<QVConversationEntity>>& from, bool shouldIncreaseConversationsNumber) {
    const auto presented = static_cast<std::size_t>(screen_.numberOfPresentedConversations);
    std::size_t n = static_cast<std::size_t>(CoreSettings::shared().maxPreviousConversationToPresent) +
                    static_cast<std::size_t>(screen_.numberOfLoadedOldConversations);
    // The list never shrinks below what it shows; a new conversation adds one.
    if (n < presented) n = presented;
    if (n <= presented && shouldIncreaseConversationsNumber) n = presented + 1;
    std::vector<std::string> ids;
    for (const auto& conversation : from) {
        if (ids.size() >= n) break;
        ids.push_back(conversation->handlerId());
    }
    screen_.numberOfPresentedConversations = static_cast<int>(ids.size());
    return ids;
}

void ConversationListUpdates::willChangeContent() { screen_.tableView()->beginUpdates(); }

void ConversationListUpdates::didChangeSection(std::size_t sectionIndex, ChangeType type) {
    auto table = screen_.tableView();
    const int index = static_cast<int>(sectionIndex);
    if (type == ChangeType::Insert) table->insertSections({index}, TableViewRowAnimation::fade);
    if (type == ChangeType::Delete) table->deleteSections({index}, TableViewRowAnimation::fade);
    screen_.sectionsDidChange = true;
}

void ConversationListUpdates::didChangeObject(const std::optional<IndexPath>& indexPath, ChangeType type,
                                              const std::optional<IndexPath>& newIndexPath) {
    auto table = screen_.tableView();
    switch (type) {
    case ChangeType::Insert:
        if (!newIndexPath) return;
        if (!indexPath) table->insertRows({toTable(*newIndexPath)}, TableViewRowAnimation::none);
        if (screen_.qvFetchedResultsController) {
            if (auto message = screen_.qvFetchedResultsController->object(*newIndexPath).message())
                screen_.addedMessages.push_back(message);
        }
        return;
    case ChangeType::Delete:
        if (indexPath) table->deleteRows({toTable(*indexPath)}, TableViewRowAnimation::fade);
        return;
    case ChangeType::Move:
        if (!indexPath || !newIndexPath || *indexPath == *newIndexPath) return;
        if (screen_.sectionsDidChange) {
            table->deleteRows({toTable(*indexPath)}, TableViewRowAnimation::fade);
            table->insertRows({toTable(*newIndexPath)}, TableViewRowAnimation::fade);
            screen_.sectionsDidChange = false;
        } else {
            table->moveRow(toTable(*indexPath), toTable(*newIndexPath));
        }
        return;
    case ChangeType::Update:
        if (indexPath) table->reloadRows({toTable(*indexPath)}, TableViewRowAnimation::fade);
        return;
    }
}

void ConversationListUpdates::didChangeContent() {
    std::weak_ptr<ConversationViewController> weak = screen_.weakSelf();
    TableViewAdditions::endUpdates(*screen_.tableView(), [weak] {
        auto screen = weak.lock();
        if (!screen) return;
        if (!screen->scrollButton()->isShown) {
            // The end user is at the newest rows: follow them.
            screen->scrollToBottom(true);
            screen->shouldScrollToBottom = false;
            screen->markVisibleMessagesRead();
        } else {
            screen->updateScrollButton(true);
            screen->setScrollButton();
        }
    });
    handOverAddedMessages();
}

void ConversationListUpdates::handOverAddedMessages() {
    // Batches that end before the hand-over runs are handed over together.
    if (handOverPending_) return;
    handOverPending_ = true;
    std::weak_ptr<ConversationViewController> weak = screen_.weakSelf();
    platform::dispatch::Queue::main().async([weak] {
        auto screen = weak.lock();
        if (!screen) return;
        screen->listUpdatesRole().handOverPending_ = false;
        auto added = std::move(screen->addedMessages);
        screen->addedMessages.clear();
        screen->handleUnseenMessages(added, false, false);
    });
}

void ConversationListUpdates::customRowsChanged() { screen_.tableView()->reloadData(); }

void ConversationListUpdates::customRowRemoved(const IndexPath& fromIndexPath) {
    auto table = screen_.tableView();
    table->beginUpdates();
    table->deleteRows({toTable(fromIndexPath)}, TableViewRowAnimation::fade);
    table->endUpdates();
}

}  // namespace orvanta
