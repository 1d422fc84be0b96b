#pragma once

#include "platform/foundation/Error.h"
#include "platform/store/ContextObserver.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ObjectChanges.h"
#include "platform/store/ObjectID.h"
#include "platform/store/QueryCompiler.h"
#include "platform/store/Result.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform::store {

class EntityDescription;
class ManagedObject;
class Model;
class Statement;
class StoreFile;
struct RelationshipDescription;

// The main-queue context: the live objects of one store and their unsaved changes.
//
// - Identity map: one object per row while anyone holds it, it has unsaved changes or it holds
//   state in memory (ManagedObject::holdsStateInMemory, a transient attribute with a value),
//   so in-memory members and transient attributes survive every fetch. Other objects are let
//   go on a later main-queue turn once the map has grown, and their rows read again when
//   asked: what the context keeps follows what is in use, not what was ever read.
// - Fetches see unsaved inserts, changes and deletes.
// - save() writes every change in one transaction; on failure it returns the error, writes
//   nothing and keeps the changes pending. A save without changes writes and posts nothing.
// - Changes are reported (ObjectsDidChangeNotification, observers) when processPendingChanges
//   runs: on the next main-queue turn after a change, and by each save once it has written
//   them (or failed); a successful save then posts DidSaveNotification. Notifications go to the default NotificationCenter
//   with the context (shared_ptr<Context>) as object and vectors of shared_ptr<ManagedObject>
//   under "inserted", "updated" and "deleted".
//
// Everything runs on the main queue.
class Context : public std::enable_shared_from_this<Context> {
public:
    static constexpr const char* ObjectsDidChangeNotification = "PlatformStoreContextObjectsDidChange";
    static constexpr const char* DidSaveNotification = "PlatformStoreContextDidSave";
    static constexpr const char* InsertedObjectsKey = "inserted";
    static constexpr const char* UpdatedObjectsKey = "updated";
    static constexpr const char* DeletedObjectsKey = "deleted";

    static std::shared_ptr<Context> create(std::shared_ptr<StoreFile> store);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    std::string name;

    const Model& model() const;
    const std::shared_ptr<StoreFile>& store() const { return store_; }

    // Null for an entity the model does not have.
    std::shared_ptr<ManagedObject> insertNewObject(std::string_view entityName);
    template <class T>
    std::shared_ptr<T> insertNewObjectAs(std::string_view entityName) {
        return std::dynamic_pointer_cast<T>(insertNewObject(entityName));
    }
    // An object of the entity that belongs to no context (it is never stored unless inserted).
    std::shared_ptr<ManagedObject> makeObject(std::string_view entityName);
    // Inserts an object made by makeObject(); false for any other.
    bool insertObject(const std::shared_ptr<ManagedObject>& object);
    // Deletes the object, applying the delete rules of its relationships at once (deny is
    // checked by save()).
    void deleteObject(const std::shared_ptr<ManagedObject>& object);

    bool hasChanges() const;
    std::vector<std::shared_ptr<ManagedObject>> insertedObjects() const;
    std::vector<std::shared_ptr<ManagedObject>> updatedObjects() const;
    std::vector<std::shared_ptr<ManagedObject>> deletedObjects() const;
    std::size_t registeredCount() const { return registered_.size(); }
    // Lets go at once of every object nobody holds that has no unsaved change and holds no
    // state in memory (otherwise done on a later main-queue turn, once objects enough were
    // read or saved).
    void dropUnheldObjects();

    Result<std::vector<std::shared_ptr<ManagedObject>>> fetch(const FetchRequest& request);
    Result<std::size_t> count(const FetchRequest& request);
    // The live object of a row (read from the store when needed); null when there is none.
    std::shared_ptr<ManagedObject> existingObject(const ObjectID& id);
    // The live objects of these rows of entity, in the keys' order (null for a row that is
    // gone); the rows not in memory yet are read in one statement.
    std::vector<std::shared_ptr<ManagedObject>> objectsWithKeys(const EntityDescription& entity,
                                                                const std::vector<std::int64_t>& keys);

    std::optional<foundation::Error> save();
    void processPendingChanges();
    // Forgets every object and change; objects handed out before no longer belong here.
    void reset();
    // reset(), and from then on works on another store of the same model: the one that took the
    // place of a store that was closed and removed. The observers are told of the reset after
    // the change, so that what they read again comes from the new store.
    void replaceStore(std::shared_ptr<StoreFile> store);
    // Objects without changes read their stored values again on next use; unsaved changes,
    // in-memory members and transient attributes stay.
    void refreshAllObjects();
    // Deletes in the store, in one transaction, the rows the request selects (its predicate
    // must be one SQL can evaluate), applying the delete rules. The context's objects of
    // those rows are dropped and reported as deleted. Returns the deleted rows.
    Result<std::vector<ObjectID>> executeBatchDelete(const FetchRequest& request);

    void addObserver(const std::shared_ptr<ContextObserver>& observer);
    void removeObserver(const ContextObserver* observer);

    struct Key {
        explicit Key() = default;
    };
    Context(Key, std::shared_ptr<StoreFile> store);

private:
    friend class ManagedObject;
    friend class FetchedResultsController;

    struct ObjectKey {
        int root;
        std::int64_t key;
        bool operator==(const ObjectKey&) const = default;
    };
    struct ObjectKeyHash {
        std::size_t operator()(const ObjectKey& k) const {
            return std::hash<std::int64_t>{}(k.key) * 31u + static_cast<std::size_t>(k.root);
        }
    };
    struct OrderKey {
        int root;
        std::int64_t owner;
        int relationship;
        bool operator==(const OrderKey&) const = default;
    };
    struct OrderKeyHash {
        std::size_t operator()(const OrderKey& k) const {
            return (std::hash<std::int64_t>{}(k.owner) * 31u + static_cast<std::size_t>(k.root)) * 31u +
                   static_cast<std::size_t>(k.relationship);
        }
    };

