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

}  // namespace orvanta
