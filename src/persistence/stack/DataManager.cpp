#include "persistence/stack/DataManager.h"

#include "foundation/constants/BundleIdentifier.h"
#include "foundation/constants/QVNotificationName.h"
#include "foundation/constants/QVUserDefaults.h"
#include "foundation/constants/QVUserDefaultsKey.h"
#include "foundation/logging/LogsManager.h"
#include "foundation/utilities/Utils.h"
#include "persistence/entities/EntityClasses.h"
#include "persistence/security/EncryptionManager.h"
#include "persistence/security/KeychainHandler.h"
#include "persistence/security/ObjectEncryptionTransformer.h"
#include "persistence/security/StringEncryptionTransformer.h"
#include "persistence/stack/ManagedObjectAdditions.h"
#include "persistence/stack/QVDataManagerSDKDelegate.h"
#include "persistence/stack/StoreOwner.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/ApplicationContainer.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UUID.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/security/Keychain.h"
#include "platform/store/Context.h"
#include "platform/store/Database.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/Key.h"
#include "platform/store/Model.h"
#include "platform/store/StoreFile.h"
#include "platform/store/ValueTransformer.h"
#include "platform/ui/app/UiNotifications.h"

#include <cxxabi.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

namespace orvanta {

using platform::foundation::Error;
using platform::store::Model;
using platform::store::StoreFile;

namespace {

// The model resource is a few kilobytes; anything far larger is not one.
constexpr std::uintmax_t kMaxModelBytes = 4u << 20;

// What the store is opened with, for the log lines that name its options: schema migrations
// run only as the model declares them (never inferred) and the files are the user's alone.
constexpr const char* kStoreOptions =
    "{migratePersistentStoresAutomatically = 1; inferMappingModelAutomatically = 0; fileMode = 0600}";

std::string errorDescription(const Error& error) {
    std::string text = "Error Domain=" + error.domain() + " Code=" + std::to_string(error.code());
    if (auto message = error.stringValue("Message")) {
        text += " \"" + *message + "\"";
    } else if (auto description = error.stringValue(Error::LocalizedDescriptionKey)) {
        text += " \"" + *description + "\"";
    }
    return text;
}

std::string fileUrl(const std::filesystem::path& path) { return "file://" + path.string(); }

// The store file and whichever companions exist: readable and writable by the user alone.
bool protectStoreFiles(const std::filesystem::path& path) {
    constexpr auto mode = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
    bool ok = true;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        const std::filesystem::path file = path.string() + suffix;
        std::error_code ec;
        if (!std::filesystem::exists(file, ec)) {
            if (*suffix == '\0') ok = false;
            continue;
        }
        std::filesystem::permissions(file, mode, std::filesystem::perm_options::replace, ec);
        if (ec) ok = false;
    }
    return ok;
}

// The explicit schema steps, each from the version it upgrades. Version 2 keeps how a message's
// text was masked, so that a masked message still pending after a restart is sent or failed by it.
// Version 3 indexes a message's event id and link preview state only where it has one: most
// messages have neither, and each index entry is a page of the log per received message. The
// sparse indexes are made after the steps, as every index the model declares. Version 4 keeps
// where a message's status reports stand, so that an ACCEPT not answered before the host ended is
// asked again after a restart; rows from before owe none. It is read with the message's status,
// through the (conversation, status) index: no index of its own, so a received message writes no
// more pages than before. Version 5 keeps how far a message's tries went (its send fate), so that
// a text whose answer was lost is still taken as possibly at the back end after a kill; rows from
// before read as unsent.
void addMigrations(Model& model) {
    model.addMigration(1, [](platform::store::Database& db) {
        return db.execute(std::string_view("ALTER TABLE \"QVMessageEntity\" ADD COLUMN \"maskingType\" TEXT"));
    });
    model.addMigration(2, [](platform::store::Database& db) -> std::optional<platform::foundation::Error> {
        for (const char* sql : {"DROP INDEX IF EXISTS \"QVMessageEntity_eventId_index\"",
                                "DROP INDEX IF EXISTS \"QVMessageEntity.linkPreviewStateFolded\""}) {
            if (auto error = db.execute(std::string_view(sql))) return error;
        }
        return std::nullopt;
    });
    model.addMigration(3, [](platform::store::Database& db) {
        return db.execute(std::string_view("ALTER TABLE \"QVMessageEntity\" ADD COLUMN \"reportState\" TEXT"));
    });
    model.addMigration(4, [](platform::store::Database& db) {
        return db.execute(std::string_view("ALTER TABLE \"QVMessageEntity\" ADD COLUMN \"sendFate\" TEXT"));
    });
}

// A message stored as on the wire was in a request when the process that wrote it ended (a kill):
// that request may have reached the back end.
void settleFatesOfAnEndedProcess(StoreFile& store) {
    if (auto error = store.database().execute(std::string_view(
            "UPDATE \"QVMessageEntity\" SET \"sendFate\" = 'mayBeAtBackEnd' WHERE \"sendFate\" = 'onTheWire'"))) {
        QVLOG_ERROR("The messages cut by an ended process cannot be marked: " + error->localizedDescription());
    }
}

std::optional<std::string> readSmallFile(const std::filesystem::path& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size > kMaxModelBytes) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return text;
}

}  // namespace

