#pragma once

#include "engine/handler/EngineTypes.h"
#include "persistence/entities/QVConversationEntity.h"
#include "platform/foundation/Error.h"

#include <functional>
#include <memory>
#include <string>

namespace orvanta {

class HandlerContext;
class QVFileEntity;
class RequestStovraURL;

// The consumer's requests about a conversation: urgency, chat state, and the file store's upload
// and download addresses. Main queue only.
class ConversationRequests : public EngineTypes {
public:
    explicit ConversationRequests(HandlerContext& context) : context_(context) {}

    // Asks for (or withdraws) urgency; false for a conversation without back-end id.
    bool requestUrgentResponse(const Conversation& conversation, bool urgent);
    void sendUrgentRequest(const Conversation& conversation, bool urgentTTRType);
    void publishChatState(const Conversation& conversation, QVConversationEntity::ChatState chatState);
    void sendChatState(const Conversation& conversation, QVConversationEntity::ChatState chatState);
    void requestUploadURL(const Conversation& conversation, double fileSize, const std::string& fileExtention,
                          std::function<void(const RequestStovraURL&)> completion, Failure failure);
    void requestDownloadURL(const Conversation& conversation, const std::shared_ptr<QVFileEntity>& file,
                            std::function<void(const RequestStovraURL&)> completion, Failure failure);

private:
    HandlerContext& context_;
};

}  // namespace orvanta
