#pragma once

#include "persistence/entities/QVMessageEntity.h"

#include <string>

namespace orvanta {

// The spoken texts of message rows.
class ConversationCellAccessibilityHelper {
public:
    static std::string accessibilityLabelTextForMessage(const QVMessageEntity& message);
    static std::string accessibilityLabelForCheckmarkImage(const QVMessageEntity& message);
};

// The time under a bubble: minutes within the last hour, the time of day after that.
class UITimestampsFormatter {
public:
    static std::string getMessageBubbleTimestamp(const std::optional<platform::foundation::Date>& date);
};

}  // namespace orvanta