DataManager& DataManager::instance() {
    static DataManager& manager = *new DataManager();  // Never destroyed: objects that go at exit may still use it.
    return manager;
}

DataManager::DataManager() {
    // Registered before any model is read: every stage of the stack goes through instance().
    platform::store::ValueTransformer::setValueTransformer(std::make_shared<StringEncryptionTransformer>(),
                                                           StringEncryptionTransformer::NAME);
    platform::store::ValueTransformer::setValueTransformer(std::make_shared<ObjectEncryptionTransformer>(),
                                                           ObjectEncryptionTransformer::NAME);
}

// MARK: - Stages

std::filesystem::path DataManager::applicationDocumentsDirectory() {
    return platform::foundation::ApplicationContainer::shared().documentsDirectory();
}

std::shared_ptr<const Model> DataManager::managedObjectModel() {
    platform::dispatch::assertMain("DataManager.managedObjectModel");
    auto& manager = instance();
    if (!manager.modelLoaded_) {
        manager.model_ = manager.loadModel();
        manager.modelLoaded_ = true;
    }
    return manager.model_;
}

std::shared_ptr<StoreFile> DataManager::persistentStoreCoordinator() {
    platform::dispatch::assertMain("DataManager.persistentStoreCoordinator");
    auto& manager = instance();
    if (!manager.storeOpened_) {
        manager.store_ = manager.createPersistentStoreCoordinator();
        manager.storeOpened_ = true;
    }
    return manager.store_;
}

std::shared_ptr<StoreFile> DataManager::openStore() {
    platform::dispatch::assertMain("DataManager.openStore");
    const auto& manager = instance();
    return manager.storeOpened_ ? manager.store_ : nullptr;
}

DataManager::ContextPtr DataManager::managedObjectContext() {
    platform::dispatch::assertMain("DataManager.managedObjectContext");
    auto& manager = instance();
    if (!manager.contextCreated_) {
        manager.context_ = manager.createManagedObjectContext();
        manager.contextCreated_ = true;
    }
    return manager.context_;
}

std::shared_ptr<Model> DataManager::loadModel() {
    const auto emptyModel = [] {
        auto model = std::make_shared<Model>();
        model->finalize();
        return model;
    };
    auto bundle = platform::foundation::Bundle::forIdentifier(bundleIdentifier);
    if (!bundle) return emptyModel();
    auto path = bundle->pathForResource(MODEL_RESOURCE_NAME, MODEL_RESOURCE_TYPE);
    if (!path) return emptyModel();

    // A resource that is there but unreadable is a broken installation: no model, so that
    // start-up fails instead of running on a store without entities.
    auto text = readSmallFile(*path);
    if (!text) {
        QVLOG_ERROR("Failed to read the data model at path: " + path->string());
        return nullptr;
    }
    auto parsed = Model::fromJson(*text);
    if (!parsed) {
        QVLOG_ERROR("Failed to load the data model: " + parsed.error().localizedDescription());
        return nullptr;
    }
    auto model = std::move(parsed).value();
    addMigrations(*model);
    registerEntityClasses(*model);
    if (auto error = model->finalize()) {
        QVLOG_ERROR("Failed to load the data model: " + error->localizedDescription());
        return nullptr;
    }
    return model;
}

