#pragma once

#include <memory>
#include <vector>

namespace orvanta {

class QVConversationEntity;
class QVUserEntity;

// What the session model asks of the stored model (the user manager, the conversation data
// manager and the store's save).
class SessionStore {
public:
    virtual ~SessionStore() = default;
    // Makes sure the consumer id exists before anything reads the local user.
    virtual void loadUserID() = 0;
    // The consumer's stored user (made when missing).
    virtual std::shared_ptr<QVUserEntity> localUser() = 0;
    // The stored conversations whose state is CREATED or OPEN.
    virtual std::vector<std::shared_ptr<QVConversationEntity>> allOpenConversations() = 0;
    // Queues a save of the store on the main queue.
    virtual void saveContext() = 0;
};

}  // namespace orvanta
