/*
 * Keeps the live objects of one store in memory, records their unsaved changes and turns both into
 * SQL. Rows become objects in readRows, which hands back the registered object for a key it
 * already knows, so one row has one object per context. A change sets flags on the object and puts
 * it in a change list and a pending list; the pending list is reported on a later main-queue turn
 * or during a save, and save writes the change lists in one transaction. Fetches run a compiled
 * plan and merge unsaved objects into the rows. Saving, fetching, inserting and deleting assert
 * the main thread.
 */
#include "platform/store/Context.h"

#include "platform/store/CaseFolding.h"

#include "platform/dispatch/Queue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UUID.h"
#include "platform/store/Database.h"
#include "platform/store/EntityDescription.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/Model.h"
#include "platform/store/SchemaMapping.h"
#include "platform/store/StoreError.h"
#include "platform/store/StoreFile.h"
#include "platform/store/ValueTransformer.h"

#include <sqlite3.h>

#include <algorithm>
#include <cassert>
#include <functional>
#include <map>
#include <set>
#include <unordered_set>

namespace platform::store {

using foundation::Error;

namespace {

// Passed to notePending as a plain int; a value other than the first two is taken as a delete.
enum PendingKind { PendingInsert, PendingUpdate, PendingDelete };

const RelationshipDescription& relationshipOf(const ManagedObject& object, int index) {
    return object.entity().relationships()[static_cast<std::size_t>(index)];
}

// The relationship must have an inverse, since inverseIndex is used here without a check.
const RelationshipDescription& inverseOf(const RelationshipDescription& r) {
    return r.destinationEntity->relationships()[static_cast<std::size_t>(r.inverseIndex)];
}

// A to-many whose members hold the owner's key in a column of their own.
bool membersHoldKey(const RelationshipDescription& r) { return r.isToMany() && r.hasInverse() && !inverseOf(r).isToMany(); }

void assertMain(const char* where) { dispatch::assertMain(where); }

}  // namespace

struct Context::RowSet {
    // The live object of each row read, in the statement's order.
    std::vector<std::shared_ptr<ManagedObject>> objects;
};

// Contexts are made through make_shared because weak_from_this() and shared_from_this(), used for
// the objects' back links, the queued work and the notifications, need a shared owner. A null
// store gives a null context.
std::shared_ptr<Context> Context::create(std::shared_ptr<StoreFile> store) {
    if (!store) return nullptr;
    return std::make_shared<Context>(Key{}, std::move(store));
}

// Both tables are indexed by the entity's place in the model and sized here once, which is one
// reason why replaceStore asks for a store with the same model.
Context::Context(Key, std::shared_ptr<StoreFile> store) : store_(std::move(store)) {
    const auto count = store_->model()->entities().size();
    dirtyCounts_.assign(count, 0);
    insertStatements_.assign(count, nullptr);
    name = foundation::UUID().uuidString();
}

// Objects may outlive the context in other hands. Cutting their back link makes belongsHere and
// the change tracking treat them as strangers from then on.
Context::~Context() {
    for (auto& entry : registered_) {
        entry.second->registered_ = false;
        entry.second->context_.reset();
    }
}

const Model& Context::model() const { return *store_->model(); }

// MARK: - Objects

std::shared_ptr<ManagedObject> Context::instantiate(const EntityDescription& entity) {
    const ManagedObjectInit init(store_->model(), &entity);
    std::shared_ptr<ManagedObject> object;
    // A factory may give nothing, or an object of another entity. Either way a plain ManagedObject
    // takes its place, so the result is tied to exactly this entity description.
    if (const auto& factory = entity.factory()) object = factory(init);
    if (!object || &object->entity() != &entity) object = std::make_shared<ManagedObject>(init);
    return object;
}

// The map is keyed by the root entity, since an inheritance tree shares one range of keys here.
// Asking for a sub-entity can therefore return an object of a sibling, and a caller that cares
// must test isKindOf, as existingObject does.
std::shared_ptr<ManagedObject> Context::registered(const EntityDescription& entity, std::int64_t key) const {
    auto it = registered_.find(ObjectKey{entity.rootEntity().index(), key});
    return it == registered_.end() ? nullptr : it->second;
}

// Gives a new object its primary key at once, so that relationships can refer to it before it has
// a row. The key, the context link and the map entry come before the change marks, and the callers
// run awakeFromInsert after this, so that what it changes is tracked as part of the insert.
void Context::registerInserted(const std::shared_ptr<ManagedObject>& object) {
    object->key_ = store_->reservePrimaryKey(object->entity());
    object->context_ = weak_from_this();
    object->registered_ = true;
    registered_[ObjectKey{object->entity().rootEntity().index(), object->key_}] = object;
    setDirty(*object, true, false, false);
    notePending(*object, PendingInsert);
    noteReleasable(1);
}

// Counts objects that might be dropped and queues one sweep when they reach the larger of
// kDropFloor and half the map. With 10,000 registered objects and a lower floor that is 5,000, so
// the cost of walking the whole map is spread over many reads.
void Context::noteReleasable(std::size_t count) {
    releasable_ += count;
    if (dropScheduled_ || releasable_ < std::max(kDropFloor, registered_.size() / 2)) return;
    dropScheduled_ = true;
    // On a turn of its own: whatever runs now may still use an object only the map holds.
    dispatch::Queue::main().async([weak = weak_from_this()] {
        if (auto context = weak.lock()) context->dropUnheldObjects();
    });
}

// Tells whether dropping the object would lose something a new read could not give back: unsaved
// changes, a report still due, state it holds itself, or a transient attribute set to something
// other than its default.
bool Context::keepsAlive(const ManagedObject& object) {
    if (object.hasChanges() || object.inPendingList_ || object.holdsStateInMemory()) return true;
    const auto& attributes = object.entity().attributes();
    for (std::size_t a = 0; a < attributes.size(); ++a) {
        if (attributes[a].isStored()) continue;
        const Value& value = object.values_[a];
        if (!value.isNull() && !(value == attributes[a].defaultValue)) return true;
    }
    return false;
}

void Context::dropUnheldObjects() {
    assertMain("store.Context.dropUnheldObjects");
    // Cleared before the walk, so that objects read from here on count towards a sweep of their
    // own.
    dropScheduled_ = false;
    releasable_ = 0;
    for (auto it = registered_.begin(); it != registered_.end();) {
        ManagedObject& object = *it->second;
        // Only the map holds it: nobody can be using it, nor hold it in another thread.
        if (it->second.use_count() == 1 && !keepsAlive(object)) {
            // The links are cut before the erase, because the map holds the last reference and the
            // erase destroys the object.
            object.registered_ = false;
            object.context_.reset();
            it = registered_.erase(it);
        } else {
            ++it;
        }
    }
}

// The caller must hold a reference of its own: the erase can release the map's, and the object is
// still written to afterwards. The pointer comparison keeps a different object registered under
// the same key in its place.
void Context::unregister(ManagedObject& object) {
    auto it = registered_.find(ObjectKey{object.entity().rootEntity().index(), object.key_});
    if (it != registered_.end() && it->second.get() == &object) registered_.erase(it);
    object.registered_ = false;
    object.context_.reset();
}

// Accepts an object while it is live in this context. One that was dropped, reset away, or deleted
// and saved has lost its registration and is refused, even if its key is still known.
bool Context::belongsHere(const std::shared_ptr<ManagedObject>& object) const {
    return object && object->registered_ && object->context_.lock().get() == this;
}

std::shared_ptr<ManagedObject> Context::insertNewObject(std::string_view entityName) {
    assertMain("store.Context.insertNewObject");
    const EntityDescription* entity = model().entity(entityName);
    if (entity == nullptr) return nullptr;
    auto object = instantiate(*entity);
    registerInserted(object);
    object->awakeFromInsert();
    return object;
}

// The object stays outside the context, without a key and untracked, until insertObject takes it
// in. An unknown entity name gives null.
std::shared_ptr<ManagedObject> Context::makeObject(std::string_view entityName) {
    const EntityDescription* entity = model().entity(entityName);
    if (entity == nullptr) return nullptr;
    return instantiate(*entity);
}

// Takes in an object once: a key other than 0 shows that it was registered before, even if it has
// been deleted since. The model must be the same, because the entity's indexes are used to look up
// its table, its counts and its statement.
bool Context::insertObject(const std::shared_ptr<ManagedObject>& object) {
    assertMain("store.Context.insertObject");
    if (!object || object->registered_ || object->key_ != 0 || object->model_ != store_->model()) return false;
    registerInserted(object);
    object->awakeFromInsert();
    return true;
}

// Marks the object first and follows its relationships second, so a cascade that comes back round
// to it finds deleted_ set and stops. The object is loaded beforehand, as the delete rules read
// its slots directly. Deleting it again does nothing.
void Context::deleteObject(const std::shared_ptr<ManagedObject>& object) {
    assertMain("store.Context.deleteObject");
    if (!belongsHere(object) || object->deleted_) return;
    object->ensureLoaded();
    const bool wasInserted = object->inserted_;
    if (wasInserted) {
        // Never stored: nothing to write, so it leaves the change lists altogether.
        setDirty(*object, false, false, false);
        // Set directly, not through setDirty, so a never-stored object adds nothing to the dirty
        // count or the deleted list, while the flag still blocks further use of it.
        object->deleted_ = true;
    } else {
        setDirty(*object, false, false, true);
    }
    notePending(*object, PendingDelete);
    applyDeleteRules(*object);
    if (wasInserted) unregister(*object);
}

// MARK: - Change bookkeeping

void Context::setDirty(ManagedObject& object, bool inserted, bool updated, bool deleted) {
    // The three flags replace the old ones, and the root entity's count moves when the object
    // crosses between clean and dirty: going from updated to deleted leaves it alone. The lists
    // just grow here. An object deleted after an update stays in updated_ until compactLists, and
    // the in-list flags keep it from entering the same list twice.
    const bool wasDirty = object.inserted_ || object.updated_ || object.deleted_;
    object.inserted_ = inserted;
    object.updated_ = updated;
    object.deleted_ = deleted;
    const bool isDirty = inserted || updated || deleted;
    auto& count = dirtyCounts_[static_cast<std::size_t>(object.entity().rootEntity().index())];
    if (wasDirty && !isDirty && count > 0) --count;
    if (!wasDirty && isDirty) ++count;
    if (inserted && !object.inInsertedList_) {
        inserted_.push_back(object.shared_from_this());
        object.inInsertedList_ = true;
    }
    if (updated && !object.inUpdatedList_) {
        updated_.push_back(object.shared_from_this());
        object.inUpdatedList_ = true;
    }
    if (deleted && !object.inDeletedList_) {
        deleted_.push_back(object.shared_from_this());
        object.inDeletedList_ = true;
    }
}

// Counts by root entity, so a changed object of a sibling entity makes this non-zero as well.
// Callers use it as a cautious upper bound.
std::size_t Context::dirtyCount(const EntityDescription& root) const {
    return dirtyCounts_[static_cast<std::size_t>(root.rootEntity().index())];
}

bool Context::hasChanges() const {
    for (const std::size_t count : dirtyCounts_) {
        if (count > 0) return true;
    }
    return false;
}

// An inserted object stays inserted, since its whole row will be written anyway; another one
// becomes updated. Changes to deleted or unregistered objects are not tracked.
void Context::objectDidChange(ManagedObject& object) {
    if (!object.registered_ || object.deleted_) return;
    if (!object.inserted_ && !object.updated_) setDirty(object, false, true, false);
    notePending(object, PendingUpdate);
}

// The flag for the single relationship is what later picks the columns and join rows to write, and
// what addPathCandidates goes by to find objects whose paths have changed.
void Context::markRelationshipChanged(ManagedObject& object, int relationship) {
    object.dirtyRelationships_[static_cast<std::size_t>(relationship)] = 1;
    objectDidChange(object);
}

// The kinds add up on the object, which has a single place in the list. An object inserted,
// changed and deleted in one turn is one entry with three flags, and takePendingChanges decides
// what that amounts to.
void Context::notePending(ManagedObject& object, int kind) {
    switch (kind) {
    case PendingInsert:
        object.pendingInserted_ = true;
        break;
    case PendingUpdate:
        object.pendingUpdated_ = true;
        break;
    default:
        object.pendingDeleted_ = true;
        break;
    }
    if (!object.inPendingList_) {
        pending_.push_back(object.shared_from_this());
        object.inPendingList_ = true;
    }
    schedulePendingProcessing();
}

// However many changes come before the queued turn, they share one report. The weak reference lets
// the context go in the meantime.
void Context::schedulePendingProcessing() {
    if (processingScheduled_) return;
    processingScheduled_ = true;
    dispatch::Queue::main().async([weak = weak_from_this()] {
        if (auto context = weak.lock()) context->processPendingChanges();
    });
}

// processing_ marks that a report is running. A call made from inside one returns at once, and
// changes made by observers queue a later turn, so reports do not nest.
void Context::processPendingChanges() {
    assertMain("store.Context.processPendingChanges");
    processingScheduled_ = false;
    if (processing_ || pending_.empty()) return;
    processing_ = true;
    const ObjectChanges changes = takePendingChanges();
    if (!changes.empty()) postChanges(ObjectsDidChangeNotification, changes, false);
    processing_ = false;
}

// Empties the pending list and puts each object in at most one group. Insert outranks delete and
// delete outranks update: an object both updated and deleted is reported as deleted, and an update
// to an object that has since left the context is dropped.
ObjectChanges Context::takePendingChanges() {
    auto batch = std::move(pending_);
    pending_.clear();
    ObjectChanges changes;
    for (auto& object : batch) {
        object->inPendingList_ = false;
        const bool inserted = object->pendingInserted_;
        const bool updated = object->pendingUpdated_;
        const bool deleted = object->pendingDeleted_;
        object->pendingInserted_ = object->pendingUpdated_ = object->pendingDeleted_ = false;
        if (inserted) {
            // Inserted and deleted again before anyone heard of it: nothing happened.
            if (object->inserted_ && object->registered_) changes.inserted.push_back(object);
        } else if (deleted) {
            changes.deleted.push_back(object);
        } else if (updated && object->registered_ && !object->deleted_) {
            changes.updated.push_back(object);
        }
    }
    return changes;
}

void Context::postChanges(const char* notificationName, const ObjectChanges& changes, bool saved) {
    // Held for the whole round, as a listener may let go of the last other reference to the
    // context.
    auto self = shared_from_this();
    foundation::NotificationCenter::defaultCenter().post(notificationName, std::any(self),
                                                         {{InsertedObjectsKey, changes.inserted},
                                                          {UpdatedObjectsKey, changes.updated},
                                                          {DeletedObjectsKey, changes.deleted}});
    // A copy, so that observers may add or remove others while being called. One removed during
    // the round is still told, as long as it is alive. Expired entries are swept out of the real
    // list afterwards.
    auto observers = observers_;
    for (auto& weak : observers) {
        if (auto observer = weak.lock()) {
            if (saved) {
                observer->contextDidSave(*this, changes);
            } else {
                observer->contextObjectsDidChange(*this, changes);
            }
        }
    }
    std::erase_if(observers_, [](const std::weak_ptr<ContextObserver>& weak) { return weak.expired(); });
}

// Observers are held weakly, so whoever adds one must keep it alive. Adding the same one twice has
// no effect.
void Context::addObserver(const std::shared_ptr<ContextObserver>& observer) {
    if (!observer) return;
    for (const auto& weak : observers_) {
        if (weak.lock() == observer) return;
    }
    observers_.push_back(observer);
}

// Sweeps out expired observers along with the one named.
void Context::removeObserver(const ContextObserver* observer) {
    std::erase_if(observers_, [observer](const std::weak_ptr<ContextObserver>& weak) {
        auto locked = weak.lock();
        return !locked || locked.get() == observer;
    });
}

// Drops entries whose flags have moved on, so that save meets each object in a single list. An
// object updated and then deleted leaves updated_ here and is written as a delete alone. Clearing
// the in-list flag lets an object enter the list again later.
void Context::compactLists() {
    std::erase_if(inserted_, [](const std::shared_ptr<ManagedObject>& o) {
        if (o->inserted_ && o->registered_) return false;
        o->inInsertedList_ = false;
        return true;
    });
    std::erase_if(updated_, [](const std::shared_ptr<ManagedObject>& o) {
        if (o->updated_ && o->registered_ && !o->deleted_ && !o->inserted_) return false;
        o->inUpdatedList_ = false;
        return true;
    });
    std::erase_if(deleted_, [](const std::shared_ptr<ManagedObject>& o) {
        if (o->deleted_ && o->registered_) return false;
        o->inDeletedList_ = false;
        return true;
    });
}

// Filters without tidying, since the list can hold stale entries between saves. updatedObjects and
// deletedObjects do the same, with the tests that compactLists uses for their lists.
std::vector<std::shared_ptr<ManagedObject>> Context::insertedObjects() const {
    std::vector<std::shared_ptr<ManagedObject>> result;
    for (const auto& o : inserted_) {
        if (o->inserted_ && o->registered_) result.push_back(o);
    }
    return result;
}

std::vector<std::shared_ptr<ManagedObject>> Context::updatedObjects() const {
    std::vector<std::shared_ptr<ManagedObject>> result;
    for (const auto& o : updated_) {
        if (o->updated_ && o->registered_ && !o->deleted_ && !o->inserted_) result.push_back(o);
    }
    return result;
}

std::vector<std::shared_ptr<ManagedObject>> Context::deletedObjects() const {
    std::vector<std::shared_ptr<ManagedObject>> result;
    for (const auto& o : deleted_) {
        if (o->deleted_ && o->registered_) result.push_back(o);
    }
    return result;
}

// MARK: - Reading rows

std::optional<Error> Context::readRows(Statement& statement, const EntityDescription& entity, RowSet& rows) {
    // Expects the table's select list: the key in column 0, the entity name in column 1 where the
    // table has one, and the rest at the positions the schema gives for each attribute and
    // relationship. A statement with other columns would fill objects with the wrong values.
    const auto& table = store_->schema().table(entity);
    const EntityDescription& root = entity.rootEntity();
    const int rootIndex = root.index();
    // Objects are filled straight from the statement's columns. Their awakeFromFetch runs once
    // the statement is done, since it may fetch (and so reuse a cached statement).
    std::vector<ManagedObject*> fresh;
    int rc;
    while ((rc = statement.step()) == SQLITE_ROW) {
        const std::int64_t key = statement.integer(0);
        const EntityDescription* rowEntity = &root;
        if (table.hasEntityColumn) {
            const std::string_view name = statement.text(1);
            rowEntity = rowEntity->name() == name ? rowEntity : model().entity(name);
            // A row of an entity this model does not know is not ours to show.
            if (rowEntity == nullptr || &rowEntity->rootEntity() != &root) continue;
        }
        // A loaded object wins over its row, so unsaved changes and values read earlier stay as
        // they are. A fault is filled in place instead, which keeps the pointers held elsewhere
        // valid.
        auto live = registered_.find(ObjectKey{rootIndex, key});
        if (live != registered_.end() && !live->second->fault_) {
            rows.objects.push_back(live->second);
            continue;
        }
        const bool isFresh = live == registered_.end();
        std::shared_ptr<ManagedObject> object = isFresh ? instantiate(*rowEntity) : live->second;
        ManagedObject& target = *object;
        // The object's own entity decides the columns, since a row fetched through a parent entity
        // may belong to a sub-entity that has more of them.
        const auto& columns = table.of(target.entity());
        const auto& attributes = target.entity().attributes();
        for (std::size_t a = 0; a < attributes.size(); ++a) {
            const int c = columns.attributeColumn[a];
            // There is no column for this attribute, so the value already in the object stays.
            if (c < 0) continue;
            Value& value = target.values_[a];
            target.encoded_[a] = 0;
            if (statement.isNull(c)) {
                value = Value();
                continue;
            }
            switch (attributes[a].type) {
            case AttributeType::String:
                value = Value(statement.text(c));
                break;
            case AttributeType::Integer:
                value = Value(statement.integer(c));
                break;
            case AttributeType::Boolean:
                value = Value(statement.integer(c) != 0);
                break;
            case AttributeType::Double:
            case AttributeType::Date:
                value = Value(statement.real(c));
                break;
            case AttributeType::Data:
                value = Value(statement.blob(c));
                break;
            case AttributeType::Transformable:
                // Kept as the stored bytes and flagged. The transformer is not run here, and
                // bindAttribute writes the bytes back unchanged while the flag stands.
                value = Value(statement.blob(c));
                target.encoded_[a] = 1;
                break;
            }
        }
        for (std::size_t r = 0; r < target.relationships_.size(); ++r) {
            // A to-many list read while the object was a fault may already hold changes.
            const int fk = columns.foreignKeyColumn[r];
            if (fk < 0) continue;
            auto& slot = target.relationships_[r];
            // A target of 0 stands for no object throughout this code, which fits because
            // objectForKey takes no key below 1. A null place also reads as 0.
            slot.target = statement.isNull(fk) ? 0 : statement.integer(fk);
            const int order = columns.orderColumn[r];
            slot.order = order >= 0 && !statement.isNull(order) ? statement.integer(order) : 0;
        }
        target.fault_ = false;
        // A new object joins the map as soon as it is filled, so that a later row or a fetch made
        // by awakeFromFetch finds it instead of making a second one. A refilled fault is
        // registered already and is not awakened again.
        if (isFresh) {
            target.key_ = key;
            target.saved_ = true;
            target.context_ = weak_from_this();
            target.registered_ = true;
            registered_.emplace(ObjectKey{rootIndex, key}, object);
            fresh.push_back(&target);
        }
        rows.objects.push_back(std::move(object));
    }
    statement.reset();
    if (!fresh.empty()) noteReleasable(fresh.size());
    // The raw pointers hold because rows.objects still owns each of these objects.
    for (ManagedObject* object : fresh) object->awakeFromFetch();
    // rc is the result that ended the loop. Anything but SQLITE_DONE is an error, though objects
    // read before it stay registered and loaded.
    if (rc != SQLITE_DONE) return store_->database().error(rc, "Fetch failed");
    return std::nullopt;
}

std::vector<std::shared_ptr<ManagedObject>> Context::materialize(RowSet& rows) { return std::move(rows.objects); }

// Looks in memory first and reads the one row otherwise. The result may be a fault, may be marked
// deleted and may be of another entity in the same tree, so callers test for what matters to them.
// Keys of 0 or less mean no object, and a failed read gives null too.
std::shared_ptr<ManagedObject> Context::objectForKey(const EntityDescription& entity, std::int64_t key) {
    if (key <= 0) return nullptr;
    if (auto live = registered(entity, key)) return live;
    const auto& table = store_->schema().table(entity);
    auto statement = store_->database().cached("SELECT " + table.selectList + " FROM " + table.quotedName +
                                               " t0 WHERE t0.\"_pk\" = ?");
    if (!statement) return nullptr;
    statement.value()->bindInteger(1, key);
    RowSet rows;
    if (readRows(*statement.value(), entity, rows)) return nullptr;
    auto objects = materialize(rows);
    return objects.empty() ? nullptr : objects.front();
}

// Loads a fault by querying its key. readRows finds this object registered and fills it in place,
// so the returned rows themselves are not needed.
void Context::fulfillFault(ManagedObject& object) {
    if (!object.fault_) return;
    const auto& table = store_->schema().table(object.entity());
    auto statement = store_->database().cached("SELECT " + table.selectList + " FROM " + table.quotedName +
                                               " t0 WHERE t0.\"_pk\" = ?");
    RowSet rows;
    if (statement) {
        statement.value()->bindInteger(1, object.key_);
        if (!readRows(*statement.value(), object.entity(), rows)) {
            materialize(rows);
            if (!object.fault_) return;
        }
    }
    // The row is gone (or unreadable): the object has nothing left to show.
    object.fault_ = false;
    // Where no statement could be prepared the object stays registered, since nothing was learned
    // about its row.
    if (rows.objects.empty() && statement) unregister(object);
}

// MARK: - Relationships

std::shared_ptr<ManagedObject> Context::resolveToOne(const ManagedObject& object, int relationship) {
    object.ensureLoaded();
    const std::int64_t key = object.relationships_[static_cast<std::size_t>(relationship)].target;
    if (key == 0) return nullptr;
    return objectForKey(*relationshipOf(object, relationship).destinationEntity, key);
}

// Sets one end of a relationship and brings the other end in line, so both agree in memory without
// a save. The checks come before the first change, so a false result means that nothing was
// touched. A null target clears the relationship.
bool Context::setToOne(ManagedObject& object, int relationship, const std::shared_ptr<ManagedObject>& target) {
    assertMain("store.ManagedObject.setToOne");
    const auto& r = relationshipOf(object, relationship);
    if (object.deleted_) return false;
    if (target && (!belongsHere(target) || target->deleted_ || !target->entity().isKindOf(*r.destinationEntity))) {
        return false;
    }
    object.ensureLoaded();
    auto& slot = object.relationships_[static_cast<std::size_t>(relationship)];
    const std::int64_t newKey = target ? target->key_ : 0;
    // Setting the same target again is no change: it marks nothing and keeps the object's place in
    // an ordered list.
    if (slot.target == newKey) return true;
    const std::int64_t oldKey = slot.target;
    std::int64_t newOrder = 0;
    if (r.hasInverse()) {
        const auto& inverse = inverseOf(r);
        if (inverse.isToMany()) {
            if (oldKey != 0) {
                // An old owner that is not in memory needs nothing: when its list is read later,
                // loadMembers leaves out members whose unsaved target has moved on.
                if (auto old = registered(*r.destinationEntity, oldKey)) {
                    auto& members = old->relationships_[static_cast<std::size_t>(inverse.index)];
                    // A list that is not loaded is left alone for the same reason. The owner is
                    // marked either way, so that it is reported as updated.
                    if (members.loaded) std::erase(members.members, object.key_);
                    markRelationshipChanged(*old, inverse.index);
                }
            }
            if (target) {
                // Taken before slot.target changes below, so that the object does not count among
                // the members whose places it must follow.
                if (inverse.isOrdered()) newOrder = nextOrder(*target, inverse.index);
                auto& members = target->relationships_[static_cast<std::size_t>(inverse.index)];
                if (members.loaded) members.members.push_back(object.key_);
                markRelationshipChanged(*target, inverse.index);
            }
        } else {
            // In a one-to-one up to four objects change. With a1 paired to b1 and a2 to b2,
            // setting a1 to b2 clears b1's link to a1, then a2's link to b2, and finally joins b2
            // and a1.
            if (oldKey != 0) {
                if (auto old = objectForKey(*r.destinationEntity, oldKey)) {
                    old->ensureLoaded();
                    auto& back = old->relationships_[static_cast<std::size_t>(inverse.index)];
                    if (back.target == object.key_) {
                        back.target = 0;
                        markRelationshipChanged(*old, inverse.index);
                    }
                }
            }
            if (target) {
                target->ensureLoaded();
                auto& back = target->relationships_[static_cast<std::size_t>(inverse.index)];
                if (back.target != 0 && back.target != object.key_) {
                    // The target's former partner loses it.
                    if (auto partner = objectForKey(*inverse.destinationEntity, back.target)) {
                        partner->ensureLoaded();
                        auto& partnerSlot = partner->relationships_[static_cast<std::size_t>(r.index)];
                        if (partnerSlot.target == target->key_) {
                            partnerSlot.target = 0;
                            markRelationshipChanged(*partner, r.index);
                        }
                    }
                }
                back.target = object.key_;
                markRelationshipChanged(*target, inverse.index);
            }
        }
    }
    slot.target = newKey;
    slot.order = newOrder;
    markRelationshipChanged(object, relationship);
    return true;
}

// Hands out rising places for the end of an ordered list. The first call finds the highest place
// among stored rows and unsaved members, and later calls count on from the remembered number: with
// a highest place of 7 it returns 8 and stores 9, and the next call returns 9.
std::int64_t Context::nextOrder(const ManagedObject& owner, int relationship) {
    const OrderKey key{owner.entity().rootEntity().index(), owner.key_, relationship};
    auto it = nextOrder_.find(key);
    if (it != nextOrder_.end()) return it->second++;
    const auto& r = relationshipOf(owner, relationship);
    std::int64_t maximum = 0;
    // An owner without a row has no stored members, so the query is left out and its unsaved
    // members alone decide.
    if (owner.saved_) {
        const auto& table = store_->schema().table(*r.destinationEntity);
        const auto& columns = table.of(*r.destinationEntity);
        const int fk = columns.foreignKeyColumn[static_cast<std::size_t>(r.inverseIndex)];
        const int order = columns.orderColumn[static_cast<std::size_t>(r.inverseIndex)];
        auto rows = store_->database().query(
            "SELECT max(" + SchemaMapping::quote(table.columns[static_cast<std::size_t>(order)].name) + ") FROM " +
                table.quotedName + " WHERE " + SchemaMapping::quote(table.columns[static_cast<std::size_t>(fk)].name) +
                " = ?",
            {Value(owner.key_)});
        if (rows && !rows.value().empty()) maximum = rows.value()[0][0].integer().value_or(0);
    }
    const auto consider = [&](const std::vector<std::shared_ptr<ManagedObject>>& list) {
        for (const auto& o : list) {
            if (!o->registered_ || !o->entity().isKindOf(*r.destinationEntity)) continue;
            const auto& slot = o->relationships_[static_cast<std::size_t>(r.inverseIndex)];
            if (slot.target == owner.key_) maximum = std::max(maximum, slot.order);
        }
    };
    // Unsaved members can stand above the highest stored place. Their order comes from the slot in
    // memory, which may differ from the row.
    consider(inserted_);
    consider(updated_);
    nextOrder_[key] = maximum + 2;
    return maximum + 1;
}

// Fills the slot with the members' keys once; later calls return at once, and the methods that
// change relationships keep a loaded list up to date. Members need not be in memory, as keys are
// enough. On an error the slot stays unloaded and the next call tries again.
std::optional<Error> Context::loadMembers(const ManagedObject& owner, int relationship) {
    auto& slot = owner.relationships_[static_cast<std::size_t>(relationship)];
    if (slot.loaded) return std::nullopt;
    const auto& r = relationshipOf(owner, relationship);
    Database& db = store_->database();
    std::vector<std::int64_t> keys;
    if (membersHoldKey(r)) {
        struct Member {
            std::int64_t key;
            std::int64_t order;
        };
        std::vector<Member> found;
        const auto& table = store_->schema().table(*r.destinationEntity);
        const auto& columns = table.of(*r.destinationEntity);
        const auto inverseSlot = static_cast<std::size_t>(r.inverseIndex);
        const int fk = columns.foreignKeyColumn[inverseSlot];
        const int order = columns.orderColumn[inverseSlot];
        const int rootIndex = r.destinationEntity->rootEntity().index();
        if (owner.saved_) {
            std::string sql = "SELECT \"_pk\"";
            if (order >= 0) sql += ", " + SchemaMapping::quote(table.columns[static_cast<std::size_t>(order)].name);
            sql += " FROM " + table.quotedName + " WHERE " +
                   SchemaMapping::quote(table.columns[static_cast<std::size_t>(fk)].name) + " = ?";
            auto prepared = db.cached(sql, true);
            if (!prepared) return prepared.error();
            Statement& statement = *prepared.value();
            statement.bindInteger(1, owner.key_);
            int rc;
            while ((rc = statement.step()) == SQLITE_ROW) {
                const std::int64_t key = statement.integer(0);
                std::int64_t place = order >= 0 ? statement.integer(1) : 0;
                if (auto live = registered_.find(ObjectKey{rootIndex, key});
                    live != registered_.end() && !live->second->fault_) {
                    // Unsaved changes decide for the objects that have them.
                    const auto& memberSlot = live->second->relationships_[inverseSlot];
                    // A stored member that was deleted or given to another owner in memory is
                    // skipped. One that still belongs here takes its place from memory, since
                    // renumber may have changed it without a save.
                    if (live->second->deleted_ || memberSlot.target != owner.key_) continue;
                    place = memberSlot.order;
                }
                found.push_back({key, place});
            }
            statement.reset();
            if (rc != SQLITE_DONE) return db.error(rc, "Reading members failed");
        }
        // Unsaved members the store does not know of yet; rows already found are skipped.
        std::vector<Member> pending;
        const auto addPending = [&](const std::vector<std::shared_ptr<ManagedObject>>& list) {
            for (const auto& o : list) {
                if (!o->registered_ || o->deleted_ || !o->entity().isKindOf(*r.destinationEntity)) continue;
                const auto& memberSlot = o->relationships_[inverseSlot];
                if (memberSlot.target == owner.key_) pending.push_back({o->key_, memberSlot.order});
            }
        };
        addPending(inserted_);
        addPending(updated_);
        if (!pending.empty()) {
            std::unordered_set<std::int64_t> seen;
            seen.reserve(found.size() + pending.size());
            for (const auto& m : found) seen.insert(m.key);
            for (const auto& m : pending) {
                if (seen.insert(m.key).second) found.push_back(m);
            }
        }
        // Ordered lists go by place and fall back on the key where places are equal. Other lists
        // go by key, so the result does not depend on the order in which rows and unsaved objects
        // were found.
        std::sort(found.begin(), found.end(), [&](const Member& a, const Member& b) {
            if (r.isOrdered() && a.order != b.order) return a.order < b.order;
            return a.key < b.key;
        });
        keys.reserve(found.size());
        for (const auto& m : found) keys.push_back(m.key);
    } else if (owner.saved_) {
        // Reached for a many-to-many and for a list without an inverse, whose keys are in a join
        // table. sourceSide says which of the two columns is the owner's. The place is kept for
        // the source side, so seen from the other side the list goes by key.
        bool sourceSide = true;
        const auto* join = store_->schema().joinTable(r, sourceSide);
        if (join == nullptr) return StoreError::make(StoreErrorCode::InvalidModel, "No join table for " + r.name);
        const std::string sql = sourceSide ? "SELECT \"dst\" FROM " + join->quotedName + " WHERE \"src\" = ? ORDER BY \"ord\", \"dst\""
                                           : "SELECT \"src\" FROM " + join->quotedName + " WHERE \"dst\" = ? ORDER BY \"src\"";
        auto rows = db.query(sql, {Value(owner.key_)});
        if (!rows) return rows.error();
        for (const auto& row : rows.value()) keys.push_back(row[0].integer().value_or(0));
    }
    slot.members = std::move(keys);
    slot.loaded = true;
    return std::nullopt;
}

// Gives the live objects in list order, leaving out deleted ones and keys that lead to no object.
// The result is a copy, so a caller may change the relationship while walking it.
std::vector<std::shared_ptr<ManagedObject>> Context::members(const ManagedObject& owner, int relationship) {
    if (loadMembers(owner, relationship)) return {};
    const auto& r = relationshipOf(owner, relationship);
    const auto& keys = owner.relationships_[static_cast<std::size_t>(relationship)].members;
    std::size_t missing = 0;
    for (const std::int64_t key : keys) {
        if (!registered(*r.destinationEntity, key)) ++missing;
    }
    // With 17 or more members missing from memory they are read in one query; up to 16 are read
    // singly below. The query is there to fill the map, so its rows are let go and the loop then
    // finds the objects registered.
    if (missing > 16 && membersHoldKey(r) && owner.saved_) {
        // Read the members in one query rather than one by one.
        const auto& table = store_->schema().table(*r.destinationEntity);
        const int fk = table.of(*r.destinationEntity).foreignKeyColumn[static_cast<std::size_t>(r.inverseIndex)];
        auto statement = store_->database().cached("SELECT " + table.selectList + " FROM " + table.quotedName +
                                                   " t0 WHERE t0." +
                                                   SchemaMapping::quote(table.columns[static_cast<std::size_t>(fk)].name) +
                                                   " = ?");
        if (statement) {
            statement.value()->bindInteger(1, owner.key_);
            RowSet rows;
            if (!readRows(*statement.value(), *r.destinationEntity, rows)) materialize(rows);
        }
    }
    std::vector<std::shared_ptr<ManagedObject>> result;
    result.reserve(keys.size());
    // Copied because objectForKey may run awakeFromFetch, which could change the list being
    // walked.
    const std::vector<std::int64_t> snapshot = keys;
    for (const std::int64_t key : snapshot) {
        auto object = objectForKey(*r.destinationEntity, key);
        if (object && !object->deleted_) result.push_back(std::move(object));
    }
    return result;
}

// Counts up to atMost without making objects. The quick way asks the store; otherwise the keys are
// loaded and counted in memory, leaving out members known to be deleted.
std::size_t Context::memberCount(const ManagedObject& owner, int relationship, std::size_t atMost) {
    const auto& r = relationshipOf(owner, relationship);
    const bool limited = atMost < static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max());
    // Without unsaved objects of the members' entity the stored rows are the members: they are
    // counted through the foreign key's index instead of reading every key.
    if (!owner.relationships_[static_cast<std::size_t>(relationship)].loaded && membersHoldKey(r) && owner.saved_ &&
        !owner.inserted_ && dirtyCount(*r.destinationEntity) == 0) {
        const auto& table = store_->schema().table(*r.destinationEntity);
        const int fk = table.of(*r.destinationEntity).foreignKeyColumn[static_cast<std::size_t>(r.inverseIndex)];
        const std::string rows = " FROM " + table.quotedName + " WHERE " +
                                 SchemaMapping::quote(table.columns[static_cast<std::size_t>(fk)].name) + " = ?";
        // A limited count stops at its limit instead of walking every index entry of the owner.
        auto prepared = store_->database().cached(limited ? "SELECT count(*) FROM (SELECT 1" + rows + " LIMIT ?)"
                                                          : "SELECT count(*)" + rows);
        if (prepared) {
            Statement& statement = *prepared.value();
            statement.bindInteger(1, owner.key_);
            // With 500 members and atMost 100 the inner select stops after 100 entries, and the
            // count is 100.
            if (limited) statement.bindInteger(2, static_cast<std::int64_t>(atMost));
            const bool counted = statement.step() == SQLITE_ROW;
            const auto count = counted ? statement.integer(0) : 0;
            statement.reset();
            // If the count query gives no row, the list of keys below is used instead.
            if (counted) return std::min(static_cast<std::size_t>(count), atMost);
        }
    }
    if (loadMembers(owner, relationship)) return 0;
    std::size_t count = 0;
    for (const std::int64_t key : owner.relationships_[static_cast<std::size_t>(relationship)].members) {
        if (count >= atMost) break;
        auto live = registered(*r.destinationEntity, key);
        // A key without a live object counts as a member, since an object with an unsaved delete
        // would still be registered.
        if (!live || !live->deleted_) ++count;
    }
    return count;
}

