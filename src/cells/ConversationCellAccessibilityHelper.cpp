#include "cells/ConversationCellAccessibilityHelper.h"

#include "cells/ConversationCellHelper.h"
#include "foundation/localization/LanguagesManager.h"

namespace orvanta {

using Type = QVMessageEntity::MessageType;

std::string ConversationCellAccessibilityHelper::accessibilityLabelTextForMessage(const QVMessageEntity& message) {
    const auto type = message.messageType().value_or("");
    if (type == rawValue(Type::userPhoto))
        return LanguagesManager::localizedStringForKey(QVLanguagesKeys::accessibilityPhotoMessageFromUser);
    if (message.isUserMessage())
        return LanguagesManager::localizedFormat(QVLanguagesKeys::accessibilityMessageFromUser, {message.content()});
    if (type == rawValue(Type::remoteUserPhoto))
        return LanguagesManager::localizedStringForKey(QVLanguagesKeys::accessibilityPhotoMessageFromAgentWithoutName);
    return LanguagesManager::localizedFormat(QVLanguagesKeys::accessibilityMessageFromAgentWithoutName,
                                             {message.content()});
}

std::string ConversationCellAccessibilityHelper::accessibilityLabelForCheckmarkImage(const QVMessageEntity& message) {
    switch (ConversationCellHelper::checkmarkCurrentStateForMessage(message)) {
        case MessageCheckmarkState::accepted:
            return LanguagesManager::localizedStringForKey(QVLanguagesKeys::readReceiptTextDistributed);
        case MessageCheckmarkState::read:
            return LanguagesManager::localizedStringForKey(QVLanguagesKeys::readReceiptTextRead);
        case MessageCheckmarkState::sent:
        case MessageCheckmarkState::none:
            break;
    }
    return LanguagesManager::localizedStringForKey(QVLanguagesKeys::readReceiptTextSent);
}

}  // namespace orvanta
