#include "persistence/messagelist/QVListObject.h"

#include "persistence/entities/QVMessageEntity.h"
#include "platform/store/EntityDescription.h"
#include "platform/store/ManagedObject.h"

namespace orvanta {

QVListObject::QVListObject(std::shared_ptr<platform::store::ManagedObject> managedObject)
    : managed_(std::move(managedObject)) {}

QVListObject::QVListObject(std::shared_ptr<QVCustomObject> customObject) : custom_(std::move(customObject)) {}

std::shared_ptr<QVMessageEntity> QVListObject::message() const {
    return std::dynamic_pointer_cast<QVMessageEntity>(managed_);
}

const void* QVListObject::identity() const {
    if (managed_) return managed_.get();
    return custom_.get();
}

std::string QVListObject::description() const {
    if (custom_) return custom_->description();
    if (!managed_) return {};
    if (auto stored = message()) return stored->description();
    return "<" + managed_->entity().name() + " " + std::to_string(managed_->objectID().key()) + ">";
}

}  // namespace orvanta
