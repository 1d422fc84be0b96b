#pragma once

#include "platform/store/Value.h"

#include <string>

namespace platform::store {

enum class AttributeType { String, Integer, Double, Boolean, Date, Data, Transformable };

// One attribute of an entity. Dates are seconds since 1970 (Double). A transformable
// attribute is stored as the bytes its named ValueTransformer makes of the value. A transient
// attribute lives only in the object and is never stored.
struct AttributeDescription {
    std::string name;
    AttributeType type = AttributeType::String;
    bool optional = true;
    bool transient = false;
    bool indexed = false;
    Value defaultValue;
    std::string transformerName;

    // Position in the entity's attribute list (inherited attributes first); set by the model.
    int index = -1;

    bool isStored() const { return !transient; }
    // Whether SQL can compare and sort it: a stored value that is not an opaque transform.
    bool isQueryable() const { return !transient && type != AttributeType::Transformable; }
};

}  // namespace platform::store
