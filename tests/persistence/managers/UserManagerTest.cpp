/*
 * Checks how UserManager obtains and keeps the consumer id, looks up and caches users, and serves
 * callbacks that wait for the id. The id lives in the defaults suite and is copied into the
 * manager on creation or by loadUserID; clearing drops the copy, the cache and the waiting
 * callbacks, but not the stored id. Users that the manager makes are saved on a later turn of the
 * main run loop, so stored rows are counted after runUntilIdle. The restart test launches the
 * library in forked child processes that have only the files on disk in common.
 */
#include "foundation/constants/QVNotificationName.h"
#include "persistence/entities/QVUserEntity.h"
#include "persistence/entities/StoredModelFixture.h"
#include "persistence/managers/UserManager.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/store/Key.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <functional>

namespace orvanta::testing {
namespace {

using platform::store::key;
using UserType = QVUserEntity::UserType;

// Checks the form only: 36 characters, hyphens at positions 8, 13, 18 and 23, and digits or A to F
// elsewhere, so lower case fails. The cast matters because isdigit is undefined for negative char
// values.
bool isUpperCaseUuid(const std::string& text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!std::isdigit(static_cast<unsigned char>(c)) && (c < 'A' || c > 'F')) {
            return false;
        }
    }
    return true;
}

// Asks for the suite afresh on each call, because a test resets the shared suites and a kept
// pointer would go on naming the old one.
std::shared_ptr<platform::foundation::UserDefaults> suite() { return QVUserDefaults::standard(); }

class UserManagerTest : public StoredModelTest {
protected:
    // Returns all matches instead of the first, so that a duplicate user shows up in the count.
    std::vector<std::shared_ptr<QVUserEntity>> usersWithUid(const std::string& uid) {
        return DataManager::instance().queryEntities<QVUserEntity>(key("uid") == uid);
    }
};

// MARK: - Consumer id

TEST_F(UserManagerTest, FirstLaunchMakesStoresAndRegistersTheConsumer) {
    auto& manager = UserManager::instance();
    ASSERT_TRUE(manager.myUserID().has_value());
    const std::string id = *manager.myUserID();
    EXPECT_TRUE(isUpperCaseUuid(id)) << id;
    EXPECT_EQ(suite()->string(UserManager::consumerIdKey), id);

    // The consumer's user is made at once, saved on a later turn, and not cached.
    EXPECT_TRUE(manager.users().empty());
    // The user exists already, but storedCount leaves pending inserts out, so it gives 0 here and
    // 1 once the loop has run.
    EXPECT_EQ(storedCount("QVUserEntity"), 0u);
    runUntilIdle();
    const auto stored = usersWithUid(id);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]->typeRaw(), "consumer");
    EXPECT_EQ(stored[0]->firstName(), "");
    EXPECT_EQ(stored[0]->lastName(), "");
    EXPECT_TRUE(stored[0]->isMe());
    EXPECT_EQ(storedCount("QVUserEntity"), 1u);
}

TEST_F(UserManagerTest, SecondLoadKeepsTheIdFindsAndCachesTheConsumer) {
    auto& manager = UserManager::instance();
    const auto id = manager.myUserID();
    runUntilIdle();

    int called = 0;
    // The held id has to go first, or the callback attached next would run at once instead of
    // waiting for the load.
    manager.clearManager();
    manager.attachMyUserCompletion([&](const std::string& value) {
        ++called;
        EXPECT_EQ(value, id);
    });
    EXPECT_EQ(called, 0);
    manager.loadUserID();
    EXPECT_EQ(called, 1);
    EXPECT_EQ(manager.myUserID(), id);
    // Unlike on the first launch, the consumer is now found in the store, and a user that was
    // found goes into the cache.
    ASSERT_EQ(manager.users().count(*id), 1u);
    // An entry that comes from the store is not marked as fetched.
    EXPECT_FALSE(manager.users().at(*id).fetched);
    runUntilIdle();
    EXPECT_EQ(storedCount("QVUserEntity"), 1u);
}

TEST_F(UserManagerTest, StoredIdIsUsedUnchangedAndNothingIsWritten) {
    // Stored by an earlier run in another form: taken as it is.
    suite()->set(std::string("legacy-id-42"), UserManager::consumerIdKey);
    // The manager reads the suite when it is created, so the id has to be stored before this first
    // use. The other way round, it would have made a new UUID.
    auto& manager = UserManager::instance();
    EXPECT_EQ(manager.myUserID(), "legacy-id-42");
    EXPECT_EQ(suite()->string(UserManager::consumerIdKey), "legacy-id-42");
    runUntilIdle();
    EXPECT_EQ(usersWithUid("legacy-id-42").size(), 1u);
}

