#include "cells/ConversationCellAccessibilityHelper.h"

#include "cells/ConversationCellHelper.h"
#include "foundation/localization/LanguagesManager.h"
#include "platform/foundation/DateFormatter.h"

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

std::string UITimestampsFormatter::getMessageBubbleTimestamp(const std::optional<platform::foundation::Date>& date) {
    if (!date) return "";
    const auto seconds = platform::foundation::Date::now().timeIntervalSince1970() - date->timeIntervalSince1970();
    if (seconds >= 0 && seconds < 3600) {
        const auto minutes = static_cast<long long>(seconds / 60);
        if (minutes == 0) return LanguagesManager::localizedStringForKey(QVLanguagesKeys::nowTimestamp);
        return LanguagesManager::localizedFormat(QVLanguagesKeys::minutesAgo, {minutes});
    }
    using Style = platform::foundation::DateFormatter::Style;
    return platform::foundation::DateFormatter::localizedString(*date, Style::none, Style::shortStyle);
}

}  // namespace orvanta
