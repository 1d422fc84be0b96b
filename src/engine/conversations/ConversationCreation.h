#pragma once

#include "engine/handler/EngineTypes.h"
#include "platform/foundation/Error.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvanta {

class HandlerContext;
class RequestConversation;

// Creating a conversation on the back end: the request (held back while the application is not
// active), its answer, and the conversation that waits for it. Main queue only.
class ConversationCreation : public EngineTypes {
public:
    explicit ConversationCreation(HandlerContext& context) : context_(context) {}
    ~ConversationCreation();
    ConversationCreation(const ConversationCreation&) = delete;
    ConversationCreation& operator=(const ConversationCreation&) = delete;

    // Creates the conversation on the back end. While the application is not active the request
    // waits until it becomes active; every request that is sent ends in completion or failure.
    void requestConversationFromZEM(const Conversation& conversation, Completion completion, Failure failure);
    // The answer to a new-conversation request: opens the conversation under the back end's id,
    // then completion and conversationInitializedOnZEM; without an id, failure 402.
    void handleRequestNewConversationResponse(const RequestConversation& requestConversationResponse,
                                              const Conversation& conversation, Completion completion,
                                              Failure failure);
    // The stored conversation in state PENDING (the first one when there are several).
    Conversation getPendingConversation();

    // Forgets the held-back requests and stops watching for activation (tests only).
    void reset();

private:
    struct DeferredConversationRequest {
        Conversation conversation;
        std::string brandID;
        Completion completion;
        Failure failure;
    };
    void sendConversationRequest(const Conversation& conversation, const std::string& brandID, Completion completion,
                                 Failure failure);
    void sendDeferredConversationRequests();

    HandlerContext& context_;
    // New-conversation requests made while the application was not active.
    std::vector<DeferredConversationRequest> deferredConversationRequests_;
    // The observer that sends them once it is (0: none registered).
    std::uint64_t applicationActiveObserver_ = 0;
};

}  // namespace orvanta