void DataManager::logDatabaseError() {
    const Error error = Utils::createError("DataManager", DATABASE_ERROR_CODE, std::string(DATABASE_ERROR_MESSAGE));
    QVLOG_ERROR("Unresolved error " + errorDescription(error) + ", TIDEWELL_CONSUMER_DATABASE_ERROR");
}

void DataManager::noteProblem(std::string problem) {
    QVLOG_ERROR(problem);
    problem_ = std::move(problem);
}

std::string DataManager::settingsWriteProblem() {
    const auto suite = QVUserDefaults::standard();
    const auto error = suite->writeError();
    return "The library's settings cannot be written: " +
           (error ? error->localizedDescription() : "cannot write " + suite->filePath().string());
}

std::shared_ptr<StoreFile> DataManager::createPersistentStoreCoordinator() {
    auto model = managedObjectModel();
    if (!model) {
        noteProblem("The library's data model " + std::string(MODEL_RESOURCE_NAME) + "." + MODEL_RESOURCE_TYPE +
                    " cannot be read from its bundle");
        logDatabaseError();
        return nullptr;
    }
    const std::filesystem::path path = applicationDocumentsDirectory() / sdkDatabaseFilename;
    const std::string url = fileUrl(path);
    QVLOG_DEBUG("DB Path: " + url);
    QVLOG_DEBUG("Creating PersistentStoreCoordinator at url: " + url);

    auto opened = StoreFile::open(path, model);
    if (!opened.ok()) {
        const std::string reason = opened.error ? opened.error->localizedDescription() : std::string();
        if (!opened.needsRecovery()) {
            // Locked, full, not permitted: the data may be fine, so the file stays for a later start.
            QVLOG_ERROR("Error while creating first PersistentStore error reason: " + reason + ", URL: " + url +
                        ", options: " + kStoreOptions + " - keeping the store file");
            noteProblem("The store " + path.string() + " cannot be opened: " + reason + "; the file is kept");
            logDatabaseError();
            return nullptr;
        }
        QVLOG_ERROR("Error while creating first PersistentStore error reason: " + reason + ", URL: " + url +
                    ", options: " + kStoreOptions + " - retrying to create PersistentStoreCoordinator, ");
        std::optional<Error> removal;
        std::error_code ec;
        if (std::filesystem::exists(path, ec)) {
            QVLOG_DEBUG("Deleting current PersistentStoreCoordinator at url: " + url);
            removal = StoreFile::destroy(path);
        }
        if (!removal) {
            QVLOG_DEBUG("RETRY Creating PersistentStoreCoordinator at url: " + url);
            opened = StoreFile::open(path, model);
        }
        if (removal || !opened.ok()) {
            QVLOG_ERROR("Error while creating second PersistentStore with URL: " + url + ", options: " +
                        kStoreOptions + " - retrying to create PersistentStoreCoordinator");
            const auto& failed = removal ? removal : opened.error;
            noteProblem("The store " + path.string() + " could not be used and cannot be made again: " +
                        (failed ? failed->localizedDescription() : reason));
            logDatabaseError();
            return nullptr;
        }
    }
    if (!protectStoreFiles(path)) {
        QVLOG_ERROR("Error setting file protection to database at path: " + path.string());
    }
    if (opened.store) settleFatesOfAnEndedProcess(*opened.store);
    return opened.store;
}

DataManager::ContextPtr DataManager::createManagedObjectContext() {
    auto store = persistentStoreCoordinator();
    if (!store) {
        QVLOG_ERROR("FAILED TO CREATE Persistent Store Coordinator");
        return nullptr;
    }
    auto context = Context::create(std::move(store));
    context->name = platform::foundation::UUID().uuidString();
    return context;
}

DataManager::ContextPtr DataManager::getContext(const ContextPtr& context) const {
    return context ? context : managedObjectContext();
}

