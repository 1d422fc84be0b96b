#include "StackTestFixture.h"
#include "support/DiskFaults.h"

#include "foundation/constants/QVKeychainKey.h"
#include "persistence/entities/QVMessageEntity.h"
#include "persistence/security/EncryptionManager.h"
#include "persistence/security/KeychainHandler.h"
#include "persistence/security/StringEncryptionTransformer.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UUID.h"
#include "platform/security/Keychain.h"
#include "platform/store/Database.h"
#include "platform/store/Key.h"
#include "platform/ui/app/UiNotifications.h"

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>

namespace orvanta {
namespace {

namespace fs = std::filesystem;
using platform::store::Database;
using platform::store::key;
using platform::store::StoreFile;
using testing::modeOf;

constexpr const char* kFirstInstallation = "First installation";
constexpr const char* kDatabaseErrorLine =
    "Unresolved error Error Domain=DataManager Code=9999 \"TIDEWELL_CONSUMER_DATABASE_ERROR\", "
    "TIDEWELL_CONSUMER_DATABASE_ERROR";
constexpr const char* kFirstAttemptLine = "Error while creating first PersistentStore error reason: ";

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class StoreStackTest : public testing::StackTest {
protected:
    std::shared_ptr<platform::store::ManagedObject> insert(const char* entity, const std::string& uid) {
        auto object = manager.createObject(entity, true);
        EXPECT_NE(object, nullptr);
        if (object) object->setString("uid", uid);
        return object;
    }

    void sql(const std::string& text) {
        auto store = DataManager::persistentStoreCoordinator();
        ASSERT_NE(store, nullptr);
        ASSERT_FALSE(store->database().execute(std::string_view(text)));
    }
};

TEST_F(StoreStackTest, StartsAFreshStoreInTheDocumentsFolder) {
    auto context = start();
    ASSERT_NE(context, nullptr);
    EXPECT_TRUE(fs::exists(databasePath()));
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const fs::path file = databasePath().string() + suffix;
        if (fs::exists(file)) {
            EXPECT_EQ(modeOf(file), 0600u) << file;
        }
    }
    const std::string url = "file://" + databasePath().string();
    EXPECT_EQ(logs->count(LogLevel::DEBUG, "DB Path: " + url), 1u);
    EXPECT_EQ(logs->count(LogLevel::DEBUG, "Creating PersistentStoreCoordinator at url: " + url), 1u);
    EXPECT_EQ(logs->count(LogLevel::ERROR, ""), 0u);

    // A fresh UUID names the context on every launch.
    auto name = platform::foundation::UUID::parse(context->name);
    ASSERT_TRUE(name);
    EXPECT_EQ(name->uuidString(), context->name);
    manager.resetStack();
    auto again = start();
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again->name, context->name);
}

TEST_F(StoreStackTest, FirstInstallationMatrix) {
    struct Case {
        bool inStandard;
        bool inSuite;
        bool wipes;
    };
    const Case cases[] = {{false, false, true}, {true, false, false}, {false, true, false}, {true, true, false}};
    const std::string flag = QVUserDefaultsKey::HAS_INSTALLED_APP;
    auto standard = platform::foundation::UserDefaults::standard();
    auto suite = QVUserDefaults::standard();
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "standard " << c.inStandard << ", suite " << c.inSuite);
        standard->removeObject(flag);
        suite->removeObject(flag);
        if (c.inStandard) standard->setBool(true, flag);
        if (c.inSuite) suite->setBool(true, flag);
        ASSERT_TRUE(KeychainHandler::setString("earlier", "OTHER_ITEM"));
        logs->clear();

        manager.handleKeychainPersistency();
        EXPECT_EQ(KeychainHandler::stringForKey("OTHER_ITEM").has_value(), !c.wipes);
        EXPECT_EQ(logs->count(LogLevel::TRACE, kFirstInstallation), c.wipes ? 1u : 0u);
        EXPECT_EQ(logs->count(LogLevel::DEBUG, "Converting first installation boolean from Standard defaults to "
                                               "QVStandard defaults for migration purposes"),
                  c.inStandard ? 1u : 0u);
        EXPECT_TRUE(suite->boolean(flag));
        EXPECT_FALSE(standard->object(flag).has_value());

        // The next start is not a first installation: the keychain stays.
        ASSERT_TRUE(KeychainHandler::setString("later", "OTHER_ITEM"));
        logs->clear();
        manager.handleKeychainPersistency();
        EXPECT_EQ(KeychainHandler::stringForKey("OTHER_ITEM"), "later");
        EXPECT_EQ(logs->count(LogLevel::TRACE, kFirstInstallation), 0u);
    }

    // The flag survives a new process: the suite's file holds it.
    platform::foundation::UserDefaults reread("check", platform::foundation::UserDefaults::fileForSuite(
                                                           QV_USER_DEFAULTS_SUITNAME));
    EXPECT_TRUE(reread.boolean(flag));
}

