#include "examples/console/ConversationPrinter.h"

#include "persistence/entities/QVConversationEntity.h"
#include "persistence/entities/QVMessageEntity.h"
#include "persistence/entities/QVUserEntity.h"
#include "persistence/messagelist/QVFetchedResultController.h"

#include <ctime>

namespace orvanta::console {

using Status = QVMessageEntity::MessageStatus;

namespace {

std::string localTime(const std::optional<platform::foundation::Date>& date) {
    if (!date) return "--:--";
    const auto seconds = static_cast<std::time_t>(date->timeIntervalSince1970());
    std::tm parts{};
    localtime_r(&seconds, &parts);
    char text[8];
    std::strftime(text, sizeof text, "%H:%M", &parts);
    return text;
}

std::string sender(const QVMessageEntity& message) {
    if (message.isUserMessage()) return "You";
    const auto user = message.ownerUser();
    if (!user) return message.isSystemMessage() ? "System" : "Agent";
    if (const auto nick = user->nickName(); nick && !nick->empty()) return *nick;
    if (const auto first = user->firstName(); !first.empty()) return first;
    return user->uid().empty() ? "Agent" : "Agent " + user->uid();
}

}  // namespace

ConversationPrinter::ConversationPrinter(std::ostream& out) : out_(out) {}

bool ConversationPrinter::show(ConversationParamProtocol& query) {
    if (!list_) {
        list_ = QVFetchedResultController::create();
        list_->delegate = weak_from_this();
    }
    const bool fetched = list_->refetchTableViewData(query, false);
    render();
    return fetched;
}

std::vector<std::string> ConversationPrinter::qvFetchedControllerGetConversationIDsToDisplay(
    const std::vector<std::shared_ptr<QVConversationEntity>>& from, bool) {
    std::vector<std::string> ids;
    for (const auto& conversation : from) {
        if (conversation && !conversation->handlerId().empty()) ids.push_back(conversation->handlerId());
    }
    return ids;
}

std::string ConversationPrinter::statusText(Status status) {
    // The library's order: distributed is the server's receipt, accepted the agent side's ACCEPT.
    switch (status) {
    case Status::created:
    case Status::pending:
        return "sending";
    case Status::distributed:
        return "sent";
    case Status::accepted:
        return "delivered";
    case Status::read:
    case Status::viewed:
        return "read";
    case Status::error:
        return "error";
    }
    return "error";
}

bool ConversationPrinter::showsSettled(const std::vector<std::string>& texts) const {
    for (const auto& text : texts) {
        bool settled = false;
        for (const auto& [message, status] : written_) {
            if (message->isUserMessage() && status != "sending" && message->content() == text) {
                settled = true;
                break;
            }
        }
        if (!settled) return false;
    }
    return true;
}

std::string ConversationPrinter::messageLine(const QVMessageEntity& message) const {
    std::string line = "[" + localTime(message.timestamp()) + "] " + sender(message) + ": " + message.content();
    if (message.isUserMessage()) line += "  (" + statusText(message.status()) + ")";
    return line;
}

void ConversationPrinter::render() {
    if (!list_) return;
    for (int section = 0; section < list_->numberOfSections(); ++section) {
        const std::string day = list_->sectionName(section);
        for (int row = 0; row < list_->numberOfRowsInSection(section); ++row) {
            const auto message = list_->object({section, row}).message();
            if (!message) continue;
            const std::string status = message->isUserMessage() ? statusText(message->status()) : std::string();
            const auto written = written_.find(message);
            if (written == written_.end()) {
                if (daysWritten_.insert(day).second) out_ << "\n--- " << day << " ---\n";
                out_ << messageLine(*message) << '\n';
                written_.emplace(message, status);
                if (!message->isUserMessage() && replyShown) replyShown(message->content());
            } else if (written->second != status) {
                out_ << "        \"" << message->content() << "\" -> " << status << '\n';
                written->second = status;
            }
        }
    }
    out_.flush();
}

void ConversationPrinter::connectionStateChanged(ConnectionState state) {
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
