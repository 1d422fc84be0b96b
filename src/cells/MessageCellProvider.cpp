/*
 * Turns a message into a filled list cell: the message type gives the reuse identifier, the table
 * supplies a cell for it, and the cell gets its delegates before its content. Each step that fails
 * returns a plain cell, so the table always has something to show, and every failure but a null
 * message is logged. Nothing is kept between calls.
 */
#include "cells/MessageCellProvider.h"

#include "cells/RemoteMessageTableViewCell.h"
#include "foundation/logging/LogsManager.h"
#include "foundation/uikit/ViewAdditions.h"
#include "persistence/entities/QVUserEntity.h"

namespace orvanta {

using platform::ui::TableViewCell;

// A message without a type gives an empty string, which cellForMessage treats as an error.
std::string MessageCellProvider::reuseIdentifier(const QVMessageEntity& message) {
    const auto stored = message.messageType().value_or("");
    if (stored == rawValue(QVMessageEntity::MessageType::userMasked))
        return std::string(rawValue(QVMessageEntity::MessageType::user));
    return stored;
}

std::shared_ptr<TableViewCell> MessageCellProvider::plainCell() {
    return TableViewCell::make(platform::ui::TableViewCellStyle::standard, plainCellIdentifier);
}

std::shared_ptr<TableViewCell> MessageCellProvider::cellForMessage(platform::ui::TableView& table,
                                                                   const std::shared_ptr<QVMessageEntity>& message,
                                                                   const platform::ui::IndexPath& indexPath,
                                                                   const Wiring& wiring) {
    if (!message) return plainCell();
    const auto identifier = reuseIdentifier(*message);
    if (identifier.empty()) {
        // The text itself stays out of the log: its length is enough to find the row.
        QVLOG_ERROR("****** Message type is empty!!!!!!!! ******** for message ID: " + message->uid().value_or("") +
                    " with text length " + std::to_string(message->content().size()));
        return plainCell();
    }
    (void)indexPath;
    auto cell = table.dequeueReusableCell(identifier);
    if (!cell) {
        QVLOG_ERROR("****** No cell is registered for message type " + identifier + " for message ID: " +
                    message->uid().value_or(""));
        return plainCell();
    }
    // Bubble and notice cells tag their text label alike, so one lookup serves both. Only the
    // first match is wired.
    const auto labels = ViewAdditions::getViewsByClass(*cell, "label");
    if (!labels.empty()) {
        if (auto attributed = std::dynamic_pointer_cast<platform::ui::AttributedLabel>(labels.front()))
            attributed->delegate = wiring.labelDelegate;
    }
    // The fill interface is not part of TableViewCell, so reaching it takes a cast across the
    // class's bases, which gives null for a cell that lacks it.
    auto* fillable = dynamic_cast<QVUITableViewCellProtocol*>(cell.get());
    if (!fillable) {
        QVLOG_ERROR("****** UITableViewCell can't be casted to QVUITableViewCellDelegate!!");
        return plainCell();
    }
    const auto owner = message->ownerUser();
    // Only the consumer's own messages show a receipt; a message without an owner shows none.
    const bool showReceipt = owner && owner->isMe();
    // Notice rows do not derive from the bubble base and so get no cell delegate.
    if (auto* bubbleCell = dynamic_cast<MessageTableViewCell*>(cell.get())) bubbleCell->delegate = wiring.cellDelegate;
    // Only agent-side cells show an avatar, so only they ask for the default one.
    if (dynamic_cast<RemoteMessageTableViewCell*>(cell.get()))
        fillable->setCellWithDefaultAvatar(wiring.defaultAvatar ? wiring.defaultAvatar() : std::nullopt);
    // The fill comes last, when delegates and default avatar are in place. An unset avatar
    // function counts as no default avatar.
    fillable->setCellWithMessage(message, showReceipt);
    return cell;
}

}  // namespace orvanta