TEST_F(StoreStackTest, AFlagThatCannotBeStoredLeavesTheKeychainAloneAndTheStoreClosed) {
    // A folder where the suite's file goes: the flag cannot be written, so the next start
    // would count as a first installation again and wipe the password it just made.
    struct Case {
        const char* name;
        bool inStandard;
    };
    const std::string flag = QVUserDefaultsKey::HAS_INSTALLED_APP;
    const auto suiteFile = platform::foundation::UserDefaults::fileForSuite(QV_USER_DEFAULTS_SUITNAME);
    for (const auto& c : {Case{"first installation", false}, Case{"flag in the standard defaults", true}}) {
        SCOPED_TRACE(c.name);
        auto standard = platform::foundation::UserDefaults::standard();
        standard->removeObject(flag);
        if (c.inStandard) standard->setBool(true, flag);
        QVUserDefaults::standard()->removeObject(flag);
        fs::remove_all(suiteFile);
        fs::create_directories(suiteFile / "blocker");
        ASSERT_TRUE(KeychainHandler::setString("stored password", QVKeychainKey::ENCRYPTION));
        logs->clear();

        EXPECT_FALSE(manager.handleKeychainPersistency());
        EXPECT_EQ(logs->count(LogLevel::ERROR, "Failed to store the first installation flag"), 1u);
        EXPECT_EQ(KeychainHandler::stringForKey(QVKeychainKey::ENCRYPTION), "stored password");
        // Not moved out of the standard defaults while the suite cannot hold it.
        EXPECT_EQ(standard->boolean(flag), c.inStandard);
        // Start-up fails before a password is used or the store is opened.
        EXPECT_FALSE(manager.initialize());
        EXPECT_EQ(logs->count(LogLevel::ERROR, kDatabaseErrorLine), 1u);
        EXPECT_FALSE(fs::exists(databasePath()));

        // Once the suite can be written, the same process starts as the installation it is.
        fs::remove_all(suiteFile);
        logs->clear();
        EXPECT_TRUE(manager.handleKeychainPersistency());
        EXPECT_EQ(logs->count(LogLevel::TRACE, kFirstInstallation), c.inStandard ? 0u : 1u);
        EXPECT_EQ(KeychainHandler::stringForKey(QVKeychainKey::ENCRYPTION).has_value(), c.inStandard);
        EXPECT_TRUE(QVUserDefaults::standard()->boolean(flag));
        EXPECT_FALSE(standard->boolean(flag));
    }
}

TEST_F(StoreStackTest, AFirstInstallationNeverReusesAnEarlierPassword) {
    ASSERT_TRUE(KeychainHandler::setString("password of an earlier installation", QVKeychainKey::ENCRYPTION));
    ASSERT_NE(start(), nullptr);
    auto password = KeychainHandler::stringForKey(QVKeychainKey::ENCRYPTION);
    ASSERT_TRUE(password);
    EXPECT_EQ(password->size(), 36u);
    EXPECT_EQ(EncryptionManager::instance().getEncryptionKey(), password);
}

TEST_F(StoreStackTest, AKeychainThatCannotBeReadFailsStartUpAndKeepsItsPassword) {
    markInstalled();
    const fs::path keychain = appRoot() / platform::security::Keychain::DirectoryName /
                              platform::security::Keychain::FileName;
    fs::create_directories(keychain.parent_path());
    std::ofstream(keychain, std::ios::binary) << "damaged";

    EXPECT_FALSE(manager.initialize());
    EXPECT_EQ(logs->count(LogLevel::ERROR, kDatabaseErrorLine), 1u);
    EXPECT_EQ(readFile(keychain), "damaged");
    EXPECT_FALSE(fs::exists(databasePath()));
}

