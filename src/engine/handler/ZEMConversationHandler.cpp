#include "engine/handler/ZEMConversationHandler.h"

#include "foundation/logging/LogsManager.h"
#include "platform/operation/OperationQueue.h"

namespace orvanta {

ZEMConversationHandler& ZEMConversationHandler::instance() {
    static ZEMConversationHandler* const handler = new ZEMConversationHandler();  // never released
    return *handler;
}

ZEMConversationHandler::ZEMConversationHandler() = default;

void ZEMConversationHandler::setShouldFetchHistoryQueryMessages(bool value) {
    shouldFetchHistoryQueryMessages_ = value;
    QVLOG_DEBUG("Changed shouldRetrieveConversationHistory to: " + std::string(value ? "true" : "false"));
}

void ZEMConversationHandler::setIsFetchingHistoryQueryMessages(bool value) {
    isFetchingHistoryQueryMessages_ = value;
    QVLOG_DEBUG("Changed isFetchingHistoryQueryMessages to: " + std::string(value ? "true" : "false"));
}

platform::operation::OperationQueue& ZEMConversationHandler::operationsQueue() {
    if (!operationsQueue_) operationsQueue_ = platform::operation::OperationQueue::create();
    return *operationsQueue_;
}

void ZEMConversationHandler::resetForTesting() {
    qvModel.reset();
    socket.reset();
    delegate.reset();
    conversationsPendingInitialization.clear();
    pendingMessageInSendingProcess.clear();
    messagesWaitingForConversation_.clear();
    shouldFetchHistoryQueryMessages_ = true;
    isFetchingHistoryQueryMessages_ = false;
    operationsQueue_.reset();
    deferredConversationRequests_.clear();
    sendDeferredConversationRequests();  // with none waiting: only stops watching for activation
}

std::string_view rawValue(ZEMConversationHandler::MessagePublishStatus status) {
    using S = ZEMConversationHandler::MessagePublishStatus;
    switch (status) {
        case S::Read: return "READ";
        case S::Accepted: return "ACCEPT";
        case S::Viewd: return "VIEWED";
        case S::Error: return "ERROR";
        case S::Action: return "ACTION";
    }
    return "ERROR";
}

}  // namespace orvanta