    std::shared_ptr<ManagedObject> instantiate(const EntityDescription& entity);
    void registerInserted(const std::shared_ptr<ManagedObject>& object);
    std::shared_ptr<ManagedObject> registered(const EntityDescription& entity, std::int64_t key) const;
    void unregister(ManagedObject& object);
    // After objects joined the map or saved their changes: a later turn lets go of those nobody
    // holds once enough did, against the map's size.
    void noteReleasable(std::size_t count);
    static bool keepsAlive(const ManagedObject& object);

    // Change bookkeeping.
    void objectDidChange(ManagedObject& object);
    void markRelationshipChanged(ManagedObject& object, int relationship);
    void notePending(ManagedObject& object, int kind);
    // Empties the pending list into the changes it reports.
    ObjectChanges takePendingChanges();
    void schedulePendingProcessing();
    void setDirty(ManagedObject& object, bool inserted, bool updated, bool deleted);
    std::size_t dirtyCount(const EntityDescription& root) const;
    void compactLists();
    void postChanges(const char* name, const ObjectChanges& changes, bool saved);

    // Reading rows.
    struct RowSet;
    std::optional<foundation::Error> readRows(Statement& statement, const EntityDescription& entity, RowSet& rows);
    std::vector<std::shared_ptr<ManagedObject>> materialize(RowSet& rows);
    std::shared_ptr<ManagedObject> objectForKey(const EntityDescription& entity, std::int64_t key);
    void fulfillFault(ManagedObject& object);

    // Relationships.
    std::shared_ptr<ManagedObject> resolveToOne(const ManagedObject& object, int relationship);
    bool setToOne(ManagedObject& object, int relationship, const std::shared_ptr<ManagedObject>& target);
    std::vector<std::shared_ptr<ManagedObject>> members(const ManagedObject& object, int relationship);
    std::size_t memberCount(const ManagedObject& object, int relationship,
                            std::size_t atMost = std::numeric_limits<std::size_t>::max());
    bool addMember(ManagedObject& owner, int relationship, const std::shared_ptr<ManagedObject>& member,
                   std::optional<std::size_t> position);
    bool removeMember(ManagedObject& owner, int relationship, const std::shared_ptr<ManagedObject>& member);
    bool replaceMembers(ManagedObject& owner, int relationship, const std::vector<std::shared_ptr<ManagedObject>>& objects);
    std::optional<foundation::Error> loadMembers(const ManagedObject& owner, int relationship);
    std::int64_t nextOrder(const ManagedObject& owner, int relationship);
    void renumber(ManagedObject& owner, int relationship);
    bool belongsHere(const std::shared_ptr<ManagedObject>& object) const;

    // Deleting.
    void applyDeleteRules(ManagedObject& object);
    std::optional<foundation::Error> validateForSave();
    std::optional<foundation::Error> writeChanges();
    std::optional<foundation::Error> writeInsert(ManagedObject& object);
    std::optional<foundation::Error> writeUpdate(ManagedObject& object);
    std::optional<foundation::Error> writeDelete(ManagedObject& object);
    std::optional<foundation::Error> writeJoinRows(std::vector<ManagedObject*>& objects);
    // The value a save writes to one column of the object's row.
    static std::optional<foundation::Error> bindColumn(Statement& statement, int index, const ManagedObject& object,
                                                       const SchemaMapping::WrittenColumn& column);
    // Whether an update writes the column: the key and the entity never change.
    static bool changedSinceSaved(const ManagedObject& object, const SchemaMapping::WrittenColumn& column);
    static std::optional<foundation::Error> bindAttribute(Statement& statement, int index, const ManagedObject& object,
                                                          std::size_t attribute);
    std::optional<foundation::Error> clearIncoming(const EntityDescription& entity, std::int64_t key);

    // Fetching.
    Result<std::vector<std::shared_ptr<ManagedObject>>> fetchPlan(const QueryCompiler::Plan& plan,
                                                                 const FetchRequest& request);
    bool hasRelevantChanges(const QueryCompiler::Plan& plan) const;
    void addPathCandidates(const QueryCompiler::Plan& plan, std::vector<std::shared_ptr<ManagedObject>>& candidates);

    std::shared_ptr<StoreFile> store_;
    std::unordered_map<ObjectKey, std::shared_ptr<ManagedObject>, ObjectKeyHash> registered_;
    std::vector<std::shared_ptr<ManagedObject>> inserted_;
    std::vector<std::shared_ptr<ManagedObject>> updated_;
    std::vector<std::shared_ptr<ManagedObject>> deleted_;
    std::vector<std::shared_ptr<ManagedObject>> pending_;
    std::vector<std::size_t> dirtyCounts_;
    std::unordered_map<OrderKey, std::int64_t, OrderKeyHash> nextOrder_;
    std::vector<std::weak_ptr<ContextObserver>> observers_;
    std::vector<Statement*> insertStatements_;
    bool processingScheduled_ = false;
    // Objects read, inserted or saved since the last letting go; the next comes once they are
    // half the map (and at least the floor), so that its cost is spread over them.
    static constexpr std::size_t kDropFloor = 512;
    std::size_t releasable_ = 0;
    bool dropScheduled_ = false;
    bool processing_ = false;
};

}  // namespace platform::store