TEST_F(StoreStackTest, AnUnusableStoreFileIsRecreatedEmpty) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> spoil;
    };
    const Case cases[] = {
        {"not a database",
         [](const fs::path& path) {
             std::ofstream(path, std::ios::binary) << std::string(8192, 'x');
             std::ofstream(path.string() + "-wal", std::ios::binary) << "stale log";
         }},
        {"schema version without migration",
         [](const fs::path& path) {
             auto db = Database::open(path.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
             ASSERT_TRUE(db.ok());
             ASSERT_FALSE(db.value()->execute(std::string_view("CREATE TABLE things (a INTEGER)")));
             ASSERT_FALSE(db.value()->setUserVersion(42));
         }},
        {"tables of another model",
         [](const fs::path& path) {
             auto db = Database::open(path.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
             ASSERT_TRUE(db.ok());
             ASSERT_FALSE(db.value()->execute(std::string_view("CREATE TABLE \"QVMessageEntity\" (a INTEGER)")));
             ASSERT_FALSE(db.value()->setUserVersion(1));
         }},
    };
    markInstalled();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        manager.resetStack();
        fs::create_directories(documents());
        StoreFile::destroy(databasePath());
        c.spoil(databasePath());
        logs->clear();

        ASSERT_NE(start(), nullptr);
        EXPECT_EQ(logs->count(LogLevel::ERROR, kFirstAttemptLine), 1u);
        EXPECT_EQ(logs->count(LogLevel::DEBUG, "Deleting current PersistentStoreCoordinator at url: "), 1u);
        EXPECT_EQ(logs->count(LogLevel::DEBUG, "RETRY Creating PersistentStoreCoordinator at url: "), 1u);
        EXPECT_EQ(logs->countAnyLevel("Error while creating second PersistentStore"), 0u);
        EXPECT_EQ(logs->countAnyLevel("Unresolved error"), 0u);
        EXPECT_NE(readFile(databasePath().string() + "-wal"), "stale log");
        EXPECT_EQ(modeOf(databasePath()), 0600u);
        EXPECT_EQ(rowCount("QVMessageEntity"), 0);
        EXPECT_TRUE(manager.queryEntities("QVConversationEntity").empty());

        // The new store works.
        insert("QVConversationEntity", "c1");
        manager.saveContext();
        EXPECT_EQ(rowCount("QVConversationEntity"), 1);
    }
}

TEST_F(StoreStackTest, AStoreThatCannotBeOpenedForNowIsKept) {
    markInstalled();
    // The database's name is taken by a folder: nothing can be opened, and nothing is removed.
    fs::create_directories(databasePath() / "inside");
    std::ofstream(databasePath() / "inside" / "file") << "kept";

    EXPECT_FALSE(manager.initialize());
    EXPECT_EQ(readFile(databasePath() / "inside" / "file"), "kept");
    EXPECT_EQ(logs->count(LogLevel::ERROR, kFirstAttemptLine), 1u);
    EXPECT_EQ(logs->countAnyLevel("Deleting current PersistentStoreCoordinator"), 0u);
    EXPECT_EQ(logs->count(LogLevel::ERROR, kDatabaseErrorLine), 1u);
    EXPECT_EQ(logs->count(LogLevel::ERROR, "FAILED TO CREATE Persistent Store Coordinator"), 1u);
    EXPECT_EQ(DataManager::persistentStoreCoordinator(), nullptr);

    // A failed stage stays failed: nothing is tried again, every save says why it did nothing.
    logs->clear();
    EXPECT_EQ(DataManager::managedObjectContext(), nullptr);
    manager.saveContext();
    manager.saveContext();
    EXPECT_EQ(logs->count(LogLevel::ERROR, "Failed to save context without managedObjectContext!"), 2u);
    EXPECT_EQ(logs->countAnyLevel(kFirstAttemptLine), 0u);

    // Neutral answers without a store.
    logs->clear();
    EXPECT_TRUE(manager.queryEntities("QVConversationEntity").empty());
    EXPECT_EQ(manager.getEntityById<platform::store::ManagedObject>("x"), nullptr);
    auto detached = manager.getOrInsertEntity<platform::store::ManagedObject>("x");
    EXPECT_EQ(detached, nullptr);  // ManagedObject names no entity
    auto conversation = manager.createObject("QVConversationEntity", true);
    ASSERT_NE(conversation, nullptr);
    EXPECT_EQ(conversation->entity().name(), "QVConversationEntity");
    EXPECT_EQ(conversation->managedObjectContext(), nullptr);
    EXPECT_TRUE(conversation->setString("uid", "detached"));
    EXPECT_FALSE(manager.deleteManagedObject(conversation));
    EXPECT_EQ(logs->records().size(), 0u);

    std::vector<bool> completions;
    manager.resetDatabase([&](const std::optional<platform::foundation::Error>& failed) {
        completions.push_back(!failed);
    });
    EXPECT_EQ(completions, std::vector<bool>{true});
}

