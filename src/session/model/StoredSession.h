#pragma once

#include "session/model/SessionStore.h"

namespace orvanta {

// The session's view of the stored model: the user manager, the conversation data manager and
// the store's save.
class StoredSession final : public SessionStore {
public:
    void loadUserID() override;
    std::shared_ptr<QVUserEntity> localUser() override;
    std::vector<std::shared_ptr<QVConversationEntity>> allOpenConversations() override;
    void saveContext() override;
};

}  // namespace orvanta
