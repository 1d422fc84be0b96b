#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orvanta {

// One row of a conversation's message list as a host reads it: a copy, taken when asked.
struct MessagingMessage {
    enum class Sender { consumer, agent, system };
    // The consumer's messages: created or pending read as sending, distributed as sent,
    // accepted as delivered, read or viewed as read; given up as error, as is a photo whose
    // upload failed, until the library tries it again.
    enum class Status { sending, sent, delivered, read, error };
    // What the row shows: a text, a photo (text is its caption) or a card (text is its texts,
    // one a line).
    enum class Kind { text, photo, card };

    // Stays with the message for the life of the conversation object that listed it.
    std::uint64_t id = 0;
    // The id the message travels under, the same in every list and after a restart: a consumer's
    // message has one from the moment it is listed, and a MessagingError 9990 about it names it
    // (its "eventID"). Empty for a message without one.
    std::string eventID;
    // The heading of the message's day in the list.
    std::string day;
    // Seconds since 1970.
    std::optional<double> timestamp;
    Sender sender = Sender::agent;
    // The sender's nickname, else first name; empty when unknown.
    std::string senderName;
    // The sender's user id; empty when unknown.
    std::string senderID;
    std::string text;
    Kind kind = Kind::text;
    Status status = Status::sending;
};

}  // namespace orvanta
