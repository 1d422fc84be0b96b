#pragma once

#include "platform/store/ValueTransformer.h"

namespace orvanta {

// Stores an object-valued attribute encrypted: the object's keyed archive, encrypted with the
// store password. The attribute's value is an object held as
// std::shared_ptr<platform::foundation::KeyedArchiverCoding> (or a pointer to const) whose
// class is registered with the shared KeyedArchiverRegistry; reading back makes it through
// that registry only.
class ObjectEncryptionTransformer : public platform::store::ValueTransformer {
public:
    static constexpr const char* NAME = "ObjectEncryptionTransformerName";

    static platform::store::Value::Kind transformedValueClass() { return platform::store::Value::Kind::Object; }
    static bool allowsReverseTransformation() { return true; }

    // Nothing (logged at INFO) for a value that is not an archivable object.
    std::optional<platform::store::Bytes> transformedValue(const platform::store::Value& value) const override;
    // Nothing for bytes that do not decrypt, or that do not hold an archive of a registered class.
    std::optional<platform::store::Value> reverseTransformedValue(const platform::store::Bytes& data) const override;
};

}  // namespace orvanta
