#pragma once

#include "persistence/stack/GeneralManagerProtocol.h"
#include "persistence/stack/LogPacedSave.h"
#include "platform/foundation/Error.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/Predicate.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

namespace platform::foundation {
struct Notification;
}

namespace platform::store {
class Context;
class Model;
class StoreFile;
}  // namespace platform::store

namespace orvanta {

class QVDataManagerSDKDelegate;

// Owner of the library's local store: the data model "ConsumerDataModel" read from the
// library's bundle, the SQLite store "Orvanta_Messaging.db" in the Documents folder and the one
// main-queue context through which every entity is read and written; and the generic query,
// create, delete and save operations on them.
//
// The model, the store and the context are made once each, in that order, on first use
// (normally inside initialize()); a stage that fails stays failed, so every later operation
// sees no store or no context and answers a neutral value (an empty list, nothing, a detached
// object, false) with an ERROR line. An unusable store file (not a database, damaged, a schema
// version with no migration) is deleted with its companions and created again once; a file
// that cannot be opened for a passing reason (locked, disk full, no permission) is kept and
// start-up fails.
//
// It lives on the main queue, as its context does: every entry is called there and holds no lock.
class DataManager final : public GeneralManagerProtocol {
public:
    using Context = platform::store::Context;
    using ContextPtr = std::shared_ptr<platform::store::Context>;
    using ManagedObject = platform::store::ManagedObject;
    using ObjectPtr = std::shared_ptr<platform::store::ManagedObject>;
    using Predicate = platform::store::Predicate;

    // The store error: created and logged only; the host sees a failed start-up.
    static constexpr long DATABASE_ERROR_CODE = 9999;
    static constexpr const char* DATABASE_ERROR_MESSAGE = "TIDEWELL_CONSUMER_DATABASE_ERROR";
    // The data model resource in the library's bundle.
    static constexpr const char* MODEL_RESOURCE_NAME = "ConsumerDataModel";
    static constexpr const char* MODEL_RESOURCE_TYPE = "json";
    // How look-ups by uid read; they are built as key("uid") == id.
    static constexpr const char* PREDICATE_WHERE_UID = "uid = %@";
    static constexpr const char* PREDICATE_WHERE_UID_IN = "uid IN %@";
    // Never applied: a batch size is set only when a caller passes one.
    static constexpr long DEFAULT_FETCH_BATCH_SIZE = 30;
    static constexpr const char* sdkDatabaseFilename = "Orvanta_Messaging.db";

    static DataManager& instance();

    DataManager(const DataManager&) = delete;
    DataManager& operator=(const DataManager&) = delete;

    // Nothing in the library assigns it; clearManager() forgets it. Main queue only.
    std::weak_ptr<QVDataManagerSDKDelegate> SDKDelegate;

    // MARK: - Store stack

    // The application container's Documents folder.
    static std::filesystem::path applicationDocumentsDirectory();
    // The model read from the library's bundle; an empty model when the bundle or the resource
    // is missing; nothing when the resource exists but cannot be read (start-up then fails).
    static std::shared_ptr<const platform::store::Model> managedObjectModel();
    // The open store; nothing when it could not be opened.
    static std::shared_ptr<platform::store::StoreFile> persistentStoreCoordinator();
    // The store this process has open, without opening it; nothing before it was opened.
    static std::shared_ptr<platform::store::StoreFile> openStore();
    // The shared main-queue context; nothing without a store.
    static ContextPtr managedObjectContext();

