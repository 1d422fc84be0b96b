#pragma once

#include "persistence/entities/QVUserEntity.h"
#include "persistence/stack/GeneralManagerProtocol.h"
#include "platform/foundation/Error.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvanta {

// Keeper of the consumer's identity and of the users of conversations: makes the consumer id
// once per installation and keeps it in the library's user-defaults suite, makes sure the
// store holds the consumer's user, finds users by uid through a cache in front of the store,
// makes default users for participants the store does not know, and holds the callbacks that
// wait for the consumer id. Main queue only, like the store.
class UserManager final : public GeneralManagerProtocol {
public:
    // Names of the members of a user profile; nothing reads them.
    static constexpr const char* DATA_KEY_PROFILE = "profile";
    static constexpr const char* USER_TOKEN = "userToken";
    static constexpr const char* DESCRIPTION = "description";
    static constexpr const char* FIRST_NAME = "firstName";
    static constexpr const char* LAST_NAME = "lastName";
    static constexpr const char* AVATAR_URL = "avatarUrl";
    static constexpr const char* PRIVATE_DATA = "privateData";
    static constexpr const char* EMAIL = "mail";
    static constexpr const char* PHONE_NUMBER = "mobileNum";
    static constexpr const char* PUSH_NOTIFICATION_DATA = "pushNotificationData";
    static constexpr const char* SERVICE_NAME = "serviceName";
    static constexpr const char* TOKEN = "token";
    static constexpr const char* APNS = "apns";
    static constexpr const char* USER_IMAGE = "userPicture";

    // Where the consumer id is kept in the library's user-defaults suite.
    static constexpr const char* consumerIdKey = "::TidewellORV_ConsumerId::";
    // A profile older than this (in minutes) is due for a refresh.
    static constexpr std::int64_t PROFILE_REFRESH_MINUTES = 1440;

    using MyUserCompletion = std::function<void(const std::string&)>;

    struct CachedUser {
        std::shared_ptr<QVUserEntity> user;
        bool fetched = false;
    };

    // Made on first use; its creation loads (or makes) the consumer id.
    static UserManager& instance();

    UserManager(const UserManager&) = delete;
    UserManager& operator=(const UserManager&) = delete;

    // The consumer id stored in the suite, used as it is; when none is stored, a new random
    // UUID text, stored first and held only once kept. False (logged, no id held) when the new
    // id could not be written: a consumer the next start does not know would lose all it sends.
    bool loadUserID();

    const std::optional<std::string>& myUserID() const { return myUserID_; }
    // Every assignment, also of the same value, makes sure the consumer's user is stored and
    // then runs the callbacks waiting for the id.
    void setMyUserID(std::optional<std::string> value);

    // The consumer's own user; an empty user in no context while no consumer id is held.
    std::shared_ptr<QVUserEntity> localUser();

    // The user with this uid from the cache, else from the store (then cached); null when
    // neither has one.
    std::shared_ptr<QVUserEntity> getUserFromDatabase(const std::string& userID);
    // The user with this uid, made in the store when missing, given the type and empty names,
    // nickname, phone and image address; its save is scheduled, and it is cached.
    std::shared_ptr<QVUserEntity> getDefaultUserFromDB(const std::string& userID, QVUserEntity::UserType type);

    // Whether the user's profile is due for a refresh; a due refresh calls fetchUser.
    void refreshUserProfile(const std::string& brandID, const std::shared_ptr<QVUserEntity>& user);
    // The profile refresh itself: nothing is requested, called or changed.
    void fetchUser(const std::string& brandID, const std::string& userID, bool isMe,
                   const std::function<void(const std::shared_ptr<QVUserEntity>&)>& completion,
                   const std::function<void(const platform::foundation::Error&)>& failure);

    // Runs the callback with the consumer id at once, or keeps it until there is one.
    void attachMyUserCompletion(MyUserCompletion completion);

    // Posts AGENT_DETAILS_FETCHED with the user (possibly null) as the object.
    void agentDetailsDidFetch(const std::shared_ptr<QVUserEntity>& user);

    // Forgets the consumer id, the waiting callbacks (never called) and the cache; the id
    // stored in the suite stays.
    void clearManager() override;

    // Read-only views for the code that inspects the manager.
    const std::map<std::string, CachedUser>& users() const { return users_; }
    std::size_t waitingCompletionCount() const { return myUserProfileCompletions_.size(); }

    std::set<std::string> pendingAgentDetailRequests;

    // Back to the state of a new process: nothing held, and the next instance() loads the
    // consumer id again, as the first one does (tests only).
    static void resetForTesting();

private:
    UserManager() = default;
    // The one object, made without loading anything.
    static UserManager& object();

    void consumerUserStep();
    // The stored user of the consumer id, made when missing, typed consumer with empty names;
    // its save is scheduled. Not cached.
    std::shared_ptr<QVUserEntity> getOrCreateConsumerUser(const std::string& consumerId);
    void invokeMyUserProfileCompletions(const std::string& userID);

    std::vector<MyUserCompletion> myUserProfileCompletions_;
    std::optional<std::string> myUserID_;
    std::map<std::string, CachedUser> users_;
    bool loadOnNextUse_ = true;
};

}  // namespace orvanta
