#pragma once

#include "platform/store/AttributeDescription.h"
#include "platform/store/IndexDescription.h"
#include "platform/store/ManagedObjectInit.h"
#include "platform/store/RelationshipDescription.h"
#include "platform/store/Value.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform::store {

class ManagedObject;

// A property computed from an object's state (never stored). Predicates and section key
// paths may name it; such tests run in memory. When it reads nothing but the stored
// attributes named in dependencies, it can be computed from those columns of a row alone, so
// a batched fetch sections its rows without making their objects.
struct ComputedProperty {
    using Getter = std::function<Value(const ManagedObject&)>;
    std::string name;
    Getter getter;
    std::vector<std::string> dependencies;
    // For one pass over many rows (a list's fetch): makes a getter that gives what getter gives
    // and may keep, for the pass, what does not change between rows. Empty: getter serves.
    std::function<Getter()> passGetter;
};

// One entity of a Model: its attributes, relationships and computed properties (those of its
// superentity first, at the same positions), and the factory that makes its objects.
class EntityDescription {
public:
    using Factory = std::function<std::shared_ptr<ManagedObject>(const ManagedObjectInit&)>;

    EntityDescription(std::string name, std::string superentityName);
    EntityDescription(const EntityDescription&) = delete;
    EntityDescription& operator=(const EntityDescription&) = delete;

    // Building (before the model is finalized).
    EntityDescription& addAttribute(AttributeDescription attribute);
    EntityDescription& addRelationship(RelationshipDescription relationship);
    EntityDescription& addComputedProperty(std::string name, ComputedProperty::Getter getter,
                                           std::vector<std::string> dependencies = {},
                                           std::function<ComputedProperty::Getter()> passGetter = {});
    // An index over columns of this entity (inherited ones included); checked by finalize.
    EntityDescription& addIndex(IndexDescription index);
    // Objects of this entity (and of sub-entities without a factory of their own) are made
    // by factory; a plain ManagedObject without one.
    EntityDescription& setFactory(Factory factory);
    template <class T>
    EntityDescription& setClass() {
        return setFactory([](const ManagedObjectInit& init) { return std::make_shared<T>(init); });
    }

    const std::string& name() const { return name_; }
    const std::string& superentityName() const { return superentityName_; }
    const EntityDescription* superentity() const { return superentity_; }
    const EntityDescription& rootEntity() const { return superentity_ ? superentity_->rootEntity() : *this; }
    const std::vector<const EntityDescription*>& subentities() const { return subentities_; }
    bool isKindOf(const EntityDescription& other) const;
    // Index in the model's entity list.
    int index() const { return index_; }

    // After finalize: everything, inherited first.
    const std::vector<AttributeDescription>& attributes() const { return attributes_; }
    const std::vector<RelationshipDescription>& relationships() const { return relationships_; }
    const std::vector<ComputedProperty>& computedProperties() const { return computed_; }
    // The indexes this entity declares itself (a sub-entity's lie on its root's table too).
    const std::vector<IndexDescription>& indexes() const { return ownIndexes_; }

    // -1 when there is none.
    int attributeIndex(std::string_view name) const;
    int relationshipIndex(std::string_view name) const;
    int computedPropertyIndex(std::string_view name) const;

    const AttributeDescription* attribute(std::string_view name) const;
    const RelationshipDescription* relationship(std::string_view name) const;

    // This entity and every entity below it.
    std::vector<const EntityDescription*> selfAndDescendants() const;

    const Factory& factory() const;

private:
    friend class Model;

    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    using IndexMap = std::unordered_map<std::string, int, NameHash, std::equal_to<>>;

    std::string name_;
    std::string superentityName_;
    const EntityDescription* superentity_ = nullptr;
    std::vector<const EntityDescription*> subentities_;
    int index_ = -1;

    std::vector<AttributeDescription> ownAttributes_;
    std::vector<RelationshipDescription> ownRelationships_;
    std::vector<ComputedProperty> ownComputed_;
    std::vector<IndexDescription> ownIndexes_;
    Factory factory_;

    std::vector<AttributeDescription> attributes_;
    std::vector<RelationshipDescription> relationships_;
    std::vector<ComputedProperty> computed_;
    IndexMap attributeIndex_;
    IndexMap relationshipIndex_;
    IndexMap computedIndex_;
};

}  // namespace platform::store
