#pragma once

#include "platform/store/ValueTransformer.h"

#include <cstddef>
#include <memory>

namespace orvanta {

// Stores text attributes encrypted with the store password. Keeps one process-wide cache of
// up to CACHE_CAPACITY plaintexts keyed by a BLAKE2b digest of the whole ciphertext, so a value
// already written or read in this process is not decrypted again. Every object shares it.
// Used by the store, on the main queue.
class StringEncryptionTransformer : public platform::store::ValueTransformer {
public:
    static constexpr const char* NAME = "StringEncryptionTransformerName";
    static constexpr std::size_t CACHE_CAPACITY = 250;

    // The shared object that holds the cache.
    static const std::shared_ptr<StringEncryptionTransformer>& instance();

    static platform::store::Value::Kind transformedValueClass() { return platform::store::Value::Kind::String; }
    static bool allowsReverseTransformation() { return true; }

    // Text to stored bytes: the empty text becomes the empty blob (nothing encrypted); any
    // other value than text, or a failed encryption, gives nothing.
    std::optional<platform::store::Bytes> transformedValue(const platform::store::Value& value) const override;
    // Stored bytes to text: the empty blob reads as the empty text; bytes that do not decrypt
    // with the store password, or decrypt to something other than UTF-8, give nothing.
    std::optional<platform::store::Value> reverseTransformedValue(const platform::store::Bytes& data) const override;

    // Empties the shared cache.
    void clearManager();
    // Entries in the shared cache (for tests).
    static std::size_t cacheCount();
};

}  // namespace orvanta
