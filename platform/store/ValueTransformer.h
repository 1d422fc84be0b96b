#pragma once

#include "platform/store/Value.h"

#include <memory>
#include <optional>
#include <string>

namespace platform::store {

// Turns the value of a transformable attribute into the bytes that are stored, and back.
// Transformers are registered by name; an attribute names the one it uses.
class ValueTransformer {
public:
    virtual ~ValueTransformer();

    // The bytes to store for a (non-null) value; nullopt when it cannot be stored.
    virtual std::optional<Bytes> transformedValue(const Value& value) const = 0;
    // The value read back from stored bytes; nullopt when they cannot be read (the attribute
    // then reads as Null).
    virtual std::optional<Value> reverseTransformedValue(const Bytes& data) const = 0;

    // A null transformer removes the name.
    static void setValueTransformer(std::shared_ptr<ValueTransformer> transformer, const std::string& name);
    static std::shared_ptr<ValueTransformer> valueTransformer(const std::string& name);
};

}  // namespace platform::store
