/*
 * Passes the session's calls on to the shared conversation handler and keeps per-brand
 * subscription data and the clock difference in the shared manager. The engine has no state of its
 * own, so all its instances work on the same data. Most calls go straight through; only the chat
 * state is converted on the way, from text to the entity's enum.
 */
#include "engine/ZEMSessionEngine.h"

#include "engine/handler/ZEMConversationHandler.h"
#include "engine/manager/ZEMManager.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/entities/QVMessageEntity.h"
#include "protocol/notifications/ExConversationChangeNotification.h"
#include "protocol/notifications/OnlineEventDistribution.h"

namespace orvanta {

namespace {

ZEMConversationHandler& handler() { return ZEMConversationHandler::instance(); }

}  // namespace

ZEMSessionEngine::ZEMSessionEngine() { ZEMManager::instance(); }

void ZEMSessionEngine::exConversationChangeNotificationReceived(const ExConversationChangeNotification& notification,
                                                                const std::string& socketID) {
    handler().exConversationChangeNotificationReceived(notification, socketID);
}

void ZEMSessionEngine::sendPendingMessages(const Conversation& conversation) {
    handler().sendPendingMessages(conversation);
}

void ZEMSessionEngine::publishChatState(const Conversation& conversation, const std::string& chatState) {
    // Text that matches no ChatState is dropped silently: nothing is published and the caller
    // isn't told.
    if (const auto state = fromRaw<QVConversationEntity::ChatState>(chatState)) {
        handler().publishChatState(conversation, *state);
    }
}

std::shared_ptr<QVMessageEntity> ZEMSessionEngine::onlineEventDistributionReceived(
    const OnlineEventDistribution& event) {
    return handler().onlineEventDistributionReceived(event);
}

void ZEMSessionEngine::retrieveNewMessages(const Conversation& conversation, std::optional<int> numberOfMessages,
                                           std::function<void(const Messages&)> completion,
                                           std::function<void(const platform::foundation::Error&)> failure) {
    handler().retrieveNewMessages(conversation, numberOfMessages, std::move(completion), std::move(failure));
}

void ZEMSessionEngine::setClockDiff(std::int64_t milliseconds) { ZEMManager::instance().clockDiff = milliseconds; }

// One subscription id is kept per brand; a second call for the same brand replaces the first id.
void ZEMSessionEngine::setSubscription(const std::string& brandId, const std::string& subscriptionId) {
    ZEMManager::instance().subscriptions[brandId] = subscriptionId;
}

std::optional<platform::foundation::Date> ZEMSessionEngine::lastSubscriptionTime(const std::string& brandId) const {
    const auto& times = ZEMManager::instance().lastSubscriptionsTimes;
    // Uses find rather than the index operator, so asking about an unknown brand adds no entry for
    // it. Such a brand gives nullopt.
    const auto found = times.find(brandId);
    if (found == times.end()) return std::nullopt;
    return found->second;
}

}  // namespace orvanta