TEST_F(UserManagerTest, ANewIdIsMadeOnlyWhenNoneIsStored) {
    auto& manager = UserManager::instance();
    const auto first = manager.myUserID();
    manager.loadUserID();
    manager.loadUserID();
    EXPECT_EQ(manager.myUserID(), first);

    // After the suite was emptied (a reset), the next load makes a new one.
    suite()->removeObject(UserManager::consumerIdKey);
    // The manager still holds the first id here, yet the load goes by the suite, finds nothing
    // there and makes a new one.
    manager.loadUserID();
    ASSERT_TRUE(manager.myUserID().has_value());
    EXPECT_NE(manager.myUserID(), first);
    EXPECT_TRUE(isUpperCaseUuid(*manager.myUserID()));
    EXPECT_EQ(suite()->string(UserManager::consumerIdKey), manager.myUserID());
}

// An id the suite cannot keep is not used: the next start would be another consumer, and what
// was sent meanwhile would belong to nobody. Once the suite can be written the id made is kept.
TEST_F(UserManagerTest, ANewIdThatCannotBeKeptIsNotUsed) {
    // Creating the manager makes the earlier consumer, which is the one row counted further down.
    auto& manager = UserManager::instance();
    // With the id still in the suite, the load would find it and have no need to make and write a
    // new one.
    suite()->removeObject(UserManager::consumerIdKey);
    manager.clearManager();
    int called = 0;
    manager.attachMyUserCompletion([&](const std::string&) { ++called; });
    // A folder where the suite's file goes: nothing can be written in its place.
    const auto file = suite()->filePath();
    std::filesystem::remove(file);
    // The inner folder keeps the outer one from being empty, so a plain remove could not clear it
    // out of the way either.
    std::filesystem::create_directories(file / "blocker");

    EXPECT_FALSE(manager.loadUserID());
    EXPECT_FALSE(manager.myUserID().has_value());
    // The callback has not run, but it is still waiting: a failed load does not drop it.
    EXPECT_EQ(called, 0);
    runUntilIdle();
    EXPECT_EQ(storedCount("QVUserEntity"), 1u);  // the earlier consumer's only

    std::filesystem::remove_all(file);
    EXPECT_TRUE(manager.loadUserID());
    const auto id = manager.myUserID();
    ASSERT_TRUE(id.has_value());
    // The callback attached before the failed attempt runs now, once.
    EXPECT_EQ(called, 1);
    // What the next start reads from the file.
    platform::foundation::UserDefaults::resetSharedSuites();
    EXPECT_EQ(suite()->string(UserManager::consumerIdKey), id);
}

// MARK: - Lookups

TEST_F(UserManagerTest, LookupLogsOnceAndThenAnswersFromTheCache) {
    auto& manager = UserManager::instance();
    auto agent = DataManager::instance().createObject<QVUserEntity>(true);
    agent->setUid("agent-7");
    agent->setType(UserType::Agent);
    agent->setFirstName("Secret");
    save();
    // Leaves only what the look-up itself writes to be counted.
    logs->clear();

    EXPECT_EQ(manager.getUserFromDatabase("agent-7"), agent);
    const auto traces = logs->lines(LogLevel::TRACE, "User pulled from DB");
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_EQ(traces[0], "User pulled from DB and it's details are: UID: agent-7 side: Agent");
    // The trace gives uid and type; the first name set above must not appear in it.
    EXPECT_FALSE(logs->mentions("Secret"));
    EXPECT_EQ(manager.users().count("agent-7"), 1u);

    // Changed behind the store's back: the cache still answers, without a line.
    agent->setUid("renamed");
    save();
    logs->clear();
    // The cache entry stays under the key it was made with, so "agent-7" still gives the user
    // whose uid is now "renamed".
    EXPECT_EQ(manager.getUserFromDatabase("agent-7"), agent);
    EXPECT_TRUE(logs->lines(LogLevel::TRACE, "User pulled from DB").empty());
}