TEST_F(StoreStackTest, ADocumentsFolderThatCannotBeMadeFailsStartUp) {
    markInstalled();
    fs::create_directories(appRoot());
    std::ofstream(documents()) << "a file where the folder should be";

    EXPECT_FALSE(manager.initialize());
    EXPECT_EQ(logs->count(LogLevel::ERROR, kDatabaseErrorLine), 1u);
    EXPECT_EQ(readFile(documents()), "a file where the folder should be");
    logs->clear();
    manager.saveContext();
    EXPECT_EQ(logs->count(LogLevel::ERROR, "Failed to save context without managedObjectContext!"), 1u);
}

TEST_F(StoreStackTest, ALockedStoreIsKeptAndStartUpFails) {
    markInstalled();
    ASSERT_NE(start(), nullptr);
    insert("QVBrandEntity", "brand");
    manager.saveContext();
    manager.resetStack();

    // Another connection holds the database exclusively.
    auto other = Database::open(databasePath().string(), SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(other.ok());
    ASSERT_FALSE(other.value()->execute(std::string_view("PRAGMA locking_mode = EXCLUSIVE")));
    ASSERT_FALSE(other.value()->execute(std::string_view("BEGIN EXCLUSIVE")));
    logs->clear();

    EXPECT_FALSE(manager.initialize());
    EXPECT_EQ(logs->countAnyLevel("Deleting current PersistentStoreCoordinator"), 0u);
    EXPECT_EQ(logs->count(LogLevel::ERROR, kDatabaseErrorLine), 1u);

    // Once the lock is gone the data is all there.
    other.value().reset();
    manager.resetStack();
    ASSERT_NE(start(), nullptr);
    EXPECT_EQ(manager.queryEntities("QVBrandEntity", key("uid") == "brand").size(), 1u);
}

TEST_F(StoreStackTest, ResetDatabaseEmptiesEveryEntityWithoutDeletingARow) {
    markInstalled();
    auto context = start();
    ASSERT_NE(context, nullptr);
    auto brand = insert("QVBrandEntity", "brand");
    auto account = insert("QVAccountEntity", "account");
    account->setToOne("brand", brand);
    auto conversation = insert("QVConversationEntity", "conversation");
    conversation->setToOne("ownerBrand", brand);
    auto user = insert("QVUserEntity", "user");
    auto profile = insert("QVUserProfileEntity", "profile");
    conversation->addToMany("participants", user);
    conversation->addToMany("participants", profile);
    auto message = insert("QVMessageEntity", "message");
    message->setToOne("ownerConversation", conversation);
    message->setToOne("ownerUser", user);
    auto file = insert("QVFileEntity", "file");
    message->setToOne("file", file);
    auto form = insert("QVFormEntity", "form");
    message->setToOne("form", form);
    auto board = insert("QVCustomBoardEntity", "board");
    board->setToOne("ownerMessage", message);
    auto preview = insert("QVLinkPreviewEntity", "preview");
    preview->setToOne("ownerCustomBoard", board);
    insert("QVLinkPreviewEntity", "loose preview");
    insert("QVCampaignEntity", "campaign");
    manager.saveContext();
    ASSERT_FALSE(context->hasChanges());
    // An unsaved change goes with the rows.
    insert("QVBrandEntity", "unsaved");

    // No row may be deleted: a store that needs room in its log to delete rows would stop here
    // on a full disk. The files go instead, and an empty store takes their place.
    sql("CREATE TRIGGER keep_forms BEFORE DELETE ON \"QVFormEntity\" BEGIN SELECT RAISE(ABORT, 'kept'); END");
    std::vector<std::optional<platform::foundation::Error>> completions;
    manager.resetDatabase([&](const std::optional<platform::foundation::Error>& failed) { completions.push_back(failed); });
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_FALSE(completions[0].has_value()) << completions[0]->localizedDescription();
    for (const auto& entity : DataManager::managedObjectModel()->entities()) {
        EXPECT_TRUE(manager.queryEntities(entity->name()).empty()) << entity->name();
    }
    for (const char* table : {"QVFormEntity", "QVConversationEntity", "QVMessageEntity", "QVBrandEntity"}) {
        EXPECT_EQ(rowCount(table), 0) << table;
    }
    // The context stays (what watches it keeps watching), its objects are let go.
    EXPECT_EQ(DataManager::managedObjectContext(), context);
    EXPECT_FALSE(context->hasChanges());
    EXPECT_EQ(form->managedObjectContext(), nullptr);
    EXPECT_EQ(modeOf(databasePath()), 0600u);

    // The new store is used and kept: the next start reads what was written after the reset.
    insert("QVConversationEntity", "after reset");
    manager.saveContext();
    manager.resetStack();
    ASSERT_NE(start(), nullptr);
    EXPECT_EQ(manager.queryEntities("QVConversationEntity").size(), 1u);
    EXPECT_EQ(manager.queryEntities("QVFormEntity").size(), 0u);
}

// A store whose files cannot be removed is closed (what is left may hold rows no password of the
// reset reads), and the reason is told; a later reset that can remove them empties it.
TEST_F(StoreStackTest, AStoreThatCannotBeRemovedIsClosedAndSaysWhy) {
    markInstalled();
    auto context = start();
    ASSERT_NE(context, nullptr);
    insert("QVBrandEntity", "brand");
    manager.saveContext();

    std::vector<std::optional<platform::foundation::Error>> completions;
    {
        // As any user, in a folder that cannot be changed.
        const testing::FileModesObeyed modes;
        fs::permissions(documents(), fs::perms::owner_read | fs::perms::owner_exec);
        manager.resetDatabase([&](const std::optional<platform::foundation::Error>& failed) { completions.push_back(failed); });
        fs::permissions(documents(), fs::perms::owner_all);
    }
    ASSERT_EQ(completions.size(), 1u);
    ASSERT_TRUE(completions[0].has_value());
    const auto said = completions[0]->localizedDescription();
    EXPECT_EQ(completions[0]->code(), DataManager::DATABASE_ERROR_CODE);
    EXPECT_EQ(completions[0]->stringValue("Message"), said);
    EXPECT_EQ(said.rfind("Deleted database failed: ", 0), 0u) << said;
    EXPECT_NE(said.find(databasePath().string()), std::string::npos) << said;
    EXPECT_NE(said.find("Permission denied"), std::string::npos) << said;
    EXPECT_EQ(DataManager::managedObjectContext(), context);
    // What is left may hold old rows, which the store's emptied password no longer reads: no
    // store is open beside it, and the reason is kept.
    EXPECT_FALSE(DataManager::storeOpen());
    ASSERT_TRUE(manager.storeProblem().has_value());
    EXPECT_NE(manager.storeProblem()->find(databasePath().string()), std::string::npos) << *manager.storeProblem();

    completions.clear();
    manager.resetDatabase([&](const std::optional<platform::foundation::Error>& failed) { completions.push_back(failed); });
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_FALSE(completions[0].has_value());
    manager.resetStack();
    ASSERT_NE(start(), nullptr);
    EXPECT_TRUE(manager.queryEntities("QVBrandEntity").empty());
}

TEST_F(StoreStackTest, SavesWhenTheApplicationWillTerminate) {
    markInstalled();
    auto context = start();
    ASSERT_NE(context, nullptr);
    EXPECT_TRUE(manager.initialize());  // a second start-up does not register a second observer
    insert("QVBrandEntity", "brand");
    ASSERT_TRUE(context->hasChanges());
    logs->clear();

    platform::foundation::NotificationCenter::defaultCenter().post(platform::ui::notifications::ApplicationWillTerminate);
    EXPECT_FALSE(context->hasChanges());
    EXPECT_EQ(rowCount("QVBrandEntity"), 1);
    platform::foundation::NotificationCenter::defaultCenter().post(platform::ui::notifications::ApplicationWillTerminate);
    EXPECT_TRUE(logs->records().empty());
}

TEST_F(StoreStackTest, AFailedSaveKeepsTheChangesAndSaysSo) {
    markInstalled();
    auto context = start();
    ASSERT_NE(context, nullptr);
    sql("CREATE TRIGGER no_brands BEFORE INSERT ON \"QVBrandEntity\" BEGIN SELECT RAISE(ABORT, 'no'); END");
    insert("QVBrandEntity", "brand");
    logs->clear();
    manager.saveContext();
    EXPECT_EQ(logs->count(LogLevel::ERROR, "Error while saving conetxt for entity"), 1u);
    EXPECT_TRUE(context->hasChanges());
    sql("DROP TRIGGER no_brands");
    manager.saveContext();
    EXPECT_FALSE(context->hasChanges());
    EXPECT_EQ(rowCount("QVBrandEntity"), 1);
}

TEST_F(StoreStackTest, EncryptedTextsAreNotInTheFileAndReadBackAfterARestart) {
    markInstalled();
    ASSERT_NE(start(), nullptr);
    auto message = insert("QVMessageEntity", "m1");
    ASSERT_TRUE(message->setString("content", "meet me at noon"));
    auto user = insert("QVUserProfileEntity", "u1");
    ASSERT_TRUE(user->setString("token", "secret-token"));
    manager.saveContext();

    auto rows = DataManager::persistentStoreCoordinator()->database().query("SELECT \"content\" FROM \"QVMessageEntity\"");
    ASSERT_TRUE(rows.ok());
    ASSERT_EQ(rows.value().size(), 1u);
    ASSERT_NE(rows.value()[0][0].data(), nullptr);
    const auto& blob = *rows.value()[0][0].data();
    EXPECT_EQ(std::string(blob.begin(), blob.end()).find("noon"), std::string::npos);

    manager.resetStack();
    StringEncryptionTransformer::instance()->clearManager();
    ASSERT_NE(start(), nullptr);
    auto found = manager.queryEntities("QVMessageEntity", key("uid") == "m1");
    ASSERT_EQ(found.size(), 1u);
    auto reread = found[0];
    EXPECT_NE(reread, message);
    EXPECT_EQ(reread->string("content"), "meet me at noon");
    auto profiles = manager.queryEntities("QVUserProfileEntity", key("uid") == "u1");
    ASSERT_EQ(profiles.size(), 1u);
    EXPECT_EQ(profiles[0]->string("token"), "secret-token");
}

}  // namespace
}  // namespace orvanta

