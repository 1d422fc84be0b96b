/*
 * Gathers what an entity declares while its model is being built, then answers questions about it
 * by name and along the inheritance chain. The add methods fill lists of the entity's own
 * declarations and return the entity so that calls can be chained. Lookups by name read the merged
 * lists and index maps instead, which these methods leave untouched, so a new attribute is not
 * found until the model has been finalized.
 */
#include "platform/store/EntityDescription.h"

#include "platform/store/ManagedObject.h"

namespace platform::store {

EntityDescription::EntityDescription(std::string name, std::string superentityName)
    : name_(std::move(name)), superentityName_(std::move(superentityName)) {}

EntityDescription& EntityDescription::addAttribute(AttributeDescription attribute) {
    ownAttributes_.push_back(std::move(attribute));
    return *this;
}

EntityDescription& EntityDescription::addRelationship(RelationshipDescription relationship) {
    ownRelationships_.push_back(std::move(relationship));
    return *this;
}

EntityDescription& EntityDescription::addComputedProperty(std::string name, ComputedProperty::Getter getter,
                                                          std::vector<std::string> dependencies,
                                                          std::function<ComputedProperty::Getter()> passGetter) {
    ownComputed_.push_back(
        ComputedProperty{std::move(name), std::move(getter), std::move(dependencies), std::move(passGetter)});
    return *this;
}

EntityDescription& EntityDescription::addIndex(IndexDescription index) {
    ownIndexes_.push_back(std::move(index));
    return *this;
}

EntityDescription& EntityDescription::setFactory(Factory factory) {
    factory_ = std::move(factory);
    return *this;
}

// An entity counts as a kind of itself. The test compares addresses, so an entity of the same name
// from another model does not match.
bool EntityDescription::isKindOf(const EntityDescription& other) const {
    for (const EntityDescription* e = this; e != nullptr; e = e->superentity_) {
        if (e == &other) return true;
    }
    return false;
}

int EntityDescription::attributeIndex(std::string_view name) const {
    auto it = attributeIndex_.find(name);
    return it == attributeIndex_.end() ? -1 : it->second;
}

int EntityDescription::relationshipIndex(std::string_view name) const {
    auto it = relationshipIndex_.find(name);
    return it == relationshipIndex_.end() ? -1 : it->second;
}

int EntityDescription::computedPropertyIndex(std::string_view name) const {
    auto it = computedIndex_.find(name);
    return it == computedIndex_.end() ? -1 : it->second;
}

const AttributeDescription* EntityDescription::attribute(std::string_view name) const {
    const int i = attributeIndex(name);
    // The pointer leads into attributes_ and is good only while that vector is left unchanged.
    return i < 0 ? nullptr : &attributes_[static_cast<std::size_t>(i)];
}

const RelationshipDescription* EntityDescription::relationship(std::string_view name) const {
    const int i = relationshipIndex(name);
    return i < 0 ? nullptr : &relationships_[static_cast<std::size_t>(i)];
}

std::vector<const EntityDescription*> EntityDescription::selfAndDescendants() const {
    std::vector<const EntityDescription*> result{this};
    // The list grows while it is walked, which gives breadth-first order: A with children B and C,
    // and D under B, comes out as A, B, C, D. Indexing keeps this valid when push_back
    // reallocates.
    for (std::size_t i = 0; i < result.size(); ++i) {
        for (const EntityDescription* sub : result[i]->subentities_) result.push_back(sub);
    }
    return result;
}

const EntityDescription::Factory& EntityDescription::factory() const {
    // The nearest factory wins, so an entity's own comes before one it inherits.
    for (const EntityDescription* e = this; e != nullptr; e = e->superentity_) {
        if (e->factory_) return e->factory_;
    }
    // No entity up the chain has a factory, so this is an empty function; callers must test it
    // before calling.
    return factory_;
}

}  // namespace platform::store
