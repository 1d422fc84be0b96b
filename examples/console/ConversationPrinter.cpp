/*
 * Turns repeated snapshots of a message list into terminal output that only grows. show() looks
 * each message up by id in written_: an unknown one gets a full line, a known one whose status
 * moved gets a short follow-up line, and the rest print nothing. showsSettled() reads the same
 * records, so it answers from what show() has printed, not from the caller's current list.
 * Connection, typing and notice lines are likewise compared with the last value written.
 */
#include "examples/console/ConversationPrinter.h"

#include <ctime>

namespace orvanta::console {

using Status = MessagingMessage::Status;
using Sender = MessagingMessage::Sender;

namespace {

std::string localTime(const std::optional<double>& secondsSince1970) {
    if (!secondsSince1970) return "--:--";
    const auto seconds = static_cast<std::time_t>(*secondsSince1970);
    std::tm parts{};
    localtime_r(&seconds, &parts);
    // Room for "23:59" and its terminating null, six bytes of the eight.
    char text[8];
    std::strftime(text, sizeof text, "%H:%M", &parts);
    return text;
}

std::string sender(const MessagingMessage& message) {
    if (message.sender == Sender::consumer) return "You";
    // A name wins over an id, and "System" appears only when both are missing. With no name and
    // the id 42 the result is "Agent 42".
    if (!message.senderName.empty()) return message.senderName;
    if (message.senderID.empty()) return message.sender == Sender::system ? "System" : "Agent";
    return "Agent " + message.senderID;
}

}  // namespace

ConversationPrinter::ConversationPrinter(std::ostream& out) : out_(out) {}

std::string ConversationPrinter::statusText(Status status) {
    switch (status) {
    case Status::sending:
        return "sending";
    case Status::sent:
        return "sent";
    case Status::delivered:
        return "delivered";
    case Status::read:
        return "read";
    case Status::error:
        break;
    }
    return "error";
}

// An empty list gives true. A message that ended in "error" counts as settled too, since only
// "sending" is excluded.
bool ConversationPrinter::showsSettled(const std::vector<std::string>& texts) const {
    for (const auto& text : texts) {
        bool settled = false;
        for (const auto& [id, written] : written_) {
            if (written.fromConsumer && written.status != "sending" && written.text == text) {
                settled = true;
                break;
            }
        }
        if (!settled) return false;
    }
    return true;
}

std::string ConversationPrinter::changedMessage(const MessagingMessage& message) {
    const std::string quoted = "\"" + message.text + "\"";
    switch (message.kind) {
    case MessagingMessage::Kind::photo:
        return message.text.empty() ? "(a photo)" : "(a photo) " + quoted;
    case MessagingMessage::Kind::card:
        return message.text.empty() ? "(a card)" : "(a card) " + quoted;
    default:
        return quoted;
    }
}

std::string ConversationPrinter::messageLine(const MessagingMessage& message) {
    // A card's texts on the message's one line.
    std::string text;
    // "Shoes\n20 EUR" becomes "Shoes / 20 EUR".
    for (const char c : message.text) text += c == '\n' ? std::string(" / ") : std::string(1, c);
    if (message.kind == MessagingMessage::Kind::photo) text = text.empty() ? "(a photo)" : "(a photo) " + text;
    if (message.kind == MessagingMessage::Kind::card) text = text.empty() ? "(a card)" : "(a card) " + text;
    std::string line = "[" + localTime(message.timestamp) + "] " + sender(message) + ": " + text;
    if (message.sender == Sender::consumer) line += "  (" + statusText(message.status) + ")";
    return line;
}

void ConversationPrinter::show(const std::vector<MessagingMessage>& messages) {
    for (const auto& message : messages) {
        const bool fromConsumer = message.sender == Sender::consumer;
        // Messages of the other side keep an empty status here and in their record, so the
        // comparison below finds no change and they get no follow-up line.
        const std::string status = fromConsumer ? statusText(message.status) : std::string();
        const auto written = written_.find(message.id);
        if (written == written_.end()) {
            if (daysWritten_.insert(message.day).second) out_ << "\n--- " << message.day << " ---\n";
            out_ << messageLine(message) << '\n';
            // Recorded before replyShown runs, so a callback that asks showsSettled() or calls
            // show() again finds this message already written.
            written_.emplace(message.id, Written{message.text, fromConsumer, status});
            if (!fromConsumer && replyShown) replyShown(message.text);
        } else if (written->second.status != status) {
            out_ << "        " << changedMessage(message) << " -> " << status << '\n';
            written->second.status = status;
        }
    }
    out_.flush();
}

void ConversationPrinter::connectionStateChanged(ConnectionState state) {
    // state_ holds nothing at first, so the first report is written whatever it is.
    if (state_ == state) return;
    state_ = state;
    out_ << "* connection: " << name(state) << '\n';
    out_.flush();
}

void ConversationPrinter::agentTyping(bool composing) {
    if (typing_ == composing) return;
    typing_ = composing;
    out_ << (composing ? "* the agent is typing...\n" : "* the agent stopped typing\n");
    out_.flush();
}

void ConversationPrinter::notice(const std::string& text) {
    // A subscription answered again repeats what it said.
    if (text == lastNotice_) return;
    lastNotice_ = text;
    out_ << "* " << text << '\n';
    out_.flush();
}

}  // namespace orvanta::console
