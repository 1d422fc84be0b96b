#pragma once

#include "platform/foundation/ArchiveValue.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::foundation {

class Error;
class KeyedArchiverCoding;
struct KeyedArchiverState;

// Collects the keyed fields of one object while it encodes itself.
class KeyedArchiverEncoder {
public:
    KeyedArchiverEncoder(const KeyedArchiverEncoder&) = delete;
    KeyedArchiverEncoder& operator=(const KeyedArchiverEncoder&) = delete;

    void encodeBool(const std::string& key, bool value);
    void encodeInteger(const std::string& key, std::int64_t value);
    void encodeDouble(const std::string& key, double value);
    void encodeDate(const std::string& key, double secondsSince1970);
    void encodeString(const std::string& key, std::string value);
    void encodeData(const std::string& key, ArchiveValue::Bytes value);
    // Plain values only: arrays and dictionaries of the kinds above.
    void encodeValue(const std::string& key, ArchiveValue value);
    // A nested object (its class must be registered); nothing is written for a null pointer.
    void encodeObject(const std::string& key, const std::shared_ptr<const KeyedArchiverCoding>& object);
    template <typename T>
    void encodeObjects(const std::string& key, const std::vector<std::shared_ptr<T>>& objects) {
        std::vector<std::shared_ptr<const KeyedArchiverCoding>> all(objects.begin(), objects.end());
        encodeObjectArray(key, all);
    }

    // The object cannot be archived: the whole run fails with this error.
    void failWithError(Error error);

    // The coded value of object (Null after a failure). Used by the archiver for the root.
    static ArchiveValue encodeRoot(KeyedArchiverState& state, const KeyedArchiverCoding& object);

private:
    KeyedArchiverEncoder(KeyedArchiverState& state, ArchiveValue& target, std::size_t depth);

    static ArchiveValue encodeObjectValue(KeyedArchiverState& state, const KeyedArchiverCoding& object,
                                          std::size_t depth);
    void encodeObjectArray(const std::string& key, const std::vector<std::shared_ptr<const KeyedArchiverCoding>>& all);

    KeyedArchiverState& state_;
    ArchiveValue& target_;
    std::size_t depth_;
};

}  // namespace platform::foundation
