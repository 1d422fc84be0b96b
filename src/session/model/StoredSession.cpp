/*
 * Passes each call straight to a process-wide manager and keeps no state of its own, so what a
 * call returns, and on which thread it may be made, is decided by that manager.
 */
#include "session/model/StoredSession.h"

#include "persistence/data/ConversationDataManager.h"
#include "persistence/managers/UserManager.h"
#include "persistence/stack/DataManager.h"

namespace orvanta {

void StoredSession::loadUserID() { UserManager::instance().loadUserID(); }

std::shared_ptr<QVUserEntity> StoredSession::localUser() { return UserManager::instance().localUser(); }

std::vector<std::shared_ptr<QVConversationEntity>> StoredSession::allOpenConversations() {
    return ConversationDataManager::instance().allOpenConversations();
}

void StoredSession::saveContext() { DataManager::instance().saveContext(); }

}  // namespace orvanta