// Rewrites the places as 1, 2, 3 and so on in list order, marking just the members whose place
// differs. A list with the places 1, 3, 2 keeps its first member, gives the other two 2 and 3, and
// leaves 4 as the next free place.
void Context::renumber(ManagedObject& owner, int relationship) {
    const auto& r = relationshipOf(owner, relationship);
    // A copy, as reading a member may run awakeFromFetch, which could change the list.
    const auto keys = owner.relationships_[static_cast<std::size_t>(relationship)].members;
    std::int64_t place = 0;
    for (const std::int64_t key : keys) {
        ++place;
        auto member = objectForKey(*r.destinationEntity, key);
        if (!member) continue;
        member->ensureLoaded();
        auto& slot = member->relationships_[static_cast<std::size_t>(r.inverseIndex)];
        if (slot.order != place) {
            slot.order = place;
            markRelationshipChanged(*member, r.inverseIndex);
        }
    }
    nextOrder_[OrderKey{owner.entity().rootEntity().index(), owner.key_, relationship}] = place + 1;
    markRelationshipChanged(owner, relationship);
}

// position counts in the list without the member, because a member already there is taken out
// first, and a position past the end means the end. In an ordered [a, b, c], adding a at 1 gives
// [b, a, c]. Without a position a member that is already in the list stays where it is.
bool Context::addMember(ManagedObject& owner, int relationship, const std::shared_ptr<ManagedObject>& member,
                        std::optional<std::size_t> position) {
    assertMain("store.ManagedObject.addToMany");
    const auto& r = relationshipOf(owner, relationship);
    if (!belongsHere(member) || owner.deleted_ || member->deleted_ || !member->entity().isKindOf(*r.destinationEntity)) {
        return false;
    }
    if (membersHoldKey(r)) {
        // Setting the member's to-one makes the whole link, including the owner's list if that is
        // loaded. What remains is to move the member to the wanted place, which matters for
        // ordered lists alone.
        if (!setToOne(*member, r.inverseIndex, owner.shared_from_this())) return false;
        if (position && r.isOrdered()) {
            if (loadMembers(owner, relationship)) return false;
            auto& keys = owner.relationships_[static_cast<std::size_t>(relationship)].members;
            std::erase(keys, member->key_);
            keys.insert(keys.begin() + static_cast<std::ptrdiff_t>(std::min(*position, keys.size())), member->key_);
            renumber(owner, relationship);
        }
        return true;
    }
    // The list must be loaded before it is marked as changed: writeJoinRows replaces the owner's
    // stored rows by this list, so marking an unloaded one would wipe them out at the next save.
    if (loadMembers(owner, relationship)) return false;
    auto& keys = owner.relationships_[static_cast<std::size_t>(relationship)].members;
    auto it = std::find(keys.begin(), keys.end(), member->key_);
    if (it != keys.end()) {
        if (!position) return true;
        keys.erase(it);
    }
    const std::size_t place = position ? std::min(*position, keys.size()) : keys.size();
    keys.insert(keys.begin() + static_cast<std::ptrdiff_t>(place), member->key_);
    markRelationshipChanged(owner, relationship);
    if (r.hasInverse()) {
        // The other end is loaded and changed in the same way, because it too is marked and then
        // written from its own list.
        if (loadMembers(*member, r.inverseIndex)) return false;
        auto& back = member->relationships_[static_cast<std::size_t>(r.inverseIndex)].members;
        if (std::find(back.begin(), back.end(), owner.key_) == back.end()) back.push_back(owner.key_);
        markRelationshipChanged(*member, r.inverseIndex);
    }
    return true;
}

