/*
 * Holds the consumer id of this installation and finds or creates user records by uid. The first
 * instance() call loads the id from the settings or makes a new one, and setting it ensures that a
 * consumer record exists before the waiting callbacks run. Lookups go through the users_ cache
 * first and then to the store. clearManager() drops the id, the callbacks and the cache together,
 * and later instance() calls do not load the id again.
 */
#include "persistence/managers/UserManager.h"

#include "foundation/constants/QVNotificationName.h"
#include "foundation/constants/QVUserDefaults.h"
#include "foundation/logging/LogsManager.h"
#include "foundation/utilities/Utils.h"
#include "persistence/stack/DataManager.h"
#include "persistence/stack/ManagedObjectAdditions.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UUID.h"
#include "platform/foundation/UserDefaults.h"

namespace orvanta {

UserManager& UserManager::object() {
    static UserManager& manager = *new UserManager();  // Never destroyed: objects that go at exit may still use it.
    return manager;
}

UserManager& UserManager::instance() {
    auto& manager = object();
    if (manager.loadOnNextUse_) {
        // Cleared before loading, because loadUserID() runs work that may call instance() again,
        // and that call must not start another load. It also means that a failed load is not
        // repeated by the next instance() call.
        manager.loadOnNextUse_ = false;
        manager.loadUserID();
    }
    return manager;
}

void UserManager::resetForTesting() {
    auto& manager = object();
    manager.myUserProfileCompletions_.clear();
    manager.myUserID_.reset();
    manager.users_.clear();
    manager.pendingAgentDetailRequests.clear();
    manager.loadOnNextUse_ = true;
}

// Returns true once an id is set. On false myUserID_ is left as it was, and attached callbacks
// keep waiting.
bool UserManager::loadUserID() {
    auto suite = QVUserDefaults::standard();
    if (auto stored = suite->string(consumerIdKey)) {
        // The store says whose it is, so that settings from another time are told apart from it.
        DataManager::keepConsumer(*stored);
        // The text is moved out here, so this has to come after keepConsumer has read it.
        setMyUserID(std::move(*stored));
        return true;
    }
    const std::string consumerId = platform::foundation::UUID().uuidString();
    suite->set(consumerId, consumerIdKey);
    // The id is handed out only after the settings are written. Set earlier, it could end up in
    // records that the next start, with a different id, would no longer recognise as its own.
    if (!suite->synchronize()) {
        // The suite holds it in memory only: taken back, so that no one uses an id that ends
        // with this process.
        suite->removeObject(consumerIdKey);
        const auto error = suite->writeError();
        QVLOG_ERROR("Failed to keep the new consumer id: " +
                    (error ? error->localizedDescription() : suite->filePath().string()));
        return false;
    }
    DataManager::keepConsumer(consumerId);
    setMyUserID(consumerId);
    return true;
}

// Every assignment runs the consumer step, even with the same id. Assigning nothing ends that step
// at once, so clearing the id creates no record and calls no callback.
void UserManager::setMyUserID(std::optional<std::string> value) {
    myUserID_ = std::move(value);
    consumerUserStep();
}

void UserManager::consumerUserStep() {
    if (!myUserID_) return;
    // The callbacks may change the id; each step works on the value it was run for.
    const std::string consumerId = *myUserID_;
    // The record comes before the callbacks, so that a callback which asks for the local user can
    // find it.
    if (!getUserFromDatabase(consumerId)) getOrCreateConsumerUser(consumerId);
    invokeMyUserProfileCompletions(consumerId);
}

// Writes type and names even on a record that already exists, so both callers here first check
// that getUserFromDatabase finds none. It does not fill users_; the next lookup by id does that.
std::shared_ptr<QVUserEntity> UserManager::getOrCreateConsumerUser(const std::string& consumerId) {
    auto user = DataManager::instance().getOrInsertEntity<QVUserEntity>(consumerId);
    if (!user) return nullptr;
    user->setTypeRaw(std::string(rawValue(QVUserEntity::UserType::Consumer)));
    user->setFirstName(std::string());
    user->setLastName(std::string());
    ManagedObjectAdditions::saveContext(user);
    return user;
}

// Without an id the caller gets a new object with no uid set here, and nothing is cached. With an
// id, a missing consumer record is created again.
std::shared_ptr<QVUserEntity> UserManager::localUser() {
    if (!myUserID_) return DataManager::instance().createObject<QVUserEntity>(false);
    const std::string consumerId = *myUserID_;
    if (auto user = getUserFromDatabase(consumerId)) return user;
    return getOrCreateConsumerUser(consumerId);
}

std::shared_ptr<QVUserEntity> UserManager::getUserFromDatabase(const std::string& userID) {
    // A cached user is returned without asking the store. Misses are not cached, so a user stored
    // later is found by the next call.
    if (auto cached = users_.find(userID); cached != users_.end()) return cached->second.user;

    auto user = DataManager::instance().getEntityById<QVUserEntity>(userID);
    if (!user) return nullptr;
    if (LogsManager::passes(LogLevel::TRACE)) {
        const auto side = user->type();
        QVLOG_TRACE("User pulled from DB and it's details are: UID: " + user->uid() +
                    " side: " + (side ? std::string(caseName(*side)) : std::string("nil")));
    }
    users_[userID] = CachedUser{user, false};
    return user;
}

// Resets an existing user as well as preparing a new one: the type is replaced and five texts
// become empty. They are stored as empty texts, not as missing ones, so nickName() then returns a
// value that is "". Other attributes, such as bio and lastUpdated, are left alone.
std::shared_ptr<QVUserEntity> UserManager::getDefaultUserFromDB(const std::string& userID,
                                                                 QVUserEntity::UserType type) {
    auto user = DataManager::instance().getOrInsertEntity<QVUserEntity>(userID);
    if (!user) return nullptr;
    user->setType(type);
    user->setProfileImageURL(std::string());
    user->setLastName(std::string());
    user->setPhoneNumber(std::string());
    user->setNickName(std::string());
    user->setFirstName(std::string());
    ManagedObjectAdditions::saveContext(user);
    // Replaces any earlier cache entry, which also puts its fetched mark back to false.
    users_[userID] = CachedUser{user, false};
    return user;
}

// A profile counts as due when it has no update time, when its cache entry is not marked fetched,
// or when its age reaches PROFILE_REFRESH_MINUTES. The second case ignores age: a user updated a
// minute ago is still due. A user outside the cache is judged by age alone.
void UserManager::refreshUserProfile(const std::string& brandID, const std::shared_ptr<QVUserEntity>& user) {
    if (!user) return;
    bool due = false;
    const auto lastUpdated = user->lastUpdated();
    if (!lastUpdated) {
        due = true;
    } else if (auto cached = users_.find(user->uid()); cached != users_.end() && !cached->second.fetched) {
        due = true;
    } else {
        due = Utils::minutesBetweenDates(*lastUpdated, platform::foundation::Date::now()) >= PROFILE_REFRESH_MINUTES;
    }
    if (due) fetchUser(brandID, user->uid(), user->isMe(), nullptr, nullptr);
}

void UserManager::fetchUser(const std::string&, const std::string&, bool,
                            const std::function<void(const std::shared_ptr<QVUserEntity>&)>&,
                            const std::function<void(const platform::foundation::Error&)>&) {}

// With an id known the callback runs before this returns, on a copy of the id, since it may change
// the member. Otherwise it waits for the next id and is called once; clearManager() drops it
// uncalled.
void UserManager::attachMyUserCompletion(MyUserCompletion completion) {
    if (!completion) return;
    if (myUserID_) {
        const std::string consumerId = *myUserID_;
        completion(consumerId);
        return;
    }
    myUserProfileCompletions_.push_back(std::move(completion));
}

void UserManager::invokeMyUserProfileCompletions(const std::string& userID) {
    // Taken out first: a callback may attach another one or assign the id again.
    auto waiting = std::move(myUserProfileCompletions_);
    // From here the member list is free for new entries: a callback attached while no id is set
    // waits for the next one and is not run by the loop below.
    myUserProfileCompletions_.clear();
    for (auto& completion : waiting) completion(userID);
}

void UserManager::agentDetailsDidFetch(const std::shared_ptr<QVUserEntity>& user) {
    platform::foundation::NotificationCenter::defaultCenter().post(QVNotificationName::AGENT_DETAILS_FETCHED, user);
}

// The callbacks go first and the id is then set to nothing, so none of them is told about the
// reset.
void UserManager::clearManager() {
    QVLOG_TRACE("UserManager - clearManager");
    myUserProfileCompletions_.clear();
    setMyUserID(std::nullopt);
    users_.clear();
}

}  // namespace orvanta