TEST_F(UserManagerTest, LookupOfUserWithoutTypeStillAnswers) {
    auto user = DataManager::instance().createObject<QVUserEntity>(true);
    user->setUid("odd");
    // The capital letter makes this an unknown raw text, so type() is absent and the trace below
    // says "nil".
    user->setTypeRaw("Agent");
    save();
    EXPECT_EQ(UserManager::instance().getUserFromDatabase("odd"), user);
    EXPECT_EQ(logs->lines(LogLevel::TRACE, "User pulled from DB")[0],
              "User pulled from DB and it's details are: UID: odd side: nil");
    EXPECT_FALSE(user->isController());
}

TEST_F(UserManagerTest, UnknownUidFindsNothingThenDefaultUserIsMadeAndCached) {
    auto& manager = UserManager::instance();
    runUntilIdle();
    EXPECT_EQ(manager.getUserFromDatabase("new-agent"), nullptr);
    // A miss must not leave an empty entry behind, or later look-ups would find that instead of
    // asking the store.
    EXPECT_EQ(manager.users().count("new-agent"), 0u);

    auto user = manager.getDefaultUserFromDB("new-agent", UserType::Controller);
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->uid(), "new-agent");
    EXPECT_EQ(user->typeRaw(), "controller");
    EXPECT_TRUE(user->isController());
    EXPECT_EQ(user->firstName(), "");
    EXPECT_EQ(user->lastName(), "");
    // Filled with empty text, whereas a freshly created entity has no nickname at all.
    EXPECT_EQ(user->nickName(), "");
    EXPECT_EQ(user->phoneNumber(), "");
    EXPECT_EQ(user->profileImageURL(), "");
    EXPECT_EQ(manager.users().count("new-agent"), 1u);
    EXPECT_EQ(manager.getUserFromDatabase("new-agent"), user);

    runUntilIdle();
    EXPECT_EQ(usersWithUid("new-agent").size(), 1u);
    // A second default user for the same uid reuses the stored one.
    EXPECT_EQ(manager.getDefaultUserFromDB("new-agent", UserType::Agent), user);
    // The later call overwrites the type of the existing user, here from Controller to Agent.
    EXPECT_EQ(user->type(), UserType::Agent);
    runUntilIdle();
    EXPECT_EQ(usersWithUid("new-agent").size(), 1u);
}

TEST_F(UserManagerTest, LocalUserIsTheConsumerOrAnUnstoredUserWithoutId) {
    auto& manager = UserManager::instance();
    auto local = manager.localUser();
    ASSERT_NE(local, nullptr);
    // The local user is recognised by the id held in the manager.
    EXPECT_EQ(local->uid(), manager.myUserID());
    EXPECT_EQ(manager.localUser(), local);

    manager.clearManager();
    auto anonymous = manager.localUser();
    ASSERT_NE(anonymous, nullptr);
    // Having no context, this user belongs to no store, so a save cannot write it.
    EXPECT_EQ(anonymous->managedObjectContext(), nullptr);
    EXPECT_EQ(anonymous->uid(), "");
    // The entity still has its uid, but isMe() compares with the held id, and that is gone.
    EXPECT_FALSE(local->isMe());
    runUntilIdle();
    // The one row is the consumer's; asking for the anonymous user added none.
    EXPECT_EQ(storedCount("QVUserEntity"), 1u);
}

TEST_F(UserManagerTest, LocalUserIsMadeWhenTheStoreLostIt) {
    auto& manager = UserManager::instance();
    const auto id = *manager.myUserID();
    // Lets the queued save finish, so that a stored row is deleted and not a pending insert.
    runUntilIdle();
    ASSERT_TRUE(DataManager::instance().deleteManagedObject(usersWithUid(id).at(0)));
    manager.clearManager();
    // clearManager dropped the id together with the cache. Without an id, localUser() would give
    // the anonymous, unstored user.
    manager.setMyUserID(id);

    auto local = manager.localUser();
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->uid(), id);
    EXPECT_EQ(local->typeRaw(), "consumer");
    runUntilIdle();
    EXPECT_EQ(usersWithUid(id).size(), 1u);
}

// MARK: - Waiting for the id

