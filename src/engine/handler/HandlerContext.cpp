/*
 * Logs changes of the two history flags, looks up the local user's id through the model, and puts
 * the context back to its starting state.
 */
#include "engine/handler/HandlerContext.h"

#include "foundation/logging/LogsManager.h"
#include "persistence/entities/QVUserEntity.h"
#include "session/model/QVModelProtocol.h"

namespace orvanta {

void HandlerContext::setShouldFetchHistoryQueryMessages(bool value) {
    shouldFetchHistoryQueryMessages_ = value;
    QVLOG_DEBUG("Changed shouldRetrieveConversationHistory to: " + std::string(value ? "true" : "false"));
}

void HandlerContext::setIsFetchingHistoryQueryMessages(bool value) {
    isFetchingHistoryQueryMessages_ = value;
    QVLOG_DEBUG("Changed isFetchingHistoryQueryMessages to: " + std::string(value ? "true" : "false"));
}

// Empty both without a model and without a local user; callers cannot tell the two apart.
std::string HandlerContext::localUserID() const {
    if (!qvModel) return {};
    const auto user = qvModel->localUser();
    return user ? user->uid() : std::string();
}

void HandlerContext::resetContext() {
    qvModel.reset();
    socket.reset();
    delegate.reset();
    conversationsPendingInitialization.clear();
    pendingMessageInSendingProcess.clear();
    // The flags are written directly, not through their setters, so a reset logs no change.
    shouldFetchHistoryQueryMessages_ = true;
    isFetchingHistoryQueryMessages_ = false;
}

}  // namespace orvanta
