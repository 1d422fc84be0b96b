#pragma once

#include "persistence/entities/QVMessageEntity.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvanta {

class NetworkConnectionProtocol;
class QVModelDelegate;
class QVConversationEntity;
class QVUserEntity;
struct AccountConfiguration;

// How the engine, the facade and the screens reach the session model.
class QVModelProtocol {
public:
    using Conversation = std::shared_ptr<QVConversationEntity>;

    virtual ~QVModelProtocol() = default;

    virtual std::shared_ptr<QVUserEntity> localUser() = 0;
    virtual std::vector<Conversation> conversations() = 0;
    virtual std::shared_ptr<NetworkConnectionProtocol> networkConnection() = 0;
    virtual void addDelegate(const std::shared_ptr<QVModelDelegate>& delegate) = 0;
    virtual void removeDelegate(const std::shared_ptr<QVModelDelegate>& delegate) = 0;
    virtual void configuration(const std::string& brandId,
                               std::function<void(const AccountConfiguration&)> completion) = 0;
    virtual void retrieveNewMessages(const Conversation& conversation) = 0;
    virtual void setStatus(const std::vector<std::shared_ptr<QVMessageEntity>>& messages,
                           QVMessageEntity::MessageStatus status, const Conversation& conversation) = 0;
    // The user sends: a new attempt to connect that waits for its back-off is made now.
    virtual void connectNowIfWaiting() = 0;
};

}  // namespace orvanta