namespace orvanta {
namespace {

// Stores written by earlier versions of the library's model, opened by this one.
class StoreUpgradeTest : public StoreStackTest {
protected:
    // The library's model as version had it: the resource's, with its message entity edited.
    std::shared_ptr<platform::store::Model> earlierModel(int version,
                                                          const std::function<void(nlohmann::json&)>& editMessage) {
        std::ifstream in(testing::sourceDir() / "resources" / "ConsumerDataModel.json");
        auto modelJson = nlohmann::json::parse(in);
        modelJson["version"] = version;
        for (auto& entity : modelJson["entities"]) {
            if (entity["name"] != "QVMessageEntity") continue;
            // What the fourth model added: where a message's status reports stand; the fifth: how
            // far its tries went.
            auto& attributes = entity["attributes"];
            attributes.erase(std::remove_if(attributes.begin(), attributes.end(),
                                            [version](const nlohmann::json& a) {
                                                return (version < 4 && a["name"] == "reportState") ||
                                                       (version < 5 && a["name"] == "sendFate");
                                            }),
                             attributes.end());
            editMessage(entity);
        }
        auto model = platform::store::Model::fromJson(modelJson.dump());
        EXPECT_TRUE(model.ok());
        if (!model.ok() || model.value()->finalize()) return nullptr;
        fs::create_directories(documents());
        return model.value();
    }

