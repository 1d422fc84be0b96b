#include "engine/manager/ZEMManager.h"

#include "engine/handler/ZEMConversationHandler.h"
#include "persistence/entities/QVMessageEntity.h"
#include "persistence/stack/DataManager.h"
#include "platform/store/Key.h"

namespace orvanta {

namespace {

// Message kinds received from the other side.
const std::vector<std::string>& remoteMessageTypes() {
    static const std::vector<std::string> types = [] {
        using T = QVMessageEntity::MessageType;
        std::vector<std::string> out;
        for (T type : {T::remoteUser, T::remoteSystem, T::remoteUserPhoto, T::remoteUserLinkPreview,
                       T::remoteUserSecureForm, T::remoteUserStructuredContentContainer}) {
            out.emplace_back(rawValue(type));
        }
        return out;
    }();
    return types;
}

}  // namespace

ZEMManager& ZEMManager::instance() {
    // Held by a static shared_ptr so that the handler's weak links can point at it.
    // Never destroyed: objects that go at exit may still use it.
    static const std::shared_ptr<ZEMManager>& manager = *new std::shared_ptr<ZEMManager>([] {
        auto made = std::make_shared<ZEMManager>(Token{});
        made->attachToHandler();
        return made;
    }());
    return *manager;
}

void ZEMManager::attachToHandler() {
    auto& handler = ZEMConversationHandler::instance();
    handler.delegate = weak_from_this();
    handler.managerServices = weak_from_this();
}

void ZEMManager::resetForTesting() {
    delegate.reset();
    subscriptions.clear();
    times_.reset();
    clockDiff = 0;
    activeControllersOfBrands.clear();
    attachToHandler();
}

ZEMManager::Messages ZEMManager::getLatestUnreadMessages(const Conversation& conversation) {
    using platform::store::key;
    using Keys = QVMessageEntity::Keys;
    if (!conversation) return {};
    auto& data = DataManager::instance();
    const auto ownRemote = key(Keys::ownerConversation).is(conversation) && key(Keys::messageType).in(remoteMessageTypes());
    const auto newestRead = data.queryEntitiesWithLimit<QVMessageEntity>(
        QVMessageEntity::ENTITY_NAME,
        ownRemote && key(Keys::statusRaw) == std::string(rawValue(QVMessageEntity::MessageStatus::read)), nullptr, 1,
        std::string(Keys::timestamp), false);
    // Before anything has been read, every remote message is unseen. The store gives them in
    // time order (those without a time first).
    const auto unseen = newestRead.empty() || !newestRead.front()->timestamp()
                            ? ownRemote
                            : ownRemote && key(Keys::timestamp) > newestRead.front()->timestamp()->timeIntervalSince1970();
    return data.queryEntitiesWithLimit<QVMessageEntity>(QVMessageEntity::ENTITY_NAME, unseen, nullptr, std::nullopt,
                                                        std::string(Keys::timestamp), true);
}

}  // namespace orvanta
