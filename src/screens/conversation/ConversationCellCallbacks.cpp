/*
 * Handles what the message cells report. A thumbnail tap ends in one of three ways: the resend
 * sheet for the consumer's own failed upload, the viewer when the photo is on the device, or a
 * download that reloads the row when it succeeds. The callbacks hold the screen and the cell
 * weakly and do nothing if either has gone. A row is looked up from its cell at the moment it is
 * needed, because cells are reused and positions shift while a photo is being fetched.
 */
#include "screens/conversation/ConversationCellCallbacks.h"

#include "cells/UserPhotoTableViewCell.h"
#include "engine/manager/ZEMManager.h"
#include "files/QVFileManager.h"
#include "foundation/constants/QVNotificationName.h"
#include "foundation/logging/LogsManager.h"
#include "persistence/entities/QVFileEntity.h"
#include "persistence/entities/QVMessageEntity.h"
#include "persistence/entities/QVUserEntity.h"
#include "persistence/messagelist/QVFetchedResultController.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/controllers/Storyboard.h"
#include "platform/ui/lists/TableView.h"
#include "platform/ui/views/Accessibility.h"
#include "screens/conversation/ConversationMessageActions.h"
#include "screens/conversation/ConversationViewController.h"
#include "views/screens/QVImageViewerViewController.h"

