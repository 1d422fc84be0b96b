#pragma once

#include <memory>
#include <optional>
#include <string>

namespace platform::store {
class ManagedObject;
}

namespace orvanta {

// What the library adds to every stored object.
class ManagedObjectAdditions {
public:
    ManagedObjectAdditions() = delete;

    // Schedules a save of the object's context (the shared one when it has none) on a later
    // turn of the main queue, later still while the store's log waits to be copied back, and
    // returns at once; safe from any thread.
    static void saveContext(const std::shared_ptr<platform::store::ManagedObject>& object);
    // The object belongs to a context and is not deleted.
    static bool isValid(const platform::store::ManagedObject& object);
    // The URI text of the object's id once it was saved; nothing while the id is temporary.
    static std::optional<std::string> objectIDPermanentString(const platform::store::ManagedObject& object);
    // Entity and id, for log lines: never an attribute's value.
    static std::string describe(const platform::store::ManagedObject& object);
};

}  // namespace orvanta