    // Writes the earlier model's store with these rows; countQuery (a count) must give expected
    // there, which shows the schema is the earlier one.
    void writeEarlierStore(const std::shared_ptr<platform::store::Model>& model, const char* rows,
                           const char* countQuery, std::int64_t expected) {
        auto opened = StoreFile::open(databasePath(), model);
        ASSERT_TRUE(opened.store) << "the earlier model's store did not open";
        auto& db = opened.store->database();
        ASSERT_FALSE(db.execute(std::string_view(rows)));
        auto counted = db.query(countQuery);
        ASSERT_TRUE(counted.ok());
        ASSERT_EQ(counted.value()[0][0].integer(), expected);
    }

    // Starts the stack over the earlier store: it opens without the recovery road, at this
    // model's version, with its rows, and passes SQLite's own check.
    void startUpgraded(std::int64_t messages) {
        markInstalled();
        logs->clear();
        ASSERT_NE(start(), nullptr);
        EXPECT_EQ(logs->count(LogLevel::ERROR, kFirstAttemptLine), 0u);
        EXPECT_EQ(rowCount("QVMessageEntity"), messages);
        auto& db = DataManager::persistentStoreCoordinator()->database();
        auto version = db.query("PRAGMA user_version");
        ASSERT_TRUE(version.ok());
        EXPECT_EQ(version.value()[0][0].integer(), DataManager::managedObjectModel()->version());
        auto integrity = db.query("PRAGMA integrity_check");
        ASSERT_TRUE(integrity.ok());
        const std::string* verdict = integrity.value()[0][0].string();
        EXPECT_TRUE(verdict && *verdict == "ok");
    }
};

// A store written by the first model (version 1, before messages kept how they were masked) is
// upgraded in place: its rows stay, a masked message from then knows no masking type (so it is
// never sent again), and the file still passes SQLite's own check.
TEST_F(StoreUpgradeTest, AStoreOfTheFirstModelIsUpgradedAndKeepsItsMessages) {
    auto firstModel = earlierModel(1, [](nlohmann::json& message) {
        auto& attributes = message["attributes"];
        attributes.erase(std::remove_if(attributes.begin(), attributes.end(),
                                        [](const nlohmann::json& a) { return a["name"] == "maskingType"; }),
                         attributes.end());
    });
    ASSERT_NE(firstModel, nullptr);
    ASSERT_NO_FATAL_FAILURE(writeEarlierStore(
        firstModel,
        "INSERT INTO \"QVMessageEntity\" (\"_pk\", \"uid\", \"messageType\", \"statusRaw\") "
        "VALUES (1, 'H\\1', 'userMsgMasked', 'pending')",
        "SELECT count(*) FROM pragma_table_info('QVMessageEntity') WHERE name = 'maskingType'", 0));
    ASSERT_NO_FATAL_FAILURE(startUpgraded(1));

    auto messages = manager.queryEntities<QVMessageEntity>("QVMessageEntity");
    ASSERT_EQ(messages.size(), 1u);
    auto message = messages[0];
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->uid(), "H\\1");
    EXPECT_EQ(message->maskingType(), std::nullopt);
    EXPECT_EQ(message->maskedTextToSend(), std::nullopt);

