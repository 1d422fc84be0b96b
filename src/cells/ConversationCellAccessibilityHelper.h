#pragma once

#include "persistence/entities/QVMessageEntity.h"

#include <memory>
#include <string>

namespace platform::ui {
class ImageView;
class Label;
}  // namespace platform::ui

namespace orvanta {

// The spoken texts of message rows.
class ConversationCellAccessibilityHelper {
public:
    // Who a message comes from and what it says, or that it is a photo. The localized texts
    // only ever get the content and the agent name as arguments.
    static std::string accessibilityLabelTextForMessage(const QVMessageEntity& message);
    // One line for a whole bubble: the text, ". ", then the checkmark's label, the receipt
    // text and the time, each where given and not empty-handed.
    static std::string accessibilityLabelForCell(const std::string& messageContentAccessibilityLabel,
                                                 const std::shared_ptr<platform::ui::Label>& readReceiptLabel,
                                                 const std::shared_ptr<platform::ui::ImageView>& checkmarkImage,
                                                 const std::shared_ptr<platform::ui::Label>& timestampLabel);
    static std::string accessibilityLabelForCheckmarkImage(const QVMessageEntity& message);
};

}  // namespace orvanta