void DataManager::resetStack() {
    platform::dispatch::assertMain("DataManager.resetStack");
    scratchContext_.reset();
    context_.reset();
    contextCreated_ = false;
    store_.reset();
    storeOpened_ = false;
    model_.reset();
    modelLoaded_ = false;
    // A new process knows neither the store's password nor any value decrypted with it.
    EncryptionManager::instance().clearManager();
    StringEncryptionTransformer::instance()->clearManager();
}

// MARK: - Start-up

bool DataManager::initialize() {
    problem_.reset();
    if (!handleKeychainPersistency()) {
        logDatabaseError();
        return false;
    }
    std::call_once(terminateObserverOnce_, [this] {
        platform::foundation::NotificationCenter::defaultCenter().addObserver(
            this, platform::ui::notifications::ApplicationWillTerminate,
            [this](const platform::foundation::Notification& notification) {
                applicationWillTerminateNotification(notification);
            });
    });
    // Values written without the keychain's password could never be read again.
    if (!EncryptionManager::instance().getEncryptionKey()) {
        QVLOG_ERROR("Failed to obtain the store encryption key");
        noteProblem("The store's password cannot be read from or kept in the keychain " +
                    platform::security::Keychain::shared().filePath().string());
        logDatabaseError();
        return false;
    }
    if (!managedObjectContext()) return false;
    keepPasswordCheck();
    return true;
}

void DataManager::keepPasswordCheck() {
    const auto password = EncryptionManager::instance().getEncryptionKey();
    if (!password || !instance().store_) return;
    const auto check = EncryptionManager::instance().passwordCheck();
    if (!check) return;
    StoreOwner::keepPassword(*instance().store_, *password, *check);
}

void DataManager::keepConsumer(const std::string& consumerId) {
    // A store that is not open yet is given it by the start that opens it.
    if (!instance().store_) return;
    StoreOwner::keepConsumer(*instance().store_, consumerId);
}

bool DataManager::handleKeychainPersistency() {
    QVLOG_TRACE("handleKeychainPersistency");
    const std::string key = QVUserDefaultsKey::HAS_INSTALLED_APP;
    auto standard = platform::foundation::UserDefaults::standard();
    auto suite = QVUserDefaults::standard();
    // A file that is there but cannot be read says nothing about the installation: taking it for
    // the first start would wipe the password of every stored value and make a new consumer.
    if (const auto unreadable = suite->readError()) {
        noteProblem("The library's settings cannot be read: " + unreadable->localizedDescription() +
                    "; the file is kept as it is and nothing was changed");
        return false;
    }
    if (standard->boolean(key)) {
        QVLOG_DEBUG("Converting first installation boolean from Standard defaults to QVStandard defaults for "
                    "migration purposes");
        // Removed from the standard defaults only once the suite holds it, so that no start in
        // between counts as the first.
        if (!keepInstallationFlag()) {
            QVLOG_ERROR("Failed to store the first installation flag; the store stays closed");
            noteProblem(settingsWriteProblem());
            return false;
        }
        standard->removeObject(key);
    }
    if (suite->boolean(key)) return true;

    QVLOG_TRACE("First installation");
    if (!keepInstallationFlag()) {
        // Without a stored flag the next start would count as the first and throw the store
        // password away again: keep the keychain, and write nothing under a new password.
        QVLOG_ERROR("Failed to store the first installation flag; the keychain is kept and the store stays closed");
        noteProblem(settingsWriteProblem());
        return false;
    }
    // A password read before the wipe is gone from the keychain with it: never encrypt with it.
    if (!EncryptionManager::instance().clearKeychain()) {
        QVLOG_ERROR("FAILED TO REMOVED ALL OBJECTS FROM KEYCHAIN FOR FIRST INSTALLATION!!");
    }
    return true;
}

bool DataManager::keepInstallationFlag() {
    const std::string key = QVUserDefaultsKey::HAS_INSTALLED_APP;
    auto suite = QVUserDefaults::standard();
    // Held already: only a write proves that the file still can keep it.
    if (suite->boolean(key)) return suite->writeNow();
    suite->setBool(true, key);
    if (suite->synchronize()) return true;
    // The suite says what its file says, so that a later try counts as the first start again.
    suite->removeObject(key);
    return false;
}

void DataManager::applicationWillTerminateNotification(const platform::foundation::Notification&) { saveContext(); }

// MARK: - Whole store