    // The new column takes values and keeps them across a restart.
    message->setContent(std::string("card ****"));
    message->setMaskingType(std::string(QVMessageEntity::RealTimeMaskingType));
    manager.saveContext();
    manager.resetStack();
    ASSERT_NE(start(), nullptr);
    auto stored = manager.queryEntities<QVMessageEntity>("QVMessageEntity");
    ASSERT_EQ(stored.size(), 1u);
    const auto& again = stored[0];
    EXPECT_EQ(again->maskedTextToSend(), "card ****");
}

// A store of the second model indexed every message's event id and link preview state, empty
// or not; upgraded, it keeps its rows and indexes only the messages that have one, and a
// look-up by event id still goes through the index.
TEST_F(StoreUpgradeTest, AStoreOfTheSecondModelIsUpgradedToSparseIndexes) {
    auto secondModel = earlierModel(2, [](nlohmann::json& message) {
        for (auto& attribute : message["attributes"]) {
            if (attribute["name"] == "eventId") attribute["indexed"] = true;
        }
        auto& indexes = message["indexes"];
        indexes.erase(std::remove_if(indexes.begin(), indexes.end(),
                                     [](const nlohmann::json& index) { return index["name"] == "eventId"; }),
                      indexes.end());
        for (auto& index : indexes) index.erase("sparse");
    });
    ASSERT_NE(secondModel, nullptr);
    ASSERT_NO_FATAL_FAILURE(writeEarlierStore(
        secondModel,
        "INSERT INTO \"QVMessageEntity\" (\"_pk\", \"uid\", \"eventId\", \"messageType\", \"statusRaw\") "
        "VALUES (1, 'H\\1', 'E-1', 'userMsg', 'pending'), (2, 'H\\2', NULL, 'remoteUserMsg', 'read')",
        "SELECT count(*) FROM sqlite_master WHERE name = 'QVMessageEntity_eventId_index'", 1));
    ASSERT_NO_FATAL_FAILURE(startUpgraded(2));
    auto& db = DataManager::persistentStoreCoordinator()->database();
    auto indexes = db.query("SELECT name, sql FROM sqlite_master WHERE type = 'index' AND tbl_name = 'QVMessageEntity'");
    ASSERT_TRUE(indexes.ok());
    std::map<std::string, std::string> byName;
    for (const auto& row : indexes.value()) {
        if (row[0].string() && row[1].string()) byName[*row[0].string()] = *row[1].string();
    }
    EXPECT_EQ(byName.count("QVMessageEntity_eventId_index"), 0u);
    for (const char* sparse : {"QVMessageEntity.eventId", "QVMessageEntity.linkPreviewStateFolded"}) {
        ASSERT_EQ(byName.count(sparse), 1u) << sparse;
        EXPECT_NE(byName[sparse].find("IS NOT NULL"), std::string::npos) << byName[sparse];
    }
    auto plan = db.query("EXPLAIN QUERY PLAN SELECT \"_pk\" FROM \"QVMessageEntity\" WHERE \"eventId\" = ?",
                         {platform::store::Value(std::string("E-1"))});
    ASSERT_TRUE(plan.ok());
    std::string steps;
    for (const auto& row : plan.value()) steps += row.back().description();
    EXPECT_NE(steps.find("QVMessageEntity.eventId"), std::string::npos) << steps;
    auto found = manager.queryEntities<QVMessageEntity>("QVMessageEntity", platform::store::key("eventId") == "E-1");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->uid(), "H\\1");
}

