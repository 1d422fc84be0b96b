/*
 * Composes the texts a screen reader speaks for a message row. One method words the message by its
 * sender and type, one words the delivery checkmark, and accessibilityLabelForCell() joins
 * finished texts into a line. They hold no state and don't call each other: the joining method
 * gets the message text as an argument and reads the rest from the views it is given.
 */
#include "cells/ConversationCellAccessibilityHelper.h"

#include "cells/ConversationCellHelper.h"
#include "engine/manager/ZEMManager.h"
#include "foundation/logging/LogsManager.h"
#include "platform/ui/controls/ImageView.h"
#include "platform/ui/controls/Label.h"
#include "foundation/localization/LanguagesManager.h"

namespace orvanta {

using Type = QVMessageEntity::MessageType;

std::string ConversationCellAccessibilityHelper::accessibilityLabelTextForMessage(const QVMessageEntity& message) {
    using Key = QVLanguagesKeys;
    const auto kind = QVMessageEntity::messageTypeFromStored(message.messageType().value_or(""));
    const auto content = message.content();
    // System types are tested before the sender, so such a message returns its bare content
    // whoever it came from.
    if (kind == Type::seperatorSystem || kind == Type::localSystem) {
        QVLOG_WARNING("Accessibility for system messages should not be treated here");
        return content;
    }
    if (message.isUserMessage()) {
        if (kind == Type::userPhoto) return LanguagesManager::localizedFormat(Key::accessibilityPhotoMessageFromUser, {});
        return LanguagesManager::localizedFormat(Key::accessibilityMessageFromUser, {content});
    }
    if (message.isRemoteMessage()) {
        const auto name = ZEMManager::instance().agentNameUIRepresentation(message.ownerConversation());
        if (kind == Type::remoteUserPhoto) {
            // The agent's name is optional, and each case has its own localized format, so a
            // missing name leaves no gap in the sentence. Where both are passed, the name comes
            // before the content.
            if (name) return LanguagesManager::localizedFormat(Key::accessibilityPhotoMessageFromAgentWithName, {*name});
            return LanguagesManager::localizedFormat(Key::accessibilityPhotoMessageFromAgentWithoutName, {});
        }
        if (name)
            return LanguagesManager::localizedFormat(Key::accessibilityMessageFromAgentWithName, {*name, content});
        return LanguagesManager::localizedFormat(Key::accessibilityMessageFromAgentWithoutName, {content});
    }
    return "";
}

std::string ConversationCellAccessibilityHelper::accessibilityLabelForCell(
    const std::string& messageContentAccessibilityLabel, const std::shared_ptr<platform::ui::Label>& readReceiptLabel,
    const std::shared_ptr<platform::ui::ImageView>& checkmarkImage,
    const std::shared_ptr<platform::ui::Label>& timestampLabel) {
    // "Hi" with a checkmark labelled "Sent", no receipt text and the time "10:24" gives "Hi. Sent
    // 10:24". The time comes last and adds no space after itself.
    auto line = messageContentAccessibilityLabel + ". ";
    if (checkmarkImage)
        if (const auto spoken = checkmarkImage->accessibilityLabel()) line += *spoken + " ";
    if (readReceiptLabel)
        if (const auto text = readReceiptLabel->text()) line += *text + " ";
    if (timestampLabel)
        if (const auto text = timestampLabel->text()) line += *text;
    return line;
}

std::string ConversationCellAccessibilityHelper::accessibilityLabelForCheckmarkImage(const QVMessageEntity& message) {
    // The state is already limited by the checkmark visibility setting, so a read message is
    // spoken as sent when the marks stop at sent.
    switch (ConversationCellHelper::checkmarkCurrentStateForMessage(message)) {
        case MessageCheckmarkState::accepted:
            return LanguagesManager::localizedStringForKey(QVLanguagesKeys::readReceiptTextDistributed);
        case MessageCheckmarkState::read:
            return LanguagesManager::localizedStringForKey(QVLanguagesKeys::readReceiptTextRead);
        case MessageCheckmarkState::sent:
        // `none` shares the sent text, so a message without a known status still gets a spoken
        // label.
        case MessageCheckmarkState::none:
            break;
    }
    return LanguagesManager::localizedStringForKey(QVLanguagesKeys::readReceiptTextSent);
}

}  // namespace orvanta
