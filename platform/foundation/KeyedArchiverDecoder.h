#pragma once

#include "platform/foundation/ArchiveValue.h"
#include "platform/foundation/ArchiveValueView.h"
#include "platform/foundation/KeyedArchiverCoding.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::foundation {

class Error;
struct KeyedArchiverState;

// Hands one archived object's keyed fields to the factory of its class. A key that is missing
// (or holds null) reads as nothing; a key that holds a value of another kind or class than
// asked for fails the whole archive, as does a nested object whose class is not registered.
class KeyedArchiverDecoder {
public:
    KeyedArchiverDecoder(const KeyedArchiverDecoder&) = delete;
    KeyedArchiverDecoder& operator=(const KeyedArchiverDecoder&) = delete;

    std::string_view classTag() const;
    bool containsValue(std::string_view key) const;

    std::optional<bool> decodeBool(std::string_view key);
    std::optional<std::int64_t> decodeInteger(std::string_view key);
    std::optional<double> decodeDouble(std::string_view key);
    std::optional<double> decodeDate(std::string_view key);
    std::optional<std::string> decodeString(std::string_view key);
    std::optional<ArchiveValue::Bytes> decodeData(std::string_view key);
    // The raw value under key (plain arrays and dictionaries), copied; null when missing.
    const ArchiveValue* decodeValue(std::string_view key) const;
    // The same where it lies in the archive, without a copy and without failing on any kind.
    std::optional<ArchiveValueView> decodeView(std::string_view key) const;

    template <typename T>
    std::shared_ptr<T> decodeObject(std::string_view key) {
        const auto value = present(key);
        if (!value) return nullptr;
        auto typed = std::dynamic_pointer_cast<T>(makeObject(*value));
        if (!typed) failUnexpected(key);
        return typed;
    }

    // An array of objects of class T (null elements are refused).
    template <typename T>
    std::optional<std::vector<std::shared_ptr<T>>> decodeObjects(std::string_view key) {
        const auto value = present(key);
        if (!value) return std::nullopt;
        if (value->kind() != ArchiveValue::Kind::Array) {
            failUnexpected(key);
            return std::nullopt;
        }
        std::vector<std::shared_ptr<T>> out;
        out.reserve(value->size());
        for (const auto element : value->elements()) {
            auto typed = std::dynamic_pointer_cast<T>(makeObject(element));
            if (!typed) {
                failUnexpected(key);
                return std::nullopt;
            }
            out.push_back(std::move(typed));
        }
        return out;
    }

    // The object refuses its fields: the whole archive fails with this error.
    void failWithError(Error error);
    bool hasFailed() const;

    // Makes the object that value codes, through its registered factory; null on failure.
    static std::shared_ptr<KeyedArchiverCoding> decodeRoot(KeyedArchiverState& state, ArchiveValueView value);

private:
    KeyedArchiverDecoder(KeyedArchiverState& state, ArchiveValueView object);

    // The value under key unless it is missing or null.
    std::optional<ArchiveValueView> present(std::string_view key) const;
    std::shared_ptr<KeyedArchiverCoding> makeObject(ArchiveValueView value);
    void failUnexpected(std::string_view key);

    KeyedArchiverState& state_;
    ArchiveValueView object_;
};

}  // namespace platform::foundation
