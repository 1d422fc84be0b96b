#pragma once

#include "platform/store/Predicate.h"

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace platform::store {

class ManagedObject;

// The left side of a comparison: a key path ("uid", "ownerConversation.handlerId").
class Key {
public:
    explicit Key(std::string path) : path_(std::move(path)) {}

    Predicate operator==(Value value) const;
    Predicate operator!=(Value value) const;
    Predicate operator<(Value value) const;
    Predicate operator<=(Value value) const;
    Predicate operator>(Value value) const;
    Predicate operator>=(Value value) const;

    Predicate in(std::vector<Value> values) const;
    Predicate in(const std::vector<std::string>& values) const;
    // key("uid").in({"a", "b"})
    Predicate in(std::initializer_list<Value> values) const { return in(std::vector<Value>(values)); }
    Predicate equalsIgnoringCase(std::string text) const;
    Predicate isNil() const;
    Predicate isNotNil() const;
    // A to-one relationship that leads to this very object (nil: no object).
    Predicate is(const std::shared_ptr<ManagedObject>& object) const;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

inline Key key(std::string path) { return Key(std::move(path)); }

}  // namespace platform::store
