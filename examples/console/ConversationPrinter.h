#pragma once

#include "facade/MessagingConversationDelegate.h"
#include "facade/MessagingMessage.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace orvanta::console {

// Writes a conversation to a terminal as the library lists it: a heading for each day, then one
// line per message with its local time, sender, text and, for the consumer's own messages, the
// delivery status; a later status change gets a line of its own. Also the connection state,
// the agent typing and notices. Only what has not been written yet is written. Main thread only.
class ConversationPrinter final {
public:
    explicit ConversationPrinter(std::ostream& out);

    // Writes what is new in the list.
    void show(const std::vector<MessagingMessage>& messages);

    void connectionStateChanged(ConnectionState state);
    void agentTyping(bool composing);
    void notice(const std::string& text);

    // Told of each message of the other side when it is first written, with its text.
    std::function<void(const std::string&)> replyShown;

    // Whether each text has been shown as a message of the consumer that is no longer being sent.
    bool showsSettled(const std::vector<std::string>& texts) const;

    // The words a status is written with: "sending", "sent", "delivered", "read", "error".
    static std::string statusText(MessagingMessage::Status status);

private:
    static std::string messageLine(const MessagingMessage& message);
    // What a status change names the message by: a text by its words in quotes, a photo or a card
    // as its line shows it.
    static std::string changedMessage(const MessagingMessage& message);

    std::ostream& out_;
    std::set<std::string> daysWritten_;
    // Per message written (by id), its text, whether it is the consumer's, and the status it was
    // last written with.
    struct Written {
        std::string text;
        bool fromConsumer = false;
        std::string status;
    };
    std::map<std::uint64_t, Written> written_;
    std::optional<ConnectionState> state_;
    bool typing_ = false;
    std::string lastNotice_;
};

}  // namespace orvanta::console