void DataManager::saveContext() {
    auto context = managedObjectContext();
    if (!context) {
        QVLOG_ERROR("Failed to save context without managedObjectContext!");
        return;
    }
    if (!context->hasChanges()) return;
    // After a reset that could open no store again the context works on a stand-in in memory:
    // nothing would be kept.
    if (!store_) {
        QVLOG_ERROR("Failed to save context without a store");
        return;
    }
    const auto failed = context->save();
    if (failed) QVLOG_ERROR("Error while saving conetxt for entity");
    tellSave(failed);
}

void DataManager::tellSave(const std::optional<Error>& failed) {
    if (!failed) {
        saveFailing_ = false;
        return;
    }
    // Once per run of failures: the changes stay pending and every later save tries them again.
    if (std::exchange(saveFailing_, true)) return;
    const std::string path = store_ ? store_->path().string() : std::string(sdkDatabaseFilename);
    const std::string message = "The store " + path + " cannot save what changed: " + failed->localizedDescription();
    QVLOG_ERROR(message);
    platform::foundation::NotificationCenter::defaultCenter().post(
        QVNotificationName::SDK_ERROR,
        Error("Messaging", DATABASE_ERROR_CODE, {{"Message", message}, {Error::LocalizedDescriptionKey, message}}));
}

void DataManager::refresh() {
    if (auto context = getContext()) context->refreshAllObjects();
}

bool DataManager::deleteAllInstances(const std::string& entityName) {
    const platform::store::FetchRequest request(entityName);
    auto context = getContext();
    if (!context) {
        QVLOG_ERROR("Failed to delete entities without managedObjectContext!");
        saveContext();
        return false;
    }
    auto deleted = context->executeBatchDelete(request);
    if (!deleted) {
        QVLOG_ERROR("Error while deleting object from CoreData: error: " + errorDescription(deleted.error()));
        saveContext();
        return false;
    }
    context->reset();
    saveContext();
    return true;
}

bool DataManager::letGoOfStore() {
    if (!store_) return true;
    // The context lets go of the store through a stand-in of the same model, so that the old
    // connections close (and the files' room is free once they are removed).
    auto standIn = StoreFile::openInMemory(store_->model());
    if (!standIn.ok()) return false;
    if (context_) context_->replaceStore(standIn.store);
    store_.reset();
    return true;
}

bool DataManager::closeStore(const std::string& why) {
    platform::dispatch::assertMain("DataManager.closeStore");
    const auto store = persistentStoreCoordinator();
    if (!store) return true;
    if (!letGoOfStore()) return false;
    noteProblem("The store " + store->path().string() + " is closed: " + why);
    return true;
}

void DataManager::resetDatabase(const std::function<void(const std::optional<Error>&)>& completion) {
    std::optional<Error> failed;
    auto store = persistentStoreCoordinator();
    // A store that an earlier reset could not open again is made now: the reset that finishes
    // the job leaves a store open and empty, not none.
    const bool storeLost = !store && model_ && context_;
    if (store || storeLost) {
        const auto path = store ? store->path() : applicationDocumentsDirectory() / sdkDatabaseFilename;
        const std::shared_ptr<const Model> model = store ? store->model() : model_;
        store.reset();
        if (!letGoOfStore()) {
            failed = Error("DataManager", DATABASE_ERROR_CODE,
                           {{Error::LocalizedDescriptionKey, std::string("cannot close the store")}});
        } else {
            QVLOG_DEBUG("Deleting current PersistentStoreCoordinator at url: " + fileUrl(path));
            if (const auto removal = StoreFile::destroy(path)) {
                // What is left may hold rows of the old store: no store is opened beside it.
                QVLOG_ERROR("Error while removing the store: " + removal->localizedDescription());
                failed = removal;
                noteProblem("The store " + path.string() + " cannot be emptied: " + removal->localizedDescription());
            } else if (auto reopened = StoreFile::open(path, model); reopened.ok()) {
                if (!protectStoreFiles(path)) {
                    QVLOG_ERROR("Error setting file protection to database at path: " + path.string());
                }
                store_ = reopened.store;
                if (context_) context_->replaceStore(store_);
                problem_.reset();
            } else {
                // Emptied, with no store until a later reset or the next start makes one. The
                // context stays on the stand-in, so that what watches it goes on watching the
                // store made then; nothing is saved meanwhile (saves need a store).
                noteProblem("The store " + path.string() + " cannot be opened again after its reset: " +
                            (reopened.error ? reopened.error->localizedDescription() : "cannot open " + path.string()));
            }
        }
    }
    if (failed) {
        const std::string message = "Deleted database failed: " + failed->localizedDescription();
        failed = Error("DataManager", DATABASE_ERROR_CODE,
                       {{"Message", message}, {Error::LocalizedDescriptionKey, message}});
    }
    if (completion) completion(failed);
}

