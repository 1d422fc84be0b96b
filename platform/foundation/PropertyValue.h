/*
 * Holds one property-list value in a variant whose active alternative is its kind. The
 * constructors pick the alternative from the argument's type, and the typed accessors give it back
 * only when asked for that same type. Arrays and dictionaries hold further values, so a whole tree
 * is copied and compared by value.
 */
#pragma once

#include "platform/foundation/Date.h"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace platform::foundation {

// A property-list value: null, bool, integer, real, string, data, date, array or dictionary.
// Integers and reals stay apart (200 and 200.0 are different values).
class PropertyValue {
public:
    using Data = std::vector<std::uint8_t>;
    using Array = std::vector<PropertyValue>;
    using Dictionary = std::map<std::string, PropertyValue>;
    using Storage = std::variant<std::nullptr_t, bool, std::int64_t, double, std::string, Data, Date, Array, Dictionary>;

    // Must list the kinds in the order of Storage's alternatives, since kind() casts the variant's
    // index: a string has index 4, which is String.
    enum class Kind { Null, Bool, Integer, Real, String, Data, Date, Array, Dictionary };

    PropertyValue() : storage_(nullptr) {}
    PropertyValue(std::nullptr_t) : storage_(nullptr) {}
    PropertyValue(bool value) : storage_(value) {}
    // Integers of other widths are stored as std::int64_t, so that an int 200 and a long 200
    // compare equal.
    template <std::integral T>
        requires(!std::same_as<T, bool> && !std::same_as<T, char>)
    PropertyValue(T value) : storage_(static_cast<std::int64_t>(value)) {}
    PropertyValue(double value) : storage_(value) {}
    PropertyValue(std::string value) : storage_(std::move(value)) {}
    // Without this overload a string literal would turn into a bool, as pointer-to-bool beats the
    // conversion to std::string.
    PropertyValue(const char* value) : storage_(std::string(value)) {}
    PropertyValue(Data value) : storage_(std::move(value)) {}
    PropertyValue(Date value) : storage_(value) {}
    PropertyValue(Array value) : storage_(std::move(value)) {}
    PropertyValue(Dictionary value) : storage_(std::move(value)) {}

    Kind kind() const { return static_cast<Kind>(storage_.index()); }
    bool isNull() const { return kind() == Kind::Null; }
    const Storage& storage() const { return storage_; }

    // The value when it has exactly that kind; no conversion.
    template <typename T>
    const T* getIf() const {
        // Points into storage_, so the pointer holds only while this value lives unchanged.
        return std::get_if<T>(&storage_);
    }
    std::optional<bool> boolValue() const;
    std::optional<std::int64_t> integerValue() const;
    std::optional<double> realValue() const;
    const std::string* stringValue() const { return getIf<std::string>(); }
    const Data* dataValue() const { return getIf<Data>(); }
    std::optional<Date> dateValue() const;
    const Array* arrayValue() const { return getIf<Array>(); }
    const Dictionary* dictionaryValue() const { return getIf<Dictionary>(); }

    bool operator==(const PropertyValue& other) const { return storage_ == other.storage_; }

private:
    Storage storage_;
};

}  // namespace platform::foundation