// False can also mean that the member was not in the list, in which case nothing is marked. Where
// the member holds the owner's key, clearing its to-one does all the work, and setToOne updates
// the owner's list.
bool Context::removeMember(ManagedObject& owner, int relationship, const std::shared_ptr<ManagedObject>& member) {
    assertMain("store.ManagedObject.removeFromMany");
    const auto& r = relationshipOf(owner, relationship);
    if (!belongsHere(member) || owner.deleted_) return false;
    if (membersHoldKey(r)) {
        member->ensureLoaded();
        if (member->relationships_[static_cast<std::size_t>(r.inverseIndex)].target != owner.key_) return false;
        return setToOne(*member, r.inverseIndex, nullptr);
    }
    if (loadMembers(owner, relationship)) return false;
    auto& keys = owner.relationships_[static_cast<std::size_t>(relationship)].members;
    auto it = std::find(keys.begin(), keys.end(), member->key_);
    if (it == keys.end()) return false;
    keys.erase(it);
    markRelationshipChanged(owner, relationship);
    if (r.hasInverse()) {
        if (loadMembers(*member, r.inverseIndex)) return false;
        std::erase(member->relationships_[static_cast<std::size_t>(r.inverseIndex)].members, owner.key_);
        markRelationshipChanged(*member, r.inverseIndex);
    }
    return true;
}

