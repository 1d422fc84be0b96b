#pragma once

#include "platform/store/ManagedObjectInit.h"
#include "platform/store/ObjectID.h"
#include "platform/store/Value.h"

#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::store {

class Context;
class EntityDescription;
class Model;

// One object of the graph: an entity's attribute values and relationships. A context keeps
// exactly one live object per row, so members of a subclass (in-memory fields, callbacks)
// and transient attributes stay with the object across every fetch that returns it while
// anyone holds it, it has unsaved changes or it says it holds state in memory, until the
// context is reset. The library's entity classes derive from it and are made by the
// factory their entity names; they add members, never storage of their own.
//
// Getters on an unknown key, or of the wrong type, answer nullopt; setters answer false
// and change nothing. Changes are tracked for the owning context's next save.
class ManagedObject : public std::enable_shared_from_this<ManagedObject> {
public:
    explicit ManagedObject(const ManagedObjectInit& init);
    virtual ~ManagedObject();
    ManagedObject(const ManagedObject&) = delete;
    ManagedObject& operator=(const ManagedObject&) = delete;

    const EntityDescription& entity() const { return *entity_; }
    // Key 0 for an object that was never inserted into a context.
    ObjectID objectID() const;
    // Null for an object never inserted, after its deletion was saved, and after a reset.
    std::shared_ptr<Context> managedObjectContext() const;

    bool isInserted() const { return inserted_; }
    bool isUpdated() const { return updated_; }
    bool isDeleted() const { return deleted_; }
    bool hasChanges() const { return inserted_ || updated_ || deleted_; }
    bool isFault() const { return fault_; }

    // Attributes (stored, transient, transformable) and computed properties.
    Value value(std::string_view key) const;
    bool setValue(std::string_view key, Value value);

    std::optional<std::string> string(std::string_view key) const;
    bool setString(std::string_view key, std::optional<std::string> value);
    std::optional<std::int64_t> integer(std::string_view key) const;
    bool setInteger(std::string_view key, std::optional<std::int64_t> value);
    std::optional<double> doubleValue(std::string_view key) const;
    bool setDouble(std::string_view key, std::optional<double> value);
    // Seconds since 1970.
    std::optional<double> date(std::string_view key) const;
    bool setDate(std::string_view key, std::optional<double> value);
    std::optional<bool> boolean(std::string_view key) const;
    bool setBoolean(std::string_view key, std::optional<bool> value);
    std::optional<Bytes> data(std::string_view key) const;
    bool setData(std::string_view key, std::optional<Bytes> value);
    // A transformable attribute's value when it holds an object; an empty any otherwise.
    std::any object(std::string_view key) const;
    bool setObject(std::string_view key, std::any value);
    template <class T>
    std::optional<T> objectAs(std::string_view key) const {
        std::any held = object(key);
        if (auto* typed = std::any_cast<T>(&held)) return *typed;
        return std::nullopt;
    }

    // Relationships. Objects on both ends must belong to the same context; inverses are
    // kept in step.
    std::shared_ptr<ManagedObject> toOne(std::string_view key) const;
    template <class T>
    std::shared_ptr<T> toOneAs(std::string_view key) const {
        return std::dynamic_pointer_cast<T>(toOne(key));
    }
    bool setToOne(std::string_view key, const std::shared_ptr<ManagedObject>& object);

    // In the relationship's order when ordered; by row key otherwise.
    std::vector<std::shared_ptr<ManagedObject>> toMany(std::string_view key) const;
    template <class T>
    std::vector<std::shared_ptr<T>> toManyAs(std::string_view key) const {
        std::vector<std::shared_ptr<T>> result;
        for (auto& object : toMany(key)) {
            if (auto typed = std::dynamic_pointer_cast<T>(object)) result.push_back(std::move(typed));
        }
        return result;
    }
    std::size_t toManyCount(std::string_view key) const;
    // Counts no further than atMost: comparing with a small number then reads a few index
    // entries instead of every member.
    std::size_t toManyCount(std::string_view key, std::size_t atMost) const;
    // Appends (at the end of an ordered relationship).
    bool addToMany(std::string_view key, const std::shared_ptr<ManagedObject>& object);
    bool removeFromMany(std::string_view key, const std::shared_ptr<ManagedObject>& object);
    // Ordered relationships: places the object at index (clamped to the end).
    bool insertIntoOrdered(std::string_view key, const std::shared_ptr<ManagedObject>& object, std::size_t index);
    bool setToMany(std::string_view key, const std::vector<std::shared_ptr<ManagedObject>>& objects);

    // Names of the stored attributes and relationships changed since the last save.
    std::vector<std::string> changedKeys() const;

protected:
    // After the object was inserted into a context (default values are already set).
    virtual void awakeFromInsert() {}
    // After the object was made from a fetched row.
    virtual void awakeFromFetch() {}
    // Whether members of the subclass hold something only this object knows (callbacks, a
    // picture, an unsent text...). The context keeps such an object alive while nobody holds
    // it, as it does an object with unsaved changes; any other object it lets go once nobody
    // holds it, and reads its row again when asked.
    virtual bool holdsStateInMemory() const { return false; }

private:
    friend class Context;
    friend class QueryCompiler;
    friend class FetchedResultsController;

    struct RelationshipSlot {
        // To-one: the destination's key (0: none) and the place among the destination's
        // ordered members, when the inverse is ordered.
        std::int64_t target = 0;
        std::int64_t order = 0;
        // To-many: the members' keys, once read.
        bool loaded = false;
        std::vector<std::int64_t> members;
    };

    Context* context() const;
    void ensureLoaded() const;
    // The attribute's value, decoded when it still holds stored bytes of a transform.
    const Value& attributeValue(int index) const;
    bool setAttribute(int index, Value value);
    std::shared_ptr<ManagedObject> toOneAt(int index) const;

    std::shared_ptr<const Model> model_;
    const EntityDescription* entity_;
    std::weak_ptr<Context> context_;
    std::int64_t key_ = 0;

    bool registered_ = false;
    bool inserted_ = false;
    bool updated_ = false;
    bool deleted_ = false;
    bool saved_ = false;
    mutable bool fault_ = false;
    // Bookkeeping of the context's change lists.
    bool inInsertedList_ = false;
    bool inUpdatedList_ = false;
    bool inDeletedList_ = false;
    bool inPendingList_ = false;
    bool pendingInserted_ = false;
    bool pendingUpdated_ = false;
    bool pendingDeleted_ = false;

    mutable std::vector<Value> values_;
    mutable std::vector<std::uint8_t> encoded_;
    std::vector<std::uint8_t> dirtyAttributes_;
    mutable std::vector<RelationshipSlot> relationships_;
    std::vector<std::uint8_t> dirtyRelationships_;
};

template <class T>
std::vector<std::shared_ptr<T>> castObjects(const std::vector<std::shared_ptr<ManagedObject>>& objects) {
    std::vector<std::shared_ptr<T>> result;
    result.reserve(objects.size());
    for (const auto& object : objects) {
        if (auto typed = std::dynamic_pointer_cast<T>(object)) result.push_back(std::move(typed));
    }
    return result;
}

}  // namespace platform::store
