#pragma once

#include <memory>
#include <string_view>

namespace platform::ui {
class View;
}

namespace orvanta {

// The accessibility identifiers (View::accessibilityIdentifier) of the library's views that a
// host may look for: to drive the conversation screen (type, send) or check what it shows,
// without knowing the library's own view classes. Main thread.
struct MessagingViewIdentifiers {
    // The conversation screen's view, which is its table of messages.
    static constexpr const char* conversation = "orvanta.conversation";
    // The composer under the conversation: its text view and its Send button. It sits in the
    // keyboard's window, not in the screen's.
    static constexpr const char* composer = "orvanta.composer";
    static constexpr const char* composerText = "orvanta.composer.text";
    static constexpr const char* sendButton = "orvanta.composer.send";
    // A message's row (its cell) in the conversation screen's table: this prefix, then a key the
    // message keeps while it is stored, which no other message of the store has. The row keeps it
    // wherever the table lays it out and whatever rows come or go around it; a row that shows no
    // message (the unread divider) has none.
    static constexpr const char* messageRowPrefix = "orvanta.message.";

    // The first visible view with the identifier across the application's windows (front window
    // first); null when none is there.
    static std::shared_ptr<platform::ui::View> find(std::string_view identifier);
};

}  // namespace orvanta
