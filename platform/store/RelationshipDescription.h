#pragma once

#include <string>

namespace platform::store {

class EntityDescription;

enum class RelationshipKind { ToOne, ToMany, OrderedToMany };
enum class DeleteRule { Nullify, Cascade, Deny };

// One relationship of an entity. A to-one is a column holding the destination's key; a
// to-many whose inverse is to-one is read through that column; any other to-many (many to
// many, or without inverse) has a join table. Ordered to-many keeps its order in the
// destination's rows (or in the join table).
struct RelationshipDescription {
    std::string name;
    std::string destination;
    std::string inverse;
    RelationshipKind kind = RelationshipKind::ToOne;
    DeleteRule deleteRule = DeleteRule::Nullify;
    bool optional = true;

    // Set by the model.
    int index = -1;
    const EntityDescription* sourceEntity = nullptr;
    const EntityDescription* destinationEntity = nullptr;
    int inverseIndex = -1;

    bool isToMany() const { return kind != RelationshipKind::ToOne; }
    bool isOrdered() const { return kind == RelationshipKind::OrderedToMany; }
    bool hasInverse() const { return inverseIndex >= 0; }
};

}  // namespace platform::store