namespace orvanta {

using platform::ui::TableViewCell;

namespace {

std::string sizeText(const platform::ui::Image& image) {
    const auto size = image.size();
    return "<image " + std::to_string(size.width) + " x " + std::to_string(size.height) + ">";
}

}  // namespace

void ConversationCellCallbacks::thumbnailTapped(QVFileEntity& file, UserPhotoTableViewCell& cell) {
    QVLOG_TRACE("userPhotoTableViewCellThumbnailTapped - file state: " + file.state().value_or("nil"));
    // A photo of the consumer's that never went up: its error mark is the only way to send it
    // again, so a tap offers what a failed message's mark offers rather than the photo.
    if (const auto owner = file.ownerMessage();
        owner && owner->isUserMessage() && file.hasState(QVFileEntity::FileState::UploadError)) {
        screen_.messageActionsRole().showResendMessageActionSheet(owner);
        return;
    }
    // The callbacks can run after the references passed in have ended, so the file is kept by
    // shared ownership and the screen and cell are only watched. shared_from_this throws unless a
    // shared_ptr already owns the object, which holds for the file and the cell alike.
    auto shared = std::static_pointer_cast<QVFileEntity>(file.shared_from_this());
    std::weak_ptr<ConversationViewController> weak = screen_.weakSelf();
    std::weak_ptr<UserPhotoTableViewCell> weakCell =
        std::static_pointer_cast<UserPhotoTableViewCell>(cell.shared_from_this());
    QVFileManager::instance().getPhotoFromFile(
        shared,
        [weak, weakCell, shared](const std::optional<platform::ui::Image>& photo) {
            auto self = weak.lock();
            auto tapped = weakCell.lock();
            // Both are needed: the screen to present or download, the cell to say which photo it
            // is about.
            if (!self || !tapped) return;
            // Whether the photo is on the device decides, not the file's state.
            if (photo) {
                self->presentImageViewerViewController(*photo, *tapped);
            } else {
                self->cellCallbacksRole().download(*shared, *tapped);
            }
        },
        [](const platform::foundation::Error& error) {
            // A failed read ends the tap here. The download starts only from a read that succeeds
            // with an empty photo.
            QVLOG_DEBUG("Cannot retreive image: " + error.localizedDescription());
        });
}

void ConversationCellCallbacks::download(QVFileEntity& file, UserPhotoTableViewCell& cell) {
    const auto owner = file.ownerMessage();
    // The download is requested through the message's conversation, so a file without a message
    // has nothing to be fetched through.
    if (!owner) {
        QVLOG_INFO("Can't download photo for file without an owner message!");
        return;
    }
    auto shared = std::static_pointer_cast<QVFileEntity>(file.shared_from_this());
    std::weak_ptr<ConversationViewController> weak = screen_.weakSelf();
    std::weak_ptr<UserPhotoTableViewCell> weakCell =
        std::static_pointer_cast<UserPhotoTableViewCell>(cell.shared_from_this());
    // The viewer is not opened: the cell shows the downloaded photo, a further tap opens it.
    screen_.zemManager.downloadFile(
        owner->ownerConversation(), shared,
        [weak, weakCell](const platform::ui::Image&) {
            // The image handed over is not used: reloading the row makes the table ask for its
            // cell again.
            auto self = weak.lock();
            auto tapped = weakCell.lock();
            if (self && tapped) self->cellCallbacksRole().reloadRow(*tapped);
        },
        [](const platform::foundation::Error& error) {
            QVLOG_TRACE("Cannot download file: " + error.localizedDescription());
        });
}

void ConversationCellCallbacks::reloadRow(TableViewCell& cell) {
    auto table = screen_.tableView();
    // A cell reused meanwhile reloads the row it shows now; one off screen reloads nothing.
    const auto indexPath = table->indexPathForCell(cell);
    if (!indexPath) return;
    table->beginUpdates();
    // No animation, so the bubble is replaced in place.
    table->reloadRows({*indexPath}, platform::ui::TableViewRowAnimation::none);
    table->endUpdates();
}

void ConversationCellCallbacks::presentImageViewer(const platform::ui::Image& image, UserPhotoTableViewCell& cell) {
    QVLOG_TRACE("Presenting imageViewerViewController with image:\n" + sizeText(image));
    auto board = screen_.screenStoryboard();
    if (!board) return;
    // The cast gives null when the scene yields another type of controller, and then nothing is
    // presented.
    auto viewer = std::dynamic_pointer_cast<QVImageViewerViewController>(
        board->instantiateViewController(QVImageViewerViewController::sceneIdentifier));
    if (!viewer) return;
    // The image and the dismiss block are both set before presenting, so the viewer has them from
    // the start.
    viewer->image = image;
    std::weak_ptr<TableViewCell> weakCell = std::static_pointer_cast<TableViewCell>(cell.shared_from_this());
    // VoiceOver goes back to the photo when the viewer closes.
    viewer->dismissBlock = [weakCell] {
        // The cell may be gone by the time the viewer closes; then the focus is not moved from
        // here.
        if (auto tapped = weakCell.lock())
            platform::ui::Accessibility::post(platform::ui::AccessibilityNotification::screenChanged,
                                              std::static_pointer_cast<platform::ui::View>(tapped));
    };
    screen_.present(viewer, true);
}

void ConversationCellCallbacks::avatarViewTapped(TableViewCell& cell) {
    // Goes from the cell to its row, the row's message and that message's sender, and stops
    // silently at the first missing link, such as a cell off screen or a row without a message.
    // The announcement carries the sender found at the end.
    const auto indexPath = screen_.tableView()->indexPathForCell(cell);
    if (!indexPath || !screen_.qvFetchedResultsController) return;
    const auto message = screen_.qvFetchedResultsController->object({indexPath->section, indexPath->row}).message();
    if (!message) return;
    const auto owner = message->ownerUser();
    if (!owner) return;
    platform::foundation::NotificationCenter::defaultCenter().post(QVNotificationName::AGENT_AVATAR_TAPPED, owner);
}

void ConversationCellCallbacks::messageContentWasUpdated(TableViewCell& cell, bool shouldReloadRow) {
    // A cell that has left the table has no row to reload, and its change must not scroll the list
    // either.
    if (!screen_.tableView()->indexPathForCell(cell)) return;
    if (shouldReloadRow) reloadRow(cell);
    // Asked after the reload, so it judges the list as it now stands. Someone reading older
    // messages, with the end out of view, is not pulled down by a bubble that changed.
    if (screen_.isAtLeastOneLastCellVisible()) screen_.scrollToBottom(true);
}

}  // namespace orvanta
