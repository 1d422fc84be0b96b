#pragma once

#include <cstdint>
#include <string>

namespace platform::store {

// Names one row: its entity and its key. Temporary until the object's first save.
class ObjectID {
public:
    ObjectID() = default;
    ObjectID(std::string entityName, std::int64_t key, bool temporary)
        : entityName_(std::move(entityName)), key_(key), temporary_(temporary) {}

    const std::string& entityName() const { return entityName_; }
    std::int64_t key() const { return key_; }
    bool isTemporaryID() const { return temporary_; }
    bool isValid() const { return key_ > 0; }

    // "x-orvanta-store:///<Entity>/p<key>" ("t<key>" while temporary).
    std::string uriRepresentation() const;

    friend bool operator==(const ObjectID& a, const ObjectID& b) {
        return a.entityName_ == b.entityName_ && a.key_ == b.key_;
    }

private:
    std::string entityName_;
    std::int64_t key_ = 0;
    bool temporary_ = true;
};

}  // namespace platform::store