    // Start-up: first-installation handling, the will-terminate observer, the store password
    // and the stack. True when the context exists; false (error 9999 logged) otherwise, and
    // false before any password is made or the store is opened when the installation flag
    // cannot be kept.
    bool initialize();
    // On the first start after an installation (no flag in the library's suite) wipes the
    // library's keychain items once; a flag left in the standard defaults is moved. False when
    // the flag cannot be kept: the keychain is then left alone, and nothing may be written,
    // since the first start that can keep the flag wipes whatever password was made before.
    bool handleKeychainPersistency();
    // Keeps in the open store a value sealed with the store's password (when it holds none that it
    // opens), so that a later start tells a keychain with another password from the store's, wherever
    // the store comes from.
    static void keepPasswordCheck();
    // Keeps in the open store the consumer it belongs to (nothing when no store is open).
    static void keepConsumer(const std::string& consumerId);
    // Writes to the suite's file that the library has started on this installation, even when
    // the suite already holds it; false when the file could not be written (the next start
    // would then count as the first), and the suite's values are left as they were.
    bool keepInstallationFlag();
    // Opens the store (with the one recovery described above). Called by the stack's once-only
    // stage; calling it again opens a second store on the same file.
    std::shared_ptr<platform::store::StoreFile> createPersistentStoreCoordinator();
    ContextPtr createManagedObjectContext();
    // The given context, else the shared one.
    ContextPtr getContext(const ContextPtr& context = nullptr) const;
    // Saves pending changes when the application is about to end.
    void applicationWillTerminateNotification(const platform::foundation::Notification& notification);
    // Saves the shared context when it has changes; a failed save is logged and told to the host
    // (below), its changes staying pending.
    void saveContext();
    // Lets unchanged objects read their stored values again.
    void refresh();
    // Deletes every row of the entity (and of its sub-entities) in the store, then resets and
    // saves the shared context.
    bool deleteAllInstances(const std::string& entityName);
    // Empties the store by closing it, removing its files and opening an empty one in their
    // place: it frees room on the disk instead of needing it, so a full disk cannot stop it
    // half-way. Every object of the context is let go (the context stays, on the new store).
    // The completion runs once, before this returns, with nothing once no file of the old store
    // is left, else the error naming the file and the system's reason. No store is open after
    // it when a file could not be removed (what is left may hold old rows) or the empty store
    // could not be opened (storeProblem() says why; the context stays, on a stand-in that saves
    // nothing) until a later reset or the next start makes one. Without a model there is
    // nothing to empty.
    void resetDatabase(const std::function<void(const std::optional<platform::foundation::Error>&)>& completion);
    // Removes the store's files before the store is first opened (as resetDatabase once it was):
    // the next use opens an empty one. The error names the file and the reason.
    std::optional<platform::foundation::Error> removeStoreFiles();
    // Whether the store file (or a log of it) is on disk.
    static bool storeFilesExist();
    // Whether a store is open (made on first use): none after a reset that could not make one.
    static bool storeOpen();
    // Lets go of the open store (the context stays, on a stand-in that saves nothing) until a
    // reset or the next start opens one; why becomes storeProblem(). False when it could not.
    bool closeStore(const std::string& why);
    void clearManager() override;

    // What kept the store from being used, last: the file or folder and the system's reason
    // (settings that cannot be read or written, a keychain that cannot keep the password, a
    // store file that cannot be opened or made again). Nothing once a start-up succeeded.
    const std::optional<std::string>& storeProblem() const { return problem_; }
    // The library's suite's last write error, in a sentence naming its file and the reason.
    static std::string settingsWriteProblem();

    // Forgets the model, the store and the context, as a new process would; the file stays.
    // For tests that reopen the store within one process. Main queue.
    void resetStack();

    // MARK: - Entity operations

    // Objects of the entity matching the predicate (all without one); empty when the fetch
    // fails or there is no context. Objects of another class than T are left out.
    template <class T = ManagedObject>
    std::vector<std::shared_ptr<T>> queryEntities(std::string_view entityName,
                                                  const std::optional<Predicate>& predicate = std::nullopt,
                                                  const ContextPtr& context = nullptr,
                                                  std::optional<long> fetchBatchSize = std::nullopt) {
        return platform::store::castObjects<T>(
            fetch(entityName, predicate, context, fetchBatchSize, std::nullopt, std::nullopt, std::nullopt));
    }

    // As queryEntities, with at most fetchLimitSize objects, sorted by sortByKey only when both
    // the key and the direction are given.
    template <class T = ManagedObject>
    std::vector<std::shared_ptr<T>> queryEntitiesWithLimit(std::string_view entityName,
                                                           const std::optional<Predicate>& predicate,
                                                           const ContextPtr& context,
                                                           std::optional<long> fetchLimitSize,
                                                           const std::optional<std::string>& sortByKey,
                                                           std::optional<bool> ascending) {
        return platform::store::castObjects<T>(
            fetch(entityName, predicate, context, std::nullopt, fetchLimitSize, sortByKey, ascending));
    }

    // The class forms: the entity is getEntityName<T>().
    template <class T>
    std::vector<std::shared_ptr<T>> queryEntities(const std::optional<Predicate>& predicate = std::nullopt,
                                                  const ContextPtr& context = nullptr,
                                                  std::optional<long> fetchBatchSize = std::nullopt) {
        return queryEntities<T>(getEntityName<T>(), predicate, context, fetchBatchSize);
    }

    template <class T>
    std::vector<std::shared_ptr<T>> getEntities(const ContextPtr& context = nullptr,
                                                std::optional<long> fetchBatchSize = std::nullopt) {
        return queryEntities<T>(std::optional<Predicate>(), context, fetchBatchSize);
    }

    // The first match, in the store's order; nothing when there is none.
    template <class T>
    std::shared_ptr<T> queryEntity(const Predicate& predicate, const ContextPtr& context = nullptr,
                                   std::optional<long> fetchBatchSize = std::nullopt) {
        return std::dynamic_pointer_cast<T>(queryEntity(getEntityName<T>(), predicate, context, fetchBatchSize));
    }
    ObjectPtr queryEntity(std::string_view entityName, const Predicate& predicate, const ContextPtr& context = nullptr,
                          std::optional<long> fetchBatchSize = std::nullopt);