TEST_F(UserManagerTest, CallbacksRunAtOnceOrWhenTheIdArrivesAndClearingDropsThem) {
    auto& manager = UserManager::instance();
    const auto id = *manager.myUserID();

    std::vector<std::string> calls;
    manager.attachMyUserCompletion([&](const std::string& value) { calls.push_back("now:" + value); });
    // The id was held already, so the callback ran inside the attach call, with no turn of the run
    // loop.
    EXPECT_EQ(calls, std::vector<std::string>{"now:" + id});

    manager.clearManager();
    manager.attachMyUserCompletion([&](const std::string& value) { calls.push_back("first:" + value); });
    // This callback attaches another one while the waiting ones are being run, so the manager has
    // to cope with the call back into it.
    manager.attachMyUserCompletion([&](const std::string& value) {
        calls.push_back("second:" + value);
        // Attached while the id is held: runs at once.
        manager.attachMyUserCompletion([&](const std::string& inner) { calls.push_back("inner:" + inner); });
    });
    EXPECT_EQ(manager.waitingCompletionCount(), 2u);
    manager.setMyUserID("X");
    // Callbacks run in the order they were attached. "inner" comes last because it is attached
    // after "second" has recorded itself, and it runs at once because the id is held by then.
    EXPECT_EQ(calls, (std::vector<std::string>{"now:" + id, "first:X", "second:X", "inner:X"}));
    EXPECT_EQ(manager.waitingCompletionCount(), 0u);

    manager.clearManager();
    bool dropped = false;
    manager.attachMyUserCompletion([&](const std::string&) { dropped = true; });
    // This clearing is what drops the callback; the load after it would otherwise run it.
    manager.clearManager();
    manager.loadUserID();
    EXPECT_FALSE(dropped);
}

TEST_F(UserManagerTest, ClearingForgetsIdAndCacheButNotTheSuite) {
    auto& manager = UserManager::instance();
    const auto id = manager.myUserID();
    // Puts an entry into the cache, so that finding it empty after the clearing proves something.
    manager.getDefaultUserFromDB("someone", UserType::Agent);
    logs->clear();
    manager.clearManager();
    EXPECT_FALSE(manager.myUserID().has_value());
    EXPECT_TRUE(manager.users().empty());
    // The stored id outlives the clearing, so the next load brings back the same consumer.
    EXPECT_EQ(suite()->string(UserManager::consumerIdKey), id);
    EXPECT_EQ(logs->lines(LogLevel::TRACE, "UserManager - clearManager").size(), 1u);
}

// MARK: - Profile refresh and agent details

TEST_F(UserManagerTest, RefreshDecisionChangesNothing) {
    auto& manager = UserManager::instance();
    struct Case {
        std::optional<double> lastUpdatedAgo;
        bool cached;
    };
    // A user without an update time, one updated ten seconds ago with and without a cache entry,
    // and one updated three days ago, 3 * 86400 = 259200 seconds.
    const Case cases[] = {{std::nullopt, false}, {10.0, true}, {10.0, false}, {3 * 86400.0, false}};
    int index = 0;
    for (const auto& c : cases) {
        const std::string uid = "agent-" + std::to_string(index++);
        auto user = DataManager::instance().createObject<QVUserEntity>(true);
        user->setUid(uid);
        if (c.lastUpdatedAgo) user->setLastUpdated(platform::foundation::Date::now().addingTimeInterval(-*c.lastUpdatedAgo));
        save();
        // The look-up is made for its side effect: it puts the user into the cache.
        if (c.cached) manager.getUserFromDatabase(uid);
        // Taken after the optional caching, so a difference below could come only from the
        // refresh.
        const auto cacheSize = manager.users().size();
        manager.refreshUserProfile("brand", user);
        EXPECT_FALSE(user->hasChanges());
        EXPECT_EQ(manager.users().size(), cacheSize);
    }
    EXPECT_FALSE(context->hasChanges());
    // A null user has to be accepted without a crash.
    manager.refreshUserProfile("brand", nullptr);
}

