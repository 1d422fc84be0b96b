/*
 * Gives stored objects a deferred save, a validity test and two texts built from their id.
 */
#include "persistence/stack/ManagedObjectAdditions.h"

#include "persistence/stack/DataManager.h"
#include "platform/dispatch/Queue.h"
#include "platform/store/EntityDescription.h"
#include "platform/store/ManagedObject.h"

namespace orvanta {

void ManagedObjectAdditions::saveContext(const std::shared_ptr<platform::store::ManagedObject>& object) {
    // The block holds the object by shared pointer, so it outlives a caller that lets go of it
    // before the main queue gets there.
    platform::dispatch::Queue::main().async([object] { DataManager::instance().saveDataInPassing(object); });
}

bool ManagedObjectAdditions::isValid(const platform::store::ManagedObject& object) {
    return object.managedObjectContext() != nullptr && !object.isDeleted();
}

std::optional<std::string> ManagedObjectAdditions::objectIDPermanentString(const platform::store::ManagedObject& object) {
    const auto id = object.objectID();
    // An id that is no longer temporary must also be valid, otherwise the caller gets nothing
    // rather than a URI.
    if (id.isTemporaryID() || !id.isValid()) return std::nullopt;
    return id.uriRepresentation();
}

std::string ManagedObjectAdditions::describe(const platform::store::ManagedObject& object) {
    return "<" + object.entity().name() + " " + object.objectID().uriRepresentation() + ">";
}

}  // namespace orvanta
