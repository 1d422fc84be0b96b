#pragma once

namespace orvanta {

// Which of the host's custom font settings a text follows.
enum class QVPreferredFontType {
    conversationFeed,     // texts inside the conversation feed
    nonConversationFeed,  // every other text of the library
};

}  // namespace orvanta