bool Context::replaceMembers(ManagedObject& owner, int relationship,
                             const std::vector<std::shared_ptr<ManagedObject>>& objects) {
    const auto& r = relationshipOf(owner, relationship);
    // The whole new list is checked before the first change, so a null, deleted or unsuitable
    // object leaves the old members as they were.
    for (const auto& object : objects) {
        if (!belongsHere(object) || object->deleted_ || !object->entity().isKindOf(*r.destinationEntity)) return false;
    }
    // Surplus members leave first, then each object is put in, at its own index if the list is
    // ordered. Going from an ordered [a, b] to [b, c], a leaves, b goes to 0 and c to 1.
    for (const auto& current : members(owner, relationship)) {
        if (std::find(objects.begin(), objects.end(), current) == objects.end()) removeMember(owner, relationship, current);
    }
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const std::optional<std::size_t> position = r.isOrdered() ? std::optional<std::size_t>(i) : std::nullopt;
        if (!addMember(owner, relationship, objects[i], position)) return false;
    }
    return true;
}

// MARK: - Deleting

void Context::applyDeleteRules(ManagedObject& object) {
    // Carries out the delete rules in memory, so that a save finds the affected objects already
    // marked. Deny is passed over here and tested in validateForSave, by which time the objects in
    // the way may have been deleted as well.
    const auto& relationships = object.entity().relationships();
    for (std::size_t i = 0; i < relationships.size(); ++i) {
        const auto& r = relationships[i];
        const int index = static_cast<int>(i);
        if (r.deleteRule == DeleteRule::Deny) continue;
        if (r.isToMany()) {
            // A list without an inverse needs no work: its members hold no link back, and
            // writeDelete removes its join rows.
            if (r.deleteRule == DeleteRule::Nullify && !r.hasInverse()) continue;
            for (const auto& member : members(object, index)) {
                if (r.deleteRule == DeleteRule::Cascade) {
                    // Objects already marked as deleted are left out by members() and refused by
                    // deleteObject, so cascades that form a circle come to an end.
                    deleteObject(member);
                } else if (!inverseOf(r).isToMany()) {
                    member->ensureLoaded();
                    auto& slot = member->relationships_[static_cast<std::size_t>(r.inverseIndex)];
                    if (slot.target == object.key_) {
                        slot.target = 0;
                        slot.order = 0;
                        markRelationshipChanged(*member, r.inverseIndex);
                    }
                } else {
                    // Loaded before it is marked, since the member's join rows are written from
                    // this list.
                    if (loadMembers(*member, r.inverseIndex)) continue;
                    std::erase(member->relationships_[static_cast<std::size_t>(r.inverseIndex)].members, object.key_);
                    markRelationshipChanged(*member, r.inverseIndex);
                }
            }
            continue;
        }
        const std::int64_t key = object.relationships_[i].target;
        if (key == 0) continue;
        if (r.deleteRule == DeleteRule::Cascade) {
            if (auto target = objectForKey(*r.destinationEntity, key); target && !target->deleted_) deleteObject(target);
            continue;
        }
        // A reference without an inverse sits in the deleted object's own row and goes with it.
        if (!r.hasInverse()) continue;
        const auto& inverse = inverseOf(r);
        if (inverse.isToMany()) {
            // A target that is not in memory need not be read: when its list is loaded later,
            // deleted members are left out.
            if (auto target = registered(*r.destinationEntity, key)) {
                auto& slot = target->relationships_[static_cast<std::size_t>(inverse.index)];
                if (slot.loaded) std::erase(slot.members, object.key_);
                markRelationshipChanged(*target, inverse.index);
            }
        } else if (auto target = objectForKey(*r.destinationEntity, key)) {
            target->ensureLoaded();
            auto& slot = target->relationships_[static_cast<std::size_t>(inverse.index)];
            if (slot.target == object.key_) {
                slot.target = 0;
                markRelationshipChanged(*target, inverse.index);
            }
        }
    }
}