// A store of the third model knew nothing of status reports: upgraded, its messages owe none
// (nothing is asked again for them), and the new column keeps a report state across a restart.
TEST_F(StoreUpgradeTest, AStoreOfTheThirdModelIsUpgradedAndItsMessagesOweNoReport) {
    auto thirdModel = earlierModel(3, [](nlohmann::json&) {});
    ASSERT_NE(thirdModel, nullptr);
    ASSERT_NO_FATAL_FAILURE(writeEarlierStore(
        thirdModel,
        "INSERT INTO \"QVMessageEntity\" (\"_pk\", \"uid\", \"messageType\", \"statusRaw\") "
        "VALUES (1, 'H\\1', 'remoteUserMsg', 'pending'), (2, 'H\\2', 'remoteUserMsg', 'read')",
        "SELECT count(*) FROM pragma_table_info('QVMessageEntity') WHERE name = 'reportState'", 0));
    ASSERT_NO_FATAL_FAILURE(startUpgraded(2));
    for (const auto& message : manager.queryEntities<QVMessageEntity>("QVMessageEntity")) {
        EXPECT_EQ(message->reportState(), std::nullopt) << *message->uid();
    }
    auto owed = manager.queryEntities<QVMessageEntity>("QVMessageEntity", platform::store::key("uid") == "H\\1");
    ASSERT_EQ(owed.size(), 1u);
    owed[0]->setReportState(QVMessageEntity::ReportState::awaitingAccept);
    manager.saveContext();
    manager.resetStack();
    ASSERT_NE(start(), nullptr);
    auto stored = manager.queryEntities<QVMessageEntity>(
        "QVMessageEntity", platform::store::key("reportState") == std::string("awaitingAccept"));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]->uid(), "H\\1");
    EXPECT_EQ(stored[0]->reportState(), QVMessageEntity::ReportState::awaitingAccept);
}

// A store of the fourth model knew nothing of send fates: upgraded, its pending messages read as
// unsent. A message the store holds as on the wire was in a request when the process that wrote
// it ended: the next open reads it as possibly at the back end.
TEST_F(StoreUpgradeTest, AStoreOfTheFourthModelIsUpgradedAndATextLeftOnTheWireMayBeAtTheBackEnd) {
    using SendFate = QVMessageEntity::SendFate;
    auto fourthModel = earlierModel(4, [](nlohmann::json&) {});
    ASSERT_NE(fourthModel, nullptr);
    ASSERT_NO_FATAL_FAILURE(writeEarlierStore(
        fourthModel,
        "INSERT INTO \"QVMessageEntity\" (\"_pk\", \"uid\", \"messageType\", \"statusRaw\") "
        "VALUES (1, 'H\\1', 'userMsg', 'pending'), (2, 'H\\2', 'userMsg', 'pending')",
        "SELECT count(*) FROM pragma_table_info('QVMessageEntity') WHERE name = 'sendFate'", 0));
    ASSERT_NO_FATAL_FAILURE(startUpgraded(2));
    for (const auto& message : manager.queryEntities<QVMessageEntity>("QVMessageEntity")) {
        EXPECT_EQ(message->sendFate(), SendFate::unsent) << *message->uid();
    }
    auto onTheWire = manager.queryEntities<QVMessageEntity>("QVMessageEntity", platform::store::key("uid") == "H\\1");
    ASSERT_EQ(onTheWire.size(), 1u);
    onTheWire[0]->setSendFate(SendFate::onTheWire);
    manager.saveContext();
    manager.resetStack();
    ASSERT_NE(start(), nullptr);
    const std::pair<const char*, SendFate> expected[] = {{"H\\1", SendFate::mayBeAtBackEnd}, {"H\\2", SendFate::unsent}};
    for (const auto& [uid, fate] : expected) {
        auto found = manager.queryEntities<QVMessageEntity>("QVMessageEntity", platform::store::key("uid") == uid);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0]->sendFate(), fate) << uid;
    }
}

}  // namespace
}  // namespace orvanta
