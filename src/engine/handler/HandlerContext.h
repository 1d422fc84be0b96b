#pragma once

#include "engine/handler/EngineTypes.h"
#include "engine/handler/ManagerServices.h"
#include "engine/handler/ZEMConversationHandlerDelegate.h"

#include <memory>
#include <set>
#include <string>

namespace orvanta {

class MessageSending;
class NetworkConnectionProtocol;
class QVModelProtocol;

// The wiring and the few pieces of state that the handler's roles share. The handler is one of
// these, so its fields keep their names; each role gets a reference to it and nothing more of
// the handler. Main queue only.
class HandlerContext : public EngineTypes {
public:

    // ---- wiring (set by the Messaging object and the manager) ----
    std::shared_ptr<QVModelProtocol> qvModel;
    std::shared_ptr<NetworkConnectionProtocol> socket;
    std::weak_ptr<ZEMConversationHandlerDelegate> delegate;
    // The manager, as the handler's roles may reach it; handed over by the manager itself.
    std::weak_ptr<ManagerServices> managerServices;

    // Handler ids of the conversations whose creation request is in flight.
    std::set<std::string> conversationsPendingInitialization;
    // The publish pipeline, as what settles a message's fate (its echo, the history, a status
    // report) reaches it; the engine's own structure, set once by the handler.
    MessageSending* sending = nullptr;
    // Messages handed to the publish pipeline by sendPendingMessages whose outcome is
    // outstanding; by object identity.
    std::set<Message> pendingMessageInSendingProcess;

    bool shouldFetchHistoryQueryMessages() const { return shouldFetchHistoryQueryMessages_; }
    void setShouldFetchHistoryQueryMessages(bool value);
    bool isFetchingHistoryQueryMessages() const { return isFetchingHistoryQueryMessages_; }
    void setIsFetchingHistoryQueryMessages(bool value);

    // The delegate while it lives; null when unset or gone.
    std::shared_ptr<ZEMConversationHandlerDelegate> currentDelegate() const { return delegate.lock(); }
    // The manager while it lives; null before it was made.
    std::shared_ptr<ManagerServices> manager() const { return managerServices.lock(); }
    // The session model's local user id; empty without a model or user.
    std::string localUserID() const;

protected:
    HandlerContext() = default;
    ~HandlerContext() = default;
    // Wiring and state back to their initial values (the manager link stays: it is the
    // engine's own structure, not state).
    void resetContext();

private:
    bool shouldFetchHistoryQueryMessages_ = true;
    bool isFetchingHistoryQueryMessages_ = false;
};

}  // namespace orvanta
