#pragma once

#include "session/model/ConnectionStateDelegate.h"

#include <memory>
#include <string>
#include <vector>

namespace orvanta {

class QVConversationEntity;
class QVMessageEntity;

// A screen registered with the session model.
class QVModelDelegate : public ConnectionStateDelegate {
public:
    // The registry key (a conversation screen uses its brand id).
    virtual std::string identifier() const = 0;
    // The conversation the screen shows; null for none.
    virtual std::shared_ptr<QVConversationEntity> conversation() const = 0;
    virtual void messagesAdded(const std::vector<std::shared_ptr<QVMessageEntity>>& messages,
                               const std::shared_ptr<QVConversationEntity>& conversation) {
        (void)messages;
        (void)conversation;
    }
    // The connection failed for reason; the session tries again at retryAt (seconds since 1970).
    virtual void connectionWillRetry(const std::string& reason, double retryAt) {
        (void)reason;
        (void)retryAt;
    }
};

}  // namespace orvanta
