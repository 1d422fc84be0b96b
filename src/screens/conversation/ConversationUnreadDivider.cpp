#include "screens/conversation/ConversationUnreadDivider.h"

#include "cells/MessageTableViewCell.h"
#include "foundation/localization/LanguagesManager.h"
#include "foundation/logging/LogsManager.h"
#include "persistence/entities/QVMessageEntity.h"
#include "persistence/messagelist/QVFetchedResultController.h"
#include "platform/ui/lists/TableView.h"
#include "screens/conversation/ConversationViewController.h"
#include "views/settings/ScreenSettings.h"

namespace orvanta {

using Counter = QVUnseenMessagesHandler::UnseenMessagesCounterType;

namespace {

std::string errorText(QVFetchedResultControllerError error) {
    return std::string(QVFetchedResultControllerErrorDomain) + "." + std::string(caseName(error));
}

}  // namespace

void ConversationUnreadDivider::handleUnseenMessages(const Messages& newMessages, bool scrollToUnseenDivider,
                                                     bool isQueryMessages) {
    if (!screen_.isAppInForeground) return;
    // The end user is looking at the newest rows and no divider is up.
    if (!isQueryMessages && screen_.isAtLeastOneLastCellVisible() && !screen_.dividerObject) return;
    if (screen_.isInitialFetchHistoryForClearDB) return;
    if (!screen_.qvFetchedResultsController) {
        screen_.resetUnseenMessagesAndRemoveUnreadDividerCell();
        return;
    }
    for (const auto& message : newMessages) {
        if (!message || !message->isRemoteMessage()) continue;
        // A queried message may have been read already.
        if (isQueryMessages && message->status() == QVMessageEntity::MessageStatus::read) continue;
        screen_.unseenMessagesHandler.add(message);
    }
    showUnseenMessagesIfNeeded(scrollToUnseenDivider);
}

void ConversationUnreadDivider::showUnseenMessagesIfNeeded(bool scrollToUnseenDivider) {
    const auto& handler = screen_.unseenMessagesHandler;
    if (handler.numberOfUnseenMessages(Counter::badge) <= 0 || handler.numberOfUnseenMessages(Counter::separator) <= 0)
        return;
    if (!screen_.isAtLeastOneLastCellVisible()) screen_.setScrollButton();
    setUnreadDivider(scrollToUnseenDivider);
}

void ConversationUnreadDivider::setUnreadDivider(bool scrollToUnseenDivider) {
    const auto first = screen_.unseenMessagesHandler.firstUnseenMessage();
    if (!first) return;
    auto controller = screen_.qvFetchedResultsController;
    if (!controller) return;
    const auto path = controller->indexPath(first);
    if (!path) return;
    if (!ScreenSettings::shared().unreadMessagesDividerEnabled) return;
    const auto count = screen_.unseenMessagesHandler.numberOfUnseenMessages(Counter::separator);
    // One message has a text of its own, as one hour has.
    const auto text = count == 1 ? LanguagesManager::localizedStringForKey(QVLanguagesKeys::oneUnreadMessage)
                                 : LanguagesManager::localizedFormat(QVLanguagesKeys::unreadMessages, {std::to_string(count)});
    if (screen_.dividerObject) {
        screen_.dividerObject->text = text;
        // The divider took the first unseen message's row when it went in: it is replaced where
        // it stands, above that message.
        const auto dividerPath = controller->indexPath(screen_.dividerObject);
        if (!dividerPath) {
            QVLOG_DEBUG("The unread divider is not among the rows shown; its text waits for the next reload");
        } else if (const auto error = controller->replaceCustomObject(screen_.dividerObject, *dividerPath)) {
            QVLOG_WARNING("qvFetchedResultsController wont insert object: error:\n " + errorText(*error));
        }
    } else {
        screen_.dividerObject = std::make_shared<CustomCellData>(text, CustomCellData::CustomCellType::DividerCell);
        if (const auto error = controller->insertCustomObject(screen_.dividerObject, *path))
            QVLOG_WARNING("qvFetchedResultsController wont insert object: error:\n " + errorText(*error));
    }
    if (scrollToUnseenDivider) {
        // After an insert the divider holds the first unseen message's former row.
        screen_.tableView()->scrollToRow({path->section, path->row}, platform::ui::TableViewScrollPosition::top, true);
    } else {
        screen_.scrollToLastPosition(false);
    }
}

void ConversationUnreadDivider::removeUnreadDividerCell() {
    auto controller = screen_.qvFetchedResultsController;
    if (!screen_.dividerObject || !controller) return;
    const auto path = controller->indexPath(screen_.dividerObject);
    if (!path) return;
    if (const auto error = controller->removeCustomObject(*path)) {
        QVLOG_WARNING("qvFetchedResultsController wont remove object: error:\n " + errorText(*error));
        return;
    }
    screen_.dividerObject.reset();
}

}  // namespace orvanta