    template <class T>
    std::shared_ptr<T> getEntityById(const std::string& id, const ContextPtr& context = nullptr,
                                     std::optional<long> fetchBatchSize = std::nullopt) {
        return queryEntity<T>(uidPredicate(id), context, fetchBatchSize);
    }
    ObjectPtr getEntityById(std::string_view entityName, const std::string& id, const ContextPtr& context = nullptr,
                            std::optional<long> fetchBatchSize = std::nullopt);

    // The object whose uid is id (a pending insert included), else a new inserted one with
    // that uid, handed to initializerBlock first. Saves nothing. Null only when the model has no
    // such entity, or when the stored object is not of class T.
    template <class T>
    std::shared_ptr<T> getOrInsertEntity(const std::string& id, const ContextPtr& context = nullptr,
                                         const std::function<void(T&)>& initializerBlock = {}) {
        return std::dynamic_pointer_cast<T>(
            getOrInsertEntity(getEntityName<T>(), id, context, [&](ManagedObject& object) {
                if (!initializerBlock) return;
                if (auto* typed = dynamic_cast<T*>(&object)) initializerBlock(*typed);
            }));
    }
    ObjectPtr getOrInsertEntity(std::string_view entityName, const std::string& id, const ContextPtr& context = nullptr,
                                const std::function<void(ManagedObject&)>& initializerBlock = {});

    // A new object of T, inserted into the context when insert is true, else in no context.
    // Without a store or a context: a detached object that is never stored. Null only when the
    // model has no such entity.
    template <class T>
    std::shared_ptr<T> createObject(bool insert, const ContextPtr& context = nullptr) {
        return std::dynamic_pointer_cast<T>(createObject(getEntityName<T>(), insert, context));
    }
    ObjectPtr createObject(std::string_view entityName, bool insert, const ContextPtr& context = nullptr);

    // Deletes the object and saves the context at once (other pending changes with it). False
    // without a store or a context, or when the save fails (the deletion stays pending).
    bool deleteManagedObject(const ObjectPtr& object, const ContextPtr& context = nullptr);
    // Saves the context (the shared one by default) when it has changes; a failed save is told
    // to the host and its changes stay pending.
    void saveData(const ContextPtr& context = nullptr);
    // Saves the object's own context, else the shared one, when it has changes; a failed save
    // is logged and told to the host.
    void saveData(const ObjectPtr& getContextFrom);
    // saveData(getContextFrom) for a save made in passing: while the store's log waits to be
    // copied back, the save waits with it (LogPacedSave).
    void saveDataInPassing(const ObjectPtr& getContextFrom);

    // The entity name of a class: the last component of its qualified name.
    template <class T>
    static const std::string& getEntityName() {
        static const std::string name = getEntityName(typeName(typeid(T)));
        return name;
    }
    // "OrvantaMessaging.QVMessageEntity" and "orvanta::QVMessageEntity" give "QVMessageEntity".
    static std::string getEntityName(std::string_view qualifiedName);

    // Later, on the main queue: names the brand whose uid is referenceID and schedules its save;
    // nothing when there is no such brand.
    void setBrandName(const std::string& referenceID, const std::string& name);

    // The look-up by uid.
    static Predicate uidPredicate(const std::string& id);

private:
    DataManager();

    static std::string typeName(const std::type_info& type);

    std::vector<ObjectPtr> fetch(std::string_view entityName, const std::optional<Predicate>& predicate,
                                 const ContextPtr& context, std::optional<long> fetchBatchSize,
                                 std::optional<long> fetchLimitSize, const std::optional<std::string>& sortByKey,
                                 std::optional<bool> ascending);
    ObjectPtr detachedObject(std::string_view entityName);
    std::shared_ptr<platform::store::Model> loadModel();
    void logDatabaseError();
    // The context onto a stand-in of the store's model, the store let go; false when no stand-in
    // could be made (the store stays).
    bool letGoOfStore();
    // Records what went wrong for storeProblem() and logs it.
    void noteProblem(std::string problem);
    // A save that failed is told to the host (SDK_ERROR, code 9999, naming the file and the
    // reason), once until a save succeeds again.
    void tellSave(const std::optional<platform::foundation::Error>& failed);

    // The stages of the stack, each made on first use.
    bool modelLoaded_ = false;
    std::shared_ptr<platform::store::Model> model_;
    bool storeOpened_ = false;
    std::shared_ptr<platform::store::StoreFile> store_;
    LogPacedSave pacedSave_;
    bool contextCreated_ = false;
    ContextPtr context_;
    // Makes detached objects when there is no store.
    ContextPtr scratchContext_;

    std::once_flag terminateObserverOnce_;
    std::optional<std::string> problem_;
    bool saveFailing_ = false;
};

}  // namespace orvanta
