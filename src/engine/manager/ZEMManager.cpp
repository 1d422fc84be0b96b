#include "engine/manager/ZEMManager.h"

#include "engine/handler/ZEMConversationHandler.h"
#include "foundation/constants/QVUserDefaults.h"
#include "foundation/constants/QVUserDefaultsKey.h"
#include "persistence/entities/QVMessageEntity.h"
#include "persistence/stack/DataManager.h"
#include "platform/dispatch/Timer.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/Key.h"

#include <algorithm>

namespace orvanta {

namespace {

using platform::foundation::PropertyValue;
using platform::foundation::UserDefaults;

// A stored map from brand id to date; nothing unless every value is a date.
std::optional<std::map<std::string, platform::foundation::Date>> datesMap(const std::optional<PropertyValue>& value) {
    if (!value) return std::nullopt;
    const auto* dictionary = value->dictionaryValue();
    if (!dictionary) return std::nullopt;
    std::map<std::string, platform::foundation::Date> out;
    for (const auto& [key, entry] : *dictionary) {
        const auto* date = entry.getIf<platform::foundation::Date>();
        if (!date) return std::nullopt;
        out.emplace(key, *date);
    }
    return out;
}

// The map under key: moved once from the application's standard defaults into the library's
// suite when it is there in the right shape, else read from the suite; empty otherwise.
std::map<std::string, platform::foundation::Date> loadDatesMap(const char* key) {
    const auto suite = QVUserDefaults::standard();
    const auto application = UserDefaults::standard();
    if (auto moved = datesMap(application->object(key))) {
        suite->set(*application->object(key), key);
        application->removeObject(key);
        return *moved;
    }
    if (auto kept = datesMap(suite->object(key))) return *kept;
    return {};
}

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
    // Held by a static shared_ptr so that the handler's weak delegate can point at it.
    static const std::shared_ptr<ZEMManager> manager = [] {
        auto made = std::make_shared<ZEMManager>(Token{});
        ZEMConversationHandler::instance().delegate = made;
        return made;
    }();
    return *manager;
}

ZEMManager::ZEMManager(Token) {
    // ---- initializer: loading of the persisted maps ----
    loadPersistedTimes();
    // ---- end initializer ----
}

void ZEMManager::loadPersistedTimes() {
    lastSubscriptionsTimes = loadDatesMap(QVUserDefaultsKey::SUBSCRIPTION_TIMES);
    offHoursTimes = loadDatesMap(QVUserDefaultsKey::SAVED_OFF_HOURS);
}

void ZEMManager::resetForTesting() {
    delegate.reset();
    subscriptions.clear();
    lastSubscriptionsTimes.clear();
    offHoursTimes.clear();
    effectiveTTRTimes.clear();
    clockDiff = 0;
    activeControllersOfBrands.clear();
    if (archiveSubscriptionTimer_) archiveSubscriptionTimer_->invalidate();
    archiveSubscriptionTimer_.reset();
    loadPersistedTimes();
    ZEMConversationHandler::instance().delegate = weak_from_this();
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
    if (newestRead.empty() || !newestRead.front()->timestamp()) return {};
    const double readTime = newestRead.front()->timestamp()->timeIntervalSince1970();
    auto unread = data.queryEntities<QVMessageEntity>(QVMessageEntity::ENTITY_NAME,
                                                      ownRemote && key(Keys::timestamp) > readTime);
    std::stable_sort(unread.begin(), unread.end(), [](const Message& a, const Message& b) {
        return a->timestamp().value_or(Date(0)) < b->timestamp().value_or(Date(0));
    });
    return unread;
}

}  // namespace orvanta
