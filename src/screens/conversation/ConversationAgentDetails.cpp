/*
 * Settles who the active agent of the screen's conversation is when the engine reports agent
 * details. The conversation's assigned agent id decides: a reported user is accepted only when it
 * matches, and a missing one is looked up in the database. The stored id is changed before the
 * announcement is posted, so whoever hears the announcement can already read the new state from
 * the defaults.
 */
#include "screens/conversation/ConversationAgentDetails.h"

#include "foundation/constants/QVNotificationName.h"
#include "foundation/constants/QVUserDefaults.h"
#include "foundation/constants/QVUserDefaultsKey.h"
#include "foundation/logging/LogsManager.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/entities/QVUserEntity.h"
#include "persistence/managers/UserManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "protocol/DebugText.h"
#include "screens/conversation/ConversationViewController.h"

#include <any>
#include <memory>

namespace orvanta {

using platform::foundation::Notification;
using platform::foundation::NotificationCenter;

namespace {

std::string describeObject(const std::any& object) {
    if (!object.has_value()) return std::string(DebugText::nil);
    // A null user pointer falls through to the last line and is described by its type name instead
    // of being dereferenced.
    if (const auto* user = std::any_cast<std::shared_ptr<QVUserEntity>>(&object); user && *user)
        return "Optional(" + (*user)->description() + ")";
    return "Optional(" + std::string(object.type().name()) + ")";
}

}  // namespace

void ConversationAgentDetails::addObserver() {
    std::weak_ptr<ConversationViewController> weak = screen_.weakSelf();
    // Registered with the screen as owner, so removing the screen's observers removes this one
    // too.
    NotificationCenter::defaultCenter().addObserver(
        std::static_pointer_cast<void>(screen_.sharedSelf()), QVNotificationName::AGENT_DETAILS_FETCHED,
        [weak](const Notification& notification) {
            if (auto screen = weak.lock()) screen->activeAgentDetails(notification);
        });
}

void ConversationAgentDetails::activeAgentDetails(const Notification& notification) {
    auto current = screen_.conversation();
    if (!current) {
        QVLOG_TRACE("Received Agent details change without conversation: " + describeObject(notification.object));
        return;
    }
    std::shared_ptr<QVUserEntity> agent;
    // The pointer form of any_cast gives null for an empty object or another type, so an
    // unexpected payload leaves the agent unset instead of throwing.
    if (const auto* user = std::any_cast<std::shared_ptr<QVUserEntity>>(&notification.object)) agent = *user;
    const auto assignedAgentId = current->assignedAgentId();
    if (!assignedAgentId) {
        // With nobody assigned, a reported agent is ignored; only a report without one tells the
        // screen that its agent is gone.
        if (!agent) screen_.assignedAgentRemovedFromConversation(current);
        return;
    }
    // The engine may report without the agent: the conversation still names it, so it is
    // looked up rather than announced as gone.
    if (!agent) agent = UserManager::instance().getUserFromDatabase(*assignedAgentId);
    auto defaults = QVUserDefaults::standard();
    auto& center = NotificationCenter::defaultCenter();
    if (!agent) {
        defaults->removeObject(QVUserDefaultsKey::AGENT_ID);
        // Posted without an object, which tells observers that there is no active agent now.
        center.post(QVNotificationName::ACTIVE_AGENT_DETAILS_CHANGED);
        screen_.assignedAgentRemovedFromConversation(current);
        return;
    }
    // The name is the agent's; only the id goes to the log's upper levels.
    QVLOG_TRACE("Agent details receieved: " + agent->fullName() + ", uid: " + agent->uid());
    // A report about somebody else ends here: with "a1" assigned and "b2" reported, the stored id
    // and the last announcement stay as they were.
    if (*assignedAgentId != agent->uid()) {
        QVLOG_INFO("Agent details receieved with id " + agent->uid() +
                   ", but it's not the assigned agent. Conversation's assigned agent id: " +
                   DebugText::optional(assignedAgentId));
        return;
    }
    defaults->set(agent->uid(), QVUserDefaultsKey::AGENT_ID);
    center.post(QVNotificationName::ACTIVE_AGENT_DETAILS_CHANGED, agent);
}

}  // namespace orvanta