bool DataManager::storeOpen() { return persistentStoreCoordinator() != nullptr; }

std::optional<Error> DataManager::removeStoreFiles() {
    platform::dispatch::assertMain("DataManager.removeStoreFiles");
    if (storeOpened_ && (store_ || context_)) {
        std::optional<Error> failed;
        resetDatabase([&failed](const std::optional<Error>& error) { failed = error; });
        return failed;
    }
    const auto path = applicationDocumentsDirectory() / sdkDatabaseFilename;
    QVLOG_DEBUG("Deleting current PersistentStoreCoordinator at url: " + fileUrl(path));
    return StoreFile::destroy(path);
}

bool DataManager::storeFilesExist() {
    const auto path = applicationDocumentsDirectory() / sdkDatabaseFilename;
    for (const char* suffix : {"", "-wal", "-journal"}) {
        std::error_code ec;
        if (std::filesystem::exists(path.string() + suffix, ec) || ec) return true;
    }
    return false;
}

void DataManager::clearManager() {
    QVLOG_TRACE("DataManager - clearManager");
    SDKDelegate.reset();
}

// MARK: - Entity operations

platform::store::Predicate DataManager::uidPredicate(const std::string& id) { return platform::store::key("uid") == id; }

std::vector<DataManager::ObjectPtr> DataManager::fetch(std::string_view entityName,
                                                       const std::optional<Predicate>& predicate,
                                                       const ContextPtr& context, std::optional<long> fetchBatchSize,
                                                       std::optional<long> fetchLimitSize,
                                                       const std::optional<std::string>& sortByKey,
                                                       std::optional<bool> ascending) {
    if (!persistentStoreCoordinator()) return {};
    auto resolved = getContext(context);
    if (!resolved) {
        QVLOG_ERROR("Failed to query entities without managedObjectContext!");
        return {};
    }
    platform::store::FetchRequest request{std::string(entityName)};
    request.predicate = predicate;
    if (fetchBatchSize && *fetchBatchSize > 0) request.fetchBatchSize = static_cast<std::size_t>(*fetchBatchSize);
    if (fetchLimitSize && *fetchLimitSize > 0) request.fetchLimit = static_cast<std::size_t>(*fetchLimitSize);
    if (sortByKey && ascending) request.sortDescriptors.push_back({*sortByKey, *ascending});
    auto fetched = resolved->fetch(request);
    if (!fetched) return {};
    return std::move(fetched).value();
}

DataManager::ObjectPtr DataManager::queryEntity(std::string_view entityName, const Predicate& predicate,
                                                const ContextPtr& context, std::optional<long> fetchBatchSize) {
    auto found = fetch(entityName, predicate, context, fetchBatchSize, std::nullopt, std::nullopt, std::nullopt);
    return found.empty() ? nullptr : found.front();
}

DataManager::ObjectPtr DataManager::getEntityById(std::string_view entityName, const std::string& id,
                                                  const ContextPtr& context, std::optional<long> fetchBatchSize) {
    return queryEntity(entityName, uidPredicate(id), context, fetchBatchSize);
}

DataManager::ObjectPtr DataManager::getOrInsertEntity(std::string_view entityName, const std::string& id,
                                                      const ContextPtr& context,
                                                      const std::function<void(ManagedObject&)>& initializerBlock) {
    auto resolved = getContext(context);
    if (auto found = getEntityById(entityName, id, resolved)) return found;
    auto created = createObject(entityName, true, resolved);
    if (!created) return nullptr;
    created->setString("uid", id);
    if (initializerBlock) initializerBlock(*created);
    return created;
}

