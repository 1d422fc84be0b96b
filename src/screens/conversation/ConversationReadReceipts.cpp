#include "screens/conversation/ConversationReadReceipts.h"

#include "engine/handler/ZEMConversationHandler.h"
#include <nlohmann/json.hpp>
#include "engine/publish/MessagePublishStatus.h"
#include "foundation/logging/LogsManager.h"
#include "persistence/data/ConversationDataSource.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/entities/QVMessageEntity.h"
#include "persistence/entities/QVUserEntity.h"
#include "persistence/messagelist/QVFetchedResultController.h"
#include "persistence/queries/ConversationParamProtocol.h"
#include "persistence/stack/ManagedObjectAdditions.h"
#include "platform/ui/lists/TableView.h"
#include "screens/conversation/ConversationViewController.h"
#include "session/model/QVModelProtocol.h"

#include <algorithm>

namespace orvanta {

using Status = QVMessageEntity::MessageStatus;

namespace {

std::string sequenceList(const std::vector<std::int64_t>& sequences) {
    std::string text = "[";
    for (std::size_t i = 0; i < sequences.size(); ++i) {
        if (i > 0) text += ", ";
        text += std::to_string(sequences[i]);
    }
    return text + "]";
}

std::string messageList(const ConversationReadReceipts::Messages& messages) {
    std::string text = "[";
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (i > 0) text += ", ";
        text += messages[i]->uid().value_or("nil");
    }
    return text + "]";
}

}  // namespace

void ConversationReadReceipts::markVisibleMessagesRead() {
    auto controller = screen_.qvFetchedResultsController;
    if (!controller) return;
    const auto visible = screen_.tableView()->indexPathsForVisibleRows();
    if (visible.empty()) return;
    const auto remoteType = rawValue(QVMessageEntity::MessageType::remoteUser);
    const auto localType = rawValue(QVMessageEntity::MessageType::localSystem);
    Messages agentMessages;
    Messages localLines;
    for (const auto& path : visible) {
        auto message = controller->object({path.section, path.row}).message();
        if (!message) continue;
        const auto type = message->messageType();
        if (!type) continue;
        if (*type == localType) {
            if (message->status() != Status::read) localLines.push_back(message);
        } else if (*type == remoteType && message->status() != Status::read && !isQueuedOrReporting(message) &&
                   !isRefusedForGood(message)) {
            agentMessages.push_back(message);
        }
    }
    // The conversation is looked up (a store query) only when there is something to mark.
    if (localLines.empty() && agentMessages.empty()) return;
    const auto current = screen_.conversation();
    if (!current) return;
    // Lines made on the device are never reported: they only become read here.
    if (!localLines.empty() && screen_.qvModel) screen_.qvModel->setStatus(localLines, Status::read, current);
    // An agent's message becomes read once the back end has its READ report.
    if (!agentMessages.empty()) updateMessagesReadStatus(current, agentMessages);
}

bool ConversationReadReceipts::isRefusedForGood(const std::shared_ptr<QVMessageEntity>& message) {
    return message->reportState() == QVMessageEntity::ReportState::refused;
}

bool ConversationReadReceipts::isQueuedOrReporting(const std::shared_ptr<QVMessageEntity>& message) const {
    if (reporting_.contains(message.get())) return true;
    const auto& queue = screen_.updateRead;
    return std::find(queue.begin(), queue.end(), message) != queue.end();
}

void ConversationReadReceipts::updateReadStatusOfLatestMessages() {
    // Of the conversation's messages only those that can need a READ are loaded: on a long
    // conversation nearly all are read, and opening should not pay for them.
    const auto latest = ConversationDataSource::instance().latestConversationFromQuery(*screen_.conversationQuery);
    if (!latest || !latest->hasMessages()) return;
    updateMessagesReadStatus(latest, latest->messagesAwaitingRead());
}

void ConversationReadReceipts::updateMessagesReadStatus(const Conversation& conversation, const Messages& messages) {
    if (!screen_.isAppInForeground) return;
    QVLOG_TRACE("handleMessages for conversation uid:" + (conversation ? conversation->uid().value_or("nil") : "nil") +
                ", messages: " + messageList(messages));
    for (const auto& message : messages) {
        if (!message || !ManagedObjectAdditions::isValid(*message)) continue;
        // The status first: most messages handed over are read and need no look-up of their owner.
        if (message->status() == Status::read) continue;
        const auto owner = message->ownerUser();
        if (!owner || owner->isMe()) continue;
        // Every road to a message's READ (a row read on screen, a message received) ends here:
        // one already queued or under way is not reported again.
        if (isQueuedOrReporting(message)) continue;
        if (isRefusedForGood(message)) continue;
        screen_.updateRead.push_back(message);
    }
    publishReadStatus();
}

void ConversationReadReceipts::publishReadStatus() {
    if (!isConversationVisible()) return;
    if (screen_.updateRead.empty()) return;
    // Grouped by owner conversation, queue order kept inside a group.
    std::vector<std::pair<Conversation, Messages>> groups;
    for (const auto& message : screen_.updateRead) {
        const auto owner = message->ownerConversation();
        auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == owner; });
        if (group == groups.end()) {
            groups.emplace_back(owner, Messages{});
            group = std::prev(groups.end());
        }
        group->second.push_back(message);
    }
    for (const auto& [conversation, batch] : groups) publishReadStatus(conversation, batch);
}

void ConversationReadReceipts::publishReadStatus(const Conversation& conversation, const Messages& messagesToPublish) {
    std::vector<std::int64_t> sequences;
    for (const auto& message : messagesToPublish) {
        if (const auto sequence = message->sequence()) sequences.push_back(*sequence);
    }
    screen_.updateRead.clear();
    const auto list = sequenceList(sequences);
    QVLOG_TRACE("Publishing for " + list);
    if (sequences.empty()) {
        QVLOG_WARNING("publishReadStatus failed because no messages sequences available");
        return;
    }
    for (const auto& message : messagesToPublish) reporting_.insert(message.get());
    std::weak_ptr<ConversationViewController> weak = screen_.weakSelf();
    const auto done = [weak, messagesToPublish] {
        if (auto screen = weak.lock()) {
            for (const auto& message : messagesToPublish) screen->readReceiptsRole().reporting_.erase(message.get());
        }
    };
    // A message is read once the back end answered its READ: one taken out of the report (its
    // ACCEPT did not pass) or refused stays as it is.
    ZEMConversationHandler::instance().updateMessagePublishStatus(
        conversation, messagesToPublish, std::nullopt, MessagePublishStatus::Read,
        [list, done](const ZEMConversationHandler::ReportOutcome& outcome) {
            if (outcome.unanswered.empty()) {
                QVLOG_TRACE("Publish complete for " + list);
            } else {
                QVLOG_TRACE("Could not publish read status " +
                            (outcome.error ? outcome.error->localizedDescription() : std::string()) + " for " +
                            messageList(outcome.unanswered));
            }
            for (const auto& message : outcome.answered) message->setStatus(Status::read);
            if (!outcome.answered.empty()) ManagedObjectAdditions::saveContext(outcome.answered.front());
            done();
        });
}

bool ConversationReadReceipts::isConversationVisible() {
    const auto presented = screen_.presentedViewController();
    QVLOG_DEBUG(std::string("isConversationVisible: isVisible = ") + (screen_.isVisible ? "true" : "false") +
                ", presentedViewController = " + (presented ? presented->typeName() : std::string("nil")));
    return screen_.isVisible || presented != nullptr;
}

}  // namespace orvanta