// MARK: - Saving

std::optional<Error> Context::validateForSave() {
    // Checks what goes into the object's own columns: stored attributes and to-one links that are
    // not optional. To-many relationships are not checked, even when they are marked as mandatory.
    const auto checkValues = [&](ManagedObject& object) -> std::optional<Error> {
        const auto& entity = object.entity();
        for (const auto& a : entity.attributes()) {
            if (a.optional || !a.isStored()) continue;
            if (object.attributeValue(a.index).isNull()) {
                return StoreError::make(StoreErrorCode::MissingMandatoryValue,
                                        "The attribute " + entity.name() + "." + a.name + " has no value");
            }
        }
        for (const auto& r : entity.relationships()) {
            if (r.optional || r.isToMany()) continue;
            if (object.relationships_[static_cast<std::size_t>(r.index)].target == 0) {
                return StoreError::make(StoreErrorCode::MissingMandatoryValue,
                                        "The relationship " + entity.name() + "." + r.name + " has no object");
            }
        }
        return std::nullopt;
    };
    for (const auto& object : inserted_) {
        if (auto error = checkValues(*object)) return error;
    }
    for (const auto& object : updated_) {
        if (auto error = checkValues(*object)) return error;
    }
    // Deny is judged on the state at the time of saving. members() and the deleted_ test leave out
    // objects that are going too, so an owner and the objects it holds can be deleted in one save,
    // in whichever order the calls came.
    for (const auto& object : deleted_) {
        const auto& relationships = object->entity().relationships();
        for (std::size_t i = 0; i < relationships.size(); ++i) {
            const auto& r = relationships[i];
            if (r.deleteRule != DeleteRule::Deny) continue;
            bool related = false;
            if (r.isToMany()) {
                related = !members(*object, static_cast<int>(i)).empty();
            } else if (auto target = resolveToOne(*object, static_cast<int>(i))) {
                related = !target->deleted_;
            }
            if (related) {
                return StoreError::make(StoreErrorCode::DeleteDenied, "Cannot delete " + object->entity().name() +
                                                                          " while its " + r.name + " holds objects");
            }
        }
    }
    return std::nullopt;
}

// Binds one attribute value. A transformable goes through its named transformer unless it is null
// or still in the stored form that readRows left. A missing transformer, or one that gives
// nothing, makes the save fail instead of writing an empty value.
std::optional<Error> Context::bindAttribute(Statement& statement, int index, const ManagedObject& object,
                                            std::size_t attribute) {
    const auto& description = object.entity().attributes()[attribute];
    const Value& value = object.values_[attribute];
    if (description.type != AttributeType::Transformable || value.isNull() || object.encoded_[attribute] != 0) {
        statement.bind(index, value);
        return std::nullopt;
    }
    auto transformer = ValueTransformer::valueTransformer(description.transformerName);
    std::optional<Bytes> bytes;
    if (transformer) bytes = transformer->transformedValue(value);
    if (!bytes) {
        return StoreError::make(StoreErrorCode::TransformFailed, "Cannot store " + object.entity().name() + "." +
                                                                     description.name + " through " +
                                                                     description.transformerName);
    }
    // The bytes live no longer than this call while the statement steps later, so the binding
    // cannot rely on them staying in place.
    statement.bindBlob(index, bytes->data(), bytes->size(), true);
    return std::nullopt;
}

// Gives the value for one written column. writeInsert and writeUpdate both come through here, so
// inserted and updated rows are filled by the same rules.
std::optional<Error> Context::bindColumn(Statement& statement, int index, const ManagedObject& object,
                                         const SchemaMapping::WrittenColumn& column) {
    using Source = SchemaMapping::WrittenColumn::Source;
    switch (column.source) {
    case Source::Key:
        statement.bindInteger(index, object.key_);
        break;
    case Source::Entity:
        statement.bindText(index, object.entity().name());
        break;
    case Source::Attribute:
        return bindAttribute(statement, index, object, column.slot);
    case Source::Folded:
        // The folded copy is worked out from the attribute in the same slot whenever it is
        // written. fold() returns a temporary that is destroyed before the statement runs. A value
        // that is not a string is stored as null.
        if (const std::string* text = object.values_[column.slot].string()) {
            statement.bindText(index, CaseFolding::fold(*text), /*transient=*/true);
        } else {
            statement.bindNull(index);
        }
        break;
    case Source::ForeignKey:
    case Source::Order: {
        const auto& slot = object.relationships_[column.slot];
        // Without a target both the key and the place are null, so a place left over in the slot
        // is not stored.
        if (slot.target == 0) {
            statement.bindNull(index);
        } else {
            statement.bindInteger(index, column.source == Source::ForeignKey ? slot.target : slot.order);
        }
        break;
    }
    }
    return std::nullopt;
}

// An attribute and its folded copy share a slot and so are written together, as are a foreign key
// and its place. The primary key and the entity name are fixed once the row exists, hence false
// for both.
bool Context::changedSinceSaved(const ManagedObject& object, const SchemaMapping::WrittenColumn& column) {
    using Source = SchemaMapping::WrittenColumn::Source;
    switch (column.source) {
    case Source::Attribute:
    case Source::Folded:
        return object.dirtyAttributes_[column.slot] != 0;
    case Source::ForeignKey:
    case Source::Order:
        return object.dirtyRelationships_[column.slot] != 0;
    case Source::Key:
    case Source::Entity:
        break;
    }
    return false;
}

// Uses one prepared statement per entity, kept in insertStatements_ so that a large save does not
// look it up for each object. Values are bound in the order of columns.written, which insertSql
// must match. The reset after an error leaves the statement ready for the next object.
std::optional<Error> Context::writeInsert(ManagedObject& object) {
    const auto& entity = object.entity();
    const auto& columns = store_->schema().table(entity).of(entity);
    Statement*& cached = insertStatements_[static_cast<std::size_t>(entity.index())];
    if (cached == nullptr) {
        auto statement = store_->database().cached(columns.insertSql, true);
        if (!statement) return statement.error();
        cached = statement.value();
    }
    Statement& s = *cached;
    int p = 1;
    for (const auto& column : columns.written) {
        if (auto error = bindColumn(s, p++, object, column)) {
            s.reset();
            return error;
        }
    }
    const int rc = s.step();
    s.reset();
    if (rc != SQLITE_DONE) return store_->database().error(rc, "Cannot insert into " + entity.name());
    return std::nullopt;
}

// Writes the changed columns alone, so the stored values of the others stand. If an attribute with
// a folded copy is the one change, there are two assignments: parameters 1 and 2 are their values,
// and the key becomes parameter 3.
std::optional<Error> Context::writeUpdate(ManagedObject& object) {
    const auto& entity = object.entity();
    const auto& table = store_->schema().table(entity);
    // One walk picks the changed columns; their names and their values both follow it.
    std::vector<const SchemaMapping::WrittenColumn*> changed;
    std::string assignments;
    for (const auto& column : table.of(entity).written) {
        if (!changedSinceSaved(object, column)) continue;
        if (!changed.empty()) assignments += ", ";
        assignments += column.quotedName + " = ?";
        changed.push_back(&column);
    }
    // An owner that was marked because its member list changed may have no column of its own to
    // write. That is not an error.
    if (changed.empty()) return std::nullopt;
    auto statement = store_->database().cached("UPDATE " + table.quotedName + " SET " + assignments + " WHERE \"_pk\" = ?");
    if (!statement) return statement.error();
    Statement& s = *statement.value();
    int p = 1;
    for (const auto* column : changed) {
        if (auto error = bindColumn(s, p++, object, *column)) {
            s.reset();
            return error;
        }
    }
    // p stands one past the last value here, which is the place of the key in the WHERE clause.
    s.bindInteger(p, object.key_);
    const int rc = s.step();
    s.reset();
    if (rc != SQLITE_DONE) return store_->database().error(rc, "Cannot update " + entity.name());
    return std::nullopt;
}

