#pragma once

#include <memory>

namespace platform::store {

class EntityDescription;
class Model;

// What a ManagedObject is made from. Only the store makes one; a subclass receives it in its
// constructor and hands it to ManagedObject's.
class ManagedObjectInit {
public:
    const EntityDescription& entity() const { return *entity_; }

private:
    friend class Context;
    friend class EntityDescription;
    ManagedObjectInit(std::shared_ptr<const Model> model, const EntityDescription* entity)
        : model_(std::move(model)), entity_(entity) {}

    std::shared_ptr<const Model> model_;
    const EntityDescription* entity_;

    friend class ManagedObject;
};

}  // namespace platform::store
