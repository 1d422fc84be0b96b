#pragma once

#include "session/model/ConnectionStateDelegate.h"

#include <memory>
#include <string>
#include <vector>

namespace orvanta {

class SessionConversation;
class SessionMessage;

// A screen registered with the session model.
class QVModelDelegate : public ConnectionStateDelegate {
public:
    // The registry key (a conversation screen uses its brand id).
    virtual std::string identifier() const = 0;
    // The conversation the screen shows; null for none.
    virtual std::shared_ptr<SessionConversation> conversation() const = 0;
    virtual void messagesAdded(const std::vector<std::shared_ptr<SessionMessage>>& messages,
                               const std::shared_ptr<SessionConversation>& conversation) {
        (void)messages;
        (void)conversation;
    }
};

}  // namespace orvanta