// Removes references to the key through relationships without an inverse, which the delete rules
// cannot trace back from the deleted object. The whole model is searched for them: lists lose
// their join rows and to-one columns become null.
std::optional<Error> Context::clearIncoming(const EntityDescription& entity, std::int64_t key) {
    Database& db = store_->database();
    for (const auto& source : model().entities()) {
        for (const auto& r : source->relationships()) {
            // Sub-entities list inherited relationships too. Comparing sourceEntity handles each
            // relationship once, at the entity that declares it.
            if (r.sourceEntity != source.get() || r.hasInverse() || !entity.isKindOf(*r.destinationEntity)) continue;
            if (r.isToMany()) {
                bool sourceSide = true;
                const auto* join = store_->schema().joinTable(r, sourceSide);
                if (join == nullptr) continue;
                if (auto error = db.execute("DELETE FROM " + join->quotedName + " WHERE \"dst\" = ?", {Value(key)})) {
                    return error;
                }
            } else {
                const auto& table = store_->schema().table(*source);
                const int fk = table.of(*source).foreignKeyColumn[static_cast<std::size_t>(r.index)];
                const std::string column = SchemaMapping::quote(table.columns[static_cast<std::size_t>(fk)].name);
                if (auto error = db.execute("UPDATE " + table.quotedName + " SET " + column + " = NULL WHERE " + column +
                                                " = ?",
                                            {Value(key)})) {
                    return error;
                }
            }
        }
    }
    return std::nullopt;
}

// Deletes the row, then the object's join rows on whichever side it stands, then the one-way
// references to it. Lists whose members hold the key are passed over, as the delete rules have
// dealt with those members.
std::optional<Error> Context::writeDelete(ManagedObject& object) {
    const auto& entity = object.entity();
    const auto& table = store_->schema().table(entity);
    Database& db = store_->database();
    if (auto error = db.execute("DELETE FROM " + table.quotedName + " WHERE \"_pk\" = ?", {Value(object.key_)})) {
        return error;
    }
    for (const auto& r : entity.relationships()) {
        if (!r.isToMany() || membersHoldKey(r)) continue;
        bool sourceSide = true;
        const auto* join = store_->schema().joinTable(r, sourceSide);
        if (join == nullptr) continue;
        if (auto error = db.execute("DELETE FROM " + join->quotedName + (sourceSide ? " WHERE \"src\" = ?" : " WHERE \"dst\" = ?"),
                                    {Value(object.key_)})) {
            return error;
        }
    }
    return clearIncoming(entity, object.key_);
}

// Replaces the stored join rows of each changed list by the list in memory. Lists whose members
// hold the key have no join rows and are left out; their links are written with the members' own
// columns.
std::optional<Error> Context::writeJoinRows(std::vector<ManagedObject*>& objects) {
    Database& db = store_->database();
    struct Pending {
        ManagedObject* object;
        const RelationshipDescription* relationship;
        const SchemaMapping::JoinTable* join;
        bool sourceSide;
    };
    std::vector<Pending> work;
    for (ManagedObject* object : objects) {
        for (const auto& r : object->entity().relationships()) {
            if (!r.isToMany() || membersHoldKey(r) || object->dirtyRelationships_[static_cast<std::size_t>(r.index)] == 0) {
                continue;
            }
            bool sourceSide = true;
            const auto* join = store_->schema().joinTable(r, sourceSide);
            if (join != nullptr) work.push_back({object, &r, join, sourceSide});
        }
    }
    // The deletes for all lists come before the first insert. Where both ends of a many-to-many
    // changed, deleting for the second end after inserting for the first would remove rows just
    // written.
    for (const auto& w : work) {
        if (auto error = db.execute("DELETE FROM " + w.join->quotedName + (w.sourceSide ? " WHERE \"src\" = ?" : " WHERE \"dst\" = ?"),
                                    {Value(w.object->key_)})) {
            return error;
        }
    }
    for (const auto& w : work) {
        const auto& keys = w.object->relationships_[static_cast<std::size_t>(w.relationship->index)].members;
        const std::string sql = "INSERT OR IGNORE INTO " + w.join->quotedName + " (\"src\", \"dst\", \"ord\") VALUES (?, ?, ?)";
        for (std::size_t i = 0; i < keys.size(); ++i) {
            // A member that is being deleted in the same save gets no row. One that is not in
            // memory cannot have been marked as deleted here, so it is written.
            if (auto live = registered(*w.relationship->destinationEntity, keys[i]); live && live->deleted_) continue;
            std::vector<Value> row;
            // The pair is stored as source and destination, whichever end is being written. The
            // list index is the place, so the third member gets 2, but it is written from the
            // source end of an ordered join alone; otherwise the place is null.
            row.emplace_back(w.sourceSide ? w.object->key_ : keys[i]);
            row.emplace_back(w.sourceSide ? keys[i] : w.object->key_);
            if (w.sourceSide && w.join->ordered) {
                row.emplace_back(static_cast<std::int64_t>(i));
            } else {
                row.emplace_back();
            }
            if (auto error = db.execute(sql, row)) return error;
        }
    }
    return std::nullopt;
}

// Rows are written first, then the join rows that refer to them, and deletes come last. By then
// the updates have let go of the deleted objects, and clearIncoming also catches one-way
// references written a moment earlier.
std::optional<Error> Context::writeChanges() {
    std::vector<ManagedObject*> changed;
    for (const auto& object : inserted_) {
        if (auto error = writeInsert(*object)) return error;
        changed.push_back(object.get());
    }
    for (const auto& object : updated_) {
        if (auto error = writeUpdate(*object)) return error;
        changed.push_back(object.get());
    }
    if (auto error = writeJoinRows(changed)) return error;
    for (const auto& object : deleted_) {
        if (auto error = writeDelete(*object)) return error;
    }
    return std::nullopt;
}

// Writes the unsaved changes in one transaction. If a step fails, the transaction is rolled back
// and the objects stay marked as changed, so a later save tries them again. The pending report
// goes out whether the save worked or not, unless this call comes from inside a report.
std::optional<Error> Context::save() {
    assertMain("store.Context.save");
    // The pending changes are reported once they are in the file (or the save failed): whatever
    // shows them as they are reported, a list on the screen or a host, never shows a row that
    // the process dying right then would lose. Inside a report they wait for the next turn.
    const bool reporting = !processing_;
    ObjectChanges unreported;
    if (reporting) {
        // A call to processPendingChanges from code that runs during the save, such as
        // awakeFromFetch, now returns at once and cannot send a report before the commit.
        processing_ = true;
        unreported = takePendingChanges();
    }
    const auto report = [&] {
        if (!reporting) return;
        if (!unreported.empty()) postChanges(ObjectsDidChangeNotification, unreported, false);
        processing_ = false;
    };
    const auto failed = [&](Error error) {
        report();
        return std::optional<Error>(std::move(error));
    };
    // With nothing to write there is no transaction and no DidSave notification, but a report that
    // is due still goes out.
    if (!hasChanges()) {
        report();
        return std::nullopt;
    }
    compactLists();
    if (auto error = validateForSave()) return failed(std::move(*error));
    Database& db = store_->database();
    if (auto error = db.begin()) return failed(std::move(*error));
    if (auto error = writeChanges()) {
        db.rollback();
        return failed(std::move(*error));
    }
    if (auto error = db.commit()) {
        db.rollback();
        return failed(std::move(*error));
    }

    // The lists are emptied before anyone is told. Observers may change objects during the reports
    // below, and those changes must land in fresh lists and belong to the next save.
    ObjectChanges changes;
    changes.inserted = std::move(inserted_);
    changes.updated = std::move(updated_);
    changes.deleted = std::move(deleted_);
    inserted_.clear();
    updated_.clear();
    deleted_.clear();
    std::fill(dirtyCounts_.begin(), dirtyCounts_.end(), 0);
    const auto clean = [](ManagedObject& object) {
        object.inserted_ = object.updated_ = object.deleted_ = false;
        object.inInsertedList_ = object.inUpdatedList_ = object.inDeletedList_ = false;
        std::fill(object.dirtyAttributes_.begin(), object.dirtyAttributes_.end(), 0);
        std::fill(object.dirtyRelationships_.begin(), object.dirtyRelationships_.end(), 0);
    };
    for (auto& object : changes.inserted) {
        clean(*object);
        // From here on the object is known to have a row, so its members and their places are
        // looked up in the store as well as in memory.
        object->saved_ = true;
    }
    for (auto& object : changes.updated) clean(*object);
    for (auto& object : changes.deleted) {
        clean(*object);
        // Once its delete is saved the object no longer belongs to the context. changes keeps it
        // alive for the notifications that follow.
        unregister(*object);
    }
    // Listeners hear of the changed objects first and of the save second, both after the commit.
    report();
    postChanges(DidSaveNotification, changes, true);
    // These objects were kept in memory by their unsaved changes and can be dropped from now on.
    noteReleasable(changes.inserted.size() + changes.updated.size());
    return std::nullopt;
}

// MARK: - Fetching

bool Context::hasRelevantChanges(const QueryCompiler::Plan& plan) const {
    // An unsaved change in the fetched tree, or in one that a key path crosses, counts even if it
    // has nothing to do with the predicate. A needless yes costs a merge in memory, while a no
    // lets the stored rows stand.
    if (dirtyCount(*plan.entity) > 0) return true;
    for (const EntityDescription* root : plan.pathRoots) {
        if (dirtyCount(*root) > 0) return true;
    }
    return false;
}

void Context::addPathCandidates(const QueryCompiler::Plan& plan, std::vector<std::shared_ptr<ManagedObject>>& candidates) {
    // An unsaved change to an object a key path passes through can make objects match that
    // the store does not select: walk back from each such object along the inverses.
    for (const auto& path : plan.paths) {
        // For a path owner.address.city, depth 1 takes changed owners whose address was set, and
        // depth 2 takes changed addresses whose city was set. Each is then followed back to the
        // objects that the path starts from.
        for (std::size_t depth = 1; depth <= path.hops.size(); ++depth) {
            const RelationshipDescription& arriving = *path.hops[depth - 1];
            // Short of the end, the link to the next hop must have changed; at the end, the
            // attribute or relationship that the path names. For transient and computed values the
            // flags are not consulted, and the object counts as relevant.
            const auto relevant = [&](const ManagedObject& object) {
                if (depth < path.hops.size()) {
                    return object.dirtyRelationships_[static_cast<std::size_t>(path.hops[depth]->index)] != 0;
                }
                switch (path.target) {
                case QueryCompiler::Path::Target::Attribute: {
                    const auto& attribute = object.entity().attributes()[static_cast<std::size_t>(path.index)];
                    return !attribute.isStored() || object.dirtyAttributes_[static_cast<std::size_t>(path.index)] != 0;
                }
                case QueryCompiler::Path::Target::Relationship:
                    return object.dirtyRelationships_[static_cast<std::size_t>(path.index)] != 0;
                case QueryCompiler::Path::Target::Computed:
                    return true;
                }
                return true;
            };
            // A copy, since following the inverses can fetch objects whose awakeFromFetch may add
            // to updated_.
            auto list = updated_;
            for (const auto& changed : list) {
                if (!changed->updated_ || !changed->registered_ || !changed->entity().isKindOf(*arriving.destinationEntity) ||
                    !relevant(*changed)) {
                    continue;
                }
                std::vector<std::shared_ptr<ManagedObject>> level{changed};
                // i runs from depth - 1 down to 0 and replaces the level by the objects one hop
                // nearer the start. The same object can be reached by several ways; fetchPlan
                // drops the repeats.
                for (std::size_t i = depth; i-- > 0;) {
                    const RelationshipDescription& hop = *path.hops[i];
                    std::vector<std::shared_ptr<ManagedObject>> previous;
                    for (const auto& object : level) {
                        if (inverseOf(hop).isToMany()) {
                            for (auto& m : members(*object, hop.inverseIndex)) previous.push_back(std::move(m));
                        } else if (auto back = resolveToOne(*object, hop.inverseIndex)) {
                            previous.push_back(std::move(back));
                        }
                    }
                    level = std::move(previous);
                }
                for (auto& object : level) candidates.push_back(std::move(object));
            }
        }
    }
}

