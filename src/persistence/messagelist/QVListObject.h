#pragma once

#include "persistence/messagelist/QVCustomObject.h"

#include <memory>
#include <type_traits>
#include <string>

namespace platform::store {
class ManagedObject;
}

namespace orvanta {

class QVMessageEntity;

// What a row of the message list shows: a stored object (a message), a custom object, or
// nothing (the empty answer of a look-up outside the list). Two handles are equal when they
// name the very same object.
class QVListObject {
public:
    QVListObject() = default;
    QVListObject(std::shared_ptr<platform::store::ManagedObject> managedObject);  // NOLINT(implicit)
    QVListObject(std::shared_ptr<QVCustomObject> customObject);                   // NOLINT(implicit)
    template <class T>
        requires std::is_base_of_v<platform::store::ManagedObject, T> && (!std::is_same_v<platform::store::ManagedObject, T>)
    QVListObject(const std::shared_ptr<T>& object)  // NOLINT(implicit)
        : QVListObject(std::static_pointer_cast<platform::store::ManagedObject>(object)) {}
    template <class T>
        requires std::is_base_of_v<QVCustomObject, T> && (!std::is_same_v<QVCustomObject, T>)
    QVListObject(const std::shared_ptr<T>& object)  // NOLINT(implicit)
        : QVListObject(std::static_pointer_cast<QVCustomObject>(object)) {}

    bool isEmpty() const { return !managed_ && !custom_; }
    explicit operator bool() const { return !isEmpty(); }
    bool isManagedObject() const { return managed_ != nullptr; }
    bool isCustomObject() const { return custom_ != nullptr; }

    const std::shared_ptr<platform::store::ManagedObject>& managedObject() const { return managed_; }
    // The stored message, when the row shows one.
    std::shared_ptr<QVMessageEntity> message() const;
    const std::shared_ptr<QVCustomObject>& customObject() const { return custom_; }
    template <class T>
    std::shared_ptr<T> customObjectAs() const {
        return std::dynamic_pointer_cast<T>(custom_);
    }

    // The address of the object (null for nothing): what identity comparisons use.
    const void* identity() const;
    // For debug logs; "" for nothing.
    std::string description() const;

    friend bool operator==(const QVListObject& a, const QVListObject& b) { return a.identity() == b.identity(); }

private:
    std::shared_ptr<platform::store::ManagedObject> managed_;
    std::shared_ptr<QVCustomObject> custom_;
};

}  // namespace orvanta
