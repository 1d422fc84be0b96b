#pragma once

#include "persistence/entities/QVMessageEntity.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "platform/ui/controls/AttributedLabel.h"
#include "platform/ui/text/TextAttributes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvanta {

// The delivery level shown for one of the consumer's messages.
enum class MessageCheckmarkState : std::int64_t { sent = 1, accepted = 2, read = 3, none = 4 };

std::optional<MessageCheckmarkState> messageCheckmarkStateFromRaw(std::int64_t value);

// Decisions the message cells share that depend only on a message and the settings; every
// call reads the settings and texts anew.
class ConversationCellHelper {
public:
    static MessageCheckmarkState checkmarkCurrentStateForMessage(const QVMessageEntity& message);
    static std::optional<platform::ui::Image> checkmarksImageForMessage(const QVMessageEntity& message);
    static platform::ui::Color checkmarksTintColor(const QVMessageEntity& message);
    static std::string readReceiptTextForMessage(const QVMessageEntity& message);

    static platform::ui::TextAttributes userMessageLinkAttributes();
    static platform::ui::TextAttributes remoteMessageLinkAttributes();
    // Nothing for the kinds whose bubbles carry no links.
    static std::optional<platform::ui::TextAttributes> linkAttrs(std::string_view messageType);

    // On a label whose text is set: platform detection for the kinds the host gave no
    // expression for, then a link for every match of the host's expressions.
    static void setupHyperlinkDetection(platform::ui::AttributedLabel& label);

    // The address a tapped link may be opened at: http and https as they are, mailto with the
    // address percent-encoded, phone numbers as tel; nothing for any other link, since agent
    // text comes from outside.
    static std::optional<std::string> openableURL(const platform::ui::AttributedLabel::Link& link);
};

}  // namespace orvanta