Result<std::vector<std::shared_ptr<ManagedObject>>> Context::fetch(const FetchRequest& request) {
    assertMain("store.Context.fetch");
    auto plan = QueryCompiler::compile(model(), store_->schema(), request);
    if (!plan) return plan.error();
    return fetchPlan(plan.value(), request);
}

// Takes rows from SQL and corrects them by what is unsaved. Without relevant changes the rows
// stand, apart from a predicate or sort that SQL could not do. Otherwise they are tested again
// where needed, changed objects are added, and the result is sorted and sliced in memory.
Result<std::vector<std::shared_ptr<ManagedObject>>> Context::fetchPlan(const QueryCompiler::Plan& plan,
                                                                       const FetchRequest& request) {
    const bool pending = request.includesPendingChanges && hasRelevantChanges(plan);
    const std::size_t limit = request.fetchLimit;
    const std::size_t offset = request.fetchOffset;
    std::string sql = plan.selectSql();
    std::vector<Value> parameters = plan.parameters;
    bool slicedInSql = false;
    // SQL may cut the page when it also filters and sorts and no unsaved change is to be merged;
    // cutting earlier would lose objects that belong on the page. A limit of 0 means no limit,
    // which SQLite is told with -1.
    if (plan.predicateInSql && plan.sortInSql && !pending && (limit > 0 || offset > 0)) {
        sql += " LIMIT ? OFFSET ?";
        parameters.emplace_back(limit > 0 ? static_cast<std::int64_t>(limit) : std::int64_t{-1});
        parameters.emplace_back(static_cast<std::int64_t>(offset));
        slicedInSql = true;
    } else if (plan.predicateInSql && plan.sortInSql && pending && !plan.hasJoins && limit > 0) {
        // Only this entity's unsaved objects can differ from their rows: that many more rows
        // are enough to fill the page after merging them.
        sql += " LIMIT ?";
        // With offset 20, limit 10 and 3 changed objects, 33 rows are read: even if all 3 drop
        // out, 30 are left to cut the page from.
        parameters.emplace_back(static_cast<std::int64_t>(offset + limit + dirtyCount(*plan.entity)));
    }
    bool fullScan = false;
    if (pending && plan.hasJoins && plan.pathWithoutInverse) {
        // Without inverses there is no way back from a changed object: test every row.
        fullScan = true;
        // Compiled again without the predicate, sort or limits. The original plan's predicate is
        // then applied to each object in the loop below.
        FetchRequest all(request.entityName);
        all.includesSubentities = request.includesSubentities;
        auto everything = QueryCompiler::compile(model(), store_->schema(), all);
        if (!everything) return everything.error();
        sql = everything.value().selectSql();
        parameters = everything.value().parameters;
    }

    auto statement = store_->database().cached(sql);
    if (!statement) return statement.error();
    // SQLite numbers its parameters from 1, the vector from 0.
    for (std::size_t i = 0; i < parameters.size(); ++i) statement.value()->bind(static_cast<int>(i + 1), parameters[i]);
    RowSet rows;
    if (auto error = readRows(*statement.value(), *plan.entity, rows)) return *error;
    auto objects = materialize(rows);

    std::vector<std::shared_ptr<ManagedObject>> result;
    result.reserve(objects.size());
    if (!pending) {
        for (auto& object : objects) {
            if (plan.predicateInSql || QueryCompiler::matches(plan, *object)) result.push_back(std::move(object));
        }
    } else {
        std::unordered_set<const ManagedObject*> seen;
        for (auto& object : objects) {
            if (object->deleted_) continue;
            // An unchanged object in a plan without joins was judged correctly by SQL. With joins
            // the change may be in another object along the path, so each row is tested again.
            const bool test = fullScan || !plan.predicateInSql || plan.hasJoins || object->hasChanges();
            if (test && !QueryCompiler::matches(plan, *object)) continue;
            seen.insert(object.get());
            result.push_back(std::move(object));
        }
        // These are objects that have no row yet, or whose stored row did not match although their
        // present values may. Those already taken from the rows are skipped through seen.
        std::vector<std::shared_ptr<ManagedObject>> candidates;
        for (const auto& o : inserted_) {
            if (o->inserted_ && o->registered_) candidates.push_back(o);
        }
        for (const auto& o : updated_) {
            if (o->updated_ && o->registered_) candidates.push_back(o);
        }
        if (plan.hasJoins && !fullScan) addPathCandidates(plan, candidates);
        for (auto& object : candidates) {
            if (object->deleted_ || seen.count(object.get()) != 0 || !QueryCompiler::matches(plan, *object)) continue;
            seen.insert(object.get());
            result.push_back(std::move(object));
        }
    }

    // Merging breaks the order that SQL gave, so the result is sorted again. The sort values are
    // worked out once for each object, which keeps the comparisons from reading attributes and
    // following paths over and over.
    if (pending || !plan.sortInSql) {
        struct Entry {
            std::vector<Value> values;
            std::int64_t key;
            std::shared_ptr<ManagedObject> object;
        };
        std::vector<Entry> entries;
        entries.reserve(result.size());
        // The braces are evaluated from left to right, so the sort values and the key are read
        // before the object is moved away.
        for (auto& object : result) entries.push_back({QueryCompiler::sortValues(plan, *object), object->key_, std::move(object)});
        std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
            return QueryCompiler::compareSortValues(plan, a.values, a.key, b.values, b.key) < 0;
        });
        result.clear();
        for (auto& entry : entries) result.push_back(std::move(entry.object));
    }
    // Left out where SQL has cut the page already, as the offset would then be applied twice. An
    // offset at or past the end gives an empty result.
    if (!slicedInSql && (offset > 0 || limit > 0)) {
        if (offset >= result.size()) {
            result.clear();
        } else {
            result.erase(result.begin(), result.begin() + static_cast<std::ptrdiff_t>(offset));
            if (limit > 0 && result.size() > limit) result.resize(limit);
        }
    }
    return result;
}

// Counts in SQL when the store can judge the predicate and nothing unsaved matters; otherwise it
// runs the fetch and counts the objects, so both ways respect the request's limit and offset.
Result<std::size_t> Context::count(const FetchRequest& request) {
    assertMain("store.Context.count");
    auto plan = QueryCompiler::compile(model(), store_->schema(), request);
    if (!plan) return plan.error();
    const auto& p = plan.value();
    if (p.predicateInSql && !(request.includesPendingChanges && hasRelevantChanges(p))) {
        auto rows = store_->database().query(p.countSql(), p.parameters);
        if (!rows) return rows.error();
        std::size_t total = static_cast<std::size_t>(rows.value()[0][0].integer().value_or(0));
        // 25 matches with offset 20 and limit 10 count as 5. An offset of 30 gives 0, where a
        // plain unsigned subtraction would wrap round to a huge number.
        total = total > request.fetchOffset ? total - request.fetchOffset : 0;
        if (request.fetchLimit > 0) total = std::min(total, request.fetchLimit);
        return total;
    }
    auto objects = fetchPlan(p, request);
    if (!objects) return objects.error();
    return objects.value().size();
}

std::shared_ptr<ManagedObject> Context::existingObject(const ObjectID& id) {
    assertMain("store.Context.existingObject");
    const EntityDescription* entity = model().entity(id.entityName());
    if (entity == nullptr) return nullptr;
    auto object = objectForKey(*entity, id.key());
    // The lookup goes by root entity and key, so it can find an object of a sibling of the entity
    // named in the id. That counts as not existing, as does an object with an unsaved delete.
    if (!object || !object->entity().isKindOf(*entity) || object->deleted_) return nullptr;
    return object;
}

// The result has one place per key, in the same order, with null where no loaded object was found,
// so callers can match the two by index. A repeated key gives the same object twice. Objects with
// an unsaved delete are not filtered out.
std::vector<std::shared_ptr<ManagedObject>> Context::objectsWithKeys(const EntityDescription& entity,
                                                                      const std::vector<std::int64_t>& keys) {
    assertMain("store.Context.objectsWithKeys");
    std::vector<std::int64_t> missing;
    for (const std::int64_t key : keys) {
        auto live = registered(entity, key);
        // Faults are read together with the missing objects, in one query, instead of one by one
        // at their first use.
        if (key > 0 && (!live || live->fault_)) missing.push_back(key);
    }
    if (!missing.empty()) {
        const auto& table = store_->schema().table(entity);
        std::string list;
        for (std::size_t i = 0; i < missing.size(); ++i) list += i == 0 ? "?" : ", ?";
        // One statement per batch length: callers read in batches of a fixed size.
        auto statement = store_->database().cached("SELECT " + table.selectList + " FROM " + table.quotedName +
                                                   " t0 WHERE t0.\"_pk\" IN (" + list + ")");
        if (statement) {
            for (std::size_t i = 0; i < missing.size(); ++i) {
                statement.value()->bindInteger(static_cast<int>(i + 1), missing[i]);
            }
            RowSet rows;
            readRows(*statement.value(), entity, rows);
        }
    }
    std::vector<std::shared_ptr<ManagedObject>> result;
    result.reserve(keys.size());
    for (const std::int64_t key : keys) {
        auto live = registered(entity, key);
        result.push_back(live && !live->fault_ ? std::move(live) : nullptr);
    }
    return result;
}

// MARK: - Whole-context operations

void Context::reset() {
    // Forgets the objects and their unsaved changes without writing them. Objects still held
    // elsewhere are cut off from the context and lose their change flags. No notification is
    // posted; observers get contextDidReset instead.
    assertMain("store.Context.reset");
    for (auto& entry : registered_) {
        ManagedObject& object = *entry.second;
        object.registered_ = false;
        object.context_.reset();
        object.inserted_ = object.updated_ = object.deleted_ = false;
        object.inInsertedList_ = object.inUpdatedList_ = object.inDeletedList_ = object.inPendingList_ = false;
        object.pendingInserted_ = object.pendingUpdated_ = object.pendingDeleted_ = false;
    }
    // An object deleted before it was ever saved is in pending_ but no longer in the map, so the
    // loop above does not reach it.
    for (auto& object : pending_) object->inPendingList_ = false;
    registered_.clear();
    releasable_ = 0;
    inserted_.clear();
    updated_.clear();
    deleted_.clear();
    pending_.clear();
    nextOrder_.clear();
    std::fill(dirtyCounts_.begin(), dirtyCounts_.end(), 0);
    // Observers are called last, when the context is empty and can be used again from inside the
    // call. The copy allows them to add or remove observers meanwhile.
    auto observers = observers_;
    for (auto& weak : observers) {
        if (auto observer = weak.lock()) observer->contextDidReset(*this);
    }
}

