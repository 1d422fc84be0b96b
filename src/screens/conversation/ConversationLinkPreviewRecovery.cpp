/*
 * Settles previews and pictures still marked as in progress by marking them failed. Both methods
 * ask the conversation handler for candidates, check the state again on each one, and save right
 * after each change. An entry already marked failed no longer passes the check, so running them at
 * every appearance doesn't rewrite it.
 */
#include "screens/conversation/ConversationLinkPreviewRecovery.h"

#include "engine/handler/ZEMConversationHandler.h"
#include "persistence/entities/QVLinkPreviewEntity.h"
#include "persistence/entities/QVMessageEntity.h"
#include "persistence/stack/ManagedObjectAdditions.h"

namespace orvanta {

void ConversationLinkPreviewRecovery::handleLoadingStructuredContentMessages() {
    const auto messages = ZEMConversationHandler::instance().getLoadingLinkPreviewMessages();
    const std::string loading(rawValue(QVMessageEntity::LinkPreviewState::loading));
    const std::string failed(rawValue(QVMessageEntity::LinkPreviewState::failed));
    for (const auto& message : messages) {
        // The store matched ignoring case; only the state as written is settled.
        if (!message || message->linkPreviewState() != loading) continue;
        message->setLinkPreviewState(failed);
        ManagedObjectAdditions::saveContext(message);
    }
}

void ConversationLinkPreviewRecovery::handleDownloadingStructuredContentCustomItems() {
    const auto items = ZEMConversationHandler::instance().getLoadingLinkPreviewCustomItems();
    const std::string downloading(rawValue(QVLinkPreviewEntity::ImageState::downloading));
    const std::string failed(rawValue(QVLinkPreviewEntity::ImageState::failed));
    for (const auto& item : items) {
        // The same exact match as for messages: a null, or an item in another state, is passed
        // over and not saved.
        if (!item || item->imageState() != downloading) continue;
        item->setImageState(failed);
        ManagedObjectAdditions::saveContext(item);
    }
}

}  // namespace orvanta