TEST_F(UserManagerTest, AgentDetailsArePostedWithTheUserOrNone) {
    auto& center = platform::foundation::NotificationCenter::defaultCenter();
    std::vector<std::shared_ptr<QVUserEntity>> received;
    auto token = center.addObserver(QVNotificationName::AGENT_DETAILS_FETCHED,
                                    [&](const platform::foundation::Notification& note) {
                                        // The pointer form of any_cast gives null on a wrong type
                                        // instead of throwing. The type must be exactly this
                                        // shared_ptr, so a post without a user still carries one
                                        // that is empty, and it passes the check.
                                        const auto* user = std::any_cast<std::shared_ptr<QVUserEntity>>(&note.object);
                                        ASSERT_NE(user, nullptr);
                                        received.push_back(*user);
                                    });
    auto agent = UserManager::instance().getDefaultUserFromDB("a", UserType::Agent);
    UserManager::instance().agentDetailsDidFetch(agent);
    UserManager::instance().agentDetailsDidFetch(nullptr);
    // The center is shared by the process and the observer refers to a local vector, so it has to
    // be removed before the test ends.
    center.removeObserver(token);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], agent);
    EXPECT_EQ(received[1], nullptr);
}

// MARK: - Restarts

// Runs body in a child process that starts with none of this process's singletons, and gives
// back what it returned; nothing when the child failed.
std::optional<std::string> inNewProcess(const std::function<std::string()>& body) {
    // The pipe carries the result, because after the fork the child's memory is separate from the
    // parent's.
    int fds[2];
    if (pipe(fds) != 0) return std::nullopt;
    const pid_t child = fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        close(fds[0]);
        // A fork keeps what earlier tests of this process left in the singletons.
        resetStoredModel();
        const std::string result = body();
        // A partial write counts as a failure, so the parent does not take a cut-off result for a
        // whole one.
        const bool written = write(fds[1], result.data(), result.size()) == static_cast<ssize_t>(result.size());
        close(fds[1]);
        // Leaves without running exit handlers or static destructors, which would act on the
        // child's copy of the test program's state.
        _exit(written ? 0 : 1);
    }
    // The parent has to close its own copy of the write end. While it is open, read would not
    // report the end of the data and the loop below would hang.
    close(fds[1]);
    std::string output;
    char buffer[256];
    ssize_t n = 0;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    // Waits only after the pipe has been drained. In the other order, a child with more output
    // than the pipe holds would block in write while the parent blocked here.
    waitpid(child, &status, 0);
    // A child ended by a signal gives no result, even if some of its output arrived.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return output;
}

// Built on the plain test class instead of StoredModelTest, so the parent opens no store on the
// container that the children use.
class ConsumerIdRestartTest : public ::testing::Test {
protected:
    // One launch of the library: store and suite opened from the container's files.
    std::string launch() {
        // The root has to be set before the suite and the store are opened, as their files lie
        // under it.
        platform::foundation::ApplicationContainer::shared().setRoot(temp.path() / "app");
        platform::foundation::Bundle::registerBundle(bundleIdentifier, sourceDir() / "resources");
        QVUserDefaults::standard()->setBool(true, QVUserDefaultsKey::HAS_INSTALLED_APP);
        if (!DataManager::instance().initialize()) return "no store";
        const std::string id = UserManager::instance().myUserID().value_or("none");
        // Carries out the queued save. Without it the child would exit with its consumer user
        // unsaved, and the next launch would not find it.
        platform::dispatch::RunLoop::main().runUntilIdle();
        const auto consumers = DataManager::instance().queryEntities<QVUserEntity>(key("uid") == id);
        const auto all = DataManager::instance().queryEntities<QVUserEntity>();
        // Gives the id, the number of users with that id, the number of all users and the type, as
        // in "<id> 1 1 consumer".
        return id + " " + std::to_string(consumers.size()) + " " + std::to_string(all.size()) + " " +
               (consumers.empty() ? "-" : consumers[0]->typeRaw());
    }

    // Lives as long as the test, so both launches work on the same files.
    TemporaryDirectory temp;
};

TEST_F(ConsumerIdRestartTest, TheConsumerIdSurvivesANewProcess) {
    // The child gets its own copy of this fixture, so only what it writes under temp is left for
    // the second launch.
    const auto first = inNewProcess([this] { return launch(); });
    ASSERT_TRUE(first.has_value());
    const auto second = inNewProcess([this] { return launch(); });
    ASSERT_TRUE(second.has_value());

    // The id ends at the first space, which a UUID cannot contain. A failed launch such as "no
    // store" would give "no" and fail the next check.
    const std::string id = first->substr(0, first->find(' '));
    EXPECT_TRUE(isUpperCaseUuid(id)) << *first;
    EXPECT_EQ(*first, id + " 1 1 consumer");
    // Same id, the same single consumer user: nothing new was made.
    EXPECT_EQ(*second, *first);
}

}  // namespace
}  // namespace orvanta::testing