// The new store must have the same model, since counts and statements go by its entity indexes; an
// assertion tests this. The reset follows because the keys and values held in memory came from the
// old store and need not fit the new one.
void Context::replaceStore(std::shared_ptr<StoreFile> store) {
    assertMain("store.Context.replaceStore");
    assert(store && store->model() == store_->model());
    store_ = std::move(store);
    // Prepared on the connection that is gone.
    std::fill(insertStatements_.begin(), insertStatements_.end(), nullptr);
    reset();
}

// Turns unchanged stored objects into faults, so that their next use reads the row again while
// pointers to them stay valid. Objects with unsaved changes keep their values, and ones that were
// never stored have no row to read.
void Context::refreshAllObjects() {
    assertMain("store.Context.refreshAllObjects");
    for (auto& entry : registered_) {
        ManagedObject& object = *entry.second;
        if (object.hasChanges() || !object.saved_) continue;
        object.fault_ = true;
        for (auto& slot : object.relationships_) {
            slot.loaded = false;
            slot.members.clear();
        }
    }
    // The highest stored places may have changed along with the rows, so nextOrder asks for them
    // again.
    nextOrder_.clear();
}

// Deletes straight in the store and follows the delete rules with SQL instead of loading objects.
// The request is judged on the stored rows, so unsaved changes have no say in the choice. Memory
// is brought in line after the commit, and the ids of the deleted rows are returned, cascades
// included.
Result<std::vector<ObjectID>> Context::executeBatchDelete(const FetchRequest& request) {
    assertMain("store.Context.executeBatchDelete");
    auto compiled = QueryCompiler::compile(model(), store_->schema(), request);
    if (!compiled) return compiled.error();
    const auto& plan = compiled.value();
    // Unlike fetchPlan, this has no second way that tests objects in memory, so a predicate that
    // SQL cannot judge is an error.
    if (!plan.predicateInSql) {
        return StoreError::make(StoreErrorCode::InvalidArgument,
                                "A batch delete needs a predicate the store can evaluate: " +
                                    (request.predicate ? request.predicate->description() : std::string()));
    }
    Database& db = store_->database();
    std::string sql = plan.keySql();
    std::vector<Value> parameters = plan.parameters;
    if (request.fetchLimit > 0 || request.fetchOffset > 0) {
        sql += " LIMIT ? OFFSET ?";
        parameters.emplace_back(request.fetchLimit > 0 ? static_cast<std::int64_t>(request.fetchLimit) : std::int64_t{-1});
        parameters.emplace_back(static_cast<std::int64_t>(request.fetchOffset));
    }
    auto selected = db.query(sql, parameters);
    if (!selected) return selected.error();

    // The keys to be deleted, grouped by the index of their root entity. It keeps the cascade from
    // going round in circles and serves the clean-up in memory afterwards.
    std::map<int, std::set<std::int64_t>> doomed;
    const auto keysOf = [&](const std::string& query, std::int64_t key) -> Result<std::vector<std::int64_t>> {
        auto rows = db.query(query, {Value(key)});
        if (!rows) return rows.error();
        std::vector<std::int64_t> keys;
        for (const auto& row : rows.value()) {
            // A null link comes back as a row too and is skipped here.
            if (auto k = row[0].integer()) keys.push_back(*k);
        }
        return keys;
    };
    // Deletes one batch of keys of an entity and calls itself for cascades. Keys already in doomed
    // are dropped at the start, so two rows that cascade to each other are each handled once. An
    // error goes up to the first caller, which rolls back what was done so far.
    std::function<std::optional<Error>(const EntityDescription&, const std::vector<std::int64_t>&)> remove =
        [&](const EntityDescription& entity, const std::vector<std::int64_t>& keys) -> std::optional<Error> {
        auto& gone = doomed[entity.rootEntity().index()];
        std::vector<std::int64_t> fresh;
        for (const std::int64_t key : keys) {
            if (gone.insert(key).second) fresh.push_back(key);
        }
        if (fresh.empty()) return std::nullopt;
        // The relationships of these rows: the entity's own (with inherited ones) and those its
        // sub-entities declare.
        std::vector<const RelationshipDescription*> relationships;
        for (const auto& r : entity.relationships()) relationships.push_back(&r);
        for (const EntityDescription* sub : entity.selfAndDescendants()) {
            if (sub == &entity) continue;
            for (const auto& r : sub->relationships()) {
                // A relationship that a sub-entity inherits is added once, where it is declared,
                // so its statements are not run again for each level below.
                if (r.sourceEntity == sub) relationships.push_back(&r);
            }
        }
        for (const RelationshipDescription* r : relationships) {
            const EntityDescription& source = *r->sourceEntity;
            std::vector<std::int64_t> related;
            const auto& sourceTable = store_->schema().table(source);
            if (!r->isToMany()) {
                const int fk = sourceTable.of(source).foreignKeyColumn[static_cast<std::size_t>(r->index)];
                const std::string column = SchemaMapping::quote(sourceTable.columns[static_cast<std::size_t>(fk)].name);
                // The link is held in the row to be deleted, so it is read while that row still
                // exists.
                for (const std::int64_t key : fresh) {
                    auto found = keysOf("SELECT " + column + " FROM " + sourceTable.quotedName + " WHERE \"_pk\" = ?", key);
                    if (!found) return found.error();
                    related.insert(related.end(), found.value().begin(), found.value().end());
                }
                // In a one-to-one the partner's row has a column pointing back, which would go on
                // naming the deleted key if it were not cleared.
                if (r->deleteRule == DeleteRule::Nullify && r->hasInverse() && !inverseOf(*r).isToMany()) {
                    const auto& destination = store_->schema().table(*r->destinationEntity);
                    const int back = destination.of(*r->destinationEntity).foreignKeyColumn[static_cast<std::size_t>(r->inverseIndex)];
                    const std::string backColumn = SchemaMapping::quote(destination.columns[static_cast<std::size_t>(back)].name);
                    for (const std::int64_t key : fresh) {
                        if (auto error = db.execute("UPDATE " + destination.quotedName + " SET " + backColumn +
                                                        " = NULL WHERE " + backColumn + " = ?",
                                                    {Value(key)})) {
                            return error;
                        }
                    }
                }
            } else if (membersHoldKey(*r)) {
                const auto& destination = store_->schema().table(*r->destinationEntity);
                const auto& columns = destination.of(*r->destinationEntity);
                const int back = columns.foreignKeyColumn[static_cast<std::size_t>(r->inverseIndex)];
                const int order = columns.orderColumn[static_cast<std::size_t>(r->inverseIndex)];
                const std::string backColumn = SchemaMapping::quote(destination.columns[static_cast<std::size_t>(back)].name);
                for (const std::int64_t key : fresh) {
                    auto found = keysOf("SELECT \"_pk\" FROM " + destination.quotedName + " WHERE " + backColumn + " = ?", key);
                    if (!found) return found.error();
                    related.insert(related.end(), found.value().begin(), found.value().end());
                    if (r->deleteRule == DeleteRule::Nullify) {
                        // Under Nullify the members stay as rows, without an owner and, in an
                        // ordered list, without a place.
                        std::string set = backColumn + " = NULL";
                        if (order >= 0) {
                            set += ", " + SchemaMapping::quote(destination.columns[static_cast<std::size_t>(order)].name) + " = NULL";
                        }
                        if (auto error = db.execute("UPDATE " + destination.quotedName + " SET " + set + " WHERE " +
                                                        backColumn + " = ?",
                                                    {Value(key)})) {
                            return error;
                        }
                    }
                }
            } else {
                bool sourceSide = true;
                const auto* join = store_->schema().joinTable(*r, sourceSide);
                if (join == nullptr) continue;
                const std::string mine = sourceSide ? "\"src\"" : "\"dst\"";
                const std::string theirs = sourceSide ? "\"dst\"" : "\"src\"";
                for (const std::int64_t key : fresh) {
                    // Read before the delete below, since a cascade needs the keys that these join
                    // rows hold.
                    auto found = keysOf("SELECT " + theirs + " FROM " + join->quotedName + " WHERE " + mine + " = ?", key);
                    if (!found) return found.error();
                    related.insert(related.end(), found.value().begin(), found.value().end());
                    if (auto error = db.execute("DELETE FROM " + join->quotedName + " WHERE " + mine + " = ?", {Value(key)})) {
                        return error;
                    }
                }
            }
            if (related.empty()) continue;
            // One related row is enough to stop the whole batch: the error leads to a rollback,
            // which also undoes deletes already made for other rows.
            if (r->deleteRule == DeleteRule::Deny) {
                return StoreError::make(StoreErrorCode::DeleteDenied,
                                        "Cannot delete " + source.name() + " while its " + r->name + " holds objects");
            }
            if (r->deleteRule == DeleteRule::Cascade) {
                if (auto error = remove(*r->destinationEntity, related)) return error;
            }
        }
        const auto& table = store_->schema().table(entity);
        for (const std::int64_t key : fresh) {
            if (auto error = clearIncoming(entity, key)) return error;
            if (auto error = db.execute("DELETE FROM " + table.quotedName + " WHERE \"_pk\" = ?", {Value(key)})) {
                return error;
            }
        }
        return std::nullopt;
    };

    std::vector<std::int64_t> keys;
    for (const auto& row : selected.value()) {
        if (auto key = row[0].integer()) keys.push_back(*key);
    }
    if (auto error = db.begin()) return *error;
    if (auto error = remove(*plan.entity, keys)) {
        db.rollback();
        return *error;
    }
    if (auto error = db.commit()) {
        db.rollback();
        return *error;
    }

    // The rows are gone: so are their objects, and every reference to them held in memory.
    ObjectChanges changes;
    std::vector<ObjectID> removed;
    for (const auto& [root, gone] : doomed) {
        const EntityDescription& rootEntity = *model().entities()[static_cast<std::size_t>(root)];
        for (const std::int64_t key : gone) {
            auto object = registered(rootEntity, key);
            // Without a live object the id carries the root entity's name, as the row's own entity
            // name was not read.
            removed.emplace_back(object ? object->entity().name() : rootEntity.name(), key, false);
            if (!object) continue;
            // Takes the object out of the dirty count and clears its pending flags, so that a
            // later save does not write it and it is not reported a second time.
            setDirty(*object, false, false, false);
            object->pendingInserted_ = object->pendingUpdated_ = object->pendingDeleted_ = false;
            unregister(*object);
            changes.deleted.push_back(std::move(object));
        }
    }
    // Objects that stay may still name the deleted keys. Their slots are changed directly, without
    // marking the objects, so that the clean-up does not turn into updates for the next save.
    for (auto& entry : registered_) {
        ManagedObject& object = *entry.second;
        const auto& relationships = object.entity().relationships();
        for (std::size_t i = 0; i < relationships.size(); ++i) {
            auto found = doomed.find(relationships[i].destinationEntity->rootEntity().index());
            if (found == doomed.end()) continue;
            auto& slot = object.relationships_[i];
            if (!relationships[i].isToMany()) {
                if (found->second.count(slot.target) != 0) slot.target = 0;
            } else if (slot.loaded) {
                std::erase_if(slot.members, [&](std::int64_t k) { return found->second.count(k) != 0; });
            }
        }
    }
    // Listeners hear of this as a change to objects, not as a save. Rows that had no live object
    // appear in the returned ids alone.
    if (!changes.empty()) postChanges(ObjectsDidChangeNotification, changes, false);
    return removed;
}

}  // namespace platform::store