DataManager::ObjectPtr DataManager::createObject(std::string_view entityName, bool insert, const ContextPtr& context) {
    if (persistentStoreCoordinator()) {
        auto resolved = getContext(context);
        if (!resolved) {
            QVLOG_ERROR("Failed to create object without managedObjectContext!");
        } else if (resolved->model().entity(entityName) != nullptr) {
            auto object = insert ? resolved->insertNewObject(entityName) : resolved->makeObject(entityName);
            if (object) return object;
        }
    }
    return detachedObject(entityName);
}

DataManager::ObjectPtr DataManager::detachedObject(std::string_view entityName) {
    if (!scratchContext_) {
        auto model = managedObjectModel();
        if (!model || model->entity(entityName) == nullptr) return nullptr;
        // A store of its own in memory, never saved: objects made here belong to no context.
        auto store = StoreFile::openInMemory(model);
        if (!store.ok()) return nullptr;
        scratchContext_ = Context::create(store.store);
    }
    return scratchContext_->makeObject(entityName);
}

bool DataManager::deleteManagedObject(const ObjectPtr& object, const ContextPtr& context) {
    // Without a store nothing was deleted: saying so keeps callers from assuming it is gone.
    if (!persistentStoreCoordinator()) return false;
    auto resolved = getContext(context);
    if (!resolved) {
        QVLOG_ERROR("Failed to delete entities without managedObjectContext!");
        return false;
    }
    if (!object) return false;
    resolved->deleteObject(object);
    if (auto error = resolved->save()) {
        QVLOG_ERROR("Error while deleting object from CoreData: error: " + errorDescription(*error) +
                    ", object: " + ManagedObjectAdditions::describe(*object));
        return false;
    }
    return true;
}

void DataManager::saveData(const ContextPtr& context) {
    // A save never opens the store: with none open there is nothing unsaved, and a late save
    // from before a reset would open it again where it was and keep that file for the next start.
    if (!storeOpened_ || !store_) return;
    auto resolved = getContext(context);
    if (!resolved) {
        QVLOG_ERROR("Failed to save data without managedObjectContext!");
        return;
    }
    if (resolved->hasChanges()) tellSave(resolved->save());
}

void DataManager::saveData(const ObjectPtr& getContextFrom) {
    if (!storeOpened_ || !store_) return;
    ContextPtr resolved = getContextFrom ? getContextFrom->managedObjectContext() : nullptr;
    if (!resolved) resolved = getContext();
    if (!resolved) {
        QVLOG_ERROR("Failed to query entities without managedObjectContext!");
        return;
    }
    if (!resolved->hasChanges()) return;
    const auto failed = resolved->save();
    if (failed) QVLOG_ERROR("Fatal - Save context to core data failed: " + errorDescription(*failed));
    tellSave(failed);
}

void DataManager::saveDataInPassing(const ObjectPtr& getContextFrom) {
    if (!storeOpened_ || !store_) return;
    // A save that waited past a reset belongs to the store that was closed.
    pacedSave_.request(store_, [getContextFrom, store = std::weak_ptr(store_)] {
        auto& manager = instance();
        if (store.lock() == manager.store_) manager.saveData(getContextFrom);
    });
}

std::string DataManager::getEntityName(std::string_view qualifiedName) {
    const auto dot = qualifiedName.find_last_of('.');
    const auto colon = qualifiedName.rfind("::");
    std::size_t start = 0;
    if (dot != std::string_view::npos) start = dot + 1;
    if (colon != std::string_view::npos && colon + 2 > start) start = colon + 2;
    return std::string(qualifiedName.substr(start));
}

std::string DataManager::typeName(const std::type_info& type) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                     std::free);
    if (status != 0 || !demangled) return type.name();
    return demangled.get();
}

void DataManager::setBrandName(const std::string& referenceID, const std::string& name) {
    platform::dispatch::Queue::main().async([referenceID, name] {
        auto& manager = DataManager::instance();
        auto brand = manager.getEntityById("QVBrandEntity", referenceID);
        if (!brand) return;
        brand->setString("name", name);
        ManagedObjectAdditions::saveContext(brand);
    });
}

}  // namespace orvanta
